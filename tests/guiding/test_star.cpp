// Star find and centroid on synthetic frames.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "core/usimage.h"
#include "guiding/star.h"
#include "guiding/test_star_frames.h"
#include "support/fixture.h"

using namespace startest;

namespace {

class StarFindTest : public qortest::QorTest
{
};

// Every outcome that does not count as found leaves the star valid at the search position
// with no mass and no SNR.
void ExpectNotFoundAt(const Star &s, Star::FindResult result, int x, int y)
{
    EXPECT_EQ(s.GetError(), result);
    EXPECT_TRUE(s.IsValid());
    EXPECT_FALSE(s.WasFound());
    EXPECT_EQ(s.Mass, 0.0);
    EXPECT_EQ(s.SNR, 0.0);
    EXPECT_EQ(s.X, x);
    EXPECT_EQ(s.Y, y);
}

} // namespace

TEST_F(StarFindTest, NewStarIsInvalidWithError)
{
    Star s;
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(s.GetError(), Star::STAR_ERROR);
    EXPECT_FALSE(s.WasFound());
    EXPECT_FALSE(s.WasFound(Star::STAR_OK)); // not valid yet
    s.SetXY(3, 4);
    EXPECT_TRUE(s.WasFound(Star::STAR_OK));
    EXPECT_TRUE(s.WasFound(Star::STAR_SATURATED));
    EXPECT_FALSE(s.WasFound(Star::STAR_MASSCHANGE));
    s.Mass = 5;
    s.SNR = 6;
    s.SetError(Star::STAR_OK);
    s.Invalidate();
    EXPECT_FALSE(s.IsValid());
    EXPECT_EQ(s.GetError(), Star::STAR_ERROR);
    EXPECT_EQ(s.Mass, 0.0);
    EXPECT_EQ(s.SNR, 0.0);
    EXPECT_EQ(s.X, 3.0);
    EXPECT_EQ(s.Y, 4.0);
}

// The centroid of noisy Gaussian stars over a grid of sub-pixel phases: each error is small
// and, over all phases, the errors average out (no shift, no swapped axes, no off-by-one).
TEST_F(StarFindTest, CentroidIsAccurateAndUnbiasedOnNoisyStars)
{
    double sumDx = 0, sumDy = 0, maxErr = 0;
    int n = 0;
    uint32_t seed = 7;
    for (double fx : {0.0, 0.2, 0.4, 0.5, 0.6, 0.8})
        for (double fy : {0.0, 0.3, 0.5, 0.7, 0.9})
        {
            const double tx = 50 + fx, ty = 40 + fy;
            usImage img;
            MakeFrame(img, 100, 80, 500, 10, {{tx, ty, 2000, 1.5}}, seed++);
            Star s;
            // Searched a few pixels off, as a guider does after drift.
            ASSERT_TRUE(s.Find(img, 15, 47, 43, Star::FIND_CENTROID)) << fx << "," << fy;
            EXPECT_EQ(s.GetError(), Star::STAR_OK);
            EXPECT_GT(s.Mass, 1000);
            EXPECT_GT(s.SNR, 3);
            sumDx += s.X - tx;
            sumDy += s.Y - ty;
            maxErr = std::max({maxErr, std::fabs(s.X - tx), std::fabs(s.Y - ty)});
            n++;
        }
    EXPECT_LT(maxErr, 0.05);
    EXPECT_LT(std::fabs(sumDx / n), 0.01);
    EXPECT_LT(std::fabs(sumDy / n), 0.01);
}

TEST_F(StarFindTest, RejectionsLeaveTheStarAtTheSearchPosition)
{
    struct Case
    {
        const char *name;
        int x, y;
        Star::FindResult expected;
        bool noisy;
    };
    const Case cases[] = {
        {"flat sky", 40, 30, Star::STAR_LOWMASS, false},
        {"uniform noise", 40, 30, Star::STAR_LOWSNR, true},
        {"negative x", -1, 5, Star::STAR_ERROR, false},
        {"negative y", 5, -3, Star::STAR_ERROR, false},
        {"right of the frame", 200, 30, Star::STAR_ERROR, false},
        {"below the frame", 40, 100, Star::STAR_ERROR, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        usImage img;
        Fill(img, 80, 60, 1000);
        if (c.noisy)
        {
            qor::Random rng(3);
            for (int i = 0; i < img.NPixels; i++)
                img.Pixels[i] = static_cast<unsigned short>(1000 + rng.Next() % 1000);
        }
        Star s;
        s.Mass = 9;
        s.SNR = 9;
        EXPECT_FALSE(s.Find(img, 15, c.x, c.y, Star::FIND_CENTROID));
        ExpectNotFoundAt(s, c.expected, c.x, c.y);
    }
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("Error thrown from star:94->coordinates are invalid"));
    EXPECT_TRUE(log.Contains("Star::Find returns 0 (6), X=-1.00, Y=5.00, Mass=0, SNR=0.0"));
    EXPECT_TRUE(log.Contains("Star::Find returns 0 (3), X=40.00, Y=30.00, Mass=0, SNR=0.0"));
    EXPECT_TRUE(log.Contains(", 15, -1, 5)"));
}

