// Automatic star selection on synthetic star fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "core/image_math.h"
#include "core/usimage.h"
#include "guiding/star.h"
#include "guiding/test_star_frames.h"
#include "support/fixture.h"

using namespace startest;
using autofind::Peak;

namespace {

// Checks automatic star selection from the outside, by running Star::AutoFind on synthetic frames,
// and from the inside, on the parts it is built of. A frame is median filtered and convolved,
// local maxima are scored against the frame's mean and deviation, the best scores are kept in a
// list, and pruning removes merged, crowded and edge candidates before a star is chosen.
// ReferenceScan recomputes the frame pass the slow, direct way, so that the fast one can be
// compared value by value. Two things outlive a single call: the workspace behind SelectionScan
// and OpenCV's thread count, which the tests that change it set back to the default.
constexpr int W = 400, H = 300, R = 15;

// Keeps the frame as a member so that a test can build it with Select, or fill and alter it by
// hand before calling AutoFind.
class AutoFindTest : public qortest::QorTest
{
protected:
    // Runs the selection on a noisy field; returns whether a star was chosen.
    bool Select(const std::vector<SynthStar> &stars, Star &s, int edgeAllowance = 0, uint32_t seed = 1)
    {
        // The noise comes from the seed, so equal arguments give an equal frame and a repeatable
        // choice.
        MakeFrame(m_img, W, H, 1000, 15, stars, seed);
        return s.AutoFind(m_img, edgeAllowance, R);
    }

    usImage m_img;
};

} // namespace

TEST_F(AutoFindTest, PicksTheBrightestIsolatedStarAtItsPeakPixel)
{
    const std::vector<SynthStar> stars = {
        {100.2, 80.7, 3000, 1.6}, {201.3, 150.6, 6000, 1.6}, {300.6, 220.1, 2000, 1.6},
        {80.5, 230.5, 1500, 1.6}, {320.4, 70.3, 4000, 1.6},
    };
    MakeFrame(m_img, W, H, 1000, 15, stars);
    // AutoFind filters the image to find its candidates; the copy shows that none of that reaches
    // the caller's frame.
    usImage before;
    before.CopyFrom(m_img);

    Star s;
    // Recognizable values, and an error that does not fit a found star, so that any write to these
    // fields would show.
    s.Mass = 1.5;
    s.SNR = 2.5;
    s.SetError(Star::STAR_LOWMASS);
    ASSERT_TRUE(s.AutoFind(m_img, 0, R));
    EXPECT_TRUE(s.IsValid());
    // The star was drawn at (201.3, 150.6); the result is the whole pixel of its peak, not a
    // centroid.
    EXPECT_EQ(s.X, 201.0);
    EXPECT_EQ(s.Y, 151.0);
    // Only the position changes; the caller measures the star afterwards.
    EXPECT_EQ(s.Mass, 1.5);
    EXPECT_EQ(s.SNR, 2.5);
    EXPECT_EQ(s.GetError(), Star::STAR_LOWMASS);
    // Pixels are 16 bits wide, hence the factor 2 to get bytes.
    EXPECT_EQ(memcmp(before.Pixels, m_img.Pixels, size_t(m_img.NPixels) * 2), 0);

    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("Star::AutoFind called with edgeAllowance = 0 searchRegion = 15"));
    EXPECT_TRUE(log.Contains("AutoFind: using threshold = 0.1"));
    EXPECT_TRUE(log.Contains("AutoSelect: finding best star allowSaturated = 0"));
    EXPECT_TRUE(log.Contains("Autofind returns star at [201, 151] "));
}

