// The events the server pushes to its clients, and the ones a client gets when it connects.
#include <wx/app.h>
#include <wx/defs.h>
#include <wx/thread.h>

#include "core/debuglog.h"
#include "guiding/guider.h"
#include "mounts/mount.h"
#include "server/event_server.h"

namespace {

// The flags are tested from the gravest down, so a combination reports its most serious one: error
// together with warning gives "error". With none of the three set the type is "info".
const char *AlertType(int iconFlags)
{
    if (iconFlags & wxICON_ERROR)
        return "error";
    if (iconFlags & wxICON_WARNING)
        return "warning";
    if (iconFlags & wxICON_QUESTION)
        return "question";
    return "info";
}

void AddMount(JsonObjectBuilder &ev, const ServerHost::MountInfo &mount)
{
    ev << JsonField("Mount", mount.name);
}

// Shared by the live notification and the connect-time replay, so a client reads the same fields
// from both. "Limit" is left out for a mount that is not a step guider.
void AddCalibrationComplete(JsonObjectBuilder &ev, const ServerHost::MountInfo &mount)
{
    AddMount(ev, mount);
    if (mount.isStepGuider)
        ev << JsonField("Limit", mount.aoMaxPos);
}

void AddPosition(JsonObjectBuilder &ev, const Point &pos)
{
    ev << JsonField("X", JsonFixed{pos.X, 3}) << JsonField("Y", JsonFixed{pos.Y, 3});
}

void LogEvent(const JsonObjectBuilder &ev)
{
    // The copy is closed for the log, and the caller's builder stays open to be sent afterwards.
    JsonObjectBuilder copy = ev;
    Debug.AddLine("evsrv: %s", wxString::FromUTF8(copy.Close()));
}

} // namespace

// Sockets and the client set belong to the GUI thread: a notification raised elsewhere
// travels there with copies of its arguments, behind the ones raised before it.
template <typename F> bool EventServer::PostIfOffGuiThread(F &&notify)
{
    // False tells the caller to carry on here. True means that the work has been queued and the
    // caller must do nothing more; the queued call enters the same method again on the GUI thread,
    // where this test lets it through.
    if (wxThread::IsMain())
        return false;
    CallAfter(std::forward<F>(notify));
    return true;
}

void EventServer::NotifyAlert(const wxString &msg, int iconFlags)
{
    // The order of the two tests matters: `m_clients` belongs to the GUI thread, and the short
    // circuit keeps other threads from looking at it. The lambda holds its own copy of the
    // message, as the caller's string may be gone by the time it runs. The notifications below
    // follow the same pattern.
    if (PostIfOffGuiThread([this, msg, iconFlags] { NotifyAlert(msg, iconFlags); }) || m_clients.empty())
        return;
    JsonObjectBuilder ev = EventHeader("Alert");
    ev << JsonField("Msg", msg) << JsonField("Type", AlertType(iconFlags));
    SendToAll(ev);
}

void EventServer::NotifyCalibrationComplete(const ServerHost::MountInfo &mount)
{
    // Inside the lambda `mount` is a MountInfo copy, so the queued call picks this overload again
    // and not the one that takes a Mount pointer.
    if (PostIfOffGuiThread([this, mount] { NotifyCalibrationComplete(mount); }) || m_clients.empty())
        return;
    JsonObjectBuilder ev = EventHeader("CalibrationComplete");
    AddCalibrationComplete(ev, mount);
    SendToAll(ev);
}

void EventServer::NotifyCalibrationDataFlipped(const ServerHost::MountInfo &mount)
{
    if (PostIfOffGuiThread([this, mount] { NotifyCalibrationDataFlipped(mount); }) || m_clients.empty())
        return;
    JsonObjectBuilder ev = EventHeader("CalibrationDataFlipped");
    AddMount(ev, mount);
    SendToAll(ev);
}

