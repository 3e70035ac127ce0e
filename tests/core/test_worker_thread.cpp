// The device worker: request order, interrupts, the GUI-thread paths, results, and stopping.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/event.h>
#include <wx/thread.h>

#include "mounts/mount_stub.h"
#include "cameras/camera.h"
#include "core/clock.h"
#include "core/error_info.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "core/yield.h"
#include "support/assert_capture.h"
#include "support/fixture.h"

// Where a test expects the worker to end, a loaded machine must not turn a slow end into an
// abandonment; the one-second rule itself is checked on a manual clock.
constexpr int kEndsWithinMs = 30000;

namespace {

// A door a fake device waits at until the test opens it.
class Gate
{
public:
    // The door never closes again: whoever arrives later passes without waiting.
    void Open()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_open = true;
        m_cv.notify_all();
    }
    // Counts the arrival before blocking, so a test that sees the count knows the device call has
    // begun. The predicate covers spurious wakeups and a door that was opened earlier.
    void Pass()
    {
        std::unique_lock<std::mutex> lk(m_lock);
        m_waiting++;
        m_cv.notify_all();
        m_cv.wait(lk, [this] { return m_open; });
    }
    // The number of arrivals so far, not of those still blocked; it does not go down when the door
    // opens.
    int Waiting()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_waiting;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_open = false;
    int m_waiting = 0;
};

class FakeCamera : public GuideCamera
{
public:
    using GuideCamera::Capture;

    bool HasNonGuiCapture() override { return nonGui; }
    // Records the call, then waits at the gate, then runs the hook, so a hook acts only after the
    // gate has opened. The frame is filled even when the capture is to fail: a test can then tell
    // that a failed frame was left alone because of the result, not for want of pixels.
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override
    {
        captures++;
        onMainThread = wxThread::IsMain();
        lastDuration = duration;
        lastSubframe = subframe;
        lastRecon = recon;
        if (gate)
            gate->Pass();
        if (during)
            during();
        if (img.Init(5, 5))
            return true;
        for (int i = 0; i < img.NPixels; ++i)
            img.Pixels[i] = 100;
        img.Pixel(2, 2) = 60000; // one hot pixel
        return fail;
    }
    bool ConnectCamera() override { return false; }
    bool DisconnectCamera() override { return false; }

    bool nonGui = true;
    bool fail = false;
    Gate *gate = nullptr;
    std::function<void()> during; // runs inside the capture, on whichever thread captures
    // Atomic because tests may read these while the worker is in a capture. The plain fields below
    // are read only once the completion has been received.
    std::atomic<int> captures{0};
    std::atomic<bool> onMainThread{false};
    int lastDuration = 0;
    wxRect lastSubframe;
    bool lastRecon = false;
};

class FakeMount : public qortest::MountStub
{
public:
    // Records the arguments before it waits or throws, so they can be checked after a failed move
    // too. A throw skips the return, and the worker then has no result from the device.
    MOVE_RESULT Move(const Point &endpoint, bool normalMove) override
    {
        moves++;
        onMainThread = wxThread::IsMain();
        lastEndpoint = endpoint;
        lastNormal = normalMove;
        if (gate)
            gate->Pass();
        if (raise)
            throw ERROR_INFO("driver gave up");
        return result;
    }
    // Unlike Move, this neither waits at the gate nor throws.
    MOVE_RESULT CalibrationMove(GUIDE_DIRECTION direction, int amount) override
    {
        calMoves++;
        onMainThread = wxThread::IsMain();
        lastDirection = direction;
        lastAmount = amount;
        return result;
    }
    // This name turns up in the log lines that the tests look for.
    wxString GetMountClassName() const override { return "scope"; }
    bool HasNonGuiMove() override { return nonGui; }

    bool nonGui = true;
    bool raise = false;
    MOVE_RESULT result = MOVE_OK;
    Gate *gate = nullptr;
    std::atomic<int> moves{0};
    std::atomic<int> calMoves{0};
    std::atomic<bool> onMainThread{false};
    Point lastEndpoint;
    bool lastNormal = false;
    GUIDE_DIRECTION lastDirection = NONE;
    int lastAmount = 0;
};

