/*
 * Chooses the ports and the bind address for the two servers, and tunes sockets once they exist.
 * The port functions look at two file-level overrides before applying the instance rule, so
 * SetTestPorts affects only ports asked for after it runs. A refused socket setting is logged and
 * leaves the socket in use as it was.
 */
#include "server/server_ports.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "core/configstore.h"
#include "core/debuglog.h"

namespace {

// Any negative value means no override, which leaves 0 free to ask for any free port.
int s_testSocketPort = -1;
int s_testEventPort = -1;

} // namespace

namespace serverports {

unsigned EventServerPort(unsigned instance)
{
    // Without an override, instance 1 listens on 4399 + 1 = 4400.
    return s_testEventPort >= 0 ? static_cast<unsigned>(s_testEventPort) : 4399 + instance;
}

unsigned SocketServerPort(unsigned instance)
{
    return s_testSocketPort >= 0 ? static_cast<unsigned>(s_testSocketPort) : 4299 + instance;
}

bool ListenOnAllInterfaces()
{
    // A missing configuration counts as off, which keeps both servers on the loopback address.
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

bool FitBacklog(wxSocketServer &server, size_t clients)
{
    // Listening again on a listening socket only changes the length of its queue.
    if (listen(static_cast<int>(server.GetSocket()), static_cast<int>(clients)) == 0)
        return true;
    Debug.AddLine("listen backlog %u refused: %s", static_cast<unsigned>(clients), strerror(errno));
    return false;
}

void SendAtOnce(wxSocketBase &sock)
{
    int on = 1;
    if (!sock.SetOption(IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)))
        Debug.AddLine("TCP_NODELAY refused: %s", strerror(errno));
}

void SetTestPorts(int socketPort, int eventPort)
{
    s_testSocketPort = socketPort;
    s_testEventPort = eventPort;
}

} // namespace serverports
