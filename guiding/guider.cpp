// The guider's state machine: one step per frame from selection through calibration to
// guiding, with star loss, pausing, stopping and the dither recentring.
#include "guiding/guider.h"

#include <algorithm>
#include <cmath>

#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include "core/clock.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/guidinglog.h"
#include "core/qor_assert.h"
#include "mounts/mount.h"

namespace {

// How long the window shows the star-lost colour.
const int STAR_LOST_FLASH_MS = 100;
// The smoothed distance reads this when no star was found for a while.
const double NO_STAR_DISTANCE = 100.0;
// A star fix older than this no longer counts, and the smoothed distance then reads
// NO_STAR_DISTANCE.
const int64_t STAR_FIX_STALE_MS = 20000;
// Share of the new distance in the average: from 1.0, a distance of 2.0 moves it to 1.3.
const double AVG_DISTANCE_WEIGHT = 0.3;

void LogError(const char *file, int line, const char *reason)
{
    Debug.AddLine("%s", qor::ErrorText(file, line, reason));
}

void LogThrow(const char *file, int line, const char *reason)
{
    Debug.AddLine("%s", qor::ThrowText(file, line, reason));
}

} // namespace

Guider::Guider(wxWindow *parent, int xSize, int ySize)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(xSize, ySize), wxFULL_REPAINT_ON_RESIZE, "panel"),
      m_lockPosIsSticky(false), m_state(STATE_UNINITIALIZED), m_pCurrentImage(new usImage()), m_paused(PAUSE_NONE),
      m_forceFullFrames(false), m_avgDistance(0.0), m_starFoundTimestamp(0), m_avgDistanceNeedReset(false),
      m_ditherRecenterDir(1, 1), m_showBookmarks(true), m_displayedImage(new wxImage(xSize, ySize, true)),
      m_scaleFactor(1.0), m_overlayMode(OVERLAY_NONE), m_defectMapPreview(nullptr), m_polarAlignCircleRadius(0.0),
      m_polarAlignCircleCorrection(1.0), m_scaleImage(false), m_fastRecenterEnabled(true), m_guidingStartMs(-1),
      m_mountLink(this), m_previousMountLink(nullptr), m_displayedImageStale(false), m_displayDirty(true), m_displayGamma(1.0), m_flashing(false),
      m_flashTimer(this)
{
    // The window paints every pixel itself, so erasing first would only flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(wxColour(30, 30, 30));
    // Held as its own, as the main window does: each paint would ask the theme again.
    SetOwnFont(GetFont());
    SetOwnForegroundColour(GetForegroundColour());
    Bind(wxEVT_PAINT, &Guider::OnPaint, this);
    Bind(wxEVT_CLOSE_WINDOW, &Guider::OnClose, this);
    Bind(wxEVT_ERASE_BACKGROUND, &Guider::OnErase, this);
    Bind(wxEVT_TIMER, &Guider::OnFlashTimer, this, m_flashTimer.GetId());

    // Done last, when the members are set up, because from here on mount code can reach this
    // guider through the link. The link it replaces is kept for the destructor.
    m_previousMountLink = mountlinks::SetGuider(&m_mountLink);
}

Guider::~Guider()
{
    // Stopped first so that no timer event is sent to a window being torn down.
    m_flashTimer.Stop();
    // Put back whatever was installed before; a link someone installed after us stays.
    MountGuiderLink *current = mountlinks::SetGuider(m_previousMountLink);
    if (current != &m_mountLink)
        mountlinks::SetGuider(current);
    delete m_pCurrentImage;
    delete m_displayedImage;
}

void Guider::OnClose(wxCloseEvent &)
{
    Destroy();
}

// Handling the event without skipping it keeps the default erase from running.
void Guider::OnErase(wxEraseEvent &)
{
}

// ---------------------------------------------------------------------------------------
// Transitions

