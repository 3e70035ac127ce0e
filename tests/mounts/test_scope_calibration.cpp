// The telescope calibration run frame by frame against a simulated sky whose pulses move the
// star along known axes at known rates.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

#include "core/configstore.h"
#include "mounts/mount_fakes.h"

using namespace qortest;

namespace {

class ScopeCalibrationTest : public MountTest
{
protected:
    void SetUp() override
    {
        MountTest::SetUp();
        scope = std::make_unique<TestScope>();
        scope->sky = &sky;
        scope->Connect();
        pMount = scope.get();
        pPointingSource = scope.get();
    }
    void TearDown() override
    {
        scope.reset();
        MountTest::TearDown();
    }
    // Drives the calibration one frame at a time; returns the frames used, -1 on failure.
    int Run(int maxFrames = 400)
    {
        origin = sky.star;
        if (scope->BeginCalibration(sky.star))
            return -1;
        for (int frameNo = 1; frameNo <= maxFrames; ++frameNo)
        {
            if (scope->UpdateCalibrationState(sky.star))
                return -1;
            if (scope->IsCalibrated())
                return frameNo;
        }
        return maxFrames + 1;
    }
    std::vector<int> Scheduled(GUIDE_DIRECTION dir) const
    {
        std::vector<int> out;
        for (const auto &p : frame.scheduled)
            if (p.direction == dir)
                out.push_back(p.ms);
        return out;
    }

