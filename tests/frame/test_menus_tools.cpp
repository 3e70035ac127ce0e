// The Calibration submenu and the Tools commands that open the tool windows, driven by
// synthesised menu events on the real frame with the simulator connected.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/configstore.h"
#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"
#include "mounts/manualcal_dialog.h"
#include "mounts/mount_fakes.h"
#include "support/dialog_script.h"
#include "support/message_box_answerer.h"
#include "tools/comet_tool.h"
#include "tools/manual_guide.h"
#include "tools/nudge_lock.h"

using namespace qortest;

namespace {

// Drives the calibration and tool commands by building wx events by hand and processing them at
// once, so a handler's direct effect can be checked on the next line. Results are read from the
// shared globals pMount and pConfig and from the frame's guider and tool-window pointers. A test
// that needs a mount brings its own, through ConnectEquipment or a fake put into pMount, because
// several tests first check a command with no mount present. Where an effect arrives through a
// later event, such as a control reload or a window's deletion, the test calls PumpEvents before
// looking.
class ToolMenuTest : public RoadTest
{
protected:
    void Command(int id, bool checked = false)
    {
        wxCommandEvent evt(wxEVT_MENU, id);
        // For a menu event the int is what IsChecked() reads, so a check item's handler sees the
        // wanted state although the menu item itself is never toggled.
        evt.SetInt(checked ? 1 : 0);
        evt.SetEventObject(m_frame);
        m_frame->GetEventHandler()->ProcessEvent(evt);
    }
    // The event goes to the dialog under the button's id, not through the button, so whether the
    // button is enabled plays no part.
    static void Press(wxWindow *window, int id)
    {
        wxCommandEvent evt(wxEVT_BUTTON, id);
        window->ProcessWindowEvent(evt);
    }
    // A choice made on a radio box by its label, as a click makes it.
    static void Choose(wxRadioBox *box, const wxString &label)
    {
        // SetStringSelection sends no event, which is why one is built below. A failed ASSERT_TRUE
        // returns from this helper only; the calling test carries on with the failure recorded.
        ASSERT_TRUE(box->SetStringSelection(label)) << label;
        wxCommandEvent evt(wxEVT_RADIOBOX, box->GetId());
        evt.SetInt(box->GetSelection());
        evt.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(evt);
    }
    // A number typed into a spin control.
    static void Type(wxSpinCtrlDouble *spin, double value)
    {
        // SetValue alone would change the display without telling the dialog, so the event a
        // user's edit would cause follows with the same value.
        spin->SetValue(value);
        wxSpinDoubleEvent evt(wxEVT_SPINCTRLDOUBLE, spin->GetId(), value);
        evt.SetEventObject(spin);
        spin->GetEventHandler()->ProcessEvent(evt);
    }
};

TEST_F(ToolMenuTest, RestoreRefusesWithoutDataOrMountThenRestoresTheSavedCalibration)
{
    {
        MessageBoxAnswerer boxes;
        Command(EEGG_RESTORECAL);
        ASSERT_EQ(boxes.messages.size(), 1u);
        EXPECT_EQ(boxes.messages[0], "There is no calibration data available.");
        EXPECT_EQ(boxes.captions[0], "Message");
    }
    // The timestamp alone gets past the "no calibration data" refusal. The mount check therefore
    // comes second, and with both missing the user hears about the data first.
    pConfig->Profile.SetString("/scope/calibration/timestamp", "2024-01-01 20:00:00");
    {
        MessageBoxAnswerer boxes;
        Command(EEGG_RESTORECAL);
        ASSERT_EQ(boxes.messages.size(), 1u);
        EXPECT_EQ(boxes.messages[0], "Please connect a mount first.");
    }

    // As after a restart: the calibration is in the profile, the mount holds none.
    ConnectEquipment();
    CalibrateFromSimulator();
    // Taken before the clear, as the value the restored calibration must match.
    double xAngle = pMount->GetXAngle();
    // This empties the mount but must leave the profile's copy in place, since that copy is what
    // the restore reads.
    pMount->ClearCalibration();
    ASSERT_FALSE(pMount->IsCalibrated());
    DialogAnswerer answer([](wxDialog *) { return wxID_OK; });
    Command(EEGG_RESTORECAL);
    // Comparing the whole list also proves that exactly one dialog was shown.
    EXPECT_EQ(answer.Titles(), std::vector<std::string>{"Restore calibration data"});
    ASSERT_TRUE(pMount->IsCalibrated());
    EXPECT_NEAR(pMount->GetXAngle(), xAngle, 1e-9);
    EXPECT_EQ(LogCount("User-requested restore calibration"), 1u);

    // Guiding starts at once, with no new calibration.
    ASSERT_TRUE(LoopAndSelectStar());
    ASSERT_FALSE(m_frame->StartGuiding());
    EXPECT_TRUE(PumpUntil([this] { return m_frame->pGuider->GetState() == STATE_GUIDING; }));
    // The guiding state would look the same after a fresh calibration, so the log is what tells
    // the two apart.
    EXPECT_EQ(LogCount("starting location"), 0u);
}

TEST_F(ToolMenuTest, EnterCalibrationStartsNeutralAndStoresWhatWasTyped)
{
    ConnectEquipment();
    std::vector<wxString> shown;
    // The answerer must be in place before the command is sent: the dialog is modal, and this
    // callback runs while Command has not yet returned. Any other dialog is cancelled, which
    // leaves the list of shown values empty and fails the comparison.
    DialogAnswerer answer([&](wxDialog *d) {
        auto *cal = dynamic_cast<ManualCalDialog *>(d);
        if (!cal)
            return wxID_CANCEL;
        // The fields are read before being changed, in the order of the expected list below: both
        // rates, both angles, declination.
        for (wxTextCtrl *t : {cal->m_pXRate, cal->m_pYRate, cal->m_pXAngle, cal->m_pYAngle, cal->m_pDeclination})
            shown.push_back(t->GetValue());
        cal->m_pXAngle->ChangeValue("45");
        cal->m_pXRate->ChangeValue("0.0050");
        cal->m_pYRate->ChangeValue("0.0040");
        return wxID_OK;
    });
    Command(EEGG_MANUALCAL);
    EXPECT_EQ(shown, (std::vector<wxString>{"1.0000", "1.0000", "0.0", "90.0", "0.000"}));
    ASSERT_TRUE(pMount->IsCalibrated());
    // Angles are typed in degrees and kept in radians, so 45 becomes pi/4, about 0.7854. The
    // profile holds radians too.
    EXPECT_NEAR(pMount->GetXAngle(), M_PI / 4.0, 1e-9);
    EXPECT_NEAR(pConfig->Profile.GetDouble("/scope/calibration/xAngle", 0.0), M_PI / 4.0, 1e-9);
    EXPECT_NEAR(pMount->GetYRate(), 0.004, 1e-12);
}

TEST_F(ToolMenuTest, ManualCalibrationRefusesInputThatIsNotACalibration)
{
    ConnectEquipment();
    // The dialog is built directly and never shown. Its constructor takes angles in radians, and
    // CheckValues returns true when it refuses the input.
    ManualCalDialog dialog(1.0, 1.0, 0.0, M_PI / 2.0, 0.0);
    dialog.m_pXRate->ChangeValue("0");
    EXPECT_TRUE(dialog.CheckValues());
    EXPECT_FALSE(dialog.m_pMessage->GetLabel().empty());
    dialog.m_pXRate->ChangeValue("0.005");
    EXPECT_FALSE(dialog.CheckValues());
}

TEST_F(ToolMenuTest, StickyLockPositionSetsTheGuiderAndTheSetting)
{
    Command(MENU_STICKY_LOCK, true);
    EXPECT_TRUE(m_frame->pGuider->GetLockPosIsSticky());
    // The default passed is the opposite of the expected value, here and in the second half, so a
    // setting that was never written fails the check.
    EXPECT_TRUE(pConfig->Global.GetBoolean("/StickyLockPosition", false));
    Command(MENU_STICKY_LOCK, false);
    EXPECT_FALSE(m_frame->pGuider->GetLockPosIsSticky());
    EXPECT_FALSE(pConfig->Global.GetBoolean("/StickyLockPosition", true));
}

TEST_F(ToolMenuTest, ClearCalibrationNamesAndClearsTheMount)
{
    {
        // With no mount there is nothing to clear, and the command must stay silent instead of
        // asking.
        MessageBoxAnswerer boxes;
        Command(EEGG_CLEARCAL);
        EXPECT_TRUE(boxes.messages.empty());
    }
    ConnectEquipment();
    CalibrateFromSimulator();
    // Created only after calibrating, so the count of one covers the clear command alone.
    MessageBoxAnswerer boxes;
    Command(EEGG_CLEARCAL);
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0],
              "Mount calibration will be cleared - calibration will be re-done when guiding is started.");
    EXPECT_EQ(boxes.captions[0], "Clear Calibration");
    EXPECT_FALSE(pMount->IsCalibrated());
    EXPECT_EQ(LogCount("User cleared calibration on Mount"), 1u);
}

