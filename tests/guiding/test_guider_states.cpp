// The guider's state machine driven frame by frame with synthetic frames and scripted mounts.
#include <gtest/gtest.h>

#include <memory>

#include "frame/frame_test_support.h"
#include "guider_test_support.h"

using namespace qortest;

namespace {

// Drives a guider with synthetic frames and scripted mounts, and after a step compares its state
// with the moves the frame recorded, the notifications the server collected and the debug log. A
// test selects a star, starts guiding and then feeds frames; calibration steps, star loss and
// guide moves happen as those frames arrive, so the number of frames fed is part of what is
// checked. The mounts reach the guider through pMount and pSecondaryMount, which have to be set
// before StartGuiding. GuideWith takes that whole path for tests that begin in guiding, while the
// calibration and stop tests walk it by hand. The parameterized tests run one body over a table of
// mounts or starting states.
class GuiderStateTest : public GuiderTest
{
protected:
    // Selects a star at (100, 80), starts guiding and feeds frames until guiding begins.
    void GuideWith(Mount *primary, Mount *secondary = nullptr)
    {
        // Both pointers are assigned, so leaving out the second argument also clears a secondary
        // mount set earlier.
        pMount = primary;
        pSecondaryMount = secondary;
        SelectStarAt(100, 80);
        guider->StartGuiding();
        // The bound of 20 frames turns a guider that never reaches guiding into a failed assertion
        // instead of an endless loop.
        for (int i = 0; i < 20 && guider->GetState() != STATE_GUIDING; ++i)
            FeedStar(100, 80);
        // A fatal assertion returns from this helper only; the calling test goes on, and its own
        // checks then run against a guider that is not guiding.
        ASSERT_EQ(guider->GetState(), STATE_GUIDING);
    }
};

TEST_F(GuiderStateTest, TransitionsGoOneStateForwardAtMost)
{
    // The states are ordered numbers, and the test leans on that: SELECTED is 2, CALIBRATED 5 and
    // GUIDING 6.
    ScriptedMount mount;
    mount.Calibrate();
    pMount = &mount;
    EXPECT_EQ(guider->GetState(), STATE_SELECTING);

    SelectStarAt(100, 80);
    // From 2 to 6 skips states, so the request is refused: the state stays at 2 and the error ends
    // in the log without reaching the caller.
    guider->SetState(STATE_GUIDING);
    EXPECT_EQ(guider->GetState(), STATE_SELECTED);
    EXPECT_TRUE(ReadDebugLog().Contains("Cannot transition from 2 to  newState=6"));
    // The expected text holds the place tag guider:696 literally, so it has to change together
    // with that tag.
    EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from guider:696->Illegal state transition"));

    guider->SetState(STATE_CALIBRATED);
    EXPECT_EQ(guider->GetState(), STATE_SELECTED); // 2 -> 5 is a jump too
    guider->StartGuiding();                        // calibrated, no secondary: straight to 5
    EXPECT_EQ(guider->GetState(), STATE_CALIBRATED);
    // The same request that was refused at SELECTED is accepted here, because 5 to 6 is a single
    // step.
    guider->SetState(STATE_GUIDING);
    EXPECT_EQ(guider->GetState(), STATE_GUIDING);
}

TEST_F(GuiderStateTest, OneMountCalibratesThenGuidesWithTheFirstMoveOnTheNextFrame)
{
    ScriptedMount mount;
    pMount = &mount;
    SelectStarAt(100, 80);
    // A value other than 0, so that the 0 expected below proves that the start of guiding resets
    // the counter.
    frame.frameCounter = 7;

    guider->StartGuiding();
    EXPECT_EQ(guider->GetState(), STATE_CALIBRATING_PRIMARY);
    EXPECT_EQ(mount.begins, 1);

    // The mount needs three steps and takes one per frame, so after two frames it must still be
    // calibrating.
    FeedStar(100, 80);
    FeedStar(100, 80);
    EXPECT_EQ(guider->GetState(), STATE_CALIBRATING_PRIMARY);
    FeedStar(100, 80); // the third step calibrates: through CALIBRATED into GUIDING
    EXPECT_EQ(guider->GetState(), STATE_GUIDING);
    // The frame that completes calibration only enters guiding; the first correction waits for the
    // next frame.
    EXPECT_TRUE(frame.moves.empty());
    EXPECT_EQ(frame.guidingStarts, 1);
    EXPECT_EQ(frame.frameCounter, 0);
    EXPECT_EQ(frame.status[1], "Guiding...");

    // Read before the next frame, so the offset is taken against the lock position in force when
    // the move is scheduled.
    Point lock = guider->LockPosition();
    FeedStar(101.0, 79.5);
    ASSERT_EQ(frame.moves.size(), 1u);
    EXPECT_TRUE(frame.moves[0].normal);
    EXPECT_EQ(frame.moves[0].mount, &mount);
    // Two comparisons follow. The vector must equal current position minus lock almost exactly,
    // and it must lie within 0.1 of the real shift: 101 - 100 = 1 and 79.5 - 80 = -0.5. The wider
    // tolerance leaves room for the error of the measured centroid.
    EXPECT_NEAR(frame.moves[0].vector.X, guider->CurrentPosition().X - lock.X, 1e-9);
    EXPECT_NEAR(frame.moves[0].vector.Y, guider->CurrentPosition().Y - lock.Y, 1e-9);
    EXPECT_NEAR(frame.moves[0].vector.X, 1.0, 0.1);
    EXPECT_NEAR(frame.moves[0].vector.Y, -0.5, 0.1);

    std::vector<std::string> expected = {"StarSelected", "StartCalibration", "StartGuiding"};
    std::vector<std::string> seen;
    // Other notifications are passed over, but a repeated or misplaced one of these three still
    // makes the lists differ.
    for (const auto &e : server.Significant())
        if (e == "StarSelected" || e == "StartCalibration" || e == "StartGuiding")
            seen.push_back(e);
    EXPECT_EQ(seen, expected);
}

// One combination of mounts, with the state expected right after StartGuiding and what the
// following frames should bring.
struct MountCase
{
    const char *name;
    bool primaryCalibrated;
    bool withSecondary;
    bool secondaryCalibrated;
    bool secondaryBeginFails;
    GUIDER_STATE afterStart;
    // Frames after the start: guiding begins on frame `guidingAt` (0: never), the secondary
    // calibration starts when the primary is done.
    int guidingAt;
    // Counts the StartCalibration notifications. A mount whose calibration fails to begin adds
    // none, hence 1 in SecondaryStartFails, where the primary alone got going.
    int calibrationStarts;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MountCase; without it a failure prints the raw bytes of the struct.
void PrintTo(const MountCase &c, std::ostream *os)
{
    *os << c.name;
}

class GuiderMountCaseTest : public GuiderStateTest, public ::testing::WithParamInterface<MountCase>
{
};

TEST_P(GuiderMountCaseTest, EveryMountThatNeedsItIsCalibratedBeforeGuiding)
{
    const MountCase &c = GetParam();
    ScriptedMount ao(true, "AO");
    ScriptedMount scope(false, "Scope");
    // With two steps per mount the frame counts can be worked out: BothNeedIt takes 2 frames for
    // the primary and 2 for the secondary, so guiding begins on frame 4.
    ao.stepsToCalibrate = 2;
    scope.stepsToCalibrate = 2;
    if (c.primaryCalibrated)
        ao.Calibrate();
    if (c.secondaryCalibrated)
        scope.Calibrate();
    scope.beginFails = c.secondaryBeginFails;
    pMount = &ao;
    pSecondaryMount = c.withSecondary ? &scope : nullptr;

    SelectStarAt(100, 80);
    guider->StartGuiding();
    EXPECT_EQ(guider->GetState(), c.afterStart);

    // Stays 0 if guiding is never reached, which is also how the table writes that outcome.
    int guidingAt = 0;
    // Eight frames are twice what the slowest successful case needs, so the failing case gets
    // ample time to start guiding wrongly.
    for (int i = 1; i <= 8 && !guidingAt; ++i)
    {
        FeedStar(100, 80);
        if (guider->GetState() == STATE_GUIDING)
            guidingAt = i;
    }
    EXPECT_EQ(guidingAt, c.guidingAt);
    EXPECT_EQ(server.Count("StartCalibration"), c.calibrationStarts);
    EXPECT_EQ(server.Count("StartGuiding"), c.guidingAt ? 1 : 0);
    EXPECT_EQ(frame.guidingStarts, c.guidingAt ? 1 : 0);
    if (guidingAt)
    {
        EXPECT_TRUE(frame.moves.empty()); // none on the frame that enters guiding
        // Half a pixel off the lock on the frame after entering guiding must give exactly one
        // move.
        FeedStar(100.5, 80);
        EXPECT_EQ(frame.moves.size(), 1u);
    }
}

// With a secondary mount and a calibrated primary, StartGuiding stops at CALIBRATING_SECONDARY
// even if nothing is left to calibrate; the first frame then moves on, so BothCalibrated guides at
// frame 1 with 0 calibrations. The lambda makes the names part of the test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Mounts, GuiderMountCaseTest,
    ::testing::Values(MountCase{"BothCalibrated", true, true, true, false, STATE_CALIBRATING_SECONDARY, 1, 0},
                      MountCase{"CalibratedAlone", true, false, false, false, STATE_CALIBRATED, 1, 0},
                      MountCase{"AlonePrimaryNeedsIt", false, false, false, false, STATE_CALIBRATING_PRIMARY, 2, 1},
                      MountCase{"BothNeedIt", false, true, false, false, STATE_CALIBRATING_PRIMARY, 4, 2},
                      MountCase{"SecondaryOnly", true, true, false, false, STATE_CALIBRATING_SECONDARY, 2, 1},
                      MountCase{"SecondaryStartFails", false, true, false, true, STATE_CALIBRATING_PRIMARY, 0, 1}),
    [](const ::testing::TestParamInfo<MountCase> &info) { return std::string(info.param.name); });

TEST_F(GuiderStateTest, FailedSecondaryStartIsNotAnnouncedAsGuiding)
{
    ScriptedMount ao(true, "AO"), scope(false, "Scope");
    // One step finishes the primary on the first frame, and that same frame then tries to begin
    // the secondary and fails.
    ao.stepsToCalibrate = 1;
    scope.beginFails = true;
    pMount = &ao;
    pSecondaryMount = &scope;
    SelectStarAt(100, 80);
    guider->StartGuiding();
    FeedStar(100, 80);

    // The failure drops the star as well: the guider is back at SELECTING without a valid lock
    // position, and neither the server nor the frame was told that guiding began.
    EXPECT_EQ(guider->GetState(), STATE_SELECTING);
    EXPECT_FALSE(guider->LockPosition().IsValid());
    EXPECT_EQ(frame.status[0], "calibration failed (secondary)");
    EXPECT_EQ(server.Count("StartGuiding"), 0);
    EXPECT_EQ(frame.guidingStarts, 0);
    EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from guider:741->pSecondaryMount->BeginCalibration failed"));
}

TEST_F(GuiderStateTest, CalibrationFailuresReturnToSelecting)
{
    ScriptedMount mount;
    // Covers both ways to fail: first the calibration cannot begin, so StartGuiding itself falls
    // back before any frame, then a step fails while it runs.
    mount.beginFails = true;
    pMount = &mount;
    SelectStarAt(100, 80);
    guider->StartGuiding();
    EXPECT_EQ(guider->GetState(), STATE_SELECTING);
    EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from guider:721->pMount->BeginCalibration failed"));

    mount.beginFails = false;
    mount.failAtStep = 2;
    // The first failure left the guider at SELECTING, so a star has to be selected again before
    // guiding can start.
    SelectStarAt(100, 80);
    guider->StartGuiding();
    // The first frame takes step 1, which succeeds; the second takes step 2, where the mount is
    // told to fail.
    FeedStar(100, 80);
    FeedStar(100, 80);
    EXPECT_EQ(guider->GetState(), STATE_SELECTING);
    EXPECT_EQ(frame.status[0], "calibration failed (primary)");
    EXPECT_FALSE(guider->LockPosition().IsValid());
}

// A state to stop from, and the state, first notification and lock position expected after the
// stop.
struct StopCase
{
    const char *name;
    GUIDER_STATE from;
    bool ceaseFails;
    GUIDER_STATE to;
    const char *event;
    bool lockKept;
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << c.name;
}

class GuiderStopTest : public GuiderStateTest, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(GuiderStopTest, StopEndsWhatRunsAndTellsTheClients)
{
    const StopCase &c = GetParam();
    ScriptedMount ao(true, "AO"), scope(false, "Scope");
    // The step counts hold the guider in place: one frame finishes the primary, while five steps
    // keep the secondary calibrating for as long as the setup needs.
    ao.stepsToCalibrate = 1;
    scope.stepsToCalibrate = 5;
    ao.ceaseFails = c.ceaseFails;
    pMount = &ao;
    pSecondaryMount = &scope;

