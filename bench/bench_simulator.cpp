// The camera simulator's frame: sky noise, 20 stars and hot pixels at the default settings, on
// two sensor sizes. The time is also given as a share of a 1 s exposure, which it must stay
// far below for the simulator to pace exposures like a real camera.
#include <benchmark/benchmark.h>

#include "cameras/cam_simulator.h"
#include "core/random.h"
#include "core/usimage.h"

namespace {

void BM_SimulatorFrame(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    SimCamParams params; // 20 stars, 8 hot pixels, noise 2, seeing and periodic error on
    qor::Random rng(1);
    SimCamState sim(&rng);
    sim.Reset(params, w, h);
    usImage img;
    img.Init(w, h);
    const wxRect all(0, 0, w, h);
    const int exposureMs = 1000;

    for (auto _ : state)
    {
        AddSimNoise(img, all, exposureMs, 30, 100, params.noise, rng);
        sim.RenderFrame(img, all, exposureMs, 30, 100, params, false, nullptr);
        benchmark::DoNotOptimize(img.Pixels);
        benchmark::ClobberMemory();
    }
    // Inverted rate of 0.01 per iteration: the percentage of one second each frame takes.
    state.counters["pct_of_1s_exposure"] =
        benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_SimulatorFrame)->Args({1280, 960})->Args({3096, 2080})->Unit(benchmark::kMillisecond);