TEST_F(AutoFindTest, CloseNeighboursAreRefusedUnlessOneOutshinesTheOther)
{
    struct Case
    {
        const char *name;
        double secondPeak;
        double secondX;
        int chosenX, chosenY;
        const char *logged;
    };
    // With a search region of 15, an offset of 20 still counts as close and 21 does not. At 162
    // the second star is 12 away, at 171 it is 21 away. Peaks of 5000 and 4500 are too alike, so
    // both stars go; 5000 against 500 lets the bright one stay.
    const Case cases[] = {
        {"similar pair", 4500, 162, 300, 100, "AutoFind: too close [162, 150]"},
        {"bright and dim", 500, 162, 150, 150, "AutoFind: close dim-bright [162, 150]"},
        {"pair just out of reach", 4500, 171, 150, 150, nullptr},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Star s;
        // The lone star at (300, 100) is the faintest but for the dim neighbour, so it is chosen
        // only when the pair has been refused, and the selection still succeeds then.
        ASSERT_TRUE(Select({{150, 150, 5000, 1.6}, {c.secondX, 150, c.secondPeak, 1.6}, {300, 100, 2500, 1.6}}, s));
        EXPECT_EQ(s.X, c.chosenX);
        EXPECT_EQ(s.Y, c.chosenY);
        if (c.logged)
        {
            EXPECT_TRUE(ReadDebugLog().Contains(c.logged));
        }
    }
}

TEST_F(AutoFindTest, SaturatedStarsAreChosenOnlyWhenNothingElseIs)
{
    {
        Star s;
        // 80000 does not fit in 16 bits, so the core of the brighter star is clipped; the
        // selection passes over it and takes the star of 3000.
        ASSERT_TRUE(Select({{150, 150, 80000, 1.6}, {300, 100, 3000, 1.6}}, s));
        EXPECT_EQ(s.X, 300.0);
        EXPECT_EQ(s.Y, 100.0);
        EXPECT_TRUE(ReadDebugLog().Contains("Autofind: star saturated [150, 150]"));
    }
    {
        Star s;
        // With both stars clipped the first pass finds nothing, and a second pass that allows
        // saturated stars picks the brighter of the two.
        ASSERT_TRUE(Select({{150, 150, 100000, 1.6}, {300, 100, 200000, 1.6}}, s));
        EXPECT_EQ(s.X, 300.0);
        EXPECT_EQ(s.Y, 100.0);
        wxString log = ReadDebugLog();
        EXPECT_TRUE(log.Contains("AutoFind: could not find a non-saturated star!"));
        EXPECT_TRUE(log.Contains("AutoSelect: finding best star allowSaturated = 1"));
    }
}

TEST_F(AutoFindTest, HotPixelsAndEdgeStarsAreNotChosen)
{
    // The stars at x = 20 and y = 285 are six times as bright as the one at (250, 120), so they
    // would win if the edge rule did not remove them.
    MakeFrame(m_img, W, H, 1000, 15, {{250, 120, 1500, 1.6}, {20, 150, 9000, 1.6}, {200, 285, 9000, 1.6}});
    // Hot pixels all over the frame but inside the star's search region: Find measures the raw
    // frame, so there they would be measured with the star.
    qor::Random rng(11);
    // The counter advances only when a pixel is set, so positions skipped near the star do not
    // lower the total. A position drawn twice counts twice.
    for (int placed = 0; placed < 300;)
    {
        int x = rng.Next() % W;
        int y = rng.Next() % H;
        if (std::abs(x - 250) <= R + 1 && std::abs(y - 120) <= R + 1)
            continue;
        // A lone bright pixel cannot be the median of nine values, so the 3x3 median takes it out
        // before the convolution.
        m_img.Pixel(x, y) = 65535;
        placed++;
    }
    Star s;
    ASSERT_TRUE(s.AutoFind(m_img, 0, R));
    EXPECT_EQ(s.X, 250.0);
    EXPECT_EQ(s.Y, 120.0);
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("AutoFind: too close to edge [20, 150]"));
    EXPECT_TRUE(log.Contains("AutoFind: too close to edge [200, 285]"));
}

