// Device threads of the main frame. Exposures and mount moves can take seconds, so the frame
// hands them to a worker, which serves moves and termination before exposures and reports
// each finished request back to the frame as a thread event. A device that may only be used
// on the GUI thread is driven there on the worker's behalf while the worker waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/msgqueue.h>
#include <wx/thread.h>

#include "core/point.h"
#include "mounts/mount.h"

class usImage;
class wxSemaphore;

// The bits of a worker's interrupt word.
enum
{
    INTERRUPT_STOP = 1,      // abandon the exposure or pulse in progress (capture is stopping)
    INTERRUPT_TERMINATE = 2, // the thread is ending: abandon everything
};

// Ids of the completion thread events (wxEVT_THREAD) queued to the frame.
//  6000: payload usImage* (the request's image, now the frame's), int the EXPOSE_RESULT.
//  6001: payload Mount* (the mount that moved), int the Mount::MOVE_RESULT.
enum
{
    WORKER_EXPOSE_DONE_EVENT_ID = 6000,
    WORKER_MOVE_DONE_EVENT_ID = 6001,
};

// Sent to the frame when the camera or mount may only be used on the GUI thread. The event id
// is the worker's thread id and the client data points to the request's WORKER_EXPOSE_ARGS
// or WORKER_MOVE_ARGS. The handler does the work, stores the out field and posts
// pDoneSemaphore; the worker is blocked until then, so the arguments stay valid.
wxDECLARE_EVENT(FRAME_CAPTURE_REQUEST_EVENT, wxCommandEvent);
wxDECLARE_EVENT(FRAME_MOVE_REQUEST_EVENT, wxCommandEvent);

// How an exposure ended. Any value but EXPOSE_OK leaves the image without a frame in it.
enum EXPOSE_RESULT
{
    EXPOSE_OK = 0,
    EXPOSE_FAILED = 1,
    // A stop (or the thread's end) cut the exposure short. Stopping always does that on a
    // camera that honours interrupts, so it is the normal end of capture, not a fault.
    EXPOSE_INTERRUPTED = 2,
};

enum WORKER_REQUEST_KIND
{
    REQUEST_NONE = 0,
    REQUEST_TERMINATE = 1,
    REQUEST_EXPOSE = 2,
    REQUEST_MOVE = 3,
};

struct WORKER_EXPOSE_ARGS
{
    usImage *pImage;             // allocated by the frame, handed back in the completion event
    int exposureMs;
    wxRect subframe;             // all zero: the full frame
    bool captureFailed;          // out, when the GUI thread captured
    wxSemaphore *pDoneSemaphore; // set only while the GUI thread captures
};

struct WORKER_MOVE_ARGS
{
    Mount *pMoveMount;
    int durationMs;            // calibration moves: ms, or steps for an AO
    GUIDE_DIRECTION direction; // calibration moves; 0 in guide moves
    bool calibrationMove;
    bool normalMove;           // guide moves: false skips the guide algorithms
    Mount::MOVE_RESULT result; // out, when the GUI thread moved
    Point endpoint;            // guide moves: the camera-space vector; invalid in calibration moves
    wxSemaphore *pDoneSemaphore;
};

// Copied by value through the queues. Both argument groups are present; an enqueue starts
// from a value-initialised (all zero) record.
struct WORKER_THREAD_REQUEST
{
    WORKER_REQUEST_KIND kind;
    WORKER_EXPOSE_ARGS expose;
    WORKER_MOVE_ARGS move;
};

// What a worker reads of its owner for each exposure: the time lapse before the capture, the
// noise reduction after it. It is called on the worker thread, so the owner keeps both values
// in atomics.
class WorkerThreadHost
{
public:
    virtual int GetTimeLapse() const = 0;            // ms to wait before each capture
    virtual int GetNoiseReductionMethod() const = 0; // 0 none, 1 2x2 mean, 2 3x3 median

protected:
    ~WorkerThreadHost() = default;
};

class WorkerThread : public wxThread
{
public:
    // `pFrame` receives the request and completion events; `pHost` (may be null: no time
    // lapse, no noise reduction) gives the per-exposure settings. Both normally the main frame.
    WorkerThread(wxEvtHandler *pFrame, WorkerThreadHost *pHost);
    ~WorkerThread() override;