void Guider::SetState(GUIDER_STATE newState)
{
    Debug.AddLine("Changing from state %d to %d", int(m_state), int(newState));

    // STATE_STOP is a request, not a state to rest in, so it is mapped to a real target. The
    // selection states map to themselves, the calibrating states to uninitialized, and calibrated
    // or guiding to selected, which keeps the star.
    if (newState == STATE_STOP)
    {
        switch (m_state)
        {
        case STATE_UNINITIALIZED:
        case STATE_SELECTING:
        case STATE_SELECTED:
            // Not a no-op: EnterState runs again for the same state, which for STATE_SELECTED
            // clears the mount's history.
            newState = m_state;
            break;
        case STATE_CALIBRATING_PRIMARY:
        case STATE_CALIBRATING_SECONDARY:
            newState = STATE_UNINITIALIZED;
            break;
        default:
            newState = STATE_SELECTED;
            break;
        }

        // A device that cannot return to its rest position must not keep the guider going:
        // the stop has been announced, so it is carried out whatever the mount says.
        if (pMount && pMount->GuidingCeases())
            LogError("guider", 687, "GuidingCeases() failed");
    }

    // Relies on the enum listing the states in order of progress. Going back any distance is
    // allowed, going forward only one step. A refusal is just logged, so callers that care must
    // look at m_state afterwards.
    if (newState > m_state + 1)
    {
        Debug.AddLine("Cannot transition from %d to  newState=%d", int(m_state), int(newState));
        LogError("guider", 696, "Illegal state transition");
        return;
    }

    EnterState(newState);
}

// Does the entry work of a state and then records it. It calls itself to skip a stage or to fall
// back, without the step check of SetState, so one request can end in a different state than the
// one asked for.
void Guider::EnterState(GUIDER_STATE newState)
{
    switch (newState)
    {
    case STATE_UNINITIALIZED:
        // Uninitialized is passed through at once: the lock and the current position are
        // invalidated and the guider rests in selecting, ready for the next frame.
        InvalidateLockPosition();
        InvalidateCurrentPosition(false);
        m_state = STATE_SELECTING;
        break;

    case STATE_SELECTING:
    case STATE_CALIBRATED:
        m_state = newState;
        break;

    case STATE_SELECTED:
        if (pMount)
        {
            Debug.AddLine("Guider::SetState: clearing mount guide algorithm history");
            pMount->ClearHistory();
        }
        m_state = newState;
        break;

    case STATE_CALIBRATING_PRIMARY:
        // A mount that is already calibrated, or no mount at all, goes straight on to the
        // secondary stage. When calibration cannot begin, the selection is dropped and the guider
        // starts over.
        if (pMount && !pMount->IsCalibrated())
        {
            if (BeginCalibrationOf(pMount, 721, "pMount->BeginCalibration failed"))
                EnterState(STATE_UNINITIALIZED);
            else
                m_state = STATE_CALIBRATING_PRIMARY;
            break;
        }
        EnterState(STATE_CALIBRATING_SECONDARY);
        break;

    case STATE_CALIBRATING_SECONDARY:
        // A connected secondary mount enters this state even if it is already calibrated; the next
        // frame then finds nothing left to do and moves on. Without one, the stage is skipped and
        // the state becomes calibrated.
        if (pSecondaryMount && pSecondaryMount->IsConnected())
        {
            if (!pSecondaryMount->IsCalibrated() &&
                BeginCalibrationOf(pSecondaryMount, 741, "pSecondaryMount->BeginCalibration failed"))
            {
                EnterState(STATE_UNINITIALIZED);
                break;
            }
            m_state = STATE_CALIBRATING_SECONDARY;
        }
        else
            m_state = STATE_CALIBRATED;
        break;

    case STATE_GUIDING:
        // Without a mount the state is left unchanged, which UpdateGuideState detects by comparing
        // m_state after the call.
        QOR_ASSERT(pMount);
        if (!pMount)
            break;
        // Drops what remains of an earlier dither, which would otherwise be played out as moves in
        // the new session.
        m_ditherRecenterRemaining.Invalidate();
        pMount->AdjustCalibrationForScopePointing();
        if (pSecondaryMount)
            pSecondaryMount->AdjustCalibrationForScopePointing();
        // A valid sticky lock survives a restart, so guiding pulls the star back to it. Otherwise
        // the star's present position becomes the target.
        if (LockPosition().IsValid() && m_lockPosIsSticky)
            Debug.AddLine("keeping sticky lock position");
        else
            SetLockPosition(CurrentPosition());
        m_state = STATE_GUIDING;
        break;

    case STATE_STOP:
        break;
    }
}

