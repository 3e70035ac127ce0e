// The guide-and-settle controller.
#include "server/controller.h"

#include "core/clock.h"
#include "core/debuglog.h"
#include "core/guidinglog.h"
#include "server/event_server.h"
#include "server/server_host.h"

namespace {

// Milliseconds since a start that `Restart` sets, on the program's steady clock.
class Stopwatch
{
public:
    // Until the first call `m_start` is 0 and `Time` counts from the clock's own zero, so a
    // reading means something only after a `Restart`.
    void Restart() { m_start = qor::SteadyMs(); }
    int64_t Time() const { return qor::SteadyMs() - m_start; }

private:
    int64_t m_start = 0;
};

// What one operation carries from frame to frame. The stopwatches, `inRange` and the outcome are
// written again before they are read, so values left by the last operation do not reach the next.
struct ControllerData
{
    QorController::ControllerState state = QorController::STATE_IDLE;
    QorController::ControllerOp op = QorController::OP_DITHER;
    // Read in STATE_CALIBRATE alone: a guide request that finds the guider already calibrating or
    // guiding does not pass through that state and clears nothing.
    bool forceCalibration = false;
    // True from just before the sticky setting is changed until it is put back; `saveSticky` has a
    // meaning only in between.
    bool haveSaveSticky = false;
    bool saveSticky = false;
    // Filled in STATE_SETUP, not in STATE_ATTEMPT_START, so that new attempts after a failed star
    // search draw on the same count.
    int autoFindAttemptsRemaining = 0;
    // Frames left for the guider to reach STATE_SELECTED, filled again after each successful
    // auto-select.
    int waitSelectedRemaining = 0;
    SettleParams settle;
    bool succeeded = false;
    wxString errorMsg;
    // The verdict of the previous settling frame; `SettleTest` compares it with the current one to
    // tell a new run in range from a continuing one.
    bool inRange = false;
    Stopwatch settleTimer;
    // Marks the start of the current unbroken run in range, so it is read only while `inRange` is
    // true.
    Stopwatch inRangeTimer;
};

ControllerData ctrl;

const char *StateName(QorController::ControllerState state)
{
    switch (state)
    {
    case QorController::STATE_IDLE: return "STATE_IDLE";
    case QorController::STATE_SETUP: return "STATE_SETUP";
    case QorController::STATE_ATTEMPT_START: return "STATE_ATTEMPT_START";
    case QorController::STATE_SELECT_STAR: return "STATE_SELECT_STAR";
    case QorController::STATE_WAIT_SELECTED: return "STATE_WAIT_SELECTED";
    case QorController::STATE_CALIBRATE: return "STATE_CALIBRATE";
    case QorController::STATE_CALIBRATION_WAIT: return "STATE_CALIBRATION_WAIT";
    case QorController::STATE_GUIDE: return "STATE_GUIDE";
    case QorController::STATE_SETTLE_BEGIN: return "STATE_SETTLE_BEGIN";
    case QorController::STATE_SETTLE_WAIT: return "STATE_SETTLE_WAIT";
    case QorController::STATE_FINISH: return "STATE_FINISH";
    }
    // Reached only by a value outside the enumeration, since the switch names each state and has
    // no default.
    return "STATE_IDLE";
}

const char *OpName(QorController::ControllerOp op)
{
    return op == QorController::OP_GUIDE ? "guide" : "dither";
}

// An absent mount counts as ready, so a setup with one mount does not wait for the calibration of
// a second.
bool MountReady(ServerHost &host, ServerHost::MountSlot slot)
{
    return !host.MountPresent(slot) || host.MountCalibrated(slot);
}

} // namespace

void QorController::OnAppInit()
{
    ctrl = ControllerData();
    ctrl.settleTimer.Restart();
    ctrl.inRangeTimer.Restart();
}

void QorController::OnAppExit()
{
    ctrl = ControllerData();
}

QorController::ControllerState QorController::State()
{
    return ctrl.state;
}

void QorController::SetState(ControllerState state)
{
    Debug.AddLine("QorController: newstate %s", StateName(state));
    ctrl.state = state;
}

