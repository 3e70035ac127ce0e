#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <memory>
#include <set>

#include "cameras/cam_simulator.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "core/defect_map.h"
#include "core/defect_map_builder.h"
#include "core/host_alert.h"
#include "core/random.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "mounts/mount.h"
#include "support/fixture.h"
#include "support/sim_profile.h"

namespace {

std::vector<wxString> g_alerts;
void RecordAlert(const wxString &msg, int)
{
    g_alerts.push_back(msg);
}

struct Centre
{
    double x, y;
};

// The flux-weighted centre of everything above `floor`.
Centre Centroid(const usImage &img, int floor = 0)
{
    double sx = 0, sy = 0, s = 0;
    for (int y = 0; y < img.Size.GetHeight(); ++y)
        for (int x = 0; x < img.Size.GetWidth(); ++x)
        {
            double v = img.Pixel(x, y) - floor;
            if (v <= 0)
                continue;
            sx += v * x, sy += v * y, s += v;
        }
    return Centre{sx / s, sy / s};
}

// One star, no noise, no hot pixels and nothing moving on its own.
SimCamParams Quiet()
{
    SimCamParams p;
    p.nr_stars = 1;
    p.nr_hot_pixels = 0;
    p.noise = 0;
    p.use_pe = false;
    p.seeing_scale = 0;
    p.dec_drift = 0;
    p.cam_angle = 0;
    p.dec_backlash = 0;
    return p;
}

class SimulatorTest : public qortest::QorTest
{
protected:
    qor::ManualClock clock;

    void SetUp() override
    {
        QorTest::SetUp();
        qor::SetClock(&clock);
        SimParams() = SimCamParams();
        g_alerts.clear();
        qor::SetAlertHandler(RecordAlert);
    }

    // Renders one frame of `state` on its own sensor.
    void Render(SimCamState &state, const SimCamParams &p, usImage &img, int exposureMs = 1000)
    {
        ASSERT_FALSE(img.Init(state.width, state.height));
        wxRect all(0, 0, state.width, state.height);
        AddSimNoise(img, all, exposureMs, 30, 100, p.noise, state.Rng());
        state.RenderFrame(img, all, exposureMs, 30, 100, p, false, nullptr);
    }

    // The profile settings for Quiet(), for cameras that read them when they connect.
    void StoreQuiet(double camAngle = 0) { qortest::StoreQuietSimulator(camAngle); }

    // A connected simulator with its one star at the field centre.
    std::unique_ptr<Camera_SimClass> ConnectedSimulator()
    {
        auto cam = std::make_unique<Camera_SimClass>();
        EXPECT_FALSE(cam->Connect());
        std::lock_guard<std::mutex> lk(SimulatorLock());
        cam->State().stars.assign(1, SimStar{0, 0, 1.0});
        return cam;
    }

