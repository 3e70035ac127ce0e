// The guide graph's model: the history of guide steps, the dither marks and the statistics
// kept over the plotted window (the newest min(size, x length) entries). Appending is O(1):
// the sums, counts and peaks follow each step without a pass over the window, apart from a
// peak that leaves the window. No window code here, so it is tested without a display.
#pragma once

#include <cstdint>
#include <deque>

#include "core/circbuf.h"

struct GraphHistoryEntry
{
    int64_t timestamp = 0; // ms since 1970-01-01 UTC
    double dx = 0.0;       // camera axes, pixels
    double dy = 0.0;
    double ra = 0.0;       // mount axes, pixels
    double dec = 0.0;
    int raDur = 0;
    int decDur = 0;
    double starSNR = 0.0;
    double starMass = 0.0;
    bool raLimited = false;
    bool decLimited = false;
};

struct GraphLogDither
{
    int64_t timestamp = 0; // ms since 1970-01-01 UTC
    double raOffset = 0.0;
    double decOffset = 0.0;
};

// Sy, Sxy (x counted from 0 at the window's oldest entry) and Syy of one series.
struct TrendLineSums
{
    double sum_y = 0.0;
    double sum_xy = 0.0;
    double sum_y2 = 0.0;
};

struct GraphLogStats
{
    double rms_ra = 0.0;
    double rms_dec = 0.0;
    double rms_tot = 0.0;
    double osc_index = 0.0;
    bool osc_alert = false;
    double ra_peak = 0.0;
    double dec_peak = 0.0;
    unsigned star_lost_cnt = 0;
    unsigned ra_limit_cnt = 0;
    unsigned dec_limit_cnt = 0;
};

enum GraphSeries
{
    GRAPH_DX = 0,
    GRAPH_DY,
    GRAPH_RA,
    GRAPH_DEC,
    GRAPH_SERIES_COUNT
};

double GraphSeriesValue(const GraphHistoryEntry &e, int series);

// Standard deviation from the sums over n entries; 0 for n 0 and for rounding noise below 0.
double TrendRms(const TrendLineSums &sums, unsigned n);
// Least-squares line y = a + b x over n > 1 entries.
void TrendFit(const TrendLineSums &sums, unsigned n, double *slope, double *intercept);

// The graph's limits as read from the settings, each checked where it is read.
struct GraphLimits
{
    unsigned minLength = 50;
    unsigned maxLength = 400; // the history's capacity
    unsigned minHeight = 1;
    unsigned maxHeight = 16;
    unsigned length = 100;
    unsigned height = 4;
};
// The largest history the settings may ask for: beyond it the ring would take gigabytes.
const unsigned GRAPH_MAX_CAPACITY = 10000;
// Reads "/graph/minLength", "/graph/maxLength", "/graph/minHeight", "/graph/maxHeight",
// "/graph/length" and "/graph/height" from the global settings.
GraphLimits LoadGraphLimits();

class GraphHistory
{
public:
    GraphHistory(unsigned capacity, unsigned minLength, unsigned length);

    // The step's entry (with its time stamp) joins the history; sums, counts, statistics and
    // peaks follow it, and dither marks older than the oldest entry go.
    void Append(const GraphHistoryEntry &entry);
    void AppendDither(const GraphLogDither &dither) { m_dithers.push_back(dither); }
    void RecordStarLost() { ++m_stats.star_lost_cnt; }
    // Empties the history and zeroes every figure; the dither marks stay.
    void Reset();
    // Everything recomputed over the current window.
    void Recalculate();
    // The x length, held to [minimum, capacity]; then the figures are recomputed.
    void SetLength(unsigned length);
    // Drops the `count` oldest entries and recomputes.
    void DropOldest(unsigned count);

    unsigned Length() const { return m_length; }
    unsigned MinLength() const { return m_minLength; }
    unsigned Capacity() const { return m_history.capacity(); }
    unsigned Size() const { return m_history.size(); }
    // Entries inside the plotted window.
    unsigned WindowCount() const { return m_history.size() < m_length ? m_history.size() : m_length; }
    // Entry j of the window, 0 the oldest.
    const GraphHistoryEntry &WindowEntry(unsigned j) const
    {
        return m_history[m_history.size() - WindowCount() + j];
    }
    // Entry i of the whole history, 0 the oldest.
    const GraphHistoryEntry &Entry(unsigned i) const { return m_history[i]; }
    const std::deque<GraphLogDither> &Dithers() const { return m_dithers; }
    const GraphLogStats &Stats() const { return m_stats; }
    const TrendLineSums &Sums(int series) const { return m_sums[series]; }
    unsigned SameSideCount() const { return m_sameSide; }

private:
    void UpdateStats(unsigned n);
    void RecalculatePeaks();

    circbuf<GraphHistoryEntry> m_history;
    std::deque<GraphLogDither> m_dithers;
    unsigned m_minLength;
    unsigned m_length;
    TrendLineSums m_sums[GRAPH_SERIES_COUNT];
    unsigned m_sameSide = 0;
    GraphLogStats m_stats;
};

// How many of the oldest entries a Ctrl-click at (x, y) on a w x h plot drops, or -1 when
// the click is outside the plot or would drop everything.
int PartialClearCount(int x, int y, int w, int h, unsigned size, unsigned length);

// The rows of the control-pane grid for a sizer `width` wide and panes a, b, c wide (0 for
// a missing pane); `current` while the width is not known yet.
int ControlPaneRows(int width, int a, int b, int c, int current);

// The lengths the x-length menu offers: the minimum doubled while within the capacity, at
// most 11. Returns how many were written to `lengths`.
int GraphLengthChoices(unsigned minLength, unsigned capacity, unsigned lengths[11]);
