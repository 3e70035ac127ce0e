/*
 * A linear congruential generator whose state wraps modulo 2^32 and whose values are bits 16 to 30
 * of it. From seed 1 the state becomes 2745024, so the first value is 41.
 */
#include "core/random.h"

namespace qor {

void Random::Seed(uint32_t seed)
{
    std::lock_guard<std::mutex> lk(m_lock);
    m_state = seed;
}

int Random::Next()
{
    std::lock_guard<std::mutex> lk(m_lock);
    m_state = m_state * 214013u + 2531011u;
    return static_cast<int>((m_state >> 16) & 0x7fff);
}

void Random::NextN(int *out, size_t count)
{
    std::lock_guard<std::mutex> lk(m_lock);
    uint32_t state = m_state;
    for (size_t i = 0; i < count; ++i)
    {
        state = state * 214013u + 2531011u;
        out[i] = static_cast<int>((state >> 16) & 0x7fff);
    }
    // Leaves the state where count calls of Next would.
    m_state = state;
}

Random &SimulatorRandom()
{
    static Random r(1);
    return r;
}

Random &DitherRandom()
{
    static Random r(1);
    return r;
}

} // namespace qor
