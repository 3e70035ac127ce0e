// The guide graph's model: the incremental statistics against a recomputation, the hand-worked
// figures, the limits read from the settings, the partial clear and the pane reflow.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/configstore.h"
#include "core/globals.h"
#include "frame/graph_history.h"
#include "support/fixture.h"

namespace {

// Builds an entry whose dx and dy are fixed mixes of ra and dec, so the series differ and a mix-up
// between them shows: ra 2 and dec 3 give dx 4 and dy 1. The limited flags keep the entry's
// defaults unless the caller sets them.
GraphHistoryEntry Step(double ra, double dec = 0.0, int64_t t = 0)
{
    GraphHistoryEntry e;
    e.timestamp = t;
    e.ra = ra;
    e.dec = dec;
    e.dx = ra * 0.5 + dec;
    e.dy = dec - ra;
    return e;
}

// Everything the window should hold, worked out from scratch over the last entries.
void ExpectMatchesRecomputation(const GraphHistory &h, const std::vector<GraphHistoryEntry> &all, unsigned capacity)
{
    // The ring keeps at most capacity entries and the window at most Length() of those. With 60
    // appended, capacity 40 and length 17, the check covers all[43] to all[59].
    size_t size = std::min<size_t>(all.size(), capacity);
    size_t n = std::min<size_t>(size, h.Length());
    ASSERT_EQ(h.WindowCount(), n);
    size_t first = all.size() - n;
    for (int s = 0; s < GRAPH_SERIES_COUNT; ++s)
    {
        // x is the position in the window, so the oldest visible entry has x 0 and the others move
        // down by one when it leaves. scale starts at 1 and grows with the terms: the tolerance
        // allows for the rounding that running sums gather and is never zero.
        double sy = 0, sxy = 0, syy = 0, scale = 1;
        for (size_t j = 0; j < n; ++j)
        {
            double y = GraphSeriesValue(all[first + j], s);
            sy += y;
            sxy += j * y;
            syy += y * y;
            scale += std::fabs(j * y);
        }
        EXPECT_NEAR(h.Sums(s).sum_y, sy, 1e-9 * scale) << "series " << s;
        EXPECT_NEAR(h.Sums(s).sum_xy, sxy, 1e-9 * scale) << "series " << s;
        EXPECT_NEAR(h.Sums(s).sum_y2, syy, 1e-9 * scale) << "series " << s;
    }
    unsigned same = 0, raLim = 0, decLim = 0;
    double raPeak = 0, decPeak = 0;
    for (size_t j = 0; j < n; ++j)
    {
        const GraphHistoryEntry &e = all[first + j];
        // Only neighbours inside the window form a pair, so n entries have n - 1 of them. A zero
        // ra lies on neither side: 1, 1, 0, 1 counts one pair.
        if (j + 1 < n && e.ra * all[first + j + 1].ra > 0)
            ++same;
        raLim += e.raLimited;
        decLim += e.decLimited;
        raPeak = std::max(raPeak, std::fabs(e.ra));
        decPeak = std::max(decPeak, std::fabs(e.dec));
    }
    EXPECT_EQ(h.SameSideCount(), same);
    EXPECT_EQ(h.Stats().ra_limit_cnt, raLim);
    EXPECT_EQ(h.Stats().dec_limit_cnt, decLim);
    // A peak is the magnitude of one stored value, not a sum, so it has to match without a
    // tolerance.
    EXPECT_EQ(h.Stats().ra_peak, raPeak);
    EXPECT_EQ(h.Stats().dec_peak, decPeak);
}

// Each length gets 127 appends to a ring of 40, and the check runs after every one. That covers
// the filling phase, the sliding window and the wrapped ring; at length 40 the window and the ring
// lose the same entry.
TEST(GraphHistory, IncrementalFiguresEqualRecomputationForEveryLength)
{
    const unsigned capacity = 40;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    std::uniform_int_distribution<int> coin(0, 3);
    for (unsigned length : {1u, 2u, 3u, 5u, 17u, capacity})
    {
        SCOPED_TRACE(length);
        GraphHistory h(capacity, 1, length);
        std::vector<GraphHistoryEntry> all;
        for (int i = 0; i < 3 * int(capacity) + 7; ++i)
        {
            // Rounded values make equal peaks (and a departing peak) common.
            GraphHistoryEntry e = Step(std::round(value(rng) * 2) / 2, std::round(value(rng) * 2) / 2, i);
            // Two separate draws: each flag is set about one time in four, and one entry can carry
            // both.
            e.raLimited = coin(rng) == 0;
            e.decLimited = coin(rng) == 1;
            h.Append(e);
            all.push_back(e);
            ExpectMatchesRecomputation(h, all, capacity);
            // An ASSERT in the helper returns only from the helper, so the loop has to stop here
            // itself or one wrong figure would be reported again for later appends.
            if (HasFailure())
                return;
        }
        EXPECT_EQ(h.Size(), capacity);
    }
}

TEST(GraphHistory, HandWorkedFigures)
{
    GraphHistory h(400, 1, 100);
    for (int v = 1; v <= 5; ++v)
        h.Append(Step(v, v));
    // The mean is 3 and the squared deviations 4 + 1 + 0 + 1 + 4 make 10. Divided by the 5
    // entries, not by 4, that leaves the root of 2.
    EXPECT_DOUBLE_EQ(h.Stats().rms_ra, std::sqrt(2.0));
    double b, a;
    // The points run from (0, 1) to (4, 5): slope 1, and the line meets x 0 at 1. Counting x from
    // 1 would give an intercept of 0.
    TrendFit(h.Sums(GRAPH_RA), 5, &b, &a);
    EXPECT_DOUBLE_EQ(b, 1.0);
    EXPECT_DOUBLE_EQ(a, 1.0);

    GraphHistory three(400, 1, 3);
    for (int v = 1; v <= 4; ++v)
        three.Append(Step(v));
    // The 1 has left, so 2, 3, 4 sit at x 0, 1, 2: the products are 0 + 3 + 8 and the squares 4 +
    // 9 + 16.
    EXPECT_DOUBLE_EQ(three.Sums(GRAPH_RA).sum_y, 9);
    EXPECT_DOUBLE_EQ(three.Sums(GRAPH_RA).sum_xy, 11);
    EXPECT_DOUBLE_EQ(three.Sums(GRAPH_RA).sum_y2, 29);
}

// Neither 0.1 + 0.2 nor 1/3 is exact in binary, so sums kept by adding and subtracting can leave a
// small residue, even a negative one under the square root. The result must still be exactly zero
// while the window of 20 slides and the ring of 50 wraps.
TEST(GraphHistory, ConstantSeriesHasExactlyZeroRms)
{
    GraphHistory h(50, 1, 20);
    for (int i = 0; i < 137; ++i)
        h.Append(Step(0.1 + 0.2, 1.0 / 3.0));
    EXPECT_EQ(h.Stats().rms_ra, 0.0);
    EXPECT_EQ(h.Stats().rms_dec, 0.0);
    EXPECT_EQ(h.Stats().rms_tot, 0.0);
}

// The index is 1 minus the share of neighbouring pairs on the same side: 1, 1, -1 has one such
// pair of two, hence 0.5. Both extremes raise the alert, but a single entry has no pairs and gives
// 0 without one.
TEST(GraphHistory, OscillationIndexAndAlert)
{
    struct Case
    {
        std::vector<double> ra;
        double index;
        bool alert;
    } cases[] = {
        {{1, -1, 1, -1, 1, -1, 1, -1, 1, -1}, 1.0, true},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0.0, true},
        {{1, 1, -1}, 0.5, false},
        {{1}, 0.0, false},
    };
    for (const Case &c : cases)
    {
        GraphHistory h(400, 1, 100);
        for (double v : c.ra)
            h.Append(Step(v));
        EXPECT_DOUBLE_EQ(h.Stats().osc_index, c.index) << c.ra.size();
        EXPECT_EQ(h.Stats().osc_alert, c.alert) << c.ra.size();
    }
}

