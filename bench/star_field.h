// Realistic test frames for the benchmarks: Gaussian stars on a noisy sky background, with a
// few hot pixels, as a guide camera delivers them.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include "core/usimage.h"

namespace qorbench {

// The same frame for the same size and seed, every run.
void MakeStarField(usImage &img, int width, int height, unsigned seed = 1);

// The seed-1 frame of this size, made once and kept for the run, so a benchmark does not pay
// for making it.
const usImage &StarField(int width, int height);

// Times of one contender in an interleaved comparison, in milliseconds.
class Samples
{
public:
    void Add(double ms) { m_ms.push_back(ms); }
    double Min() const;
    double Median() const;

private:
    std::vector<double> m_ms;
};

// The counters of an interleaved comparison: min_ms and median_ms of ours, and with `name`
// before them ("cv_" gives cv_min_ms and cv_median_ms) those of theirs, with our ratios to them
// (vs_cv_min, vs_cv_median).
void ReportVersus(benchmark::State &state, const std::string &name, const Samples &ours, const Samples &theirs);

// An interleaved comparison: each round runs `prepare` untimed, then `ours` and `theirs` in turn,
// so both see the same machine; reported as above, with the thread count of OpenCV's pool. The
// benchmark's time is ours.
template <typename Prepare, typename Ours, typename Theirs>
void Versus(benchmark::State &state, const std::string &name, Prepare prepare, Ours ours, Theirs theirs)
{
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    Samples mine, other;
    for (auto _ : state)
    {
        prepare();
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        theirs();
        const auto t2 = Clock::now();
        mine.Add(ms(t0, t1));
        other.Add(ms(t1, t2));
        state.SetIterationTime(ms(t0, t1) / 1000.0);
    }
    ReportVersus(state, name, mine, other);
    state.counters["cv_threads"] = cv::getNumThreads();
}

// Sets OpenCV's thread count to one for a benchmark (when `one`) and restores the default after
// it, so a comparison can also be made with no pool behind either side.
class CvThreads
{
public:
    explicit CvThreads(bool one);
    ~CvThreads();
};

} // namespace qorbench
