// The main frame's event routing and its side of the worker threads: starting and stopping
// them, the work they ask the GUI thread to do, and their completion events.
#include "frame/myframe.h"

#include <wx/socket.h>

#include "cameras/camera.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/message_box_proxy.h"
#include "core/qor_assert.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "guiding/guider.h"
#include "mounts/mount.h"

namespace {

void LogFailure(const wxString &text)
{
    Debug.Write(text + "\n");
}

} // namespace

// Defined ahead of the event table in this file, so the table sees their values.
extern const int ALERT_THREAD_EVENT_ID = wxNewEventType();
extern const int STATUS_TEXT_THREAD_EVENT_ID = wxNewEventType();
extern const int STATUS_FIELD_TIMER_ID = wxNewEventType();

wxDEFINE_EVENT(TOOL_STATE_NOTIFY_EVENT, wxCommandEvent);

// Event types defined in other files are bound at run time (BindProgramEvents): their
// values are not settled yet while this table is built.
// clang-format off
wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
    EVT_CLOSE(MyFrame::OnClose)
    EVT_THREAD(WORKER_EXPOSE_DONE_EVENT_ID, MyFrame::OnExposeComplete)
    EVT_THREAD(WORKER_MOVE_DONE_EVENT_ID, MyFrame::OnWorkerMoveComplete)
    EVT_THREAD(STATUS_TEXT_THREAD_EVENT_ID, MyFrame::OnStatusTextEvent)
    EVT_THREAD(ALERT_THREAD_EVENT_ID, MyFrame::OnAlertEvent)
    EVT_TIMER(STATUS_FIELD_TIMER_ID, MyFrame::OnStatusFieldTimer)
    EVT_MENU(MENU_SERVER, MyFrame::OnServerMenu)
    EVT_SOCKET(SOCK_SERVER_ID, MyFrame::OnSocketServerEvent)
    EVT_SOCKET(SOCK_SERVER_CLIENT_ID, MyFrame::OnSocketClientEvent)
    EVT_MENU(BUTTON_GEAR, MyFrame::OnSelectGear)
    EVT_MENU(BUTTON_LOOP, MyFrame::OnLoopButton)
    EVT_MENU(BUTTON_GUIDE, MyFrame::OnGuideButton)
    EVT_MENU(BUTTON_STOP, MyFrame::OnStopButton)
    EVT_MENU(BUTTON_ADVANCED, MyFrame::OnAdvancedParameters)
    EVT_BUTTON(BUTTON_CAM_PROPERTIES, MyFrame::OnCamDialogButton)
    EVT_COMBOBOX(BUTTON_DURATION, MyFrame::OnExposureDurationSelected)
    EVT_COMMAND_SCROLL(CTRL_GAMMA, MyFrame::OnGammaSlider)
    EVT_MENU(wxID_EXIT, MyFrame::OnMenuExit)
    EVT_MENU(MENU_MANGUIDE, MyFrame::OnMenuManualGuide)
    EVT_MENU(MENU_COMETTOOL, MyFrame::OnMenuCometTracking)
    EVT_MENU(MENU_DRIFTTOOL, MyFrame::OnMenuDriftAlign)
    EVT_MENU(EEGG_RESTORECAL, MyFrame::OnMenuCalibrationTools)
    EVT_MENU(EEGG_MANUALCAL, MyFrame::OnMenuCalibrationTools)
    EVT_MENU(EEGG_CLEARCAL, MyFrame::OnMenuCalibrationTools)
    EVT_MENU(EEGG_MANUALLOCK, MyFrame::OnMenuCalibrationTools)
    EVT_MENU(MENU_STICKY_LOCK, MyFrame::OnMenuCalibrationTools)
    EVT_MENU(EEGG_FLIPRACAL, MyFrame::OnMenuCalibrationTools)
    EVT_MENU(wxID_SAVE, MyFrame::OnMenuSaveImage)
    EVT_MENU(MENU_AUTOSTAR, MyFrame::OnAutoSelectStar)
    EVT_MENU_RANGE(MENU_XHAIR0, MENU_XHAIR4, MyFrame::OnMenuOverlay)
    EVT_MENU(MENU_SHOW_BOOKMARKS, MyFrame::OnMenuBookmarks)
    EVT_MENU(MENU_BOOKMARKS_SET_AT_LOCK, MyFrame::OnMenuBookmarks)
    EVT_MENU(MENU_BOOKMARKS_SET_AT_STAR, MyFrame::OnMenuBookmarks)
    EVT_MENU(MENU_BOOKMARKS_CLEAR_ALL, MyFrame::OnMenuBookmarks)
    EVT_CHAR_HOOK(MyFrame::OnBookmarkKey)
    EVT_MENU(MENU_LOG, MyFrame::OnMenuLogToggle)
    EVT_MENU(MENU_LOGIMAGES, MyFrame::OnMenuLogToggle)
    EVT_MENU(MENU_DEBUG, MyFrame::OnMenuLogToggle)
    EVT_MENU(MENU_TOOLBAR, MyFrame::OnMenuDisplayPane)
    EVT_MENU(MENU_GRAPH, MyFrame::OnMenuDisplayPane)
    EVT_MENU(MENU_STATS, MyFrame::OnMenuDisplayPane)
    EVT_MENU(MENU_AO_GRAPH, MyFrame::OnMenuDisplayPane)
    EVT_MENU(MENU_STARPROFILE, MyFrame::OnMenuDisplayPane)
    EVT_MENU(MENU_TARGET, MyFrame::OnMenuDisplayPane)
    EVT_MENU(MENU_RESTORE_WINDOWS, MyFrame::OnMenuRestoreWindows)
    EVT_MENU(MENU_TAKEDARKS, MyFrame::OnDarkLibrary)
    EVT_MENU(MENU_REFINEDEFECTMAP, MyFrame::OnMenuDefectMap)
    EVT_MENU(MENU_LOADDARK, MyFrame::OnMenuUseDarkLibrary)
    EVT_MENU(MENU_LOADDEFECTMAP, MyFrame::OnMenuUseDefectMap)
    EVT_MENU(wxID_ABOUT, MyFrame::OnMenuAbout)
    EVT_MENU(wxID_HELP_CONTENTS, MyFrame::OnMenuHelpContents)
    EVT_MENU(wxID_HELP_PROCEDURES, MyFrame::OnMenuInstructions)
    EVT_AUI_PANE_CLOSE(MyFrame::OnPaneClose)
