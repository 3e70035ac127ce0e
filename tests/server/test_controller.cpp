// The guide-and-settle controller stepped frame by frame against a stand-in program, with a
// clock that moves only when told; what a client sees of it arrives over a real connection.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/clock.h"
#include "server/controller.h"
#include "server/server_test_support.h"

using qortest::FakeHost;

namespace {

// Tests drive the controller directly through its static calls, set the host's fields to play the
// guider, and check both the recorded calls and the events that reach the client.
class ControllerTest : public qortest::EventServerTest
{
protected:
    void SetUp() override
    {
        qortest::EventServerTest::SetUp();
        // The manual clock goes in before the controller is initialised, so its timing starts on
        // test time and moves only through Frame.
        qor::SetClock(&clock);
        QorController::OnAppInit();
        client = NewClient();
    }
    void TearDown() override
    {
        // The controller is shut down while the server and host it works with are still in place.
        QorController::OnAppExit();
        qortest::EventServerTest::TearDown();
    }

    // One frame handled by the guider, then the controller's step; `ms` pass first.
    void Frame(int64_t ms = 0)
    {
        // Time moves before the step, so the controller sees this frame as arriving `ms` after the
        // previous one.
        clock.Advance(ms);
        QorController::UpdateControllerState();
    }

    // Writes the host's fields directly, so no call is recorded and the list keeps only what the
    // controller asked for.
    void Guiding(double distance)
    {
        host.captureActive = true;
        host.guiderState = FakeHost::STATE_GUIDING;
        host.locked = true;
        host.avgDistance = distance;
    }

    // The next "Settling" or "SettleDone" the client got.
    std::string NextSettleEvent()
    {
        std::string line;
        while (client->ReadLine(line, 60000))
        {
            // The shared beginning matches both "Settling" and "SettleDone". Other events are read
            // and dropped.
            if (line.find("\"Settl") != std::string::npos)
                return line;
        }
        return std::string();
    }

    static std::string Tail(const std::string &event)
    {
        size_t at = event.find("\"Inst\":1");
        // Cuts off the leading fields that vary from run to run; 8 is the length of the searched
        // text. An event without it comes back whole, so a failed comparison shows everything.
        return at == std::string::npos ? event : event.substr(at + 8);
    }

    int Count(const std::string &call) const
    {
        // Entries are compared whole, so arguments must be part of `call`: "ResetGuider" does not
        // count "ResetGuider(full)".
        return static_cast<int>(std::count(host.calls.begin(), host.calls.end(), call));
    }

    qor::ManualClock clock;
    std::unique_ptr<qortest::TestClient> client;
    wxString error;
};

SettleParams Settle(double pixels, int time, int timeout)
{
    SettleParams s;
    s.tolerancePx = pixels;
    s.settleTimeSec = time;
    s.timeoutSec = timeout;
    return s;
}

} // namespace

