#include "mounts/calstep_calc.h"

#include <algorithm>
#include <cmath>

void CalculateStepSize(int focalLengthMm, double pixelSizeUm, double guideSpeed, int steps, double declinationDeg,
                       double *imageScale, int *stepMs)
{
    constexpr double PI = 3.14159265358979323846;
    double scale = pixelSizeUm * 206.265 / focalLengthMm;
    // Seconds to move the star 25 pixels at the guide speed (15 arc-seconds per second sidereal).
    double legTime = scale * 25.0 / (guideSpeed * 15.0);
    double step = std::min(legTime / steps * 1000.0 / std::cos(declinationDeg * PI / 180.0), legTime / 6.0 * 1000.0);
    *imageScale = scale;
    *stepMs = static_cast<int>(std::ceil(step / 50.0) * 50.0);
}