void EventServer::NotifyCalibrationFailed(const ServerHost::MountInfo &mount, const wxString &reason)
{
    // Both references are captured by value; capturing them by reference would leave the queued
    // call reading the caller's finished stack frame.
    if (PostIfOffGuiThread([this, mount, reason] { NotifyCalibrationFailed(mount, reason); }) || m_clients.empty())
        return;
    JsonObjectBuilder ev = EventHeader("CalibrationFailed");
    AddMount(ev, mount);
    ev << JsonField("Reason", reason);
    SendToAll(ev);
}

void EventServer::NotifyGuidingDithered(double dx, double dy)
{
    if (PostIfOffGuiThread([this, dx, dy] { NotifyGuidingDithered(dx, dy); }) || m_clients.empty())
        return;
    JsonObjectBuilder ev = EventHeader("GuidingDithered");
    ev << JsonField("dx", JsonFixed{dx, 3}) << JsonField("dy", JsonFixed{dy, 3});
    SendToAll(ev);
}

void EventServer::NotifyGuidingStopped()
{
    // Events without fields need no test for clients here, because `SendEvent` returns early when
    // there are none.
    if (!PostIfOffGuiThread([this] { NotifyGuidingStopped(); }))
        SendEvent("GuidingStopped");
}

void EventServer::NotifyLockPositionLost()
{
    if (!PostIfOffGuiThread([this] { NotifyLockPositionLost(); }))
        SendEvent("LockPositionLost");
}

void EventServer::NotifyLoopingExposures(int frame)
{
    if (PostIfOffGuiThread([this, frame] { NotifyLoopingExposures(frame); }) || m_clients.empty())
        return;
    JsonObjectBuilder ev = EventHeader("LoopingExposures");
    ev << JsonField("Frame", frame);
    SendToAll(ev);
}

void EventServer::NotifyLoopingExposuresStopped()
{
    if (!PostIfOffGuiThread([this] { NotifyLoopingExposuresStopped(); }))
        SendEvent("LoopingExposuresStopped");
}

void EventServer::NotifyPaused()
{
    if (!PostIfOffGuiThread([this] { NotifyPaused(); }))
        SendEvent("Paused");
}

void EventServer::NotifyResumed()
{
    if (!PostIfOffGuiThread([this] { NotifyResumed(); }))
        SendEvent("Resumed");
}

void EventServer::NotifyLockPositionSet(const Point &lockPos)
{
    if (PostIfOffGuiThread([this, lockPos] { NotifyLockPositionSet(lockPos); }) || m_clients.empty())
        return;
    JsonObjectBuilder ev = EventHeader("LockPositionSet");
    AddPosition(ev, lockPos);
    SendToAll(ev);
}

// An empty `errorMsg` stands for success: "Status" is then 0 and "Error" is absent. A text such as
// "calibration failed" gives "Status" 1 with that text in "Error", so a failure must not be
// reported with an empty message.
void EventServer::NotifySettleDone(const wxString &errorMsg)
{
    if (PostIfOffGuiThread([this, errorMsg] { NotifySettleDone(errorMsg); }) || m_clients.empty())
        return;
    JsonObjectBuilder ev = EventHeader("SettleDone");
    ev << JsonField("Status", errorMsg.empty() ? 0 : 1);
    if (!errorMsg.empty())
        ev << JsonField("Error", errorMsg);
    // Logged after the test for clients, so the event log shows this event only when somebody was
    // connected to receive it.
    LogEvent(ev);
    SendToAll(ev);
}

// Called for each settling frame that does not end the operation. `time` is the length of the
// present run in range, in seconds, not the time since settling began, so it falls back to 0 when
// the star strays.
void EventServer::NotifySettling(double distance, double time, double settleTime)
{
    if (PostIfOffGuiThread([this, distance, time, settleTime] { NotifySettling(distance, time, settleTime); }) ||
        m_clients.empty())
        return;
    JsonObjectBuilder ev = EventHeader("Settling");
    ev << JsonField("Distance", JsonFixed{distance, 2}) << JsonField("Time", JsonFixed{time, 1})
       << JsonField("SettleTime", JsonFixed{settleTime, 1});
    LogEvent(ev);
    SendToAll(ev);
}