TEST(GraphHistory, LengthChangeClearAndDithers)
{
    GraphHistory h(10, 1, 10);
    GraphLogDither d;
    d.timestamp = 2;
    h.AppendDither(d);
    d.timestamp = 11;
    h.AppendDither(d);
    for (int i = 0; i < 11; ++i)
        h.Append(Step(i, 0, i));
    // The first entry (t 0) fell out; the ring now starts at t 1, so the mark at 2 stays.
    EXPECT_EQ(h.Size(), 10u);
    EXPECT_EQ(h.Entry(0).timestamp, 1);
    EXPECT_EQ(h.Dithers().size(), 2u);
    h.Append(Step(11, 0, 11));
    h.Append(Step(12, 0, 12));
    EXPECT_EQ(h.Dithers().size(), 1u);

    h.SetLength(3);
    EXPECT_DOUBLE_EQ(h.Stats().ra_peak, 12);
    EXPECT_DOUBLE_EQ(h.Sums(GRAPH_RA).sum_y, 10 + 11 + 12);
    // Widening brings back entries that the shorter window hid. They never left the ring, so the
    // figures have to take them in again: 3 to 12.
    h.SetLength(10);
    EXPECT_DOUBLE_EQ(h.Sums(GRAPH_RA).sum_y, 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12);
    // A length beyond the capacity is cut to the capacity.
    h.SetLength(99);
    EXPECT_EQ(h.Length(), 10u);

    h.RecordStarLost();
    // Reset drops the entries and the counters but keeps the dither mark at 11.
    h.Reset();
    EXPECT_EQ(h.Size(), 0u);
    EXPECT_EQ(h.Stats().star_lost_cnt, 0u);
    EXPECT_EQ(h.Stats().ra_peak, 0.0);
    EXPECT_EQ(h.Dithers().size(), 1u);
}

