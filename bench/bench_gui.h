// wx with the GUI on $DISPLAY for the benchmarks that run the main frame: settings in a private
// folder, logs there too (or in $QOR_SOAK_LOGDIR), one event loop for the whole run.
#pragma once

#include <cstddef>
#include <vector>

#include <wx/eventfilter.h>

class MyFrame;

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

// Times the main frame's handling of each finished exposure: the filter runs the handler
// itself. With the frame shown the handler repaints the guider display before it returns, so
// the paint is in the time.
class FrameTimer : public wxEventFilter
{
public:
    explicit FrameTimer(MyFrame *frame);
    ~FrameTimer() override;
    int FilterEvent(wxEvent &evt) override;

    std::vector<double> starts;  // steady seconds at which each frame's handling began
    std::vector<double> seconds; // how long each took
    size_t lost = 0;             // frames after which the guider held no star

private:
    MyFrame *m_frame;
    bool m_inside = false;
};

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
