// The socket server: the main frame's listening socket, its clients and their commands. The
// frame's members that start and stop both servers and take the sockets' events are in
// frame/myframe_server.cpp.
#include "server/socket_server.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <wx/socket.h>

#include "core/clock.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/guidinglog.h"
#include "server/server_host.h"
#include "server/server_ports.h"

namespace {

// The values are the bytes clients send, so renumbering one breaks existing clients. PAUSE and
// RESUME each answer to two numbers.
enum SocketCommand
{
    MSG_PAUSE = 1,
    MSG_RESUME = 2,
    MSG_MOVE1 = 3,
    MSG_MOVE2 = 4,
    MSG_MOVE3 = 5,
    MSG_REQDIST = 10,
    MSG_MOVE4 = 12,
    MSG_MOVE5 = 13,
    MSG_AUTOFINDSTAR = 14,
    MSG_SETLOCKPOSITION = 15,
    MSG_FLIPRACAL = 16,
    MSG_GETSTATUS = 17,
    MSG_STOP = 18,
    MSG_LOOP = 19,
    MSG_STARTGUIDING = 20,
    MSG_LOOPFRAMECOUNT = 21,
    MSG_CLEARCAL = 22,
    MSG_FLIP_SIM_CAMERA = 23,
    MSG_DESELECT = 24,
    MSG_PAUSE2 = 112,
    MSG_RESUME2 = 114,
};

// What is kept for one connection between events. Between calls, pending is empty or starts with
// the SETLOCKPOSITION byte and holds at most four bytes; the fifth completes the command. busy and
// lost together put off the socket's destruction while HandleCommand still holds a reference to
// this record.
struct SocketClient
{
    std::vector<unsigned char> pending; // a SETLOCKPOSITION still waiting for its coordinates
    int64_t pendingSinceMs = 0;
    std::string out;    // reply bytes the socket has not taken yet
    bool busy = false;  // a command of this client is running
    bool lost = false;  // the connection went while it ran
};

// The connected clients, ordered by socket identity.
std::map<wxSocketBase *, SocketClient> SocketServerClients;

void LogError(const wxString &text)
{
    Debug.Write(text + "\n");
}

// The record goes first, so a late event for this socket finds no client and is ignored. Destroy
// is used instead of delete because socket events may still be queued. A SocketClient reference
// held by the caller is dead afterwards.
void ForgetClient(wxSocketBase *sock)
{
    SocketServerClients.erase(sock);
    sock->Destroy();
}

void WriteReply(wxSocketBase *sock, SocketClient &client, unsigned char reply)
{
    // The socket is tried directly only when nothing is queued; otherwise this byte would overtake
    // older replies.
    if (client.out.empty())
    {
        sock->Write(&reply, 1);
        if (sock->LastCount() == 1)
            return;
    }
    client.out.push_back(static_cast<char>(reply));
    // The 4097th queued byte passes the limit. The client is only marked here, because
    // HandleCommand is still using the record and lets go of it when its loop ends.
    if (client.out.size() > socketserver::MaxQueuedOutput)
    {
        Debug.AddLine("SOCKSVR: client not reading its replies, dropping it");
        client.lost = true;
    }
}

void FlushReplies(wxSocketBase *sock, SocketClient &client)
{
    if (client.out.empty())
        return;
    sock->Write(client.out.data(), static_cast<wxUint32>(client.out.size()));
    // A write may be partial: with 10 bytes queued and 4 taken, the first 4 are erased and 6 wait
    // for the next output event.
    client.out.erase(0, sock->LastCount());
}

// What is waiting on the socket, read and dropped within a budget.
void DiscardWaiting(wxSocketBase *sock)
{
    unsigned char scrap[256];
    size_t total = 0;
    // The budget keeps a client that never stops sending from holding the GUI thread in this loop.
    while (total < 64 * 1024)
    {
        sock->Read(scrap, sizeof(scrap));
        size_t got = sock->LastCount();
        if (got == 0)
            break;
        total += got;
    }
}

unsigned char MoveReply(ServerHost &host, int index)
{
    Debug.AddLine("processing socket request MOVEn");
    // Dither returns true on failure, which is answered with 0.
    if (host.Dither(GetDitherAmount(index), host.GetDitherRaOnly()))
    {
        LogError(ERROR_INFO("dither failed"));
        return 0;
    }
    // The reply is the exposure in whole seconds, wrapped to a byte: 2500 ms gives 2, while 500 ms
    // and 256000 ms both give 0. Zero is sent as 1, since 0 already means that the dither failed.
    int secs = (host.EffectiveExposureDuration() / 1000) % 256;
    return static_cast<unsigned char>(secs == 0 ? 1 : secs);
}

// The reply is 0 whether or not the position was accepted; the outcome shows only in the logs and
// the status text.
unsigned char SetLockPositionReply(ServerHost &host, unsigned x, unsigned y)
{
    Debug.AddLine("processing socket request SETLOCKPOSITION");
    if (host.SetLockPositionToStarAt(Point(x, y)))
        Debug.AddLine("processing socket request SETLOCKPOSITION for (%d, %d) failed", (int)x, (int)y);
    else
    {
        Debug.AddLine("processing socket request SETLOCKPOSITION for (%d, %d) succeeded", (int)x, (int)y);
        host.SetStatusText(wxString::Format("Lock set to %d,%d", (int)x, (int)y), 0);
        // The position is read back from the host, so the log has the lock actually in force, not
        // the coordinates asked for.
        GuideLog.InfoSetLockPosition(host.LockPosition());
    }
    return 0;
}

// One command; the reply byte it answers with.
unsigned char CommandReply(unsigned char cmd)
{
    ServerHost &host = Host();
    switch (cmd)
    {
    case MSG_PAUSE:
    case MSG_PAUSE2:
        Debug.AddLine("processing socket request PAUSE");
        // PAUSE_GUIDING keeps frames coming to the guider, where PAUSE_FULL would drop them.
        host.SetPaused(ServerHost::PAUSE_GUIDING);
        return 0;

    case MSG_RESUME:
    case MSG_RESUME2:
        Debug.AddLine("processing socket request RESUME");
        host.SetPaused(ServerHost::PAUSE_NONE);
        return 0;

    case MSG_MOVE1: return MoveReply(host, 1);
    case MSG_MOVE2: return MoveReply(host, 2);
    case MSG_MOVE3: return MoveReply(host, 3);
    case MSG_MOVE4: return MoveReply(host, 4);
    case MSG_MOVE5: return MoveReply(host, 5);

    case MSG_REQDIST:
    {
        Debug.AddLine("processing socket request REQDIST");
        if (host.GuiderState() != ServerHost::STATE_GUIDING)
        {
            LogError(ERROR_INFO("cannot request distance if not guiding"));
            return 0;
        }
        double d = host.CurrentAvgDistance();
        // The distance travels in hundredths: 1.5 is sent as 150. Anything above 2.55 is sent as
        // 255, the largest value a byte holds, instead of wrapping to a small and misleading one.
        unsigned char reply = d > 2.55 ? 255 : static_cast<unsigned char>(d * 100);
        Debug.AddLine("SOCKSVR: Sending pixel error of %.2f", reply / 100.0);
        return reply;
    }

    case MSG_AUTOFINDSTAR:
    {
        Debug.AddLine("processing socket request AUTOFINDSTAR");
        // AutoSelect returns true on failure, hence the negation.
        bool found = !host.AutoSelect();
        // Already looping is fine: the star is what was asked for. A loop that was refused
        // is not, since the client waits for frames that never come.
        if (found && host.StartLooping() && !host.CaptureActive())
        {
            LogError(ERROR_INFO("could not start looping"));
            found = false;
        }
        GuideLog.InfoServerReceived("AUTO FIND STAR");
        return found ? 1 : 0;
    }

    case MSG_FLIPRACAL:
    {
        Debug.AddLine("processing socket request FLIPRACAL");
        // The guider stays still while its calibration is turned round.
        ServerHost::PauseKind previous = host.SetGuiderPaused(ServerHost::PAUSE_GUIDING);
        bool failed = host.FlipRACal();
        // The earlier pause kind is put back, not PAUSE_NONE, so a guider that was already paused
        // stays paused.
        host.SetGuiderPaused(previous);
        GuideLog.InfoServerReceived("FLIP RA CAL");
        return failed ? 0 : 1;
    }

    case MSG_GETSTATUS:
        Debug.AddLine("processing socket request GETSTATUS");
        // The enum's number is the reply itself, so the EXPOSED_STATE values are part of the
        // protocol and must stay within a byte; the highest is 101.
        return static_cast<unsigned char>(host.ExposedState());

    case MSG_STOP:
        Debug.AddLine("processing socket request STOP");
        host.StopCapturing();
        GuideLog.InfoServerReceived("STOP");
        return 0;

    case MSG_LOOP:
        Debug.AddLine("processing socket request LOOP");
        // The reply does not depend on the result; a client can ask for the state with GETSTATUS.
        host.StartLooping();
        GuideLog.InfoServerReceived("LOOP");
        return 0;

    case MSG_STARTGUIDING:
    {
        Debug.AddLine("processing socket request STARTGUIDING");
        // True means failure here. It goes to the debug log only, and the reply is 0 either way.
        bool result = host.StartGuiding();
        Debug.AddLine("StartGuiding returned %d, guider state is %d", result, (int)host.GuiderState());
        GuideLog.InfoServerReceived("START GUIDING");
        return 0;
    }

    case MSG_LOOPFRAMECOUNT:
    {
        Debug.AddLine("processing socket request LOOPFRAMECOUNT");
        if (!host.CaptureActive())
            return 0;
        int frames = host.FrameNumber();
        // The count is clamped, not wrapped: frame 300 is sent as 255, so a long run never seems
        // to start over.
        return static_cast<unsigned char>(frames > 255 ? 255 : frames < 0 ? 0 : frames);
    }

    case MSG_CLEARCAL:
        Debug.AddLine("processing socket request CLEARCAL");
        // Each slot is asked about first, so only a mount that is present has its calibration
        // cleared.
        if (host.MountPresent(ServerHost::PRIMARY_MOUNT))
            host.ClearCalibration(ServerHost::PRIMARY_MOUNT);
        if (host.MountPresent(ServerHost::SECONDARY_MOUNT))
            host.ClearCalibration(ServerHost::SECONDARY_MOUNT);
        GuideLog.InfoServerReceived("CLEAR CAL");
        return 0;

    case MSG_FLIP_SIM_CAMERA:
        Debug.AddLine("processing socket request flip camera simulator");
        host.FlipSimulatorPierSide();
        return 0;

    case MSG_DESELECT:
        Debug.AddLine("processing socket request deselect");
        host.ResetGuider(true);
        return 0;

    // Even an unknown byte gets a reply, so a client that counts replies stays in step with its
    // commands.
    default: Debug.AddLine("SOCKSVR: Unknown command char received from client: %d", (int)cmd); return 1;
    }
}

// Runs one command: a failure is logged and leaves the reply at what it was.
unsigned char RunCommand(unsigned char cmd, unsigned x, unsigned y)
{
    // This is the reply when the host raises Unavailable, so the client still gets its one byte.
    unsigned char reply = 0;
    try
    {
        reply = cmd == MSG_SETLOCKPOSITION ? SetLockPositionReply(Host(), x, y) : CommandReply(cmd);
    }
    catch (const ServerHost::Unavailable &e)
    {
        LogError(ERROR_INFO(e.what()));
    }
    Debug.AddLine("Sending socket response %d (0x%x)", (int)reply, (unsigned)reply);
    return reply;
}

} // namespace

