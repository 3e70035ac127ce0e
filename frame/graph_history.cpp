/*
 * Maintains running sums, pair counts and peaks over the plotted window and derives the RMS and
 * oscillation figures from them. Append adjusts the sums and pairs while the ring still holds the
 * old window, pushes the entry, then calls UpdateStats. A new length or dropped entries go through
 * Recalculate, whose full pass must keep the same definitions as Append. The functions at the end
 * are plain arithmetic for clicks, pane rows and menu lengths.
 */
#include "frame/graph_history.h"

#include <cmath>


double GraphSeriesValue(const GraphHistoryEntry &e, int series)
{
    switch (series)
    {
    case GRAPH_DX:
        return e.dx;
    case GRAPH_DY:
        return e.dy;
    case GRAPH_RA:
        return e.ra;
    default:
        return e.dec;
    }
}

// Works from n*Syy - Sy^2, which is n^2 times the population variance, so the root is divided by
// n. For 1, 2, 3: 3*14 - 36 = 6, and sqrt(6) / 3 = 0.816.
double TrendRms(const TrendLineSums &sums, unsigned n)
{
    if (n == 0)
        return 0.0;
    double nn = n;
    double sq = nn * sums.sum_y2;
    double diff = sq - sums.sum_y * sums.sum_y;
    // A constant series leaves only rounding noise in the difference: that is no spread.
    if (diff <= sq * 1e-12)
        return 0.0;
    return std::sqrt(diff) / nn;
}

void TrendFit(const TrendLineSums &sums, unsigned n, double *slope, double *intercept)
{
    QOR_ASSERT(n > 1);
    // In double throughout: with integer n, (2n - 1) / 6 truncates and n = 5 divides by 0.
    double nn = n;
    double sx = nn * (nn - 1.0) / 2.0;
    // Closed form of n*Sxx - Sx^2 for x = 0..n-1; n = 5 gives (1.5 - 1) * 25 * 4 = 50.
    double denom = ((2.0 * nn - 1.0) / 6.0 - (nn - 1.0) * 0.25) * nn * nn * (nn - 1.0);
    double b = denom != 0.0 ? (nn * sums.sum_xy - sums.sum_y * sx) / denom : 0.0;
    *slope = b;
    *intercept = (sums.sum_y - b * sx) / nn;
}

GraphHistory::GraphHistory(unsigned capacity, unsigned minLength, unsigned length)
    : m_minLength(minLength < 1 ? 1 : minLength), m_length(length)
{
    m_history.alloc(capacity < 1 ? 1 : capacity);
    // The minimum is held to the capacity first, so raising the length to it last cannot push the
    // length past the ring.
    if (m_minLength > Capacity())
        m_minLength = Capacity();
    if (m_length > Capacity())
        m_length = Capacity();
    if (m_length < m_minLength)
        m_length = m_minLength;
    Reset();
}

void GraphHistory::Append(const GraphHistoryEntry &entry)
{
    const unsigned L = m_length;
    const unsigned n = WindowCount();
    const bool leaves = n >= L && n > 0;
    // Read before the append: in a full ring the new entry overwrites the one leaving.
    GraphHistoryEntry oldest;
    if (leaves)
        oldest = WindowEntry(0);

    for (int s = 0; s < GRAPH_SERIES_COUNT; ++s)
    {
        TrendLineSums &t = m_sums[s];
        double y = GraphSeriesValue(entry, s);
        if (!leaves)
        {
            t.sum_y += y;
            t.sum_xy += n * y;
            t.sum_y2 += y * y;
        }
        else
        {
            double y0 = GraphSeriesValue(oldest, s);
            // Each remaining entry's x falls by 1, which takes their sum of y off Sxy, and the new
            // entry enters at x = L - 1. This needs the old sum_y, so it runs first. For L = 3 and
            // 1, 2, 3 followed by 4: 8 - (6 - 1) + 2*4 = 11, the same as 0*2 + 1*3 + 2*4.
            t.sum_xy = t.sum_xy - (t.sum_y - y0) + (L - 1.0) * y;
            t.sum_y = t.sum_y - y0 + y;
            t.sum_y2 = t.sum_y2 - y0 * y0 + y * y;
        }
    }

    // A window of one entry holds no pair.
    if (L > 1)
    {
        // m_sameSide counts neighbouring pairs whose RA values share a sign; a zero does not
        // count. The entry gains a pair with the current newest and the leaving one loses its pair
        // with its successor, both read before push_back moves the window.
        if (n > 0 && WindowEntry(n - 1).ra * entry.ra > 0.0)
            ++m_sameSide;
        if (leaves && oldest.ra * WindowEntry(1).ra > 0.0)
            --m_sameSide;
    }

    m_stats.ra_limit_cnt += entry.raLimited ? 1 : 0;
    m_stats.dec_limit_cnt += entry.decLimited ? 1 : 0;
    if (leaves)
    {
        m_stats.ra_limit_cnt -= oldest.raLimited ? 1 : 0;
        m_stats.dec_limit_cnt -= oldest.decLimited ? 1 : 0;
    }

    bool wasEmpty = m_history.size() == 0;
    m_history.push_back(entry);

    // Compared with the oldest entry of the whole ring, not of the window, so a longer x length
    // still finds its marks.
    while (!m_dithers.empty() && m_dithers.front().timestamp < m_history[0].timestamp)
        m_dithers.pop_front();

    UpdateStats(WindowCount());

    double ra = std::fabs(entry.ra), dec = std::fabs(entry.dec);
    if (wasEmpty)
    {
        m_stats.ra_peak = ra;
        m_stats.dec_peak = dec;
        return;
    }
    // A rescan is needed only when the leaving entry held the peak and the new one does not exceed
    // it. Exact equality works because a peak is a copy of an entry's absolute value.
    bool recompute = false;
    if (ra > m_stats.ra_peak)
        m_stats.ra_peak = ra;
    else if (leaves && std::fabs(oldest.ra) == m_stats.ra_peak)
        recompute = true;
    if (dec > m_stats.dec_peak)
        m_stats.dec_peak = dec;
    else if (leaves && std::fabs(oldest.dec) == m_stats.dec_peak)
        recompute = true;
    if (recompute)
        RecalculatePeaks();
}