void EventServer::NotifyStarSelected(const Point &pos)
{
    if (PostIfOffGuiThread([this, pos] { NotifyStarSelected(pos); }) || m_clients.empty())
        return;
    JsonObjectBuilder ev = EventHeader("StarSelected");
    AddPosition(ev, pos);
    SendToAll(ev);
}

void EventServer::NotifyStartCalibration(const ServerHost::MountInfo &mount)
{
    if (PostIfOffGuiThread([this, mount] { NotifyStartCalibration(mount); }) || m_clients.empty())
        return;
    JsonObjectBuilder ev = EventHeader("StartCalibration");
    AddMount(ev, mount);
    SendToAll(ev);
}

// Takes a copy of the few values the events need, on the thread that calls. A null mount gives a
// default MountInfo, which the event then reports as it stands.
ServerHost::MountInfo EventServer::InfoOf(const Mount *mount)
{
    ServerHost::MountInfo info;
    if (mount)
    {
        info.name = mount->Name();
        info.isStepGuider = mount->IsStepGuider();
        // The travel limit is asked only of a step guider; for other mounts `aoMaxPos` keeps its
        // default, which `AddCalibrationComplete` does not send.
        if (info.isStepGuider)
        {
            wxPoint limit = mount->GetAoMaxPos();
            info.aoMaxPos = {limit.x, limit.y};
        }
    }
    return info;
}

// A mount's own notifications read what they need of it where it calls, so nothing reaches
// back to a mount later.
void EventServer::NotifyCalibrationComplete(Mount *mount)
{
    NotifyCalibrationComplete(InfoOf(mount));
}

void EventServer::NotifyCalibrationDataFlipped(Mount *mount)
{
    NotifyCalibrationDataFlipped(InfoOf(mount));
}

void EventServer::NotifyCalibrationFailed(Mount *mount, const wxString &reason)
{
    NotifyCalibrationFailed(InfoOf(mount), reason);
}

void EventServer::NotifyStartCalibration(Mount *mount)
{
    NotifyStartCalibration(InfoOf(mount));
}

// The whole step is copied into the queued call, so the caller may reuse its own as soon as this
// returns.
void EventServer::NotifyGuideStep(const GuideStepInfo &step)
{
    if (PostIfOffGuiThread([this, step] { NotifyGuideStep(step); }) || m_clients.empty())
        return;
    JsonObjectBuilder ev = EventHeader("GuideStep");
    ev << JsonField("Frame", step.frameNumber) << JsonField("Time", JsonFixed{step.time, 3})
       << JsonField("Mount", step.mountName) << JsonField("dx", JsonFixed{step.cameraOffset.X, 3})
       << JsonField("dy", JsonFixed{step.cameraOffset.Y, 3})
       << JsonField("RADistanceRaw", JsonFixed{step.mountOffset.X, 3})
       << JsonField("DECDistanceRaw", JsonFixed{step.mountOffset.Y, 3})
       << JsonField("RADistanceGuide", JsonFixed{step.guideDistanceRA, 3})
       << JsonField("DECDistanceGuide", JsonFixed{step.guideDistanceDec, 3});
    // Duration and direction go together: an axis with a duration of 0 sends neither, so clients
    // must treat a missing pair as no pulse on that axis.
    if (step.durationRA > 0)
        ev << JsonField("RADuration", step.durationRA) << JsonField("RADirection", step.directionNameRA);
    if (step.durationDec > 0)
        ev << JsonField("DECDuration", step.durationDec) << JsonField("DECDirection", step.directionNameDec);
    // The step guider's position has no meaning for other mounts and is left out for them.
    if (step.mountIsStepGuider)
        ev << JsonField("Pos", std::pair<int, int>(step.aoPos.x, step.aoPos.y));
    ev << JsonField("StarMass", JsonFixed{step.starMass, 0}) << JsonField("SNR", JsonFixed{step.starSNR, 2})
       << JsonField("AvgDist", JsonFixed{step.avgDist, 2});
    // From here on a field is sent only when it has something to say: a missing "ErrorCode" stands
    // for 0, and a missing "RALimited" or "DecLimited" for false.
    if (step.starError != 0)
        ev << JsonField("ErrorCode", step.starError);
    if (step.raLimited)
        ev << JsonField("RALimited", true);
    if (step.decLimited)
        ev << JsonField("DecLimited", true);
    SendToAll(ev);
}