double GetDitherAmount(int ditherType)
{
    switch (ditherType)
    {
    case 1: return 0.5;
    case 2: return 1.0;
    case 3: return 2.0;
    case 4: return 3.0;
    case 5: return 5.0;
    default: return 1.0;
    }
}

size_t socketserver::ClientCount()
{
    return SocketServerClients.size();
}

void socketserver::StopClients()
{
    // The loop continues from the iterator erase returns, since the erased one is no longer valid.
    // Busy clients stay in the map, so ClientCount may be above zero afterwards.
    for (auto it = SocketServerClients.begin(); it != SocketServerClients.end();)
    {
        if (it->second.busy)
        {
            // Its command is still on the stack; it lets go when that returns.
            it->second.lost = true;
            ++it;
            continue;
        }
        it->first->Destroy();
        it = SocketServerClients.erase(it);
    }
}

wxSocketServer *socketserver::Listen(int instanceNumber, wxEvtHandler &handler, int listenerId)
{
    unsigned port = serverports::SocketServerPort(instanceNumber);
    wxIPV4address addr = serverports::ListenAddress(port);
    // The reuse flag lets a restarted program bind the port while connections of the previous run
    // are still winding down.
    wxSocketServer *listener = new wxSocketServer(addr, wxSOCKET_REUSEADDR);
    if (!listener->IsOk())
    {
        Debug.AddLine("Socket server failed to start - Could not listen at port %u", port);
        listener->Destroy();
        return nullptr;
    }

    // A refusal is not fatal: the listener goes on with the toolkit's shorter queue.
    serverports::FitBacklog(*listener, socketserver::MaxClients);
    listener->SetEventHandler(handler, listenerId);
    listener->SetNotify(wxSOCKET_CONNECTION_FLAG);
    // Events are switched on last, once the handler and the event mask are in place.
    listener->Notify(true);
    return listener;
}

