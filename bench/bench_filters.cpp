// The per-frame noise filters and statistics on full guide-camera frames, with OpenCV's 3x3
// median on the same frame as the yardstick.
#include <benchmark/benchmark.h>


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

// Each round filters a fresh copy, as the worker filters each new capture.
void FilterFreshCopies(benchmark::State &state, bool (*filter)(usImage &))
{
    const usImage &src = StarField(state.range(0), state.range(1));
    usImage img;
    for (auto _ : state)
    {
        state.PauseTiming();
        img.CopyFrom(src);
        state.ResumeTiming();
        filter(img);
        benchmark::DoNotOptimize(img.Pixels);
    }
    PixelRate(state, src);
}

void BM_Median3x3(benchmark::State &state)
{
    FilterFreshCopies(state, Median3x3);
}
BENCHMARK(BM_Median3x3)->Apply(Sizes);

void BM_Mean2x2(benchmark::State &state)
{
    FilterFreshCopies(state, Mean2x2);
}
BENCHMARK(BM_Mean2x2)->Apply(Sizes);

// OpenCV writes into a destination it allocates once and then reuses.
void BM_OpenCvMedianBlur3(benchmark::State &state)
{
    const usImage &src = StarField(state.range(0), state.range(1));
    cv::Mat in(src.Size.GetHeight(), src.Size.GetWidth(), CV_16U, src.Pixels);
    cv::Mat out;
    for (auto _ : state)
    {
        cv::medianBlur(in, out, 3);
        benchmark::DoNotOptimize(out.data);
    }
    PixelRate(state, src);
}
BENCHMARK(BM_OpenCvMedianBlur3)->Apply(Sizes);

// The same with a new destination every time, as Median3x3 has.
void BM_OpenCvMedianBlur3FreshOutput(benchmark::State &state)
{
    const usImage &src = StarField(state.range(0), state.range(1));
    cv::Mat in(src.Size.GetHeight(), src.Size.GetWidth(), CV_16U, src.Pixels);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::medianBlur(in, out, 3);
        benchmark::DoNotOptimize(out.data);
    }
    PixelRate(state, src);
}
BENCHMARK(BM_OpenCvMedianBlur3FreshOutput)->Apply(Sizes);

void BM_CalcStats(benchmark::State &state)
{
    usImage img;
    img.CopyFrom(StarField(state.range(0), state.range(1)));
    for (auto _ : state)
    {
        img.CalcStats();
        benchmark::DoNotOptimize(img.FiltMax);
    }
    PixelRate(state, img);
}
BENCHMARK(BM_CalcStats)->Apply(Sizes);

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
