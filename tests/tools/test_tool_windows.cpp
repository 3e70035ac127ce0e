// The tool windows on the real guiding road (simulator camera, on-camera telescope, the AO
// simulator): the drift tool's hold on the guide graph, and that a hand move of the mount, the
// AO or the lock position moves the star by what was asked.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "cameras/camera.h"
#include "core/configstore.h"
#include "core/globals.h"
#include "frame/graph.h"
#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"
#include "mounts/mount_fakes.h"
#include "mounts/stepguider_simulator.h"
#include "tools/comet_tool.h"
#include "tools/drift_tool.h"
#include "tools/manual_guide.h"
#include "tools/nudge_lock.h"

using namespace qortest;

namespace {

class ToolWindowTest : public RoadTest
{
protected:
    void Command(int id, bool checked = false)
    {
        wxCommandEvent evt(wxEVT_MENU, id);
        evt.SetInt(checked ? 1 : 0);
        evt.SetEventObject(m_frame);
        m_frame->GetEventHandler()->ProcessEvent(evt);
    }
    static void Press(wxWindow *window, int id)
    {
        wxCommandEvent evt(wxEVT_BUTTON, id);
        window->ProcessWindowEvent(evt);
    }
    // A sky that stands still: only the moves under test shift the star. After connecting,
    // which loads the simulator's settings.
    static void StillSky()
    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        SimCamParams &p = SimParams();
        p.use_pe = false;
        p.seeing_scale = 0.0;
        p.dec_drift = 0.0;
        p.dec_backlash = 0.0;
        p.noise = 0.2;
        p.nr_hot_pixels = 0;
    }
    DriftToolWin *OpenDriftTool()
    {
        // The pixel scale is unknown here; the question about it was answered for good.
        pConfig->Global.SetBoolean("/Confirm/drift_tool_without_pixscale", true);
        Command(MENU_DRIFTTOOL);
        return dynamic_cast<DriftToolWin *>(m_frame->pDriftTool);
    }
    bool CloseDriftTool()
    {
        m_frame->pDriftTool->Close(true);
        return PumpUntil([this] {
            wxTheApp->ProcessIdle();
            return m_frame->pDriftTool == nullptr;
        });
    }
    // The star's position once `frames` more frames were measured.
    Point StarAfter(int frames)
    {
        EXPECT_TRUE(WaitForFrames(frames));
        return m_frame->pGuider->CurrentPosition();
    }
};

TEST_F(ToolWindowTest, DriftToolDrivesTheGraphAndPutsItBackOnClose)
{
    UseManualClock();
    ConnectEquipment();
    CalibrateFromSimulator();
    GraphLogWindow *graph = m_frame->pGraphWindow;
    graph->SetUnits(1);
    graph->SetLength(100);
    graph->SetHeight(4);
    pConfig->Global.SetInt("/DriftTool/GraphLength", 200);
    pConfig->Global.SetInt("/DriftTool/GraphHeight", 8);

    DriftToolWin *tool = OpenDriftTool();
    ASSERT_TRUE(tool);
    EXPECT_TRUE(graph->IsShownPane());
    EXPECT_EQ(graph->Client()->m_settings.mode, 0);
    EXPECT_EQ(graph->GetLength(), 200u);
    EXPECT_EQ(graph->GetHeight(), 8u);

    // An old point that the drift must not be measured against.
    GuideStepInfo old;
    old.starMass = 12345.0;
    graph->AppendData(old);
    ASSERT_EQ(graph->GetHistoryCount(), 1u);

    // One press walks the road: loop, select, guide, then drift.
    Press(tool, DRIFT_DRIFT);
    ASSERT_TRUE(PumpUntil([tool] { return tool->DriftRunning(); }));
    EXPECT_EQ(m_frame->pGuider->GetState(), STATE_GUIDING);
    EXPECT_TRUE(pMount->IsDecGuidingOff());
    EXPECT_TRUE(graph->Client()->m_settings.showTrendLines);
    const GraphHistory &history = graph->Client()->m_history;
    for (unsigned i = 0; i < history.WindowCount(); ++i)
        EXPECT_NE(history.WindowEntry(i).starMass, 12345.0);

    // Adjust: guiding stops, looping goes on, the lock position follows the star.
    Press(tool, DRIFT_ADJUST);
    ASSERT_TRUE(PumpUntil([this] { return m_frame->pGuider->GetState() == STATE_SELECTED; }));
    EXPECT_TRUE(m_frame->CaptureActive);
    EXPECT_FALSE(tool->DriftRunning());

    graph->SetLength(400); // the user's choice while the tool is open is kept for next time
    ASSERT_TRUE(CloseDriftTool());
    EXPECT_EQ(graph->Client()->m_settings.mode, 1);
    EXPECT_EQ(graph->GetLength(), 100u);
    EXPECT_EQ(graph->GetHeight(), 4u);
    EXPECT_FALSE(graph->Client()->m_settings.showTrendLines);
    EXPECT_FALSE(pMount->IsDecGuidingOff());
    EXPECT_EQ(pConfig->Global.GetInt("/DriftTool/GraphLength", 0), 400);
    EXPECT_EQ(pConfig->Global.GetInt("/DriftTool/GraphHeight", 0), 8);
}