struct Completion
{
    int id;
    int value;
    // Holds a usImage or a Mount depending on the id, and is only compared by address.
    void *payload;
};

// Stands in for the main frame: serves the GUI-thread requests as the frame does and records
// what the worker sends back.
class FakeFrame : public wxEvtHandler, public WorkerThreadHost
{
public:
    // The worker posts to this handler, so the three functions run on the main thread when the
    // event loop turns. That is why the vectors below need no lock.
    FakeFrame()
    {
        Bind(wxEVT_THREAD, &FakeFrame::OnThreadEvent, this);
        Bind(FRAME_CAPTURE_REQUEST_EVENT, &FakeFrame::OnRequestExposure, this);
        Bind(FRAME_MOVE_REQUEST_EVENT, &FakeFrame::OnRequestMountMove, this);
    }

    int GetTimeLapse() const override { return timeLapse; }
    int GetNoiseReductionMethod() const override { return noiseReduction; }

    void OnThreadEvent(wxThreadEvent &evt)
    {
        // The payload has to be read as the type it was stored with. Only a finished exposure
        // carries an image; other ids are read as a mount.
        void *payload = evt.GetId() == WORKER_EXPOSE_DONE_EVENT_ID ? (void *)evt.GetPayload<usImage *>()
                                                                   : (void *)evt.GetPayload<Mount *>();
        done.push_back({evt.GetId(), evt.GetInt(), payload});
    }

    // Does a capture on the main thread for a worker that is blocked on the semaphore. The result
    // is stored before the Post, and args is not touched afterwards, because the worker may then
    // go on and drop it.
    void OnRequestExposure(wxCommandEvent &evt)
    {
        requestIds.push_back(evt.GetId());
        auto *args = static_cast<WORKER_EXPOSE_ARGS *>(evt.GetClientData());
        args->captureFailed = pCamera->Capture(args->exposureMs, *args->pImage, args->subframe, true);
        args->pDoneSemaphore->Post();
    }

    // The same handshake for moves: the flag picks the kind of move, the result is written back,
    // and the Post comes last.
    void OnRequestMountMove(wxCommandEvent &evt)
    {
        requestIds.push_back(evt.GetId());
        auto *args = static_cast<WORKER_MOVE_ARGS *>(evt.GetClientData());
        if (args->calibrationMove)
            args->result = args->pMoveMount->CalibrationMove(args->direction, args->durationMs);
        else
            args->result = args->pMoveMount->Move(args->endpoint, args->normalMove);
        args->pDoneSemaphore->Post();
    }

    // Atomic because the worker reads these while a test may be changing them.
    std::atomic<int> timeLapse{0};
    std::atomic<int> noiseReduction{0};
    std::vector<Completion> done;
    std::vector<int> requestIds;
};

// Runs the event loop until `cond` holds; the limit only keeps a broken test from hanging.
bool WaitFor(const std::function<bool()> &cond)
{
    // Yielding is essential, not just a way to pass time: completions and GUI-thread requests are
    // served only while the main thread turns its event loop.
    return qor::WaitWhileYielding(cond, 20000, 1);
}

// Serves whatever the worker has queued so far.
void Drain()
{
    // Several turns, since serving one event may queue another. It does not wait for the worker,
    // so a test calls it once the worker has ended and can send nothing more.
    for (int i = 0; i < 3; ++i)
        qor::SafeYield();
}

class WorkerThreadTest : public qortest::QorTest
{
protected:
    // Starts a worker for each test, with the frame both as the receiver of its events and as the
    // host it asks for settings. The global camera must be set first, as exposures go through it.
    void SetUp() override
    {
        QorTest::SetUp();
        pCamera = &camera;
        ASSERT_FALSE(LaunchWorkerThread(worker, &frame, &frame));
        ASSERT_NE(worker, nullptr);
    }

    // The worker has to end before the images are deleted, because a request still queued or
    // running may point to one. A test that has stopped its worker leaves the pointer null.
    void TearDown() override
    {
        if (worker)
        {
            EXPECT_FALSE(StopWorkerThreadAndWait(worker, kEndsWithinMs));
        }
        for (usImage *img : images)
            delete img;
        QorTest::TearDown();
    }

