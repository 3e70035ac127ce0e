/*
 * Runs camera exposures and mount moves on a joinable thread. Callers put a request in one of two
 * queues and then post a wake-up; Entry takes one request per wake-up, runs it through
 * HandleExpose or HandleMove, and queues the outcome to the frame. Work for a GUI-only device goes
 * to the frame as an event while the worker blocks on a semaphore. Stopping works through an
 * atomic interrupt word that sleeps poll, found by way of a thread-local pointer. The free
 * functions at the end start, stop and collect workers.
 */
#include "core/worker_thread.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cameras/camera.h"
#include "core/clock.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/image_math.h"
#include "core/qor_assert.h"
#include "core/usimage.h"
#include "core/yield.h"
#include "platform/com_init.h"

wxDEFINE_EVENT(FRAME_CAPTURE_REQUEST_EVENT, wxCommandEvent);
wxDEFINE_EVENT(FRAME_MOVE_REQUEST_EVENT, wxCommandEvent);

namespace {

// The interrupt word of the worker running on this thread, if any.
thread_local std::atomic<int> *t_interruptWord = nullptr;
// The worker running on this thread, if any.
thread_local WorkerThread *t_worker = nullptr;

// Pointers in the log as the program has always shown them: bare hex digits after "0x".
wxString PtrText(const void *p)
{
    // The width is two digits per pointer byte, so an 8-byte pointer prints as 16 digits padded
    // with zeros, and null as 16 zeros.
    return wxString::Format("%0*llX", int(sizeof(void *) * 2), (unsigned long long)(uintptr_t)p);
}

// Workers given up on by StopWorkerThreadAndWait; their objects stay alive until they end.
std::mutex s_abandonedLock;
// Read and changed under s_abandonedLock. An entry owns its worker until ReapAbandonedWorkers has
// joined and deleted it.
std::vector<WorkerThread *> s_abandoned;

} // namespace

WorkerInterruptScope::WorkerInterruptScope(std::atomic<int> *word) : m_previous(t_interruptWord)
{
    // The constructor has saved the old word in m_previous, so scopes on one thread nest, provided
    // they end in reverse order.
    t_interruptWord = word;
}

WorkerInterruptScope::~WorkerInterruptScope()
{
    t_interruptWord = m_previous;
}

// The word belongs to the calling thread, so device code can call this without knowing its worker.
// A result other than 0 holds just the bits that are both set and in the mask: word 3 with mask 1
// gives 1.
int InterruptibleSleep(int ms, int mask)
{
    std::atomic<int> *word = t_interruptWord;
    // A short wait is a single sleep. Zero or a negative time skips the sleep but still tests the
    // bits, so HandleExpose notices a stop even with no time lapse set.
    if (ms <= 100)
    {
        if (ms > 0)
            qor::Clock().SleepMs(ms);
        return word ? (word->load() & mask) : 0;
    }

    const int64_t start = qor::SteadyMs();
    int64_t elapsed = 0;
    while (elapsed < ms)
    {
        // The last slice is cut to what remains: with exact sleeps, 250 ms runs as 100, 100 and
        // 50.
        qor::Clock().SleepMs(std::min<int64_t>(ms - elapsed, 100));
        if (word)
        {
            int bits = word->load() & mask;
            if (bits)
                return bits;
        }
        // Measured from the start, not summed from the slices, so sleeps that overrun do not add
        // up. If the first slice of 250 takes 130 ms, the next is 100 and the one after at most
        // 20.
        elapsed = qor::SteadyMs() - start;
    }
    return 0;
}

WorkerThread::WorkerThread(wxEvtHandler *pFrame, WorkerThreadHost *pHost)
    : wxThread(wxTHREAD_JOINABLE), m_pFrame(pFrame), m_pHost(pHost), m_interruptBits(0)
{
    Debug.AddLine("WorkerThread constructor called");
}

WorkerThread::~WorkerThread()
{
    Debug.AddLine("WorkerThread destructor called");
}

int WorkerThread::PendingInterrupts()
{
    std::atomic<int> *word = t_interruptWord;
    return word ? word->load() : 0;
}

int WorkerThread::TerminateRequested()
{
    return PendingInterrupts() & INTERRUPT_TERMINATE;
}

void WorkerThread::DetachFromFrame()
{
    // QueueToFrame, RunOnGuiThread and the host readers hold this lock for as long as they use the
    // pointers. Once it is obtained here none of them is halfway through a call, and later ones
    // see null.
    std::lock_guard<std::mutex> lk(m_frameLock);
    m_pFrame = nullptr;
    m_pHost = nullptr;
}

