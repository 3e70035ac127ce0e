// The AO calibration against the AO simulator and the camera simulator: each frame is
// captured, the star found and one calibration step taken, as when guiding; the calibration
// moves run before the next frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "cameras/cam_simulator.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "core/usimage.h"
#include "guiding/star.h"
#include "mounts/mount_fakes.h"
#include "mounts/stepguider_simulator.h"
#include "support/sim_profile.h"

using namespace qortest;

namespace {

// What the camera simulator does with the AO position: 0.1 px per step, turned 35 degrees.
const double SIM_RATE = 0.1;
const double SIM_X_ANGLE = 35.0;
const double SIM_Y_ANGLE = 35.0 + 90.0;

double AngleOff(double a, double b)
{
    return fabs(atan2(sin(a - b), cos(a - b)));
}

class AoCalibrationTest : public MountTest
{
protected:
    void SetUp() override
    {
        MountTest::SetUp();
        qor::SetClock(&clock);
        SimParams() = SimCamParams();
        StoreQuietSimulator(0.0);

        camera = std::make_unique<Camera_SimClass>();
        ASSERT_FALSE(camera->Connect());
        {
            std::lock_guard<std::mutex> lk(SimulatorLock());
            camera->State().stars.assign(1, SimStar{0, 0, 3.0});
        }
        pCamera = camera.get();
        ao = std::make_unique<StepGuiderSimulator>();
        ASSERT_FALSE(ao->Connect());
        pMount = ao.get();
    }
    void TearDown() override
    {
        pMount = nullptr;
        ao.reset();
        pCamera = nullptr;
        camera.reset();
        qor::SetClock(nullptr);
        MountTest::TearDown();
    }
    bool Locate(Star &star)
    {
        usImage img;
        if (camera->Capture(500, img, false))
            return false;
        return star.Find(img, 15, int(star.X), int(star.Y), Star::FIND_CENTROID);
    }
    // Runs the calibration to its end or its failure; the number of frames it took.
    int Calibrate(Star &star, bool &failed)
    {
        failed = false;
        EXPECT_FALSE(ao->BeginCalibration(star));
        int frames = 0;
        while (!ao->IsCalibrated() && frames < 300)
        {
            EXPECT_TRUE(Locate(star)) << "frame " << frames;
            ++frames;
            if (ao->UpdateCalibrationState(star))
            {
                failed = true;
                break;
            }
        }
        return frames;
    }
    int Scheduled(GUIDE_DIRECTION d) const
    {
        return int(std::count_if(frame.scheduled.begin(), frame.scheduled.end(),
                                 [d](const Pulse &p) { return p.direction == d; }));
    }