TEST_F(AutoFindTest, DegenerateFramesSelectNothing)
{
    // The kernel is 9x9, so 8 pixels in either direction leave nothing to convolve. 9x9 and 12x12
    // give a few values but no room for a maximum, which needs 8 pixels on every side. 100x100 has
    // the room, but its single bright pixel does not survive the median.
    const wxSize sizes[] = {{8, 8}, {8, 100}, {100, 8}, {1, 50}, {50, 1}, {9, 9}, {12, 12}, {100, 100}};
    for (const wxSize &sz : sizes)
    {
        SCOPED_TRACE(testing::Message() << sz.x << "x" << sz.y);
        usImage img;
        Fill(img, sz.x, sz.y, 1000);
        // Integer halves stay inside even a frame one pixel wide, where 1 / 2 gives column 0.
        img.Pixel(sz.x / 2, sz.y / 2) = 30000;
        Star s;
        EXPECT_FALSE(s.AutoFind(img, 0, R));
        EXPECT_FALSE(s.IsValid());
    }
    // A flat frame has no deviation; no candidate may come from dividing by it.
    usImage flat;
    Fill(flat, 200, 200, 1000);
    Star s;
    EXPECT_FALSE(s.AutoFind(flat, 0, R));
    wxString log = ReadDebugLog();
    EXPECT_FALSE(log.Contains("local max"));
    EXPECT_TRUE(log.Contains("Autofind: no star found"));

    usImage sub;
    // The star is bright and lies inside the subframe set next, so the refusal can come only from
    // the subframe itself.
    MakeFrame(sub, W, H, 1000, 15, {{200, 150, 5000, 1.6}});
    sub.Subframe = wxRect(100, 100, 200, 100);
    EXPECT_FALSE(s.AutoFind(sub, 0, R));
    EXPECT_TRUE(ReadDebugLog().Contains("Autofind called on subframe, returning error"));
}

TEST_F(AutoFindTest, CandidateListKeepsTheBestDistinctScores)
{
    autofind::CandidateList list;
    for (int i = 0; i < 150; i++)
    {
        // 37 and 150 share no factor, so k takes each value from 0 to 149 once: 0, 37, 74, 111,
        // 148, 35 and so on.
        int k = (i * 37) % 150; // every score once, out of order
        list.Add({k, 0, float(k + 1)});
    }
    list.Add({999, 0, 120.0f}); // a score already held is refused
    list.Add({998, 0, 0.5f});   // below all of a full list
    const auto &p = list.Peaks();
    // Of the scores 1 to 150 the list keeps the best 100, which are 51 to 150, lowest first.
    ASSERT_EQ(p.size(), 100u);
    for (size_t i = 0; i < p.size(); i++)
    {
        EXPECT_EQ(p[i].score, float(51 + i));
        // x was set to the score less one, so it also proves that the refused entry with x = 999
        // did not replace the holder of score 120.
        EXPECT_EQ(p[i].x, int(50 + i));
    }
}