    SimulatedSky sky;
    std::unique_ptr<TestScope> scope;
    Point origin;
};

TEST_F(ScopeCalibrationTest, MeasuresNonOrthogonalAxesAndComesHome)
{
    sky.raAngle = Rad(20);
    sky.decAngle = Rad(115);
    sky.raRate = 0.004;
    sky.decRate = 0.006;
    sky.decBacklashMs = 1000;

    int frames = Run();
    ASSERT_GT(frames, 0);
    ASSERT_TRUE(scope->IsCalibrated());
    EXPECT_NEAR(Deg(scope->GetXAngle()), 20.0, 1e-6);
    EXPECT_NEAR(Deg(scope->GetYAngle()), 115.0, 1e-6);
    EXPECT_NEAR(scope->GetXRate(), 0.004, 1e-9);
    EXPECT_NEAR(scope->GetYRate(), 0.006, 1e-9);
    EXPECT_LE(sky.star.Distance(origin), 2.0) << "nudged back to where it began";
    EXPECT_EQ(scope->GetRaStepCount(), 9);
    EXPECT_EQ(scope->GetDecStepCount(), 6);

    // Legs in order; the first record of each leg measures from its own origin.
    ASSERT_FALSE(log.calSteps.empty());
    EXPECT_EQ(log.calSteps.front().direction, "West");
    EXPECT_EQ(log.calSteps.front().dist, 0.0);
    for (const char *leg : {"Backlash", "North"})
    {
        auto it = std::find_if(log.calSteps.begin(), log.calSteps.end(),
                               [&](const RecordingLogLink::Step &s) { return s.direction == leg; });
        ASSERT_NE(it, log.calSteps.end()) << leg;
        EXPECT_EQ(it->dist, 0.0) << leg;
        EXPECT_EQ(it->dx, 0.0) << leg;
    }
    ASSERT_EQ(log.directionsDone.size(), 2u);
    EXPECT_EQ(log.completes, 1);
    EXPECT_EQ(server.completes, 1);
    EXPECT_EQ(frame.LastStatus(1), "calibration complete");
    EXPECT_EQ(Scheduled(WEST).size(), 9u);
    EXPECT_EQ(Scheduled(EAST), std::vector<int>(9, 750));

    // The result is what the profile now holds, with the pointing source's side.
    EXPECT_DOUBLE_EQ(pConfig->Profile.GetDouble("/scope/calibration/xRate", 0), scope->GetXRate());
}

TEST_F(ScopeCalibrationTest, ReturnLegsOfLongStepsPastTheIntRangeAreStillSent)
{
    // Sixty steps of 40000 s each: 2.4e9 ms to give back on each axis, past the int range.
    const int step = 40000000;
    scope->SetCalibrationDuration(step);
    sky.raRate = 25.0 / (double(step) * 59.9);
    sky.decRate = sky.raRate;
    ASSERT_GT(Run(), 0);
    EXPECT_EQ(scope->GetRaStepCount(), 60);
    EXPECT_EQ(scope->GetDecStepCount(), 60);

    // Each return leg gives back as much as the int range holds, in pulses of one step.
    for (GUIDE_DIRECTION dir : {EAST, SOUTH})
    {
        std::vector<int> pulses = Scheduled(dir);
        ASSERT_GE(pulses.size(), 54u) << int(dir);
        pulses.resize(54); // the south leg's nudges follow
        int64_t total = 0;
        for (int ms : pulses)
        {
            EXPECT_GT(ms, 0);
            EXPECT_LE(ms, step);
            total += ms;
        }
        EXPECT_EQ(total, INT_MAX) << int(dir);
        EXPECT_EQ(pulses.back(), INT_MAX - 53 * step) << int(dir);
    }
}

TEST_F(ScopeCalibrationTest, AStarThatNeverMovesFailsAfterSixtyOneSteps)
{
    sky.moves = false;
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(Scheduled(WEST).size(), 61u);
    EXPECT_FALSE(scope->IsCalibrated());
    EXPECT_EQ(scope->GetCalibrationState(), Scope::CALIBRATION_STATE_CLEARED);
    ASSERT_EQ(frame.alerts.size(), 1u);
    EXPECT_EQ(frame.alerts[0].text, "RA Calibration Failed: star did not move enough");
    ASSERT_EQ(server.failures.size(), 1u);
    EXPECT_EQ(server.failures[0], "RA Calibration Failed: star did not move enough");
    EXPECT_EQ(log.failures.size(), 1u);
    EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from scope:955->RA calibration failed"));
}

TEST_F(ScopeCalibrationTest, DeclinationThatNeverMovesFailsInBacklashClearing)
{
    sky.decRate = 0.0;
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(frame.alerts.back().text, "Backlash Clearing Failed: star did not move enough");
    EXPECT_EQ(Scheduled(NORTH).size(), 61u);
}

TEST_F(ScopeCalibrationTest, ReturnLegUsesTheLongestPulseWithFastRecenter)
{
    sky.raRate = 0.0035; // ten west steps of 750 ms
    scope->SetDecGuideMode(DEC_GUIDE_OFF);
    ASSERT_GT(Run(), 0);
    EXPECT_EQ(Scheduled(EAST), std::vector<int>(10, 750));

    frame.scheduled.clear();
    guider.fastRecenter = true;
    guider.maxMove = 20;
    sky.star = origin;
    ASSERT_GT(Run(), 0);
    EXPECT_EQ(Scheduled(WEST).size(), 10u);
    EXPECT_EQ(Scheduled(EAST), std::vector<int>(3, 2500));
}

TEST_F(ScopeCalibrationTest, DeclinationOffSkipsTheDecLegs)
{
    sky.raAngle = Rad(170);
    scope->SetDecGuideMode(DEC_GUIDE_OFF);
    int frames = Run();
    ASSERT_GT(frames, 0);
    EXPECT_TRUE(Scheduled(NORTH).empty());
    EXPECT_TRUE(Scheduled(SOUTH).empty());
    EXPECT_NEAR(Deg(pConfig->Profile.GetDouble("/scope/calibration/yAngle", 0)), -100.0, 1e-6);
    EXPECT_EQ(pConfig->Profile.GetDouble("/scope/calibration/yRate", 0), DEC_NOT_CALIBRATED_RATE);
    // West steps, east steps, the frame that ends the east leg, then the completion frame.
    EXPECT_EQ(frames, int(Scheduled(WEST).size() + Scheduled(EAST).size()) + 2);
}

TEST_F(ScopeCalibrationTest, OrthogonalAssumptionSnapsTheDecAxis)
{
    sky.decAngle = Rad(100);
    scope->SetAssumeOrthogonal(true);
    ASSERT_GT(Run(), 0);
    EXPECT_NEAR(Deg(scope->GetYAngle()), 90.0, 1e-9);
    EXPECT_NEAR(scope->GetYRate(), 0.005 * cos(Rad(10)), 1e-9);
}

TEST_F(ScopeCalibrationTest, AtMostFourNudges)
{
    sky.southFactor = 0.5; // the return leg leaves the star well north of its start
    guider.maxMove = 2;
    ASSERT_GT(Run(), 0);
    auto south = Scheduled(SOUTH);
    int returnSteps = scope->GetDecStepCount();
    EXPECT_EQ(int(south.size()), returnSteps + 4);
    EXPECT_GT(sky.star.Distance(origin), 2.0);
    for (size_t i = south.size() - 4; i < south.size(); ++i)
        EXPECT_EQ(south[i], int(floor(2.0 / 0.005))) << "each nudge is at most the largest move";
}

TEST_F(ScopeCalibrationTest, BeginNeedsAConnectionAndAPosition)
{
    EXPECT_TRUE(scope->BeginCalibration(Point()));
    scope->Disconnect();
    EXPECT_TRUE(scope->BeginCalibration(Point(1, 1)));
    wxString text = ReadDebugLog();
    EXPECT_TRUE(text.Contains("Error thrown from scope:843->Must have a valid lock position"));
    EXPECT_TRUE(text.Contains("Error thrown from scope:838->Not connected"));
}

} // namespace
