// The checks on a new telescope calibration, their alert, and the details window.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/grid.h>
#include <wx/stattext.h>

#include "core/configstore.h"
#include "mounts/calsanity_dialog.h"
#include "mounts/mount_fakes.h"

using namespace qortest;

namespace {

// Angles and declination come in as degrees and are stored in radians, while the two rates are
// stored as given. Fields not set here keep their SavedCalibration defaults.
SavedCalibration Cal(double xDeg, double yDeg, double xRate, double yRate, double decDeg, const char *stamp = "now")
{
    SavedCalibration c;
    c.timestamp = stamp;
    c.xAngle = Rad(xDeg);
    c.yAngle = Rad(yDeg);
    c.xRate = xRate;
    c.yRate = yRate;
    c.declination = Rad(decDeg);
    return c;
}

class SanityTest : public MountTest
{
protected:
    void SetUp() override
    {
        MountTest::SetUp();
        scope = std::make_unique<TestScope>();
        scope->Connect();
        pMount = scope.get();
    }
    void TearDown() override
    {
        // The telescope goes first, since its destruction may already take the dialog out of the
        // frame. The lookup that follows then destroys only a dialog still registered there.
        scope.reset();
        if (CalSanityDialog *d = frame.GetSanityDialog())
            d->Destroy();
        MountTest::TearDown();
    }