// Returns true on failure, as the mount call does. The log and the server hear of a calibration
// only once it has really begun.
bool Guider::BeginCalibrationOf(Mount *mount, int line, const char *reason)
{
    if (mount->BeginCalibration(CurrentPosition()))
    {
        LogError("guider", line, reason);
        return true;
    }
    GuideLog.CalibrationBegins(mount);
    guiderlinks::Server().NotifyStartCalibration(mount);
    return false;
}

void Guider::StartGuiding()
{
    // Enters at the first calibration stage even when the mounts are calibrated, since EnterState
    // skips finished stages. Guiding itself starts from UpdateGuideState on a later frame.
    SetState(STATE_CALIBRATING_PRIMARY);
}

void Guider::StopGuiding()
{
    // The notification depends on the state being left, so it has to go out before SetState
    // overwrites m_state.
    switch (m_state)
    {
    case STATE_CALIBRATING_PRIMARY:
    case STATE_CALIBRATING_SECONDARY:
    case STATE_CALIBRATED:
        // Calibrated but not yet guiding still counts as a stopped calibration, and is reported
        // against the primary mount.
        guiderlinks::Server().NotifyCalibrationFailed(m_state == STATE_CALIBRATING_SECONDARY ? pSecondaryMount : pMount,
                                                      _("Calibration manually stopped"));
        break;
    case STATE_GUIDING:
        guiderlinks::Server().NotifyGuidingStopped();
        GuideLog.GuidingEnds();
        break;
    default:
        guiderlinks::Server().NotifyLoopingExposuresStopped();
        break;
    }
    SetState(STATE_STOP);
}

void Guider::Reset(bool fullReset)
{
    // The guider ends up in selecting. A full reset additionally passes true when invalidating the
    // current position, where EnterState passes false.
    SetState(STATE_UNINITIALIZED);
    if (fullReset)
        InvalidateCurrentPosition(true);
}

PauseType Guider::SetPaused(PauseType pause)
{
    Debug.AddLine("Guider::SetPaused(%d)", int(pause));
    // The state machine is not touched: UpdateGuideState checks the flag on each frame, so
    // calibration or guiding resumes where it was. The old value lets a caller restore it.
    PauseType previous = m_paused;
    m_paused = pause;
    return previous;
}

void Guider::ForceFullFrame()
{
    // The request stays in force until UpdateGuideState has found the star in a frame.
    if (!m_forceFullFrames)
    {
        Debug.AddLine("setting force full frames = true");
        m_forceFullFrames = true;
    }
}

bool Guider::RefuseSelectionWhileCalibrating(const char *what)
{
    // Returns true when the selection must be abandoned, because a calibration in progress is
    // measuring the star it started with.
    if (m_state != STATE_CALIBRATING_PRIMARY && m_state != STATE_CALIBRATING_SECONDARY)
        return false;
    Debug.AddLine("%s", qor::ErrorText("guider", __LINE__, wxString(what) + " refused while calibrating"));
    return true;
}

// ---------------------------------------------------------------------------------------
// The frame