// Names the operation asked for and the one running: a guide request during a dither gives "Cannot
// initiate guide while dither is in progress".
wxString QorController::ReentrancyError(const char *op)
{
    return wxString::Format("Cannot initiate %s while %s is in progress", op, OpName(ctrl.op));
}

bool QorController::AllConnected()
{
    ServerHost &host = Host();
    return host.CameraConnected() &&
           (!host.MountPresent(ServerHost::PRIMARY_MOUNT) || host.MountConnected(ServerHost::PRIMARY_MOUNT)) &&
           (!host.MountPresent(ServerHost::SECONDARY_MOUNT) || host.MountConnected(ServerHost::SECONDARY_MOUNT));
}

bool QorController::Guide(bool recalibrate, const SettleParams &settle, wxString *error)
{
    if (ctrl.state != STATE_IDLE)
    {
        Debug.AddLine("QorController::Guide reentrancy state = %d op = %d", (int)ctrl.state, (int)ctrl.op);
        *error = ReentrancyError("guide");
        return false;
    }

    Debug.AddLine("QorController::Guide begins");
    ctrl.op = OP_GUIDE;
    ctrl.forceCalibration = recalibrate;
    ctrl.settle = settle;
    SetState(STATE_SETUP);
    // The first steps run inside this call. With the camera disconnected the machine goes through
    // setup, failure and finish back to idle here, so "SettleDone" is raised before the caller
    // gets its true.
    UpdateControllerState();
    return true;
}

bool QorController::Dither(double pixels, bool raOnly, const SettleParams &settle, wxString *error)
{
    if (ctrl.state != STATE_IDLE)
    {
        Debug.AddLine("QorController::Dither reentrancy state = %d op = %d", (int)ctrl.state, (int)ctrl.op);
        *error = ReentrancyError("dither");
        return false;
    }

    Debug.AddLine("QorController::Dither begins");
    // The host answers true for failure. It is asked before `ctrl` changes, so a refused dither
    // leaves the controller idle and no "SettleDone" follows.
    if (Host().Dither(pixels, raOnly))
    {
        Debug.AddLine("QorController::Dither pFrame->Dither failed");
        *error = "Dither error";
        return false;
    }

    ctrl.op = OP_DITHER;
    ctrl.settle = settle;
    // A dither enters halfway: star selection and calibration are skipped, and this call only
    // starts the settle clock, leaving the first distance test to the next frame.
    SetState(STATE_SETTLE_BEGIN);
    UpdateControllerState();
    return true;
}

// True means success here, the reverse of the host call it wraps; `StartGuiding` below turns its
// result round in the same way.
bool QorController::StartCapturing()
{
    ServerHost &host = Host();
    if (!host.CameraConnected())
        return false;
    host.ResetGuider(true);
    host.ForceFullFrame();
    host.ResetAutoExposure();
    return !host.StartCapturing();
}

bool QorController::StartGuiding()
{
    return !Host().StartGuiding();
}

void QorController::RestoreStickyLock()
{
    // The user's own choice comes back however the operation ends.
    if (ctrl.haveSaveSticky)
    {
        // Cleared before the host call, so a call that throws is not tried again when `Finish`
        // comes through here.
        ctrl.haveSaveSticky = false;
        Host().SetStickyLockPosition(ctrl.saveSticky);
    }
}

// Records the outcome and moves to STATE_FINISH, but reports nothing itself: the caller must let
// the machine take another step, by returning true from `Step` or calling `UpdateControllerState`.
void QorController::Fail(const wxString &reason)
{
    Debug.AddLine("QorController failed: %s", reason);
    ctrl.succeeded = false;
    ctrl.errorMsg = reason;
    SetState(STATE_FINISH);
}

void QorController::Finish()
{
    // Caught here so that the outcome is still reported. Let through, the exception would reach
    // `UpdateControllerState` and turn a settled operation into a failed one.
    try
    {
        RestoreStickyLock();
    }
    catch (const ServerHost::Unavailable &e)
    {
        Debug.AddLine("QorController: %s", e.what());
    }

    if (ctrl.succeeded)
    {
        Debug.AddLine("QorController complete: success");
        EvtServer.NotifySettleDone(wxEmptyString);
        GuideLog.InfoSettlingStateChange("Settling complete");
    }
    else
    {
        Debug.AddLine("QORController complete: fail: %s", ctrl.errorMsg);
        EvtServer.NotifySettleDone(ctrl.errorMsg);
        GuideLog.InfoSettlingStateChange("Settling failed");
    }
}

