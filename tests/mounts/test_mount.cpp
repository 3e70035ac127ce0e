// The mount base: axis transforms, pulse amounts, the request count, the guide algorithms it
// owns, and the guide move with its step record.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <wx/app.h>
#include <wx/event.h>

#include "core/configstore.h"
#include "core/worker_thread.h"
#include "mounts/mount_fakes.h"
#include "support/assert_capture.h"

using namespace qortest;

namespace {

// The fixture owns one fresh TestScope for each test and keeps a plain pointer beside it for short
// calls. The scope starts unconnected and uncalibrated until a test calls Calibrate.
class MountBaseTest : public MountTest
{
protected:
    // Connected and calibrated with the given axis angles (degrees) and rates.
    void Calibrate(double xDeg, double yDeg, double xRate = 0.005, double yRate = 0.005)
    {
        // A calibration counts only while the mount is connected, so connecting comes first.
        // Repeated calls in one test skip it and just replace the calibration.
        if (!scope->IsConnected())
            scope->Connect();
        // A fatal assertion inside a helper leaves the helper, not the test, so the test body
        // would go on after a refused calibration.
        ASSERT_FALSE(scope->SetCalibration(Rad(xDeg), Rad(yDeg), xRate, yRate, 0.0, PIER_SIDE_UNKNOWN));
    }

    void SetUp() override
    {
        // The base must be set up first, because a TestScope reads its guide algorithm types from
        // the profile when constructed.
        MountTest::SetUp();
        m_scope = std::make_unique<TestScope>();
        scope = m_scope.get();
    }
    void TearDown() override
    {
        // The scope goes before the base fixture is torn down, the reverse of the order in SetUp.
        m_scope.reset();
        MountTest::TearDown();
    }