    Centre Shot(Camera_SimClass &cam)
    {
        usImage img;
        EXPECT_FALSE(cam.Capture(100, img, false));
        return Centroid(img);
    }
};

TEST_F(SimulatorTest, ResetMakesTheSameFieldWithAClosePair)
{
    SimCamParams p;
    SimCamState a, b;
    a.Reset(p);
    b.Reset(p);
    ASSERT_EQ(a.stars.size(), 20u);
    ASSERT_EQ(a.hotpx.size(), 8u);
    for (size_t i = 0; i < a.stars.size(); ++i)
    {
        EXPECT_EQ(a.stars[i].x, b.stars[i].x);
        EXPECT_EQ(a.stars[i].y, b.stars[i].y);
        EXPECT_GE(a.stars[i].x, -376);
        EXPECT_LE(a.stars[i].x, 351);
        EXPECT_GE(a.stars[i].inten, 0.1);
        EXPECT_LE(a.stars[i].inten, 3.01);
    }
    EXPECT_EQ(a.hotpx, b.hotpx);
    EXPECT_EQ(a.stars[3].x, a.stars[2].x + 8);
    EXPECT_EQ(a.stars[3].y, a.stars[2].y + 8);
    EXPECT_EQ(a.stars[3].inten, a.stars[2].inten);

    // Fewer than four stars: no pair, and the same first stars (each star uses its three draws).
    p.nr_stars = 3;
    SimCamState c;
    c.Reset(p);
    ASSERT_EQ(c.stars.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.stars[i].x, a.stars[i].x);
    EXPECT_EQ(c.hotpx.size(), 8u);
    EXPECT_NE(c.hotpx, a.hotpx); // drawn after the stars
}

TEST_F(SimulatorTest, GuidePulsesMoveTheMountWithDecBacklash)
{
    SimCamParams p; // guide rate 7.5 px/s, backlash 5 px
    SimCamState s;
    s.Reset(p);
    EXPECT_EQ(s.decStarOffset, 5);

    EXPECT_FALSE(s.Pulse(p, WEST, 1000));
    EXPECT_DOUBLE_EQ(s.raGuideOffset, 7.5);
    EXPECT_FALSE(s.Pulse(p, EAST, 400));
    EXPECT_DOUBLE_EQ(s.raGuideOffset, 4.5);

    // North takes up the backlash first; the first 5 px of gear travel leave the field alone.
    s.Pulse(p, NORTH, 500);
    EXPECT_DOUBLE_EQ(s.decAxisPosition, 3.75);
    EXPECT_DOUBLE_EQ(s.decStarOffset, 5);
    s.Pulse(p, NORTH, 500);
    EXPECT_DOUBLE_EQ(s.decStarOffset, 7.5);
    // Reversing, the gear again travels the backlash before the field follows.
    s.Pulse(p, SOUTH, 500);
    EXPECT_DOUBLE_EQ(s.decStarOffset, 7.5);
    s.Pulse(p, SOUTH, 500);
    EXPECT_DOUBLE_EQ(s.decStarOffset, 5);

    // Right after a reset south moves the field at once.
    s.Reset(p);
    s.Pulse(p, SOUTH, 500);
    EXPECT_DOUBLE_EQ(s.decStarOffset, 1.25);

    // West of the pier a reversing mount swaps north and south.
    s.Reset(p);
    p.pier_side = 1;
    s.Pulse(p, NORTH, 500);
    EXPECT_DOUBLE_EQ(s.decAxisPosition, -3.75);
    p.reverse_dec_pulse_on_west_side = false;
    s.Pulse(p, NORTH, 500);
    EXPECT_DOUBLE_EQ(s.decAxisPosition, 0);

    EXPECT_TRUE(s.Pulse(p, NONE, 500));
    EXPECT_TRUE(s.Pulse(p, 7, 500));
    EXPECT_DOUBLE_EQ(s.decAxisPosition, 0);
}

TEST_F(SimulatorTest, DrawnStarKeepsItsFluxAndPlaceAndNeverWrapsAtAnEdge)
{
    usImage img;
    ASSERT_FALSE(img.Init(64, 64));
    std::fill(img.Pixels, img.Pixels + img.NPixels, 0);
    DrawSimStar(img, wxRect(0, 0, 64, 64), 20.3, 30.6, 10000);
    double sum = 0;
    for (int i = 0; i < img.NPixels; ++i)
        sum += img.Pixels[i];
    EXPECT_NEAR(sum, 10000 * 394.0 / 256, 36);
    Centre c = Centroid(img);
    EXPECT_NEAR(c.x, 20.3, 0.01);
    EXPECT_NEAR(c.y, 30.6, 0.01);

    // Just left of or above the sensor the bilinear weights go negative beside the edge row:
    // the sky there may dim, never wrap round to bright.
    std::fill(img.Pixels, img.Pixels + img.NPixels, 1000);
    DrawSimStar(img, wxRect(0, 0, 64, 64), -0.9, 10.0, 60000);
    DrawSimStar(img, wxRect(0, 0, 64, 64), 30.0, -0.9, 60000);
    for (int d = 1; d <= 3; ++d)
        for (int k = -2; k <= 2; ++k)
        {
            EXPECT_LE(img.Pixel(d, 10 + k), 1000) << d << "," << k;
            EXPECT_LE(img.Pixel(30 + k, d), 1000) << d << "," << k;
        }
    EXPECT_EQ(img.Pixel(1, 10), 0);

    // A star at a place no real mount reaches touches nothing.
    std::fill(img.Pixels, img.Pixels + img.NPixels, 1000);
    DrawSimStar(img, wxRect(0, 0, 64, 64), std::nan(""), 10, 60000);
    DrawSimStar(img, wxRect(0, 0, 64, 64), 1e300, 10, 60000);
    EXPECT_EQ(*std::max_element(img.Pixels, img.Pixels + img.NPixels), 1000);
}

TEST_F(SimulatorTest, SeeingDrawNeverTakesTheLogarithmOfZero)
{
    // A seed whose first draw is 0: state' = seed * 214013 + 2531011 must be 0 (mod 2^32).
    uint32_t inv = 214013u; // Newton's iteration for the inverse of an odd number mod 2^32
    for (int i = 0; i < 5; ++i)
        inv *= 2u - 214013u * inv;
    uint32_t seed = (0u - 2531011u) * inv;
    qor::Random rng(seed);
    EXPECT_EQ(qor::Random(seed).Next(), 0);
    double g0, g1;
    SimGaussianPair(rng, g0, g1);
    EXPECT_TRUE(std::isfinite(g0) && std::isfinite(g1));
}

TEST_F(SimulatorTest, SeeingSpreadsTheStarAsStated)
{
    SimCamParams p = Quiet();
    p.seeing_scale = 2; // 2 / 7.8792 = 0.254 px per axis at one pixel per arc-second
    qor::Random rng(7);
    SimCamState s(&rng);
    s.Reset(p, 64, 64);
    s.stars.assign(1, SimStar{0, 0, 1.0});

    const int N = 400;
    double sx = 0, sxx = 0, sy = 0, syy = 0;
    for (int i = 0; i < N; ++i)
    {
        usImage img;
        Render(s, p, img, 100);
        Centre c = Centroid(img);
        sx += c.x, sxx += c.x * c.x, sy += c.y, syy += c.y * c.y;
    }
    const double expected = 2 / 7.879199999999999;
    EXPECT_NEAR(sx / N, 32, 0.05);
    EXPECT_NEAR(std::sqrt(sxx / N - sx / N * sx / N), expected, 0.15 * expected);
    EXPECT_NEAR(std::sqrt(syy / N - sy / N * sy / N), expected, 0.15 * expected);
}

TEST_F(SimulatorTest, BackgroundNoiseAndHotPixelsAndDarkFrames)
{
    SimCamParams p; // noise 2, 8 hot pixels
    p.nr_stars = 0;
    SimCamState s;
    s.Reset(p);
    usImage img;
    Render(s, p, img, 1000);
    std::set<std::pair<int, int>> hot;
    for (const wxPoint &hp : s.hotpx)
        hot.insert({hp.x, hp.y});
    for (int y = 0; y < img.Size.GetHeight(); ++y)
        for (int x = 0; x < img.Size.GetWidth(); ++x)
        {
            int v = img.Pixel(x, y);
            if (hot.count({x, y}))
                ASSERT_EQ(v, 65535);
            else
            {
                ASSERT_GE(v, 6000);
                ASSERT_LE(v, 11998);
            }
        }

    // Long exposures saturate the sky instead of wrapping it round.
    p.noise = 5;
    usImage bright;
    Render(s, p, bright, 15000);
    EXPECT_EQ(*std::min_element(bright.Pixels, bright.Pixels + bright.NPixels), 65535);

    // Clouds veil the whole frame, stars included; hot pixels still show.
    p = SimCamParams();
    p.clouds = 10;
    s.Reset(p);
    usImage cloudy;
    Render(s, p, cloudy, 100);
    for (int i = 0; i < cloudy.NPixels; ++i)
        if (cloudy.Pixels[i] != 65535)
        {
            ASSERT_GE(cloudy.Pixels[i], 3000); // ((r mod 3000) / 30 + 3e) x 10
            ASSERT_LT(cloudy.Pixels[i], 4000);
        }

    // With the shutter closed: background and hot pixels, no stars.
    p = SimCamParams();
    p.noise = 0;
    s.Reset(p);
    usImage dark;
    ASSERT_FALSE(dark.Init(s.width, s.height));
    wxRect all(0, 0, s.width, s.height);
    AddSimNoise(dark, all, 1000, 30, 100, 0, s.Rng());
    s.RenderFrame(dark, all, 1000, 30, 100, p, true, nullptr);
    int nonzero = 0;
    for (int i = 0; i < dark.NPixels; ++i)
        if (dark.Pixels[i] != 0)
        {
            ASSERT_EQ(dark.Pixels[i], 65535);
            nonzero++;
        }
    EXPECT_EQ(nonzero, static_cast<int>(hot.size()));
}

TEST_F(SimulatorTest, GuidePulseMovesTheStarByRateTimesDurationTurnedByTheCameraAngle)
{
    StoreQuiet(0);
    auto cam = ConnectedSimulator();
    Centre c0 = Shot(*cam);
    EXPECT_NEAR(c0.x, 376, 0.01);
    EXPECT_NEAR(c0.y, 290, 0.01);

    EXPECT_FALSE(cam->ST4PulseGuideScope(WEST, 1000)); // 7.5 px at 7.5 px/s
    Centre c1 = Shot(*cam);
    EXPECT_NEAR(c1.x - c0.x, 7.5, 0.01);
    EXPECT_NEAR(c1.y - c0.y, 0, 0.01);
    cam->ST4PulseGuideScope(NORTH, 400); // no backlash configured
    Centre c2 = Shot(*cam);
    EXPECT_NEAR(c2.y - c1.y, 3, 0.01);
    cam->ST4PulseGuideScope(EAST, 1000);
    cam->ST4PulseGuideScope(SOUTH, 400);
    Centre c3 = Shot(*cam);
    EXPECT_NEAR(c3.x, c0.x, 0.01);
    EXPECT_NEAR(c3.y, c0.y, 0.01);
    EXPECT_TRUE(cam->ST4PulseGuideScope(NONE, 100));

    // With the camera turned by 90 degrees RA moves along the sensor's y axis.
    StoreQuiet(90);
    cam = ConnectedSimulator();
    c0 = Shot(*cam);
    cam->ST4PulseGuideScope(WEST, 1000);
    c1 = Shot(*cam);
    EXPECT_NEAR(c1.x - c0.x, 0, 0.01);
    EXPECT_NEAR(c1.y - c0.y, 7.5, 0.01);
}

TEST_F(SimulatorTest, DriftAndPeriodicErrorMoveTheFieldWithTime)
{
    StoreQuiet(0);
    pConfig->Profile.SetDouble("/SimCam/dec_drift", 6); // arc-sec per minute: 0.1 px/s
    pConfig->Profile.SetBoolean("/SimCam/use_pe", true);
    pConfig->Profile.SetBoolean("/SimCam/use_default_pe", false);
    pConfig->Profile.SetDouble("/SimCam/pe_cust_amp", 2);
    pConfig->Profile.SetDouble("/SimCam/pe_cust_period", 240);

    // The drift from the reset until the frame: connecting itself takes a moment of the clock.
    auto driftSinceReset = [](Camera_SimClass &cam) {
        return (cam.State().ClockMs() - cam.State().lastFrameTimeMs) * 0.1 / 1000;
    };

    // An hour passes before the camera connects: that time must not show up as drift.
    clock.Advance(3600 * 1000);
    auto cam = ConnectedSimulator();
    const double t0 = cam->State().ClockMs() / 1000.0;
    double drift = driftSinceReset(*cam);
    Centre c0 = Shot(*cam);
    EXPECT_NEAR(c0.y, 290 - drift, 0.01);
    EXPECT_NEAR(c0.x, 376 + 2 * std::cos(t0 / 240 * 2 * M_PI), 0.05);

    clock.Advance(60 * 1000);
    const double t1 = cam->State().ClockMs() / 1000.0;
    Centre c1 = Shot(*cam);
    EXPECT_NEAR(c1.y - c0.y, -6.0, 0.05); // a positive drift rate lowers the Dec offset
    EXPECT_NEAR(c1.x, 376 + 2 * std::cos(t1 / 240 * 2 * M_PI), 0.05);

    // Reconnecting an hour later starts from the rest position again, without a jump.
    clock.Advance(3600 * 1000);
    ASSERT_FALSE(cam->Connect());
    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        cam->State().stars.assign(1, SimStar{0, 0, 1.0});
    }
    drift = driftSinceReset(*cam);
    EXPECT_NEAR(Shot(*cam).y, 290 - drift, 0.01);
}