void QorController::AbortController(const wxString &reason)
{
    if (ctrl.state != STATE_IDLE)
    {
        Fail(reason);
        UpdateControllerState();
    }
}

void QorController::UpdateControllerState()
{
    for (;;)
    {
        bool again;
        try
        {
            again = Step();
        }
        catch (const ServerHost::Unavailable &e)
        {
            // The operation cannot go on without that part of the program.
            Fail(e.what());
            // One more step is needed to run STATE_FINISH, which reports the failure and returns
            // to idle.
            again = true;
        }
        if (!again)
            return;
    }
}

bool QorController::Step()
{
    ServerHost &host = Host();
    switch (ctrl.state)
    {
    case STATE_IDLE: return false;

    case STATE_SETUP:
        Debug.AddLine("QorController: setup");
        ctrl.haveSaveSticky = false;
        ctrl.autoFindAttemptsRemaining = 3;
        SetState(STATE_ATTEMPT_START);
        return true;

    case STATE_ATTEMPT_START:
        if (!AllConnected())
        {
            Fail("all equipment must be connected first");
            return true;
        }
        if (host.IsCalibratingOrGuiding())
        {
            ServerHost::GuiderStateValue gs = host.GuiderState();
            Debug.AddLine("QorController: guider state = %d", (int)gs);
            // Guiding already runs, so there is nothing to select or start, and only the settling
            // remains.
            if (gs == ServerHost::STATE_CALIBRATED || gs == ServerHost::STATE_GUIDING)
            {
                SetState(STATE_SETTLE_BEGIN);
                return true;
            }
            SetState(STATE_CALIBRATION_WAIT);
            return false;
        }
        if (host.CaptureActive())
        {
            if (host.GuiderState() == ServerHost::STATE_SELECTED)
            {
                SetState(STATE_CALIBRATE);
                return true;
            }
            SetState(STATE_SELECT_STAR);
            // A new auto exposure starts long; the star search waits for its first frame.
            if (host.AutoExposureEnabled())
            {
                host.ResetAutoExposure();
                return false;
            }
            return true;
        }
        Debug.AddLine("QorController: start capturing");
        if (!StartCapturing())
        {
            Fail("unable to start capturing");
            return true;
        }
        SetState(STATE_SELECT_STAR);
        return false;

    case STATE_SELECT_STAR:
        if (host.AutoSelect())
        {
            Debug.AddLine("auto find star failed, attempts remaining = %d", ctrl.autoFindAttemptsRemaining);
            // Starting from 3, the first two failures leave 2 and 1 and try again on a later
            // frame; the third reaches 0 and ends the operation.
            if (--ctrl.autoFindAttemptsRemaining == 0)
            {
                Fail("failed to find a suitable guide star");
                return true;
            }
            host.ResetGuider(true);
            SetState(STATE_ATTEMPT_START);
            return false;
        }
        ctrl.waitSelectedRemaining = 3;
        SetState(STATE_WAIT_SELECTED);
        return false;

    case STATE_WAIT_SELECTED:
        if (host.GuiderState() == ServerHost::STATE_SELECTED)
        {
            SetState(STATE_CALIBRATE);
            return true;
        }
        Debug.AddLine("waiting for star selected, attempts remaining = %d", ctrl.waitSelectedRemaining);
        // After three frames without a selected star the machine starts over, looking afresh at
        // connections and capture.
        if (--ctrl.waitSelectedRemaining == 0)
            SetState(STATE_ATTEMPT_START);
        return false;

    case STATE_CALIBRATE:
        // A mount that stayed calibrated would pass the check below and go straight to guiding, so
        // a forced calibration has to clear first.
        if (ctrl.forceCalibration)
        {
            Debug.AddLine("QorController: clearing calibration");
            if (host.MountPresent(ServerHost::PRIMARY_MOUNT))
                host.ClearCalibration(ServerHost::PRIMARY_MOUNT);
            if (host.MountPresent(ServerHost::SECONDARY_MOUNT))
                host.ClearCalibration(ServerHost::SECONDARY_MOUNT);
        }
        if (MountReady(host, ServerHost::PRIMARY_MOUNT) && MountReady(host, ServerHost::SECONDARY_MOUNT))
        {
            SetState(STATE_GUIDE);
            return true;
        }
        Debug.AddLine("QorController: start calibration");
        // The lock position chosen now must survive the calibration.
        ctrl.saveSticky = host.GetStickyLockPosition();
        // Set after the old value has been read and before the new one is written: if the write
        // throws, `Finish` still restores the setting.
        ctrl.haveSaveSticky = true;
        host.SetStickyLockPosition(true);
        // The same call starts a calibration here and plain guiding in STATE_GUIDE. After
        // calibrating, the machine goes on to settling without calling it again.
        if (StartGuiding())
        {
            SetState(STATE_CALIBRATION_WAIT);
            return false;
        }
        RestoreStickyLock();
        Fail("could not start calibration");
        return true;

    case STATE_CALIBRATION_WAIT:
        if (!MountReady(host, ServerHost::PRIMARY_MOUNT) || !MountReady(host, ServerHost::SECONDARY_MOUNT))
        {
            // A calibration that failed leaves the guider looping: waiting on would be for ever.
            if (!host.IsCalibratingOrGuiding())
            {
                Fail("calibration failed");
                return true;
            }
            return false;
        }
        RestoreStickyLock();
        SetState(STATE_SETTLE_BEGIN);
        return true;

    case STATE_GUIDE:
        if (StartGuiding())
        {
            SetState(STATE_SETTLE_BEGIN);
            return false;
        }
        Fail("could not start guiding");
        return true;

    case STATE_SETTLE_BEGIN:
        // Makes the first in-range frame restart `inRangeTimer`, rather than count time left over
        // from an earlier settling.
        ctrl.inRange = false;
        ctrl.settleTimer.Restart();
        SetState(STATE_SETTLE_WAIT);
        GuideLog.InfoSettlingStateChange("Settling started");
        return false;

    case STATE_SETTLE_WAIT: return SettleTest();

    case STATE_FINISH:
        // The state turns idle only after the report, so a request made while "SettleDone" goes
        // out is still refused as busy.
        Finish();
        SetState(STATE_IDLE);
        return false;
    }
    return false;
}