    std::unique_ptr<TestScope> m_scope;
    TestScope *scope = nullptr;
};

// Angles are in degrees; camera is the input offset and mount the expected pair along the
// calibrated X and Y axes.
struct TransformCase
{
    double xDeg, yDeg;
    Point camera;
    Point mount;
};

TEST_F(MountBaseTest, CameraToMountFollowsTheCalibratedAxes)
{
    const TransformCase cases[] = {
        {0, 90, Point(0, 1), Point(0, 1)},
        {30, 120, Point(1, 0), Point(0.8660, -0.5)},
        {-45, 45, Point(1, 1), Point(0, 1.41421)},
        {180, 270, Point(2, 0), Point(-2, 0)},
        // Y axis 0.1 rad short of a quarter turn: the Y part feels the error, X does not.
        {0, 90 - Deg(0.1), Point(0, 1), Point(0, 0.99500)},
        // Mirrored Y axis (clockwise from X).
        {0, -90, Point(0, 1), Point(0, -1)},
        {10, 100, Point(0, 0), Point(0, 0)},
    };
    for (const auto &c : cases)
    {
        Calibrate(c.xDeg, c.yDeg);
        Point m;
        ASSERT_FALSE(scope->CameraToMount(c.camera, m));
        EXPECT_TRUE(m.IsValid());
        // The tolerance matches the table, which is written to four or five decimals.
        EXPECT_NEAR(m.X, c.mount.X, 1e-4) << c.xDeg << "/" << c.yDeg;
        EXPECT_NEAR(m.Y, c.mount.Y, 1e-4) << c.xDeg << "/" << c.yDeg;
    }
}

// The round trip is checked with Y exactly a quarter turn from X on either side, where the inverse
// is exact. The zero vector is included because it has no direction but must still count as valid.
TEST_F(MountBaseTest, MountToCameraInvertsOrthogonalAndMirroredAxes)
{
    for (double xDeg : {0.0, 30.0, 135.0, -100.0})
    {
        for (double yOffset : {90.0, -90.0})
        {
            Calibrate(xDeg, xDeg + yOffset);
            for (const Point &camera : {Point(3, -2), Point(-1.5, 0.25), Point(0, 0)})
            {
                Point m, back;
                ASSERT_FALSE(scope->CameraToMount(camera, m));
                ASSERT_FALSE(scope->MountToCamera(m, back));
                EXPECT_NEAR(back.X, camera.X, 1e-9) << xDeg << " " << yOffset;
                EXPECT_NEAR(back.Y, camera.Y, 1e-9) << xDeg << " " << yOffset;
            }
        }
    }
    // An error of 3 rad counts as a mirrored axis.
    Calibrate(0, Deg(M_PI / 2 - 3.0));
    Point c;
    ASSERT_FALSE(scope->MountToCamera(Point(0, 1), c));
    // The calibrated Y axis itself would give sin(pi/2 - 3) = -0.98999. Getting -1 within 1e-9
    // shows that the inverse treats the axis as exactly mirrored and ignores the remaining 0.14
    // rad.
    EXPECT_NEAR(c.X, 0.0, 1e-9);
    EXPECT_NEAR(c.Y, -1.0, 1e-9);
}

TEST_F(MountBaseTest, InvalidVectorsAreRefused)
{
    Calibrate(0, 90);
    // The output starts valid, so the checks below prove that the refused transform marks it
    // invalid and does not merely leave it alone.
    Point out(1, 1);
    EXPECT_TRUE(scope->CameraToMount(Point(), out));
    EXPECT_FALSE(out.IsValid());
    out.SetXY(1, 1);
    EXPECT_TRUE(scope->MountToCamera(Point(), out));
    EXPECT_FALSE(out.IsValid());
    // A refused vector stops the move before any output: no pulse is sent and no step record
    // reaches the log.
    EXPECT_EQ(scope->Move(Point(), true), Mount::MOVE_ERROR);
    EXPECT_TRUE(scope->pulses.empty());
    EXPECT_TRUE(log.steps.empty());
    wxString text = ReadDebugLog();
    // The number after "mount:" is part of the text compared, so a change to it in the mount code
    // must be made here too. The Move failure logs its own message on top of the one from the
    // transform.
    EXPECT_TRUE(text.Contains("Error thrown from mount:741->invalid cameraVectorEndPoint"));
    EXPECT_TRUE(text.Contains("Error thrown from mount:784->invalid mountVectorEndPoint"));
    EXPECT_TRUE(text.Contains("Error thrown from mount:587->Unable to transform camera coordinates"));
}

// Disconnecting hides the calibration without discarding it: the getters return 0 until the next
// Connect, which brings back the same rates without a new SetCalibration.
TEST_F(MountBaseTest, CalibrationIsOnlyInForceWhileConnected)
{
    EXPECT_EQ(scope->GetDeclination(), 0.0);
    Calibrate(10, 100, 0.004, 0.006);
    EXPECT_DOUBLE_EQ(scope->GetXRate(), 0.004);
    EXPECT_NEAR(scope->GetYAngle(), Rad(100), 1e-12);
    scope->Disconnect();
    EXPECT_FALSE(scope->IsCalibrated());
    EXPECT_EQ(scope->GetXRate(), 0.0);
    EXPECT_EQ(scope->GetYAngle(), 0.0);
    scope->Connect();
    EXPECT_DOUBLE_EQ(scope->GetXRate(), 0.004);
    // A lower bound, so extra refreshes of the frame do not fail the test.
    EXPECT_GE(frame.refreshes, 3);
}

// Each bad rate is tried on X and then on Y. NaN needs its own case, as a plain "rate <= 0" test
// is false for it and would let it through.
TEST_F(MountBaseTest, UnusableRatesAreNeverStored)
{
    Calibrate(0, 90, 0.005, 0.005);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {0.0, -0.01, inf, nan})
    {
        EXPECT_TRUE(scope->SetCalibration(0, M_PI / 2, bad, 0.005, 0, PIER_SIDE_EAST));
        EXPECT_TRUE(scope->SetCalibration(0, M_PI / 2, 0.005, bad, 0, PIER_SIDE_EAST));
    }
    EXPECT_TRUE(scope->SetCalibration(nan, M_PI / 2, 0.005, 0.005, 0, PIER_SIDE_EAST));
    // The earlier rate must survive in memory and in the profile, so the values are checked before
    // anything is stored. The default of -1 tells a missing entry from a kept one.
    EXPECT_DOUBLE_EQ(scope->GetXRate(), 0.005);
    EXPECT_DOUBLE_EQ(pConfig->Profile.GetDouble("/scope/calibration/xRate", -1), 0.005);
}