class FakeAo : public SimAoSource
{
public:
    wxPoint pos;
    wxPoint SimAoPosition() override { return pos; }
};

TEST_F(SimulatorTest, RegisteredAoShiftsTheFieldAlongItsTurnedAxes)
{
    StoreQuiet(0);
    auto cam = ConnectedSimulator();
    Centre c0 = Shot(*cam);

    FakeAo ao, other;
    ao.pos = wxPoint(10, 0);
    RegisterSimAo(&ao);
    Centre c1 = Shot(*cam);
    EXPECT_NEAR(c1.x - c0.x, std::cos(35 * M_PI / 180), 0.01);
    EXPECT_NEAR(c1.y - c0.y, std::sin(35 * M_PI / 180), 0.01);
    ao.pos = wxPoint(0, 10);
    Centre c2 = Shot(*cam);
    EXPECT_NEAR(c2.x - c0.x, -std::sin(35 * M_PI / 180), 0.01);
    EXPECT_NEAR(c2.y - c0.y, std::cos(35 * M_PI / 180), 0.01);

    UnregisterSimAo(&other); // not the registered one
    EXPECT_NEAR(Shot(*cam).x, c2.x, 0.01);
    UnregisterSimAo(&ao);
    EXPECT_NEAR(Shot(*cam).x, c0.x, 0.01);
}

