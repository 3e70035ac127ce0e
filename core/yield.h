// The one way the GUI thread waits without freezing: it lets the event loop run a turn
// between short sleeps. Yields never nest: a yield asked for while another is in progress
// (a handler run by the outer yield waits again) is refused and processes nothing, so a
// nested wait still ends by its own deadline but cannot serve events meanwhile.
#pragma once

#include <functional>

namespace qor {

// Lets the event loop process what is pending, once, and answers as the framework's yield
// does. Off the GUI thread nothing is processed and the answer is !onlyIfNeeded, so code
// shared with the workers sees an unconditional yield as done. On the GUI thread a yield
// asked for while one is in progress is refused: false.
bool SafeYield(bool onlyIfNeeded = true);

// True while the GUI thread is inside SafeYield.
bool IsYielding();

// Waits until `done` answers true, yielding and then sleeping `sliceMs` between polls, for
// at most `timeoutMs` (negative: no limit). `done` is asked first, before any yield.
// Returns true when `done` answered true, false when the time ran out.
bool WaitWhileYielding(const std::function<bool()> &done, int timeoutMs, int sliceMs = 10);

} // namespace qor
