// The whole road: loop, select a star, calibrate and guide with the camera simulator and the
// telescope on the camera's port, on a test clock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <wx/aui/auibar.h>
#include <wx/statusbr.h>

#include "core/globals.h"
#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"

using namespace qortest;

namespace {

class GuideRoadTest : public RoadTest
{
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        UseManualClock();
        ConnectEquipment();
        ASSERT_TRUE(m_frame->SetExposureDuration(1000));
    }
    Guider *guider() const { return m_frame->pGuider; }
    bool WaitForState(GUIDER_STATE state, int timeoutMs = 60000)
    {
        return PumpUntil([&] { return guider()->GetState() == state; }, timeoutMs);
    }
    // Where in the debug log `text` first appears after `from`.
    size_t Find(const wxString &log, const wxString &text, size_t from = 0) const { return log.find(text, from); }
};

TEST_F(GuideRoadTest, CalibratesThenGuidesWithEachMoveBeforeTheNextExposure)
{
    ASSERT_TRUE(LoopAndSelectStar());
    wxCommandEvent guide(wxEVT_MENU, BUTTON_GUIDE);
    m_frame->GetEventHandler()->ProcessEvent(guide);
    ASSERT_TRUE(guider()->IsCalibratingOrGuiding());

    ASSERT_TRUE(WaitForState(STATE_GUIDING, 60000));
    EXPECT_TRUE(m_scope->IsCalibrated());
    ASSERT_TRUE(WaitForFrames(30));
    EXPECT_EQ(guider()->GetState(), STATE_GUIDING);
    EXPECT_TRUE(guider()->IsLocked());

    // The calibration legs ran in order and the status bar showed each.
    wxString log = ReadDebugLog();
    size_t at = 0;
    for (const char *leg : {"Status Line 0: West step", "Status Line 0: East step",
                            "Status Line 0: Clear backlash step", "Status Line 0: North step",
                            "Status Line 0: South step"})
    {
        at = Find(log, leg, at);
        ASSERT_NE(at, wxString::npos) << leg;
    }

    // While guiding every frame queued a move, and each move came back before the next frame
    // was handled (the guider asserts the mount is idle when a frame arrives).
    size_t guidingFrom = Find(log, "Guiding...");
    ASSERT_NE(guidingFrom, wxString::npos);
    size_t moves = 0;
    for (size_t p = Find(log, "SchedulePrimaryMove(", guidingFrom); p != wxString::npos;
         p = Find(log, "SchedulePrimaryMove(", p + 1))
    {
        size_t nextFrame = Find(log, "Processing an image", p);
        if (nextFrame == wxString::npos)
            break; // the latest move, still on its way
        ++moves;
        EXPECT_LT(Find(log, "move complete, result=", p), nextFrame) << "move " << moves;
    }
    EXPECT_GE(moves, 29u);

    // The stop cuts the exposure short; guiding ends properly all the same.
    m_frame->StopCapturing();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_FALSE(guider()->IsCalibratingOrGuiding());
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0), "Stopped.");
    EXPECT_TRUE(ReadDebugLog().Contains("Changing from state 6 to 7"));

}

} // namespace

namespace {

TEST_F(GuideRoadTest, PauseDropsFramesAndResumeRestartsTheLoop)
{
    ASSERT_TRUE(StartGuidingCalibrated());
    ASSERT_TRUE(WaitForFrames(3));

    // Pausing the guiding only: frames keep coming, the guider makes no moves.
    m_frame->SetPaused(PAUSE_GUIDING);
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0), "Paused");
    size_t movesBefore = LogCount("SchedulePrimaryMove(");
    ASSERT_TRUE(WaitForFrames(3));
    EXPECT_EQ(LogCount("SchedulePrimaryMove("), movesBefore);
    // A full pause on top of it changes nothing: the guiding pause holds.
    m_frame->SetPaused(PAUSE_FULL);
    EXPECT_EQ(guider()->GetPauseType(), PAUSE_GUIDING);
    m_frame->SetPaused(PAUSE_NONE);
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0), "Resumed");

    // A full pause: the next frame is dropped and nothing more is scheduled.
    m_frame->SetPaused(PAUSE_FULL);
    ASSERT_TRUE(PumpUntil([this] { return !m_frame->m_exposurePending; }));
    int frames = m_frame->m_frameNumber;
    for (int i = 0; i < 20; ++i)
        PumpEvents();
    EXPECT_FALSE(m_frame->m_exposurePending);
    EXPECT_EQ(m_frame->m_frameNumber, frames);
    EXPECT_TRUE(m_frame->CaptureActive);
    EXPECT_EQ(guider()->GetState(), STATE_GUIDING);
    EXPECT_TRUE(ReadDebugLog().Contains("guider is paused, ignoring frame, not scheduling exposure"));

    // Resuming schedules exactly one exposure and guiding goes on.
    m_frame->SetPaused(PAUSE_NONE);
    EXPECT_TRUE(m_frame->m_exposurePending);
    EXPECT_TRUE(ReadDebugLog().Contains("un-pause: clearing mount guide algorithm history"));
    ASSERT_TRUE(WaitForFrames(3));
    EXPECT_EQ(guider()->GetState(), STATE_GUIDING);
    EXPECT_GT(LogCount("SchedulePrimaryMove("), movesBefore);

    // Resuming while an exposure is outstanding schedules nothing more (it would assert).
    m_frame->SetPaused(PAUSE_GUIDING);
    m_frame->SetPaused(PAUSE_NONE);
    ASSERT_TRUE(WaitForFrames(2));
}

