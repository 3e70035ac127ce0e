// The event server's connections, framing and dispatch.
#include "server/event_server.h"

#include <algorithm>
#include <cstring>

#include "core/debuglog.h"
#include "server/event_server_methods.h"
#include "server/server_ports.h"

EventServer EvtServer;

// clang-format off
wxBEGIN_EVENT_TABLE(EventServer, wxEvtHandler)
    EVT_SOCKET(EVENT_SERVER_ID, EventServer::OnEventServerEvent)
    EVT_SOCKET(EVENT_SERVER_CLIENT_ID, EventServer::OnEventServerClientEvent)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// Set while a request is being handled: an operation that lets the event loop run (a
// background connect, a message box) must not start another request on the shared parser,
// nor delete a client whose request is still on the stack.
int s_handlingDepth = 0;

// Tied to scope so that the depth comes down again on every way out, early returns and exceptions
// included. A depth stuck above 0 would defer input for good and keep dropped clients in memory.
struct HandlingScope
{
    HandlingScope() { ++s_handlingDepth; }
    ~HandlingScope() { --s_handlingDepth; }
};

// Builds one sentence from the parser's last error, so it must be called before the parser is
// given another text.
std::string ParseErrorMessage(const JsonParser &parser)
{
    std::string msg = "invalid JSON request: ";
    msg += parser.ErrorDescription();
    msg += " on line ";
    msg += JsonFormatInt(parser.ErrorLine());
    msg += " at \"";
    // Never half a character: the excerpt is cut on a character boundary.
    msg += Utf8Prefix(parser.ErrorPosition(), 12);
    msg += "...\"";
    return msg;
}

} // namespace

EventServer::EventServer() : m_parser(new JsonParser), m_serverSocket(nullptr), m_joining(nullptr), m_instance(1), m_previousGuiderLink(nullptr),
      m_previousMountLink(nullptr)
{
}

EventServer::~EventServer()
{
    // At the end of the run the sockets go with the process; only our own memory is freed.
    m_clients.clear();
    m_dropped.clear();
    delete m_parser;
}

// Asks the socket for the port it is bound to; 0 means that the server is not listening.
unsigned EventServer::ListeningPort() const
{
    return m_serverSocket ? serverports::BoundPort(*m_serverSocket) : 0;
}

// Returns true for failure. False covers both a fresh start and a server already running, which
// keeps its old instance number and port.
bool EventServer::EventServerStart(unsigned instanceId)
{
    if (m_serverSocket)
    {
        Debug.AddLine("attempt to start event server when it is already started?");
        return false;
    }

    m_instance = instanceId;
    unsigned port = serverports::EventServerPort(instanceId);
    wxIPV4address addr = serverports::ListenAddress(port);
    // A port left in TIME_WAIT by the last run must not keep the server from starting.
    m_serverSocket = new wxSocketServer(addr, wxSOCKET_REUSEADDR);
    if (!m_serverSocket->IsOk())
    {
        Debug.AddLine("Event server failed to start - Could not listen at port %u", port);
        // Leaves no half-started server behind: with the pointer null again, `EventServerStart`
        // can be called once more and `EventServerStop` does nothing.
        m_serverSocket->Destroy();
        m_serverSocket = nullptr;
        return true;
    }

    serverports::FitBacklog(*m_serverSocket, MaxClients);
    m_serverSocket->SetEventHandler(*this, EVENT_SERVER_ID);
    m_serverSocket->SetNotify(wxSOCKET_CONNECTION_FLAG);
    m_serverSocket->Notify(true);
    // The links are taken over last, once the socket listens, so a failed start leaves the earlier
    // ones in place. The old links are kept for `EventServerStop` to put back.
    m_previousGuiderLink = guiderlinks::SetServer(&m_guiderEvents);
    m_previousMountLink = mountlinks::SetServer(&m_mountEvents);
    Debug.AddLine("event server started, listening on port %u", ListeningPort());
    return false;
}

void EventServer::EventServerStop()
{
    if (!m_serverSocket)
        return;
    // Each drop erases the first entry, which is what ends the loop; a range loop would be left
    // with an invalid iterator.
    while (!m_clients.empty())
        DropClient(m_clients.begin()->first, nullptr);
    // When the server is stopped from within a request, this keeps the dropped records, since that
    // request's client is still in use. A later socket event or the destructor frees them.
    ForgetDropped();
    m_serverSocket->Destroy();
    m_serverSocket = nullptr;
    guiderlinks::SetServer(m_previousGuiderLink);
    mountlinks::SetServer(m_previousMountLink);
    m_previousGuiderLink = nullptr;
    m_previousMountLink = nullptr;
    Debug.AddLine("event server stopped");
}

