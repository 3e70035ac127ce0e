// The guide graph on the per-step road: appending one guide step to a full history, and
// appending then repainting the graph at 1280 x 400 with the largest length the menu offers.
#include <benchmark/benchmark.h>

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
BENCHMARK(BM_GraphAppendFullHistory);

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
    GraphSettings st;
    st.showTrendLines = true;
    st.showStarMass = true;
    st.showStarSNR = true;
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
BENCHMARK(BM_GraphAppendAndRepaint1280x400);

} // namespace
