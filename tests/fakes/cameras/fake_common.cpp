/*
 * Call entries gather in one string and knob values in one map; reading the log empties it, while
 * knobs last until a reset.
 */
#include "fake_common.h"

#include <cstdarg>
#include <cstdio>
#include <map>

namespace {

std::string s_log;
std::map<std::string, int> s_knobs;

} // namespace

namespace fake {

void Log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // Measuring the length uses up args, so the second pass that writes needs its own copy.
    va_copy(again, args);
    int size = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (size > 0)
    {
        std::string line((size_t)size + 1, '\0');
        vsnprintf(line.data(), line.size(), format, again);
        line.resize((size_t)size);
        s_log += line;
    }
    va_end(again);
    s_log += ';';
}

int Knob(const std::string &name, int fallback)
{
    auto it = s_knobs.find(name);
    return it == s_knobs.end() ? fallback : it->second;
}

bool FlatFrame(int x, int y, int &value)
{
    const int flat = Knob("flat");
    // A flat of 0 counts as unset and leaves value untouched.
    if (flat == 0)
        return false;
    value = x == Knob("hot_x") && y == Knob("hot_y") ? Knob("hot") : flat;
    return true;
}

} // namespace fake

extern "C" {

void fake_reset()
{
    s_log.clear();
    s_knobs.clear();
    fake::ResetState();
}

void fake_set(const char *name, int value)
{
    s_knobs[name] = value;
}

const char *fake_log()
{
    // The static copy keeps the returned pointer valid after the log is cleared, until the next
    // call.
    static std::string last;
    last = s_log;
    s_log.clear();
    return last.c_str();
}

} // extern "C"
