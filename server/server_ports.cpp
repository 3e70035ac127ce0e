#include "server/server_ports.h"

#include "core/configstore.h"

namespace {

int s_testSocketPort = -1;
int s_testEventPort = -1;

} // namespace

namespace serverports {

unsigned EventServerPort(unsigned instance)
{
    return s_testEventPort >= 0 ? static_cast<unsigned>(s_testEventPort) : 4399 + instance;
}

unsigned SocketServerPort(unsigned instance)
{
    return s_testSocketPort >= 0 ? static_cast<unsigned>(s_testSocketPort) : 4299 + instance;
}

bool ListenOnAllInterfaces()
{
    return pConfig && pConfig->Global.GetBoolean("/ServerListenAll", false);
}

wxIPV4address ListenAddress(unsigned port)
{
    wxIPV4address addr;
    // Whoever can reach these ports can move the telescope: only this machine, unless asked.
    if (ListenOnAllInterfaces())
        addr.AnyAddress();
    else
        addr.LocalHost();
    addr.Service(static_cast<unsigned short>(port));
    return addr;
}

unsigned BoundPort(wxSocketServer &server)
{
    wxIPV4address local;
    if (!server.GetLocal(local))
        return 0;
    return local.Service();
}

void SetTestPorts(int socketPort, int eventPort)
{
    s_testSocketPort = socketPort;
    s_testEventPort = eventPort;
}

} // namespace serverports