TEST_F(SimulatorTest, CaptureReadsOnlyTheSubframeAndRecordsTheExposure)
{
    auto cam = std::make_unique<Camera_SimClass>();
    EXPECT_EQ(cam->FullSize, wxSize(640, 480));
    ASSERT_FALSE(cam->Connect());
    EXPECT_TRUE(cam->Connected);
    EXPECT_EQ(cam->FullSize, wxSize(752, 580));

    const wxRect sub(100, 120, 60, 40);
    usImage img;
    ASSERT_FALSE(cam->Capture(500, img, sub, false));
    EXPECT_EQ(img.Size, wxSize(752, 580));
    EXPECT_TRUE(img.Subframe.IsEmpty()); // subframes are off until the user allows them
    EXPECT_EQ(img.ExposureMs, 500);
    EXPECT_EQ(img.StackCount, 1);

    cam->UseSubframes = true;
    ASSERT_FALSE(cam->Capture(1000, img, sub, false));
    EXPECT_EQ(img.Subframe, sub);
    EXPECT_EQ(img.ExposureMs, 1000);
    for (int y = 0; y < 580; ++y)
        for (int x = 0; x < 752; ++x)
        {
            if (sub.Contains(x, y))
                ASSERT_GE(img.Pixel(x, y), 6000);
            else
                ASSERT_EQ(img.Pixel(x, y), 0);
        }

    ASSERT_FALSE(cam->Capture(1000, img, wxRect(100, 120, 0, 40), false));
    EXPECT_TRUE(img.Subframe.IsEmpty());
    EXPECT_GE(img.Pixel(0, 0), 6000);
}