wxEND_EVENT_TABLE()
// clang-format on

void MyFrame::BindProgramEvents()
{
    Bind(MSGBOX_PROXY_REQUEST_EVENT, &MyFrame::OnMessageBoxProxy, this);
    Bind(FRAME_CAPTURE_REQUEST_EVENT, &MyFrame::OnRequestExposure, this);
    Bind(FRAME_MOVE_REQUEST_EVENT, &MyFrame::OnRequestMountMove, this);
}

bool MyFrame::StartWorkerThread(WorkerThread *&pWorkerThread)
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    return LaunchWorkerThread(pWorkerThread, this, this);
}

bool MyFrame::StopWorkerThread(WorkerThread *&pWorkerThread)
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    return StopWorkerThreadAndWait(pWorkerThread, 1000);
}

void MyFrame::OnMessageBoxProxy(wxCommandEvent &evt)
{
    wxMessageBoxProxy *proxy = static_cast<wxMessageBoxProxy *>(evt.GetClientData());
    // While closing nobody is left to act on the answer; the waiting worker is ending.
    if (m_closing)
        proxy->AnswerWithoutShowing(wxCANCEL);
    else
        proxy->ShowOnMainThread();
}

void MyFrame::OnRequestExposure(wxCommandEvent &evt)
{
    WORKER_EXPOSE_ARGS *args = static_cast<WORKER_EXPOSE_ARGS *>(evt.GetClientData());
    // No new device work once the frame is closing: the worker is being asked to end.
    if (m_closing || !pCamera)
        args->captureFailed = true;
    else
        args->captureFailed = pCamera->Capture(args->exposureMs, *args->pImage, args->subframe, true);
    args->pDoneSemaphore->Post();
}

void MyFrame::OnRequestMountMove(wxCommandEvent &evt)
{
    WORKER_MOVE_ARGS *args = static_cast<WORKER_MOVE_ARGS *>(evt.GetClientData());
    Debug.AddLine("OnRequestMountMove() begins");
    if (m_closing)
        args->result = Mount::MOVE_ERROR;
    else if (args->calibrationMove)
        args->result = args->pMoveMount->CalibrationMove(args->direction, args->durationMs);
    else
        args->result = args->pMoveMount->Move(args->endpoint, args->normalMove);
    args->pDoneSemaphore->Post();
    Debug.AddLine("OnRequestMountMove() ends");
}

