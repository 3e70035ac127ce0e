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
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_log += line;
    s_log += ';';
}

int Knob(const std::string &name, int fallback)
{
    auto it = s_knobs.find(name);
    return it == s_knobs.end() ? fallback : it->second;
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

// The calls logged since the last read.
const char *fake_log()
{
    static std::string last;
    last = s_log;
    s_log.clear();
    return last.c_str();
}

} // extern "C"