// The pruning rules on hand-made candidate lists, each at its boundary.
TEST_F(AutoFindTest, PruningRulesAtTheirBoundaries)
{
    // One candidate list with the survivors given as indexes into it, so an expected position is
    // written only once.
    struct Case
    {
        const char *name;
        int edge, region;
        std::vector<Peak> in;       // lowest score first
        std::vector<int> survivors; // indexes into in
    };
    // Squared distance 4*4 + 2*2 = 20 merges, 4*4 + 3*3 = 25 does not; those pairs use scores 1
    // and 6 so that the ratio rule, which keeps both from 5 upward, does not interfere. In the
    // crowded case 1.0 and 1.5 go because they are alike, while 10.0 outshines both and stays.
    // Without an allowance x must lie strictly between 40 and 360 and y strictly between 40 and
    // 260; an allowance of 25 moves the left limit to 65.
    const Case cases[] = {
        {"4 px apart merge into the better", 0, R, {{100, 100, 1.0f}, {104, 100, 2.0f}}, {1}},
        {"squared distance 20 merges", 0, R, {{100, 100, 1.0f}, {104, 102, 6.0f}}, {1}},
        {"squared distance 25 stays", 0, R, {{100, 100, 1.0f}, {104, 103, 6.0f}}, {0, 1}},
        {"merging starts over", 0, R, {{100, 100, 1.0f}, {103, 100, 2.0f}, {106, 100, 3.0f}}, {2}},
        {"similar within reach", 0, R, {{100, 100, 1.0f}, {120, 120, 2.0f}}, {}},
        {"similar out of reach", 0, R, {{100, 100, 1.0f}, {121, 100, 2.0f}}, {0, 1}},
        {"reach follows the region", 0, 5, {{100, 100, 1.0f}, {111, 100, 2.0f}}, {0, 1}},
        {"ratio 5 keeps both", 0, R, {{100, 100, 1.0f}, {110, 100, 5.0f}}, {0, 1}},
        {"ratio below 5 drops both", 0, R, {{100, 100, 1.0f}, {110, 100, 4.99f}}, {}},
        {"crowded once, outshone twice", 0, R, {{100, 100, 1.0f}, {110, 100, 1.5f}, {115, 100, 10.0f}}, {2}},
        {"left edge", 0, R, {{40, 150, 1.0f}}, {}},
        {"left edge + 1", 0, R, {{41, 150, 1.0f}}, {0}},
        {"right edge", 0, R, {{360, 150, 1.0f}}, {}},
        {"right edge - 1", 0, R, {{359, 150, 1.0f}}, {0}},
        {"top edge", 0, R, {{200, 40, 1.0f}}, {}},
        {"bottom edge - 1", 0, R, {{200, 259, 1.0f}}, {0}},
        {"bottom edge", 0, R, {{200, 260, 1.0f}}, {}},
        {"edge with allowance", 25, R, {{65, 150, 1.0f}}, {}},
        {"edge with allowance + 1", 25, R, {{66, 150, 1.0f}}, {0}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Pruning works in place, so it gets a copy and the input stays available for the
        // comparison.
        std::vector<Peak> peaks = c.in;
        autofind::PrunePeaks(peaks, W, H, c.edge, c.region);
        ASSERT_EQ(peaks.size(), c.survivors.size());
        for (size_t i = 0; i < peaks.size(); i++)
        {
            // Compared index by index, so the survivors must also keep their order from lowest to
            // highest score.
            EXPECT_EQ(peaks[i].x, c.in[size_t(c.survivors[i])].x);
            EXPECT_EQ(peaks[i].y, c.in[size_t(c.survivors[i])].y);
        }
    }
    // The log is read once after the loop and holds the messages of the whole table.
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("AutoFind: merge [100, 100] 1.0 - [104, 100] 2.0"));
    EXPECT_TRUE(log.Contains("AutoFind: too close [100, 100] 1.0 - [120, 120] 2.0"));
    EXPECT_TRUE(log.Contains("AutoFind: close dim-bright [100, 100] 1.0 - [110, 100] 5.0"));
    EXPECT_TRUE(log.Contains("AutoFind: too close to edge [40, 150] 1.0"));
}

