// The clock seam: intervals come from a steady clock, wall time from the system clock, and
// waits go through here, so tests can run timeouts and settle times without waiting.
#pragma once

#include <atomic>
#include <cstdint>

namespace qor {

class ClockSource
{
public:
    virtual ~ClockSource() = default;
    // Milliseconds from an arbitrary, steady origin.
    virtual int64_t SteadyMs() = 0;
    // Seconds since 1970-01-01 UTC.
    virtual int64_t WallSeconds() = 0;
    // Wall time in milliseconds since 1970-01-01 UTC.
    virtual int64_t WallMs() = 0;
    virtual void SleepMs(int64_t ms) = 0;
};

// The process clock: the real one unless a test installed another.
ClockSource &Clock();
// Installs `clock` (nullptr restores the real one); returns the previous installed one or nullptr.
ClockSource *SetClock(ClockSource *clock);

inline int64_t SteadyMs() { return Clock().SteadyMs(); }
inline int64_t WallSeconds() { return Clock().WallSeconds(); }

// A clock for tests: time moves only when told to, or when someone sleeps.
class ManualClock : public ClockSource
{
public:
    explicit ManualClock(int64_t wallStartMs = 1700000000000LL) : m_steady(0), m_wall(wallStartMs) {}
    int64_t SteadyMs() override;
    int64_t WallSeconds() override;
    int64_t WallMs() override;
    void SleepMs(int64_t ms) override { Advance(ms); }
    void Advance(int64_t ms);

private:
    std::atomic<int64_t> m_steady;
    std::atomic<int64_t> m_wall;
};

} // namespace qor