// A faint star with too little light above a tenth of its height is measured at the mean.
TEST_F(StarFindTest, FaintStarFallsBackToTheMeanAsThreshold)
{
    usImage img;
    Fill(img, 60, 60, 100);
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            img.Pixel(30 + dx, 30 + dy) = 101;
    img.Pixel(30, 30) = 108;
    Star s;
    ASSERT_TRUE(s.Find(img, 15, 30, 30, Star::FIND_CENTROID));
    EXPECT_EQ(s.GetError(), Star::STAR_OK);
    EXPECT_NEAR(s.X, 30.0, 1e-5);
    EXPECT_NEAR(s.Y, 30.0, 1e-5);
    // Everything above the mean: the core and its ring, less 9 times the mean's excess.
    EXPECT_NEAR(s.Mass, 16.0 - 9 * 16.0 / 961.0, 1e-5);
    EXPECT_NEAR(s.SNR, 8.0 * 961 / 16, 1e-9);
}

// The integer saturation test on the three brightest pixels, on both sides of its edge.
TEST_F(StarFindTest, SaturationFlagsAClippedCore)
{
    struct Case
    {
        unsigned top1, top3;
        Star::FindResult expected;
    };
    const Case cases[] = {
        {20000, 20000 - 9, Star::STAR_SATURATED},
        {20000, 20000 - 10, Star::STAR_OK},
        {2000, 2000, Star::STAR_SATURATED}, // below 2048 only equal values count
        {2000, 1999, Star::STAR_OK},
        {64535, 64535, Star::STAR_SATURATED}, // a clipped core at 65535
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.top1 << "/" << c.top3);
        usImage img;
        Fill(img, 60, 60, 1000);
        img.Pixel(30, 30) = static_cast<unsigned short>(1000 + c.top1);
        img.Pixel(31, 30) = static_cast<unsigned short>(1000 + c.top1);
        img.Pixel(30, 31) = static_cast<unsigned short>(1000 + c.top3);
        img.Pixel(31, 31) = static_cast<unsigned short>(1000 + c.top3 / 2);
        Star s;
        EXPECT_TRUE(s.Find(img, 10, 30, 30, Star::FIND_CENTROID));
        EXPECT_EQ(s.GetError(), c.expected);
        EXPECT_GT(s.Mass, 0.0);
    }
}

// Peak mode takes the pixel with the largest cross sum, the later one in row order on a tie,
// and always counts as found.
TEST_F(StarFindTest, PeakModeTakesTheLastOfEqualCrossSums)
{
    struct Case
    {
        int ax, ay, bx, by; // two equal spots
        int px, py;         // expected peak
    };
    const Case cases[] = {
        {20, 20, 25, 22, 25, 22},
        {30, 20, 25, 22, 25, 22},
        {22, 24, 28, 24, 28, 24},
    };
    for (const Case &c : cases)
    {
        usImage img;
        Fill(img, 50, 50, 100);
        img.Pixel(c.ax, c.ay) = 200;
        img.Pixel(c.bx, c.by) = 200;
        Star s;
        EXPECT_TRUE(s.Find(img, 12, 25, 25, Star::FIND_PEAK));
        EXPECT_EQ(s.GetError(), Star::STAR_OK);
        EXPECT_EQ(s.X, c.px);
        EXPECT_EQ(s.Y, c.py);
        EXPECT_EQ(s.Mass, 100.0);
    }

    // A flat region: every cross sum ties, so the last interior pixel wins.
    usImage flat;
    Fill(flat, 50, 50, 100);
    Star s;
    EXPECT_TRUE(s.Find(flat, 12, 25, 25, Star::FIND_PEAK));
    EXPECT_EQ(s.X, 36.0);
    EXPECT_EQ(s.Y, 36.0);
    EXPECT_EQ(s.Mass, 0.0);
    EXPECT_EQ(s.SNR, 0.0);
}