void WorkerThread::EnqueueRequest(const WORKER_THREAD_REQUEST &request)
{
    // Exposures go to the low-priority queue; moves and termination share the high-priority one
    // and keep their order among themselves.
    wxMessageQueueError queueError;
    if (request.kind == REQUEST_EXPOSE)
        queueError = m_lowPriorityQueue.Post(request);
    else
        queueError = m_highPriorityQueue.Post(request);
    QOR_ASSERT(queueError == wxMSGQUEUE_NO_ERROR);

    // Must follow the request. The worker looks into the queues without waiting once it is woken,
    // so a wake-up posted first could find both empty and trip the assertion in Entry.
    queueError = m_wakeupQueue.Post(true);
    QOR_ASSERT(queueError == wxMSGQUEUE_NO_ERROR);
}

void WorkerThread::EnqueueExpose(usImage *pImage, int exposureMs, const wxRect &subframe)
{
    // Cleared before the request is queued: a stop left from earlier would end the new exposure at
    // once, and clearing afterwards could wipe out a stop meant for it. The atomic AND touches one
    // bit, so a word of 3 becomes 2 and the terminate survives.
    m_interruptBits.fetch_and(~INTERRUPT_STOP);
    Debug.AddLine("Enqueuing Expose request");

    WORKER_THREAD_REQUEST message{};
    message.kind = REQUEST_EXPOSE;
    message.expose.pImage = pImage;
    message.expose.exposureMs = exposureMs;
    message.expose.subframe = subframe;
    EnqueueRequest(message);
}

void WorkerThread::EnqueueMove(Mount *pMount, const Point &vectorEndpoint, bool normalMove)
{
    m_interruptBits.fetch_and(~INTERRUPT_STOP);
    Debug.AddLine("Enqueuing Move request for %s (%.2f, %.2f)", pMount->GetMountClassName(), vectorEndpoint.X,
                  vectorEndpoint.Y);

    WORKER_THREAD_REQUEST message{};
    message.kind = REQUEST_MOVE;
    message.move.pMoveMount = pMount;
    message.move.endpoint = vectorEndpoint;
    message.move.calibrationMove = false;
    message.move.normalMove = normalMove;
    EnqueueRequest(message);
}

void WorkerThread::EnqueueCalibrationMove(Mount *pMount, GUIDE_DIRECTION direction, int duration)
{
    m_interruptBits.fetch_and(~INTERRUPT_STOP);
    Debug.AddLine("Enqueuing Calibration Move request for direction %d", int(direction));

    WORKER_THREAD_REQUEST message{};
    message.kind = REQUEST_MOVE;
    message.move.pMoveMount = pMount;
    message.move.direction = direction;
    message.move.durationMs = duration;
    message.move.calibrationMove = true;
    // HandleMove does not pass this flag on when it runs a calibration move in the thread;
    // CalibrationMove gets just the direction and the duration.
    message.move.normalMove = true;
    EnqueueRequest(message);
}

void WorkerThread::EnqueueTerminate()
{
    // Set before the request is queued, so that a time lapse or a device polling the word gives up
    // now; the request itself is seen only once the current one has finished. The stop bit is
    // included because HandleExpose tests it to report an interruption and not a failure.
    m_interruptBits.store(INTERRUPT_STOP | INTERRUPT_TERMINATE);

    WORKER_THREAD_REQUEST message{};
    message.kind = REQUEST_TERMINATE;
    EnqueueRequest(message);
}

bool WorkerThread::CallAfterOnFrame(const std::function<void()> &fn)
{
    WorkerThread *worker = t_worker;
    if (!worker)
        return false;
    // The lock stays held across CallAfter, so the frame cannot be detached between the test and
    // the call. The result says whether this is a worker thread, not whether `fn` was queued.
    std::lock_guard<std::mutex> lk(worker->m_frameLock);
    if (worker->m_pFrame)
        worker->m_pFrame->CallAfter(fn);
    return true;
}

// Takes over the event: wxQueueEvent passes it to the frame's queue, and without a frame it is
// deleted here. The caller must not touch it afterwards.
void WorkerThread::QueueToFrame(wxEvent *event)
{
    std::lock_guard<std::mutex> lk(m_frameLock);
    if (m_pFrame)
        wxQueueEvent(m_pFrame, event);
    else
        delete event;
}

int WorkerThread::ReadTimeLapse()
{
    std::lock_guard<std::mutex> lk(m_frameLock);
    // The lock covers the call into the host as well as the null test, so DetachFromFrame cannot
    // return while the host is still being read.
    return m_pHost ? m_pHost->GetTimeLapse() : 0;
}