TEST(MoveAmountTest, RoundsHalfUpAndStaysAValidCount)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct
    {
        double distance, rate;
        int amount;
    } cases[] = {
        {0.3, 0.005, 60}, {-0.3, 0.005, 60}, {0.00124, 0.005, 0}, {0.0125, 0.005, 3}, {1.0, 1e-300, INT_MAX},
        {1.0, 0.0, 0},    {1.0, -0.005, 0},  {1.0, nan, 0},       {1.0, inf, 0},      {nan, 0.005, 0},
        {inf, 0.005, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MoveAmount(c.distance, c.rate), c.amount) << c.distance << " / " << c.rate;
}

TEST_F(MountBaseTest, RequestCountIsBoundedBothWays)
{
    // Has to exist before the counts go wrong, so that the failed assertions are collected for the
    // checks instead of being shown.
    AssertCapture asserts;
    scope->IncrementRequestCount();
    scope->IncrementRequestCount();
    EXPECT_TRUE(scope->IsBusy());
    EXPECT_EQ(asserts.Count(), 0u);
    scope->IncrementRequestCount();
    // Two requests may be outstanding and the third trips the assertion. The match is on the text
    // of the condition, so renaming the member changes what must be looked for.
    EXPECT_TRUE(asserts.Saw("m_requestCount <= 2"));
    for (int i = 0; i < 3; ++i)
        scope->DecrementRequestCount();
    EXPECT_FALSE(scope->IsBusy());
    // One decrement too many is reported, and the mount must still read as idle afterwards rather
    // than busy.
    scope->DecrementRequestCount();
    EXPECT_TRUE(asserts.Saw("m_requestCount > 0"));
    EXPECT_FALSE(scope->IsBusy());
}

// Values outside the enums give a fallback text instead of reading past a table. PierSideStr lets
// the caller choose the text for an unknown side, here an empty one.
TEST_F(MountBaseTest, DirectionAndPierSideNames)
{
    EXPECT_EQ(scope->DirectionStr(NONE), "None");
    EXPECT_EQ(scope->DirectionStr(WEST), "West");
    EXPECT_EQ(scope->DirectionChar(SOUTH), "S");
    EXPECT_EQ(scope->DirectionChar(GUIDE_DIRECTION(7)), "?");
    EXPECT_EQ(scope->DirectionStr(GUIDE_DIRECTION(7)), "?");
    EXPECT_EQ(Mount::PierSideStr(PIER_SIDE_WEST), "West");
    EXPECT_EQ(Mount::PierSideStr(PierSide(5)), "Unknown");
    EXPECT_EQ(Mount::PierSideStr(PIER_SIDE_UNKNOWN, ""), "");
}

