// The JSON-RPC 2.0 event server through which imaging programs drive the guider and follow
// its events: one request line per burst of input from a client, answered on the same
// connection, and events pushed to every client. Everything runs on the GUI thread; a
// notification raised on another thread is carried there, in order, before it is sent.
//
// Clients are outside input, and a slow or hostile one must never hold up guiding: sockets
// never wait, each client keeps its own line buffer and output queue, a burst that is thrown
// away is thrown away in bounded steps, a client whose output backs up past a limit is
// dropped, and the number of clients is bounded.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/socket.h>

#include "core/point.h"
#include "guiding/guider_links.h"
#include "mounts/mount_links.h"
#include "server/json_parser.h"
#include "server/json_writer.h"
#include "server/server_host.h"

// Socket event identifiers of the event server's listener and its clients.
enum
{
    EVENT_SERVER_ID = 102,
    EVENT_SERVER_CLIENT_ID = 103,
};

// The start of an unfinished request line.
struct ClientLineBuffer
{
    static constexpr size_t Size = 1024;
    char buf[Size];
    size_t fill = 0; // bytes held
};

class EventServer : public wxEvtHandler
{
public:
    static constexpr size_t MaxClients = 32;
    // A client that reads nothing while events keep coming is dropped at this much.
    static constexpr size_t MaxQueuedOutput = 256 * 1024;
    // Bytes thrown away per input notification; the rest of a long burst goes at the next.
    static constexpr size_t DiscardBudget = 64 * 1024;

    EventServer();
    ~EventServer() override;
    EventServer(const EventServer &) = delete;
    EventServer &operator=(const EventServer &) = delete;

    // True on failure.
    bool EventServerStart(unsigned instanceId);
    void EventServerStop();
    bool IsStarted() const { return m_serverSocket != nullptr; }
    // The port listened on while started, else 0.
    unsigned ListeningPort() const;
    size_t ClientCount() const { return m_clients.size(); }

    void OnEventServerEvent(wxSocketEvent &evt);
    void OnEventServerClientEvent(wxSocketEvent &evt);

    // Each closes a copy of the builder and sends its text and CR LF.
    void SendToClient(wxSocketBase *client, const JsonObjectBuilder &obj);
    void SendArrayToClient(wxSocketBase *client, const JsonArrayBuilder &arr);
    void SendToAll(const JsonObjectBuilder &obj);
    // An event with no members beyond its header, to every client.
    void SendEvent(const char *eventName);

    void LogRequest(wxSocketBase *client, const JsonNode *request);
    void LogResponse(wxSocketBase *client, const JsonObjectBuilder &reply);

    // --- notifications (nothing is built while no client is connected) ---
    void NotifyAlert(const wxString &msg, int iconFlags);
    void NotifyCalibrationComplete(const ServerHost::MountInfo &mount);
    void NotifyCalibrationComplete(Mount *mount);
    void NotifyCalibrationDataFlipped(const ServerHost::MountInfo &mount);
    void NotifyCalibrationDataFlipped(Mount *mount);
    void NotifyCalibrationFailed(const ServerHost::MountInfo &mount, const wxString &reason);
    void NotifyCalibrationFailed(Mount *mount, const wxString &reason);
    void NotifyGuideStep(const GuideStepInfo &step);
    void NotifyGuidingDithered(double dx, double dy);
    void NotifyGuidingStopped();
    void NotifyLockPositionLost();
    void NotifyLoopingExposures(int frame);
    void NotifyLoopingExposuresStopped();
    void NotifyPaused();
    void NotifyResumed();
    void NotifyLockPositionSet(const Point &lockPos);
    void NotifySettleDone(const wxString &errorMsg);
    void NotifySettling(double distance, double time, double settleTime);
    void NotifyStarLost(const FrameDroppedInfo &info);
    void NotifyStarSelected(const Point &pos);
    void NotifyStartCalibration(const ServerHost::MountInfo &mount);
    void NotifyStartCalibration(Mount *mount);
    void NotifyStartGuiding();

    // What events say of a mount.
    static ServerHost::MountInfo InfoOf(const Mount *mount);

private:
    // The guider's and the mounts' notifications reach the clients through these while the
    // server runs.
    class GuiderEvents : public GuiderServerLink
    {
    public:
        void NotifyLoopingExposures(int frameNumber) override;
        void NotifyLoopingExposuresStopped() override;
        void NotifyStarSelected(const Point &position) override;
        void NotifyStarLost(const FrameDroppedInfo &info) override;
        void NotifyStartCalibration(Mount *mount) override;
        void NotifyCalibrationFailed(Mount *mount, const wxString &reason) override;
        void NotifyStartGuiding() override;
        void NotifyGuidingStopped() override;
        void NotifyLockPositionSet(const Point &position) override;
        void NotifyLockPositionLost() override;
    };
    class MountEvents : public MountServerLink
    {
    public:
        void NotifyGuideStep(const GuideStepInfo &step) override;
        void NotifyCalibrationComplete(Mount *mount) override;
        void NotifyCalibrationFailed(Mount *mount, const wxString &reason) override;
        void NotifyCalibrationDataFlipped(Mount *mount) override;
    };

    struct Client
    {
        wxSocketBase *sock = nullptr;
        ClientLineBuffer line;
        std::string out; // bytes the socket has not taken yet
        bool discarding = false;    // a burst being thrown away goes on at the next notification
        bool inputDeferred = false; // input arrived while another request was being handled
    };

    Client *Find(wxSocketBase *sock);
    void HandleClientInput(Client &client);
    void HandleRequestLine(wxSocketBase *sock, char *line);
    bool HandleRequest(wxSocketBase *sock, JsonObjectBuilder &reply, const JsonNode *request);
    // Reads and drops what is waiting, within the budget; true when it stopped at the budget.
    bool DiscardAvailable(Client &client);
    void SendConnectEvents(wxSocketBase *sock);
    void Send(wxSocketBase *sock, const std::string &text);
    void Queue(Client &client, const std::string &text);
    void Flush(Client &client);
    void DropClient(wxSocketBase *sock, const char *why);
    void ForgetDropped();
    JsonObjectBuilder EventHeader(const char *eventName) const;
    // Carries a notification to the GUI thread when it was raised elsewhere; true when it did.
    template <typename F> bool PostIfOffGuiThread(F &&notify);

    JsonParser *m_parser;
    wxSocketServer *m_serverSocket;
    std::map<wxSocketBase *, std::unique_ptr<Client>> m_clients; // ordered by socket identity
    std::vector<std::unique_ptr<Client>> m_dropped;              // gone, kept until no handler runs
    Client *m_joining;                                           // accepted, getting its first events
    unsigned m_instance;
    GuiderEvents m_guiderEvents;
    MountEvents m_mountEvents;
    GuiderServerLink *m_previousGuiderLink;
    MountServerLink *m_previousMountLink;

    wxDECLARE_EVENT_TABLE();
};

extern EventServer EvtServer;
