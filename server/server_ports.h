// Where the two servers listen: their ports follow the instance number, and both bind to the
// loopback address unless the user chose to listen on every interface.
#pragma once

#include <wx/socket.h>

namespace serverports {

unsigned EventServerPort(unsigned instance);  // 4399 + instance
unsigned SocketServerPort(unsigned instance); // 4299 + instance

// The global setting that opens both servers to other machines (off by default).
bool ListenOnAllInterfaces();
wxIPV4address ListenAddress(unsigned port);

// The port a listener actually got (the asked one, or the system's pick for port 0).
unsigned BoundPort(wxSocketServer &server);

// Tests listen on these ports instead (0: any free port); -1 restores the instance rule.
void SetTestPorts(int socketPort, int eventPort);

} // namespace serverports