    // The fixture owns the image, so it outlives the test body and any request that still refers
    // to it.
    usImage *NewImage()
    {
        images.push_back(new usImage);
        return images.back();
    }

    FakeFrame frame;
    FakeCamera camera;
    FakeMount mount;
    WorkerThread *worker = nullptr;
    std::vector<usImage *> images;
};

TEST_F(WorkerThreadTest, MovesOvertakeWaitingExposures)
{
    Gate gate;
    camera.gate = &gate;
    usImage *first = NewImage();
    usImage *second = NewImage();

    worker->EnqueueExpose(first, 100, wxRect(1, 2, 3, 4));
    // The worker must really be inside the first capture before more is queued; otherwise the move
    // could overtake that one as well and the order would prove nothing.
    ASSERT_TRUE(WaitFor([&] { return gate.Waiting() == 1; }));
    worker->EnqueueExpose(second, 200, wxRect());
    worker->EnqueueMove(&mount, Point(1.5, -2.0), false);
    gate.Open();

    ASSERT_TRUE(WaitFor([&] { return frame.done.size() == 3; }));
    EXPECT_EQ(frame.done[0].id, WORKER_EXPOSE_DONE_EVENT_ID);
    EXPECT_EQ(frame.done[0].payload, first);
    EXPECT_EQ(frame.done[1].id, WORKER_MOVE_DONE_EVENT_ID);
    EXPECT_EQ(frame.done[1].payload, &mount);
    EXPECT_EQ(frame.done[2].id, WORKER_EXPOSE_DONE_EVENT_ID);
    EXPECT_EQ(frame.done[2].payload, second);
    for (const Completion &c : frame.done)
        EXPECT_EQ(c.value, 0);

    // The duration is from the second exposure, which shows that it was the last to run.
    EXPECT_EQ(camera.lastDuration, 200);
    EXPECT_TRUE(camera.lastRecon);
    EXPECT_FALSE(camera.onMainThread);
    EXPECT_FALSE(mount.onMainThread);
    EXPECT_DOUBLE_EQ(mount.lastEndpoint.X, 1.5);
    EXPECT_FALSE(mount.lastNormal);

    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("Enqueuing Move request for scope (1.50, -2.00)"));
    EXPECT_TRUE(log.Contains("worker thread servicing REQUEST_EXPOSE 100"));
    // An ordinary move has no direction of its own and is logged with dir 0.
    EXPECT_TRUE(log.Contains("worker thread servicing REQUEST_MOVE scope dir 0 (1.50, -2.00)"));
}

TEST_F(WorkerThreadTest, TerminateOvertakesWaitingExposures)
{
    Gate gate;
    camera.gate = &gate;
    worker->EnqueueExpose(NewImage(), 100, wxRect());
    ASSERT_TRUE(WaitFor([&] { return gate.Waiting() == 1; }));
    worker->EnqueueExpose(NewImage(), 100, wxRect());
    worker->EnqueueTerminate();
    gate.Open();

    ASSERT_TRUE(WaitFor([&] { return !worker->IsAlive(); }));
    // The exposure that was waiting never reaches the camera. It is dropped without a completion
    // too, so only the first one is counted below.
    EXPECT_EQ(camera.captures, 1);
    // Stopping a worker that has already ended still counts as success, and clears the pointer.
    EXPECT_FALSE(StopWorkerThreadAndWait(worker, kEndsWithinMs));
    EXPECT_EQ(worker, nullptr);
    Drain();
    ASSERT_EQ(frame.done.size(), 1u);
    EXPECT_TRUE(ReadDebugLog().Contains("worker thread servicing REQUEST_TERMINATE"));
}

