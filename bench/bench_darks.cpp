// Darks and bad-pixel maps: the median that smooths a full master dark for the defect-map
// builder, and the dark subtraction or defect removal every guide frame goes through.
#include <benchmark/benchmark.h>

#include <random>

#include "cameras/camera.h"
#include "core/defect_map.h"
#include "core/defect_map_builder.h"
#include "core/image_math.h"
#include "core/usimage.h"
#include "star_field.h"

namespace {

using qorbench::StarField;

// A dark: bias plus noise, with one pixel in a thousand hot.
void MakeDark(usImage &img, int width, int height)
{
    img.Init(wxSize(width, height));
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(1000.0, 30.0);
    std::uniform_int_distribution<int> hot(0, 999);
    for (int i = 0; i < img.NPixels; i++)
        img.Pixels[i] = static_cast<unsigned short>(hot(rng) == 0 ? 20000 : noise(rng));
}

void PixelRate(benchmark::State &state, const usImage &img)
{
    state.counters["Mpix/s"] =
        benchmark::Counter(static_cast<double>(img.NPixels) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The filtered master dark of a full-size sensor, at the builder's window and two smaller ones:
// the cost per pixel should not depend on the window.
void BM_MedianFilterMasterDark(benchmark::State &state)
{
    usImage dark, filtered;
    MakeDark(dark, 3096, 2080);
    const int halfWidth = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        MedianFilter(filtered, dark, halfWidth);
        benchmark::DoNotOptimize(filtered.Pixels);
    }
    PixelRate(state, dark);
}
BENCHMARK(BM_MedianFilterMasterDark)
    ->Arg(MASTER_DARK_FILTER_HALF_WIDTH)
    ->Arg(7)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);

// The worker's correction of each capture; a fresh copy every round, as each capture is new.
void BM_SubtractDark(benchmark::State &state)
{
    const usImage &src = StarField(1280, 960);
    usImage dark, img;
    MakeDark(dark, 1280, 960);
    for (auto _ : state)
    {
        state.PauseTiming();
        img.CopyFrom(src);
        state.ResumeTiming();
        Subtract(img, dark);
        benchmark::DoNotOptimize(img.Pixels);
    }
    PixelRate(state, src);
}
BENCHMARK(BM_SubtractDark)->Unit(benchmark::kMicrosecond);

// A map as the builder makes it from such a dark: about one pixel in a thousand.
void BM_RemoveDefects(benchmark::State &state)
{
    const usImage &src = StarField(1280, 960);
    DefectMap map(1);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> x(0, 1279), y(0, 959);
    for (int i = 0; i < static_cast<int>(state.range(0)); i++)
        map.push_back(wxPoint(x(rng), y(rng)));
    usImage img;
    for (auto _ : state)
    {
        state.PauseTiming();
        img.CopyFrom(src);
        state.ResumeTiming();
        RemoveDefects(img, map);
        benchmark::DoNotOptimize(img.Pixels);
    }
    state.counters["defects"] = static_cast<double>(map.size());
}
BENCHMARK(BM_RemoveDefects)->Arg(1229)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
