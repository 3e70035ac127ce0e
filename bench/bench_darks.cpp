// Darks and bad-pixel maps: the median that smooths a full master dark for the defect-map
// builder, and the dark subtraction or defect removal every guide frame goes through.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include <opencv2/core/utility.hpp>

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

// The subtraction as it was before it worked in 16-bit lanes and bands: kept here only, as the
// "before" of the comparison below.
void SubtractBefore(usImage &light, const usImage &dark)
{
    const wxRect r = light.DataRect();
    const int stride = light.Size.GetWidth();
    auto rowStart = [&](int y) { return static_cast<size_t>(y) * stride + r.x; };
    int minDiff = 65535;
    for (int y = r.y; y < r.y + r.height; ++y)
    {
        const unsigned short *l = light.Pixels + rowStart(y);
        const unsigned short *d = dark.Pixels + rowStart(y);
        for (int i = 0; i < r.width; ++i)
            minDiff = std::min(minDiff, static_cast<int>(l[i]) - d[i]);
    }
    const int offset = minDiff < 0 ? -minDiff : 0;
    for (int y = r.y; y < r.y + r.height; ++y)
    {
        unsigned short *l = light.Pixels + rowStart(y);
        const unsigned short *d = dark.Pixels + rowStart(y);
        for (int i = 0; i < r.width; ++i)
            l[i] = static_cast<unsigned short>(std::clamp(static_cast<int>(l[i]) + offset - d[i], 0, 65535));
    }
}

// The yardstick: the same pixels from the plainest loops the compiler vectorises, over the whole
// frame on one thread: the largest deficit, then the lifted difference.
void SubtractPlain(usImage &light, const usImage &dark)
{
    unsigned short *l = light.Pixels;
    const unsigned short *d = dark.Pixels;
    const int n = light.NPixels;
    int deficit = 0;
    for (int i = 0; i < n; i++)
        deficit = std::max(deficit, static_cast<int>(d[i]) - static_cast<int>(l[i]));
    const unsigned short offset = static_cast<unsigned short>(deficit);
    const unsigned short cap = static_cast<unsigned short>(65535 - offset);
    for (int i = 0; i < n; i++)
    {
        const unsigned short lo = std::min(l[i], d[i]);
        l[i] = static_cast<unsigned short>(std::min(static_cast<unsigned short>(l[i] - lo), cap) + offset - (d[i] - lo));
    }
}

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The worker's correction of each capture, interleaved with the old subtraction and the plain
// loop on the same frame; a fresh copy for each, as each capture is new. Range 2 is 1 to run the
// product on one thread too (the other two always use one). The three must give the same pixels.
void BM_SubtractDark(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const usImage &src = StarField(w, h);
    qorbench::CvThreads threads(state.range(2) != 0);
    usImage dark, ours, before, plain;
    MakeDark(dark, w, h);
    qorbench::Samples mine, old, yard;
    for (auto _ : state)
    {
        ours.CopyFrom(src);
        auto t0 = std::chrono::steady_clock::now();
        Subtract(ours, dark);
        benchmark::DoNotOptimize(ours.Pixels);
        auto t1 = std::chrono::steady_clock::now();
        before.CopyFrom(src);
        auto t2 = std::chrono::steady_clock::now();
        SubtractBefore(before, dark);
        benchmark::DoNotOptimize(before.Pixels);
        auto t3 = std::chrono::steady_clock::now();
        plain.CopyFrom(src);
        auto t4 = std::chrono::steady_clock::now();
        SubtractPlain(plain, dark);
        benchmark::DoNotOptimize(plain.Pixels);
        auto t5 = std::chrono::steady_clock::now();
        mine.Add(Ms(t0, t1));
        old.Add(Ms(t2, t3));
        yard.Add(Ms(t4, t5));
        state.SetIterationTime(Ms(t0, t1) / 1000.0);
    }
    const size_t bytes = static_cast<size_t>(src.NPixels) * sizeof(unsigned short);
    if (memcmp(ours.Pixels, plain.Pixels, bytes) != 0 || memcmp(ours.Pixels, before.Pixels, bytes) != 0)
        state.SkipWithError("the subtractions differ");
    qorbench::ReportVersus(state, "plain_", mine, yard);
    qorbench::ReportVersus(state, "before_", mine, old);
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK(BM_SubtractDark)
    ->Args({1280, 960, 1})
    ->Args({3096, 2080, 1})
    ->Args({6000, 4000, 1})
    ->Args({1280, 960, 0})
    ->Args({3096, 2080, 0})
    ->Args({6000, 4000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