wxSocketBase *socketserver::TakeConnection(wxSocketEvent &evt, wxSocketServer *listener)
{
    if (!evt.GetSocket())
        return nullptr;
    if (evt.GetSocketEvent() != wxSOCKET_CONNECTION)
    {
        Debug.AddLine("socket server event expected %d, got %d. ignoring it.", (int)wxSOCKET_CONNECTION,
                      (int)evt.GetSocketEvent());
        return nullptr;
    }
    if (!listener)
        return nullptr;

    // Accept is told not to wait, so a connection that has already gone gives null instead of
    // blocking the GUI thread.
    wxSocketBase *sock = listener->Accept(false);
    if (!sock)
    {
        Debug.AddLine("SOCKSVR: connection error");
        return nullptr;
    }
    // The limit is checked after accepting, so the refused connection is taken off the listen
    // queue and closed. With 32 clients connected, the 33rd ends here.
    if (SocketServerClients.size() >= socketserver::MaxClients)
    {
        Debug.AddLine("SOCKSVR: too many clients, refusing a connection");
        sock->Destroy();
        return nullptr;
    }
    return sock;
}

void socketserver::AddClient(wxSocketBase *sock, wxEvtHandler &handler, int clientId)
{
    Debug.AddLine("SOCKSVR: New connection");
    sock->SetEventHandler(handler, clientId);
    sock->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_OUTPUT_FLAG | wxSOCKET_LOST_FLAG);
    // Reads and writes then take only what is possible at once, so the code that uses this socket
    // must go by LastCount and expect short counts.
    sock->SetFlags(wxSOCKET_NOWAIT);
    serverports::SendAtOnce(*sock);
    sock->Notify(true);
    SocketServerClients[sock] = SocketClient();
}