TEST_F(SimulatorTest, CapturePathAppliesTheDarkOrTheDefectMap)
{
    auto cam = std::make_unique<Camera_SimClass>();
    ASSERT_FALSE(cam->Connect());
    std::vector<wxPoint> hot;
    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        hot = cam->State().hotpx;
    }

    usImage *dark = new usImage;
    cam->ShutterClosed = true;
    ASSERT_FALSE(cam->Capture(1000, *dark, false));
    cam->ShutterClosed = false;
    for (const wxPoint &hp : hot)
        ASSERT_EQ(dark->Pixel(hp.x, hp.y), 65535);
    cam->AddDarkFrame(dark);
    cam->SelectDarkFrame(1000);

    usImage img;
    ASSERT_FALSE(cam->Capture(1000, img, false)); // no correction asked for
    for (const wxPoint &hp : hot)
        EXPECT_EQ(img.Pixel(hp.x, hp.y), 65535);
    ASSERT_FALSE(cam->Capture(1000, img, true));
    for (const wxPoint &hp : hot)
        EXPECT_LT(img.Pixel(hp.x, hp.y), 20000); // the dark took the hot pixel out

    DefectMap *map = new DefectMap(1);
    map->assign(hot.begin(), hot.end());
    cam->AttachDefectMap(map);
    ASSERT_FALSE(cam->Capture(1000, img, true));
    for (const wxPoint &hp : hot)
    {
        EXPECT_LT(img.Pixel(hp.x, hp.y), 20000);
        EXPECT_GE(img.Pixel(hp.x, hp.y), 6000); // a neighbour's sky, not a dark-subtracted one
    }
}