void EventServer::NotifyStarLost(const FrameDroppedInfo &info)
{
    if (PostIfOffGuiThread([this, info] { NotifyStarLost(info); }) || m_clients.empty())
        return;
    JsonObjectBuilder ev = EventHeader("StarLost");
    ev << JsonField("Frame", info.frameNumber) << JsonField("Time", JsonFixed{info.time, 3})
       << JsonField("StarMass", JsonFixed{info.starMass, 0}) << JsonField("SNR", JsonFixed{info.starSNR, 2})
       << JsonField("AvgDist", JsonFixed{info.avgDist, 2});
    if (info.starError != 0)
        ev << JsonField("ErrorCode", info.starError);
    // "Status" here is a text, unlike the number of the same name in "SettleDone", and it is left
    // out when empty.
    if (!info.status.empty())
        ev << JsonField("Status", info.status);
    SendToAll(ev);
}

void EventServer::NotifyStartGuiding()
{
    if (!PostIfOffGuiThread([this] { NotifyStartGuiding(); }))
        SendEvent("StartGuiding");
}

// ---------------------------------------------------------------------------------------------

void EventServer::SendConnectEvents(wxSocketBase *sock)
{
    // Runs while the new client is still `m_joining`. Each event goes through `SendToClient` with
    // its socket, so the clients already connected do not see the replay.
    ServerHost &host = Host();
    try
    {
        // Read inside the try block and before the first event: if the state cannot be had, the
        // client gets none of these events, but it stays connected.
        int state = host.ExposedState();

        JsonObjectBuilder version = EventHeader("Version");
        version << JsonField("QORVersion", "2.4.0") << JsonField("QORSubver", "") << JsonField("MsgVersion", 1);
        SendToClient(sock, version);

        if (host.HasGuider())
        {
            // The points are tested one by one, as a star may be selected without a lock position,
            // and an invalid point is not reported.
            Point lock = host.LockPosition();
            if (lock.IsValid())
            {
                JsonObjectBuilder ev = EventHeader("LockPositionSet");
                AddPosition(ev, lock);
                SendToClient(sock, ev);
            }
            Point star = host.CurrentPosition();
            if (star.IsValid())
            {
                JsonObjectBuilder ev = EventHeader("StarSelected");
                AddPosition(ev, star);
                SendToClient(sock, ev);
            }
        }

        // Both mounts are looked at, primary first, so a client can receive two
        // "CalibrationComplete" events, or none when nothing is calibrated.
        for (ServerHost::MountSlot slot : {ServerHost::PRIMARY_MOUNT, ServerHost::SECONDARY_MOUNT})
        {
            if (host.MountPresent(slot) && host.MountCalibrated(slot))
            {
                JsonObjectBuilder ev = EventHeader("CalibrationComplete");
                AddCalibrationComplete(ev, host.GetMountInfo(slot));
                SendToClient(sock, ev);
            }
        }

        // Only locked guiding, calibration and pause have an event of their own here. In other
        // states the client learns the state from "AppState" alone.
        if (state == ServerHost::EXPOSED_STATE_GUIDING_LOCKED)
            SendToClient(sock, EventHeader("StartGuiding"));
        else if (state == ServerHost::EXPOSED_STATE_CALIBRATING)
        {
            // The exposed state does not say which mount is being calibrated, so the guider's
            // inner state is asked; whatever is not the secondary's calibration counts as the
            // primary's.
            ServerHost::MountSlot slot = host.GuiderState() == ServerHost::STATE_CALIBRATING_SECONDARY
                                             ? ServerHost::SECONDARY_MOUNT
                                             : ServerHost::PRIMARY_MOUNT;
            JsonObjectBuilder ev = EventHeader("StartCalibration");
            AddMount(ev, host.GetMountInfo(slot));
            SendToClient(sock, ev);
        }
        else if (state == ServerHost::EXPOSED_STATE_PAUSED)
            SendToClient(sock, EventHeader("Paused"));

        // Sent last, so a client that has received it knows that the connect-time events are
        // complete.
        JsonObjectBuilder appState = EventHeader("AppState");
        appState << JsonField("State", ExposedStateName(host.ExposedState()));
        SendToClient(sock, appState);
    }
    catch (const ServerHost::Unavailable &e)
    {
        // Events sent before the exception stand. The caller still adds the client to the set, and
        // later notifications reach it as usual.
        Debug.AddLine("evsrv: cli %p connect events incomplete: %s", sock, e.what());
    }
}