void Guider::UpdateGuideState(usImage *image, bool stopping)
{
    wxString statusText;

    Debug.AddLine("UpdateGuideState(): m_state=%d", int(m_state));
    QOR_ASSERT(!pMount || !pMount->IsBusy());

    // Takes ownership of the new image and frees the one held. The pointer check keeps the held
    // image alive when it is passed in again, and a null image leaves it in place.
    if (image && image != m_pCurrentImage)
    {
        delete m_pCurrentImage;
        m_pCurrentImage = image;
        m_displayDirty = true;
    }

    GuiderFrameLink &frame = guiderlinks::Frame();
    GuiderServerLink &server = guiderlinks::Server();

    // The loop runs once and gives break the role of an early exit: the rest of the step is
    // skipped, but the publishing and display work after the loop still happens. Inside the nested
    // switch, break leaves only the switch.
    do
    {
        if (stopping)
        {
            StopGuiding();
            statusText = _("Stopped Guiding");
            LogThrow("guider", 920, "Stopped Guiding");
            break;
        }

        // The lock moves before the star is measured, so the offset computed further down already
        // refers to the shifted position. A true result means the lock has left the allowed area.
        if (m_lockPosShift.shiftEnabled && m_state == STATE_GUIDING)
        {
            if (ShiftLockPos())
            {
                frame.Alert(_("Shifted lock position outside allowable area. Lock Position Shift disabled."),
                            wxICON_EXCLAMATION);
                EnableLockPosShift(false);
            }
            frame.UpdateNudgeLockControls();
        }

        FrameDroppedInfo info;
        // True means the star was not found. Each state then reacts in its own way, and the break
        // after the switch ensures that no calibration step or move is based on this frame.
        if (UpdateCurrentPosition(m_pCurrentImage, &info))
        {
            info.frameNumber = frame.FrameCounter();
            info.time = TimeSinceGuidingStarted();
            info.avgDist = CurrentAvgDistance();

            switch (m_state)
            {
            case STATE_UNINITIALIZED:
            case STATE_SELECTING:
                server.NotifyLoopingExposures(frame.FrameCounter());
                break;
            case STATE_SELECTED:
                // The star keeps its position, so the next frame looks for it there.
                SetState(STATE_UNINITIALIZED);
                server.NotifyStarLost(info);
                break;
            case STATE_CALIBRATING_PRIMARY:
            case STATE_CALIBRATING_SECONDARY:
                Debug.AddLine("Star lost during calibration... blundering on");
                server.NotifyStarLost(info);
                frame.SetStatusText(_("star lost"), 1);
                break;
            case STATE_CALIBRATED:
                break;
            // The state stays at guiding, so moves resume by themselves with the first frame that
            // shows the star again.
            case STATE_GUIDING:
                GuideLog.FrameDropped(info.frameNumber, info.time, info.starMass, info.starSNR, info.starError,
                                      info.status);
                server.NotifyStarLost(info);
                frame.RecordStarLost(info);
                StartStarLostFlash();
                break;
            case STATE_STOP:
                break;
            }

            statusText = info.status;
            LogThrow("guider", 982, "unable to update current position");
            break;
        }

        statusText = info.status;
        if (m_forceFullFrames)
        {
            Debug.AddLine("setting force full frames = false");
            m_forceFullFrames = false;
        }

        if (m_state <= STATE_SELECTED)
            server.NotifyLoopingExposures(frame.FrameCounter());

        // Checked after the measurement, so a paused guider keeps following the star while
        // calibration and moves stand still.
        if (m_paused != PAUSE_NONE)
        {
            statusText = _("Paused");
            LogThrow("guider", 1011, "Skipping frame - guider is paused");
            break;
        }

        // A local copy that is advanced by hand, so a single frame can run through several
        // finished stages below. SetState may refuse or divert, which is why m_state is read again
        // after the calls that matter.
        GUIDER_STATE state = m_state;
        bool shiftRateConverted = false;
        if (state == STATE_SELECTING)
        {
            QOR_ASSERT(CurrentPosition().IsValid());
            if (!CurrentPosition().IsValid())
                break;
            SetLockPosition(CurrentPosition());
            Debug.AddLine("CurrentPosition() valid, moving to STATE_SELECTED");
            server.NotifyStarSelected(CurrentPosition());
            SetState(STATE_SELECTED);
            break;
        }

        if (IsCalibratingOrGuiding() && !pMount)
        {
            // The mount went away under us (the equipment changed): nothing can move.
            LogError("guider", __LINE__, "no mount");
            break;
        }

        if (state == STATE_CALIBRATING_PRIMARY)
        {
            // One calibration step is made per frame. True from UpdateCalibrationState means
            // failure; an unfinished calibration waits for the next frame, and a finished one goes
            // on at once.
            if (!pMount->IsCalibrated())
            {
                if (pMount->UpdateCalibrationState(CurrentPosition()))
                {
                    SetState(STATE_UNINITIALIZED);
                    statusText = _("calibration failed (primary)");
                    LogError("guider", 1033, "Calibration failed");
                    break;
                }
                if (!pMount->IsCalibrated())
                    break;
            }
            SetState(STATE_CALIBRATING_SECONDARY);
            // Three outcomes: the secondary calibration has to wait for the next frame, it was
            // skipped and the state is already calibrated, or it failed to begin and the guider is
            // back in selecting.
            if (m_state == STATE_CALIBRATING_SECONDARY)
                break;
            if (m_state != STATE_CALIBRATED)
            {
                // The secondary calibration could not start: the star and lock are gone.
                statusText = _("calibration failed (secondary)");
                break;
            }
            state = STATE_CALIBRATED;
        }

        if (state == STATE_CALIBRATING_SECONDARY)
        {
            // A secondary mount that was removed or disconnected in the meantime counts as done,
            // so the guider cannot wait for it forever.
            if (pSecondaryMount && pSecondaryMount->IsConnected() && !pSecondaryMount->IsCalibrated())
            {
                if (pSecondaryMount->UpdateCalibrationState(CurrentPosition()))
                {
                    SetState(STATE_UNINITIALIZED);
                    statusText = _("calibration failed (secondary)");
                    LogError("guider", 1066, "Calibration failed");
                    break;
                }
                if (!pSecondaryMount->IsCalibrated())
                    break;
            }
            QOR_ASSERT(!pSecondaryMount || !pSecondaryMount->IsConnected() || pSecondaryMount->IsCalibrated());
            UpdateLockPosShiftCameraCoords();
            shiftRateConverted = true;
            if (m_lockPosShift.shiftEnabled)
                GuideLog.InfoLockShift(m_lockPosShift.shiftEnabled, m_lockPosShift.shiftRate, m_lockPosShift.shiftUnits,
                                       m_lockPosShift.shiftIsMountCoords, m_lockPosition.cameraRate);
            SetState(STATE_CALIBRATED);
            state = STATE_CALIBRATED;
        }

        if (state == STATE_CALIBRATED)
        {
            QOR_ASSERT(m_state == STATE_CALIBRATED);
            // The roads into guiding that skip the secondary step still need the shift rate
            // in camera axes now that the calibration is known.
            if (!shiftRateConverted)
                UpdateLockPosShiftCameraCoords();
            SetState(STATE_GUIDING);
            if (m_state != STATE_GUIDING)
                break;
            frame.SetStatusText(_("Guiding..."), 1);
            m_guidingStartMs = qor::SteadyMs();
            frame.GuidingStarted();
            GuideLog.GuidingBegins();
            server.NotifyStartGuiding();
            // The frame that starts guiding makes no correction; the first move comes with the
            // next one.
            break;
        }

        if (state == STATE_GUIDING)
        {
            // Published before the move is scheduled, because the mount side reads the star values
            // from the snapshot and would otherwise see those of an earlier frame.
            PublishSnapshot();
            // While a dither is being recentred, the moves come from the planned steps and the
            // measured offset is not used. The steps are in mount axes and must be converted for
            // the scheduler.
            if (m_ditherRecenterRemaining.IsValid())
            {
                Point mountVector;
                NextRecenterStep(mountVector);
                Point cameraVector;
                pMount->MountToCamera(mountVector, cameraVector);
                frame.SchedulePrimaryMove(pMount, cameraVector, false);
            }
            else
                frame.SchedulePrimaryMove(pMount, CurrentPosition() - LockPosition(), true);
        }
    } while (false);

    // Repeated here so that frames that left the loop early are published too.
    PublishSnapshot();

    // Tests the state after the step: during calibration this field is left alone, but a failure
    // message gets through because the failure has already changed the state.
    if (m_state != STATE_CALIBRATING_PRIMARY && m_state != STATE_CALIBRATING_SECONDARY)
        frame.SetStatusText(statusText, 0);
    frame.RefreshButtonStates();
    UpdateImageDisplay(image);
    Debug.Write("UpdateGuideState exits: " + statusText + "\n");
}

