// Synthetic star fields for the star tests: Gaussian stars on a flat sky with seeded noise.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/random.h"
#include "core/usimage.h"

namespace startest {

struct SynthStar
{
    double x, y;     // true centre, pixels
    double peak;     // height above the sky
    double sigma;    // Gaussian width, pixels
};

// Roughly normal noise from the program's own generator (sum of 12 uniforms).
inline double Gauss(qor::Random &rng)
{
    double s = 0.0;
    for (int i = 0; i < 12; i++)
        s += rng.NextUnit();
    return s - 6.0;
}

inline void MakeFrame(usImage &img, int w, int h, double sky, double noise, const std::vector<SynthStar> &stars,
                      uint32_t seed = 1)
{
    img.Init(w, h);
    qor::Random rng(seed);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            double v = sky;
            for (const SynthStar &s : stars)
            {
                double dx = x - s.x, dy = y - s.y;
                double r2 = dx * dx + dy * dy;
                if (r2 < 100.0 * s.sigma * s.sigma)
                    v += s.peak * std::exp(-r2 / (2.0 * s.sigma * s.sigma));
            }
            if (noise > 0.0)
                v += noise * Gauss(rng);
            img.Pixel(x, y) = static_cast<unsigned short>(std::clamp(std::lround(v), 0L, 65535L));
        }
}

inline void Fill(usImage &img, int w, int h, unsigned short value)
{
    img.Init(w, h);
    std::fill(img.Pixels, img.Pixels + img.NPixels, value);
}

} // namespace startest
