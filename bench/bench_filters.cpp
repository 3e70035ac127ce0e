// The per-frame noise filters and statistics on full guide-camera frames, with OpenCV's 3x3
// median on the same frame as the yardstick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <wx/image.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/image_math.h"
#include "core/usimage.h"
#include "star_field.h"

namespace {

using qorbench::StarField;

void Sizes(benchmark::internal::Benchmark *b)
{
    b->Args({1280, 960})->Args({3096, 2080})->Unit(benchmark::kMillisecond);
}

void PixelRate(benchmark::State &state, const usImage &img)
{
    state.counters["Mpix/s"] =
        benchmark::Counter(static_cast<double>(img.NPixels) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void Counters(benchmark::State &state, const char *name, const qorbench::Samples &s)
{
    state.counters[std::string(name) + "min_ms"] = s.Min();
    state.counters[std::string(name) + "median_ms"] = s.Median();
}

void FilterSizes(benchmark::internal::Benchmark *b)
{
    b->Args({1280, 960})->Args({3096, 2080})->Args({6000, 4000})->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Each round filters a fresh copy, as the worker filters each new capture, and then OpenCV's
// 3x3 median writes the same frame into a destination it allocated once and reuses. Range 2 is
// 1 to run ours on one thread too (OpenCV's median of 16-bit pixels uses one either way).
void BM_Median3x3VsMedianBlur(benchmark::State &state)
{
    const usImage &src = StarField(state.range(0), state.range(1));
    qorbench::CvThreads threads(state.range(2) != 0);
    cv::Mat in(src.Size.GetHeight(), src.Size.GetWidth(), CV_16U, src.Pixels);
    cv::Mat out;
    usImage img;
    qorbench::Versus(
        state, "cv_", [&] { img.CopyFrom(src); },
        [&] {
            Median3x3(img);
            benchmark::DoNotOptimize(img.Pixels);
        },
        [&] {
            cv::medianBlur(in, out, 3);
            benchmark::DoNotOptimize(out.data);
        });
}
void FilterSizesAndThreads(benchmark::internal::Benchmark *b)
{
    for (int one = 0; one <= 1; one++)
        b->Args({1280, 960, one})->Args({3096, 2080, one})->Args({6000, 4000, one});
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Median3x3VsMedianBlur)->Apply(FilterSizesAndThreads);

void BM_Mean2x2(benchmark::State &state)
{
    const usImage &src = StarField(state.range(0), state.range(1));
    usImage img;
    qorbench::Samples mine;
    for (auto _ : state)
    {
        img.CopyFrom(src);
        auto t0 = std::chrono::steady_clock::now();
        Mean2x2(img);
        benchmark::DoNotOptimize(img.Pixels);
        auto t1 = std::chrono::steady_clock::now();
        mine.Add(Ms(t0, t1));
        state.SetIterationTime(Ms(t0, t1) / 1000.0);
    }
    Counters(state, "", mine);
}
BENCHMARK(BM_Mean2x2)->Apply(FilterSizes);

// The statistics of each capture beside the plain way to the same figures on one thread:
// OpenCV's 3x3 median (one thread for 16-bit pixels) and its smallest and largest value of the
// frame and of the filtered frame. Range 2 is 1 to run ours on one thread too.
void BM_CalcStats(benchmark::State &state)
{
    usImage img;
    img.CopyFrom(StarField(state.range(0), state.range(1)));
    qorbench::CvThreads threads(state.range(2) != 0);
    cv::Mat in(img.Size.GetHeight(), img.Size.GetWidth(), CV_16U, img.Pixels);
    cv::Mat filtered;
    qorbench::Versus(
        state, "plain_", [] {},
        [&] {
            img.CalcStats();
            benchmark::DoNotOptimize(img.FiltMax);
        },
        [&] {
            double lo, hi, flo, fhi;
            cv::minMaxLoc(in, &lo, &hi);
            cv::medianBlur(in, filtered, 3);
            cv::minMaxLoc(filtered, &flo, &fhi);
            benchmark::DoNotOptimize(fhi);
        });
    PixelRate(state, img);
}
BENCHMARK(BM_CalcStats)->Apply(FilterSizesAndThreads);

void BM_CalcStatsSubframe(benchmark::State &state)
{
    usImage img;
    img.CopyFrom(StarField(state.range(0), state.range(1)));
    img.Subframe = wxRect(img.Size.GetWidth() / 3, img.Size.GetHeight() / 3, 400, 300);
    for (auto _ : state)
    {
        img.CalcStats();
        benchmark::DoNotOptimize(img.FiltMax);
    }
}
BENCHMARK(BM_CalcStatsSubframe)->Apply(Sizes);

// Display rendering; the display image is reused as the guider's window does.
void BM_CopyToImage(benchmark::State &state, double gamma)
{
    usImage img;
    img.CopyFrom(StarField(state.range(0), state.range(1)));
    img.CalcStats();
    wxImage *display = nullptr;
    for (auto _ : state)
    {
        img.CopyToImage(&display, img.FiltMin, img.FiltMax, gamma);
        benchmark::DoNotOptimize(display->GetData());
    }
    delete display;
    PixelRate(state, img);
}
BENCHMARK_CAPTURE(BM_CopyToImage, linear, 1.0)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_CopyToImage, gamma, 0.5)->Apply(Sizes);

} // namespace