int WorkerThread::ReadNoiseReduction()
{
    std::lock_guard<std::mutex> lk(m_frameLock);
    return m_pHost ? m_pHost->GetNoiseReductionMethod() : 0;
}

// `doneSlot` refers to the semaphore field inside the request's own arguments, which is how the
// handler finds the semaphore living on this stack. The slot is null again on both ways out, so no
// pointer to the dead local remains.
bool WorkerThread::RunOnGuiThread(wxEventType type, void *args, wxSemaphore *&doneSlot)
{
    wxSemaphore done(0, 0);
    doneSlot = &done;

    wxCommandEvent evt(type, int(GetId()));
    evt.SetClientData(args);
    {
        // Held just for the test and the queueing, and released before the wait. If it were kept,
        // a GUI thread calling DetachFromFrame would block on it and could not post the semaphore
        // this thread waits for.
        std::lock_guard<std::mutex> lk(m_frameLock);
        if (!m_pFrame)
        {
            doneSlot = nullptr;
            return false;
        }
        // wxQueueEvent takes ownership of a heap event, hence the clone; the client data still
        // points to the caller's `args`, not to a copy.
        wxQueueEvent(m_pFrame, evt.Clone());
    }

    // Only the GUI thread posts this; the frame never waits for a worker without serving events.
    done.Wait();
    doneSlot = nullptr;
    return true;
}

// Waits out the time lapse, captures in this thread or through the frame, then filters and
// measures the image. Failures in the thread are thrown as wxString and caught below, so they meet
// the GUI path's flag in `failed` before the result is chosen.
EXPOSE_RESULT WorkerThread::HandleExpose(WORKER_EXPOSE_ARGS &args)
{
    bool failed = false;
    bool capturing = false;
    wxString failure;

    try
    {
        if (InterruptibleSleep(ReadTimeLapse(), INTERRUPT_STOP | INTERRUPT_TERMINATE))
            throw ERROR_INFO_AT(138, "Time lapse interrupted");

        // Stamped after the time lapse, so the start time does not include the wait.
        args.pImage->InitImgStartTime();

        GuideCamera *camera = pCamera;
        if (!camera)
            throw ERROR_INFO("No camera");

        capturing = true;
        if (camera->HasNonGuiCapture())
        {
            Debug.AddLine("Handling exposure in thread");
            if (camera->Capture(args.exposureMs, *args.pImage, args.subframe, true))
                throw ERROR_INFO_AT(149, "Capture failed");
        }
        else
        {
            Debug.AddLine("Handling exposure in myFrame");
            args.captureFailed = false;
            // A detached worker gets false here, which counts as a failed capture. This path
            // throws nothing, so `failure` stays empty and no reason is logged below.
            if (!RunOnGuiThread(FRAME_CAPTURE_REQUEST_EVENT, &args, args.pDoneSemaphore))
                args.captureFailed = true;
            failed = args.captureFailed;
        }
    }
    catch (const wxString &msg)
    {
        failure = msg;
        failed = true;
    }

    // A driver gives up its exposure when it sees the stop: that is how capture ends, not a
    // fault of the camera, and the frame must be able to tell the two apart.
    const bool stopped = failed && (m_interruptBits.load() & INTERRUPT_STOP);
    if (stopped)
        Debug.AddLine("%s", capturing ? "Capture interrupted by a stop" : "Time lapse interrupted by a stop");
    else if (!failure.empty())
        Debug.AddLine("%s", failure);

    Debug.AddLine("Exposure complete");
    // Tested before the plain failure, since a stopped exposure has `failed` set too. Both leave
    // before the filters and statistics, which need a captured frame. A stop that arrives when the
    // capture has already succeeded changes nothing: the result is still EXPOSE_OK.
    if (stopped)
        return EXPOSE_INTERRUPTED;
    if (failed)
        return EXPOSE_FAILED;

    // Read now, not before the time lapse: a change made during the exposure applies to it.
    switch (ReadNoiseReduction())
    {
    case 1:
        Mean2x2(*args.pImage);
        break;
    case 2:
        Median3x3(*args.pImage);
        break;
    default:
        break;
    }

    // Must come after the noise reduction, so that the minimum and maximum describe the filtered
    // pixels the frame receives.
    args.pImage->CalcStats();
    return EXPOSE_OK;
}