// ---------------------------------------------------------------------------------------------

void EventServer::GuiderEvents::NotifyLoopingExposures(int frameNumber)
{
    // These small classes are what `EventServerStart` hands to the guider and mount links. They go
    // through the one global server, whose methods take care of the change of thread, so nothing
    // needs posting here.
    EvtServer.NotifyLoopingExposures(frameNumber);
}

void EventServer::GuiderEvents::NotifyLoopingExposuresStopped()
{
    EvtServer.NotifyLoopingExposuresStopped();
}

void EventServer::GuiderEvents::NotifyStarSelected(const Point &position)
{
    EvtServer.NotifyStarSelected(position);
}

void EventServer::GuiderEvents::NotifyStarLost(const FrameDroppedInfo &info)
{
    EvtServer.NotifyStarLost(info);
}

// The pointer is used up within this call: the server's overload turns it into a MountInfo before
// anything is queued.
void EventServer::GuiderEvents::NotifyStartCalibration(Mount *mount)
{
    EvtServer.NotifyStartCalibration(mount);
}

void EventServer::GuiderEvents::NotifyCalibrationFailed(Mount *mount, const wxString &reason)
{
    EvtServer.NotifyCalibrationFailed(mount, reason);
}

void EventServer::GuiderEvents::NotifyStartGuiding()
{
    EvtServer.NotifyStartGuiding();
}

void EventServer::GuiderEvents::NotifyGuidingStopped()
{
    EvtServer.NotifyGuidingStopped();
}

void EventServer::GuiderEvents::NotifyLockPositionSet(const Point &position)
{
    EvtServer.NotifyLockPositionSet(position);
}

void EventServer::GuiderEvents::NotifyLockPositionLost()
{
    EvtServer.NotifyLockPositionLost();
}

// Reports from the mount side reach the server here, by a link separate from the guider's.
void EventServer::MountEvents::NotifyGuideStep(const GuideStepInfo &step)
{
    EvtServer.NotifyGuideStep(step);
}

void EventServer::MountEvents::NotifyCalibrationComplete(Mount *mount)
{
    EvtServer.NotifyCalibrationComplete(mount);
}

// The guider's link has the same notification, and both end in the same event, so a client cannot
// tell which side reported the failure.
void EventServer::MountEvents::NotifyCalibrationFailed(Mount *mount, const wxString &reason)
{
    EvtServer.NotifyCalibrationFailed(mount, reason);
}

void EventServer::MountEvents::NotifyCalibrationDataFlipped(Mount *mount)
{
    EvtServer.NotifyCalibrationDataFlipped(mount);
}
