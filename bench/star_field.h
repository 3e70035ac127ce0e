// Realistic test frames for the benchmarks: Gaussian stars on a noisy sky background, with a
// few hot pixels, as a guide camera delivers them.
#pragma once

#include <vector>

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

// Sets OpenCV's thread count to one for a benchmark (when `one`) and restores the default after
// it, so a comparison can also be made with no pool behind either side.
class CvThreads
{
public:
    explicit CvThreads(bool one);
    ~CvThreads();
};

} // namespace qorbench