TEST_F(ToolMenuTest, FlipReportsTheAngles)
{
    ConnectEquipment();
    // Angles go in as radians and the message shows degrees: 0 and pi/2 give "(0.00, 90.00)".
    // SetCalibration returns false on success.
    ASSERT_FALSE(pMount->SetCalibration(0.0, M_PI / 2.0, 0.005, 0.005, 0.0, PIER_SIDE_EAST));
    MessageBoxAnswerer boxes;
    Command(EEGG_FLIPRACAL);
    ASSERT_EQ(boxes.messages.size(), 1u);
    // Only the "before" pair is pinned; the text after "to (" is left open.
    EXPECT_TRUE(boxes.messages[0].StartsWith("RA calibration angle flipped: (0.00, 90.00) to (")) << boxes.messages[0];
}

TEST_F(ToolMenuTest, ToolWindowsAreOpenedOnceAndReopenedAfterClose)
{
    Command(MENU_COMETTOOL);
    wxWindow *comet = m_frame->pCometTool;
    ASSERT_TRUE(comet);
    EXPECT_TRUE(comet->IsShown());
    Command(MENU_COMETTOOL);
    // A second command must reuse the open window and not replace it.
    EXPECT_EQ(m_frame->pCometTool, comet);
    // A top-level window is deleted later, from the event loop, so the frame's pointer is checked
    // only after pumping. From here on the local pointer must not be dereferenced.
    comet->Destroy();
    PumpEvents();
    EXPECT_EQ(m_frame->pCometTool, nullptr);
    Command(MENU_COMETTOOL);
    // Checked for non-null only, since a new window may get the same address as the old one.
    EXPECT_NE(m_frame->pCometTool, nullptr);

    Command(EEGG_MANUALLOCK);
    ASSERT_TRUE(m_frame->pNudgeLockDialog);
    EXPECT_TRUE(m_frame->pNudgeLockDialog->IsShown());

    // The manual guide dialog needs a mount.
    {
        MessageBoxAnswerer boxes;
        Command(MENU_MANGUIDE);
        ASSERT_EQ(boxes.messages.size(), 1u);
        EXPECT_EQ(boxes.messages[0], "Please connect a mount first.");
        EXPECT_EQ(boxes.captions[0], "Manual Guide");
        EXPECT_EQ(m_frame->pManualGuideDialog, nullptr);
    }
    ConnectEquipment();
    Command(MENU_MANGUIDE);
    ASSERT_TRUE(m_frame->pManualGuideDialog);
    auto *manual = dynamic_cast<TestGuideDialog *>(m_frame->pManualGuideDialog);
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->AoStepsSpin(), nullptr);
}