// Moves the mount in this thread or through the frame. `result` is assigned before each throw, so
// the device's own code outlives the exception and reaches the frame.
Mount::MOVE_RESULT WorkerThread::HandleMove(WORKER_MOVE_ARGS &args)
{
    Mount::MOVE_RESULT result = Mount::MOVE_OK;
    Mount *mount = args.pMoveMount;

    try
    {
        if (mount->HasNonGuiMove())
        {
            Debug.AddLine("Handling move in thread for %s dir=%d", mount->GetMountClassName(), int(args.direction));
            if (args.calibrationMove)
            {
                Debug.AddLine("calibration move");
                result = mount->CalibrationMove(args.direction, args.durationMs);
                if (result != Mount::MOVE_OK)
                    throw ERROR_INFO_AT(265, "CalibrationMove failed");
            }
            else
            {
                Debug.AddLine("endpoint = (%.2f, %.2f)", args.endpoint.X, args.endpoint.Y);
                result = mount->Move(args.endpoint, args.normalMove);
                if (result != Mount::MOVE_OK)
                    throw ERROR_INFO_AT(276, "Move failed");
            }
        }
        else
        {
            Debug.AddLine("Sending move to myFrame");
            args.result = Mount::MOVE_OK;
            if (!RunOnGuiThread(FRAME_MOVE_REQUEST_EVENT, &args, args.pDoneSemaphore))
                args.result = Mount::MOVE_ERROR;
            result = args.result;
            if (result != Mount::MOVE_OK)
                throw ERROR_INFO_AT(302, "myFrame handled move failed");
        }
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        // A failure raised without a device result still has to reach the frame as one.
        if (result == Mount::MOVE_OK)
            result = Mount::MOVE_ERROR;
    }

    Debug.AddLine("move complete, result=%d", int(result));
    return result;
}

void WorkerThread::PostExposeComplete(usImage *pImage, EXPOSE_RESULT result)
{
    wxThreadEvent *event = new wxThreadEvent(wxEVT_THREAD, WORKER_EXPOSE_DONE_EVENT_ID);
    // The payload is the bare pointer, not a copy of the pixels. The worker must leave the image
    // alone once the event is queued, as the frame may use it at once.
    event->SetPayload<usImage *>(pImage);
    event->SetInt(int(result));
    QueueToFrame(event);
}

void WorkerThread::PostMoveComplete(Mount *pMount, Mount::MOVE_RESULT result)
{
    wxThreadEvent *event = new wxThreadEvent(wxEVT_THREAD, WORKER_MOVE_DONE_EVENT_ID);
    event->SetPayload<Mount *>(pMount);
    event->SetInt(int(result));
    QueueToFrame(event);
}

wxThread::ExitCode WorkerThread::Entry()
{
    // Installed before any request is served, so that InterruptibleSleep and PendingInterrupts see
    // this worker's bits from code running on this thread.
    WorkerInterruptScope interrupts(&m_interruptBits);
    t_worker = this;
    bool done = TestDestroy();

    Debug.AddLine("WorkerThread::Entry() begins");
    // COM is initialised per thread, so this has to precede the first device call made here.
    long hr = qor::platform::ComInitializeThread(qor::platform::ComApartment::MultiThreaded);
    Debug.AddLine("worker thread CoInitializeEx returns %x", unsigned(hr));

    while (!done)
    {
        bool dummy;
        // Blocks without limit. An idle worker therefore ends only when something is posted, which
        // is why stopping it goes through a queued request and not just the interrupt bits.
        wxMessageQueueError queueError = m_wakeupQueue.Receive(dummy);
        Debug.AddLine("Worker thread wakes up");
        QOR_ASSERT(queueError == wxMSGQUEUE_NO_ERROR);

        WORKER_THREAD_REQUEST message{};
        // A wake-up is not tied to the request that posted it. If two exposures and then a move
        // arrive while the worker is busy, the first wake-up serves the move and the other two the
        // exposures in order.
        queueError = m_highPriorityQueue.ReceiveTimeout(0, message);
        if (queueError == wxMSGQUEUE_TIMEOUT)
            queueError = m_lowPriorityQueue.ReceiveTimeout(0, message);
        // Every request posts one wake-up, so a wake-up always finds one.
        QOR_ASSERT(queueError != wxMSGQUEUE_TIMEOUT);
        if (queueError != wxMSGQUEUE_TIMEOUT)
            QOR_ASSERT(queueError == wxMSGQUEUE_NO_ERROR);

        switch (message.kind)
        {
        case REQUEST_NONE:
            Debug.AddLine("worker thread servicing REQUEST_NONE");
            break;
        case REQUEST_TERMINATE:
            Debug.AddLine("worker thread servicing REQUEST_TERMINATE");
            // Leaves the loop after this pass; exposures still waiting in the low-priority queue
            // are not run and send no completion event.
            done = true;
            break;
        case REQUEST_EXPOSE:
        {
            Debug.AddLine("worker thread servicing REQUEST_EXPOSE %d", message.expose.exposureMs);
            EXPOSE_RESULT result = HandleExpose(message.expose);
            PostExposeComplete(message.expose.pImage, result);
            break;
        }
        case REQUEST_MOVE:
        {
            Debug.AddLine("worker thread servicing REQUEST_MOVE %s dir %d (%.2f, %.2f)",
                          message.move.pMoveMount->GetMountClassName(), int(message.move.direction),
                          message.move.endpoint.X, message.move.endpoint.Y);
            Mount::MOVE_RESULT result = HandleMove(message.move);
            PostMoveComplete(message.move.pMoveMount, result);
            break;
        }
        default:
            Debug.AddLine("worker thread servicing unknown request %d", int(message.kind));
            break;
        }

        Debug.AddLine("worker thread done servicing request");
        done = done || TestDestroy();
    }

    Debug.AddLine("WorkerThread::Entry() ends");
    Debug.Flush();
    return (ExitCode)0;
}