TEST_F(WorkerThreadTest, StopBeforeAnExposureEndsItAtOnce)
{
    // Hold the worker in a move so the exposure waits while the stop is set.
    Gate gate;
    mount.gate = &gate;
    worker->EnqueueMove(&mount, Point(1, 1), true);
    ASSERT_TRUE(WaitFor([&] { return gate.Waiting() == 1; }));
    usImage *stopped = NewImage();
    worker->EnqueueExpose(stopped, 100, wxRect());
    // Set after the exposure is queued, because queuing one clears the stop. The move ahead of it
    // keeps the worker busy until both are in place.
    worker->SetInterruptBits(INTERRUPT_STOP);
    gate.Open();

    ASSERT_TRUE(WaitFor([&] { return frame.done.size() == 2; }));
    EXPECT_EQ(frame.done[1].id, WORKER_EXPOSE_DONE_EVENT_ID);
    EXPECT_EQ(frame.done[1].payload, stopped);
    EXPECT_EQ(frame.done[1].value, EXPOSE_INTERRUPTED);
    // The interrupt is noticed before the camera is asked for anything.
    EXPECT_EQ(camera.captures, 0);
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("Time lapse interrupted by a stop"));
    // An interrupted wait is an expected end and must not be logged as a thrown error.
    EXPECT_FALSE(log.Contains("Error thrown from worker_thread:138"));

    // The next enqueue clears the stop.
    usImage *next = NewImage();
    worker->EnqueueExpose(next, 100, wxRect());
    ASSERT_TRUE(WaitFor([&] { return frame.done.size() == 3; }));
    EXPECT_EQ(frame.done[2].payload, next);
    EXPECT_EQ(frame.done[2].value, 0);
    EXPECT_EQ(camera.captures, 1);
}

TEST_F(WorkerThreadTest, GuiThreadCaptureEndsLikeWorkerCapture)
{
    // Each outcome is tried on both paths: the worker calling the camera itself, and the frame
    // doing it on request. The completion must look the same either way.
    struct Case
    {
        bool nonGui;
        bool fail;
        const char *logLine;
    } cases[] = {
        {true, false, "Handling exposure in thread"},
        {true, true, "Error thrown from worker_thread:149->Capture failed"},
        {false, false, "Handling exposure in myFrame"},
        {false, true, "Handling exposure in myFrame"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.logLine);
        camera.nonGui = c.nonGui;
        camera.fail = c.fail;
        frame.done.clear();
        frame.requestIds.clear();
        usImage *img = NewImage();
        worker->EnqueueExpose(img, 300, wxRect(4, 5, 6, 7));

        ASSERT_TRUE(WaitFor([&] { return frame.done.size() == 1; }));
        EXPECT_EQ(frame.done[0].id, WORKER_EXPOSE_DONE_EVENT_ID);
        EXPECT_EQ(frame.done[0].payload, img);
        EXPECT_EQ(frame.done[0].value, c.fail ? 1 : 0);
        // A camera that cannot capture off the GUI thread must be called on the main one, and the
        // other kind on the worker.
        EXPECT_EQ(camera.onMainThread, !c.nonGui);
        EXPECT_EQ(camera.lastSubframe, wxRect(4, 5, 6, 7));
        EXPECT_EQ(camera.lastDuration, 300);
        // A request to the frame carries the worker's thread id. A capture made by the worker
        // itself sends none.
        if (c.nonGui)
            EXPECT_TRUE(frame.requestIds.empty());
        else
            EXPECT_EQ(frame.requestIds, std::vector<int>{int(worker->GetId())});
        EXPECT_TRUE(ReadDebugLog().Contains(c.logLine));
    }
}