    qor::ManualClock clock;
    std::unique_ptr<Camera_SimClass> camera;
    std::unique_ptr<StepGuiderSimulator> ao;
};

TEST_F(AoCalibrationTest, MeasuresTheSimulatorsRatesAndAngles)
{
    Star star;
    star.SetXY(SimCamState::SENSOR_WIDTH / 2, SimCamState::SENSOR_HEIGHT / 2);
    ASSERT_TRUE(Locate(star));
    Point start = star;

    bool failed;
    Calibrate(star, failed);
    ASSERT_FALSE(failed);
    ASSERT_TRUE(ao->IsCalibrated());
    EXPECT_EQ(ao->GetCalibrationState(), StepGuider::CALIBRATION_STATE_COMPLETE);

    EXPECT_NEAR(ao->GetXRate(), SIM_RATE, 0.03 * SIM_RATE);
    EXPECT_NEAR(ao->GetYRate(), SIM_RATE, 0.03 * SIM_RATE);
    EXPECT_LT(AngleOff(ao->GetXAngle(), Rad(SIM_X_ANGLE)), Rad(2));
    EXPECT_LT(AngleOff(ao->GetYAngle(), Rad(SIM_Y_ANGLE)), Rad(2));

    // The worked legs with 4 steps a move over a travel of 45: 11 moves down and right to the
    // corner, 22 left, 22 up, and back to the centre, never cut at the travel limit.
    EXPECT_EQ(Scheduled(LEFT), 22);
    EXPECT_EQ(Scheduled(UP), 22);
    EXPECT_EQ(Scheduled(DOWN), 11 + 11);
    EXPECT_EQ(Scheduled(RIGHT), 11 + 11);
    EXPECT_EQ(ao->GetAoPos(), wxPoint(0, 0));
    EXPECT_LT(star.Distance(start), 0.5);
    EXPECT_EQ(log.directionsDone, (std::vector<wxString>{"Left", "Up"}));
    EXPECT_EQ(log.completes, 1);
    EXPECT_EQ(server.completes, 1);
    // The step numbers of each leg count down.
    ASSERT_FALSE(log.calSteps.empty());
    EXPECT_EQ(log.calSteps.front().direction, "Left");
    EXPECT_EQ(log.calSteps.front().step, 22);
    EXPECT_EQ(frame.LastStatus(1), "calibration complete");

    // A saved AO calibration is what guiding starts from next time.
    Calibration saved;
    ASSERT_TRUE(ReadMountCalibration("stepguider", saved));
    EXPECT_DOUBLE_EQ(saved.xRate, ao->GetXRate());
}

TEST_F(AoCalibrationTest, AStarThatDoesNotMoveGivesNoCalibration)
{
    // The camera no longer follows the AO: its steps are counted but the star stays put, as
    // with a stuck unit.
    UnregisterSimAo(ao.get());
    Star star;
    star.SetXY(SimCamState::SENSOR_WIDTH / 2, SimCamState::SENSOR_HEIGHT / 2);
    ASSERT_TRUE(Locate(star));
    bool failed;
    Calibrate(star, failed);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(ao->IsCalibrated());
    EXPECT_EQ(ao->GetCalibrationState(), StepGuider::CALIBRATION_STATE_CLEARED);
    Calibration saved;
    EXPECT_FALSE(ReadMountCalibration("stepguider", saved));
    ASSERT_EQ(log.failures.size(), 1u);
    EXPECT_TRUE(log.failures[0].Contains("the left leg moved the star")) << log.failures[0];
    EXPECT_EQ(server.failures.size(), 1u);
    EXPECT_EQ(frame.alerts.size(), 1u);
}

TEST_F(AoCalibrationTest, GuideOutputOffStopsTheCalibration)
{
    // The AO would never reach its corner, and the calibration would never end.
    ao->SetGuidingEnabled(false);
    Star star;
    star.SetXY(SimCamState::SENSOR_WIDTH / 2, SimCamState::SENSOR_HEIGHT / 2);
    ASSERT_TRUE(Locate(star));
    bool failed;
    EXPECT_EQ(Calibrate(star, failed), 1);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(ao->IsCalibrated());
    EXPECT_TRUE(frame.scheduled.empty());
    EXPECT_EQ(frame.alerts.size(), 1u);
}

// An AO whose travel is no longer than one calibration move cannot be measured.
class ShortAo : public StepGuider
{
public:
    bool Step(GUIDE_DIRECTION, int) override { return false; }
    int MaxPosition(GUIDE_DIRECTION) const override { return 4; }
};

TEST_F(AoCalibrationTest, ATravelNoLongerThanOneMoveIsRefused)
{
    ShortAo shortAo;
    ASSERT_FALSE(shortAo.Connect());
    Point here(100.0, 100.0);
    ASSERT_FALSE(shortAo.BeginCalibration(here));
    bool failed = false;
    for (int i = 0; i < 10 && !failed; ++i)
        failed = shortAo.UpdateCalibrationState(here);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(shortAo.IsCalibrated());
    EXPECT_TRUE(std::isfinite(shortAo.GetXRate()));
    EXPECT_TRUE(ReadDebugLog().Contains("in 0 moves"));
}

TEST_F(AoCalibrationTest, BeginCalibrationChecksAndRestarts)
{
    Point invalid;
    EXPECT_TRUE(ao->BeginCalibration(invalid));
    EXPECT_TRUE(ReadDebugLog().Contains("Must have a valid start position"));

    Point a(100.0, 100.0), b(120.0, 90.0);
    ASSERT_FALSE(ao->BeginCalibration(a));
    ASSERT_FALSE(ao->UpdateCalibrationState(a));
    EXPECT_EQ(ao->GetCalibrationState(), StepGuider::CALIBRATION_STATE_GO_DOWN_RIGHT);
    ASSERT_FALSE(ao->BeginCalibration(b));
    EXPECT_EQ(ao->GetCalibrationState(), StepGuider::CALIBRATION_STATE_GO_DOWN_RIGHT);
    ASSERT_FALSE(ao->UpdateCalibrationState(b));
    EXPECT_TRUE(ReadDebugLog().Contains("starting location = 120.00,90.00"));

    EXPECT_FALSE(ao->Disconnect());
    EXPECT_TRUE(ao->BeginCalibration(a));
    EXPECT_TRUE(ReadDebugLog().Contains("Not connected"));
}

} // namespace
