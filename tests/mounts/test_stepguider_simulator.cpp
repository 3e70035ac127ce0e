// The AO simulator: who it tells about itself, how its steps are seen, and that the camera
// simulator never follows one that is gone.
#include <gtest/gtest.h>

#include <memory>

#include "cameras/cam_simulator.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "mounts/mount_fakes.h"
#include "mounts/stepguider_simulator.h"
#include "mounts/stepguider_sxao.h"

using namespace qortest;

namespace {

// Checks how the AO simulator registers itself as the one the camera simulator follows, and how
// that link ends. Connecting registers an instance in place of an earlier one; disconnecting or
// destroying the registered one clears the entry. The entry is shared state, so the tests read it
// under the simulator lock. The last test covers the stored travel of the SX AO instead.
class AoSimulatorTest : public MountTest
{
protected:
    void SetUp() override
    {
        MountTest::SetUp();
        qor::SetClock(&clock);
    }
    void TearDown() override
    {
        pCamera = nullptr;
        qor::SetClock(nullptr);
        MountTest::TearDown();
    }
    // Takes the lock itself, so it must not be called by a test that already holds it. The pointer
    // is only meant for comparing, as the lock is gone on return.
    SimAoSource *Registered()
    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        return SimConnectedAo();
    }

    qor::ManualClock clock;
};

TEST_F(AoSimulatorTest, ConnectsWithAnyCameraButWarnsWithoutTheSimulator)
{
    // Never connected: being the current camera is enough to keep the warning away.
    Camera_SimClass camera;
    for (bool withSimulator : {true, false})
    {
        SCOPED_TRACE(withSimulator);
        frame.alerts.clear();
        pCamera = withSimulator ? &camera : nullptr;
        StepGuiderSimulator ao;
        EXPECT_EQ(ao.Name(), _("AO-Simulator"));
        ASSERT_FALSE(ao.Connect());
        EXPECT_TRUE(ao.IsConnected());
        EXPECT_EQ(Registered(), &ao);
        EXPECT_EQ(ao.GetAoPos(), wxPoint(0, 0));
        EXPECT_EQ(frame.alerts.size(), withSimulator ? 0u : 1u);
        if (!withSimulator)
        {
            EXPECT_TRUE(frame.alerts[0].text.StartsWith("The AO Simulator only works with the Camera Simulator."));
        }
        EXPECT_FALSE(ao.Disconnect());
        EXPECT_EQ(Registered(), nullptr);
    }
}

TEST_F(AoSimulatorTest, StepsTakeTimeAndMoveThePositionTheCameraSees)
{
    StepGuiderSimulator ao;
    ASSERT_FALSE(ao.Connect());
    EXPECT_EQ(ao.GetAoMaxPos(), wxPoint(45, 45));
    int64_t before = clock.SteadyMs();
    MoveResultInfo info;
    ASSERT_EQ(ao.Move(RIGHT, 10, true, &info), Mount::MOVE_OK);
    // The manual clock moves only when told to, so these 50 ms come from the move itself, 5 ms for
    // each of the 10 steps.
    EXPECT_EQ(clock.SteadyMs() - before, 50);
    ASSERT_EQ(ao.Move(UP, 3, true, &info), Mount::MOVE_OK);
    // The source is asked directly because Registered() would lock the same mutex again. Declared
    // after the AO, the lock is released before the AO is destroyed.
    std::lock_guard<std::mutex> lk(SimulatorLock());
    EXPECT_EQ(SimConnectedAo()->SimAoPosition(), wxPoint(10, 3));
}

TEST_F(AoSimulatorTest, OnlyTheRegisteredInstanceIsForgottenAndNeverDangles)
{
    auto a = std::make_unique<StepGuiderSimulator>();
    auto b = std::make_unique<StepGuiderSimulator>();
    ASSERT_FALSE(a->Connect());
    ASSERT_FALSE(b->Connect());
    EXPECT_EQ(Registered(), b.get());
    // The later connection took over the entry, so disconnecting the first AO must neither clear
    // it nor log a disconnection.
    EXPECT_FALSE(a->Disconnect());
    EXPECT_EQ(Registered(), b.get());
    EXPECT_FALSE(ReadDebugLog().Contains("AO Simulator Disconnected"));

    // Deleted while connected: the camera simulator must not follow it any more.
    b.reset();
    EXPECT_EQ(Registered(), nullptr);
}

TEST_F(AoSimulatorTest, TheSxAoTravelIsBoundedWhereItIsRead)
{
    // A usable value is taken as stored; zero, negative and huge ones give 45 and a log line. That
    // line contains the number, so each case finds its own message.
    struct Case
    {
        int stored, used;
        bool logged;
    } cases[] = {{60, 60, false}, {0, 45, true}, {-5, 45, true}, {100000, 45, true}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.stored);
        pConfig->Profile.SetInt("/stepguider/sxao/MaxSteps", c.stored);
        StepGuiderSxAO ao;
        EXPECT_EQ(ao.MaxPosition(UP), c.used);
        EXPECT_EQ(ReadDebugLog().Contains(wxString::Format("invalid MaxSteps %d", c.stored)), c.logged);
        // Never written back.
        EXPECT_EQ(pConfig->Profile.GetInt("/stepguider/sxao/MaxSteps", 0), c.stored);
    }
}

} // namespace
