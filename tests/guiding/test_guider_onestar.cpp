// The one-star guider: the mass check, tracking, selection, the subframe, the mouse and the
// settings.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/dir.h>
#include <wx/spinctrl.h>

#include "cameras/cam_simulator.h"
#include "core/configstore.h"
#include "guider_test_support.h"

using namespace qortest;

namespace {

using OneStarTest = GuiderTest;

// Works on the checker alone: too little history, the limits around the median, an even number of
// samples and the age at which samples drop out.
TEST_F(OneStarTest, MassCheckUsesTheMedianOfTheLastThirtySeconds)
{
    MassChecker mc;
    // Starting values the checker would not compute, so an unchanged entry shows that it returned
    // before setting limits.
    double limits[3] = {-1, -1, -1};
    mc.AppendData(100);
    mc.AppendData(100);
    EXPECT_FALSE(mc.CheckMass(1000, 0.5, limits)); // fewer than 3 samples never reject
    EXPECT_EQ(limits[1], -1);

    mc.AppendData(100);
    struct
    {
        // With a median of 100 and a threshold of 0.5 the limits are 50 and 150. A mass of exactly
        // 50 still passes, while 49 and 151 count as changed.
        double mass;
        bool changed;
    } cases[] = {{149, false}, {151, true}, {49, true}, {50, false}};
    for (const auto &c : cases)
        EXPECT_EQ(mc.CheckMass(c.mass, 0.5, limits), c.changed) << c.mass;
    EXPECT_DOUBLE_EQ(limits[0], 50);
    EXPECT_DOUBLE_EQ(limits[2], 150);

    mc.Reset();
    for (double m : {100, 200, 100, 200})
        mc.AppendData(m);
    // Called only to have the limits filled in; the result is ignored. Sorted, the samples are
    // 100, 100, 200, 200, and the third of them is taken as the median.
    mc.CheckMass(0, 0.5, limits);
    EXPECT_DOUBLE_EQ(limits[1], 200); // the upper middle value

    mc.Reset();
    mc.AppendData(1);
    // The first sample is now exactly 30 s old and is kept. One millisecond later it is too old,
    // so adding the third sample drops it and the count stays at 2.
    clock.Advance(30000);
    mc.AppendData(2);
    EXPECT_EQ(mc.Count(), 2u); // exactly 30 s old stays
    clock.Advance(1);
    mc.AppendData(3);
    EXPECT_EQ(mc.Count(), 2u);
}

// A change of brightness is refused at first, but refused frames still enter the history. That is
// how a lasting change wins in the end, while a short one does not.
TEST_F(OneStarTest, LastingBrightnessChangeIsAcceptedOnceItRulesTheMedian)
{
    ScriptedMount mount;
    mount.Calibrate();
    pMount = &mount;
    SelectStarAt(100, 80);
    guider->StartGuiding();
    for (int i = 0; i < 3; ++i)
        FeedStar(100, 80, 3000);
    ASSERT_EQ(guider->GetState(), STATE_GUIDING);
    ASSERT_TRUE(guider->IsLocked());

    // Three times brighter: refused until the bright masses are the median of the history.
    int rejected = 0;
    for (int i = 0; i < 10; ++i)
    {
        // A frame is compared with the history before its own mass joins it. At the fourth bright
        // frame the history holds four dim and three bright masses, so the median is dim. At the
        // fifth it holds four of each, and the upper middle value is bright.
        FeedStar(100, 80, 9000);
        if (guider->StarError() != Star::STAR_MASSCHANGE)
            break;
        // Counts only the frames before the first accepted one. The loop limit of 10 ends the test
        // if the median never tips.
        ++rejected;
    }
    EXPECT_EQ(rejected, 4); // four dim samples: the fifth bright frame tips the median
    EXPECT_TRUE(guider->IsLocked());
    EXPECT_EQ(frame.status[1].BeforeFirst(' '), "Mass:");
    ASSERT_EQ(server.lost.size(), 4u);
    EXPECT_EQ(server.lost[0].starError, Star::STAR_MASSCHANGE);
    // A refused star was still found and measured, so the report carries its mass and
    // signal-to-noise ratio rather than zeros.
    EXPECT_GT(server.lost[0].starMass, 0.0);
    EXPECT_GT(server.lost[0].starSNR, 0.0);
    EXPECT_EQ(server.lost[0].status, "Star lost - mass changed");

    // A new exposure duration starts a new history: the next jump is taken at once.
    frame.exposureMs = 2000;
    FeedStar(100, 80, 3000);
    EXPECT_EQ(guider->StarError(), Star::STAR_OK);
    // Only this frame's own mass is left after the restart. With fewer than three samples the
    // checker does not reject, so the drop from 9000 to 3000 passes.
    EXPECT_EQ(guider->GetMassChecker().Count(), 1u);
}

// UpdateCurrentPosition returns true when the frame gave no usable star, and then fills the info
// with the reason.
TEST_F(OneStarTest, TrackingReportsWhyAFrameWasDropped)
{
    FrameDroppedInfo info;
    std::unique_ptr<usImage> img(StarFrame(100, 80));
    // Called before a selection, so there is no star to search for, although the image contains
    // one.
    EXPECT_TRUE(guider->UpdateCurrentPosition(img.get(), &info));
    EXPECT_EQ(info.starError, Star::STAR_ERROR);
    EXPECT_EQ(info.status, "No star selected");

    SelectStarAt(100, 80);
    Point before = guider->CurrentPosition();
    std::unique_ptr<usImage> faint(StarFrame(100, 80, 0.0));
    info = FrameDroppedInfo();
    EXPECT_TRUE(guider->UpdateCurrentPosition(faint.get(), &info));
    EXPECT_NE(info.starError, Star::STAR_OK);
    // The drop report and the guider's own star must agree on the reason, and so must the status
    // text.
    EXPECT_EQ(info.starError, guider->StarError());
    EXPECT_EQ(info.status, GuiderOneStar::GetStarStatusText(guider->GetStar()));
    EXPECT_EQ(guider->CurrentPosition().X, before.X); // the star stays where it was
    // Two updates have failed by now, but only one reset of the automatic exposure is counted.
    EXPECT_EQ(frame.autoExposureResets, 1);

    // A found star feeds the average only while there is a lock position.
    guider->InvalidateLockPosition();
    // Puts a known value into the average. With no lock there is no distance to feed in, so
    // exactly 7.0 must come out after the next frame.
    guider->UpdateAvgDistance(7.0);
    info = FrameDroppedInfo();
    EXPECT_FALSE(guider->UpdateCurrentPosition(img.get(), &info));
    EXPECT_DOUBLE_EQ(guider->CurrentAvgDistance(), 7.0);
    EXPECT_TRUE(info.status.StartsWith("m="));
    EXPECT_EQ(frame.autoExposureAdjusts, 2); // the selection frame and this one
}

TEST_F(OneStarTest, StatusTextsNameTheFindResult)
{
    Star s;
    EXPECT_EQ(GuiderOneStar::GetStarStatusText(s), "No star selected");
    // A fresh star reads as not selected, whatever its find result. Giving it coordinates makes it
    // valid, so the result picks the text from here on.
    s.SetXY(1, 1);
    struct
    {
        // Saturation has no text of its own on this path and shares the general one with
        // STAR_ERROR.
        Star::FindResult result;
        const char *text;
    } cases[] = {{Star::STAR_LOWSNR, "Star lost - low SNR"},       {Star::STAR_LOWMASS, "Star lost - low mass"},
                 {Star::STAR_TOO_NEAR_EDGE, "Star too near edge"},   {Star::STAR_MASSCHANGE, "Star lost - mass changed"},
                 {Star::STAR_ERROR, "No star found"},                {Star::STAR_SATURATED, "No star found"}};
    for (const auto &c : cases)
    {
        s.SetError(c.result);
        EXPECT_EQ(GuiderOneStar::GetStarStatusText(s), c.text);
    }
}

TEST_F(OneStarTest, SubframeFollowsTheStarAndStaysOnTheLockForSmallErrors)
{
    Camera_SimClass camera;
    // Small enough to cut the star's box. A search region of 15 around (100, 80) spans 31 pixels
    // from (85, 65), but only 110 - 85 = 25 columns and 90 - 65 = 25 rows exist.
    camera.FullSize = wxSize(110, 90);
    pCamera = &camera;

    EXPECT_EQ(guider->GetSubframeRect(), wxRect(0, 0, 0, 0)); // selecting
    SelectStarAt(100, 80);
    EXPECT_EQ(guider->GetSubframeRect(), wxRect(85, 65, 25, 25)); // clipped to the sensor
    guider->ForceFullFrame();
    EXPECT_EQ(guider->GetSubframeRect(), wxRect(0, 0, 0, 0));
    FeedStar(100, 80); // a star found again ends the full frames
    EXPECT_FALSE(guider->IsForcingFullFrames());

    // Large enough that the boxes below are not clipped and keep their full size of 2 x 15 + 1 =
    // 31 pixels.
    camera.FullSize = wxSize(640, 480);
    ScriptedMount mount;
    mount.Calibrate();
    pMount = &mount;
    guider->StartGuiding();
    FeedStar(100, 80);
    ASSERT_EQ(guider->GetState(), STATE_GUIDING);
    Point lock = guider->LockPosition();
    // Built from the measured lock, with the corner rounded to the nearest pixel by adding 0.5
    // before floor.
    wxRect onLock(int(floor(lock.X - 15 + 0.5)), int(floor(lock.Y - 15 + 0.5)), 31, 31);

    // The switch lies between these two offsets: 5.5 pixels from the lock leaves the subframe on
    // the lock, 6.5 centres it on the star.
    FeedStar(lock.X + 5.5, lock.Y);
    EXPECT_EQ(guider->GetSubframeRect(), onLock);
    FeedStar(lock.X + 6.5, lock.Y);
    Point star = guider->CurrentPosition();
    EXPECT_EQ(guider->GetSubframeRect(), wxRect(int(floor(star.X - 15 + 0.5)), int(floor(star.Y - 15 + 0.5)), 31, 31));
    // A lost star may be anywhere, so the empty rectangle asks for full frames again.
    FeedEmpty();
    EXPECT_EQ(guider->GetSubframeRect(), wxRect(0, 0, 0, 0));
}

// Each way of selecting returns true on failure. After that neither a star position nor a lock may
// be left over, or the guider would no longer report plain looping.
TEST_F(OneStarTest, FailedSelectionsLeaveNoSelectedStar)
{
    FeedEmpty();
    EXPECT_TRUE(guider->SetLockPositionToStarAt(Point(100, 80)));
    EXPECT_FALSE(guider->CurrentPosition().IsValid());
    EXPECT_FALSE(guider->LockPosition().IsValid());
    EXPECT_EQ(Guider::ExposedStateOf(guider, true), EXPOSED_STATE_LOOPING);

    EXPECT_TRUE(guider->AutoSelect());
    EXPECT_FALSE(guider->CurrentPosition().IsValid());
    EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from guider_onestar:366->Unable to AutoFind"));
    wxArrayString saved;
    // A failed automatic selection saves the image it searched, and exactly one file must result
    // from the single attempt above.
    wxDir::GetAllFiles(TempDir(), &saved, "QOR2_AutoSelectFail_*.fit", wxDIR_FILES);
    EXPECT_EQ(saved.size(), 1u);

    // Positions on or beyond the frame's edge are refused before any search.
    EXPECT_TRUE(guider->SetCurrentPosition(guider->CurrentImage(), Point(0.0, 10.0)));
    // The limit is stricter here than for a lock position: x = 0.0 is refused for a star but
    // accepted by SetLockPosition.
    EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from guider_onestar:273->invalid x value"));
}

TEST_F(OneStarTest, AutoSelectTakesTheStarAtOnceWhileLooping)
{
    // The two last arguments set the frame size, leaving the star well inside.
    Feed(StarFrame(160, 120, 3000, 320, 240));
    EXPECT_FALSE(guider->AutoSelect());
    EXPECT_EQ(guider->GetState(), STATE_SELECTED);
    // The centre is measured from pixel values, so it is compared with a small tolerance.
    EXPECT_NEAR(guider->LockPosition().X, 160.0, 0.2);
    EXPECT_NEAR(guider->LockPosition().Y, 120.0, 0.2);
    EXPECT_EQ(server.Count("StarSelected"), 1);
}

// A frame link that hands the guider a frame of its own the first time the frame counter is
// read: the guider then holds a smaller frame while an automatic selection is under way.
class FrameSwappingLink : public RecordingGuiderFrame
{
public:
    GuiderOneStar *guider = nullptr;
    usImage *next = nullptr;
    int FrameCounter() override
    {
        if (usImage *img = next)
        {
            // Cleared before the frame is passed on, because the guider may read the counter again
            // while it handles the frame. The second read would otherwise hand over the same image
            // once more.
            next = nullptr;
            guider->UpdateGuideState(img, false);
        }
        // The swap happens on the way; the caller still gets the ordinary counter value.
        return RecordingGuiderFrame::FrameCounter();
    }
};

TEST_F(OneStarTest, AutoSelectReportsALockPositionOutsideTheFrame)
{
    Feed(StarFrame(160, 120, 3000, 320, 240));
    FrameSwappingLink swapping;
    // This link stands in for the fixture's frame, so it needs the same log directory before the
    // guider uses it.
    swapping.logDir = TempDir();
    swapping.guider = guider;
    guiderlinks::SetFrame(&swapping);
    // The star it found at (160, 120) lies outside the 100 x 80 frame that arrives meanwhile.
    swapping.next = StarFrame(0, 0, 0.0, 100, 80);
    EXPECT_TRUE(guider->AutoSelect());
    // The replacement is a local object, so the fixture's frame is put back before it goes out of
    // scope.
    guiderlinks::SetFrame(&frame);
    EXPECT_EQ(swapping.next, nullptr) << "the frame was handed over during the selection";
    EXPECT_FALSE(guider->LockPosition().IsValid());
    wxString log = ReadDebugLog();
    // The star's x of 160 is beyond the width of 100, so setting the lock fails first. The
    // selection then reports its own failure, and both messages must be in the log.
    EXPECT_TRUE(log.Contains("Error thrown from guider:559->invalid x value")) << log;
    EXPECT_TRUE(log.Contains("Error thrown from guider_onestar:378->Unable to set Lock Position\n")) << log;
}

TEST_F(OneStarTest, SelectionIsRefusedWhileCalibrating)
{
    ScriptedMount mount;
    // More steps than this test feeds frames, so the guider is still calibrating when the
    // selections are tried.
    mount.stepsToCalibrate = 10;
    pMount = &mount;
    SelectStarAt(100, 80);
    guider->StartGuiding();
    ASSERT_EQ(guider->GetState(), STATE_CALIBRATING_PRIMARY);
    Point star = guider->CurrentPosition(), lock = guider->LockPosition();

    // This frame offers a star at another place. Had either selection been carried out, the
    // position and the lock would have moved to it.
    Feed(StarFrame(200, 150));
    EXPECT_TRUE(guider->AutoSelect());
    EXPECT_TRUE(guider->SetLockPositionToStarAt(Point(200, 150)));
    EXPECT_EQ(guider->CurrentPosition().X, star.X);
    EXPECT_EQ(guider->LockPosition().X, lock.X);
    EXPECT_EQ(guider->GetState(), STATE_CALIBRATING_PRIMARY);
    EXPECT_TRUE(ReadDebugLog().Contains("AutoSelect refused while calibrating"));
}

TEST_F(OneStarTest, MouseSelectsBookmarksAndForgets)
{
    // Builds the event by hand and calls the handler directly, so no window input is needed. Left
    // out, the modifier keys count as not pressed.
    auto click = [&](int x, int y, bool ctrl = false, bool shift = false) {
        wxMouseEvent evt(wxEVT_LEFT_DOWN);
        evt.m_x = x;
        evt.m_y = y;
        evt.SetControlDown(ctrl);
        evt.SetShiftDown(shift);
        guider->OnLClick(evt);
    };

    FeedStar(100, 80);
    click(10, 80); // within the search region of the window's edge
    EXPECT_FALSE(guider->CurrentPosition().IsValid());
    EXPECT_TRUE(ReadDebugLog().Contains("Throw from guider_onestar:648->Skipping event because click outside"));

    // Far enough from the edge to be accepted as a click, but there is no star there.
    click(200, 200);
    EXPECT_EQ(frame.status[0], "No star found");
    EXPECT_FALSE(guider->CurrentPosition().IsValid());

    // One pixel off on both axes: the star is searched for around the click, and the position
    // becomes its measured centre, not the clicked point.
    click(101, 81);
    EXPECT_EQ(guider->GetState(), STATE_SELECTED);
    EXPECT_TRUE(guider->LockPosition().IsValid());
    EXPECT_TRUE(frame.status[1].StartsWith("Selected star at ("));
    EXPECT_NEAR(guider->CurrentPosition().X, 100.0, 0.2);
    EXPECT_TRUE(frame.status[0].StartsWith("m="));
    EXPECT_EQ(server.Count("StarSelected"), 1);

    click(50, 50, true);
    // Three pixels away on each axis, within the six that count as one bookmark.
    click(53, 47, true); // toggles the same bookmark off
    click(150, 50, true);
    ASSERT_EQ(guider->Bookmarks().size(), 1u);
    EXPECT_DOUBLE_EQ(guider->Bookmarks()[0].x, 150.0);
    // Each of the three clicks with Ctrl ticks the menu entry, including the one that removed a
    // bookmark.
    EXPECT_EQ(frame.showBookmarksTicks, 3);

    // A click with Shift drops the star. The coordinates go back to zero as well as the position
    // becoming invalid.
    click(101, 81, false, true);
    EXPECT_FALSE(guider->CurrentPosition().IsValid());
    EXPECT_EQ(guider->CurrentPosition().X, 0.0);

    ScriptedMount mount;
    mount.Calibrate();
    pMount = &mount;
    SelectStarAt(100, 80);
    guider->StartGuiding();
    // Once guiding has been started, a click must not move the star or the lock under it.
    click(200, 150);
    EXPECT_TRUE(ReadDebugLog().Contains("Skipping event because state > STATE_SELECTED"));
}

TEST_F(OneStarTest, SettingsAreCheckedAndStored)
{
    // A refused region returns true and leaves 15 in force, which is also what the profile holds.
    EXPECT_TRUE(guider->SetSearchRegion(0));
    EXPECT_EQ(guider->GetSearchRegion(), 15);
    EXPECT_EQ(pConfig->Profile.GetInt("/guider/onestar/SearchRegion", 0), 15);
    EXPECT_FALSE(guider->SetSearchRegion(100));
    EXPECT_EQ(guider->GetSearchRegion(), 100);
    EXPECT_TRUE(guider->SetMassChangeThreshold(-0.1));
    EXPECT_DOUBLE_EQ(guider->GetMassChangeThreshold(), 0.5);

    struct
    {
        // The first and third rows differ only in the switch. A stored threshold of 1.0 without a
        // switch reads as disabled, while an explicit "1" keeps the check enabled at the same
        // threshold.
        const char *threshold; // as stored; null: none stored
        const char *enabled;
        int searchRegion;
        bool expectEnabled;
        int expectRegion;
    } cases[] = {
        {"1.0", nullptr, 20, false, 20}, {"0.5", nullptr, 5, true, 5},  {"1.0", "1", 15, true, 15},
        {nullptr, nullptr, 500, true, 15}, // a region beyond what the page offers is not taken
    };
    for (const auto &c : cases)
    {
        pConfig->Profile.SetString("/guider/onestar/MassChangeThreshold", c.threshold ? c.threshold : "0.5");
        // Earlier rows and setters may have stored the switch. It has to be gone, not merely
        // false, for the rows that test a profile without it.
        pConfig->Profile.m_pConfig->DeleteEntry(pConfig->Profile.m_prefix + "/guider/onestar/MassChangeThresholdEnabled");
        if (c.enabled)
            pConfig->Profile.SetString("/guider/onestar/MassChangeThresholdEnabled", c.enabled);
        pConfig->Profile.SetInt("/guider/onestar/SearchRegion", c.searchRegion);
        // A new guider for each row, so the values can only come from the profile and not from an
        // earlier load.
        GuiderOneStar loaded(parent);
        loaded.LoadProfileSettings();
        EXPECT_EQ(loaded.GetMassChangeThresholdEnabled(), c.expectEnabled) << c.threshold;
        EXPECT_EQ(loaded.GetSearchRegion(), c.expectRegion);
    }

    // The summary is compared as a whole, so every value it prints is set first. The threshold of
    // 0.5 is shown as 50.0%.
    guider->SetSearchRegion(15);
    guider->SetMassChangeThreshold(0.5);
    guider->SetMassChangeThresholdEnabled(true);
    EXPECT_EQ(guider->GetSettingsSummary(), "Search region = 15 px, Star mass tolerance = 50.0%\n");
    guider->SetMassChangeThresholdEnabled(false);
    EXPECT_EQ(guider->GetSettingsSummary(), "Search region = 15 px, Star mass tolerance disabled\n");

    // The fast-recentre switch is written as an integer and read back as a switch.
    guider->SetFastRecenterEnabled(false);
    EXPECT_EQ(pConfig->Profile.GetInt("/guider/FastRecenter", -1), 0);
    guider->SetFastRecenterEnabled(true);
    EXPECT_TRUE(pConfig->Profile.GetBoolean("/guider/FastRecenter", false));
}

TEST_F(OneStarTest, SettingsPaneCarriesTheValuesBothWays)
{
    // These values differ from the region of 15 and the threshold of 0.5 seen elsewhere, so a pane
    // that showed its defaults would be noticed.
    guider->SetSearchRegion(20);
    guider->SetMassChangeThreshold(0.3);
    guider->SetMassChangeThresholdEnabled(false);
    guider->SetScaleImage(true);

    std::unique_ptr<ConfigDialogPane> base(guider->GetConfigDialogPane(parent));
    // The guider returns the general pane type; the cast gives access to the controls of this one.
    auto *pane = dynamic_cast<GuiderOneStar::GuiderOneStarConfigDialogPane *>(base.get());
    ASSERT_NE(pane, nullptr);
    pane->LoadValues();
    EXPECT_EQ(pane->SearchRegionControl()->GetValue(), 20);
    // The control works in percent and the guider in fractions: 0.3 is shown as 30, and 80 comes
    // back as 0.8.
    EXPECT_NEAR(pane->MassChangeThresholdControl()->GetValue(), 30.0, 1e-9);
    EXPECT_FALSE(pane->MassChangeCheckBox()->GetValue());
    // With the mass check off its threshold has no effect, so the control is greyed out.
    EXPECT_FALSE(pane->MassChangeThresholdControl()->IsEnabled());

    pane->SearchRegionControl()->SetValue(25);
    pane->MassChangeThresholdControl()->SetValue(80.0);
    pane->MassChangeCheckBox()->SetValue(true);
    pane->UnloadValues();
    EXPECT_EQ(guider->GetSearchRegion(), 25);
    EXPECT_NEAR(guider->GetMassChangeThreshold(), 0.8, 1e-9);
    EXPECT_TRUE(guider->GetMassChangeThresholdEnabled());
    // Image scaling was switched on before the pane was loaded and must survive the round trip
    // unchanged.
    EXPECT_TRUE(guider->GetScaleImage());
    // Unloading goes through to the profile too, so the new region lasts beyond this guider.
    EXPECT_EQ(pConfig->Profile.GetInt("/guider/onestar/SearchRegion", 0), 25);
}

} // namespace
