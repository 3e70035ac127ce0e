// The guide graph on the per-step road: appending one guide step to a full history, and
// appending then repainting the graph at 1280 x 400 with the largest length the menu offers.
// The repaints are noisy on a shared machine: compare them with interleaved repetitions,
//   qor_bench --benchmark_filter=Graph --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// and read the min and median rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/init.h>

#include "frame/canvas.h"
#include "frame/graph.h"
#include "frame/graph_history.h"

namespace {

GraphHistoryEntry StepAt(int i)
{
    GraphHistoryEntry e;
    e.timestamp = i * 1000;
    e.ra = std::sin(i * 0.1);
    e.dec = std::cos(i * 0.07) * 0.5;
    e.dx = e.ra;
    e.dy = e.dec;
    e.raDur = int(e.ra * 200);
    e.decDur = int(e.dec * 200);
    e.starMass = 5000 + i % 100;
    e.starSNR = 20 + i % 7;
    return e;
}

void BM_GraphAppendFullHistory(benchmark::State &state)
{
    GraphHistory h(400, 50, 400);
    int i = 0;
    for (; i < 400; ++i)
        h.Append(StepAt(i));
    for (auto _ : state)
        h.Append(StepAt(i++));
    benchmark::DoNotOptimize(h.Stats());
}
double Min(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_GraphAppendFullHistory)->ComputeStatistics("min", Min);

// GTK needs the application object before the first device context.
bool StartWx()
{
    static bool started = [] {
        wxApp::SetInstance(new wxApp);
        int argc = 1;
        char arg0[] = "qor_bench";
        char *argv[] = {arg0, nullptr};
        return wxEntryStart(argc, argv);
    }();
    return started;
}

GraphSettings BusySettings()
{
    GraphSettings st;
    st.showTrendLines = true;
    st.showStarMass = true;
    st.showStarSNR = true;
    return st;
}

// What the window does after each step: the grid comes from its bitmap, the data is drawn.
void BM_GraphAppendAndRepaint1280x400(benchmark::State &state)
{
    if (!StartWx())
    {
        state.SkipWithError("no display");
        return;
    }
    GraphHistory h(400, 50, 400);
    int i = 0;
    for (; i < 400; ++i)
        h.Append(StepAt(i));
    GraphSettings st = BusySettings();
    std::vector<wxPoint> p1(400), p2(400);
    GraphGridCache grid;
    wxBitmap bitmap(1280, 400);
    wxMemoryDC dc(bitmap);
    for (auto _ : state)
    {
        h.Append(StepAt(i++));
        PaintGraphCached(dc, grid, h, st, 1.5, GraphPolarInputs(), 1280, 400, p1.data(), p2.data());
    }
    state.counters["grid_rebuilds"] = grid.Rebuilds();
}
BENCHMARK(BM_GraphAppendAndRepaint1280x400)->ComputeStatistics("min", Min);

// The same with the grid drawn every time, as after a resize or a scale change.
void BM_GraphAppendAndFullRepaint1280x400(benchmark::State &state)
{
    if (!StartWx())
    {
        state.SkipWithError("no display");
        return;
    }
    GraphHistory h(400, 50, 400);
    int i = 0;
    for (; i < 400; ++i)
        h.Append(StepAt(i));
    GraphSettings st = BusySettings();
    std::vector<wxPoint> p1(400), p2(400);
    wxBitmap bitmap(1280, 400);
    wxMemoryDC dc(bitmap);
    DcCanvas canvas(dc);
    for (auto _ : state)
    {
        h.Append(StepAt(i++));
        PaintGraph(canvas, h, st, 1.5, GraphPolarInputs(), 1280, 400, p1.data(), p2.data());
    }
}
BENCHMARK(BM_GraphAppendAndFullRepaint1280x400)->ComputeStatistics("min", Min);

} // namespace