bool socketserver::ClientEvent(wxSocketEvent &evt, const wxSocketServer *listener)
{
    wxSocketBase *sock = evt.GetSocket();
    if (!listener)
    {
        LogError(ERROR_INFO("socket command when SocketServer == NULL"));
        return false;
    }
    auto it = SocketServerClients.find(sock);
    if (it == SocketServerClients.end())
        return false; // already let go of

    switch (evt.GetSocketEvent())
    {
    case wxSOCKET_INPUT: return true;
    case wxSOCKET_OUTPUT: FlushReplies(sock, it->second); break;
    case wxSOCKET_LOST:
        Debug.AddLine("SOCKSVR: Client disconnected, deleting socket");
        // HandleCommand may be further up the stack with a reference to this record, so a busy
        // client is only marked; erasing it here would leave that reference dangling.
        if (it->second.busy)
            it->second.lost = true;
        else
            ForgetClient(sock);
        break;
    default: break;
    }
    return false;
}

// Runs one batch of bytes in order, with pending carrying an unfinished SETLOCKPOSITION over to
// the next call. While busy is set, a nested call for the same client returns at once, and
// ClientEvent and StopClients leave the record alone; the release they put off is done at the end.
void socketserver::HandleCommand(wxSocketBase *sock)
{
    auto it = SocketServerClients.find(sock);
    if (it == SocketServerClients.end() || it->second.busy)
        return;
    SocketClient &client = it->second;

    // Only a lost connection is heard of while the commands run.
    client.busy = true;
    sock->SetNotify(wxSOCKET_LOST_FLAG);

    unsigned char bytes[socketserver::ReadBudget];
    sock->Read(bytes, sizeof(bytes));
    size_t count = sock->LastCount();

    int64_t now = qor::SteadyMs();
    // The age is checked only when this function next runs for the client. A byte that comes 1500
    // ms after the command byte still continues it; one that comes after 2500 ms is read as a new
    // command.
    if (!client.pending.empty() && now - client.pendingSinceMs > socketserver::PartialCommandTimeoutMs)
    {
        Debug.AddLine("SOCKSVR: dropping an incomplete command");
        client.pending.clear();
    }

    // Testing lost on each pass keeps the remaining commands of a client that has gone from being
    // run.
    for (size_t i = 0; i < count && !client.lost; i++)
    {
        if (client.pending.empty())
        {
            Debug.AddLine("read socket command %d", (int)bytes[i]);
            if (bytes[i] == MSG_SETLOCKPOSITION)
            {
                client.pending.push_back(bytes[i]);
                // The time is set once, at the command byte, so coordinates that trickle in do not
                // extend the limit.
                client.pendingSinceMs = now;
                continue;
            }
            WriteReply(sock, client, RunCommand(bytes[i], 0, 0));
            continue;
        }

        client.pending.push_back(bytes[i]);
        // Five bytes make the command complete: the command byte and two coordinates of two bytes
        // each.
        if (client.pending.size() < 5)
            continue;
        // Coordinates come low byte first: 44 followed by 1 gives 44 + 256 = 300.
        unsigned x = client.pending[1] | (client.pending[2] << 8);
        unsigned y = client.pending[3] | (client.pending[4] << 8);
        client.pending.clear();
        // What followed the coordinates is not a command.
        DiscardWaiting(sock);
        WriteReply(sock, client, RunCommand(MSG_SETLOCKPOSITION, x, y));
        // Bytes left in this batch are dropped too, like those DiscardWaiting took from the
        // socket.
        break;
    }

    client.busy = false;
    // Covers a connection lost during a command, a client over its output limit and a StopClients
    // call made meanwhile. Neither client nor sock may be used after this.
    if (client.lost)
    {
        ForgetClient(sock);
        return;
    }
    // Without this the client's further commands would raise no input event, and queued replies
    // would never be flushed.
    sock->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_OUTPUT_FLAG | wxSOCKET_LOST_FLAG);
}