// Looks in the set and then at the client now joining, which is not in the set yet. Without the
// second test the connect-time events would find no client and be lost.
EventServer::Client *EventServer::Find(wxSocketBase *sock)
{
    auto it = m_clients.find(sock);
    if (it != m_clients.end())
        return it->second.get();
    if (m_joining && m_joining->sock == sock)
        return m_joining;
    return nullptr;
}

void EventServer::OnEventServerEvent(wxSocketEvent &evt)
{
    ForgetDropped();
    if (evt.GetSocketEvent() != wxSOCKET_CONNECTION || !m_serverSocket)
        return;

    // Does not wait: null means that no connection is pending any more.
    wxSocketBase *sock = m_serverSocket->Accept(false);
    if (!sock)
        return;
    // The connection is accepted first and then destroyed, so that the surplus client sees it
    // close instead of hanging in the backlog.
    if (m_clients.size() >= MaxClients)
    {
        Debug.AddLine("evsrv: cli %p refused: %u clients already connected", sock, (unsigned)m_clients.size());
        sock->Destroy();
        return;
    }

    Debug.AddLine("evsrv: cli %p connect", sock);
    sock->SetEventHandler(*this, EVENT_SERVER_CLIENT_ID);
    sock->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_OUTPUT_FLAG | wxSOCKET_LOST_FLAG);
    // Read and Write return at once with what they could do, possibly nothing. The code below
    // therefore goes by `LastCount` and not by the size it asked for.
    sock->SetFlags(wxSOCKET_NOWAIT);
    serverports::SendAtOnce(*sock);
    sock->Notify(true);

    auto client = std::make_unique<Client>();
    client->sock = sock;
    // The connect-time events go to this client alone: it joins the set afterwards.
    m_joining = client.get();
    SendConnectEvents(sock);
    m_joining = nullptr;
    // For a joining client `DropClient` only destroys the socket and sets it to null. The record
    // still belongs to this function and is freed on return.
    if (!client->sock)
        return; // dropped while its first events were sent
    // From here on broadcasts reach the client too.
    m_clients.emplace(sock, std::move(client));
}

void EventServer::OnEventServerClientEvent(wxSocketEvent &evt)
{
    ForgetDropped();
    wxSocketBase *sock = evt.GetSocket();
    switch (evt.GetSocketEvent())
    {
    case wxSOCKET_LOST:
    {
        Debug.AddLine("evsrv: cli %p disconnect", sock);
        auto it = m_clients.find(sock);
        if (it == m_clients.end())
        {
            // Already let go of (dropped, or the server stopped): nothing of ours is left.
            Debug.AddLine("client disconnected but not present in client set!");
            return;
        }
        DropClient(sock, nullptr);
        ForgetDropped();
        break;
    }
    case wxSOCKET_INPUT:
        if (Client *client = Find(sock))
        {
            // The data stays in the socket and only a mark is left. The outer `HandleClientInput`
            // picks it up when its request is done, so neither the parser nor a line buffer in use
            // is overwritten.
            if (s_handlingDepth > 0)
                client->inputDeferred = true;
            else
                HandleClientInput(*client);
        }
        break;
    case wxSOCKET_OUTPUT:
        if (Client *client = Find(sock))
            Flush(*client);
        break;
    default: Debug.AddLine("unexpected client socket event %d", (int)evt.GetSocketEvent()); break;
    }
}

// Throws away waiting input, up to a budget so that a client that keeps sending cannot hold the
// GUI thread. True means that the budget ran out with more perhaps to come; `discarding` then
// makes the next input event carry on here.
bool EventServer::DiscardAvailable(Client &client)
{
    char scrap[1024];
    size_t total = 0;
    while (total < DiscardBudget)
    {
        client.sock->Read(scrap, sizeof(scrap));
        size_t got = client.sock->LastCount();
        if (got == 0)
        {
            client.discarding = false;
            return false;
        }
        total += got;
    }
    client.discarding = true;
    return true;
}