    std::unique_ptr<TestScope> scope;
};

// Each row feeds one pair of calibrations to the checks and names the single issue expected. Row
// one has 3 RA steps and axes 120 degrees apart, 30 off square, yet must report the step count.
// With rates, the expected RA/Dec ratio is the cosine of the declination: cos 50 is about 0.64, so
// 0.6 passes and 0.3 does not. Against an earlier calibration, a Dec rate falling to 0.8 of the
// old one is reported, but a rise to 1.2 is not.
TEST_F(SanityTest, FirstFindingWins)
{
    const SavedCalibration none = Cal(0, 0, 0, 0, 0, "");
    struct
    {
        const char *what;
        SavedCalibration previous, current;
        int ra, dec;
        CALIBRATION_ISSUE issue;
    } cases[] = {
        {"few RA steps hide a bad angle", none, Cal(0, 120, 0.5, 1, 0), 3, 12, CALIBRATION_ISSUE_STEPS},
        {"few Dec steps", none, Cal(0, 90, 0.5, 1, 0), 12, 3, CALIBRATION_ISSUE_STEPS},
        {"5 degrees off", none, Cal(0, 95, 1, 1, 0), 12, 12, CALIBRATION_ISSUE_NONE},
        {"-85 is 5 off too", none, Cal(0, -85, 1, 1, 0), 12, 12, CALIBRATION_ISSUE_NONE},
        {"15 degrees off", none, Cal(0, 105, 1, 1, 0), 12, 12, CALIBRATION_ISSUE_ANGLE},
        {"rates for dec 50", none, Cal(0, 90, 0.3, 1, 50), 12, 12, CALIBRATION_ISSUE_RATES},
        {"rates fit dec 50", none, Cal(0, 90, 0.6, 1, 50), 12, 12, CALIBRATION_ISSUE_NONE},
        {"no ratio check at 61", none, Cal(0, 90, 0.1, 1, 61), 12, 12, CALIBRATION_ISSUE_NONE},
        {"no ratio check at 0", none, Cal(0, 90, 0.1, 1, 0), 12, 12, CALIBRATION_ISSUE_NONE},
        {"Dec not calibrated", none, Cal(0, 90, 0.005, DEC_NOT_CALIBRATED_RATE, 30), 12, 12, CALIBRATION_ISSUE_RATES},
        {"Dec rate fell", Cal(0, 90, 1, 1.0, 0), Cal(0, 90, 1, 0.8, 0), 12, 12, CALIBRATION_ISSUE_DIFF},
        {"Dec rate rose a little", Cal(0, 90, 1, 1.0, 0), Cal(0, 90, 1, 1.2, 0), 12, 12, CALIBRATION_ISSUE_NONE},
    };
    for (const auto &c : cases)
    {
        // One telescope serves all the rows, so alerts are emptied to count only the current
        // row's. The last issue is not reset here: a row expecting none also proves that the check
        // overwrites the finding of the row before.
        frame.alerts.clear();
        scope->CheckCalibrationSanity(c.previous, c.current, c.ra, c.dec);
        EXPECT_EQ(scope->GetLastSanityIssue(), c.issue) << c.what;
        EXPECT_EQ(frame.alerts.size(), c.issue == CALIBRATION_ISSUE_NONE ? 0u : 1u) << c.what;
        if (!frame.alerts.empty())
        {
            EXPECT_EQ(frame.alerts[0].button, "Details...") << c.what;
        }
    }
    EXPECT_TRUE(ReadDebugLog().Contains("Calibration alert details: Current/previous Dec rate ratio is 0.800"));
}

TEST_F(SanityTest, SilencedFindingIsOnlyLogged)
{
    // The switch is stored in the global settings under a key that holds the profile id and the
    // kind of issue. Axes 105 degrees apart are 15 off square, so the finding is still made and
    // kept as the last issue; only the alert is held back.
    Scope::SetCalibrationWarningEnabled(CALIBRATION_ISSUE_ANGLE, false);
    EXPECT_TRUE(pConfig->Global.HasEntry(wxString::Format("/Confirm/%d/CalWarning_Angle", pConfig->m_currentProfileId)));
    scope->CheckCalibrationSanity(SavedCalibration(), Cal(0, 105, 1, 1, 0), 12, 12);
    EXPECT_EQ(scope->GetLastSanityIssue(), CALIBRATION_ISSUE_ANGLE);
    EXPECT_TRUE(frame.alerts.empty());
    EXPECT_TRUE(ReadDebugLog().Contains("Alert detected in scope calibration but not shown to user - suppressed "
                                        "message was: Calibration computed RA/Dec axis angles that are questionable"));
}

// Opens the details window as a user would: two calibrations are saved, the second is checked
// against the first, and the resulting alert's callback is run.
class SanityDialogTest : public SanityTest
{
protected:
    // A calibration whose Dec rate fell by a fifth against the one saved before it.
    void CalibrateWithDiff()
    {
        scope->SetCalibration(0, M_PI / 2, 0.004, 0.005, 0, PIER_SIDE_EAST);
        SavedCalibration previous;
        // The first calibration must be read back before the second is set, because both are saved
        // in the same place. The Dec rates then give 0.004 / 0.005 = 0.8, low enough for the
        // difference issue.
        ASSERT_TRUE(scope->ReadSavedCalibration(previous));
        scope->SetCalibration(0, M_PI / 2, 0.004, 0.004, 0, PIER_SIDE_EAST);
        SavedCalibration current;
        scope->ReadSavedCalibration(current);
        // What the calibration run keeps for the details window.
        struct Access : TestScope
        {
            static void SetPrevious(Scope &s, const SavedCalibration &p) { static_cast<Access &>(s).m_previousCalibration = p; }
        };
        // The restore test depends on this value: the telescope itself now holds a Dec rate of
        // 0.004, and 0.005 can only come back from the calibration kept here.
        Access::SetPrevious(*scope, previous);
        scope->CheckCalibrationSanity(previous, current, 12, 12);
        ASSERT_EQ(scope->GetLastSanityIssue(), CALIBRATION_ISSUE_DIFF);
    }
    CalSanityDialog *Details()
    {
        EXPECT_FALSE(frame.alerts.empty());
        // Runs the newest alert's callback with its stored argument, as its button would. The
        // result is whatever dialog the frame then holds, which may be null.
        frame.alerts.back().fn(frame.alerts.back().arg);
        return frame.GetSanityDialog();
    }
};

TEST_F(SanityDialogTest, DetailsShowOneDialogWithTheNumbersMarked)
{
    CalibrateWithDiff();
    CalSanityDialog *first = Details();
    ASSERT_NE(first, nullptr);
    CalSanityDialog *second = Details();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // The first window is only queued for deletion, so its address cannot have been reused and
    // comparing the two pointers is meaningful.
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(first));
    EXPECT_TRUE(second->IsShown());