bool LaunchWorkerThread(WorkerThread *&pWorker, wxEvtHandler *pFrame, WorkerThreadHost *pHost)
{
    Debug.AddLine("StartWorkerThread(0x%s) begins", PtrText(pWorker));
    bool error = false;

    // A live worker is kept as it is, with the frame and host it was made with, and the call
    // reports success.
    if (!pWorker || !pWorker->IsAlive())
    {
        if (pWorker)
        {
            // A joinable thread that ended is collected before its object goes.
            pWorker->Wait();
            delete pWorker;
        }
        pWorker = new WorkerThread(pFrame, pHost);
        try
        {
            if (pWorker->Create() != wxTHREAD_NO_ERROR)
                throw ERROR_INFO("Could not Create() the worker thread!");
            if (pWorker->Run() != wxTHREAD_NO_ERROR)
                throw ERROR_INFO("Could not Run() the worker thread!");
        }
        catch (const wxString &msg)
        {
            Debug.AddLine("%s", msg);
            delete pWorker;
            pWorker = nullptr;
            error = true;
        }
    }

    Debug.AddLine("StartWorkerThread(0x%s) ends", PtrText(pWorker));
    return error;
}

bool StopWorkerThreadAndWait(WorkerThread *&pWorker, int waitMs)
{
    Debug.AddLine("StopWorkerThread(0x%s) begins", PtrText(pWorker));
    bool abandoned = false;

    if (pWorker)
    {
        WorkerThread *worker = pWorker;
        if (worker->IsAlive())
        {
            // A worker that is blocked on the GUI thread can end only if its event is handled, so
            // the wait that follows has to keep serving events.
            worker->EnqueueTerminate();
            bool ended = qor::WaitWhileYielding([worker] { return !worker->IsAlive(); }, waitMs, 5);
            if (!ended)
            {
                // Killing a thread leaves whatever locks it holds held; leave it running instead.
                Debug.AddLine("StopWorkerThread(0x%s) thread did not terminate, force kill", PtrText(worker));
                // Comes before the caller gets control back and may destroy the frame: from here
                // the worker's late completions are dropped.
                worker->DetachFromFrame();
                std::lock_guard<std::mutex> lk(s_abandonedLock);
                s_abandoned.push_back(worker);
                abandoned = true;
            }
            else
            {
                // The thread has already ended, so this does not hold up the GUI; a joinable
                // thread still has to be joined before its object is deleted.
                wxThread::ExitCode code = worker->Wait();
                Debug.AddLine("StopWorkerThread() threadExitCode=%d", int(wxIntPtr(code)));
            }
        }
        else
        {
            worker->Wait();
        }
        if (!abandoned)
            delete worker;
    }

    Debug.AddLine("StopWorkerThread(0x%s) ends", PtrText(pWorker));
    pWorker = nullptr;
    return abandoned;
}

size_t ReapAbandonedWorkers()
{
    std::lock_guard<std::mutex> lk(s_abandonedLock);
    // Moves the running workers to the front and the ended ones to the tail. With A running, B
    // ended and C running, B goes last and is deleted, and 2 is returned. A thread that ends after
    // being tested stays in the list for the next call.
    auto ended = std::partition(s_abandoned.begin(), s_abandoned.end(),
                                [](WorkerThread *w) { return w->IsAlive(); });
    for (auto it = ended; it != s_abandoned.end(); ++it)
    {
        (*it)->Wait();
        delete *it;
    }
    // Drops the deleted pointers while the lock is still held, so no other call can meet them.
    s_abandoned.erase(ended, s_abandoned.end());
    return s_abandoned.size();
}