bool QorController::SettleTest()
{
    ServerHost &host = Host();
    bool lockedOnStar = host.IsLocked();
    double currentError = host.CurrentAvgDistance();
    // The limit itself counts as in range, but a small distance without a locked star does not.
    bool inRange = lockedOnStar && currentError <= ctrl.settle.tolerancePx;

    Debug.AddLine("QorController: settling, locked = %d, distance = %.2f (%.2f)", lockedOnStar, currentError,
                  ctrl.settle.tolerancePx);

    int64_t t = 0;
    if (inRange)
    {
        if (ctrl.inRange)
        {
            t = ctrl.inRangeTimer.Time();
            // Whole seconds are compared: with `settleTimeSec` 10, a run of 9999 ms gives 9 and
            // goes on, 10000 ms gives 10 and succeeds. Even with 0 it takes two frames in range,
            // as the first only starts the timer.
            if (t / 1000 >= ctrl.settle.settleTimeSec)
            {
                ctrl.succeeded = true;
                SetState(STATE_FINISH);
                return true;
            }
        }
        else
            ctrl.inRangeTimer.Restart();
    }

    // Tested after success, so a frame that completes the settle time wins even when the timeout
    // has also passed. With `timeoutSec` 60, 59999 ms gives 59 and waits on; 60000 ms fails.
    if (ctrl.settleTimer.Time() / 1000 < ctrl.settle.timeoutSec)
    {
        EvtServer.NotifySettling(currentError, t / 1000.0, ctrl.settle.settleTimeSec);
        // One frame out of range stores false here, and the next good frame starts the settle time
        // from zero.
        ctrl.inRange = inRange;
        return false;
    }

    Fail("timed-out waiting for guider to settle");
    return true;
}