void MyFrame::OnExposeComplete(wxThreadEvent &evt)
{
    usImage *pImage = evt.GetPayload<usImage *>();
    Debug.AddLine("Processing an image");
    m_exposurePending = false;
    const int result = evt.GetInt();
    // The exposure this frame's stop cut short: the loop ends as a stop ends it. A camera that
    // went away meanwhile is still a failure, so the user hears of it.
    const bool cutShort =
        result == EXPOSE_INTERRUPTED && m_stopInterruptedExposure && pCamera && pCamera->Connected;
    const bool failed = result != EXPOSE_OK && !cutShort;

    if (GuiderFullyPaused())
    {
        delete pImage;
        Debug.AddLine("guider is paused, ignoring frame, not scheduling exposure");
        ReleaseHeldManualMoves();
        if (CaptureActive && !m_continueCapturing)
        {
            // The loop was stopping when the pause came: with no exposure left, the stop
            // ends here or nothing ever would.
            CaptureActive = false;
            StopGuidingAfterCapture();
            CompleteStop();
        }
        return;
    }

    if (cutShort && m_continueCapturing)
    {
        // The exposure a stop cut short, but capture was asked for again since: its frame is
        // lost and the loop goes on with the next one.
        delete pImage;
        Debug.AddLine("discarding the frame of an exposure interrupted by a stop that was taken back");
        ReleaseHeldManualMoves();
        if (CaptureActive)
            ScheduleExposure(EffectiveExposureDuration(), NextSubframe());
        return;
    }

    if (failed)
    {
        delete pImage;
        // Clients of the controller hear the real reason before the stop tells them anything.
        AbortController("Error reported capturing image");
        StopCapturing();
        // Guiding or a calibration ends as a stop ends it, so the guide log closes its section
        // and clients hear of it, before the guider goes back to looking for its star.
        StopGuidingAfterCapture();
        ResetGuider();
        CaptureActive = m_continueCapturing;
        RefreshButtonStates();
        SetStatusText(_("Stopped."));
        ReleaseHeldManualMoves();
        Debug.AddLine("OnExposeComplete(): Capture Error reported\n");
        if (pCamera && !pCamera->Connected)
            SetStatusText(wxEmptyString, 2);
        LogFailure(ERROR_INFO("Error reported capturing image"));
        RefreshButtonStates();
        return;
    }

    if (cutShort)
    {
        // No frame came back; the guider is told of the stop all the same, and the controller
        // has no new frame to act on.
        delete pImage;
        Debug.AddLine("exposure cut short by the stop");
        HandFrameToGuider(nullptr, true);
    }
    else
    {
        ++m_frameNumber;
        HandFrameToGuider(pImage, !m_continueCapturing);
        UpdateController();
    }

    Debug.AddLine("OnExposeCompete: CaptureActive=%d m_continueCapturing=%d", CaptureActive, m_continueCapturing);
    // Behind the guide move of this frame and ahead of the next exposure.
    ReleaseHeldManualMoves();
    CaptureActive = m_continueCapturing;
    if (CaptureActive)
    {
        // A handler run while the guider had the frame (a nested event loop) may have
        // scheduled already.
        if (!m_exposurePending)
            ScheduleExposure(EffectiveExposureDuration(), NextSubframe());
    }
    else
    {
        CompleteStop();
    }
}

void MyFrame::OnWorkerMoveComplete(wxThreadEvent &evt)
{
    Mount *pThisMount = evt.GetPayload<Mount *>();
    QOR_ASSERT(pThisMount->IsBusy());
    pThisMount->DecrementRequestCount();

    Mount::MOVE_RESULT result = static_cast<Mount::MOVE_RESULT>(evt.GetInt());
    if (result != Mount::MOVE_OK)
    {
        if (result == Mount::MOVE_STOP_GUIDING)
        {
            Debug.AddLine("mount move error indicates guiding should stop");
            StopGuiding();
        }
        // Clients and users key on this exact line.
        LogFailure(ERROR_INFO_AT(287, "Error reported moving"));
    }
}
