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
        // A driver waiting out the exposure notices this and returns early.
        std::lock_guard<std::recursive_mutex> lock(m_workerLock);
        if (m_pPrimaryWorkerThread)
            m_pPrimaryWorkerThread->SetInterruptBits(INTERRUPT_STOP);
    }
    else
    {
        CaptureActive = false;
        // Guiding stops and the stop completes here once the capture loop exists.
    }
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

    if (evt.GetInt() != 0)
    {
        Debug.Write(ERROR_INFO("Error reported capturing image") + "\n");
        delete pImage;
        return;
    }
    if (m_closing || !pGuider)
    {
        delete pImage;
        return;
    }

    // The guider owns the frame from here. The capture loop schedules the next exposure
    // after this once it exists.
    ++m_frameNumber;
    pGuider->UpdateGuideState(pImage, !m_continueCapturing);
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
            if (pGuider)
                pGuider->StopGuiding();
        }
        // Clients and users key on this exact line.
        Debug.Write(ERROR_INFO_AT(287, "Error reported moving") + "\n");
    }
}