namespace {

// The star kernel as its table defines it, on the 3x3 median of a copy of the frame.
void ReferenceScan(const usImage &img, std::vector<float> &conv, double &mean, double &stdev,
                   std::vector<autofind::LocalMax> &maxima)
{
    // One weight for each class that classOf returns; offsets of the same class share a weight.
    static const double weight[9] = {0.906, 0.584, 0.365, 0.117, 0.049, -0.05, -0.064, -0.074, -0.094};
    // Folds an offset by symmetry: signs are dropped and the smaller distance comes first, so (-3,
    // 1) becomes (1, 3) and reads class 7. The -1 entries lie where the first index exceeds the
    // second, which the swap rules out, and a distance of 4 returns 8 before the table is read
    // past its end.
    auto classOf = [](int dx, int dy) {
        int a = std::abs(dx), b = std::abs(dy);
        if (a > b)
            std::swap(a, b);
        static const int table[4][4] = {{0, 1, 3, 6}, {-1, 2, 4, 7}, {-1, -1, 5, 8}, {-1, -1, -1, 8}};
        return b > 3 ? 8 : table[a][b];
    };
    const int w = img.Size.x, h = img.Size.y;
    // The median is taken on a copy because the same frame is also what the fast pass is compared
    // on.
    usImage med;
    med.CopyFrom(img);
    Median3x3(med);
    // The outer 4 pixels have no full 9x9 window and keep this 0, which the comparison with the
    // fast pass includes.
    conv.assign(size_t(w) * h, 0.0f);
    for (int y = 4; y <= h - 5; y++)
        for (int x = 4; x <= w - 5; x++)
        {
            // Float sums are exact here: 81 pixels of at most 65535 add up to 5308335, below the
            // 16777216 up to which a float holds every whole number.
            float sums[9] = {};
            int counts[9] = {};
            float total = 0;
            for (int dy = -4; dy <= 4; dy++)
                for (int dx = -4; dx <= 4; dx++)
                {
                    float v = med.Pixel(x + dx, y + dy);
                    int k = classOf(dx, dy);
                    sums[k] += v;
                    counts[k]++;
                    total += v;
                }
            // The window's mean is taken off each class below, so a uniform sky gives no response
            // whatever its level.
            double m = total / 81.0;
            double acc = 0;
            for (int k = 0; k < 9; k++)
                acc += weight[k] * (sums[k] - counts[k] * m);
            conv[size_t(y) * w + x] = float(acc);
        }

    // Mean and deviation are updated value by value, over the convolved pixels only; the zero
    // border would otherwise pull both down.
    double n = 0;
    mean = 0;
    double m2 = 0;
    for (int y = 4; y <= h - 5; y++)
        for (int x = 4; x <= w - 5; x++)
        {
            double v = conv[size_t(y) * w + x];
            n += 1;
            double d = v - mean;
            mean += d / n;
            // Uses the distance to the old mean times the distance to the updated one, so the mean
            // has to be advanced first.
            m2 += d * (v - mean);
        }
    // Divides by the number of values, not by one less. A frame too small for the kernel has no
    // values and gets 0.
    stdev = n > 0 ? std::sqrt(m2 / n) : 0;

    maxima.clear();
    // Starts 4 pixels further in than the convolution, so the 9x9 neighbourhood compared below
    // holds convolved values and no border zeros.
    for (int y = 8; y <= h - 9; y++)
        for (int x = 8; x <= w - 9; x++)
        {
            float v = conv[size_t(y) * w + x];
            // Written as a negation so that NaN is skipped too, along with the zeros of a flat
            // sky.
            if (!(v > 0))
                continue;
            bool isMax = true;
            // Only a strictly larger neighbour disqualifies a pixel, so equal neighbours can both
            // be maxima.
            for (int dy = -4; dy <= 4; dy++)
                for (int dx = -4; dx <= 4; dx++)
                    if (conv[size_t(y + dy) * w + x + dx] > v)
                        isMax = false;
            if (!isMax)
                continue;
            double sum = 0;
            int count = 0;
            // The 15x15 window is cut to the convolved area: 225 values in the middle of the
            // frame, but at (8, 8) it runs from 4 to 15 both ways and holds 144.
            for (int yy = std::max(y - 7, 4); yy <= std::min(y + 7, h - 5); yy++)
                for (int xx = std::max(x - 7, 4); xx <= std::min(x + 7, w - 5); xx++)
                {
                    sum += conv[size_t(yy) * w + xx];
                    count++;
                }
            // Maxima come out in row order, and the tests compare them index by index, so the fast
            // pass must keep that order whatever the number of workers.
            maxima.push_back({x, y, v, sum / count});
        }
}

} // namespace