// A driver that sees the stop gives its exposure up and answers failure; the frame must hear
// that a stop ended it, not a fault. A capture that finishes despite the stop is a good frame.
TEST_F(WorkerThreadTest, AStopThatCutsTheCaptureShortIsNoFailure)
{
    struct Case
    {
        bool nonGui;
        bool stop;
        bool fail;
        int expected;
    } cases[] = {
        {true, true, true, EXPOSE_INTERRUPTED},  {false, true, true, EXPOSE_INTERRUPTED},
        {true, true, false, EXPOSE_OK},          {true, false, true, EXPOSE_FAILED},
        {false, false, true, EXPOSE_FAILED},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "nonGui " << c.nonGui << " stop " << c.stop << " fail " << c.fail);
        camera.nonGui = c.nonGui;
        camera.fail = c.fail;
        // The stop is raised from inside the capture, past the point where a pending one would
        // prevent it from starting. It needs no clearing between cases, as the next enqueue does
        // that.
        camera.during = [&] {
            if (c.stop)
                worker->SetInterruptBits(INTERRUPT_STOP);
        };
        frame.done.clear();
        // The log grows over the cases, so only the text added by this one is searched.
        size_t logFrom = ReadDebugLog().size();
        worker->EnqueueExpose(NewImage(), 100, wxRect());

        ASSERT_TRUE(WaitFor([&] { return frame.done.size() == 1; }));
        EXPECT_EQ(frame.done[0].value, c.expected);
        wxString log = ReadDebugLog().Mid(logFrom);
        EXPECT_EQ(log.Contains("Capture interrupted by a stop"), c.expected == EXPOSE_INTERRUPTED);
        // A failure on the GUI-thread path is reported in the completion but not logged with these
        // words.
        EXPECT_EQ(log.Contains("Capture failed"), c.nonGui && c.expected == EXPOSE_FAILED);
    }
}

// The method in force when the capture ends is the one applied, as the user set it meanwhile.
TEST_F(WorkerThreadTest, NoiseReductionIsReadAfterTheCapture)
{
    frame.noiseReduction = 0;
    // Changes the method while the exposure is already running. Had it been read at the enqueue,
    // no filter would apply and Max would be 60000.
    camera.during = [&] { frame.noiseReduction = 2; };
    usImage *img = NewImage();
    worker->EnqueueExpose(img, 100, wxRect());
    ASSERT_TRUE(WaitFor([&] { return frame.done.size() == 1; }));
    EXPECT_EQ(img->Max, 100) << "the median removes the hot pixel";
}

TEST_F(WorkerThreadTest, MoveResultsReachTheFrame)
{
    // The expected numbers are 0 for MOVE_OK, 1 for MOVE_ERROR and 2 for MOVE_STOP_GUIDING. In the
    // raised case the device is set to answer MOVE_OK, but the throw comes first, so the worker
    // has to report 1 by itself.
    struct Case
    {
        const char *name;
        bool nonGui;
        bool calibration;
        Mount::MOVE_RESULT deviceResult;
        bool raise;
        int expected;
        const char *logLine;
    } cases[] = {
        {"thread move", true, false, Mount::MOVE_OK, false, 0, "endpoint = (2.00, 3.00)"},
        {"thread stop guiding", true, false, Mount::MOVE_STOP_GUIDING, false, 2,
         "Error thrown from worker_thread:276->Move failed"},
        {"raised without a result", true, false, Mount::MOVE_OK, true, 1, "driver gave up"},
        {"thread calibration error", true, true, Mount::MOVE_ERROR, false, 1,
         "Error thrown from worker_thread:265->CalibrationMove failed"},
        {"gui stop guiding", false, false, Mount::MOVE_STOP_GUIDING, false, 2,
         "Error thrown from worker_thread:302->myFrame handled move failed"},
        {"gui calibration", false, true, Mount::MOVE_OK, false, 0, "Sending move to myFrame"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        mount.nonGui = c.nonGui;
        mount.result = c.deviceResult;
        mount.raise = c.raise;
        frame.done.clear();
        if (c.calibration)
            worker->EnqueueCalibrationMove(&mount, WEST, 750);
        else
            worker->EnqueueMove(&mount, Point(2, 3), true);

        ASSERT_TRUE(WaitFor([&] { return frame.done.size() == 1; }));
        EXPECT_EQ(frame.done[0].id, WORKER_MOVE_DONE_EVENT_ID);
        EXPECT_EQ(frame.done[0].payload, &mount);
        EXPECT_EQ(frame.done[0].value, c.expected);
        // As with captures, the device decides which thread makes the call.
        EXPECT_EQ(mount.onMainThread, !c.nonGui);
        if (c.calibration)
        {
            EXPECT_EQ(mount.lastDirection, WEST);
            EXPECT_EQ(mount.lastAmount, 750);
        }
        wxString log = ReadDebugLog();
        EXPECT_TRUE(log.Contains(c.logLine));
        EXPECT_TRUE(log.Contains(wxString::Format("move complete, result=%d", c.expected)));
    }
    // A calibration move carries no endpoint.
    EXPECT_TRUE(ReadDebugLog().Contains("worker thread servicing REQUEST_MOVE scope dir 3 (0.00, 0.00)"));
    // One calibration on the worker and one through the frame; ordinary moves must not be counted
    // here.
    EXPECT_EQ(mount.calMoves, 2);
}

TEST_F(WorkerThreadTest, NoiseReductionAndStatisticsFollowGoodCapturesOnly)
{
    // Method 1 gives (60000 + 300) / 4 = 15075, the mean of a 2x2 block that holds the hot pixel.
    // In the failed case the camera still fills the pixels, so a Max of 0 shows that CalcStats did
    // not run.
    struct Case
    {
        int method;
        bool fail;
        int expectedMax;
    } cases[] = {
        {0, false, 60000},
        {1, false, (60000 + 3 * 100) / 4}, // the hot pixel averaged with its neighbours
        {2, false, 100},                   // removed by the median
        {3, false, 60000},                 // unknown methods filter nothing
        {2, true, 0},                      // a failed capture is left alone: no statistics
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.method);
        frame.noiseReduction = c.method;
        camera.fail = c.fail;
        frame.done.clear();
        // A new image for each case, so a Max from the case before cannot be mistaken for this
        // one's.
        usImage *img = NewImage();
        worker->EnqueueExpose(img, 100, wxRect());
        ASSERT_TRUE(WaitFor([&] { return frame.done.size() == 1; }));
        EXPECT_EQ(img->Max, c.expectedMax);
        if (!c.fail)
        {
            EXPECT_NE(img->StartTime, 0);
        }
    }
}

