// The call log the fake camera libraries keep: one line per call, each ended by ';', handed to
// the test (and cleared) when it asks.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace fake {

inline std::string &LogText()
{
    static std::string log;
    return log;
}

inline void Log(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline void Log(const char *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    LogText() += line;
    LogText() += ';';
}

// The calls since the last time, for the test's log function to return.
inline const char *TakeLog()
{
    static std::string last;
    last = LogText();
    LogText().clear();
    return last.c_str();
}

} // namespace fake