    // GUI thread only. Each clears INTERRUPT_STOP (a terminate stays) and queues one request.
    void EnqueueExpose(usImage *pImage, int exposureMs, const wxRect &subframe);
    void EnqueueMove(Mount *pMount, const Point &vectorEndpoint, bool normalMove);
    void EnqueueCalibrationMove(Mount *pMount, GUIDE_DIRECTION direction, int duration);
    // Sets both interrupt bits and queues the termination ahead of any waiting exposure.
    void EnqueueTerminate();

    // Adds bits to the interrupt word (stopping capture sets INTERRUPT_STOP).
    void SetInterruptBits(int bits) { m_interruptBits.fetch_or(bits); }
    int GetInterruptBits() const { return m_interruptBits.load(); }

    // The interrupt word of the calling worker thread; 0 on any other thread.
    static int PendingInterrupts();
    // The INTERRUPT_TERMINATE bit (2 or 0) of the calling worker thread; 0 on any other thread.
    static int TerminateRequested();

    // On a worker thread: has `fn` run on the GUI thread behind the events this worker queued
    // to its frame before, so what a request hands on reaches the frame in the order the work
    // was done (a move's step record before the move's completion and the next frame). False
    // on any other thread, where nothing is queued. A detached worker drops `fn`.
    static bool CallAfterOnFrame(const std::function<void()> &fn);

    // Cuts the worker off from its frame and host: from now on nothing is queued to the frame
    // (completions are dropped, GUI-thread requests fail) and the host is not read. For a
    // worker its owner gave up waiting for, so the frame may go while the thread still runs.
    void DetachFromFrame();

protected:
    ExitCode Entry() override;

    void EnqueueRequest(const WORKER_THREAD_REQUEST &request);
    EXPOSE_RESULT HandleExpose(WORKER_EXPOSE_ARGS &args);
    Mount::MOVE_RESULT HandleMove(WORKER_MOVE_ARGS &args);
    void PostExposeComplete(usImage *pImage, EXPOSE_RESULT result);
    void PostMoveComplete(Mount *pMount, Mount::MOVE_RESULT result);

private:
    // Has the GUI thread serve the request and waits for it; false when detached.
    bool RunOnGuiThread(wxEventType type, void *args, wxSemaphore *&doneSlot);
    void QueueToFrame(wxEvent *event);
    int ReadTimeLapse();
    int ReadNoiseReduction();

    std::mutex m_frameLock; // guards m_pFrame and m_pHost against DetachFromFrame
    wxEvtHandler *m_pFrame;
    WorkerThreadHost *m_pHost;
    std::atomic<int> m_interruptBits;
    wxMessageQueue<bool> m_wakeupQueue;
    wxMessageQueue<WORKER_THREAD_REQUEST> m_highPriorityQueue;
    wxMessageQueue<WORKER_THREAD_REQUEST> m_lowPriorityQueue;
};

// Makes the calling thread answer to `word` as its interrupt word while the object lives.
// A worker installs its own; any other thread (a test, a driver's helper) may act as one.
class WorkerInterruptScope
{
public:
    explicit WorkerInterruptScope(std::atomic<int> *word);
    ~WorkerInterruptScope();
    WorkerInterruptScope(const WorkerInterruptScope &) = delete;
    WorkerInterruptScope &operator=(const WorkerInterruptScope &) = delete;

private:
    std::atomic<int> *m_previous;
};

// Sleeps up to `ms` on the calling thread in slices of at most 100 ms and returns as soon as
// one of the `mask` bits of the calling worker's interrupt word is set (the bits tested after
// each slice, never before the first); 0 after the full time. On a thread that is not a
// worker it always sleeps the full time and returns 0.
int InterruptibleSleep(int ms, int mask);

// The frame's start and stop rules, under the frame's worker lock, on the GUI thread.
//
// Starts a worker in `pWorker` unless it already holds a live one (a dead one is collected
// and deleted first). True on failure; the pointer is then null.
bool LaunchWorkerThread(WorkerThread *&pWorker, wxEvtHandler *pFrame, WorkerThreadHost *pHost);
// Asks the worker to end and waits for it up to `waitMs`, serving the event loop meanwhile
// (the worker may be waiting for the GUI thread). A worker that does not end in time is never
// killed: it is cut off from the frame and left running, its object kept alive. Either way
// the pointer is cleared. True when the worker was abandoned: the caller then leaves the
// devices connected and must not delete anything the worker may still touch.
bool StopWorkerThreadAndWait(WorkerThread *&pWorker, int waitMs = 1000);
// Collects the abandoned workers that have ended since; returns how many still run.
size_t ReapAbandonedWorkers();