TEST_F(WorkerThreadTest, StopServesTheGuiThreadWhileItWaits)
{
    // The worker is blocked on a GUI-thread capture when the stop begins; only the stop's
    // own event-loop turns can answer it.
    camera.nonGui = false;
    worker->EnqueueExpose(NewImage(), 100, wxRect());
    // Polls with a plain sleep on purpose. WaitFor would turn the event loop and answer the
    // request before the stop begins. The limit is 12000 x 5 ms, one minute.
    for (int i = 0; i < 12000 && !ReadDebugLog().Contains("Handling exposure in myFrame"); ++i)
        wxMilliSleep(5);

    EXPECT_FALSE(StopWorkerThreadAndWait(worker, kEndsWithinMs));
    EXPECT_EQ(worker, nullptr);
    EXPECT_EQ(camera.captures, 1);
    EXPECT_TRUE(camera.onMainThread);
    Drain();
    ASSERT_EQ(frame.done.size(), 1u);
    // The capture served during the stop still ends as a good one, and its completion is
    // delivered.
    EXPECT_EQ(frame.done[0].value, 0);
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("StopWorkerThread() threadExitCode=0"));
    EXPECT_TRUE(log.Contains("WorkerThread::Entry() ends"));
    EXPECT_FALSE(log.Contains("did not terminate"));
}

TEST_F(WorkerThreadTest, AWorkerThatDoesNotEndIsAbandonedNotKilled)
{
    Gate gate;
    camera.gate = &gate;
    worker->EnqueueExpose(NewImage(), 100, wxRect());
    ASSERT_TRUE(WaitFor([&] { return gate.Waiting() == 1; }));

    // The one-second wait passes on a manual clock.
    qor::ManualClock clock;
    qor::SetClock(&clock);
    // True means that the worker did not end in time. The call returns although the thread is
    // still blocked at the gate.
    EXPECT_TRUE(StopWorkerThreadAndWait(worker));
    // Restored before the next WaitFor, whose time limit needs a clock that moves by itself.
    qor::SetClock(nullptr);
    // The caller loses its pointer although the thread lives on; the worker is now kept among the
    // abandoned ones until it can be reaped.
    EXPECT_EQ(worker, nullptr);
    // Whatever the message says, the thread is not killed: the steps below still run it to its
    // end.
    EXPECT_TRUE(ReadDebugLog().Contains("thread did not terminate, force kill"));
    EXPECT_EQ(ReapAbandonedWorkers(), 1u);

    // Released, the worker finishes its capture, tells no one, and ends on the termination.
    gate.Open();
    // Each call reports how many abandoned workers are left, so it is repeated until none is. The
    // thread has to be gone before the gate, camera and frame it uses are destroyed.
    ASSERT_TRUE(WaitFor([] { return ReapAbandonedWorkers() == 0; }));
    Drain();
    EXPECT_TRUE(frame.done.empty());
    EXPECT_TRUE(ReadDebugLog().Contains("WorkerThread::Entry() ends"));
}

