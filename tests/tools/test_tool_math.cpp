// The tools' arithmetic without a window: the drift tool's pointing and circle corrections,
// the comet rate fit, the nudge steps, the stored dither type and manual calibration input.
#include <gtest/gtest.h>

#include <cmath>

#include "mounts/manualcal_dialog.h"
#include "tools/comet_tool.h"
#include "tools/drift_tool.h"
#include "tools/manual_guide.h"
#include "tools/nudge_lock.h"

namespace {

// The offset is RA minus sidereal time in degrees, wrapped to above -180 and up to 180. So 190
// becomes -170, while -180 itself becomes +180.
TEST(DriftMath, MeridianOffsetAndSlewTarget)
{
    EXPECT_DOUBLE_EQ(DriftMeridianOffset(190.0 / 15.0, 0.0), -170.0);
    EXPECT_DOUBLE_EQ(DriftMeridianOffset(-180.0 / 15.0, 0.0), 180.0);
    EXPECT_DOUBLE_EQ(DriftMeridianOffset(3.0, 1.0), 30.0);
    // The inverse trip: 30 degrees is 2 h, and 23 + 2 = 25 wraps to 1 h. The next case wraps from
    // below zero, -2.333 h to 21.667 h.
    EXPECT_NEAR(DriftSlewTargetRA(30.0, 23.0), 1.0, 1e-12);
    EXPECT_NEAR(DriftSlewTargetRA(-65.0, 2.0), 21.0 + 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(DriftSlewTargetRA(0.0, 5.5), 5.5, 1e-12);
}

TEST(DriftMath, CircleCorrections)
{
    // The factor is cos(90 - latitude + Dec) / cos(Dec). Here that angle is 105 and then -30
    // degrees, outside 0 to 90, and both cases must fall back to the neutral 1.
    EXPECT_DOUBLE_EQ(DriftAzimuthCorrection(45.0, 60.0), 1.0);
    EXPECT_DOUBLE_EQ(DriftAzimuthCorrection(45.0, -75.0), 1.0);
    // Latitude 45, Dec 0: cos(45 deg) / cos(0).
    EXPECT_NEAR(DriftAzimuthCorrection(45.0, 0.0), std::cos(M_PI / 4.0), 1e-12);
    EXPECT_NEAR(DriftAzimuthCorrection(30.0, 20.0), std::cos(80.0 * M_PI / 180.0) / std::cos(20.0 * M_PI / 180.0),
                1e-12);

    // Close to the meridian the divisor sin(offset) is small: at Dec 0 an offset of 10 degrees
    // would give cos / sin = 5.67, so the factor is held at 1.
    EXPECT_DOUBLE_EQ(DriftAltitudeCorrection(0.0, 10.0), 1.0);
    EXPECT_DOUBLE_EQ(DriftAltitudeCorrection(0.0, -15.0), 1.0);
    // 90 degrees from the meridian: sqrt(1 - cos^2(Dec)).
    EXPECT_NEAR(DriftAltitudeCorrection(0.0, 90.0), 0.0, 1e-12);
    EXPECT_NEAR(DriftAltitudeCorrection(60.0, 90.0), std::sqrt(0.75), 1e-12);
    // The offset of -60 enters as 60, since its sign must not matter. The result is sqrt(0.4375) /
    // 0.866 = 0.764.
    double a = 60.0 * M_PI / 180.0, d = 30.0 * M_PI / 180.0;
    EXPECT_NEAR(DriftAltitudeCorrection(30.0, -60.0),
                std::sqrt(std::cos(d) * std::cos(d) * (std::cos(a) * std::cos(a) - 1.0) + 1.0) / std::sin(a), 1e-12);
    // Near the anti-meridian the division would blow up the drawn circle.
    for (double offset : {180.0, -179.0, 170.0})
    {
        double f = DriftAltitudeCorrection(10.0, offset);
        EXPECT_TRUE(std::isfinite(f));
        // Being finite is not enough: sin of 180 degrees in doubles is about 1e-16, not zero, so
        // an unguarded quotient would be huge yet finite.
        EXPECT_DOUBLE_EQ(f, 1.0) << offset;
    }
}

TEST(CometRate, KnownNudgeOverKnownTime)
{
    Point rate;
    // Rates are pixels per hour from a time in milliseconds: 3 px in half an hour is 6.
    ASSERT_TRUE(CometTrainedRate(Point(100, 100), Point(103, 100), 30 * 60 * 1000, &rate));
    EXPECT_DOUBLE_EQ(rate.X, 6.0);
    EXPECT_DOUBLE_EQ(rate.Y, 0.0);
    ASSERT_TRUE(CometTrainedRate(Point(100, 100), Point(99, 98), 3600 * 1000, &rate));
    EXPECT_DOUBLE_EQ(rate.X, -1.0);
    EXPECT_DOUBLE_EQ(rate.Y, -2.0);

    // Without a positive duration the call reports false and leaves the caller's rate alone.
    Point kept(7, 7);
    EXPECT_FALSE(CometTrainedRate(Point(1, 1), Point(2, 2), 0, &kept));
    EXPECT_FALSE(CometTrainedRate(Point(1, 1), Point(2, 2), -500, &kept));
    EXPECT_DOUBLE_EQ(kept.X, 7.0);
}

TEST(NudgeSteps, IndexOfAnAmount)
{
    EXPECT_EQ(NudgeStepIndex(0.3), 3);
    // 0.2 matches no step and gives index 0, not a neighbour, while 0.10005 below still matches
    // within a small tolerance.
    EXPECT_EQ(NudgeStepIndex(0.2), 0);
    EXPECT_EQ(NudgeStepIndex(10.0), 6);
    EXPECT_EQ(NudgeStepIndex(0.10005), 2);
}

TEST(ManualGuide, StoredDitherTypeIsClamped)
{
    EXPECT_EQ(ClampDitherType(1), 1);
    EXPECT_EQ(ClampDitherType(5), 5);
    // Out-of-range values on either side become 4, not the nearest bound.
    EXPECT_EQ(ClampDitherType(0), 4);
    EXPECT_EQ(ClampDitherType(6), 4);
    EXPECT_EQ(ClampDitherType(-3), 4);
}

TEST(ManualCalibration, InputIsChecked)
{
    ManualCalValues v;
    // An empty string means success. The angles are typed in degrees and stored in radians.
    EXPECT_TRUE(ParseManualCalibration("0.0050", "0.0045", "45", "135.0", "0.500", v).empty());
    EXPECT_DOUBLE_EQ(v.xRate, 0.005);
    EXPECT_NEAR(v.xAngle, M_PI / 4.0, 1e-12);
    EXPECT_NEAR(v.yAngle, 3.0 * M_PI / 4.0, 1e-12);
    EXPECT_DOUBLE_EQ(v.declination, 0.5);

    // Each row spoils one field only. "nan" and "inf" can parse as numbers, so they need a check
    // of their own.
    struct Bad
    {
        const char *xr, *yr, *xa, *ya, *dec;
    } bad[] = {
        {"abc", "0.005", "0", "90", "0"},   {"0", "0.005", "0", "90", "0"},    {"-1", "0.005", "0", "90", "0"},
        {"nan", "0.005", "0", "90", "0"},   {"0.005", "inf", "0", "90", "0"},  {"0.005", "0.005", "x", "90", "0"},
        {"0.005", "0.005", "0", "400", "0"}, {"0.005", "0.005", "0", "90", "2.1"}, {"0.005", "0.005", "0", "90", ""},
    };
    for (const Bad &b : bad)
    {
        ManualCalValues untouched;
        // A marker value: rejected input must not leave the result partly written.
        untouched.xRate = 42.0;
        EXPECT_FALSE(ParseManualCalibration(b.xr, b.yr, b.xa, b.ya, b.dec, untouched).empty()) << b.xr << b.dec;
        EXPECT_DOUBLE_EQ(untouched.xRate, 42.0);
    }
}

} // namespace