// Whichever step the tool is closed in, what it changed while open is as it was before:
// subframes, sticky lock (guider, menu, setting), Dec guiding, the graph and the circle.
TEST_F(ToolWindowTest, DriftToolClosedInAnyStepPutsBackWhatItChanged)
{
    UseManualClock();
    ConnectEquipment();
    CalibrateFromSimulator();
    GraphLogWindow *graph = m_frame->pGraphWindow;
    Guider *guider = m_frame->pGuider;
    wxMenuBar *menus = m_frame->GetMenuBar();
    graph->SetUnits(1);
    graph->SetLength(100);
    graph->SetHeight(4);
    pCamera->UseSubframes = true;
    Command(MENU_STICKY_LOCK, true);
    ASSERT_TRUE(guider->GetLockPosIsSticky());

    for (DriftStep closeIn : {STEP_IDLE, STEP_DRIFT, STEP_ADJUST})
    {
        SCOPED_TRACE(int(closeIn));
        DriftToolWin *tool = OpenDriftTool();
        ASSERT_TRUE(tool);
        EXPECT_FALSE(guider->GetLockPosIsSticky());
        EXPECT_FALSE(menus->IsChecked(MENU_STICKY_LOCK));
        EXPECT_EQ(graph->Client()->m_settings.mode, 0);
        // As the poll sets it when the mount knows its site.
        guider->SetPolarAlignCircleCorrection(1.7);
        if (closeIn != STEP_IDLE)
        {
            Press(tool, DRIFT_DRIFT);
            ASSERT_TRUE(PumpUntil([tool] { return tool->DriftRunning(); }));
            EXPECT_TRUE(pMount->IsDecGuidingOff());
            EXPECT_TRUE(pCamera->UseSubframes);
        }
        if (closeIn == STEP_ADJUST)
        {
            Press(tool, DRIFT_ADJUST);
            ASSERT_TRUE(PumpUntil([this] { return m_frame->pGuider->GetState() == STATE_SELECTED; }));
            EXPECT_FALSE(pCamera->UseSubframes); // full frames while the mount is moved
        }
        ASSERT_EQ(tool->Step(), closeIn);

        ASSERT_TRUE(CloseDriftTool());
        EXPECT_TRUE(pCamera->UseSubframes);
        EXPECT_TRUE(guider->GetLockPosIsSticky());
        EXPECT_TRUE(menus->IsChecked(MENU_STICKY_LOCK));
        EXPECT_TRUE(pConfig->Global.GetBoolean("/StickyLockPosition", false));
        EXPECT_FALSE(pMount->IsDecGuidingOff());
        EXPECT_FALSE(graph->Client()->m_settings.showTrendLines);
        EXPECT_EQ(graph->Client()->m_settings.mode, 1);
        EXPECT_EQ(graph->GetLength(), 100u);
        EXPECT_EQ(graph->GetHeight(), 4u);
        EXPECT_EQ(guider->GetPolarAlignCircleCorrection(), 1.0);
    }
}

// A mount that reports where it points and where it stands, and nothing else.
class PointingScope : public TestScope
{
public:
    bool GetCoordinates(double *ra, double *dec, double *siderealTime) override
    {
        *ra = raHours;
        *dec = decDegrees;
        *siderealTime = lstHours;
        return false;
    }
    bool GetSiteLatLong(double *latitude, double *longitude) override
    {
        *latitude = 40.0;
        *longitude = -75.0;
        return false;
    }
    bool CanReportPosition() override { return true; }
    double raHours = 3.0, decDegrees = 20.0, lstHours = 1.0;
};