// The fast whole-frame pass gives exactly what the kernel's definition gives, on frames
// worked by several threads and on small ones worked by one.
TEST_F(AutoFindTest, FramePassMatchesTheKernelDefinitionExactly)
{
    struct Case
    {
        wxSize sz;
        int workers;
    };
    // 9x9 is the smallest frame the kernel fits: one convolved value at (4, 4) and no place for a
    // maximum.
    const Case cases[] = {{{203, 397}, 0}, {{203, 397}, 3}, {{203, 397}, 20}, {{37, 20}, 2}, {{9, 9}, -1}};
    for (const auto &[sz, workers] : cases)
    {
        SCOPED_TRACE(testing::Message() << sz.x << "x" << sz.y << " workers " << workers);
        usImage img;
        MakeFrame(img, sz.x, sz.y, 3000, 200, {{50.3, 60.2, 20000, 1.5}, {120, 300, 65535, 3}}, 5);
        // Isolated pixels at full scale take the filter and the sums to the end of their range; a
        // step of 97 shifts them to other columns from row to row.
        for (int i = 0; i < img.NPixels; i += 97)
            img.Pixels[i] = 65535;

        autofind::FrameScan scan;
        // False means success, here and in the other calls of ScanFrame.
        ASSERT_FALSE(autofind::ScanFrame(img, scan, workers));
        std::vector<float> conv;
        double mean, stdev;
        std::vector<autofind::LocalMax> maxima;
        ReferenceScan(img, conv, mean, stdev, maxima);

        ASSERT_EQ(scan.conv.Width, sz.x);
        ASSERT_EQ(scan.conv.Height, sz.y);
        ASSERT_EQ(size_t(scan.conv.NPixels), conv.size());
        // Counted first and checked once, so that a broken kernel gives one failure and not one
        // for each pixel.
        size_t mismatches = 0;
        for (size_t i = 0; i < conv.size(); i++)
            mismatches += scan.conv.Pixels[i] != conv[i];
        EXPECT_EQ(mismatches, 0u);
        // The running mean rounds at every step; the exact sums only once.
        EXPECT_NEAR(scan.mean, mean, 1e-12 * std::abs(mean) + 1e-12);
        // With the single value of the 9x9 frame the reference deviation is 0 and so is the
        // tolerance, so the result must be exactly 0 there.
        EXPECT_NEAR(scan.stdev, stdev, 1e-12 * stdev);
        ASSERT_EQ(scan.maxima.size(), maxima.size());
        for (size_t i = 0; i < maxima.size(); i++)
        {
            EXPECT_EQ(scan.maxima[i].x, maxima[i].x);
            EXPECT_EQ(scan.maxima[i].y, maxima[i].y);
            EXPECT_EQ(scan.maxima[i].value, maxima[i].value);
            // How the 225 values are summed is ours to choose; only rounding may differ.
            EXPECT_NEAR(scan.maxima[i].localMean, maxima[i].localMean, 1e-9);
        }
    }
}