TEST_F(StarFindTest, SearchAtOwnPositionTruncatesTowardZero)
{
    usImage img;
    Fill(img, 40, 40, 100);
    Star s;
    s.SetXY(10.9, -0.5);
    EXPECT_FALSE(s.Find(img, 5, Star::FIND_CENTROID));
    ExpectNotFoundAt(s, Star::STAR_LOWMASS, 10, 0);
}

// Near the frame's edge the region is cut to the frame; with a subframe it is cut to the
// subframe, so pixels outside it (undefined data) never count.
TEST_F(StarFindTest, SearchStaysInsideFrameAndSubframe)
{
    {
        usImage img;
        MakeFrame(img, 100, 80, 500, 5, {{3.3, 77.4, 3000, 1.2}});
        Star s;
        EXPECT_TRUE(s.Find(img, 15, 2, 78, Star::FIND_CENTROID));
        EXPECT_NEAR(s.X, 3.3, 0.3);
        EXPECT_NEAR(s.Y, 77.4, 0.3);
    }

    // The same star near a subframe's border, with garbage of two kinds outside it.
    const wxRect sub(50, 40, 80, 60);
    Star results[2];
    for (int k = 0; k < 2; k++)
    {
        usImage img;
        MakeFrame(img, 200, 150, 500, 5, {{52.4, 70.2, 3000, 1.2}});
        for (int y = 0; y < 150; y++)
            for (int x = 0; x < 200; x++)
                if (!sub.Contains(x, y))
                    img.Pixel(x, y) = k == 0 ? 65535 : 0;
        img.Subframe = sub;
        EXPECT_TRUE(results[k].Find(img, 15, 53, 70, Star::FIND_CENTROID));
    }
    EXPECT_EQ(results[0].X, results[1].X);
    EXPECT_EQ(results[0].Y, results[1].Y);
    EXPECT_EQ(results[0].Mass, results[1].Mass);
    EXPECT_EQ(results[0].SNR, results[1].SNR);
    EXPECT_NEAR(results[0].X, 52.4, 0.3);

    // A subframe reaching past the frame is cut to the frame.
    {
        usImage img;
        MakeFrame(img, 100, 80, 500, 5, {{97.5, 77.5, 3000, 1.2}});
        img.Subframe = wxRect(60, 50, 100, 100);
        Star s;
        EXPECT_TRUE(s.Find(img, 15, 98, 78, Star::FIND_CENTROID));
    }
    // A subframe without height is no subframe.
    {
        usImage img;
        MakeFrame(img, 100, 80, 500, 5, {{20.5, 20.5, 3000, 1.2}});
        img.Subframe = wxRect(50, 40, 30, 0);
        Star s;
        EXPECT_TRUE(s.Find(img, 15, 20, 20, Star::FIND_CENTROID));
    }
    // A search wholly outside the subframe reads nothing.
    {
        usImage img;
        Fill(img, 200, 150, 500);
        img.Subframe = sub;
        Star s;
        EXPECT_FALSE(s.Find(img, 15, 10, 10, Star::FIND_CENTROID));
        ExpectNotFoundAt(s, Star::STAR_ERROR, 10, 10);
    }
}

// A search region far larger than the frame over bright sky: the region is cut to the frame
// and the sum of the sky cannot wrap, so a star with SNR about 2 stays rejected.
TEST_F(StarFindTest, HugeRegionOverBrightSkyDoesNotOverflow)
{
    usImage img;
    Fill(img, 1280, 960, 5000);
    img.Pixel(0, 0) = 0;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            img.Pixel(600 + dx, 400 + dy) = 10000;
    Star s;
    EXPECT_FALSE(s.Find(img, INT_MAX, 600, 400, Star::FIND_CENTROID));
    EXPECT_EQ(s.GetError(), Star::STAR_LOWSNR);
    EXPECT_FALSE(s.Find(img, INT_MAX / 2, 1279, 959, Star::FIND_CENTROID));
    EXPECT_EQ(s.GetError(), Star::STAR_LOWSNR);
}