TEST_F(ToolMenuTest, NudgeMovesTheLockPositionAndTrainsTheCometRate)
{
    // The manual clock is installed before training starts, so the elapsed time behind the rate is
    // exactly what Advance adds.
    UseManualClock();
    ConnectEquipment();
    ASSERT_TRUE(StartGuidingCalibrated());
    Command(MENU_COMETTOOL);
    auto *comet = dynamic_cast<CometToolWin *>(m_frame->pCometTool);
    ASSERT_TRUE(comet);
    PumpEvents();
    ASSERT_TRUE(comet->StartButton()->IsEnabled());
    wxCommandEvent start(wxEVT_BUTTON, comet->StartButton()->GetId());
    start.SetEventObject(comet->StartButton());
    comet->StartButton()->GetEventHandler()->ProcessEvent(start);
    ASSERT_TRUE(comet->IsTraining());
    // No command in this test opens the lock dialog, yet it has to exist by now.
    auto *nudge = dynamic_cast<NudgeLockDialog *>(m_frame->pNudgeLockDialog);
    ASSERT_TRUE(nudge);

    // A copy, so it stays the starting point while the guider's own position moves.
    Point lock = m_frame->pGuider->LockPosition();
    // In milliseconds: 1,800,000 ms is half an hour.
    m_clock->Advance(30 * 60 * 1000);
    nudge->StepSlider()->SetValue(4); // 1 px
    wxCommandEvent up(wxEVT_BUTTON, NUDGE_UP);
    nudge->ProcessWindowEvent(up);
    // Image Y grows downwards, so "up" lowers it by the one-pixel step.
    EXPECT_NEAR(m_frame->pGuider->LockPosition().Y, lock.Y - 1.0, 1e-9);
    EXPECT_NEAR(m_frame->pGuider->LockPosition().X, lock.X, 1e-9);
    // One pixel in half an hour: two pixels per hour, pixels and camera axes.
    const LockPosShiftParams &shift = m_frame->pGuider->GetLockPosShiftParams();
    EXPECT_TRUE(shift.shiftEnabled);
    // -1 px over 0.5 h gives -2 px per hour.
    EXPECT_NEAR(shift.shiftRate.Y, -2.0, 1e-6);
    EXPECT_NEAR(shift.shiftRate.X, 0.0, 1e-6);
    EXPECT_EQ(shift.shiftUnits, 0);
    EXPECT_FALSE(shift.shiftIsMountCoords);

    wxCommandEvent right(wxEVT_BUTTON, NUDGE_RIGHT);
    nudge->ProcessWindowEvent(right);
    EXPECT_NEAR(m_frame->pGuider->LockPosition().X, lock.X + 1.0, 1e-9);
}

// Rates typed by hand reach the guider with the units and axes chosen, each number on its own
// axis; the rows are named after the axes.
TEST_F(ToolMenuTest, TypedCometRatesReachTheGuiderInTheChosenUnitsAndAxes)
{
    Command(MENU_COMETTOOL);
    auto *comet = dynamic_cast<CometToolWin *>(m_frame->pCometTool);
    ASSERT_TRUE(comet);
    // A reference, so each check below reads the guider's current values.
    const LockPosShiftParams &shift = m_frame->pGuider->GetLockPosShiftParams();
    // Within each row x and y differ, and the signs vary, so swapped axes or a lost sign cannot
    // pass.
    const struct
    {
        const char *units, *axes;
        double x, y;
        int wantUnits;
        bool wantMount;
        const char *xLabel;
    } cases[] = {
        {"Pixels/hr", "Camera (X/Y)", 12, -7, 0, false, "X"},
        {"Arcsec/hr", "Camera (X/Y)", -30, 4, 1, false, "X"},
        {"Pixels/hr", "Mount (RA/Dec)", 5, 250, 0, true, "RA"},
        {"Arcsec/hr", "Mount (RA/Dec)", -4000, 17, 1, true, "RA"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(wxString::Format("%s %s", c.units, c.axes));
        Choose(comet->UnitsBox(), c.units);
        Choose(comet->AxesBox(), c.axes);
        Type(comet->XRateSpin(), c.x);
        Type(comet->YRateSpin(), c.y);
        // Checked before any pumping: the guider must have the rates as soon as the control's
        // event is handled. Exact equality holds because the numbers pass through unconverted.
        EXPECT_EQ(shift.shiftRate.X, c.x);
        EXPECT_EQ(shift.shiftRate.Y, c.y);
        EXPECT_EQ(shift.shiftUnits, c.wantUnits);
        EXPECT_EQ(shift.shiftIsMountCoords, c.wantMount);
        PumpEvents(); // the guider's notification reloads the controls from what it took
        EXPECT_EQ(comet->XRateSpin()->GetValue(), c.x);
        EXPECT_EQ(comet->YRateSpin()->GetValue(), c.y);
        EXPECT_EQ(comet->UnitsBox()->GetStringSelection(), c.units);
        EXPECT_EQ(comet->AxesBox()->GetStringSelection(), c.axes);
        EXPECT_EQ(comet->XLabel()->GetLabel(), c.xLabel);
    }

    // Changing only the axes re-sends the numbers unconverted.
    Choose(comet->AxesBox(), "Camera (X/Y)");
    // These are the numbers the last table row left, -4000 and 17, now read along the camera axes.
    EXPECT_EQ(shift.shiftRate.X, -4000);
    EXPECT_EQ(shift.shiftRate.Y, 17);
    EXPECT_EQ(shift.shiftUnits, 1);
    EXPECT_FALSE(shift.shiftIsMountCoords);
}

// Save stores x and y of the lock position in their own profile keys; Restore puts back what
// the keys hold, x from the x key and y from the y key, once the user agrees.
TEST_F(ToolMenuTest, NudgeSaveAndRestoreKeepEachCoordinateInItsOwnKey)
{
    ConnectEquipment();
    ASSERT_TRUE(LoopAndSelectStar());
    // Capture is stopped first, so no new frame arrives while exact positions are compared.
    m_frame->StopCapturing();
    ASSERT_TRUE(WaitForIdle());
    PumpEvents();
    Command(EEGG_MANUALLOCK);
    auto *nudge = dynamic_cast<NudgeLockDialog *>(m_frame->pNudgeLockDialog);
    ASSERT_TRUE(nudge);
    Guider *guider = m_frame->pGuider;

    // Both values are exact in binary, which allows == below, and they differ, so swapped keys
    // would show.
    ASSERT_TRUE(nudge->TrySetLockPosition(Point(61.25, 37.5)));
    Press(nudge, NUDGE_SAVE);
    EXPECT_EQ(pConfig->Profile.GetDouble("/NudgeLock/SavedLockPosX", -1.0), 61.25);
    EXPECT_EQ(pConfig->Profile.GetDouble("/NudgeLock/SavedLockPosY", -1.0), 37.5);

    // Moves the lock away, so the restore has something to undo.
    ASSERT_TRUE(nudge->TrySetLockPosition(Point(90, 80)));
    {
        // With no press scripted, the question ends up accepted, as the position checks below
        // show.
        DialogScript answers;
        Press(nudge, NUDGE_RESTORE);
        ASSERT_EQ(answers.shown.size(), 1u);
        EXPECT_EQ(answers.shown[0].caption, "Restore saved Lock Pos");
    }
    EXPECT_EQ(guider->LockPosition().X, 61.25);
    EXPECT_EQ(guider->LockPosition().Y, 37.5);

    // What another session saved in the profile.
    pConfig->Profile.SetDouble("/NudgeLock/SavedLockPosX", 41.5);
    pConfig->Profile.SetDouble("/NudgeLock/SavedLockPosY", 23.25);
    {
        DialogScript answers;
        // Queued before the command, because the dialog is already answered when Press returns.
        answers.Press(wxID_CANCEL);
        Press(nudge, NUDGE_RESTORE);
        EXPECT_EQ(answers.shown.size(), 1u);
    }
    EXPECT_EQ(guider->LockPosition().X, 61.25); // refused: nothing moved
    {
        DialogScript answers;
        Press(nudge, NUDGE_RESTORE);
    }
    EXPECT_EQ(guider->LockPosition().X, 41.5);
    EXPECT_EQ(guider->LockPosition().Y, 23.25);

    // Nothing saved for one of the two (the keys' default): no question, no move.
    pConfig->Profile.SetDouble("/NudgeLock/SavedLockPosY", -1.0);
    {
        DialogScript answers;
        Press(nudge, NUDGE_RESTORE);
        EXPECT_TRUE(answers.shown.empty());
    }
    // The x key still holds a valid 41.5, so one missing coordinate is enough to stop the restore.
    EXPECT_EQ(guider->LockPosition().Y, 23.25);
}

// Each button of the manual-guide dialog pulses the mount the way its label says, for the
// duration typed.
TEST_F(ToolMenuTest, ManualGuideButtonsPulseTheDirectionTheyName)
{
    TestScope scope;
    ASSERT_FALSE(scope.Connect());
    // The fake stands in as the global mount, so each pulse is recorded with its direction and
    // length.
    pMount = &scope;
    Command(MENU_MANGUIDE);
    auto *manual = dynamic_cast<TestGuideDialog *>(m_frame->pManualGuideDialog);
    ASSERT_TRUE(manual);
    manual->PulseDurationSpin()->SetValue(750);

    // A std::function, because the lambda calls itself by name. It searches depth first, since
    // buttons may sit inside nested panels, and returns null when no label matches.
    std::function<wxButton *(wxWindow *, const wxString &)> find = [&](wxWindow *w,
                                                                      const wxString &label) -> wxButton * {
        for (wxWindow *child : w->GetChildren())
        {
            if (auto *b = dynamic_cast<wxButton *>(child); b && b->GetLabel() == label)
                return b;
            if (wxButton *b = find(child, label))
                return b;
        }
        return nullptr;
    };
    const std::pair<const char *, GUIDE_DIRECTION> buttons[] = {
        {"North", NORTH}, {"South", SOUTH}, {"East", EAST}, {"West", WEST}};
    for (const auto &b : buttons)
    {
        SCOPED_TRACE(b.first);
        wxButton *button = find(manual, b.first);
        ASSERT_TRUE(button);
        size_t before = scope.pulses.size();
        // The button is found by its label but pressed by its id, which ties the visible word to
        // the direction actually pulsed.
        Press(manual, button->GetId());
        // The pulse may outlast the button's handler, so the record is read once the mount is
        // idle.
        ASSERT_TRUE(PumpUntil([&] { return !scope.IsBusy(); }));
        ASSERT_EQ(scope.pulses.size(), before + 1);
        EXPECT_EQ(scope.pulses.back().direction, b.second);
        EXPECT_EQ(scope.pulses.back().ms, 750);
    }
    // The dialog is destroyed, and its deletion pumped through, while pMount still points at the
    // scope; then the pointer is dropped, before the local scope ends.
    manual->Destroy();
    PumpEvents();
    pMount = nullptr;
}

} // namespace
