// Where the two servers listen: their ports follow the instance number, and both bind to the
// loopback address unless the user chose to listen on every interface.
#pragma once

#include <cstddef>

#include <wx/socket.h>

namespace serverports {

unsigned EventServerPort(unsigned instance);  // 4399 + instance
unsigned SocketServerPort(unsigned instance); // 4299 + instance

// The global setting that opens both servers to other machines (off by default).
bool ListenOnAllInterfaces();
wxIPV4address ListenAddress(unsigned port);

// The port a listener actually got (the asked one, or the system's pick for port 0).
unsigned BoundPort(wxSocketServer &server);

// The toolkit listens with a queue of 5 connections not yet accepted: clients that connect
// together beyond that have their handshakes dropped and retry only a second or more later.
// This widens the queue to `clients`, so a whole client limit's worth connecting at once is
// taken in one pass. False (logged) when the system refuses.
bool FitBacklog(wxSocketServer &server, size_t clients);

// Replies go out as soon as they are written. With Nagle's rule a reply that follows an event
// still unacknowledged waits for the client's delayed acknowledgement, some 40 ms.
void SendAtOnce(wxSocketBase &sock);

// Tests listen on these ports instead (0: any free port); -1 restores the instance rule.
void SetTestPorts(int socketPort, int eventPort);

} // namespace serverports
