// A small seedable generator with the C library's classic range, 0 to 32767. The simulator
// and the dither code were tuned against that range; glibc's own rand() returns up to 2^31-1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qor {

class Random
{
public:
    static constexpr int MAX = 32767;

    explicit Random(uint32_t seed = 1) : m_state(seed) {}

    void Seed(uint32_t seed);
    // Next value in 0..MAX. Safe from several threads.
    int Next();
    // `count` successive values under one lock, for callers that need many (a frame of noise).
    void NextN(int *out, size_t count);
    // Uniform in [0, 1].
    double NextUnit() { return static_cast<double>(Next()) / MAX; }

private:
    std::mutex m_lock;
    uint32_t m_state;
};

// One instance for the simulator and one for dithering, so one cannot disturb the other.
Random &SimulatorRandom();
Random &DitherRandom();

} // namespace qor
