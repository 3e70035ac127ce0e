// The telescope: validated settings, the single-axis move with its Dec guide modes and limits,
// the limit alert, and the mount choices.
#include <gtest/gtest.h>

#include <memory>

#include "cameras/camera.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "mounts/mount_fakes.h"
#include "mounts/scope_gpint.h"
#include "mounts/scope_onboard_st4.h"
#include "mounts/scope_onstepguider.h"
#include "mounts/scope_gpusb.h"
#include "mounts/scope_ascom.h"
#include "support/message_box_answerer.h"

using namespace qortest;

namespace {

// Drives a test telescope that records the pulses reaching its driver and returns scripted
// results. A guide pulse passes the enabled check, the Dec guide mode and the longest-pulse limit
// before it is sent, and repeated cutting raises an alert; calibration pulses skip the mode and
// the limit. Settings are stored in the profile and read back when a telescope is built, so the
// base fixture must be set up first. Setters return true when they refuse a value. The last test
// checks the mount lists and which class the factory builds for a name.
class ScopeTest : public MountTest
{
protected:
    void SetUp() override
    {
        MountTest::SetUp();
        scope = std::make_unique<TestScope>();
    }
    void TearDown() override
    {
        // The limit alert test installs a clock that lives on its own stack and is gone by now, so
        // the pointer is dropped before anything else runs.
        qor::SetClock(nullptr);
        scope.reset();
        MountTest::TearDown();
    }
    // With `normal` true this is a guide pulse, subject to the Dec mode and the limits; with false
    // it is a calibration pulse. `info` comes back by value, and the move result only if asked
    // for.
    MoveResultInfo Pulse(GUIDE_DIRECTION dir, int ms, bool normal = true, Mount::MOVE_RESULT *result = nullptr)
    {
        MoveResultInfo info;
        Mount::MOVE_RESULT r = scope->Move(dir, ms, normal, &info);
        if (result)
            *result = r;
        return info;
    }
    // Each alert adds 0 or 1, so alerts with other texts do not disturb the count.
    size_t LimitAlerts() const
    {
        size_t n = 0;
        for (const auto &a : frame.alerts)
            n += a.text.Contains("is preventing QOR from making adequate corrections");
        return n;
    }