TEST_F(WorkerThreadTest, LaunchKeepsALiveWorkerAndReplacesAnEndedOne)
{
    WorkerThread *live = worker;
    // Launching again is harmless while the worker lives: it succeeds and keeps the same object,
    // along with its queue.
    EXPECT_FALSE(LaunchWorkerThread(worker, &frame, &frame));
    EXPECT_EQ(worker, live);

    worker->EnqueueTerminate();
    // The worker has ended but the pointer is not null, so the launch has to ask whether the
    // thread is alive, not just whether there is one.
    ASSERT_TRUE(WaitFor([&] { return !worker->IsAlive(); }));
    EXPECT_FALSE(LaunchWorkerThread(worker, &frame, &frame));
    ASSERT_NE(worker, nullptr);
    EXPECT_TRUE(worker->IsAlive());
    worker->EnqueueExpose(NewImage(), 100, wxRect());
    ASSERT_TRUE(WaitFor([&] { return frame.done.size() == 1; }));
    // The ended worker is deleted by the launch that replaces it; the new one is still running at
    // this point.
    EXPECT_TRUE(ReadDebugLog().Contains("WorkerThread destructor called"));
}

// Needs no camera, frame or running worker, so it does without the larger fixture.
class InterruptibleSleepTest : public qortest::QorTest
{
};

// Records each slice slept and lets a test raise interrupt bits during one of them.
class SliceClock : public qor::ClockSource
{
public:
    int64_t SteadyMs() override { return m_now; }
    int64_t WallSeconds() override { return m_now / 1000; }
    int64_t WallMs() override { return m_now; }
    // Moves time on by exactly the slice asked for, so long waits end at once and the slices can
    // be compared. Bits are raised at the end of a slice, which means the sleeper can notice them
    // only after it. With raiseAtSlice at -1 no slice matches.
    void SleepMs(int64_t ms) override
    {
        slices.push_back(int(ms));
        m_now += ms;
        if (int(slices.size()) - 1 == raiseAtSlice)
            word->fetch_or(raiseBits);
    }

    std::vector<int> slices;
    std::atomic<int> *word = nullptr;
    int raiseAtSlice = -1;
    int raiseBits = 0;

private:
    int64_t m_now = 0;
};