TEST_F(MountBaseTest, AlgorithmChoiceKeepsTheObjectInForceAndRepairsBadTypes)
{
    // A telescope starts with hysteresis on RA and resist switch on Dec, written back.
    EXPECT_EQ(scope->GetXGuideAlgorithm(), GUIDE_ALGORITHM_HYSTERESIS);
    EXPECT_EQ(scope->GetYGuideAlgorithm(), GUIDE_ALGORITHM_RESIST_SWITCH);
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/XGuideAlgorithm", -5), 1);

    // 99 is planted as a marker. If setting the type already in force wrote to the profile, the
    // marker would be replaced by 1.
    pConfig->Profile.SetInt("/scope/XGuideAlgorithm", 99);
    scope->SetXGuideAlgorithm(GUIDE_ALGORITHM_HYSTERESIS);
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/XGuideAlgorithm", -5), 99) << "same type: nothing written";

    scope->SetYGuideAlgorithm(GUIDE_ALGORITHM_LOWPASS);
    EXPECT_EQ(scope->GetYGuideAlgorithm(), GUIDE_ALGORITHM_LOWPASS);
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/YGuideAlgorithm", -5), 2);

    // 7 names no algorithm, so the mount ends on identity and saves -1. The bad number does not
    // come back at the next start.
    scope->SetYGuideAlgorithm(7);
    EXPECT_EQ(scope->GetYGuideAlgorithm(), GUIDE_ALGORITHM_IDENTITY);
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/YGuideAlgorithm", -5), -1);
    wxString text = ReadDebugLog();
    size_t first = text.find("Error thrown from mount:320->invalid guideAlgorithm");
    ASSERT_NE(first, wxString::npos);
    // Searching from one past the first hit proves that the message was logged at least twice.
    EXPECT_NE(text.find("Error thrown from mount:320->invalid guideAlgorithm", first + 1), wxString::npos);
}

// The bad type is stored before the second scope is constructed, so it is met by the constructor.
// The result is identity and not the telescope's usual resist switch on Dec.
TEST_F(MountBaseTest, StoredBadAlgorithmTypeEndsAsIdentity)
{
    pConfig->Profile.SetInt("/scope/YGuideAlgorithm", 7);
    TestScope other;
    EXPECT_EQ(other.GetYGuideAlgorithm(), GUIDE_ALGORITHM_IDENTITY);
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/YGuideAlgorithm", -5), -1);
}

// --- the guide move ---

class GuideMoveTest : public MountBaseTest
{
protected:
    // Identity algorithms pass the offsets through and axes at 0 and 90 degrees make mount offsets
    // equal camera offsets. At 0.005 px per ms an offset of 0.3 px is then a pulse of 60 ms, which
    // the tests below count on.
    void SetUp() override
    {
        MountBaseTest::SetUp();
        scope->SetXGuideAlgorithm(GUIDE_ALGORITHM_IDENTITY);
        scope->SetYGuideAlgorithm(GUIDE_ALGORITHM_IDENTITY);
        Calibrate(0, 90, 0.005, 0.005);
    }
};

TEST_F(GuideMoveTest, OffsetsBecomePulsesOnTheRightAxes)
{
    // +x is west, +y south; a zero distance goes east / north with nothing sent.
    EXPECT_EQ(scope->Move(Point(0.3, -0.2), true), Mount::MOVE_OK);
    // RA is sent before Dec, so index 0 is the RA pulse. 0.3 / 0.005 = 60 ms and 0.2 / 0.005 = 40
    // ms.
    ASSERT_EQ(scope->pulses.size(), 2u);
    EXPECT_EQ(scope->pulses[0].direction, WEST);
    EXPECT_EQ(scope->pulses[0].ms, 60);
    EXPECT_EQ(scope->pulses[1].direction, NORTH);
    EXPECT_EQ(scope->pulses[1].ms, 40);

    scope->pulses.clear();
    EXPECT_EQ(scope->Move(Point(-0.3, 0.2), true), Mount::MOVE_OK);
    ASSERT_EQ(scope->pulses.size(), 2u);
    EXPECT_EQ(scope->pulses[0].direction, EAST);
    EXPECT_EQ(scope->pulses[1].direction, SOUTH);

    // Two moves leave two records: one for the whole move, not one per axis.
    ASSERT_EQ(log.steps.size(), 2u);
    const GuideStepInfo &step = log.steps[1];
    EXPECT_EQ(step.mountName, "Test Scope");
    EXPECT_EQ(step.durationRA, 60);
    EXPECT_EQ(step.directionNameRA, "East");
    EXPECT_EQ(step.directionNameDec, "South");
    EXPECT_NEAR(step.cameraOffset.X, -0.3, 1e-12);
    EXPECT_NEAR(step.mountOffset.Y, 0.2, 1e-12);
    // Star mass and average distance are not passed to Move; the record picks them up from the
    // state the fixture provides.
    EXPECT_DOUBLE_EQ(step.starMass, 1234.0);
    EXPECT_DOUBLE_EQ(step.avgDist, 0.75);
    EXPECT_EQ(step.aoPos, wxPoint(0, 0));
}

