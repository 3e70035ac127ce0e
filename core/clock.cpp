/*
 * Supplies the process clock through one atomic pointer: null selects the real clock built on
 * std::chrono, anything else is the installed source. Just the address is stored, so an installed
 * clock must outlive its use.
 */
#include "core/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace qor {

namespace {

class RealClock : public ClockSource
{
public:
    int64_t SteadyMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    int64_t WallSeconds() override
    {
        using namespace std::chrono;
        return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    }
    int64_t WallMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    void SleepMs(int64_t ms) override
    {
        // Zero and negative waits return at once, so callers may pass a remaining time that has
        // already run out.
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

RealClock s_real;
std::atomic<ClockSource *> s_clock{nullptr};

} // namespace

ClockSource &Clock()
{
    ClockSource *c = s_clock.load();
    return c ? *c : s_real;
}

ClockSource *SetClock(ClockSource *clock)
{
    return s_clock.exchange(clock);
}

int64_t ManualClock::SteadyMs() { return m_steady.load(); }
// Whole seconds, the rest cut off: 1700000000999 ms gives 1700000000.
int64_t ManualClock::WallSeconds() { return m_wall.load() / 1000; }
int64_t ManualClock::WallMs() { return m_wall.load(); }

void ManualClock::Advance(int64_t ms)
{
    m_steady.fetch_add(ms);
    m_wall.fetch_add(ms);
}

} // namespace qor