TEST_F(InterruptibleSleepTest, SleepsInSlicesAndHonoursTheMask)
{
    // The result holds only the bits that the mask lets through: when 3 is raised under mask 1,
    // the answer is 1. With mask 2 and the stop pending, 5000 ms run on until the terminate comes
    // in the third slice, at 300 ms. Off a worker, pending bits count for nothing and the whole
    // time is slept.
    struct Case
    {
        const char *name;
        int ms;
        int mask;
        int pending;
        int raiseAtSlice;
        int raiseBits;
        bool onWorker;
        int expected;
        std::vector<int> slices;
    } cases[] = {
        {"zero, nothing pending", 0, 3, 0, -1, 0, true, 0, {}},
        {"zero returns pending at once", 0, 3, 1, -1, 0, true, 1, {}},
        {"negative does not sleep", -5, 3, 2, -1, 0, true, 2, {}},
        {"short wait in one piece", 50, 3, 0, -1, 0, true, 0, {50}},
        {"short wait, masked-out bit", 50, 1, 2, -1, 0, true, 0, {50}},
        {"last slice is what is left", 250, 3, 0, -1, 0, true, 0, {100, 100, 50}},
        {"stop seen after its slice", 250, 3, 0, 0, 1, true, 1, {100}},
        {"terminate sets both bits", 250, 1, 0, 1, 3, true, 1, {100, 100}},
        {"stop ignored by a terminate-only wait", 5000, 2, 1, 2, 2, true, 2, {100, 100, 100}},
        {"not a worker: full time", 300, 3, 3, -1, 0, false, 0, {100, 100, 100}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::atomic<int> word{c.pending};
        SliceClock clock;
        clock.word = &word;
        clock.raiseAtSlice = c.raiseAtSlice;
        clock.raiseBits = c.raiseBits;
        qor::SetClock(&clock);
        int got;
        if (c.onWorker)
        {
            // Ties the word to this thread for the length of the block, which makes the test's own
            // thread pass for a worker.
            WorkerInterruptScope scope(&word);
            got = InterruptibleSleep(c.ms, c.mask);
        }
        else
            got = InterruptibleSleep(c.ms, c.mask);
        qor::SetClock(nullptr);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(clock.slices, c.slices);
    }

    // A terminate-only wait with only a stop pending runs its whole length.
    std::atomic<int> word{INTERRUPT_STOP};
    SliceClock clock;
    qor::SetClock(&clock);
    {
        WorkerInterruptScope scope(&word);
        EXPECT_EQ(InterruptibleSleep(5000, INTERRUPT_TERMINATE), 0);
    }
    qor::SetClock(nullptr);
    // Fifty slices of 100 ms make up the full 5000.
    EXPECT_EQ(clock.slices, std::vector<int>(50, 100));
}

TEST_F(InterruptibleSleepTest, InterruptWordBelongsToTheCallingWorker)
{
    // A thread with no word tied to it sees nothing pending.
    EXPECT_EQ(WorkerThread::PendingInterrupts(), 0);
    EXPECT_EQ(WorkerThread::TerminateRequested(), 0);

    // Enqueues clear the stop but never the terminate.
    WorkerThread worker(nullptr, nullptr);
    // This worker is never started, so nothing takes requests from its queue and the bits change
    // only through the calls made here.
    worker.SetInterruptBits(INTERRUPT_STOP);
    usImage img;
    worker.EnqueueExpose(&img, 10, wxRect());
    EXPECT_EQ(worker.GetInterruptBits(), 0);
    worker.EnqueueTerminate();
    // A terminate sets the stop bit too, so that waits which look only for a stop also end.
    EXPECT_EQ(worker.GetInterruptBits(), INTERRUPT_STOP | INTERRUPT_TERMINATE);
    worker.EnqueueExpose(&img, 10, wxRect());
    // A late exposure must not cancel the termination; only the stop bit goes.
    EXPECT_EQ(worker.GetInterruptBits(), INTERRUPT_TERMINATE);

    std::atomic<int> word{INTERRUPT_STOP | INTERRUPT_TERMINATE};
    std::atomic<int> other{INTERRUPT_STOP};
    {
        WorkerInterruptScope scope(&word);
        EXPECT_EQ(WorkerThread::PendingInterrupts(), 3);
        // The answer is the bit itself, not 1, even with the stop set beside it.
        EXPECT_EQ(WorkerThread::TerminateRequested(), INTERRUPT_TERMINATE);
        {
            // Scopes nest: the inner word hides the outer one, and has only the stop set, so no
            // terminate is seen. The outer word is back once the block ends.
            WorkerInterruptScope inner(&other);
            EXPECT_EQ(WorkerThread::TerminateRequested(), 0);
        }
        EXPECT_EQ(WorkerThread::PendingInterrupts(), 3);
        // Another thread does not see this one's word.
        int seen = -1;
        // The word is kept per thread, so a thread started while the scope is open still begins
        // without one.
        std::thread t([&] { seen = WorkerThread::PendingInterrupts(); });
        t.join();
        EXPECT_EQ(seen, 0);
    }
    // With the last scope gone, the thread is back to having no word, although the bits in it are
    // still set.
    EXPECT_EQ(WorkerThread::PendingInterrupts(), 0);
}

} // namespace