TEST_F(ControllerTest, SettleTimeCountsWholeSecondsInRangeAndTheTimeoutFromTheStart)
{
    struct SettleFrame
    {
        // Counted from the previous frame, not from the start of the operation.
        int64_t afterMs;
        double distance; // 9 is out of range
        const char *event;
    };
    struct Case
    {
        SettleParams settle;
        std::vector<SettleFrame> frames;
    };
    // In the fourth case the frames fall at 0, 1, 2, 3.5, 4 and 5 s. The miss at 1 s restarts the
    // count at 2 s, giving 1.5 at 3.5 s; the miss at 4 s clears it again. At 5 s the timeout is
    // reached and wins, although that frame is in range. In the second case 9.99 s already prints
    // as 10.0, so only the frame 10 ms later shows where the limit really lies.
    Case cases[] = {
        // Settle time 0: the second frame in range finishes, with no "Settling" of its own.
        {Settle(1, 0, 60),
         {{0, 0.5, R"(,"Distance":0.50,"Time":0.0,"SettleTime":0.0})"}, {500, 0.4, R"(,"Status":0})"}}},
        // 9.99 s in range is not 10 s; 10.0 s is.
        {Settle(1, 10, 60),
         {{0, 0.5, R"(,"Distance":0.50,"Time":0.0,"SettleTime":10.0})"},
          {9990, 0.5, R"(,"Distance":0.50,"Time":10.0,"SettleTime":10.0})"},
          {10, 0.5, R"(,"Status":0})"}}},
        // Timeout 0 ends the first settling frame.
        {Settle(1, 0, 0), {{0, 0.5, R"(,"Status":1,"Error":"timed-out waiting for guider to settle"})"}}},
        // A frame out of range starts the settle time again; the timeout goes on from the start.
        {Settle(1, 2, 5),
         {{0, 0.5, R"(,"Distance":0.50,"Time":0.0,"SettleTime":2.0})"},
          {1000, 9, R"(,"Distance":9.00,"Time":0.0,"SettleTime":2.0})"},
          {1000, 0.5, R"(,"Distance":0.50,"Time":0.0,"SettleTime":2.0})"},
          {1500, 0.5, R"(,"Distance":0.50,"Time":1.5,"SettleTime":2.0})"},
          {500, 9, R"(,"Distance":9.00,"Time":0.0,"SettleTime":2.0})"},
          {1000, 0.5, R"(,"Status":1,"Error":"timed-out waiting for guider to settle"})"}}},
        // Exactly at the tolerance is within it; a star not found is not.
        {Settle(1, 0, 60),
         {{0, 1.0, R"(,"Distance":1.00,"Time":0.0,"SettleTime":0.0})"}, {100, 1.0, R"(,"Status":0})"}}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "settle " << c.settle.settleTimeSec << " timeout " << c.settle.timeoutSec
                                        << " first " << c.frames[0].distance);
        Guiding(0.5);
        ASSERT_TRUE(QorController::Guide(false, c.settle, &error));
        // With guiding already running, the controller is waiting to settle before any frame has
        // arrived.
        ASSERT_EQ(QorController::State(), QorController::STATE_SETTLE_WAIT);
        for (const auto &f : c.frames)
        {
            host.avgDistance = f.distance;
            Frame(f.afterMs);
            EXPECT_EQ(Tail(NextSettleEvent()), f.event);
        }
        // Each case has to end idle, or the Guide call of the next one would be refused as already
        // in progress.
        EXPECT_EQ(QorController::State(), QorController::STATE_IDLE);
    }

    Guiding(0.5);
    // The distance of 0.5 is within tolerance and the settle time is 0, so the missing lock alone
    // keeps the operation from finishing at the second frame.
    host.locked = false;
    ASSERT_TRUE(QorController::Guide(false, Settle(1, 0, 60), &error));
    Frame();
    Frame(100);
    EXPECT_EQ(Tail(NextSettleEvent()), R"(,"Distance":0.50,"Time":0.0,"SettleTime":0.0})");
    EXPECT_EQ(Tail(NextSettleEvent()), R"(,"Distance":0.50,"Time":0.0,"SettleTime":0.0})");
    EXPECT_EQ(QorController::State(), QorController::STATE_SETTLE_WAIT);
}

TEST_F(ControllerTest, GuideFromStoppedLoopsSelectsCalibratesAndSettles)
{
    host.mounts[0].present = true;
    host.sticky = false;
    ASSERT_TRUE(QorController::Guide(false, Settle(1.5, 0, 60), &error));
    // The whole list is compared, so an extra call or a changed order fails as well. No AutoSelect
    // appears yet: it waits for the first frame.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"ResetGuider(full)", "ForceFullFrame", "ResetAutoExposure",
                                                    "StartCapturing"}));
    EXPECT_EQ(QorController::State(), QorController::STATE_SELECT_STAR);

    host.ClearCalls();
    Frame(); // the first frame: a star is chosen
    EXPECT_EQ(QorController::State(), QorController::STATE_WAIT_SELECTED);
    Frame(); // selected: calibration starts, with the lock position held through it
    // The host's AutoSelect moves straight to STATE_SELECTED, which is what the second frame finds
    // before it starts calibration.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"AutoSelect", "SetSticky(1)", "StartGuiding"}));
    EXPECT_TRUE(host.sticky);
    EXPECT_EQ(QorController::State(), QorController::STATE_CALIBRATION_WAIT);

    for (int i = 0; i < 5; i++)
        Frame(1000); // no time limit while calibrating
    EXPECT_EQ(QorController::State(), QorController::STATE_CALIBRATION_WAIT);

    // The host never finishes a calibration by itself; the flag and the guiding state are set by
    // hand to play that part.
    host.mounts[0].calibrated = true;
    Guiding(0.3);
    Frame();
    EXPECT_FALSE(host.sticky) << "the user's setting comes back once calibrated";
    EXPECT_EQ(QorController::State(), QorController::STATE_SETTLE_WAIT);
    // The first frame in range starts the settle count and the second ends it, since the settle
    // time is 0. WaitFor passes over the "Settling" event in between.
    Frame();
    Frame(200);
    EXPECT_EQ(Tail(client->WaitFor("SettleDone")), R"(,"Status":0})");
    EXPECT_EQ(QorController::State(), QorController::STATE_IDLE);
}