TEST(GraphHistory, PartialClearCountAndPaneRows)
{
    // The middle of a full 100-entry window of a 150-entry history drops 50 + 50.
    EXPECT_EQ(PartialClearCount(200, 50, 400, 100, 150, 100), 100);
    // With no entries older than the window, only the 50 left of the click go.
    EXPECT_EQ(PartialClearCount(200, 50, 400, 100, 100, 100), 50);
    EXPECT_EQ(PartialClearCount(396, 50, 400, 100, 100, 100), -1); // beyond w - 5
    EXPECT_EQ(PartialClearCount(200, 4, 400, 100, 100, 100), -1);  // above 5
    EXPECT_EQ(PartialClearCount(200, 96, 400, 100, 100, 100), -1); // below h - 5
    // 390 is still within the right margin of 395, but it stands for about entry 97 of 100 and
    // only 10 exist.
    EXPECT_EQ(PartialClearCount(390, 50, 400, 100, 10, 100), -1);  // past the data

    struct
    {
        // The widths a, b and c must add up to less than the pane's width to share a row: 550 fits
        // in 600, while 400 does not fit in 400. A width of 0 returns the current row count.
        int width, a, b, c, current, rows;
    } rows[] = {{500, 200, 200, 150, 3, 2}, {600, 200, 200, 150, 3, 1}, {380, 200, 200, 150, 1, 3},
                {0, 200, 200, 150, 2, 2},   {450, 200, 200, 0, 3, 1},   {400, 200, 200, 0, 1, 3}};
    for (const auto &r : rows)
        EXPECT_EQ(ControlPaneRows(r.width, r.a, r.b, r.c, r.current), r.rows) << r.width;

    unsigned lengths[11];
    // Four choices from 50 to 400 fit a doubling: 50, 100, 200, 400.
    ASSERT_EQ(GraphLengthChoices(50, 400, lengths), 4);
    EXPECT_EQ(lengths[3], 400u);
    // A range this wide is cut off at the array's 11 places.
    EXPECT_EQ(GraphLengthChoices(1, 100000, lengths), 11);
}