// The status text: a 20-character RA part, Dec from column 30; after 42 blanks without RA.
TEST_F(GuideMoveTest, StatusTextColumns)
{
    scope->Move(Point(-0.3, -0.2), true);
    // The RA part is exactly 20 characters, so ten blanks bring Dec to column 30.
    EXPECT_EQ(frame.LastStatus(1), "East  0.30 px  60 ms" + wxString(' ', 10) + "North 0.20 px 40 ms");

    // 0.00124 px rounds to 0 ms, so the RA part is left out and Dec follows the fixed run of
    // blanks.
    scope->Move(Point(0.00124, 0.5), true);
    EXPECT_EQ(frame.LastStatus(1), wxString(' ', 42) + "South 0.50 px 100 ms");

    // An RA part of 30 characters or more is followed by exactly one blank.
    scope->SetMaxRaDuration(1000000000);
    // 1234567 / 0.005 is 246913400 ms, which the raised limit lets through uncut. The RA text is
    // then 31 characters, past column 30, and must not run into the Dec part.
    scope->Move(Point(-1234567.0, 0.5), true);
    EXPECT_EQ(frame.LastStatus(1), "East 1234567.00 px 246913400 ms South 0.50 px 100 ms");
}

TEST_F(GuideMoveTest, NonNormalMovesSkipAlgorithmsAndDisplays)
{
    scope->SetXGuideAlgorithm(GUIDE_ALGORITHM_HYSTERESIS);
    // A move that is not normal still reaches the guide log and the server. It leaves the graph
    // and target alone and sends the full offset, 1.0 / 0.005 = 200 ms, although hysteresis is
    // selected.
    scope->Move(Point(1.0, 0.0), false);
    ASSERT_EQ(log.steps.size(), 1u);
    ASSERT_EQ(server.steps.size(), 1u);
    EXPECT_TRUE(frame.graph.empty());
    EXPECT_TRUE(frame.target.empty());
    EXPECT_DOUBLE_EQ(log.steps[0].guideDistanceRA, log.steps[0].mountOffset.X);
    EXPECT_EQ(scope->pulses[0].ms, 200);

    scope->Move(Point(1.0, 0.0), true);
    EXPECT_EQ(frame.graph.size(), 1u);
    EXPECT_EQ(frame.target.size(), 1u);
    EXPECT_LT(log.steps[1].guideDistanceRA, 1.0) << "hysteresis damps the correction";
}

TEST_F(GuideMoveTest, AxisResultsCombine)
{
    // A slewing mount stops the move after RA.
    scope->results = {Mount::MOVE_STOP_GUIDING};
    EXPECT_EQ(scope->Move(Point(0.3, 0.3), true), Mount::MOVE_STOP_GUIDING);
    EXPECT_EQ(scope->pulses.size(), 1u);
    EXPECT_EQ(log.steps.back().durationDec, 0);
    // The RA pulse was requested, but it did not succeed, so the record shows a duration of 0 for
    // it.
    EXPECT_EQ(log.steps.back().durationRA, 0);

    // An RA error does not stop Dec, and the last axis decides.
    scope->pulses.clear();
    scope->results = {Mount::MOVE_ERROR, Mount::MOVE_OK};
    EXPECT_EQ(scope->Move(Point(0.3, 0.3), true), Mount::MOVE_OK);
    EXPECT_EQ(scope->pulses.size(), 2u);
}