TEST_F(ControllerTest, AFailedOrStoppedCalibrationEndsTheOperationAndPutsTheStickyLockBack)
{
    // Both endings run on one fixture, so every field the previous round changed is set again at
    // the top.
    for (bool abort : {false, true})
    {
        host.captureActive = true;
        host.guiderState = FakeHost::STATE_SELECTED;
        // The values are present, connected, calibrated and info, in that order.
        host.mounts[0] = {true, true, true, {}};
        host.mounts[1] = {true, true, true, {}};
        host.sticky = false;
        host.ClearCalls();

        // Recalibrating clears both mounts and calibrates again.
        ASSERT_TRUE(QorController::Guide(true, Settle(1, 2, 30), &error));
        // A star is already selected, so there is no reset or search, and calibration starts
        // within the Guide call without waiting for a frame.
        EXPECT_EQ(host.calls, (std::vector<std::string>{"ClearCalibration(primary)", "ClearCalibration(secondary)",
                                                        "SetSticky(1)", "StartGuiding"}));
        Frame(500);
        EXPECT_EQ(QorController::State(), QorController::STATE_CALIBRATION_WAIT);

        if (abort)
            QorController::AbortController("Stopped capturing");
        else
        {
            host.guiderState = FakeHost::STATE_SELECTING; // the calibration failed; looping goes on
            Frame(500);
        }
        // The text given to AbortController reaches the client unchanged as the error.
        EXPECT_EQ(Tail(client->WaitFor("SettleDone")), abort ? R"(,"Status":1,"Error":"Stopped capturing"})"
                                                              : R"(,"Status":1,"Error":"calibration failed"})");
        EXPECT_FALSE(host.sticky);
        EXPECT_EQ(QorController::State(), QorController::STATE_IDLE);
    }
    // Nothing runs: an abort changes nothing and sends nothing.
    QorController::AbortController("Stopped capturing");
    // This also shows that nothing trailed the last SettleDone, since leftover bytes in the
    // client's buffer would fail it.
    EXPECT_TRUE(client->NothingWithin(100));
}

TEST_F(ControllerTest, StarSearchGivesUpAfterThreeTries)
{
    host.captureActive = true;
    host.guiderState = FakeHost::STATE_SELECTING;
    host.autoSelectFails = true;
    ASSERT_TRUE(QorController::Guide(false, Settle(1, 2, 30), &error));
    // The three tries fit into the Guide call and two frames, with two full resets among them.
    Frame();
    Frame();
    EXPECT_EQ(Tail(client->WaitFor("SettleDone")), R"(,"Status":1,"Error":"failed to find a suitable guide star"})");
    EXPECT_EQ(Count("AutoSelect"), 3);
    EXPECT_EQ(Count("ResetGuider(full)"), 2);

    // With auto exposure the search waits a frame for the longer exposure first.
    host.ClearCalls();
    host.autoSelectFails = false;
    host.autoExposure = true;
    host.guiderState = FakeHost::STATE_SELECTING;
    ASSERT_TRUE(QorController::Guide(false, Settle(1, 2, 30), &error));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"ResetAutoExposure"}));
    EXPECT_EQ(QorController::State(), QorController::STATE_SELECT_STAR);
    // A star found but not yet selected is waited for three frames, then looked for again.
    host.guiderState = FakeHost::STATE_SELECTING;
    Frame();
    // AutoSelect has just set STATE_SELECTED; putting the state back imitates a star that was
    // found but never becomes selected. The three frames after it use up the wait.
    host.guiderState = FakeHost::STATE_SELECTING;
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(QorController::State(), QorController::STATE_ATTEMPT_START);
    // The search is still under way here, so it is ended explicitly.
    QorController::AbortController("Stopped capturing");
}

