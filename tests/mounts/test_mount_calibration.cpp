// Calibration storage: the saved group, restoring it, flipping for the other side of the
// pier, the declination adjustment when guiding starts, and the mount's summary lines.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/configstore.h"
#include "mounts/mount_fakes.h"

using namespace qortest;

namespace {

// A telescope that reports where it points.
class PointingScope : public TestScope
{
public:
    // Stands in for the mount's own GetDeclination, in radians. The value stored with the
    // calibration is then reached only through the base class.
    double GetDeclination() override { return dec; }
    PierSide SideOfPier() override { return side; }
    bool GetCoordinates(double *ra, double *decDeg, double *st) override
    {
        *ra = 1.0;
        *decDeg = dec * 180.0 / M_PI;
        *st = 2.0;
        // False means success, so clearing reports makes the call fail even though the outputs
        // have been filled in.
        return !reports;
    }

    double dec = 0.0;
    PierSide side = PIER_SIDE_UNKNOWN;
    bool reports = true;
};

// The scope is connected and installed as both the global mount and the pointing source, so
// restoring and adjusting calibrations find it through those pointers.
class CalibrationStorageTest : public MountTest
{
protected:
    void SetUp() override
    {
        MountTest::SetUp();
        scope = std::make_unique<PointingScope>();
        scope->Connect();
        pMount = scope.get();
        pPointingSource = scope.get();
    }
    void TearDown() override
    {
        scope.reset();
        MountTest::TearDown();
    }
    // The default of -99 lies outside the angles and rates used here, so a missing entry cannot
    // pass for a stored one.
    double Stored(const char *key) { return pConfig->Profile.GetDouble(wxString("/scope/calibration/") + key, -99); }

