// The GUI thread's half of the capture loop: one exposure at a time on the primary worker,
// the moves the guider and the calibrations ask for, and what happens when each comes back.
#include <wx/combobox.h>

#include "cameras/camera.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/guidinglog.h"
#include "core/qor_assert.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "frame/darks_dialog.h"
#include "frame/myframe.h"
#include "guiding/guider.h"
#include "mounts/mount.h"
#include "server/controller.h"
#include "server/event_server.h"

namespace {

void LogFailure(const wxString &text)
{
    Debug.Write(text + "\n");
}

} // namespace

void MyFrame::ScheduleExposure(int exposureDuration, const wxRect &subframe)
{
    Debug.AddLine("ScheduleExposure(%d) exposurePending=%d", exposureDuration, m_exposurePending);
    QOR_ASSERT(wxThread::IsMain());
    QOR_ASSERT(!m_exposurePending);

    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    QOR_ASSERT(m_pPrimaryWorkerThread);
    if (!m_pPrimaryWorkerThread)
        return;
    m_exposurePending = true;
    // A new exposure is not the one a stop cut short.
    m_stopInterruptedExposure = false;
    m_pPrimaryWorkerThread->EnqueueExpose(new usImage, exposureDuration, subframe);
}

void MyFrame::SchedulePrimaryMove(Mount *pMount, const Point &vectorEndpoint, bool normalMove)
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    Debug.AddLine("SchedulePrimaryMove(%p, x=%.2f, y=%.2f, normal=%d)", pMount, vectorEndpoint.X, vectorEndpoint.Y,
                  normalMove);
    QOR_ASSERT(pMount);
    QOR_ASSERT(m_pPrimaryWorkerThread);
    if (!pMount || !m_pPrimaryWorkerThread)
        return;
    pMount->IncrementRequestCount();
    m_pPrimaryWorkerThread->EnqueueMove(pMount, vectorEndpoint, normalMove);
}

void MyFrame::ScheduleSecondaryMove(Mount *pMount, const Point &vectorEndpoint, bool normalMove)
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    Debug.AddLine("ScheduleSecondaryMove(%p, x=%.2f, y=%.2f, normal=%d)", pMount, vectorEndpoint.X, vectorEndpoint.Y,
                  normalMove);
    QOR_ASSERT(pMount);
    if (!pMount)
        return;
    if (pMount->RequiresPrimaryWorker())
    {
        // Pulses through the camera's own port queue behind its exposures.
        SchedulePrimaryMove(pMount, vectorEndpoint, normalMove);
        return;
    }
    QOR_ASSERT(m_pSecondaryWorkerThread);
    if (!m_pSecondaryWorkerThread)
        return;
    pMount->IncrementRequestCount();
    m_pSecondaryWorkerThread->EnqueueMove(pMount, vectorEndpoint, normalMove);
}

void MyFrame::ScheduleCalibrationMove(Mount *pMount, GUIDE_DIRECTION direction, int duration)
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    QOR_ASSERT(pMount);
    QOR_ASSERT(m_pPrimaryWorkerThread);
    if (!pMount || !m_pPrimaryWorkerThread)
        return;
    pMount->IncrementRequestCount();
    m_pPrimaryWorkerThread->EnqueueCalibrationMove(pMount, direction, duration);
}

void MyFrame::ScheduleManualMove(Mount *pMount, GUIDE_DIRECTION direction, int duration)
{
    QOR_ASSERT(wxThread::IsMain());
    if (m_exposurePending)
    {
        Debug.AddLine("manual move dir=%d amount=%d held until the pending frame is handled", int(direction),
                      duration);
        m_heldManualMoves.push_back({pMount, direction, duration});
        return;
    }
    ScheduleCalibrationMove(pMount, direction, duration);
}

void MyFrame::ReleaseHeldManualMoves()
{
    std::vector<HeldMove> held;
    held.swap(m_heldManualMoves);
    for (const HeldMove &m : held)
    {
        // The mount may have been disconnected or replaced while the move waited.
        if ((m.mount == pMount || m.mount == pSecondaryMount) && m.mount && m.mount->IsConnected())
            ScheduleCalibrationMove(m.mount, m.direction, m.duration);
        else
            Debug.AddLine("held manual move dropped: its mount is gone");
    }
}

bool MyFrame::CaptureAvailable() const
{
    return !m_closing && m_pPrimaryWorkerThread;
}

// Why a new loop may not start now; empty when it may.
wxString MyFrame::CaptureRefusal() const
{
    if (!CaptureAvailable())
        return m_closing ? "cannot start capturing while closing" : "worker thread not running";
    // The darks dialog is using the camera.
    if (DarksDialog::RunInProgress())
        return "cannot start capturing while dark frames are taken";
    return wxEmptyString;
}

bool MyFrame::StartCapturing()
{
    Debug.AddLine("StartCapturing CaptureActive=%d continueCapturing=%d exposurePending=%d", CaptureActive,
                  m_continueCapturing, m_exposurePending);

    if (CaptureActive)
    {
        if (!m_continueCapturing && !m_closing)
        {
            // Asked again while a stop waits for its last frame: the loop simply goes on.
            Debug.AddLine("StartCapturing: resuming a loop that was stopping");
            m_continueCapturing = true;
            RefreshButtonStates();
            SetStatusText(wxEmptyString);
        }
        return false;
    }

    wxString refusal = CaptureRefusal();
    if (!refusal.empty())
    {
        LogFailure(ERROR_INFO(refusal));
        return true;
    }

    m_continueCapturing = true;
    CaptureActive = true;
    m_frameNumber = 0;
    m_lastLoggedImageFrame = 0;

    RefreshButtonStates();
    SetStatusText(wxEmptyString);

    if (!m_exposurePending)
    {
        if (pCamera)
            pCamera->PrepareCapture();
        ScheduleExposure(EffectiveExposureDuration(), NextSubframe());
    }
    return false;
}

