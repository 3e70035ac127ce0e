/*
 * Checks how defects are picked out of a pair of dark frames, and how those frames survive a trip
 * to disk. The fixture fills a master dark and a filtered dark with known statistics. The defect
 * tests plant deviations between the two, call Init on the builder, set the aggressiveness and
 * then read counts, maps, information lines or the debug log. Planting comes first because Init is
 * what reads the frames. Init, BuildFilteredDark, Load and Save on the dark frames return true on
 * failure, hence the ASSERT_FALSE around calls that must succeed.
 */
#include <gtest/gtest.h>

#include <wx/filefn.h>

#include "core/darks_paths.h"
#include "core/defect_map.h"
#include "core/defect_map_builder.h"
#include "support/fixture.h"

namespace {

using qortest::QorTest;

constexpr int W = 100, H = 100;

// A checkerboard of 960 and 1040 (mean 1000, standard deviation exactly 40). The filtered
// dark is the same frame, so every deviation is zero except where a test sets one: the
// statistics stay fixed while the deviations are chosen freely.
class BuilderTest : public QorTest
{
protected:
    // A failed ASSERT in here keeps the test body from running, so no test goes on with frames
    // that have no pixels.
    void SetUp() override
    {
        QorTest::SetUp();
        ASSERT_FALSE(darks.masterDark.Init(W, H));
        ASSERT_FALSE(darks.filteredDark.Init(W, H));
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                darks.masterDark.Pixel(x, y) = darks.filteredDark.Pixel(x, y) = (x + y) % 2 ? 1040 : 960;
        darks.masterDark.ExposureMs = 15000;
        darks.masterDark.StackCount = 25;
    }

    // The deviation is master minus filtered. Only the filtered pixel moves, so the statistics of
    // the master stay put: at a master value of 960, a dev of 14 gives a filtered 946 and a
    // deviation of +14.
    void Hot(int x, int y, int dev) { darks.filteredDark.Pixel(x, y) = darks.masterDark.Pixel(x, y) - dev; }
    void Cold(int x, int y, int dev) { darks.filteredDark.Pixel(x, y) = darks.masterDark.Pixel(x, y) + dev; }

    // The sizes sit on or right next to the thresholds 5, 14, 40 and 320, so a comparison that is
    // off by one changes a count. Three defects lie in corners, where a scan that stops short of
    // the last row or column would miss them.
    void PlantDefects()
    {
        // Deviation 5 equals the potential threshold (40 / 8) and is no defect.
        Hot(1, 1, 5);
        Hot(2, 2, 6);
        Hot(3, 1, 14);
        Hot(7, 0, 14); // equal deviation, found first in the scan
        Hot(50, 50, 40);
        Hot(10, 90, 320);
        Hot(99, 99, 400);
        Cold(4, 4, 5);
        Cold(5, 5, 13);
        Cold(6, 6, 14);
        Cold(0, 99, 100);
        Cold(99, 0, 321);
    }

