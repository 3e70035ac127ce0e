// Realistic test frames for the benchmarks: Gaussian stars on a noisy sky background, with a
// few hot pixels, as a guide camera delivers them.
#pragma once

#include "core/usimage.h"

namespace qorbench {

// The same frame for the same size and seed, every run.
void MakeStarField(usImage &img, int width, int height, unsigned seed = 1);

// The seed-1 frame of this size, made once and kept for the run, so a benchmark does not pay
// for making it.
const usImage &StarField(int width, int height);

} // namespace qorbench