// A machine so loaded that every slice of sleep takes 6 s longer than asked.
class StallingClock : public qor::ManualClock
{
public:
    void SleepMs(int64_t ms) override { Advance(ms + 6000); }
};

// Master darks from the simulator with its defaults, at the bad-pixel map's default exposure, and
// the builder at its default aggressiveness: the map is the simulator's hot pixels, nothing else.
TEST_F(SimulatorTest, DefaultBadPixelMapFindsExactlyTheHotPixels)
{
    auto cam = std::make_unique<Camera_SimClass>();
    ASSERT_FALSE(cam->Connect());
    std::set<std::pair<int, int>> hot;
    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        for (const wxPoint &hp : cam->State().hotpx)
            hot.insert({hp.x, hp.y});
    }
    ASSERT_FALSE(hot.empty());

    for (int exposureMs : {5000, 15000})
    {
        SCOPED_TRACE(exposureMs);
        MasterDarks darks;
        std::vector<unsigned> sum;
        const int frames = 5;
        cam->ShutterClosed = true;
        for (int k = 0; k < frames; k++)
        {
            ASSERT_FALSE(cam->Capture(exposureMs, darks.masterDark, false));
            sum.resize(darks.masterDark.NPixels);
            for (size_t i = 0; i < sum.size(); i++)
                sum[i] += darks.masterDark.Pixels[i];
        }
        cam->ShutterClosed = false;
        for (size_t i = 0; i < sum.size(); i++)
            darks.masterDark.Pixels[i] = static_cast<unsigned short>(sum[i] / frames);
        EXPECT_LT(*std::min_element(sum.begin(), sum.end()) / frames, 1000u); // a dark is dark

        ASSERT_FALSE(darks.BuildFilteredDark());
        DefectMapBuilder builder;
        builder.Init(darks);
        builder.SetAggressiveness(75, 75);
        EXPECT_EQ(builder.GetColdPixelCnt(), 0);
        EXPECT_EQ(builder.GetHotPixelCnt(), static_cast<int>(hot.size()));
        DefectMap map(1);
        builder.BuildDefectMap(map, false, cam->Name);
        std::set<std::pair<int, int>> found;
        for (const wxPoint &pt : map)
            found.insert({pt.x, pt.y});
        EXPECT_EQ(found, hot);
    }
}

TEST_F(SimulatorTest, CaptureThatOverrunsItsDeadlineDisconnectsAndAlerts)
{
    auto cam = std::make_unique<Camera_SimClass>();
    ASSERT_FALSE(cam->Connect());
    StallingClock stalling;
    qor::SetClock(&stalling);
    usImage img;
    EXPECT_TRUE(cam->Capture(1000, img, false));
    EXPECT_FALSE(cam->Connected);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_TRUE(g_alerts[0].StartsWith("Camera timeout during capture\n"));
    qor::SetClock(&clock);
}

TEST_F(SimulatorTest, StopOrTerminateAbandonsTheCaptureAndTheCameraStays)
{
    auto cam = std::make_unique<Camera_SimClass>();
    ASSERT_FALSE(cam->Connect());
    for (int bits : {int(INTERRUPT_STOP), int(INTERRUPT_STOP | INTERRUPT_TERMINATE)})
    {
        std::atomic<int> word(bits);
        WorkerInterruptScope scope(&word);
        usImage img;
        const int64_t before = clock.SteadyMs();
        EXPECT_TRUE(cam->Capture(2000, img, false));
        EXPECT_LE(clock.SteadyMs() - before, 100); // one slice, not the whole exposure
        EXPECT_TRUE(cam->Connected);
    }
    EXPECT_TRUE(g_alerts.empty());
}

TEST_F(SimulatorTest, PierFlipTurnsTheCameraHalfWayRound)
{
    Camera_SimClass cam;
    cam.FlipPierSide();
    EXPECT_EQ(SimParams().pier_side, 1);
    EXPECT_DOUBLE_EQ(SimParams().cam_angle, 195);
    EXPECT_TRUE(ReadDebugLog().Contains("CamSimulator FlipPierSide: side = 1  cam_angle = 195.0"));
    cam.FlipPierSide();
    EXPECT_EQ(SimParams().pier_side, 0);
    EXPECT_DOUBLE_EQ(SimParams().cam_angle, 15);
}

} // namespace