class GraphLimitsTest : public qortest::QorTest
{
};

TEST_F(GraphLimitsTest, StoredLimitsAreCheckedWithTheirLogTexts)
{
    struct Case
    {
        int minLength, maxLength, minHeight, maxHeight, length, height;
        // What the load should return. A correction can carry over to a later field: a maxLength
        // of 20 rises to the minimum of 50, which then cuts the length of 100 to 50. A null log
        // means that no text is looked for.
        GraphLimits expect;
        const char *log;
    } cases[] = {
        {0, 400, 1, 16, 100, 4, {50, 400, 1, 16, 100, 4}, "Error thrown from graph:794->minLength < 1"},
        {50, 20, 1, 16, 100, 4, {50, 50, 1, 16, 50, 4}, "Error thrown from graph:818->maxLength < m_minLength"},
        {50, 400, 0, 16, 100, 4, {50, 400, 1, 16, 100, 4}, "Error thrown from graph:849->minHeight < 1"},
        {50, 400, 1, 0, 100, 4, {50, 400, 1, 16, 100, 4}, "Error thrown from graph:873->maxHeight < m_minHeight"},
        {50, -5, 1, 16, 100, 4, {50, 50, 1, 16, 50, 4}, "maxLength < m_minLength"},
        {50, 2000000000, 1, 16, 100, 4, {50, GRAPH_MAX_CAPACITY, 1, 16, 100, 4}, nullptr},
        {50, 400, 1, 16, 0, 0, {50, 400, 1, 16, 50, 1}, nullptr},
        {50, 400, 1, 16, 9999, 99, {50, 400, 1, 16, 400, 16}, nullptr},
    };
    for (const Case &c : cases)
    {
        // All six keys are set for every case, because loading writes corrected limits back and
        // they would otherwise reach the next case.
        pConfig->Global.SetInt("/graph/minLength", c.minLength);
        pConfig->Global.SetInt("/graph/maxLength", c.maxLength);
        pConfig->Global.SetInt("/graph/minHeight", c.minHeight);
        pConfig->Global.SetInt("/graph/maxHeight", c.maxHeight);
        pConfig->Global.SetInt("/graph/length", c.length);
        pConfig->Global.SetInt("/graph/height", c.height);
        GraphLimits got = LoadGraphLimits();
        SCOPED_TRACE(c.maxLength);
        EXPECT_EQ(got.minLength, c.expect.minLength);
        EXPECT_EQ(got.maxLength, c.expect.maxLength);
        EXPECT_EQ(got.minHeight, c.expect.minHeight);
        EXPECT_EQ(got.maxHeight, c.expect.maxHeight);
        EXPECT_EQ(got.length, c.expect.length);
        EXPECT_EQ(got.height, c.expect.height);
        if (c.log)
        {
            EXPECT_TRUE(ReadDebugLog().Contains(c.log)) << c.log;
        }
    }
}

// With the group deleted the defaults apply. The fallback of -1 can't be mistaken for one of them,
// so it shows a key that was not written.
TEST_F(GraphLimitsTest, EachLimitIsWrittenBackAfterValidation)
{
    pConfig->Global.DeleteGroup("/graph");
    LoadGraphLimits();
    EXPECT_EQ(pConfig->Global.GetInt("/graph/minLength", -1), 50);
    EXPECT_EQ(pConfig->Global.GetInt("/graph/maxLength", -1), 400);
    EXPECT_EQ(pConfig->Global.GetInt("/graph/minHeight", -1), 1);
    EXPECT_EQ(pConfig->Global.GetInt("/graph/maxHeight", -1), 16);
}

} // namespace
