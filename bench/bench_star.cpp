// Star find and automatic selection on full guide-camera frames, with OpenCV's 9x9 float
// convolution of the same frame as the yardstick for the selection.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/usimage.h"
#include "guiding/star.h"
#include "star_field.h"

// Counts every allocation made through operator new, so a benchmark can show that its road
// allocates nothing.
namespace {
std::atomic<long> g_allocations{0};
}

// The replacements pair malloc with free; the compiler cannot see that they belong together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using qorbench::StarField;

void Sizes(benchmark::internal::Benchmark *b)
{
    b->Args({1280, 960})->Args({3096, 2080});
}

// One guide frame's search around the guide star, as the guider runs it.
void BM_StarFind(benchmark::State &state)
{
    const usImage &img = StarField(int(state.range(0)), int(state.range(1)));
    Star guide;
    if (!guide.AutoFind(img, 0, 15))
    {
        state.SkipWithError("no star in the field");
        return;
    }
    const int x = int(guide.X), y = int(guide.Y);
    long allocs = 0;
    for (auto _ : state)
    {
        Star s;
        long before = g_allocations.load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(s.Find(img, 15, x, y, Star::FIND_CENTROID));
        allocs += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(s.X);
    }
    state.counters["allocs/find"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_StarFind)->Args({1280, 960})->Unit(benchmark::kMicrosecond);

void BM_Filter2D9x9(benchmark::State &state)
{
    const usImage &img = StarField(int(state.range(0)), int(state.range(1)));
    cv::Mat src, dst;
    cv::Mat(img.Size.GetHeight(), img.Size.GetWidth(), CV_16U, img.Pixels).convertTo(src, CV_32F);
    cv::Mat kernel(9, 9, CV_32F, cv::Scalar(1.0 / 81));
    for (auto _ : state)
    {
        cv::filter2D(src, dst, -1, kernel);
        benchmark::DoNotOptimize(dst.data);
    }
}
BENCHMARK(BM_Filter2D9x9)->Apply(Sizes)->Unit(benchmark::kMillisecond);

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Runs `ours` and OpenCV's 9x9 float convolution of the same frame in turn, so both see the
// same machine, and reports the minimum and median of each and their ratios. Range 2 is 1 to
// run both on one thread, 0 to give both every thread OpenCV has.
template <typename F> void VersusFilter2D(benchmark::State &state, F ours)
{
    const usImage &img = StarField(int(state.range(0)), int(state.range(1)));
    qorbench::CvThreads threads(state.range(2) != 0);
    cv::Mat src, dst;
    cv::Mat(img.Size.GetHeight(), img.Size.GetWidth(), CV_16U, img.Pixels).convertTo(src, CV_32F);
    cv::Mat kernel(9, 9, CV_32F, cv::Scalar(1.0 / 81));
    qorbench::Samples mine, conv;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        ours(img);
        auto t1 = std::chrono::steady_clock::now();
        cv::filter2D(src, dst, -1, kernel);
        benchmark::DoNotOptimize(dst.data);
        auto t2 = std::chrono::steady_clock::now();
        mine.Add(Ms(t0, t1));
        conv.Add(Ms(t1, t2));
        state.SetIterationTime(Ms(t0, t1) / 1000.0);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
    state.counters["min_ms"] = mine.Min();
    state.counters["median_ms"] = mine.Median();
    state.counters["f2d_min_ms"] = conv.Min();
    state.counters["f2d_median_ms"] = conv.Median();
    state.counters["vs_f2d_min"] = mine.Min() / conv.Min();
    state.counters["vs_f2d_median"] = mine.Median() / conv.Median();
}

void SizesAndThreads(benchmark::internal::Benchmark *b)
{
    for (int one = 0; one <= 1; one++)
        b->Args({1280, 960, one})->Args({3096, 2080, one})->Args({6000, 4000, one});
}

// The whole automatic selection, and what it keeps for the next one beside what the scan
// holds before it is trimmed, both also as multiples of the frame's bytes.
void BM_AutoFind(benchmark::State &state)
{
    VersusFilter2D(state, [](const usImage &img) {
        Star s;
        benchmark::DoNotOptimize(s.AutoFind(img, 0, 15));
    });
    const usImage &img = StarField(int(state.range(0)), int(state.range(1)));
    const double frame = double(img.NPixels) * sizeof(unsigned short);
    const double kept = double(autofind::SelectionScan().KeptBytes());
    autofind::FrameScan untrimmed;
    autofind::ScanFrame(img, untrimmed);
    state.counters["kept_MB"] = kept / 1e6;
    state.counters["kept_vs_frame"] = kept / frame;
    state.counters["untrimmed_MB"] = double(untrimmed.KeptBytes()) / 1e6;
    state.counters["untrimmed_vs_frame"] = double(untrimmed.KeptBytes()) / frame;
}
BENCHMARK(BM_AutoFind)->Apply(SizesAndThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Its whole-frame pass with no thread beside the caller's.
void BM_ScanFrameCallerOnly(benchmark::State &state)
{
    autofind::FrameScan scan;
    VersusFilter2D(state, [&scan](const usImage &img) { benchmark::DoNotOptimize(autofind::ScanFrame(img, scan, 0)); });
}
BENCHMARK(BM_ScanFrameCallerOnly)
    ->Args({1280, 960, 1})
    ->Args({3096, 2080, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace
