// The Calibration submenu and the Tools commands that open the tool windows, driven by
// synthesised menu events on the real frame with the simulator connected.
#include <gtest/gtest.h>

#include <cmath>

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/configstore.h"
#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"
#include "mounts/manualcal_dialog.h"
#include "support/message_box_answerer.h"
#include "tools/comet_tool.h"
#include "tools/manual_guide.h"
#include "tools/nudge_lock.h"

using namespace qortest;

namespace {

class ToolMenuTest : public RoadTest
{
protected:
    void Command(int id, bool checked = false)
    {
        wxCommandEvent evt(wxEVT_MENU, id);
        evt.SetInt(checked ? 1 : 0);
        evt.SetEventObject(m_frame);
        m_frame->GetEventHandler()->ProcessEvent(evt);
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
    double xAngle = pMount->GetXAngle();
    pMount->ClearCalibration();
    ASSERT_FALSE(pMount->IsCalibrated());
    DialogAnswerer answer([](wxDialog *) { return wxID_OK; });
    Command(EEGG_RESTORECAL);
    EXPECT_EQ(answer.Titles(), std::vector<std::string>{"Restore calibration data"});
    ASSERT_TRUE(pMount->IsCalibrated());
    EXPECT_NEAR(pMount->GetXAngle(), xAngle, 1e-9);
    EXPECT_EQ(LogCount("User-requested restore calibration"), 1u);

    // Guiding starts at once, with no new calibration.
    ASSERT_TRUE(LoopAndSelectStar());
    ASSERT_FALSE(m_frame->StartGuiding());
    EXPECT_TRUE(PumpUntil([this] { return m_frame->pGuider->GetState() == STATE_GUIDING; }));
    EXPECT_EQ(LogCount("starting location"), 0u);
}

TEST_F(ToolMenuTest, EnterCalibrationStartsNeutralAndStoresWhatWasTyped)
{
    ConnectEquipment();
    std::vector<wxString> shown;
    DialogAnswerer answer([&](wxDialog *d) {
        auto *cal = dynamic_cast<ManualCalDialog *>(d);
        if (!cal)
            return wxID_CANCEL;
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
    EXPECT_NEAR(pMount->GetXAngle(), M_PI / 4.0, 1e-9);
    EXPECT_NEAR(pConfig->Profile.GetDouble("/scope/calibration/xAngle", 0.0), M_PI / 4.0, 1e-9);
    EXPECT_NEAR(pMount->GetYRate(), 0.004, 1e-12);
}

TEST_F(ToolMenuTest, ManualCalibrationRefusesInputThatIsNotACalibration)
{
    ConnectEquipment();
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
    EXPECT_TRUE(pConfig->Global.GetBoolean("/StickyLockPosition", false));
    Command(MENU_STICKY_LOCK, false);
    EXPECT_FALSE(m_frame->pGuider->GetLockPosIsSticky());
    EXPECT_FALSE(pConfig->Global.GetBoolean("/StickyLockPosition", true));
}

TEST_F(ToolMenuTest, ClearCalibrationNamesAndClearsTheMount)
{
    {
        MessageBoxAnswerer boxes;
        Command(EEGG_CLEARCAL);
        EXPECT_TRUE(boxes.messages.empty());
    }
    ConnectEquipment();
    CalibrateFromSimulator();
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
    ASSERT_FALSE(pMount->SetCalibration(0.0, M_PI / 2.0, 0.005, 0.005, 0.0, PIER_SIDE_EAST));
    MessageBoxAnswerer boxes;
    Command(EEGG_FLIPRACAL);
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_TRUE(boxes.messages[0].StartsWith("RA calibration angle flipped: (0.00, 90.00) to (")) << boxes.messages[0];
}

TEST_F(ToolMenuTest, ToolWindowsAreOpenedOnceAndReopenedAfterClose)
{
    Command(MENU_COMETTOOL);
    wxWindow *comet = m_frame->pCometTool;
    ASSERT_TRUE(comet);
    EXPECT_TRUE(comet->IsShown());
    Command(MENU_COMETTOOL);
    EXPECT_EQ(m_frame->pCometTool, comet);
    comet->Destroy();
    PumpEvents();
    EXPECT_EQ(m_frame->pCometTool, nullptr);
    Command(MENU_COMETTOOL);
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
    auto *nudge = dynamic_cast<NudgeLockDialog *>(m_frame->pNudgeLockDialog);
    ASSERT_TRUE(nudge);

    Point lock = m_frame->pGuider->LockPosition();
    m_clock->Advance(30 * 60 * 1000);
    nudge->StepSlider()->SetValue(4); // 1 px
    wxCommandEvent up(wxEVT_BUTTON, NUDGE_UP);
    nudge->ProcessWindowEvent(up);
    EXPECT_NEAR(m_frame->pGuider->LockPosition().Y, lock.Y - 1.0, 1e-9);
    EXPECT_NEAR(m_frame->pGuider->LockPosition().X, lock.X, 1e-9);
    // One pixel in half an hour: two pixels per hour, pixels and camera axes.
    const LockPosShiftParams &shift = m_frame->pGuider->GetLockPosShiftParams();
    EXPECT_TRUE(shift.shiftEnabled);
    EXPECT_NEAR(shift.shiftRate.Y, -2.0, 1e-6);
    EXPECT_NEAR(shift.shiftRate.X, 0.0, 1e-6);
    EXPECT_EQ(shift.shiftUnits, 0);
    EXPECT_FALSE(shift.shiftIsMountCoords);

    wxCommandEvent right(wxEVT_BUTTON, NUDGE_RIGHT);
    nudge->ProcessWindowEvent(right);
    EXPECT_NEAR(m_frame->pGuider->LockPosition().X, lock.X + 1.0, 1e-9);
}

} // namespace