void Guider::NextRecenterStep(Point &mountVector)
{
    // Remaining and step are magnitudes, with the signs held in m_ditherRecenterDir. For remaining
    // (5, 1), step (2, 2) and direction (1, -1) the move is (2, -1) and (3, 0) remains.
    double stepX = std::min(m_ditherRecenterRemaining.X, m_ditherRecenterStep.X);
    double stepY = std::min(m_ditherRecenterRemaining.Y, m_ditherRecenterStep.Y);

    Debug.AddLine("dither recenter: remaining=(%.1f,%.1f) step=(%.1f,%.1f)",
                  m_ditherRecenterRemaining.X * m_ditherRecenterDir.x,
                  m_ditherRecenterRemaining.Y * m_ditherRecenterDir.y, stepX * m_ditherRecenterDir.x,
                  stepY * m_ditherRecenterDir.y);

    m_ditherRecenterRemaining.X -= stepX;
    m_ditherRecenterRemaining.Y -= stepY;
    // Recentring ends only when both axes are below half a unit, and that small rest is dropped.
    // The average then restarts from the next distance, so the dither excursion does not linger in
    // it.
    if (m_ditherRecenterRemaining.X < 0.5 && m_ditherRecenterRemaining.Y < 0.5)
    {
        m_ditherRecenterRemaining.Invalidate();
        m_avgDistanceNeedReset = true;
    }

    mountVector = Point(m_ditherRecenterDir.x * stepX, m_ditherRecenterDir.y * stepY);
}