TEST_F(GuideRoadTest, FullPauseWhileStoppingStillEndsTheLoop)
{
    ASSERT_TRUE(StartGuidingCalibrated());
    ASSERT_TRUE(m_frame->m_exposurePending);
    m_frame->StopCapturing();
    m_frame->SetPaused(PAUSE_FULL);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_FALSE(m_frame->m_exposurePending);
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0), "Stopped.");
    EXPECT_FALSE(guider()->IsCalibratingOrGuiding());

    // The loop starts again (still paused until resumed).
    m_frame->SetPaused(PAUSE_NONE);
    EXPECT_FALSE(m_frame->StartLooping());
    ASSERT_TRUE(WaitForFrames(2));
}

TEST_F(GuideRoadTest, LoopingWhileGuidingStopsGuidingOnly)
{
    ASSERT_TRUE(StartGuidingCalibrated());
    // While guiding the Loop tool is offered, to go back to looping.
    m_frame->RefreshButtonStates();
    auto *toolBar = dynamic_cast<wxAuiToolBar *>(m_frame->GetAuiManager().GetPane("MainToolBar").window);
    EXPECT_TRUE(toolBar->GetToolEnabled(BUTTON_LOOP));
    EXPECT_FALSE(toolBar->GetToolEnabled(BUTTON_GEAR));

    EXPECT_FALSE(m_frame->StartLooping());
    EXPECT_EQ(guider()->GetState(), STATE_SELECTED);
    EXPECT_TRUE(m_frame->CaptureActive);
    ASSERT_TRUE(WaitForFrames(2));
    EXPECT_FALSE(guider()->IsCalibratingOrGuiding());
}

// A move result that asks guiding to stop (a slewing mount) ends guiding, not the loop.
// A telescope whose next guide move answers that guiding must stop, as a driver may.
class StopAskingScope : public ScopeOnCamera
{
public:
    using ScopeOnCamera::Move;
    MOVE_RESULT Move(const Point &cameraVectorEndpoint, bool normalMove) override
    {
        if (askStop.exchange(false))
            return MOVE_STOP_GUIDING;
        return ScopeOnCamera::Move(cameraVectorEndpoint, normalMove);
    }
    std::atomic<bool> askStop{false};
};

TEST_F(GuideRoadTest, MoveThatAsksToStopEndsGuiding)
{
    m_scope->Disconnect();
    pMount = nullptr;
    pPointingSource = nullptr;
    auto scope = std::make_unique<StopAskingScope>();
    StopAskingScope *asking = scope.get();
    m_scope = std::move(scope);
    ASSERT_FALSE(m_scope->Connect());
    pMount = m_scope.get();
    pPointingSource = m_scope.get();

    ASSERT_TRUE(StartGuidingCalibrated());
    // The answer comes through the worker like any move's, in the loop's own order.
    asking->askStop = true;
    ASSERT_TRUE(PumpUntil([this] { return !guider()->IsCalibratingOrGuiding(); }));
    EXPECT_FALSE(asking->askStop);
    EXPECT_TRUE(m_frame->CaptureActive);
    ASSERT_TRUE(WaitForFrames(2));
    EXPECT_TRUE(ReadDebugLog().Contains("myframe_events:287->Error reported moving"));
}

} // namespace

namespace {

bool ShiftHeld(wxKeyCode key)
{
    return key == WXK_SHIFT;
}

// Shift on the Guide command forces a new calibration, asking first when one is in force.
TEST_F(GuideRoadTest, ShiftGuideRecalibratesAskingOnlyWhenCalibrated)
{
    MyFrame::KeyStateFn previous = MyFrame::SetKeyStateFn(&ShiftHeld);
    CalibrateFromSimulator();
    ASSERT_TRUE(LoopAndSelectStar());
    wxCommandEvent guide(wxEVT_MENU, BUTTON_GUIDE);
    {
        // "No": guiding starts with the calibration in force.
        DialogAnswerer dialogs([](wxDialog *) { return wxID_CANCEL; });
        m_frame->GetEventHandler()->ProcessEvent(guide);
        ASSERT_EQ(dialogs.Titles(), std::vector<std::string>{"Force Recalibration"});
    }
    EXPECT_TRUE(m_scope->IsCalibrated());
    ASSERT_TRUE(WaitForState(STATE_GUIDING));
    EXPECT_FALSE(ReadDebugLog().Contains("Status Line 0: West step"));

    // Back to a selected star without a calibration: no question, the calibration runs.
    ASSERT_FALSE(m_frame->StartLooping());
    ASSERT_TRUE(WaitForState(STATE_SELECTED));
    m_scope->ClearCalibration();
    {
        DialogAnswerer dialogs([](wxDialog *) { return wxID_OK; });
        m_frame->GetEventHandler()->ProcessEvent(guide);
        EXPECT_EQ(dialogs.Count(), 0u);
    }
    EXPECT_EQ(guider()->GetState(), STATE_CALIBRATING_PRIMARY);
    ASSERT_TRUE(PumpUntil([this] { return ReadDebugLog().Contains("Status Line 0: West step"); }));
    MyFrame::SetKeyStateFn(previous);
}

} // namespace