// The pointing shown and the circle correction each mode takes from it. RA 3 h at sidereal
// time 1 h is 30 degrees from the meridian; at latitude 40 and Dec 20:
//   azimuth: cos(90 - 40 + 20) / cos(20) = 0.34202 / 0.93969 = 0.36397
//   altitude: sqrt(cos^2(20) (cos^2(30) - 1) + 1) / sin(30) = sqrt(0.77924) / 0.5 = 1.76550
TEST_F(ToolWindowTest, DriftToolShowsThePointingAndCorrectsTheCircleForItsMode)
{
    ConnectEquipment();
    PointingScope pointing;
    ASSERT_FALSE(pointing.Connect());
    struct Source
    {
        explicit Source(Scope *s) { pPointingSource = s; }
        ~Source() { pPointingSource = nullptr; }
    } source(&pointing);
    DriftToolWin *tool = OpenDriftTool();
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->PollTimerRunning());
    Guider *guider = m_frame->pGuider;

    tool->RefreshPointing();
    EXPECT_EQ(tool->RaCurrent()->GetValue(), "+30");
    EXPECT_EQ(tool->DecCurrent()->GetValue(), "+20");
    EXPECT_EQ(tool->Mode(), ADJUST_AZIMUTH);
    EXPECT_NEAR(guider->GetPolarAlignCircleCorrection(), 0.36397, 5e-5);

    Press(tool, DRIFT_MODE);
    ASSERT_EQ(tool->Mode(), ADJUST_ALTITUDE);
    tool->RefreshPointing();
    EXPECT_NEAR(guider->GetPolarAlignCircleCorrection(), 1.76550, 5e-5);

    // East of the meridian the offset reads negative: RA 23 h at sidereal time 1 h.
    pointing.raHours = 23.0;
    pointing.decDegrees = -5.4;
    tool->RefreshPointing();
    EXPECT_EQ(tool->RaCurrent()->GetValue(), "-30");
    EXPECT_EQ(tool->DecCurrent()->GetValue(), "-5");

    EXPECT_TRUE(CloseDriftTool());
    EXPECT_EQ(guider->GetPolarAlignCircleCorrection(), 1.0);
}

TEST_F(ToolWindowTest, DriftToolWithoutEquipmentAsksForItAndHoldsBadGraphSettings)
{
    pConfig->Global.SetInt("/DriftTool/GraphLength", -5);
    pConfig->Global.SetInt("/DriftTool/GraphHeight", 0);
    DriftToolWin *tool = OpenDriftTool();
    ASSERT_TRUE(tool);
    GraphLogWindow *graph = m_frame->pGraphWindow;
    const GraphLimits &lim = graph->Client()->m_limits;
    EXPECT_EQ(graph->GetLength(), lim.minLength);
    EXPECT_EQ(graph->GetHeight(), lim.minHeight);
    EXPECT_FALSE(tool->PollTimerRunning());

    Press(tool, DRIFT_DRIFT);
    EXPECT_EQ(tool->Step(), STEP_IDLE);
    EXPECT_EQ(tool->GetStatusBar()->GetStatusText(0), "Please connect a camera and a mount");
    tool->RefreshPointing();
    EXPECT_EQ(tool->RaCurrent()->GetValue(), "--");
    EXPECT_TRUE(CloseDriftTool());
}

TEST_F(ToolWindowTest, ManualPulseAndNudgeMoveTheStarByWhatWasAsked)
{
    UseManualClock();
    ConnectEquipment();
    StillSky();
    ASSERT_TRUE(LoopAndSelectStar());
    Point before = StarAfter(1);

    Command(MENU_MANGUIDE);
    auto *manual = dynamic_cast<TestGuideDialog *>(m_frame->pManualGuideDialog);
    ASSERT_TRUE(manual);
    manual->PulseDurationSpin()->SetValue(1000);
    // Pressed while the loop runs: the pulse waits for the frame that is out, so the guider
    // never meets a busy mount.
    Press(manual, MGUIDE1_RIGHT); // east
    ASSERT_TRUE(PumpUntil([this] { return !m_frame->ManualMovesHeld() && !pMount->IsBusy(); }));
    Point after = StarAfter(2);
    // 7.5 px per second of pulse; east runs against RA, which is the sky's x turned by 15 degrees.
    SimCamParams p;
    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        p = SimParams();
    }
    double dist = p.guide_rate * 1.0, angle = p.cam_angle * M_PI / 180.0;
    EXPECT_NEAR(after.X - before.X, -dist * std::cos(angle), 0.3);
    EXPECT_NEAR(after.Y - before.Y, -dist * std::sin(angle), 0.3);
    manual->Close(true);

    // Guiding brings the star to a nudged lock position.
    CalibrateFromSimulator();
    ASSERT_FALSE(m_frame->StartGuiding());
    ASSERT_TRUE(PumpUntil([this] { return m_frame->pGuider->GetState() == STATE_GUIDING; }));
    Command(EEGG_MANUALLOCK);
    auto *nudge = dynamic_cast<NudgeLockDialog *>(m_frame->pNudgeLockDialog);
    ASSERT_TRUE(nudge);
    Point lock = m_frame->pGuider->LockPosition();
    nudge->StepSlider()->SetValue(5); // 3 px
    Press(nudge, NUDGE_DOWN);
    Point target(lock.X, lock.Y + 3.0);
    ASSERT_NEAR(m_frame->pGuider->LockPosition().Y, target.Y, 1e-9);
    EXPECT_TRUE(PumpUntil([this, target] {
        const Point &star = m_frame->pGuider->CurrentPosition();
        return std::hypot(star.X - target.X, star.Y - target.Y) < 0.4;
    }));
}