// Through each algorithm a large offset is cut at the longest pulse and flagged as limited.
TEST_F(GuideMoveTest, EveryAlgorithmPulseIsClampedAndFlagged)
{
    // The two limits differ, so a mix-up of the axes would show in the durations.
    scope->SetMaxRaDuration(500);
    scope->SetMaxDecDuration(300);
    // The loop relies on the type numbers running without gaps from identity to resist switch, so
    // a type added between them is covered as well.
    for (int type = GUIDE_ALGORITHM_IDENTITY; type <= GUIDE_ALGORITHM_RESIST_SWITCH; ++type)
    {
        scope->SetXGuideAlgorithm(type);
        scope->SetYGuideAlgorithm(type);
        // Drops what the previous algorithm gathered, so each type builds its correction from its
        // own six moves. Uncut, 40 px would be 8000 ms, far above both limits.
        scope->ClearHistory();
        scope->pulses.clear();
        // Several steps the same way, so the filtering algorithms build up a correction.
        for (int i = 0; i < 6; ++i)
            scope->Move(Point(40.0, 40.0), true);
        const GuideStepInfo &step = log.steps.back();
        EXPECT_EQ(step.durationRA, 500) << type;
        EXPECT_EQ(step.durationDec, 300) << type;
        EXPECT_TRUE(step.raLimited) << type;
        EXPECT_TRUE(step.decLimited) << type;
        EXPECT_EQ(scope->pulses.back().ms, 300) << type;
    }
    // A small step is neither cut nor flagged.
    scope->SetXGuideAlgorithm(GUIDE_ALGORITHM_IDENTITY);
    scope->SetYGuideAlgorithm(GUIDE_ALGORITHM_IDENTITY);
    scope->Move(Point(0.3, 0.3), true);
    EXPECT_FALSE(log.steps.back().raLimited);
    EXPECT_FALSE(log.steps.back().decLimited);
}

// A move made on another thread reaches the readers once, in order, on the GUI thread, and
// the record it posts does not need the mount any more.
TEST_F(GuideMoveTest, StepRecordsFromAWorkerArriveOnTheGuiThread)
{
    struct ThreadCheckingLog : RecordingLogLink
    {
        void GuideStep(const GuideStepInfo &info) override
        {
            // The flag is only ever narrowed, so one record delivered on another thread keeps it
            // false to the end.
            onMain = onMain && wxThread::IsMain();
            RecordingLogLink::GuideStep(info);
        }
        bool onMain = true;
    } threadLog;
    // The link holds the address of a local object, so the fixture's log is put back before the
    // test returns.
    mountlinks::SetGuideLog(&threadLog);

    // On the heap so that it can be deleted while its records still wait in the queue.
    auto *worker = new TestScope;
    worker->SetXGuideAlgorithm(GUIDE_ALGORITHM_IDENTITY);
    worker->Connect();
    worker->SetCalibration(0, M_PI / 2, 0.005, 0.005, 0, PIER_SIDE_UNKNOWN);
    std::thread t([&] {
        for (int i = 1; i <= 3; ++i)
            worker->Move(Point(0.1 * i, 0), true);
    });
    // Joining first makes sure that all three records are posted and the thread is done with the
    // mount before it is deleted.
    t.join();
    delete worker;
    EXPECT_TRUE(threadLog.steps.empty()) << "nothing is read off the GUI thread";

    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(threadLog.steps.size(), 3u);
    EXPECT_TRUE(threadLog.onMain);
    for (int i = 0; i < 3; ++i)
    {
        // The distances 0.1, 0.2 and 0.3 px give 20, 40 and 60 ms, so the durations prove the
        // order. The name must come from the record itself, as the mount is gone by now.
        EXPECT_EQ(threadLog.steps[i].durationRA, 20 * (i + 1));
        EXPECT_EQ(threadLog.steps[i].mountName, "Test Scope");
    }
    EXPECT_EQ(server.steps.size(), 3u);
    EXPECT_EQ(frame.graph.size(), 3u);
    mountlinks::SetGuideLog(&log);
}

