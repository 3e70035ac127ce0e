// Locale-independent number text. Every number that goes to a file, a log, a socket or a
// settings value uses '.' as its decimal mark, whatever the user's locale.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include <wx/string.h>

namespace qor {

// Shortest text that reads back to exactly the same double ("0.1", "1e+300", "nan", "inf").
std::string FormatDouble(double value);
std::string FormatInt(long long value);

// Whole-text parses in the C locale; surrounding blanks are allowed, anything else is not.
// They return false and leave `out` alone when the text is not a number of that kind
// (or is out of range for the type).
bool ParseDouble(std::string_view text, double &out);
bool ParseLong(std::string_view text, long &out);
bool ParseInt(std::string_view text, int &out);

// printf-style formatting in the C locale, safe to call from any thread.
std::string StrFormat(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string StrFormatV(const char *fmt, va_list args);
wxString WxFormat(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace qor