void EventServer::HandleClientInput(Client &client)
{
    // Leftovers of an earlier burst go first, or the middle of an old line would be taken for the
    // start of a new request.
    if (client.discarding && DiscardAvailable(client))
        return;

    ClientLineBuffer &line = client.line;
    for (;;)
    {
        size_t room = ClientLineBuffer::Size - line.fill;
        // The buffer is full and no line end was found in it. The request has no readable id, so
        // the error carries a null one, and the partial line is forgotten.
        if (room == 0)
        {
            DiscardAvailable(client);
            JsonObjectBuilder reply = JsonReplyHeader();
            reply << JsonError(-32603, "too big") << JsonId(nullptr);
            line.fill = 0;
            SendToClient(client.sock, reply);
            return;
        }

        client.sock->Read(line.buf + line.fill, room);
        size_t got = client.sock->LastCount();
        if (got == 0)
            return; // the start of a line waits for the rest

        // Only the new bytes are searched, as the earlier ones are known to hold no line end. The
        // terminator replaces the line end itself, so it needs no room beyond the buffer.
        char *start = line.buf + line.fill;
        char *end = start + got;
        char *eol = std::find_if(start, end, [](char c) { return c == '\r' || c == '\n'; });
        if (eol != end)
        {
            *eol = '\0';
            // One request per burst: whatever followed the line end is not looked at.
            DiscardAvailable(client);
            HandleRequestLine(client.sock, line.buf);
            // The request may have dropped this client. Its record is then in `m_dropped` and
            // stays valid here, as that list is emptied only at socket events and at stop.
            line.fill = 0;
            break;
        }
        line.fill += got;
    }

    // Requests that arrived while this one was handled are taken now, in client order.
    for (;;)
    {
        // The search starts afresh each time, because handling a request can add or remove clients
        // and so invalidate an iterator. The mark is cleared before the call, so that input
        // arriving meanwhile can set it again.
        auto it = std::find_if(m_clients.begin(), m_clients.end(),
                               [](const auto &entry) { return entry.second->inputDeferred; });
        if (it == m_clients.end())
            break;
        it->second->inputDeferred = false;
        HandleClientInput(*it->second);
    }
}

void EventServer::HandleRequestLine(wxSocketBase *sock, char *line)
{
    HandlingScope scope;

    if (!m_parser->Parse(line))
    {
        JsonObjectBuilder reply = JsonReplyHeader();
        reply << JsonError(-32700, ParseErrorMessage(*m_parser)) << JsonId(nullptr);
        LogResponse(sock, reply);
        SendToClient(sock, reply);
        return;
    }

    const JsonNode *root = m_parser->Root();
    // A batch is answered with one array. Notifications add nothing to it, and when the batch
    // holds nothing else no reply is sent, not even an empty array.
    if (root->m_type == NODE_ARRAY)
    {
        JsonArrayBuilder replies;
        bool any = false;
        for (const JsonNode *request = root->m_firstChild; request; request = request->m_next)
        {
            JsonObjectBuilder reply = JsonReplyHeader();
            if (HandleRequest(sock, reply, request))
            {
                LogResponse(sock, reply);
                replies << reply;
                any = true;
            }
        }
        if (any)
            SendArrayToClient(sock, replies);
        return;
    }

    JsonObjectBuilder reply = JsonReplyHeader();
    if (HandleRequest(sock, reply, root))
    {
        LogResponse(sock, reply);
        SendToClient(sock, reply);
    }
}

// Fills `reply` and returns true when it is to be sent. Members may come in any order, and of a
// repeated name the last usable one counts.
bool EventServer::HandleRequest(wxSocketBase *sock, JsonObjectBuilder &reply, const JsonNode *request)
{
    LogRequest(sock, request);

    const JsonNode *method = nullptr;
    const JsonNode *params = nullptr;
    const JsonNode *id = nullptr;
    bool hasId = false;
    if (request->m_type == NODE_OBJECT)
    {
        for (const JsonNode *member = request->m_firstChild; member; member = member->m_next)
        {
            if (!member->m_name)
                continue;
            if (strcmp(member->m_name, "method") == 0)
            {
                if (member->m_type == NODE_STRING)
                    method = member;
            }
            else if (strcmp(member->m_name, "params") == 0)
                params = member;
            else if (strcmp(member->m_name, "id") == 0)
            {
                id = member;
                hasId = true;
            }
        }
    }

    // Answered even without an id: a request with no usable method cannot be told apart from a
    // broken one.
    if (!method)
    {
        reply << JsonError(-32600, "invalid request") << JsonId(nullptr);
        return true;
    }

    for (const EventServerMethod &entry : EventServerMethodTable)
    {
        if (strcmp(entry.name, method->m_stringValue) != 0)
            continue;
        // The id is written out before the handler runs: nothing the handler lets happen
        // can change what goes back to the client.
        JsonField idField = JsonId(id);
        // The handler may have written part of a result when it throws. The reply is then set back
        // to this copy, so it does not carry a result and an error together.
        JsonObjectBuilder before = reply;
        try
        {
            entry.handler(reply, params);
        }
        catch (const ServerHost::Unavailable &e)
        {
            reply = before;
            reply << JsonError(1, e.what());
        }
        if (!hasId)
            return false; // a notification: it has acted, its result is dropped
        reply << idField;
        return true;
    }

    // A notification gets no answer even when its method is unknown.
    if (!hasId)
        return false;
    reply << JsonError(-32601, "method not found") << JsonId(id);
    return true;
}

