// A whole telescope calibration through the on-camera mount against the camera simulator:
// each frame is captured, the star found, and one calibration step taken, as when guiding.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "cameras/cam_simulator.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "core/usimage.h"
#include "guiding/star.h"
#include "mounts/mount_fakes.h"
#include "mounts/scope_onboard_st4.h"
#include "support/sim_profile.h"

using namespace qortest;

namespace {

class SimCalibrationTest : public MountTest
{
protected:
    void SetUp() override
    {
        MountTest::SetUp();
        qor::SetClock(&clock);
        SimParams() = SimCamParams();
        StoreQuietSimulator(camAngleDeg, 0.5, 5.0);

        camera = std::make_unique<Camera_SimClass>();
        ASSERT_FALSE(camera->Connect());
        {
            std::lock_guard<std::mutex> lk(SimulatorLock());
            camera->State().stars.assign(1, SimStar{0, 0, 3.0});
        }
        pCamera = camera.get();
        scope = std::make_unique<ScopeOnCamera>();
        ASSERT_FALSE(scope->Connect());
        pMount = scope.get();
        pPointingSource = scope.get();
    }
    void TearDown() override
    {
        scope.reset();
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

    const double camAngleDeg = 15.0;
    qor::ManualClock clock;
    std::unique_ptr<Camera_SimClass> camera;
    std::unique_ptr<ScopeOnCamera> scope;
};

TEST_F(SimCalibrationTest, CalibrationFindsTheSimulatorsRateAndAngle)
{
    Star star;
    star.SetXY(SimCamState::SENSOR_WIDTH / 2, SimCamState::SENSOR_HEIGHT / 2);
    ASSERT_TRUE(Locate(star));
    Point start = star;

    ASSERT_FALSE(scope->BeginCalibration(star));
    int frames = 0;
    while (!scope->IsCalibrated() && frames < 200)
    {
        ASSERT_TRUE(Locate(star)) << "frame " << frames << ", find result " << int(star.GetError());
        ASSERT_FALSE(scope->UpdateCalibrationState(star)) << "frame " << frames;
        ++frames;
    }
    ASSERT_TRUE(scope->IsCalibrated()) << frames << " frames";

    const double rate = SimParams().guide_rate / 1000.0; // px per ms
    EXPECT_NEAR(scope->GetXRate(), rate, 0.03 * rate);
    EXPECT_NEAR(scope->GetYRate(), rate, 0.03 * rate);
    // West moves the field along the camera angle, so the RA axis points the other way;
    // north is a quarter turn on.
    auto off = [](double a, double b) { return fabs(atan2(sin(a - b), cos(a - b))); };
    EXPECT_LT(off(scope->GetXAngle(), Rad(camAngleDeg + 180)), Rad(2));
    EXPECT_LT(off(scope->GetYAngle(), Rad(camAngleDeg + 90)), Rad(2));

    // Every leg ran: the Dec gear's slack was taken up going north, and the star came back
    // near its start, with nudges making up for the slack the south leg met.
    for (GUIDE_DIRECTION d : {WEST, EAST, NORTH, SOUTH})
        EXPECT_TRUE(std::any_of(frame.scheduled.begin(), frame.scheduled.end(),
                                [d](const Pulse &p) { return p.direction == d; }))
            << d;
    EXPECT_TRUE(std::any_of(log.calSteps.begin(), log.calSteps.end(),
                            [](const RecordingLogLink::Step &s) { return s.direction == "Backlash"; }));
    EXPECT_LT(star.Distance(start), 3.0);
    EXPECT_EQ(server.completes, 1);
}

} // namespace