// Numbers as the fields mean them: the pulse duration is whole milliseconds, the comet rates
// keep their decimals though they show none.
TEST_F(ToolWindowTest, TypedAndGivenNumbersReadAsTheirFieldsMean)
{
    ConnectEquipment();
    Command(MENU_MANGUIDE);
    auto *manual = dynamic_cast<TestGuideDialog *>(m_frame->pManualGuideDialog);
    ASSERT_TRUE(manual);
    manual->PulseDurationSpin()->SetValue(wxString("1234.7"));
    EXPECT_EQ(manual->PulseDurationSpin()->GetValue(), 1234.0);
    EXPECT_EQ(manual->PulseDurationSpin()->GetTextValue(), "1234");
    manual->Close(true);

    Command(MENU_COMETTOOL);
    auto *comet = dynamic_cast<CometToolWin *>(m_frame->pCometTool);
    ASSERT_TRUE(comet);
    comet->XRateSpin()->SetValue(364.92);
    EXPECT_EQ(comet->XRateSpin()->GetTextValue(), "365");
    EXPECT_DOUBLE_EQ(comet->XRateSpin()->GetValue(), 364.92);
    comet->YRateSpin()->SetValue(wxString("-12.25"));
    EXPECT_DOUBLE_EQ(comet->YRateSpin()->GetValue(), -12.25);
    EXPECT_EQ(comet->YRateSpin()->GetTextValue(), "-12");
    comet->Close(true);
}

class AoToolTest : public ToolWindowTest
{
protected:
    void TearDown() override
    {
        // The frame stops its loop before the AO it may still reach goes; the close waits for
        // the workers in real time.
        if (m_clock)
            qor::SetClock(nullptr);
        if (m_frame && !m_frame->IsClosing())
            CloseFrame(true);
        pSecondaryMount = nullptr;
        pMount = nullptr;
        if (m_ao)
            m_ao->Disconnect();
        m_ao.reset();
        ToolWindowTest::TearDown();
    }
    // The AO simulator in front of the on-camera telescope.
    void ConnectAo()
    {
        ConnectEquipment();
        m_ao = std::make_unique<StepGuiderSimulator>();
        ASSERT_FALSE(m_ao->Connect());
        pSecondaryMount = pMount;
        pMount = m_ao.get();
    }
    std::unique_ptr<StepGuiderSimulator> m_ao;
};

TEST_F(AoToolTest, AoBoxStepsTheAoAndStopsShortAtItsLimitWithoutAnError)
{
    UseManualClock();
    ConnectAo();
    StillSky();
    ASSERT_TRUE(LoopAndSelectStar());
    Point before = StarAfter(1);

    Command(MENU_MANGUIDE);
    auto *manual = dynamic_cast<TestGuideDialog *>(m_frame->pManualGuideDialog);
    ASSERT_TRUE(manual);
    ASSERT_TRUE(manual->AoStepsSpin());
    manual->AoStepsSpin()->SetValue(20);
    Press(manual, MGUIDE1_UP);
    EXPECT_EQ(m_ao->GetAoPos(), wxPoint(0, 20));
    // 0.1 px per step, the AO's axes a 35 degree turn from the sensor's.
    Point after = StarAfter(2);
    double a = 35.0 * M_PI / 180.0;
    EXPECT_NEAR(after.X - before.X, -2.0 * std::sin(a), 0.3);
    EXPECT_NEAR(after.Y - before.Y, 2.0 * std::cos(a), 0.3);

    // 40 more would pass the end of the travel: the AO goes as far as it can.
    manual->AoStepsSpin()->SetValue(40);
    Press(manual, MGUIDE1_UP);
    EXPECT_EQ(m_ao->GetAoPos(), wxPoint(0, StepGuiderSimulator::MaxSteps - 1));
    ASSERT_TRUE(WaitForFrames(2));
    EXPECT_EQ(LogCount("Error reported moving"), 0u);
}

} // namespace
