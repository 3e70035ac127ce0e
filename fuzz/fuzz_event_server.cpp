// The event server's handling of one request line, as a client's socket delivers it: parse,
// dispatch (single requests, batches, notifications) and every method's reading of its
// parameters, with the reply written and logged. Each line is handled twice: once with the
// program's own host and nothing of the program there (each operation says it is not
// available), once with a host that has everything present, guiding, so the methods get past
// their checks to the parameters. Neither host, nor the guide-and-settle controller, keeps
// anything from one line to the next. Every reply the server logs must be one line of JSON
// that parses as an object.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <wx/filefn.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "support.h"
#include "server/controller.h"
#include "server/event_server.h"
#include "server/server_host.h"

namespace {

// The server's entry for one received line is private to it; an explicit instantiation may
// name a private member, which hands the target a pointer to it without changing the server.
struct HandleRequestLineTag
{
    using type = void (EventServer::*)(wxSocketBase *, char *);
    friend type Member(HandleRequestLineTag);
};
template <typename Tag, typename Tag::type M> struct Expose
{
    friend typename Tag::type Member(Tag) { return M; }
};
template struct Expose<HandleRequestLineTag, &EventServer::HandleRequestLine>;

class PresentHost : public ServerHost
{
public:
    bool HasFrame() override { return true; }
    bool HasGuider() override { return true; }
    bool HasEquipmentDialog() override { return true; }
    bool CaptureActive() override { return true; }
    int FrameNumber() override { return 42; }
    int EffectiveExposureDuration() override { return 1000; }
    bool SetExposureDuration(int ms) override { return ms == 500 || ms == 1000 || ms == 2000; }
    std::vector<int> ExposureDurationValues() override { return {500, 1000, 2000}; }
    bool StartLooping() override { return false; }
    bool StartGuiding() override { return false; }
    bool Dither(double, bool) override { return false; }
    bool FlipRACal() override { return false; }
    bool StartCapturing() override { return false; }
    void StopCapturing() override {}
    void SetPaused(PauseKind) override {}
    bool GetDitherRaOnly() override { return false; }
    double GetPixelScale() override { return 1.5; }
    wxString UserDataDir() override { return qorfuzz::TempDir(); }
    void SetStatusText(const wxString &, int) override {}
    bool AutoExposureEnabled() override { return true; }
    void ResetAutoExposure() override {}

    GuiderStateValue GuiderState() override { return STATE_GUIDING; }
    bool IsCalibratingOrGuiding() override { return true; }
    ExposedStateValue ExposedState() override { return EXPOSED_STATE_GUIDING_LOCKED; }
    PauseKind GetPauseType() override { return PAUSE_NONE; }
    PauseKind SetGuiderPaused(PauseKind) override { return PAUSE_NONE; }
    void ResetGuider(bool) override {}
    void ForceFullFrame() override {}
    bool AutoSelect() override { return false; }
    bool IsLocked() override { return true; }
    double CurrentAvgDistance() override { return 0.25; }
    Point LockPosition() override { return Point(100.5, 200.25); }
    Point CurrentPosition() override { return Point(101, 199); }
    bool SetLockPosition(const Point &) override { return false; }
    bool SetLockPositionToStarAt(const Point &) override { return false; }
    bool GetStickyLockPosition() override { return false; }
    void SetStickyLockPosition(bool) override {}
    LockShift GetLockShift() override
    {
        LockShift shift;
        shift.enabled = true;
        shift.rate = Point(1.5, -2);
        return shift;
    }
    void EnableLockPosShift(bool) override {}
    void SetLockPosShiftRate(const Point &, int, bool) override {}
    bool HasCurrentImage() override { return true; }
    // The method makes the file; it goes at once so nothing piles up from line to line.
    bool SaveCurrentImage(const wxString &fileName) override
    {
        wxRemoveFile(fileName);
        return false;
    }

    bool MountPresent(MountSlot) override { return true; }
    bool MountConnected(MountSlot) override { return true; }
    bool MountCalibrated(MountSlot) override { return true; }
    void ClearCalibration(MountSlot) override {}
    MountInfo GetMountInfo(MountSlot slot) override
    {
        MountInfo info;
        info.name = slot == PRIMARY_MOUNT ? "On-camera" : "AO Simulator";
        info.isStepGuider = slot == SECONDARY_MOUNT;
        info.aoMaxPos = {45, 40};
        return info;
    }
    bool CameraConnected() override { return true; }
    void FlipSimulatorPierSide() override {}

    bool ConnectAll(wxString &) override { return false; }
    bool DisconnectAll(wxString &) override { return false; }
    bool SetProfile(int profileId, wxString &error) override
    {
        if (profileId == 1)
            return false;
        error = "invalid profile id";
        return true;
    }
};

// The replies the server logged since the last call, each checked; the log is emptied.
void CheckLoggedReplies()
{
    Debug.Flush();
    std::string log = qorfuzz::ReadFile(Debug.Path());
    if (ftruncate(fileno(Debug.fp()), 0) != 0 || !Debug.Seek(0))
        qorfuzz::Fail("cannot empty the debug log");

    static JsonParser parser;
    // The server's own part of a line comes first, before any client text.
    const std::string prefix = "evsrv: cli ", marker = " response: ";
    size_t start = 0;
    while (start < log.size())
    {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        start = end + 1;

        size_t at = line.find(prefix);
        if (at == std::string::npos)
            continue;
        at = line.find(' ', at + prefix.size());
        if (at == std::string::npos || line.compare(at, marker.size(), marker) != 0)
            continue;
        std::string reply = line.substr(at + marker.size());
        std::vector<char> text(reply.begin(), reply.end());
        text.push_back('\0');
        if (!parser.Parse(text.data()) || parser.Root()->m_type != NODE_OBJECT)
            qorfuzz::Fail("a reply is not one line of JSON: " + reply);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static EventServer *server = nullptr;
    static PresentHost present;
    if (!server)
    {
        qorfuzz::Start();
        // get_profiles reads the settings store; nothing a request does writes to it.
        pConfig = new ConfigStore("QORGuidingV2", 1);
        pConfig->InitializeProfile();
        pConfig->CreateProfile("Second \"profile\"");
        server = new EventServer;
        QorController::OnAppInit();
        // The replies are only seen in the log, since no client is there to receive them.
        Debug.SetLogDir(qorfuzz::TempPath("logs"));
        Debug.Enable(true, true);
        if (!Debug.IsOpened())
            qorfuzz::Fail("cannot open the debug log");
    }

    // What the server's line buffer can hold up to the line end, which it replaces by the
    // terminator; bytes after the first line end are never looked at.
    size_t len = 0;
    while (len < size && len < ClientLineBuffer::Size - 1 && data[len] != '\r' && data[len] != '\n')
        ++len;
    const auto handle = Member(HandleRequestLineTag{});
    for (ServerHost *host : {static_cast<ServerHost *>(nullptr), static_cast<ServerHost *>(&present)})
    {
        // Parsing decodes in place, so each pass gets a fresh copy.
        std::vector<char> line(data, data + len);
        line.push_back('\0');
        SetServerHost(host);
        // No client is registered for a null socket: the reply is built and logged, not sent.
        (server->*handle)(nullptr, line.data());
        // A guide or dither the line started would wait for frames that never come: it ends
        // here, as a stop would end it, and the next pass starts idle.
        QorController::AbortController("input done");
        QorController::OnAppInit();
    }
    SetServerHost(nullptr);
    CheckLoggedReplies();
    return 0;
}