    wxGrid *grid = second->GetGrid();
    EXPECT_EQ(grid->GetCellValue(2, 0), "This declination rate:");
    // Rates are held in pixels per millisecond, so the earlier 0.005 is shown as 5.000 per second.
    // The drop to 0.004 is (0.005 - 0.004) / 0.005, the 20.0% in the explanation.
    EXPECT_EQ(grid->GetCellValue(2, 3), "\n5.000 px/sec");
    EXPECT_EQ(grid->GetCellBackgroundColour(2, 1), wxColour("DARK SLATE GREY"));
    EXPECT_NE(grid->GetCellBackgroundColour(0, 1), wxColour("DARK SLATE GREY"));
    EXPECT_TRUE(second->GetExplanation().Contains("that are 20.0% different"));

    // Its own size, not the smallest that holds the contents; the explanation shows every
    // wrapped line.
    EXPECT_EQ(second->GetSize(), wxSize(800, 400));
    wxStaticText *explanation = nullptr;
    // The text control is found by its content, at whatever depth it is nested. A std::function is
    // used because the lambda has to call itself.
    std::function<void(wxWindow *)> find = [&](wxWindow *w) {
        for (wxWindow *child : w->GetChildren())
        {
            if (auto *text = dynamic_cast<wxStaticText *>(child); text && text->GetLabel().Contains("20.0%"))
                explanation = text;
            find(child);
        }
    };
    find(second);
    ASSERT_NE(explanation, nullptr);
    EXPECT_GE(explanation->GetSize().GetHeight(), explanation->GetBestSize().GetHeight());
    EXPECT_GE(explanation->GetSize().GetHeight(), 100);
}

TEST_F(SanityDialogTest, DiscardStopsGuidingAndClears)
{
    CalibrateWithDiff();
    CalSanityDialog *dialog = Details();
    // The stop is counted only because guiding is on; the restore test leaves it off and expects
    // no stop.
    guider.guiding = true;
    // The search is limited to this dialog's windows and goes by the visible label, so rewording
    // the checkbox makes the assertion below fail.
    auto *box = dynamic_cast<wxCheckBox *>(wxWindow::FindWindowByLabel("Don't show calibration alerts of this type", dialog));
    ASSERT_NE(box, nullptr);
    box->SetValue(true);
    wxCommandEvent evt;
    dialog->OnDiscard(evt);
    EXPECT_EQ(frame.stops, 1);
    EXPECT_FALSE(scope->IsCalibrated());
    EXPECT_FALSE(Scope::IsCalibrationWarningEnabled(CALIBRATION_ISSUE_DIFF));
    EXPECT_FALSE(dialog->IsShown());
}

// Both the live rate and the one in the profile must return to 0.005. The checkbox is left alone,
// so this kind of alert stays enabled.
TEST_F(SanityDialogTest, RestorePutsThePreviousCalibrationBack)
{
    CalibrateWithDiff();
    CalSanityDialog *dialog = Details();
    wxCommandEvent evt;
    dialog->OnRestore(evt);
    EXPECT_EQ(frame.stops, 0) << "not guiding";
    EXPECT_EQ(frame.restores, 1);
    EXPECT_DOUBLE_EQ(scope->GetYRate(), 0.005);
    EXPECT_DOUBLE_EQ(pConfig->Profile.GetDouble("/scope/calibration/yRate", 0), 0.005);
    EXPECT_TRUE(Scope::IsCalibrationWarningEnabled(CALIBRATION_ISSUE_DIFF));
}

TEST_F(SanityDialogTest, AGoneTelescopeTakesItsDialogAndAlertWithIt)
{
    CalibrateWithDiff();
    Details();
    // The alert is copied so its callback can be run after the telescope is destroyed, standing
    // for a button pressed too late.
    RecordingFrameLink::AlertRecord alert = frame.alerts.back();
    ASSERT_NE(frame.GetSanityDialog(), nullptr);
    CalSanityDialog *dialog = frame.GetSanityDialog();
    scope.reset();
    EXPECT_EQ(frame.GetSanityDialog(), nullptr);
    // The dialog outlives the telescope for a while, so its pointer to it must have been cleared.
    EXPECT_EQ(dialog->GetScope(), nullptr);
    alert.fn(alert.arg);
    EXPECT_EQ(frame.GetSanityDialog(), nullptr) << "the old alert's button finds no telescope";
}

} // namespace
