// Profile settings for a simulator camera that shows one star and nothing that moves it on
// its own, for tests where the camera reads them when it connects.
#pragma once

namespace qortest {

void StoreQuietSimulator(double camAngle, double noise = 0, double decBacklash = 0);

} // namespace qortest