    // Each condition adds one stage, relying on the numeric order of the states. For
    // CALIBRATING_SECONDARY the first three apply: select, start, and one frame to finish the
    // primary.
    if (c.from >= STATE_SELECTED)
        SelectStarAt(100, 80);
    if (c.from >= STATE_CALIBRATING_PRIMARY)
        guider->StartGuiding();
    if (c.from >= STATE_CALIBRATING_SECONDARY)
        FeedStar(100, 80);
    if (c.from == STATE_GUIDING)
    {
        // Marking the secondary calibrated by hand skips its remaining steps, so the next frame
        // goes straight on to guiding.
        scope.Calibrate();
        FeedStar(100, 80);
    }
    ASSERT_EQ(guider->GetState(), c.from);
    // Drops the notifications of the setup, so that the front of the list is the first one the
    // stop causes.
    server.Clear();
    // The setup may already have cleared the history, so only an increase from here on counts.
    int clears = ao.historyClears;

    guider->StopGuiding();
    EXPECT_EQ(guider->GetState(), c.to);
    // Fatal, because front() on an empty list is undefined.
    ASSERT_FALSE(server.events.empty());
    EXPECT_EQ(server.events.front(), c.event);
    if (std::string(c.event) == "CalibrationFailed")
    {
        EXPECT_EQ(server.failedReason, "Calibration manually stopped");
        // The mount reported must be the one that was calibrating at the time, not simply the
        // primary.
        EXPECT_EQ(server.failedMount, c.from == STATE_CALIBRATING_SECONDARY ? &scope : &ao);
    }
    EXPECT_EQ(guider->LockPosition().IsValid(), c.lockKept);
    // The mount's history is cleared exactly in the cases that end at SELECTED; a stopped
    // calibration and plain looping leave it alone.
    EXPECT_EQ(ao.historyClears > clears, c.to == STATE_SELECTED);
    EXPECT_EQ(ReadDebugLog().Contains("Error thrown from guider:687->GuidingCeases() failed"), c.ceaseFails);
}

// Stopping a calibration loses the star and its lock position, while stopping guiding falls back
// to SELECTED and keeps both.
INSTANTIATE_TEST_SUITE_P(
    States, GuiderStopTest,
    ::testing::Values(StopCase{"Looping", STATE_SELECTING, false, STATE_SELECTING, "LoopingExposuresStopped", false},
                      StopCase{"Selected", STATE_SELECTED, false, STATE_SELECTED, "LoopingExposuresStopped", true},
                      StopCase{"CalibratingPrimary", STATE_CALIBRATING_PRIMARY, false, STATE_SELECTING,
                               "CalibrationFailed", false},
                      StopCase{"CalibratingSecondary", STATE_CALIBRATING_SECONDARY, false, STATE_SELECTING,
                               "CalibrationFailed", false},
                      StopCase{"Guiding", STATE_GUIDING, false, STATE_SELECTED, "GuidingStopped", true},
                      // A device that cannot return to rest does not keep the guider guiding.
                      StopCase{"GuidingCeasesFails", STATE_GUIDING, true, STATE_SELECTED, "GuidingStopped", true}),
    [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

TEST_F(GuiderStateTest, StoppingFrameStopsAndSaysSo)
{
    ScriptedMount mount;
    mount.Calibrate();
    GuideWith(&mount);
    FeedStar(100, 80, 3000.0);
    // The second argument marks the frame as the stopping one; the star in it is good, so the stop
    // cannot come from a lost star.
    Feed(StarFrame(100, 80), true);
    EXPECT_EQ(guider->GetState(), STATE_SELECTED);
    EXPECT_EQ(frame.status[0], "Stopped Guiding");
    EXPECT_EQ(server.Count("GuidingStopped"), 1);
}

TEST_F(GuiderStateTest, StarLostWhenSelectedIsSelectedAgainWhereItWas)
{
    SelectStarAt(100, 80);
    // Cleared so that the single StarSelected counted at the end is the reselection and not the
    // first selection.
    server.Clear();

    FeedEmpty();
    EXPECT_EQ(guider->GetState(), STATE_SELECTING);
    EXPECT_FALSE(guider->LockPosition().IsValid());
    EXPECT_FALSE(guider->CurrentPosition().IsValid());
    EXPECT_EQ(server.Count("StarLost"), 1);
    EXPECT_EQ(server.Count("LoopingExposures"), 0); // not on the frame that lost it
    EXPECT_EQ(Guider::ExposedStateOf(guider, true), EXPOSED_STATE_LOOPING);

    // No new selection is made here: the guider searches near the place where it lost the star and
    // locks on the position it measures, 101 and not the former 100.
    FeedStar(101, 80);
    EXPECT_EQ(guider->GetState(), STATE_SELECTED);
    EXPECT_NEAR(guider->LockPosition().X, 101.0, 0.2);
    EXPECT_EQ(server.Count("StarSelected"), 1);
}

TEST_F(GuiderStateTest, StarLostWhileGuidingKeepsGuidingWithoutAMove)
{
    ScriptedMount mount;
    mount.Calibrate();
    GuideWith(&mount);
    FeedStar(100.4, 80);
    ASSERT_EQ(frame.moves.size(), 1u);
    // Saved before the loss, to show that the dropped frame reports the average unchanged.
    double avg = guider->CurrentAvgDistance();

    FeedEmpty();
    EXPECT_EQ(guider->GetState(), STATE_GUIDING);
    EXPECT_EQ(frame.moves.size(), 1u);
    ASSERT_EQ(server.lost.size(), 1u);
    const FrameDroppedInfo &info = server.lost[0];
    EXPECT_EQ(info.frameNumber, frame.frameCounter);
    EXPECT_NEAR(info.time, 2.0, 1e-9); // two frames of 1 s since guiding began
    EXPECT_DOUBLE_EQ(info.avgDist, avg);
    EXPECT_NE(info.starError, 0);
    EXPECT_EQ(frame.graphStarLost, 1);
    EXPECT_TRUE(guider->IsFlashing());
    EXPECT_TRUE(PumpUntil([&] { return !guider->IsFlashing(); }, 5000)); // a timer ends it, nothing waits
    EXPECT_EQ(Guider::ExposedStateOf(guider, true), EXPOSED_STATE_LOSTLOCK);
    EXPECT_EQ(frame.autoExposureResets, 1);

    // Guiding never ended, so the returning star gives a move at once, without a new selection or
    // start.
    FeedStar(100.4, 80);
    EXPECT_EQ(frame.moves.size(), 2u);
    EXPECT_EQ(Guider::ExposedStateOf(guider, true), EXPOSED_STATE_GUIDING);
}

TEST_F(GuiderStateTest, StarLostWhileCalibratingBlundersOn)
{
    ScriptedMount mount;
    pMount = &mount;
    SelectStarAt(100, 80);
    guider->StartGuiding();
    FeedEmpty();
    EXPECT_EQ(guider->GetState(), STATE_CALIBRATING_PRIMARY);
    // A frame without a star takes no calibration step; the next good frame takes step 1, so the
    // loss costs a frame but not the calibration.
    EXPECT_EQ(mount.steps, 0);
    EXPECT_EQ(frame.status[1], "star lost");
    EXPECT_EQ(server.Count("StarLost"), 1);
    FeedStar(100, 80);
    EXPECT_EQ(mount.steps, 1);
}

TEST_F(GuiderStateTest, PausedFramesTrackTheStarButChangeNothing)
{
    ScriptedMount mount;
    mount.Calibrate();
    pMount = &mount;
    FeedStar(100, 80);
    // False means success here. The frame fed before it gives the guider an image to look for the
    // star in.
    ASSERT_FALSE(guider->SetLockPositionToStarAt(Point(100, 80)));
    // SetPaused returns the pause it replaces: PAUSE_NONE now, and PAUSE_GUIDING when the pause is
    // lifted below.
    EXPECT_EQ(guider->SetPaused(PAUSE_GUIDING), PAUSE_NONE);
    server.Clear();

    FeedStar(102, 80);
    EXPECT_EQ(guider->GetState(), STATE_SELECTING);
    EXPECT_NEAR(guider->CurrentPosition().X, 102.0, 0.2);
    EXPECT_EQ(server.Count("LoopingExposures"), 1);
    EXPECT_EQ(frame.status[0], "Paused");
    EXPECT_EQ(Guider::ExposedStateOf(guider, true), EXPOSED_STATE_PAUSED);
    EXPECT_EQ(Guider::ExposedStateOf(guider, false), EXPOSED_STATE_PAUSED);

    EXPECT_EQ(guider->SetPaused(PAUSE_NONE), PAUSE_GUIDING);
    GuideWith(&mount);
    guider->SetPaused(PAUSE_FULL);
    // The star is one pixel off the lock, yet the pause holds the move back; the same frame after
    // the pause gives one.
    FeedStar(101, 80);
    EXPECT_TRUE(frame.moves.empty());
    guider->SetPaused(PAUSE_NONE);
    FeedStar(101, 80);
    EXPECT_EQ(frame.moves.size(), 1u);
}

TEST_F(GuiderStateTest, DitherRecentresInStepsOfTheSearchRegionThenGuidesAgain)
{
    ScriptedMount mount;
    mount.Calibrate();
    GuideWith(&mount);
    // The search region limits the length of a recentring step, so 2 splits the 5 pixel dither
    // into several moves.
    guider->SetSearchRegion(2);
    guider->SetMassChangeThresholdEnabled(false); // the smaller region measures less of the star
    Point lock = guider->LockPosition();

    // Shifting the lock by -5 leaves the star 5 to its right, so the recentring direction in X is
    // +1.
    ASSERT_EQ(guider->MoveLockPosition(Point(-5.0, 0.0)), MOVE_LOCK_OK);
    EXPECT_DOUBLE_EQ(guider->LockPosition().X, lock.X - 5.0);
    EXPECT_EQ(guider->DitherRecenterDirX(), 1);
    EXPECT_DOUBLE_EQ(guider->DitherRecenterStep().X, 2.0);

    std::vector<double> steps;
    // The star never moves, so the steps follow the guider's own count of what remains and not the
    // measured offset: three frames recentre and the fourth guides normally.
    for (int i = 0; i < 4; ++i)
        FeedStar(100, 80);
    ASSERT_EQ(frame.moves.size(), 4u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(frame.moves[i].normal);
        steps.push_back(frame.moves[i].vector.X);
        EXPECT_DOUBLE_EQ(frame.moves[i].vector.Y, 0.0);
    }
    // 5 is worked off as 2 + 2 + 1; the last step is cut to the remainder so that the recentring
    // does not overshoot.
    EXPECT_EQ(steps, (std::vector<double>{2.0, 2.0, 1.0}));
    EXPECT_TRUE(frame.moves[3].normal);
    EXPECT_FALSE(guider->DitherRecenterRemaining().IsValid());

    // After the recentring the average starts again from the measured distance.
    EXPECT_NEAR(guider->CurrentAvgDistance(), guider->CurrentPosition().Distance(guider->LockPosition()), 1e-9);
}

TEST_F(GuiderStateTest, DitherByNothingStartsNoRecentring)
{
    ScriptedMount mount;
    mount.Calibrate();
    GuideWith(&mount);
    // A shift of zero length has no direction, and scaling steps by that length would give NaN. It
    // must be accepted without starting a recentring.
    ASSERT_EQ(guider->MoveLockPosition(Point(0.0, 0.0)), MOVE_LOCK_OK);
    EXPECT_FALSE(guider->DitherRecenterRemaining().IsValid());
    FeedStar(100.5, 80);
    ASSERT_EQ(frame.moves.size(), 1u);
    EXPECT_TRUE(frame.moves[0].normal);
    EXPECT_TRUE(std::isfinite(frame.moves[0].vector.X) && std::isfinite(frame.moves[0].vector.Y));
}

TEST_F(GuiderStateTest, SmoothedDistanceFollowsTheStateAndGoesStale)
{
    guider->UpdateAvgDistance(4.0);
    guider->UpdateAvgDistance(2.0);
    EXPECT_DOUBLE_EQ(guider->CurrentAvgDistance(), 2.0); // outside guiding it is the last distance

    ScriptedMount mount;
    mount.Calibrate();
    GuideWith(&mount);
    guider->UpdateAvgDistance(1.0);
    double base = guider->CurrentAvgDistance();
    guider->UpdateAvgDistance(base + 10.0);
    // While guiding, a new distance counts for 0.3 of the change: 10 above the average raises it
    // by 3.
    EXPECT_NEAR(guider->CurrentAvgDistance(), base + 3.0, 1e-9);

    double avg = guider->CurrentAvgDistance();
    // The boundary is inclusive: at an age of 20000 the average still holds, and one tick later it
    // reads as 100. The value the mounts see through mountlinks has to switch at the same tick.
    clock.Advance(20000);
    EXPECT_DOUBLE_EQ(guider->CurrentAvgDistance(), avg);
    EXPECT_DOUBLE_EQ(mountlinks::Guider().CurrentAvgDistance(), avg);
    clock.Advance(1);
    EXPECT_DOUBLE_EQ(guider->CurrentAvgDistance(), 100.0);
    EXPECT_DOUBLE_EQ(mountlinks::Guider().CurrentAvgDistance(), 100.0);
}

TEST_F(GuiderStateTest, MovesReadTheValuesOfTheFrameThatScheduledThem)
{
    ScriptedMount mount;
    mount.Calibrate();
    GuideWith(&mount);
    FeedStar(100.8, 80.3);

    // Taken after the frame is done and compared field by field with the guider, so the values
    // handed to the mounts must belong to that frame.
    GuiderStepValues v = mountlinks::Guider().StepValues();
    EXPECT_EQ(v.frameNumber, frame.frameCounter);
    EXPECT_DOUBLE_EQ(v.starMass, guider->StarMass());
    EXPECT_DOUBLE_EQ(v.snr, guider->SNR());
    EXPECT_EQ(v.starError, guider->StarError());
    EXPECT_DOUBLE_EQ(v.avgDist, guider->CurrentAvgDistance());
    EXPECT_DOUBLE_EQ(v.time, guider->TimeSinceGuidingStarted());
    // Guards the comparisons above, which two values left at zero would also pass.
    EXPECT_GT(v.starMass, 0.0);
}

TEST_F(GuiderStateTest, ExposedStateMapsTheGuiderAndCapture)
{
    // The second argument tells whether capture runs: the same selecting guider is LOOPING with it
    // and STOPPED without it, and no guider at all counts as STOPPED.
    EXPECT_EQ(Guider::ExposedStateOf(nullptr, true), EXPOSED_STATE_STOPPED);
    EXPECT_EQ(Guider::ExposedStateOf(guider, true), EXPOSED_STATE_LOOPING);
    EXPECT_EQ(Guider::ExposedStateOf(guider, false), EXPOSED_STATE_STOPPED);
    SelectStarAt(100, 80);
    EXPECT_EQ(Guider::ExposedStateOf(guider, true), EXPOSED_STATE_SELECTED);

    ScriptedMount mount;
    pMount = &mount;
    guider->StartGuiding();
    EXPECT_EQ(Guider::ExposedStateOf(guider, true), EXPOSED_STATE_CALIBRATING);
    EXPECT_TRUE(ReadDebugLog().Contains("case statement mapped state 3 to 2"));
}

} // namespace