void MyFrame::StopCapturing()
{
    Debug.AddLine("StopCapturing CaptureActive=%d continueCapturing=%d exposurePending=%d", CaptureActive,
                  m_continueCapturing, m_exposurePending);
    if (!m_continueCapturing)
        return;

    SetStatusText(_("Waiting for devices..."));
    m_continueCapturing = false;

    if (m_exposurePending)
    {
        // A driver waiting out the exposure notices this and returns early; the loop ends
        // when that frame comes back.
        std::lock_guard<std::recursive_mutex> lock(m_workerLock);
        if (m_pPrimaryWorkerThread)
            m_pPrimaryWorkerThread->SetInterruptBits(INTERRUPT_STOP);
        m_stopInterruptedExposure = true;
    }
    else
    {
        CaptureActive = false;
        StopGuidingAfterCapture();
        CompleteStop();
    }
}

void MyFrame::CompleteStop()
{
    QOR_ASSERT(!CaptureActive);
    ForceFullFrame();
    ResetAutoExposure();
    RefreshButtonStates();
    SetStatusText(_("Stopped."));
    AbortController("Stopped capturing");
}

bool MyFrame::StartGuiding()
{
    if (!pMount || !pMount->IsConnected() || !pCamera || !pCamera->Connected || !GuiderHasStar() ||
        !CaptureAvailable())
        return true;
    // Refused before the guider changes state, so that it is not left calibrating with no
    // frames coming.
    if (!CaptureActive)
    {
        wxString refusal = CaptureRefusal();
        if (!refusal.empty())
        {
            LogFailure(ERROR_INFO(refusal));
            return true;
        }
    }
    // The guider calibrates each mount that needs it and then guides, one step per frame.
    StartGuidingInGuider();
    bool failed = StartCapturing();
    RefreshButtonStates();
    return failed;
}

bool MyFrame::StartLooping()
{
    try
    {
        if (!pCamera || !pCamera->Connected)
            throw ERROR_INFO("Camera not connected");
        if (!CaptureAvailable())
            throw ERROR_INFO(m_closing ? "cannot start looping while closing" : "worker thread not running");

        if (CaptureActive)
        {
            // Guiding ends and the loop keeps running, only looping; a loop that is stopping
            // is simply resumed.
            if (GuiderIsCalibratingOrGuiding())
                StopGuiding();
            else if (m_continueCapturing)
                throw ERROR_INFO("cannot start looping when capture active");
        }

        if (StartCapturing())
            return true; // the refusal is logged
    }
    catch (const wxString &msg)
    {
        LogFailure(msg);
        return true;
    }
    return false;
}

void MyFrame::SetPaused(PauseType pause)
{
    bool isPaused = pGuider && pGuider->IsPaused();
    Debug.AddLine("SetPaused type=%d isPaused=%d exposurePending=%d", int(pause), isPaused, m_exposurePending);
    if (!pGuider)
        return;

    if (pause != PAUSE_NONE && !isPaused)
    {
        pGuider->SetPaused(pause);
        SetStatusText(_("Paused"));
        GuideLog.InfoServerReceived("PAUSE");
        EvtServer.NotifyPaused();
    }
    else if (pause == PAUSE_NONE && isPaused)
    {
        pGuider->SetPaused(PAUSE_NONE);
        if (pMount)
        {
            Debug.AddLine("un-pause: clearing mount guide algorithm history");
            pMount->ClearHistory();
        }
        // A full pause left the loop without an exposure.
        if (m_continueCapturing && !m_exposurePending)
            ScheduleExposure(EffectiveExposureDuration(), NextSubframe());
        SetStatusText(_("Resumed"));
        GuideLog.InfoServerReceived("RESUME");
        EvtServer.NotifyResumed();
    }
}

// --- the guider and the controller, as the capture loop sees them ---

bool MyFrame::GuiderIsCalibratingOrGuiding() const
{
    return pGuider && pGuider->IsCalibratingOrGuiding();
}

bool MyFrame::GuiderHasStar() const
{
    return pGuider && pGuider->GetState() >= STATE_SELECTED;
}

bool MyFrame::GuiderReadyToGuide() const
{
    return pGuider && pGuider->GetState() == STATE_SELECTED;
}

void MyFrame::RedrawGuiderImage()
{
    if (pGuider)
        pGuider->UpdateImageDisplay();
}

bool MyFrame::GuiderFullyPaused() const
{
    return pGuider && pGuider->GetPauseType() == PAUSE_FULL;
}

void MyFrame::StopGuiding()
{
    if (pGuider)
        pGuider->StopGuiding();
}

void MyFrame::StopGuidingAfterCapture()
{
    if (GuiderIsCalibratingOrGuiding())
    {
        StopGuiding();
        RedrawGuiderImage();
    }
}

void MyFrame::StartGuidingInGuider()
{
    if (pGuider)
        pGuider->StartGuiding();
}

void MyFrame::ResetGuider()
{
    // The selected star is kept.
    if (pGuider)
        pGuider->Reset(false);
}

void MyFrame::ForceFullFrame()
{
    if (pGuider)
        pGuider->ForceFullFrame();
}

wxRect MyFrame::NextSubframe() const
{
    return pGuider ? pGuider->GetSubframeRect() : wxRect();
}

void MyFrame::HandFrameToGuider(usImage *pImage, bool stopping)
{
    if (pGuider)
        pGuider->UpdateGuideState(pImage, stopping);
    else
        delete pImage;
}

void MyFrame::UpdateController()
{
    QorController::UpdateControllerState();
}

void MyFrame::AbortController(const wxString &reason)
{
    QorController::AbortController(reason);
}
