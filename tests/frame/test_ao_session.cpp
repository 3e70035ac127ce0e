// The guiding road with the AO simulator in front of the camera simulator and the telescope
// behind it, on a test clock: what the AO position graph is shown while the AO guides.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "cameras/cam_simulator.h"
#include "core/clock.h"
#include "core/globals.h"
#include "frame/graph_stepguider.h"
#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"
#include "mounts/stepguider_simulator.h"

using namespace qortest;

namespace {

class AoRoadTest : public RoadTest
{
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        UseManualClock();
        ConnectEquipment();
        // The AO takes the guide moves; the telescope moves only when it is bumped.
        m_ao = std::make_unique<StepGuiderSimulator>();
        ASSERT_FALSE(m_ao->Connect());
        pSecondaryMount = m_scope.get();
        pMount = m_ao.get();
        m_frame->RefreshButtonStates();
        ASSERT_TRUE(m_frame->SetExposureDuration(500));
    }
    void TearDown() override
    {
        // As RoadTest does: the close waits for the workers in real time. The frame goes
        // before the AO it may still be moving.
        if (m_clock)
            qor::SetClock(nullptr);
        if (m_frame && !m_frame->IsClosing())
            CloseFrame(true);
        if (m_ao && m_ao->IsConnected())
            m_ao->Disconnect();
        pMount = m_scope.get();
        pSecondaryMount = nullptr;
        m_ao.reset();
        RoadTest::TearDown();
    }
    // The AO's calibration as the simulator makes it: 0.1 px a step along axes turned 35
    // degrees against the sensor.
    void CalibrateAoFromSimulator()
    {
        const double a = 35.0 * M_PI / 180.0;
        ASSERT_FALSE(m_ao->SetCalibration(a, a + M_PI / 2.0, 0.1, 0.1, 0.0, PIER_SIDE_UNKNOWN));
    }

    std::unique_ptr<StepGuiderSimulator> m_ao;
};

TEST_F(AoRoadTest, TheAoGraphFollowsTheAoWhileItGuides)
{
    GraphStepguiderWindow *graph = m_frame->pAoGraphWindow;
    ASSERT_NE(graph, nullptr);
    const AoTrail &trail = graph->Client()->m_trail;
    // The connect gave the graph the travel and the bump limits.
    EXPECT_EQ(trail.xMax, 45);
    EXPECT_EQ(trail.yMax, 45);
    EXPECT_EQ(trail.xBump, m_ao->XBumpLimit());
    EXPECT_EQ(trail.yBump, m_ao->YBumpLimit());
    EXPECT_EQ(trail.count, 0);

    CalibrateAoFromSimulator();
    ASSERT_TRUE(StartGuidingCalibrated());
    ASSERT_TRUE(WaitForFrames(10));
    EXPECT_EQ(m_frame->pGuider->GetState(), STATE_GUIDING);
    // One point per guide step, the newest where the AO stands.
    ASSERT_TRUE(PumpUntil([&] { return trail.count >= 8; }));
    EXPECT_EQ(wxPoint(trail.history[AoTrail::SIZE - 1].x, trail.history[AoTrail::SIZE - 1].y), m_ao->GetAoPos());
    m_frame->StopCapturing();
    ASSERT_TRUE(WaitForIdle());
    PumpEvents();
    EXPECT_TRUE(trail.avgPos.IsValid());
    // Guiding ceased: the bump arrow is gone and the AO is back at its centre.
    EXPECT_FALSE(trail.bump.IsValid());
    EXPECT_EQ(m_ao->GetAoPos(), wxPoint(0, 0));

    // A disconnected AO leaves a graph with no travel.
    ASSERT_FALSE(m_ao->Disconnect());
    EXPECT_EQ(trail.xMax, 0);
    EXPECT_EQ(trail.yMax, 0);
}

// While "Confirm Exit" is open the frame is not closing yet: the AO's moves, which the frame
// carries out on its own thread, go on, and "no" leaves guiding running.
TEST_F(AoRoadTest, WhileTheCloseQuestionIsOpenGuidingGoesOn)
{
    CalibrateAoFromSimulator();
    ASSERT_TRUE(StartGuidingCalibrated());
    ASSERT_FALSE(m_ao->HasNonGuiMove());
    size_t failedBefore = LogCount("myFrame handled move failed");
    size_t movesBefore = 0, movesDuring = 0;
    bool framesDuring = false;
    {
        DialogAnswerer dialogs([&](wxDialog *) {
            movesBefore = LogCount("move complete, result=0");
            framesDuring = WaitForFrames(10);
            movesDuring = LogCount("move complete, result=0") - movesBefore;
            return wxID_CANCEL;
        });
        m_frame->Close(false);
        ASSERT_EQ(dialogs.Count(), 1u);
        EXPECT_EQ(dialogs.Titles()[0], "Confirm Exit");
    }
    EXPECT_TRUE(framesDuring);
    EXPECT_GE(movesDuring, 9u);
    EXPECT_EQ(LogCount("myFrame handled move failed"), failedBefore);
    EXPECT_FALSE(m_frame->IsClosing());
    ASSERT_TRUE(WaitForFrames(3));
    EXPECT_EQ(m_frame->pGuider->GetState(), STATE_GUIDING);
    EXPECT_EQ(LogCount("myFrame handled move failed"), failedBefore);
}

} // namespace