// The alarm: a short dark-red flash and the bell. The window shows the colour from its paint
// handler (drawing outside one is not shown on every platform) and a timer ends it, so the
// GUI thread never sleeps.
void Guider::StartStarLostFlash()
{
    // Set before Refresh and Update, since Update paints at once and the paint must see the flag.
    m_flashing = true;
    Refresh();
    Update();
    wxBell();
    m_flashTimer.StartOnce(STAR_LOST_FLASH_MS);
}

void Guider::OnFlashTimer(wxTimerEvent &)
{
    m_flashing = false;
    Refresh();
}

// ---------------------------------------------------------------------------------------
// The smoothed distance and what the moves read

void Guider::UpdateAvgDistance(double distance)
{
    m_starFoundTimestamp = qor::SteadyMs();
    // 0 means "no fix yet"; a clock that starts at 0 must not look like one.
    if (m_starFoundTimestamp == 0)
        m_starFoundTimestamp = 1;
    // Smoothed only while guiding. In the other states the average follows the raw distance, so
    // guiding starts from the latest reading rather than from an old average.
    if (m_state == STATE_GUIDING)
        m_avgDistance += AVG_DISTANCE_WEIGHT * (distance - m_avgDistance);
    else
        m_avgDistance = distance;
    if (m_avgDistanceNeedReset)
    {
        m_avgDistance = distance;
        m_avgDistanceNeedReset = false;
    }
    PublishSnapshot();
}

namespace {

double AvgDistanceOf(const GuideStepSnapshot &s)
{
    // Shared by the live getter and the snapshot readers, so both apply the same rule. A fix
    // exactly 20000 ms old still counts.
    if (s.starFoundMs == 0 || qor::SteadyMs() - s.starFoundMs > STAR_FIX_STALE_MS)
        return NO_STAR_DISTANCE;
    return s.avgDistance;
}

double SecondsSince(int64_t startMs)
{
    // A negative start means guiding has not begun and gives 0; 2500 ms gives 2.5.
    return startMs < 0 ? 0.0 : double(qor::SteadyMs() - startMs) / 1000.0;
}

} // namespace

double Guider::CurrentAvgDistance() const
{
    // Fills in just the two fields that AvgDistanceOf reads.
    GuideStepSnapshot s;
    s.avgDistance = m_avgDistance;
    s.starFoundMs = m_starFoundTimestamp;
    return AvgDistanceOf(s);
}

double Guider::TimeSinceGuidingStarted() const
{
    return SecondsSince(m_guidingStartMs);
}

void Guider::PublishSnapshot()
{
    // The values are collected first and the lock is held only for the copy, so readers wait
    // briefly and the calls above run outside it.
    GuideStepSnapshot s;
    s.frameNumber = guiderlinks::Frame().FrameCounter();
    s.guidingStartMs = m_guidingStartMs;
    s.starMass = StarMass();
    s.snr = SNR();
    s.starError = StarError();
    s.avgDistance = m_avgDistance;
    s.starFoundMs = m_starFoundTimestamp;
    std::lock_guard<std::mutex> lock(m_snapshotLock);
    m_snapshot = s;
}