// The frame acts on a worker's completions in order; the step record of a move made there
// must reach the readers before the frame hears the move is done, or a stop handled in
// between closes the guide log's section first and the record falls outside it.
TEST_F(GuideMoveTest, StepRecordOfAWorkerMoveArrivesBeforeTheMoveCompletes)
{
    // Both the log and the sink append here, and both do so while pending events are served on
    // this thread, so the vector needs no lock.
    std::vector<std::string> order;
    struct OrderLog : RecordingLogLink
    {
        explicit OrderLog(std::vector<std::string> &o) : order(o) {}
        void GuideStep(const GuideStepInfo &info) override
        {
            order.push_back("step");
            RecordingLogLink::GuideStep(info);
        }
        std::vector<std::string> &order;
    } orderLog(order);
    mountlinks::SetGuideLog(&orderLog);

    // Stands in for the frame; signals when the worker has queued the move's completion.
    struct Sink : wxEvtHandler
    {
        explicit Sink(std::vector<std::string> &o) : order(o)
        {
            Bind(wxEVT_THREAD, [this](wxThreadEvent &evt) {
                order.push_back(evt.GetId() == WORKER_MOVE_DONE_EVENT_ID ? "move done" : "earlier event");
            });
        }
        void QueueEvent(wxEvent *event) override
        {
            // The id is read before the event is handed over. The handler then owns the event, and
            // the GUI thread may process and delete it at any time.
            bool moveDone = event->GetId() == WORKER_MOVE_DONE_EVENT_ID;
            wxEvtHandler::QueueEvent(event);
            if (moveDone)
            {
                // Signalling after the base call means that the completion is already in the queue
                // when the waiting thread wakes.
                std::lock_guard<std::mutex> lk(lock);
                queued = true;
                cv.notify_all();
            }
        }
        std::vector<std::string> &order;
        std::mutex lock;
        std::condition_variable cv;
        bool queued = false;
    } sink(order);

    struct WorkerScope : TestScope
    {
        // Says that the move may run on the worker itself. The wait below serves no events, so a
        // move needing the GUI thread could not finish.
        bool HasNonGuiMove() override { return true; }
    } workerScope;
    workerScope.SetXGuideAlgorithm(GUIDE_ALGORITHM_IDENTITY);
    workerScope.Connect();
    workerScope.SetCalibration(0, M_PI / 2, 0.005, 0.005, 0, PIER_SIDE_UNKNOWN);

    WorkerThread *worker = nullptr;
    ASSERT_FALSE(LaunchWorkerThread(worker, &sink, nullptr));
    // The frame has an event waiting already (as the status line a move sets).
    wxQueueEvent(&sink, new wxThreadEvent(wxEVT_THREAD, 1));
    worker->EnqueueMove(&workerScope, Point(0.1, 0), true);
    {
        // No events are served meanwhile: the order is the queues', not the moment's.
        std::unique_lock<std::mutex> lk(sink.lock);
        // The predicate covers a completion queued before the wait began, and the timeout turns a
        // hang into a failure.
        ASSERT_TRUE(sink.cv.wait_for(lk, std::chrono::seconds(60), [&] { return sink.queued; }));
    }
    // The earlier event made the sink a handler with pending events before the step was posted. A
    // record sent through some other handler's queue could therefore be served after the sink's
    // events.
    wxTheApp->ProcessPendingEvents();
    // The worker has to end before the sink, the scope and the log it uses go out of scope.
    EXPECT_FALSE(StopWorkerThreadAndWait(worker, 30000));

    const std::vector<std::string> expected = {"earlier event", "step", "move done"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(server.steps.size(), 1u);
    mountlinks::SetGuideLog(&log);
}

} // namespace
