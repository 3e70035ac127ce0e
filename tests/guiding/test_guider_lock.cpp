// The lock position: its bounds, the dither move, the drift for moving targets and bookmarks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <wx/ffile.h>

#include "core/guidinglog.h"
#include "guider_test_support.h"

using namespace qortest;

namespace {

// NaN compares false with everything, so a bounds check made of plain comparisons can let it
// through; that is why it gets table rows of its own next to the infinite value.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Adds two scripted mounts and one fed frame to the shared guider setup. GoogleTest builds a new
// fixture object for each test, so a calibration set on a mount in one test does not reach the
// next.
class GuiderLockTest : public GuiderTest
{
protected:
    void SetUp() override
    {
        GuiderTest::SetUp();
        FeedStar(100, 80); // a 320 x 240 frame to hold positions against
    }

    // Guides a calibrated mount whose mount axes are the camera axes (or turned by `angle`).
    void StartGuiding(double angle = 0.0)
    {
        // The second angle is a quarter turn past the first, so the mount axes stay perpendicular
        // whatever angle is asked for. Setting a calibration by hand lets guiding start without
        // calibration steps.
        mount.SetCalibration(angle, angle + M_PI / 2, 1.0, 1.0, 0.0, PIER_SIDE_UNKNOWN);
        pMount = &mount;
        SelectStarAt(100, 80);
        guider->StartGuiding();
        FeedStar(100, 80);
        // A fatal assertion inside a helper leaves only the helper. The calling test runs on after
        // a failure here, so its later checks may fail for this reason.
        ASSERT_EQ(guider->GetState(), STATE_GUIDING);
    }