void GraphHistory::Reset()
{
    m_history.clear();
    for (TrendLineSums &t : m_sums)
        t = TrendLineSums();
    m_sameSide = 0;
    UpdateStats(0);
    m_stats.ra_peak = m_stats.dec_peak = 0.0;
    m_stats.star_lost_cnt = 0;
    m_stats.ra_limit_cnt = m_stats.dec_limit_cnt = 0;
}

void GraphHistory::RecalculatePeaks()
{
    m_stats.ra_peak = m_stats.dec_peak = 0.0;
    unsigned n = WindowCount();
    for (unsigned j = 0; j < n; ++j)
    {
        const GraphHistoryEntry &e = WindowEntry(j);
        m_stats.ra_peak = std::max(m_stats.ra_peak, std::fabs(e.ra));
        m_stats.dec_peak = std::max(m_stats.dec_peak, std::fabs(e.dec));
    }
}

// Also sheds the rounding error that Append's adding and subtracting builds up. star_lost_cnt is
// left alone, as it counts since the last Reset and not over the window.
void GraphHistory::Recalculate()
{
    unsigned n = WindowCount();
    for (TrendLineSums &t : m_sums)
        t = TrendLineSums();
    m_sameSide = 0;
    m_stats.ra_limit_cnt = m_stats.dec_limit_cnt = 0;
    for (unsigned j = 0; j < n; ++j)
    {
        const GraphHistoryEntry &e = WindowEntry(j);
        for (int s = 0; s < GRAPH_SERIES_COUNT; ++s)
        {
            double y = GraphSeriesValue(e, s);
            m_sums[s].sum_y += y;
            m_sums[s].sum_xy += j * y;
            m_sums[s].sum_y2 += y * y;
        }
        if (j + 1 < n && e.ra * WindowEntry(j + 1).ra > 0.0)
            ++m_sameSide;
        m_stats.ra_limit_cnt += e.raLimited ? 1 : 0;
        m_stats.dec_limit_cnt += e.decLimited ? 1 : 0;
    }
    RecalculatePeaks();
    UpdateStats(n);
}

void GraphHistory::SetLength(unsigned length)
{
    if (length > Capacity())
        length = Capacity();
    if (length < m_minLength)
        length = m_minLength;
    m_length = length;
    Recalculate();
}

void GraphHistory::DropOldest(unsigned count)
{
    if (count > m_history.size())
        count = m_history.size();
    m_history.pop_front(count);
    Recalculate();
}

void GraphHistory::UpdateStats(unsigned n)
{
    m_stats.rms_ra = TrendRms(m_sums[GRAPH_RA], n);
    m_stats.rms_dec = TrendRms(m_sums[GRAPH_DEC], n);
    m_stats.rms_tot = std::sqrt(m_stats.rms_ra * m_stats.rms_ra + m_stats.rms_dec * m_stats.rms_dec);
    if (n < 2)
    {
        m_stats.osc_index = 0.0;
        m_stats.osc_alert = false;
    }
    else
    {
        // n entries make n - 1 pairs: 5 entries with 1 same-side pair give 1 - 1/4 = 0.75, which
        // sets the alert.
        m_stats.osc_index = 1.0 - double(m_sameSide) / double(n - 1);
        m_stats.osc_alert = m_stats.osc_index > 0.6 || m_stats.osc_index < 0.15;
    }
}

int PartialClearCount(int x, int y, int w, int h, unsigned size, unsigned length)
{
    if (length == 0 || x < 0 || x > w - 5 || y < 5 || y > h - 5)
        return -1;
    unsigned inWindow = size < length ? size : length;
    double perEntry = double(w) / double(length);
    // Rounds x to the nearest entry, then adds the entries older than the window, which go too.
    // With w = 400, length 100, size 150 and x = 40: 10 + 50 = 60.
    long p = long(std::floor(x / perEntry + 0.5)) + long(size) - long(inWindow);
    if (p < 0 || p >= long(size))
        return -1;
    return int(p);
}

int ControlPaneRows(int width, int a, int b, int c, int current)
{
    if (width == 0)
        return current;
    if (width > a + b + c)
        return 1;
    // An exact fit takes the extra row: for panes of 200, 200 and 150, a width of 551 gives 1 row,
    // 550 gives 2 and 400 gives 3.
    if (width <= a + b)
        return 3;
    return 2;
}

int GraphLengthChoices(unsigned minLength, unsigned capacity, unsigned lengths[11])
{
    int count = 0;
    // 50 and 400 give 50, 100, 200, 400. The test for len > 0 ends the loop at a zero minimum or a
    // doubling that wraps to 0.
    for (unsigned len = minLength; len > 0 && len <= capacity && count < 11; len *= 2)
        lengths[count++] = len;
    return count;
}