    MasterDarks darks;
    DefectMapBuilder builder;
};

TEST_F(BuilderTest, StatisticsOfTheMasterDark)
{
    builder.Init(darks);
    ASSERT_TRUE(builder.IsInitialised());
    const ImageStats &s = builder.GetImageStats();
    EXPECT_DOUBLE_EQ(s.mean, 1000.0);
    EXPECT_NEAR(s.stdev, 40.0, 1e-9);
    EXPECT_EQ(s.median, 1040); // an even count takes the upper middle value
    // Measured from the median 1040, half of the pixels deviate by 0 and half by 80, and the upper
    // middle value is again taken.
    EXPECT_EQ(s.mad, 80);
}

TEST_F(BuilderTest, EachSliderSettingSelectsTheDefectsBeyondItsThreshold)
{
    PlantDefects();
    builder.Init(darks);
    // Thresholds are inclusive. At 75 the hot deviations 14, 14, 40, 320 and 400 give 5 and the
    // cold ones 14, 100 and 321 give 3, while the cold 13 misses. At 100 the two deviations of 5
    // still stay out, since a potential defect must exceed 5.
    struct Case
    {
        int cold, hot;
        int coldCount, hotCount;
    };
    // Thresholds for stdev 40: aggressiveness 100 -> 5 (every potential defect), 75 -> 14,
    // 50 -> 40, 0 -> 320; out-of-range settings are clamped.
    const Case cases[] = {
        {100, 100, 4, 6}, {75, 75, 3, 5}, {50, 50, 2, 3}, {0, 0, 1, 2},
        {75, 0, 3, 2},    {0, 100, 1, 6}, {-5, 150, 1, 6},
    };
    for (const Case &c : cases)
    {
        builder.SetAggressiveness(c.cold, c.hot);
        EXPECT_EQ(builder.GetColdPixelCnt(), c.coldCount) << c.cold << "/" << c.hot;
        EXPECT_EQ(builder.GetHotPixelCnt(), c.hotCount) << c.cold << "/" << c.hot;
        DefectMap map(1);
        builder.BuildDefectMap(map, false, "Sim");
        EXPECT_EQ(map.size(), static_cast<size_t>(c.coldCount + c.hotCount));
    }
    EXPECT_TRUE(ReadDebugLog().Contains("DefectMap: find thresholds aggr:(75,75) sigma:(0.4,0.4) px:(-14,+14)"));
}

TEST_F(BuilderTest, MapListsColdThenHotInAscendingDeviationWithScanOrderAmongEquals)
{
    PlantDefects();
    builder.Init(darks);
    builder.SetAggressiveness(75, 75);
    DefectMap map(1);
    builder.BuildDefectMap(map, true, "Sim");
    // (7, 0) comes before (3, 1) at the same deviation of 14 because the scan runs row by row. The
    // cold ones are ordered by size: 14, 100, 321.
    std::vector<wxPoint> expected{{6, 6}, {0, 99}, {99, 0}, {7, 0}, {3, 1}, {50, 50}, {10, 90}, {99, 99}};
    EXPECT_EQ(std::vector<wxPoint>(map.begin(), map.end()), expected);

    // A second build from the same builder must give the same list, so building may not use up or
    // reorder its data.
    DefectMap again(1);
    builder.BuildDefectMap(again, false, "Sim");
    EXPECT_EQ(std::vector<wxPoint>(again.begin(), again.end()), expected);

    wxString log = ReadDebugLog();
    // -321 / 40 is -8.025, shown with one decimal.
    EXPECT_TRUE(log.Contains("DefectMap: defect @ (99, 0) val = -321 (-8.0 sigma)"));
    EXPECT_TRUE(log.Contains("New defect map created, count=8 (cold=3, hot=5)"));
    EXPECT_TRUE(log.Contains("DefectMapBuilder: Loaded 4 cold 6 hot"));
}

TEST_F(BuilderTest, InformationLines)
{
    PlantDefects();
    builder.Init(darks);
    builder.SetAggressiveness(75, 50);
    DefectMap map(1);
    builder.BuildDefectMap(map, false, "Simulator");
    const wxArrayString &info = builder.GetMapInfo();
    ASSERT_EQ(info.size(), 14u);
    EXPECT_TRUE(info[0].StartsWith("Generated: 20"));
    // The time itself can't be predicted, so its start and its length stand in for the format.
    EXPECT_EQ(info[0].length(), wxString("Generated: 2014-11-29 21:05:33").length());
    const char *rest[] = {"Camera: Simulator",
                          "Dark Exposure Time: 15000 ms",
                          "Dark Frame Count: 25",
                          "Aggressiveness, cold: 75",
                          "Aggressiveness, hot: 50",
                          "Sigma Thresh, cold: 0.35",
                          "Sigma Thresh, hot: 1.00",
                          "Mean: 1000",
                          "Stdev: 40",
                          "Median: 1040",
                          "MAD: 80",
                          "DeltaCold: -14",
                          "DeltaHot: +40"};
    for (size_t i = 0; i < 13; i++)
        EXPECT_EQ(info[i + 1], rest[i]);
}

TEST_F(BuilderTest, ConstantDarkHasNoDefectsAndAnUninitialisedBuilderBuildsNothing)
{
    DefectMap map(1);
    builder.SetAggressiveness(100, 100);
    EXPECT_FALSE(builder.IsInitialised());
    EXPECT_EQ(builder.GetHotPixelCnt(), 0);
    builder.BuildDefectMap(map, true, "Sim");
    EXPECT_TRUE(map.empty());

    std::fill(darks.masterDark.Pixels, darks.masterDark.Pixels + W * H, 700);
    std::fill(darks.filteredDark.Pixels, darks.filteredDark.Pixels + W * H, 700);
    builder.Init(darks);
    // With a deviation of 0 everywhere and a standard deviation of 0, a pixel that equals its
    // filtered value must not count as reaching the threshold.
    EXPECT_EQ(builder.GetImageStats().stdev, 0.0);
    EXPECT_EQ(builder.GetColdPixelCnt() + builder.GetHotPixelCnt(), 0);
    builder.BuildDefectMap(map, true, "Sim");
    EXPECT_TRUE(map.empty());

    // Frames of different sizes are refused rather than read past.
    ASSERT_FALSE(darks.filteredDark.Init(W, H - 1));
    // This builder was initialised a moment ago, so a refused Init must also withdraw the earlier
    // state.
    builder.Init(darks);
    EXPECT_FALSE(builder.IsInitialised());
}

TEST_F(BuilderTest, MasterDarksRoundTripAndFilteredDarkSmoothsAHotPixel)
{
    darks.masterDark.Pixel(40, 40) = 9000;
    ASSERT_FALSE(darks.BuildFilteredDark());
    EXPECT_NE(darks.filteredDark.Pixel(40, 40), 9000);
    EXPECT_EQ(darks.filteredDark.ExposureMs, 0);
    ASSERT_FALSE(darks.Save(4, "note"));

    MasterDarks loaded;
    EXPECT_FALSE(loaded.Load(4));
    EXPECT_TRUE(loaded.Usable());
    EXPECT_EQ(loaded.masterDark.ExposureMs, 15000);
    EXPECT_EQ(loaded.masterDark.StackCount, 25);
    EXPECT_EQ(loaded.filteredDark.ExposureMs, 0);
    EXPECT_EQ(loaded.masterDark.Pixel(40, 40), 9000);

    MasterDarks missing;
    EXPECT_TRUE(missing.Load(5));
    EXPECT_FALSE(missing.Usable());
}

TEST_F(BuilderTest, AFailedSaveIsReported)
{
    ASSERT_FALSE(darks.BuildFilteredDark());
    // A folder in the filtered dark's place cannot be replaced by a file.
    wxString blocked = qor::FilteredMasterDarkFileName(4);
    ASSERT_TRUE(wxMkdir(blocked));
    // The entry inside keeps the folder from being removed the way an empty one could be.
    ASSERT_TRUE(wxMkdir(blocked + "/x"));
    EXPECT_TRUE(darks.Save(4, ""));
    EXPECT_TRUE(ReadDebugLog().Contains("Failed to save master dark files for profile 4"));
}

} // namespace