GuideStepSnapshot Guider::StepSnapshot() const
{
    // Hands out a copy made under the lock, so a reader gets values from one publication, not a
    // mixture of two.
    std::lock_guard<std::mutex> lock(m_snapshotLock);
    return m_snapshot;
}

double Guider::MountLink::StarMass()
{
    // This getter and its siblings each take a fresh snapshot, so two calls in a row may straddle
    // a frame.
    return m_guider->StepSnapshot().starMass;
}

double Guider::MountLink::SNR()
{
    return m_guider->StepSnapshot().snr;
}

int Guider::MountLink::StarError()
{
    return m_guider->StepSnapshot().starError;
}

double Guider::MountLink::CurrentAvgDistance()
{
    return AvgDistanceOf(m_guider->StepSnapshot());
}

GuiderStepValues Guider::MountLink::StepValues()
{
    // Reads the snapshot once, so the star values belong to the same frame. The elapsed time and
    // the age of the fix are worked out at the moment of the call.
    GuideStepSnapshot s = m_guider->StepSnapshot();
    GuiderStepValues v;
    v.frameNumber = s.frameNumber;
    v.time = SecondsSince(s.guidingStartMs);
    v.starMass = s.starMass;
    v.snr = s.snr;
    v.avgDist = AvgDistanceOf(s);
    v.starError = s.starError;
    return v;
}

bool Guider::MountLink::GetFastRecenterEnabled()
{
    // Unlike the star values, this and the next two answers come from the guider itself, not from
    // the snapshot.
    return m_guider->GetFastRecenterEnabled();
}

int Guider::MountLink::GetMaxMovePixels()
{
    return m_guider->GetMaxMovePixels();
}

bool Guider::MountLink::IsCalibratingOrGuiding()
{
    return m_guider->IsCalibratingOrGuiding();
}

// ---------------------------------------------------------------------------------------
// The state clients see

EXPOSED_STATE Guider::GetExposedState()
{
    Guider *guider = guiderlinks::FrameGuider();
    // The capture state is asked for only when there is a guider.
    return ExposedStateOf(guider, guider && guiderlinks::Frame().CaptureActive());
}

EXPOSED_STATE Guider::ExposedStateOf(const Guider *guider, bool capturing)
{
    // The order sets the priority: paused is reported even when no exposures are running, and the
    // state machine counts only while capturing.
    if (!guider)
        return EXPOSED_STATE_STOPPED;
    if (guider->m_paused != PAUSE_NONE)
        return EXPOSED_STATE_PAUSED;
    if (!capturing)
        return EXPOSED_STATE_STOPPED;

    const Guider *g = guider;
    EXPOSED_STATE result;
    switch (guider->m_state)
    {
    case STATE_SELECTING:
        // Selecting with a valid star position is already shown to clients as selected.
        result = g->CurrentPosition().IsValid() ? EXPOSED_STATE_SELECTED : EXPOSED_STATE_LOOPING;
        break;
    case STATE_SELECTED:
    case STATE_CALIBRATED:
        result = EXPOSED_STATE_SELECTED;
        break;
    case STATE_CALIBRATING_PRIMARY:
    case STATE_CALIBRATING_SECONDARY:
        result = EXPOSED_STATE_CALIBRATING;
        break;
    case STATE_GUIDING:
        // Guiding without a lock on the star is reported as lost lock, although the internal state
        // is still guiding.
        result = g->IsLocked() ? EXPOSED_STATE_GUIDING : EXPOSED_STATE_LOSTLOCK;
        break;
    default:
        result = EXPOSED_STATE_STOPPED;
        break;
    }
    Debug.AddLine("case statement mapped state %d to %d", int(guider->m_state), int(result));
    return result;
}

bool Guider::SaveCurrentImage(const wxString &fileName)
{
    // The pointer is set from construction on, because UpdateGuideState replaces the image only
    // with another one. Before the first frame this is the empty image made by the constructor.
    return m_pCurrentImage->Save(fileName);
}