// The selection's scores, as the running mean and deviation gave them, on a set of star
// fields; and everything the pass yields is the same bit for bit whatever the thread count,
// ours or OpenCV's, and when the kept workspace changes size between frames.
TEST_F(AutoFindTest, ScoresAndChoiceMatchTheRunningMeanAndIgnoreTheThreadCount)
{
    struct Case
    {
        wxSize sz;
        uint32_t seed;
        double noise;
    };
    const Case cases[] = {{{400, 300}, 1, 15}, {{640, 480}, 2, 40}, {{203, 397}, 3, 5}, {{640, 480}, 4, 200}};
    autofind::FrameScan kept; // reused across the sizes, as a selection keeps it
    for (const auto &[sz, seed, noise] : cases)
    {
        SCOPED_TRACE(testing::Message() << sz.x << "x" << sz.y << " seed " << seed);
        usImage img;
        std::vector<SynthStar> stars;
        qor::Random rng(seed);
        // Values in a braced list are evaluated from left to right, so the random numbers go to
        // the same fields on every compiler.
        for (int i = 0; i < 25; i++)
            stars.push_back({20 + rng.NextUnit() * (sz.x - 40), 20 + rng.NextUnit() * (sz.y - 40),
                             200 + rng.NextUnit() * 30000, 1.2 + rng.NextUnit() * 2});
        MakeFrame(img, sz.x, sz.y, 1000, noise, stars, seed);

        std::vector<float> conv;
        double mean, stdev;
        std::vector<autofind::LocalMax> maxima;
        ReferenceScan(img, conv, mean, stdev, maxima);

        ASSERT_FALSE(autofind::ScanFrame(img, kept));
        ASSERT_EQ(kept.maxima.size(), maxima.size());
        size_t candidates = 0;
        for (const autofind::LocalMax &lm : kept.maxima)
        {
            // Both scores are computed in double and rounded to float at the end. The two
            // deviations may differ in their last bits, but the rounded scores must not.
            const float ours = float((double(lm.value) - lm.localMean) / kept.stdev);
            const float before = float((double(lm.value) - lm.localMean) / stdev);
            ASSERT_EQ(ours, before) << "at " << lm.x << ", " << lm.y;
            // 0.1 is the threshold the selection logs, so this counts the maxima that would become
            // candidates; the check after the loop makes sure there were enough to make the
            // comparison worth something.
            candidates += ours >= 0.1f;
        }
        EXPECT_GT(candidates, 10u);

        Star chosen;
        ASSERT_TRUE(chosen.AutoFind(img, 0, R));
        for (int threads : {1, 3, 0})
        {
            SCOPED_TRACE(testing::Message() << "OpenCV threads " << threads);
            // The setting holds for the whole process. 0 in the list stands for OpenCV's default,
            // which a negative number restores.
            cv::setNumThreads(threads == 0 ? -1 : threads);
            for (int workers : {-1, 0, 2, 7})
            {
                autofind::FrameScan scan;
                ASSERT_FALSE(autofind::ScanFrame(img, scan, workers));
                // Compares bytes, which is stricter than comparing values: 0 and -0 would count as
                // different.
                EXPECT_EQ(0, memcmp(scan.conv.Pixels.get(), kept.conv.Pixels.get(), conv.size() * sizeof(float)));
                EXPECT_EQ(scan.mean, kept.mean);
                EXPECT_EQ(scan.stdev, kept.stdev);
                ASSERT_EQ(scan.maxima.size(), kept.maxima.size());
                for (size_t i = 0; i < scan.maxima.size(); i++)
                {
                    EXPECT_EQ(scan.maxima[i].x, kept.maxima[i].x);
                    EXPECT_EQ(scan.maxima[i].y, kept.maxima[i].y);
                    EXPECT_EQ(scan.maxima[i].localMean, kept.maxima[i].localMean);
                }
            }
            // The choice itself must not depend on the thread count either, so the whole selection
            // is repeated under each setting.
            Star again;
            ASSERT_TRUE(again.AutoFind(img, 0, R));
            EXPECT_EQ(again.X, chosen.X);
            EXPECT_EQ(again.Y, chosen.Y);
        }
        cv::setNumThreads(-1);
    }
}

// Between selections the scan keeps at most its median frame, and a selection after the trim
// (also at another size and back) finds what the first found. A size, not a time.
TEST_F(AutoFindTest, SelectionKeepsLittleMoreThanTheFrameBetweenSelections)
{
    // Restores the default thread count in its destructor, so it also happens when a fatal
    // assertion leaves the test early.
    struct RestoreThreads
    {
        ~RestoreThreads() { cv::setNumThreads(-1); }
    } restore;
    for (int threads : {1, -1})
    {
        SCOPED_TRACE(testing::Message() << "OpenCV threads " << threads);
        cv::setNumThreads(threads);
        usImage img, other;
        MakeFrame(img, 640, 480, 1000, 15, {{200.3, 150.6, 9000, 1.6}, {450, 300, 4000, 2}}, 3);
        MakeFrame(other, 301, 207, 1000, 15, {{150, 100, 9000, 1.6}}, 4);
        const double frameBytes = double(img.NPixels) * sizeof(unsigned short);
        Star first;
        ASSERT_TRUE(first.AutoFind(img, 0, R));
        // The limit leaves room for one 16-bit frame and some extra, but not for a plane of
        // floats: 640 x 480 pixels take 614400 bytes, the limit is 921600, and a float plane alone
        // would need 1228800.
        EXPECT_LE(double(autofind::SelectionScan().KeptBytes()), 1.5 * frameBytes);
        EXPECT_EQ(autofind::SelectionScan().conv.NPixels, 0) << "the convolution is not kept";

        // Goes to a smaller frame and back, so that anything left over from another size would
        // change the star found the second time.
        for (const usImage *frame : {&img, &other, &img})
        {
            Star again;
            ASSERT_TRUE(again.AutoFind(*frame, 0, R));
            if (frame == &img)
            {
                EXPECT_EQ(again.X, first.X);
                EXPECT_EQ(again.Y, first.Y);
            }
            // The limit follows the frame just used: after 301 x 207 it is 186921 bytes, so the
            // buffer of the larger frame must not linger.
            EXPECT_LE(double(autofind::SelectionScan().KeptBytes()), 1.5 * double(frame->NPixels) * 2);
        }
    }
}