    std::unique_ptr<PointingScope> scope;
};

TEST_F(CalibrationStorageTest, SavedGroupRoundTrips)
{
    ASSERT_FALSE(scope->SetCalibration(Rad(12.5), Rad(101.0), 0.0041, 0.0037, Rad(33.0), PIER_SIDE_WEST));
    EXPECT_FALSE(pConfig->Profile.GetString("/scope/calibration/timestamp", "").empty());
    EXPECT_DOUBLE_EQ(Stored("xAngle"), Rad(12.5));
    EXPECT_DOUBLE_EQ(Stored("yRate"), 0.0037);
    // The side is saved as a number, with 1 for west.
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/calibration/pierSide", -9), 1);

    // Cleared, the group stays and can be restored exactly.
    scope->ClearCalibration();
    EXPECT_FALSE(scope->IsCalibrated());
    RestoreMountCalibrations();
    ASSERT_TRUE(scope->IsCalibrated());
    EXPECT_DOUBLE_EQ(scope->GetXRate(), 0.0041);
    EXPECT_NEAR(scope->GetYAngle(), Rad(101.0), 1e-12);
    // The qualified call reads the declination saved with the calibration. The plain call would
    // return the test scope's own dec, which is 0.
    EXPECT_DOUBLE_EQ(scope->Mount::GetDeclination(), Rad(33.0));
    EXPECT_FALSE(scope->IsCalibrationAdjusted()) << "the exact declination reads back";
}

TEST_F(CalibrationStorageTest, RestoreUsesDefaultsAndNeedsATimestamp)
{
    Calibration cal;
    // Returns true when a calibration was read, the opposite of SetCalibration, where true is an
    // error.
    EXPECT_FALSE(ReadMountCalibration("scope", cal));
    pConfig->Profile.SetDouble("/scope/calibration/xRate", 0.002);
    RestoreMountCalibrations();
    EXPECT_FALSE(scope->IsCalibrated()) << "no time stamp, no calibration";

    // Any non-empty text is enough for the group to count. The entries still missing then take
    // defaults, a rate of 1.0 and a Y angle of a quarter turn, and a side outside the enum reads
    // as unknown.
    pConfig->Profile.SetString("/scope/calibration/timestamp", "then");
    pConfig->Profile.SetInt("/scope/calibration/pierSide", 7);
    ASSERT_TRUE(ReadMountCalibration("scope", cal));
    EXPECT_DOUBLE_EQ(cal.xRate, 0.002);
    EXPECT_DOUBLE_EQ(cal.yRate, 1.0);
    EXPECT_DOUBLE_EQ(cal.yAngle, M_PI / 2);
    EXPECT_EQ(cal.pierSide, PIER_SIDE_UNKNOWN);
}

// Half a turn is added to X and the result brought back within 180 degrees: 170 + 180 = 350
// becomes -10. Y moves in the same way, from 80 to -100, only if the mount needs its Dec flipped.
// East and west swap, while an unknown side stays unknown.
TEST_F(CalibrationStorageTest, FlipTurnsTheAxesAndTheSide)
{
    struct
    {
        PierSide side;
        bool decFlip;
        double newY;
        PierSide newSide;
    } cases[] = {
        {PIER_SIDE_EAST, false, 80.0, PIER_SIDE_WEST},
        {PIER_SIDE_EAST, true, -100.0, PIER_SIDE_WEST},
        {PIER_SIDE_WEST, false, 80.0, PIER_SIDE_EAST},
        {PIER_SIDE_UNKNOWN, false, 80.0, PIER_SIDE_UNKNOWN},
    };
    for (const auto &c : cases)
    {
        scope->SetCalFlipRequiresDecFlip(c.decFlip);
        scope->SetCalibration(Rad(170), Rad(80), 0.004, 0.005, 0.0, c.side);
        // The marker shows that the flip saves the whole group again with a new time stamp.
        pConfig->Profile.SetString("/scope/calibration/timestamp", "old");
        ASSERT_FALSE(scope->FlipCalibration());
        EXPECT_NEAR(Deg(scope->GetXAngle()), -10.0, 1e-9);
        EXPECT_NEAR(Deg(scope->GetYAngle()), c.newY, 1e-9);
        EXPECT_EQ(pConfig->Profile.GetInt("/scope/calibration/pierSide", -9), int(c.newSide));
        EXPECT_NE(pConfig->Profile.GetString("/scope/calibration/timestamp", "old"), "old");
    }
    // Reports the last row of the table, with X and Y in whole degrees.
    EXPECT_EQ(frame.LastStatus(0), "CAL: (170,80)->(-10,80)");

    // A disconnected mount reads as uncalibrated, so the flip is refused by returning true.
    scope->Disconnect();
    EXPECT_TRUE(scope->FlipCalibration());
    EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from mount:531->cannot flip if not calibrated"));
}

TEST_F(CalibrationStorageTest, DeclinationRescalesTheRaRateInForce)
{
    scope->SetCalibration(0, M_PI / 2, 0.004, 0.005, 0.0, PIER_SIDE_UNKNOWN);
    scope->dec = Rad(60);
    scope->AdjustCalibrationForScopePointing();
    // The RA rate scales with the cosine of the declination: 0.004 * cos 60 = 0.002. The Dec rate
    // does not depend on it and stays.
    EXPECT_NEAR(scope->GetXRate(), 0.002, 1e-12);
    EXPECT_DOUBLE_EQ(scope->GetYRate(), 0.005);
    EXPECT_TRUE(scope->IsCalibrationAdjusted());
    EXPECT_DOUBLE_EQ(Stored("xRate"), 0.004) << "the calibrated rate stays saved";
    // Repeated adjustments start from the calibrated rate.
    scope->AdjustCalibrationForScopePointing();
    // Starting from the rate in force would halve it again to 0.001.
    EXPECT_NEAR(scope->GetXRate(), 0.002, 1e-12);

    // Calibrated at exactly 60 degrees it is adjusted; at 60.1 it is not.
    for (double calDeg : {60.0, 60.1})
    {
        // M_PI / 3 is given directly because the converted 60.0 could land a rounding error past
        // the limit, and this case has to sit exactly on it.
        scope->SetCalibration(0, M_PI / 2, 0.004, 0.005, calDeg == 60.0 ? M_PI / 3 : Rad(calDeg), PIER_SIDE_UNKNOWN);
        scope->dec = 0.0;
        scope->AdjustCalibrationForScopePointing();
        EXPECT_EQ(scope->IsCalibrationAdjusted(), calDeg == 60.0) << calDeg;
    }
}

TEST_F(CalibrationStorageTest, OppositeSideFlipsAndUndoesTheRateCorrection)
{
    scope->SetCalibration(Rad(20), Rad(110), 0.004, 0.005, 0.0, PIER_SIDE_WEST);
    scope->dec = Rad(60);
    scope->side = PIER_SIDE_EAST;
    scope->AdjustCalibrationForScopePointing();
    EXPECT_NEAR(Deg(scope->GetXAngle()), -160.0, 1e-9);
    // The flip puts the calibrated 0.004 in force and not the 0.002 that a declination of 60 would
    // give. X goes from 20 to 200, that is -160.
    EXPECT_DOUBLE_EQ(scope->GetXRate(), 0.004);
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/calibration/pierSide", -9), int(PIER_SIDE_EAST));

    // An unknown side on either part never flips.
    scope->side = PIER_SIDE_UNKNOWN;
    scope->AdjustCalibrationForScopePointing();
    EXPECT_NEAR(Deg(scope->GetXAngle()), -160.0, 1e-9);
}

TEST_F(CalibrationStorageTest, NothingReportingThePointingLeavesTheCalibration)
{
    scope->SetCalibration(0, M_PI / 2, 0.004, 0.005, Rad(10), PIER_SIDE_EAST);
    // With no pointing source neither the declination nor the side can be asked for, so the rate
    // stays at 0.004 and the summary says Unknown for both.
    pPointingSource = nullptr;
    scope->AdjustCalibrationForScopePointing();
    EXPECT_DOUBLE_EQ(scope->GetXRate(), 0.004);
    EXPECT_TRUE(scope->GetSettingsSummary().Contains("Dec = Unknown, Pier side = Unknown\n"));
}

TEST_F(CalibrationStorageTest, SettingsSummary)
{
    scope->SetXGuideAlgorithm(GUIDE_ALGORITHM_LOWPASS);
    scope->SetCalibration(Rad(10), Rad(100), 0.0045, 0.0050, 0, PIER_SIDE_UNKNOWN);
    scope->dec = Rad(20);
    scope->side = PIER_SIDE_WEST;
    wxString s = scope->GetSettingsSummary();
    // The two blanks before "connected" are part of the format; the other state has "not" in that
    // place. The summary goes into logs as plain text, so the comparison is exact to the blank.
    EXPECT_TRUE(s.StartsWith("Mount = Test Scope,  connected, guiding enabled, xAngle = 10.0, xRate = 0.0045, yAngle "
                             "= 100.0, yRate = 0.0050, Dec = 20.0 deg, Pier side = West\nX guide algorithm = Lowpass, "))
        << s;
    EXPECT_TRUE(s.Contains("Y guide algorithm = Resist Switch, "));
    EXPECT_TRUE(s.EndsWith("Calibration step = 750 ms, Max RA duration = 2500, Max DEC duration = 2500, DEC guide "
                           "mode = Auto\n"))
        << s;

    // Both ways of losing information are combined: the failed read gives an unknown declination,
    // and the disconnection makes the calibration read as absent.
    scope->reports = false;
    scope->Disconnect();
    s = scope->GetSettingsSummary();
    EXPECT_TRUE(s.StartsWith("Mount = Test Scope, not connected, guiding enabled, not calibrated, Dec = Unknown"))
        << s;
}

} // namespace