void EventServer::LogRequest(wxSocketBase *client, const JsonNode *request)
{
    Debug.AddLine("evsrv: cli %p request: %s", client, wxString::FromUTF8(JsonNodeWriter(request)));
}

void EventServer::LogResponse(wxSocketBase *client, const JsonObjectBuilder &reply)
{
    // Closing a copy leaves the caller's reply open for sending or for joining a batch.
    JsonObjectBuilder copy = reply;
    Debug.AddLine("evsrv: cli %p response: %s", client, wxString::FromUTF8(copy.Close()));
}

// ---------------------------------------------------------------------------------------------
// Sending. Nothing here waits: what the socket does not take now is queued and written when
// it says it can take more.

void EventServer::SendToClient(wxSocketBase *client, const JsonObjectBuilder &obj)
{
    JsonObjectBuilder copy = obj;
    Send(client, copy.Close());
}

void EventServer::SendArrayToClient(wxSocketBase *client, const JsonArrayBuilder &arr)
{
    JsonArrayBuilder copy = arr;
    Send(client, copy.Close());
}

void EventServer::SendToAll(const JsonObjectBuilder &obj)
{
    if (m_clients.empty())
        return;
    JsonObjectBuilder copy = obj;
    std::string text = copy.Close();
    text += "\r\n";
    // Queueing can drop a client that has fallen too far behind, which erases it from the map. The
    // sockets are therefore listed first and looked up again one by one.
    std::vector<wxSocketBase *> targets;
    targets.reserve(m_clients.size());
    for (const auto &entry : m_clients)
        targets.push_back(entry.first);
    for (wxSocketBase *sock : targets)
        if (Client *client = Find(sock))
            Queue(*client, text);
}

void EventServer::SendEvent(const char *eventName)
{
    if (m_clients.empty())
        return;
    SendToAll(EventHeader(eventName));
}

JsonObjectBuilder EventServer::EventHeader(const char *eventName) const
{
    return JsonEventHeader(eventName, static_cast<int>(m_instance));
}

void EventServer::Send(wxSocketBase *sock, const std::string &text)
{
    // A client dropped earlier in the same request is not found, and its reply is quietly let go.
    Client *client = Find(sock);
    if (!client)
        return;
    std::string line = text;
    line += "\r\n";
    Queue(*client, line);
}

void EventServer::Queue(Client &client, const std::string &text)
{
    if (!client.sock)
        return;
    // Writing directly is allowed only when nothing is queued, or the new text would overtake
    // older output. If the socket takes 200 of 500 bytes, the 300 from offset 200 on are queued.
    if (client.out.empty())
    {
        client.sock->Write(text.data(), static_cast<wxUint32>(text.size()));
        size_t written = client.sock->LastCount();
        if (written >= text.size())
            return;
        client.out.assign(text, written, std::string::npos);
    }
    else
        client.out += text;

    // A client that does not read would make the queue grow without end. After the drop
    // `client.sock` is null, so callers must not use the socket they took from it before.
    if (client.out.size() > MaxQueuedOutput)
        DropClient(client.sock, "output backed up");
}

void EventServer::Flush(Client &client)
{
    if (!client.sock || client.out.empty())
        return;
    client.sock->Write(client.out.data(), static_cast<wxUint32>(client.out.size()));
    // Just the part that was taken is removed; the rest waits for the next output event.
    client.out.erase(0, client.sock->LastCount());
}

void EventServer::DropClient(wxSocketBase *sock, const char *why)
{
    // Looked up apart from `Find`, since a joining client is found there but has no entry here to
    // move or erase.
    auto it = m_clients.find(sock);
    Client *client = Find(sock);
    if (!client)
        return;
    if (why)
        Debug.AddLine("evsrv: cli %p dropped: %s", sock, why);
    sock->Destroy();
    // The record can outlive the socket, and `Queue` and `Flush` take null as the sign to do
    // nothing.
    client->sock = nullptr;
    if (it != m_clients.end())
    {
        // The record may still be in use further up the stack; it goes once nothing runs.
        m_dropped.push_back(std::move(it->second));
        m_clients.erase(it);
    }
}

void EventServer::ForgetDropped()
{
    // At depth 0 no request is on the stack, so no handler can still hold a reference to one of
    // these records.
    if (s_handlingDepth == 0)
        m_dropped.clear();
}