    ScriptedMount mount;
    ScriptedMount secondary{false, "Secondary"};
};

TEST_F(GuiderLockTest, LockPositionMustLieOnTheFrameAndAnnouncesOnlyChanges)
{
    // The allowed range is half open: on the 320 x 240 frame 0.0 is accepted and 319.9 too, but
    // 320.0 and 240.0 are refused. A default Point carries no valid position and is refused as
    // well.
    struct
    {
        Point p;
        bool fails;
    } cases[] = {
        {Point(0.0, 0.0), false},  {Point(319.9, 239.9), false}, {Point(320.0, 10.0), true},
        {Point(10.0, 240.0), true}, {Point(-0.1, 10.0), true},    {Point(NaN, 10.0), true},
        {Point(10.0, Inf), true},   {Point(), true},
    };
    // SetLockPosition returns true when it refuses the point, so the result is compared directly
    // with the failure flag.
    for (const auto &c : cases)
        EXPECT_EQ(guider->SetLockPosition(c.p), c.fails) << c.p.X << "," << c.p.Y;
    // The expected texts include the place of the throw in the guider source. Moving that code
    // means updating them here.
    EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from guider:559->invalid x value"));
    EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from guider:564->invalid y value"));
    EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from guider:550->Point is not valid"));

    // The accepted table rows have been announced already, so the record is emptied before
    // counting. Setting (50, 60) twice must then leave a single announcement.
    server.Clear();
    ASSERT_FALSE(guider->SetLockPosition(Point(50.0, 60.0)));
    ASSERT_FALSE(guider->SetLockPosition(Point(50.0, 60.0)));
    EXPECT_EQ(server.Count("LockPositionSet"), 1);
    EXPECT_DOUBLE_EQ(server.lockSet.X, 50.0);

    // The same position again still restarts the drift from there.
    guider->SetLockPosShiftRate(Point(3600.0, 0.0), LockPosShiftParams::UNITS_PIXELS, false);
    // No frames are fed here, so the conversion and the shift are called by hand. 3600 pixels per
    // hour become 1 pixel per second.
    guider->UpdateLockPosShiftCameraCoords();
    clock.Advance(4000);
    ASSERT_FALSE(guider->SetLockPosition(Point(50.0, 60.0)));
    clock.Advance(1000);
    guider->ShiftLockPos();
    // Five seconds have passed since the rate was set, but only one since the lock was set again:
    // 50 + 1 = 51. Without the restart the result would be 55.
    EXPECT_DOUBLE_EQ(guider->LockPosition().X, 51.0);
}

TEST_F(GuiderLockTest, DitherMovesTheLockAndSetsUpTheReturn)
{
    StartGuiding();
    Point lock = guider->LockPosition();
    // Taken before the move because the dither adds its own length to the average: (-3, 4) is 5
    // pixels long.
    double avg = guider->CurrentAvgDistance();

    ASSERT_EQ(guider->MoveLockPosition(Point(-3.0, 4.0)), MOVE_LOCK_OK);
    EXPECT_NEAR(guider->LockPosition().X, lock.X - 3.0, 1e-9);
    EXPECT_NEAR(guider->LockPosition().Y, lock.Y + 4.0, 1e-9);
    EXPECT_NEAR(guider->CurrentAvgDistance(), avg + 5.0, 1e-9);
    // The directions point back, against the dither: the lock went to negative x and positive y,
    // so the return runs +1 and -1. The remaining distances carry no sign.
    EXPECT_EQ(guider->DitherRecenterDirX(), 1);
    EXPECT_EQ(guider->DitherRecenterDirY(), -1);
    EXPECT_DOUBLE_EQ(guider->DitherRecenterRemaining().X, 3.0);
    EXPECT_DOUBLE_EQ(guider->DitherRecenterRemaining().Y, 4.0);
    // The step here is three times the remaining distance on each axis, 9 for 3 and 12 for 4, so a
    // single step covers the whole way back.
    EXPECT_NEAR(guider->DitherRecenterStep().X, 9.0, 1e-9);
    EXPECT_NEAR(guider->DitherRecenterStep().Y, 12.0, 1e-9);

    // The return happens in one step.
    FeedStar(100, 80);
    // A count of one also shows that the frame which began guiding issued no move. The recentring
    // move is told apart by its cleared normal flag.
    ASSERT_EQ(frame.moves.size(), 1u);
    EXPECT_FALSE(frame.moves[0].normal);
    EXPECT_NEAR(frame.moves[0].vector.X, 3.0, 1e-9);
    EXPECT_NEAR(frame.moves[0].vector.Y, -4.0, 1e-9);
    EXPECT_FALSE(guider->DitherRecenterRemaining().IsValid());

    // Without fast recentring the guide moves bring the star back.
    guider->SetFastRecenterEnabled(false);
    ASSERT_EQ(guider->MoveLockPosition(Point(2.0, 0.0)), MOVE_LOCK_OK);
    EXPECT_FALSE(guider->DitherRecenterRemaining().IsValid());
}

TEST_F(GuiderLockTest, DitherIsRejectedNearTheEdgeAndRefusedWithoutACalibratedMount)
{
    EXPECT_EQ(guider->MoveLockPosition(Point(1.0, 1.0)), MOVE_LOCK_ERROR); // no mount
    EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from guider:611->No mount"));
    pMount = &mount;
    // The mount is now set, but StartGuiding, which gives it a calibration, has not run yet.
    EXPECT_EQ(guider->MoveLockPosition(Point(1.0, 1.0)), MOVE_LOCK_ERROR); // not calibrated

    StartGuiding();
    // An unusable offset is an error, while a usable one that leads too near the edge is a
    // rejection; callers can tell the two apart.
    EXPECT_EQ(guider->MoveLockPosition(Point()), MOVE_LOCK_ERROR);
    EXPECT_EQ(guider->MoveLockPosition(Point(NaN, 0.0)), MOVE_LOCK_ERROR);

    // Saved to show that a rejected dither changes neither the lock, the average nor the
    // recentring state.
    Point lock = guider->LockPosition();
    double avg = guider->CurrentAvgDistance();
    // The search region (15) plus one must stay clear of the edge: x = 16 is the least allowed.
    EXPECT_EQ(guider->MoveLockPosition(Point(15.5 - lock.X, 0.0)), MOVE_LOCK_REJECTED);
    EXPECT_DOUBLE_EQ(guider->LockPosition().X, lock.X);
    EXPECT_DOUBLE_EQ(guider->CurrentAvgDistance(), avg);
    EXPECT_FALSE(guider->DitherRecenterRemaining().IsValid());
    // The offset is computed from the measured lock, not from 100, so the target is 16.0 even if
    // the star's centre was measured slightly off.
    EXPECT_EQ(guider->MoveLockPosition(Point(16.0 - lock.X, 0.0)), MOVE_LOCK_OK);
}

TEST_F(GuiderLockTest, ShiftMovesTheLockAlongTheConvertedRate)
{
    frame.pixelScale = 2.0;
    StartGuiding(M_PI / 2); // mount x runs along camera y
    Point lock = guider->LockPosition();

    // 3600 arcsec per hour is 1 arcsec per second, and at 2 arcsec per pixel that is 0.5 pixels
    // per second. The last argument says the rate is along the mount axes, so the quarter turn
    // puts all of it on camera y.
    EXPECT_FALSE(guider->SetLockPosShiftRate(Point(3600.0, 0.0), LockPosShiftParams::UNITS_ARCSEC, true));
    guider->EnableLockPosShift(true);
    const Point &rate = guider->LockPosShiftCameraRate();
    ASSERT_TRUE(rate.IsValid());
    EXPECT_NEAR(rate.X, 0.0, 1e-9);
    EXPECT_NEAR(rate.Y, 0.5, 1e-9);

    // Three seconds plus the frame's own second at 0.5 pixels per second give the 2.0 pixels
    // expected below.
    clock.Advance(3000); // the next frame adds one more second
    FeedStar(100, 80);
    EXPECT_NEAR(guider->LockPosition().X, lock.X, 1e-9);
    EXPECT_NEAR(guider->LockPosition().Y, lock.Y + 2.0, 1e-9);
    EXPECT_TRUE(ReadDebugLog().Contains("UpdateLockPosShiftCameraCoords: shift rate camera coords"));

    // Pixels per hour along the camera axes are taken as they are.
    guider->SetLockPosShiftRate(Point(-7200.0, 3600.0), LockPosShiftParams::UNITS_PIXELS, false);
    // Only the division by 3600 applies: -7200 becomes -2 and 3600 becomes 1. The pixel scale and
    // the turned mount play no part.
    EXPECT_NEAR(guider->LockPosShiftCameraRate().X, -2.0, 1e-9);
    EXPECT_NEAR(guider->LockPosShiftCameraRate().Y, 1.0, 1e-9);
}

TEST_F(GuiderLockTest, ShiftRateSetBeforeGuidingTakesEffectWithATelescopeAlone)
{
    frame.pixelScale = 2.0;
    guider->SetLockPosShiftRate(Point(3600.0, 0.0), LockPosShiftParams::UNITS_ARCSEC, true);
    guider->EnableLockPosShift(true);
    // A rate along the mount axes cannot be converted without a mount, so the camera rate stays
    // invalid until guiding starts.
    EXPECT_FALSE(guider->LockPosShiftCameraRate().IsValid());

    StartGuiding();
    ASSERT_TRUE(guider->LockPosShiftCameraRate().IsValid());
    Point lock = guider->LockPosition();
    FeedStar(100, 80);
    EXPECT_NEAR(guider->LockPosition().X, lock.X + 0.5, 1e-9);
}

TEST_F(GuiderLockTest, ShiftInForceIsLoggedAfterTheSecondaryCalibrationBeforeGuidingBegins)
{
    ASSERT_FALSE(GuideLog.EnableLogging());
    // This rate is along the camera axes.
    guider->SetLockPosShiftRate(Point(7200.0, 0.0), LockPosShiftParams::UNITS_PIXELS, false);
    guider->EnableLockPosShift(true);
    // The primary mount is calibrated beforehand, so StartGuiding goes straight to the secondary,
    // whose two steps use up the two frames fed below.
    mount.Calibrate();
    pMount = &mount;
    secondary.stepsToCalibrate = 2;
    pSecondaryMount = &secondary;
    SelectStarAt(100, 80);
    guider->StartGuiding();
    ASSERT_EQ(guider->GetState(), STATE_CALIBRATING_SECONDARY);
    FeedStar(100, 80);
    FeedStar(100, 80); // the secondary is calibrated: guiding begins with this frame
    ASSERT_EQ(guider->GetState(), STATE_GUIDING);
    wxString path = GuideLog.FileName();
    GuideLog.Close();

    wxString text;
    ASSERT_TRUE(wxFFile(path, "r").ReadAll(&text));
    // The line shows the rate as requested per hour and as converted: 7200 / 3600 = 2 pixels per
    // second.
    const wxString shift = "INFO: LOCK SHIFT, enabled = 1 X,Y rate (7200.00,0.00) pixels/hr (2,0) px/sec\n";
    int shiftAt = text.Find(shift);
    int guidingAt = text.Find("Guiding Begins");
    ASSERT_NE(shiftAt, wxNOT_FOUND) << text;
    ASSERT_NE(guidingAt, wxNOT_FOUND) << text;
    EXPECT_LT(shiftAt, guidingAt) << text;
    EXPECT_EQ(text.Mid(guidingAt).Find("LOCK SHIFT"), wxNOT_FOUND) << "written once, before the guiding header";
}

TEST_F(GuiderLockTest, ShiftNeedsAMountThatCanConvertAndAFiniteRate)
{
    ScriptedMount ao(true, "AO");
    ao.Calibrate();
    pMount = &ao;
    // The rate is given along the mount axes, and an AO as the only mount offers no conversion for
    // it, although it is calibrated.
    guider->SetLockPosShiftRate(Point(3600.0, 0.0), LockPosShiftParams::UNITS_PIXELS, true);
    guider->UpdateLockPosShiftCameraCoords();
    EXPECT_FALSE(guider->LockPosShiftCameraRate().IsValid());

    guider->SetLockPosShiftRate(Point(), LockPosShiftParams::UNITS_PIXELS, false);
    guider->UpdateLockPosShiftCameraCoords();
    EXPECT_FALSE(guider->LockPosShiftCameraRate().IsValid());
    EXPECT_TRUE(ReadDebugLog().Contains("UpdateLockPosShiftCameraCoords: no shift rate set"));

    EXPECT_TRUE(guider->SetLockPosShiftRate(Point(Inf, 0.0), LockPosShiftParams::UNITS_PIXELS, false));
    EXPECT_TRUE(guider->SetLockPosShiftRate(Point(0.0, NaN), LockPosShiftParams::UNITS_PIXELS, false));
    // The stored rate is still the invalid Point set before; neither the infinite nor the NaN rate
    // replaced it.
    EXPECT_FALSE(guider->GetLockPosShiftParams().shiftRate.IsValid()); // the last good request stays
}

TEST_F(GuiderLockTest, ShiftOutOfTheFrameAlertsAndTurnsItselfOff)
{
    StartGuiding();
    // -360000 pixels per hour is -100 per second, so one frame takes the lock from y = 80 to about
    // -20, off the frame.
    guider->SetLockPosShiftRate(Point(0.0, -360000.0), LockPosShiftParams::UNITS_PIXELS, false);
    guider->EnableLockPosShift(true);
    FeedStar(100, 80); // 100 px/s upwards from y = 80

    EXPECT_FALSE(guider->GetLockPosShiftEnabled());
    ASSERT_EQ(frame.alerts.size(), 1u);
    EXPECT_EQ(frame.alerts[0], "Shifted lock position outside allowable area. Lock Position Shift disabled.");
    EXPECT_TRUE(std::isfinite(guider->LockPosition().Y));
    EXPECT_TRUE(ReadDebugLog().Contains("valid=0"));
}

TEST_F(GuiderLockTest, BookmarksWithinSixPixelsAreOne)
{
    guider->ToggleBookmark(50.0, 50.0);
    guider->ToggleBookmark(100.0, 100.0);
    EXPECT_EQ(guider->Bookmarks().size(), 2u);
    // The distance is judged per axis, not along a straight line: (56, 44) lies about 8.5 pixels
    // from (50, 50) and still counts as the same bookmark. Toggling there removes the old one and
    // adds none.
    guider->ToggleBookmark(56.0, 44.0); // 6 px away on both axes: removes the first
    ASSERT_EQ(guider->Bookmarks().size(), 1u);
    EXPECT_DOUBLE_EQ(guider->Bookmarks()[0].x, 100.0);

    ASSERT_FALSE(guider->SetLockPosition(Point(105.0, 100.0)));
    // Unlike a toggle, bookmarking the lock puts the new position in place of the near one, so the
    // count stays at one.
    guider->BookmarkLockPosition(); // 5 px away: replaces it
    ASSERT_EQ(guider->Bookmarks().size(), 1u);
    EXPECT_DOUBLE_EQ(guider->Bookmarks()[0].x, 105.0);
    ASSERT_FALSE(guider->SetLockPosition(Point(112.0, 100.0)));
    guider->BookmarkLockPosition(); // 7 px away: both stay
    EXPECT_EQ(guider->Bookmarks().size(), 2u);

    // Without a valid lock position there is nothing to bookmark, and the list stays as it is.
    guider->InvalidateLockPosition();
    guider->BookmarkLockPosition();
    EXPECT_EQ(guider->Bookmarks().size(), 2u);

    frame.confirmAnswer = false;
    guider->DeleteAllBookmarks();
    EXPECT_EQ(guider->Bookmarks().size(), 2u);
    frame.confirmAnswer = true;
    guider->DeleteAllBookmarks();
    EXPECT_TRUE(guider->Bookmarks().empty());
    // One entry comes from the declined request and one from the accepted one.
    EXPECT_EQ(frame.confirmKeys, (std::vector<wxString>{"/delete_all_bookmarks_ok", "/delete_all_bookmarks_ok"}));
    guider->DeleteAllBookmarks(); // nothing to delete: nothing asked
    EXPECT_EQ(frame.confirmKeys.size(), 2u);

    EXPECT_TRUE(guider->GetBookmarksShown());
    guider->ToggleShowBookmarks();
    EXPECT_FALSE(guider->GetBookmarksShown());
}

} // namespace