TEST_F(ControllerTest, GuideWhileGuidingSettlesAtOnceAndRefusalsSendNothing)
{
    Guiding(0.2);
    host.mounts[0] = {true, true, true, {}};
    ASSERT_TRUE(QorController::Guide(true, Settle(1, 0, 30), &error));
    EXPECT_FALSE(host.Called("ClearCalibration(primary)")) << "recalibrate means nothing while guiding";
    EXPECT_EQ(QorController::State(), QorController::STATE_SETTLE_WAIT);

    // The refusal returns false with a message and leaves the first operation running; the two
    // frames below still settle it.
    EXPECT_FALSE(QorController::Guide(false, Settle(1, 0, 30), &error));
    EXPECT_EQ(error, "Cannot initiate guide while guide is in progress");
    Frame();
    Frame(100);
    EXPECT_EQ(Tail(client->WaitFor("SettleDone")), R"(,"Status":0})");

    // A refused dither starts nothing; an accepted one settles.
    host.ditherFails = true;
    // A refused dither leaves the controller idle, so the next request is accepted straight away.
    EXPECT_FALSE(QorController::Dither(2.0, true, Settle(1, 0, 30), &error));
    EXPECT_EQ(error, "Dither error");
    EXPECT_EQ(QorController::State(), QorController::STATE_IDLE);
    host.ditherFails = false;
    ASSERT_TRUE(QorController::Dither(2.0, false, Settle(1, 0, 30), &error));
    EXPECT_TRUE(host.Called("Dither(2.00,0)"));
    // The message names the operation in progress, here the dither, where the earlier refusal
    // named the guide.
    EXPECT_FALSE(QorController::Guide(false, Settle(1, 0, 30), &error));
    EXPECT_EQ(error, "Cannot initiate guide while dither is in progress");
    Frame();
    Frame(100);
    EXPECT_EQ(Tail(client->WaitFor("SettleDone")), R"(,"Status":0})");
    EXPECT_TRUE(client->NothingWithin(100)) << "one SettleDone per operation";
}

TEST_F(ControllerTest, StartFailuresEndTheOperation)
{
    struct Case
    {
        // A lambda without captures converts to a plain function pointer, so each case can carry
        // its own setup.
        void (*setup)(FakeHost &);
        const char *error;
    };
    Case cases[] = {
        {[](FakeHost &h) { h.mounts[0] = {true, false, false, {}}; }, "all equipment must be connected first"},
        // The frame refuses a loop while the darks dialog has the camera.
        {[](FakeHost &h) {
             h.mounts[0] = {true, true, true, {}};
             h.startCapturingFails = true;
         },
         "unable to start capturing"},
        {[](FakeHost &h) {
             h.captureActive = true;
             h.guiderState = FakeHost::STATE_SELECTED;
             // The third value decides the outcome of the same StartGuiding failure: an
             // uncalibrated mount gives the calibration error, while a calibrated one, as in the
             // next case, gives the guiding error.
             h.mounts[0] = {true, true, false, {}};
             h.startGuidingFails = true;
         },
         "could not start calibration"},
        {[](FakeHost &h) {
             h.captureActive = true;
             h.guiderState = FakeHost::STATE_SELECTED;
             h.mounts[0] = {true, true, true, {}};
             h.startGuidingFails = true;
         },
         "could not start guiding"},
    };
    for (const Case &c : cases)
    {
        FakeHost fresh;
        fresh.userDataDir = host.userDataDir;
        // The host is assigned over, not replaced, because the server was given its address in
        // SetUp. Switches and recorded calls go back to their defaults; the data directory is
        // carried across since SetUp had filled it in.
        host = fresh;
        c.setup(host);
        // Guide still returns true: the request was accepted, and the failure reaches the client
        // as a SettleDone. No frame is stepped, so each of these failures happens within the call.
        ASSERT_TRUE(QorController::Guide(false, Settle(1, 2, 30), &error));
        EXPECT_EQ(Tail(client->WaitFor("SettleDone")), std::string(R"(,"Status":1,"Error":")") + c.error + "\"}");
        EXPECT_EQ(QorController::State(), QorController::STATE_IDLE);
        // Calibration turns the sticky lock on before StartGuiding, so a failure there has to turn
        // it off again.
        EXPECT_FALSE(host.sticky);
    }
}