// The exact moments against values worked out with rational arithmetic.
TEST(ExactMomentsTest, CorrectlyRoundedWhateverTheOrder)
{
    // Runs the values through a fresh accumulator as a single row; an empty list is passed with
    // length 0.
    auto moments = [](const std::vector<float> &v) {
        autofind::ExactMoments m;
        m.AddRow(v.data(), int(v.size()));
        return std::pair(m.Mean(), m.Deviation());
    };
    struct Case
    {
        std::vector<float> values;
        double mean, deviation;
    };
    // The smallest positive float, 2^-149. With 1 and 3 times that value the mean is 2^-148 and
    // the deviation 2^-149, which a sum that loses denormals would miss.
    const float tiny = std::numeric_limits<float>::denorm_min();
    const Case cases[] = {
        {{0, 1, 2}, 1.0, 0x1.a20bd700c2c3ep-1},
        // A running mean loses the 1 to the cancellation.
        {{1e30f, 1, -1e30f}, 0x1.5555555555555p-2, 0x1.49c7c4de2f4a8p+99},
        {{0.1f, 0.2f, 0.7f, -3.3e-20f}, 0x1.ffffffc000000p-3, 0x1.13b86e46882b0p-2},
        {{tiny, 3 * tiny}, 0x1p-148, 0x1p-149},
        {{9999999.0f, 10000001.0f, 9999999.0f, 10000001.0f}, 1e7, 1.0},
        {{-2.5f}, -2.5, 0.0},
        {{}, 0.0, 0.0},
    };
    for (const Case &c : cases)
    {
        auto [mean, dev] = moments(c.values);
        // Compared for equality without a tolerance: the result has to be the exact value rounded
        // once to double.
        EXPECT_EQ(mean, c.mean);
        EXPECT_EQ(dev, c.deviation);
    }

    // One infinite value makes both results NaN, with no finite number that could pass for a real
    // mean.
    auto [nanMean, nanDev] = moments({1.0f, std::numeric_limits<float>::infinity()});
    EXPECT_TRUE(std::isnan(nanMean));
    EXPECT_TRUE(std::isnan(nanDev));

    // Many values over a wide range of exponents, added whole, in another order and in
    // pieces merged together, give the same bits; enough of them to flush the squares' bins.
    qor::Random rng(7);
    std::vector<float> v(300000);
    // Subtracting 0.3 mixes the signs, and the power of two spreads the sizes over about 60 binary
    // orders, so plain summation would round differently for each order.
    for (float &x : v)
        x = float((rng.NextUnit() - 0.3) * std::ldexp(1.0, int(rng.NextUnit() * 60) - 30));
    autofind::ExactMoments whole, parts, piece;
    whole.AddRow(v.data(), int(v.size()));
    std::vector<float> shuffled(v.rbegin(), v.rend());
    // The values are taken in reverse and in pieces of 777: 386 full ones and a last one of 78,
    // which is why the length is cut at the end.
    for (size_t i = 0; i < shuffled.size(); i += 777)
    {
        // The piece is reused, and without clearing it the values of earlier rounds would be
        // merged again.
        piece.Clear();
        piece.AddRow(&shuffled[i], int(std::min<size_t>(777, shuffled.size() - i)));
        parts.Merge(piece);
    }
    // An equal count shows that no value was lost or added twice before the mean and deviation are
    // compared bit for bit.
    EXPECT_EQ(parts.Count(), whole.Count());
    EXPECT_EQ(parts.Mean(), whole.Mean());
    EXPECT_EQ(parts.Deviation(), whole.Deviation());
}
