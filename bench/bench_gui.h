// wx with the GUI on $DISPLAY for the benchmarks that run the main frame: settings in a private
// folder, logs there too (or in $QOR_SOAK_LOGDIR), one event loop for the whole run.
#pragma once

namespace qorbench {

// False when there is no display to open.
bool GuiReady();
// Runs the event loop once, then for `seconds` more.
void PumpFor(double seconds);
// Runs the event loop for `seconds` as the program runs it: waiting in the window system for
// the next event rather than yielding round and round, which sends idle events to every window
// each time and holds up whatever arrives meanwhile.
void RunLoopFor(double seconds);

template <typename F> bool PumpUntil(F done, double seconds = 60.0);

} // namespace qorbench

#include <chrono>

template <typename F> bool qorbench::PumpUntil(F done, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        PumpFor(0.0);
    }
    return true;
}
