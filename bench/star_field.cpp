/*
 * Builds repeatable synthetic star frames and holds the timing helpers for comparing two ways of
 * doing the same work. A frame is summed up in doubles from sky, stars and hot pixels, then
 * rounded to 16 bits once. Frames are cached by size, so benchmarks asking for the same size share
 * one image.
 */
#include "star_field.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include <opencv2/core/utility.hpp>

#include "core/random.h"

namespace qorbench {

namespace {

// Roughly normal noise from the sum of uniforms (Irwin-Hall), mean 0 and unit deviation.
double Noise(qor::Random &rng)
{
    double s = 0;
    // Twelve uniforms of variance 1/12 each add up to variance 1 and mean 6, so no scaling is
    // needed.
    for (int i = 0; i < 12; i++)
        s += rng.NextUnit();
    return s - 6.0;
}

} // namespace

void MakeStarField(usImage &img, int width, int height, unsigned seed)
{
    qor::Random rng(seed);
    img.Init(width, height);
    std::vector<double> sky(static_cast<size_t>(width) * height);
    for (double &v : sky)
        v = 1200.0 + 35.0 * Noise(rng);

    // About one star per 4000 pixels, brightness spread over a wide range.
    int stars = width * height / 4000;
    for (int s = 0; s < stars; s++)
    {
        double cx = rng.NextUnit() * width, cy = rng.NextUnit() * height;
        // Cubing favours faint stars: a draw of 0.5 gives 300 + 0.125 * 50000 = 6550.
        double peak = 300.0 + std::pow(rng.NextUnit(), 3.0) * 50000.0;
        double sigma = 1.2 + rng.NextUnit() * 1.8;
        // At four sigma the Gaussian is down to about 0.0003 of its peak, so the cut edge hardly
        // shows.
        int r = static_cast<int>(std::ceil(sigma * 4));
        for (int y = std::max(0, static_cast<int>(cy) - r); y <= std::min(height - 1, static_cast<int>(cy) + r); y++)
            for (int x = std::max(0, static_cast<int>(cx) - r); x <= std::min(width - 1, static_cast<int>(cx) + r);
                 x++)
            {
                double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                sky[static_cast<size_t>(y) * width + x] += peak * std::exp(-d2 / (2 * sigma * sigma));
            }
    }
    // Set after the stars, so that no starlight is added on top of a full-scale pixel.
    for (int i = 0; i < width * height / 20000; i++)
        sky[static_cast<size_t>(rng.NextUnit() * (sky.size() - 1))] = 65535.0;

    // Overlapping stars can sum past 65535, which would wrap in the cast without the clamp.
    for (size_t i = 0; i < sky.size(); i++)
        img.Pixels[i] = static_cast<unsigned short>(std::clamp(std::lround(sky[i]), 0L, 65535L));
}

const usImage &StarField(int width, int height)
{
    static std::map<std::pair<int, int>, std::unique_ptr<usImage>> frames;
    // The map owns each image through a pointer, so returned references stay valid as other sizes
    // are added.
    auto &img = frames[{width, height}];
    if (!img)
    {
        img = std::make_unique<usImage>();
        MakeStarField(*img, width, height);
    }
    return *img;
}

double Samples::Min() const
{
    return m_ms.empty() ? 0.0 : *std::min_element(m_ms.begin(), m_ms.end());
}

double Samples::Median() const
{
    if (m_ms.empty())
        return 0.0;
    // A copy, because nth_element reorders its input. An even count gives the upper middle: of 4
    // samples, the third smallest.
    std::vector<double> v = m_ms;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void ReportVersus(benchmark::State &state, const std::string &name, const Samples &ours, const Samples &theirs)
{
    state.counters["min_ms"] = ours.Min();
    state.counters["median_ms"] = ours.Median();
    state.counters[name + "min_ms"] = theirs.Min();
    state.counters[name + "median_ms"] = theirs.Median();
    // Below 1 means ours was faster: 2 ms against 4 ms gives 0.5. `theirs` needs samples, as an
    // empty set yields a divisor of 0.
    state.counters["vs_" + name + "min"] = ours.Min() / theirs.Min();
    state.counters["vs_" + name + "median"] = ours.Median() / theirs.Median();
}

CvThreads::CvThreads(bool one)
{
    if (one)
        cv::setNumThreads(1);
}

CvThreads::~CvThreads()
{
    // A negative count restores OpenCV's default, not whatever count was set before the
    // constructor.
    cv::setNumThreads(-1);
}

} // namespace qorbench
