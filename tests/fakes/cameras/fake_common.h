// What the stand-in camera libraries built on it share: a log of the calls and named knobs
// that a test sets, both reached through the exports fake_reset, fake_set and fake_log.
#pragma once

#include <string>

namespace fake {

// Appends one printf-style entry and a ';' to the log.
void Log(const char *format, ...) __attribute__((format(printf, 1, 2), visibility("hidden")));
// The value a test set under `name`, else `fallback`.
int Knob(const std::string &name, int fallback = 0) __attribute__((visibility("hidden")));

// A frame the test asked for with the knobs "flat" (the background) and "hot" (the value of
// the one pixel at "hot_x", "hot_y"): true, with the value at (x, y), once "flat" is set.
bool FlatFrame(int x, int y, int &value) __attribute__((visibility("hidden")));

// Defined by each library: clears its own state when the test resets it.
void ResetState() __attribute__((visibility("hidden")));

} // namespace fake

extern "C" {

// Clears the log and the knobs, then the library's own state.
void fake_reset();
void fake_set(const char *name, int value);
// The calls logged since the last read, each ended by ';'.
const char *fake_log();

} // extern "C"
