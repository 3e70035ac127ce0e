// The main frame's side of the servers: it starts and stops both together and hands the
// socket server's events to it (server/socket_server.cpp).
#include <wx/socket.h>

#include "core/debuglog.h"
#include "frame/myframe.h"
#include "server/event_server.h"
#include "server/server_ports.h"
#include "server/socket_server.h"

// True means failure here: a stop, a successful start and a start while already running all return
// false. SocketServer doubles as the running flag, so each path that ends without a server leaves
// it null.
bool MyFrame::StartServer(bool state)
{
    if (!state)
    {
        Debug.AddLine("Server stopped");
        // Clients and the event server are stopped whether or not there is a listening socket;
        // only the Destroy below depends on SocketServer.
        socketserver::StopClients();
        EvtServer.EventServerStop();
        if (SocketServer)
        {
            SocketServer->Destroy();
            SocketServer = nullptr;
        }
        SetStatusText(_("Server stopped"));
        return false;
    }

    if (SocketServer)
    {
        Debug.AddLine("attempt to start socket server when it is already started?");
        return false;
    }

    SocketServer = socketserver::Listen(GetInstanceNumber(), *this, SOCK_SERVER_ID);
    if (!SocketServer)
        return true;

    // The socket server is already listening at this point. If the event server fails, it must be
    // taken down again, or the next start would be refused as already running.
    if (EvtServer.EventServerStart(GetInstanceNumber()))
    {
        SocketServer->Destroy();
        SocketServer = nullptr;
        return true;
    }

    SetStatusText(_("Server started"));
    Debug.AddLine("Server started, listening on port %u", serverports::BoundPort(*SocketServer));
    return false;
}

void MyFrame::OnServerMenu(wxCommandEvent &evt)
{
    SetServerMode(evt.IsChecked());
    StartServer(GetServerMode());
}

void MyFrame::OnSocketServerEvent(wxSocketEvent &evt)
{
    wxSocketBase *sock = socketserver::TakeConnection(evt, SocketServer);
    if (!sock)
        return;
    SetStatusText("New connection");
    socketserver::AddClient(sock, *this, SOCK_SERVER_CLIENT_ID);
}

void MyFrame::OnSocketClientEvent(wxSocketEvent &evt)
{
    // Only a true result leads on to reading a command from the socket.
    if (socketserver::ClientEvent(evt, SocketServer))
        HandleSocketCommand(evt.GetSocket());
}

void MyFrame::HandleSocketCommand(wxSocketBase *sock)
{
    socketserver::HandleCommand(sock);
}