    std::unique_ptr<TestScope> scope;
};

TEST_F(ScopeTest, SettingsAreValidatedAndAlwaysWritten)
{
    // Fractions are dropped, not rounded: 1234.9 becomes 1234.
    EXPECT_FALSE(scope->SetMaxRaDuration(1234.9));
    EXPECT_EQ(scope->GetMaxRaDuration(), 1234);
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/MaxRaDuration", 0), 1234);
    // A refused value does not keep the 1234 set before; the setting falls back to its default of
    // 2500.
    EXPECT_TRUE(scope->SetMaxRaDuration(-1));
    EXPECT_EQ(scope->GetMaxRaDuration(), 2500);
    EXPECT_TRUE(scope->SetMaxDecDuration(-5));
    // The fallback is written as well. The default of 0 given here would show up if the entry were
    // missing.
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/MaxDecDuration", 0), 2500);
    // Zero is refused here as well as negative values, and 750 takes its place.
    EXPECT_TRUE(scope->SetCalibrationDuration(0));
    EXPECT_EQ(scope->GetCalibrationDuration(), 750);
    EXPECT_TRUE(scope->SetDecGuideMode(7));
    EXPECT_EQ(scope->GetDecGuideMode(), DEC_GUIDE_AUTO);
    wxString text = ReadDebugLog();
    for (const char *line : {"Error thrown from scope:181->maxRaDuration < 0", "Error thrown from scope:151->maxDecDuration < 0",
                             "Error thrown from scope:121->invalid calibrationDuration",
                             "Error thrown from scope:217->invalid decGuideMode"})
        EXPECT_TRUE(text.Contains(line)) << line;

    // A stored bad mode is repaired when the telescope is built.
    pConfig->Profile.SetInt("/scope/DecGuideMode", 7);
    TestScope other;
    EXPECT_EQ(other.GetDecGuideMode(), DEC_GUIDE_AUTO);
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/DecGuideMode", 0), 1);
}

TEST_F(ScopeTest, DecGuideModesFilterNormalPulses)
{
    struct
    {
        DEC_GUIDE_MODE mode;
        int north, south; // ms sent for 300 ms asked
    } cases[] = {
        {DEC_GUIDE_OFF, 0, 0},
        {DEC_GUIDE_AUTO, 300, 300},
        {DEC_GUIDE_NORTH, 300, 0},
        {DEC_GUIDE_SOUTH, 0, 300},
    };
    for (const auto &c : cases)
    {
        scope->SetDecGuideMode(c.mode);
        // Leaves just this round's two Dec pulses to be counted; the RA and calibration pulses
        // sent later in the round are dropped by the next clear.
        scope->pulses.clear();
        Mount::MOVE_RESULT r;
        MoveResultInfo n = Pulse(NORTH, 300, true, &r);
        // A pulse held back by the mode is not an error: the move is OK, moves 0 ms and does not
        // count as limited.
        EXPECT_EQ(r, Mount::MOVE_OK);
        EXPECT_EQ(n.amountMoved, c.north) << c.mode;
        EXPECT_FALSE(n.limited);
        EXPECT_EQ(Pulse(SOUTH, 300).amountMoved, c.south) << c.mode;
        // Held-back pulses must not reach the driver even with length 0. For DEC_GUIDE_NORTH the
        // sum is 1 + 0, so one pulse is recorded.
        EXPECT_EQ(scope->pulses.size(), size_t((c.north > 0) + (c.south > 0))) << c.mode;
        // RA is never filtered, and calibration pulses pass whatever the mode.
        EXPECT_EQ(Pulse(EAST, 300).amountMoved, 300);
        EXPECT_EQ(Pulse(NORTH, 300, false).amountMoved, 300);
    }
}

// The limit applies to guide pulses: 3000 ms asked with a longest pulse of 2500 sends 2500 and
// sets `limited`, while a calibration pulse keeps its 3000.
TEST_F(ScopeTest, LongestPulsesCutOnlyGuidePulses)
{
    scope->SetMaxDecDuration(2500);
    MoveResultInfo cut = Pulse(NORTH, 3000);
    EXPECT_EQ(cut.amountMoved, 2500);
    EXPECT_TRUE(cut.limited);
    MoveResultInfo cal = Pulse(NORTH, 3000, false);
    EXPECT_EQ(cal.amountMoved, 3000);
    EXPECT_FALSE(cal.limited);
    EXPECT_EQ(scope->CalibrationMove(WEST, 3000), Mount::MOVE_OK);
    EXPECT_EQ(scope->pulses.back().ms, 3000);
}

TEST_F(ScopeTest, DisabledOutputAndDriverFailuresSendNothing)
{
    scope->SetGuidingEnabled(false);
    Mount::MOVE_RESULT r;
    EXPECT_EQ(Pulse(WEST, 100, true, &r).amountMoved, 0);
    EXPECT_EQ(r, Mount::MOVE_ERROR);
    EXPECT_EQ(scope->CalibrationMove(WEST, 100), Mount::MOVE_ERROR);
    EXPECT_TRUE(scope->pulses.empty());
    EXPECT_TRUE(ReadDebugLog().Contains("Throw from scope:564->Guiding disabled"));

    scope->SetGuidingEnabled(true);
    // The scripted result of the next pulse. The caller must get this very value, not a general
    // MOVE_ERROR, and an amount of 0.
    scope->results = {Mount::MOVE_STOP_GUIDING};
    EXPECT_EQ(Pulse(WEST, 100, true, &r).amountMoved, 0);
    EXPECT_EQ(r, Mount::MOVE_STOP_GUIDING);
    EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from scope:645->guide failed"));
}

TEST_F(ScopeTest, LimitAlertComesOnTheSixthCutPulseInARow)
{
    qor::ManualClock clock;
    qor::SetClock(&clock);
    clock.Advance(1000);
    // Each 800 ms pulse below is cut to 500, which makes it count towards the alert.
    scope->SetMaxRaDuration(500);

    for (int i = 1; i <= 5; ++i)
    {
        MoveResultInfo info = Pulse(WEST, 800);
        EXPECT_EQ(info.amountMoved, 500);
        EXPECT_TRUE(info.limited);
    }
    EXPECT_EQ(LimitAlerts(), 0u);
    // The sixth cut pulse in a row; the five before it raised nothing.
    Pulse(WEST, 800);
    ASSERT_EQ(LimitAlerts(), 1u);
    EXPECT_EQ(frame.alerts.back().button, "Don't show\nthis again");
    Pulse(WEST, 800);
    EXPECT_EQ(LimitAlerts(), 1u) << "at most one alert in 30 seconds";
    // 31 seconds is just past the 30 second pause. The next cut pulse alerts at once, so the count
    // does not have to climb to six again.
    clock.Advance(31000);
    Pulse(WEST, 800);
    EXPECT_EQ(LimitAlerts(), 2u);

    // Its button turns the alert off for good.
    frame.alerts.back().fn(frame.alerts.back().arg);
    EXPECT_FALSE(pConfig->Global.GetBoolean(Scope::DurationLimitWarningKey(0), true));
    // Moves past the pause again, so the silence that follows can only come from the stored
    // choice.
    clock.Advance(31000);
    Pulse(WEST, 800);
    EXPECT_EQ(LimitAlerts(), 2u);
}

TEST_F(ScopeTest, ChangingDirectionOrAnUncutPulseRestartsTheCount)
{
    scope->SetMaxRaDuration(500);
    // Ten EAST pulses are cut, but the one WEST between them leaves no run longer than five.
    for (GUIDE_DIRECTION d : {EAST, EAST, EAST, EAST, EAST, WEST, EAST, EAST, EAST, EAST, EAST})
        Pulse(d, 800);
    EXPECT_EQ(LimitAlerts(), 0u);
    // 100 ms is under the limit, so the run of five ends here. The five cut pulses after it stay
    // silent, and the sixth raises the alert.
    Pulse(EAST, 100);
    for (int i = 0; i < 5; ++i)
        Pulse(EAST, 800);
    EXPECT_EQ(LimitAlerts(), 0u);
    Pulse(EAST, 800);
    EXPECT_EQ(LimitAlerts(), 1u);
}

TEST_F(ScopeTest, DeclinationOffCalibrationStopsCountingWhenDecIsSwitchedOn)
{
    scope->Connect();
    scope->SetDecGuideMode(DEC_GUIDE_OFF);
    // The Dec rate is a marker instead of a measured value. It is enough while Dec guiding is off,
    // but not once a Dec mode needs a real rate.
    scope->SetCalibration(0, M_PI / 2, 0.005, DEC_NOT_CALIBRATED_RATE, 0, PIER_SIDE_UNKNOWN);
    EXPECT_TRUE(scope->IsCalibrated());
    scope->SetDecGuideMode(DEC_GUIDE_AUTO);
    EXPECT_FALSE(scope->IsCalibrated());
    // The mark survives the profile: restoring it keeps the mount uncalibrated in Auto.
    pMount = scope.get();
    RestoreMountCalibrations();
    EXPECT_FALSE(scope->IsCalibrated());
}

TEST_F(ScopeTest, SuspendedDecGuidingComesBackAsItWas)
{
    scope->SetDecGuideMode(DEC_GUIDE_NORTH);
    scope->SuspendDecGuiding();
    EXPECT_TRUE(scope->IsDecGuidingOff());
    // Suspending changes only the mode in memory, so the profile still holds the mode to come back
    // to.
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/DecGuideMode", 0), int(DEC_GUIDE_NORTH)) << "not saved";
    scope->RestoreDecGuiding();
    EXPECT_EQ(scope->GetDecGuideMode(), DEC_GUIDE_NORTH);
}

TEST_F(ScopeTest, CalibrationDistanceFollowsTheCameraHeight)
{
    // Supplies nothing but the frame size; the overrides are there so that the class can be
    // instantiated.
    struct FakeCamera : GuideCamera
    {
        bool CaptureFrame(int, usImage &, const wxRect &, bool) override { return true; }
        bool ConnectCamera() override { return false; }
        bool DisconnectCamera() override { return false; }
    } camera;
    pCamera = &camera;
    camera.FullSize = wxSize(640, 480);
    // The distance is 5% of the frame height, rounded to a whole number: 480 gives 24, 470 gives
    // 23.5 and so 24, and 500 gives 25. The width stays at 640 throughout.
    EXPECT_EQ(scope->GetCalibrationDistance(), 24.0);
    camera.FullSize = wxSize(640, 470);
    EXPECT_EQ(scope->GetCalibrationDistance(), 24.0) << "23.5 taken up";
    camera.FullSize = wxSize(640, 500);
    EXPECT_EQ(scope->GetCalibrationDistance(), 25.0);
    // The camera is a local variable, so the global pointer must be cleared before it goes out of
    // scope.
    pCamera = nullptr;
}

TEST_F(ScopeTest, MountChoicesAndFactory)
{
    wxArrayString list = ScopeList();
    std::vector<wxString> expected = {"GPINT 278", "GPINT 378", "GPINT 3BC", "GPUSB", "None", "On-AO", "On-camera"};
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(list[i], expected[i]);
    ASSERT_EQ(AuxScopeList().size(), 1u);
    EXPECT_EQ(AuxScopeList()[0], "None");

    std::unique_ptr<Scope> built(ScopeFactory("GPINT 378"));
    auto *gpint = dynamic_cast<ScopeGpInt *>(built.get());
    ASSERT_NE(gpint, nullptr);
    EXPECT_EQ(gpint->PortAddress(), 0x378ul);
    // The default passed is true, so a false answer shows that the entry was written while the
    // telescope was built.
    EXPECT_FALSE(pConfig->Profile.GetBoolean("/scope/StopGuidingWhenSlewing", true));

    built.reset(ScopeFactory("On-camera"));
    EXPECT_NE(dynamic_cast<ScopeOnCamera *>(built.get()), nullptr);
    EXPECT_EQ(built->Name(), "On Camera");
    EXPECT_TRUE(built->RequiresCamera());
    built.reset(ScopeFactory("On-AO"));
    EXPECT_NE(dynamic_cast<ScopeOnStepGuider *>(built.get()), nullptr);
    built.reset(ScopeFactory("GPUSB"));
    EXPECT_NE(dynamic_cast<ScopeGpUsb *>(built.get()), nullptr);
    // A name with "ASCOM" in it wins over every other test, and its driver is not here.
    built.reset(ScopeFactory("GPUSB (ASCOM)"));
    ASSERT_NE(dynamic_cast<ScopeASCOM *>(built.get()), nullptr);
    {
        // Catches the box that the failed connect opens, so the test does not wait for a user.
        MessageBoxAnswerer boxes;
        EXPECT_TRUE(built->Connect());
        EXPECT_EQ(boxes.messages, std::vector<wxString>{"Could not establish instance of GPUSB (ASCOM)"});
    }
    built.reset();

    // Null is the answer for "None" as well as for an empty or unknown name. The errors logged for
    // the last two must not leave the factory as exceptions.
    EXPECT_EQ(ScopeFactory("None"), nullptr);
    EXPECT_EQ(ScopeFactory(""), nullptr);
    EXPECT_EQ(ScopeFactory("Simulator"), nullptr);
    wxString text = ReadDebugLog();
    EXPECT_TRUE(text.Contains("Error thrown from scope:383->ScopeFactory: Unknown Scope choice"));
    EXPECT_TRUE(text.Contains("Error thrown from scope:313->ScopeFactory called with choice.IsEmpty()"));
}

} // namespace
