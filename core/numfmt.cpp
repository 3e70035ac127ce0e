/*
 * Turns numbers into text and back with a '.' decimal mark. Plain conversions go through to_chars
 * and from_chars, which ignore the locale; the parsers trim the text first and store a result only
 * once all of it has been read. The printf-style functions all end in StrFormatV, which borrows
 * one shared "C" locale for the calling thread and puts the previous one back.
 */
#include "core/numfmt.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>
#include <vector>

namespace qor {

namespace {

locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

std::string_view Trim(std::string_view s)
{
    // The cast matters: isspace is undefined for a negative char, as UTF-8 bytes can be.
    while (!s.empty() && isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

template <typename T> bool ParseInteger(std::string_view text, T &out)
{
    std::string_view s = Trim(text);
    // from_chars takes a '-' but no '+', so "+5" is read as "5".
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    T v{};
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it can't use: "12.5" gives 12 with ptr at the '.',
    // and is refused here.
    if (ec != std::errc() || ptr != s.data() + s.size())
        return false;
    out = v;
    return true;
}

} // namespace

std::string FormatDouble(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof(buf), value);
    if (ec != std::errc())
        return "0";
    return std::string(buf, ptr);
}

std::string FormatInt(long long value)
{
    char buf[32];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof(buf), value);
    (void) ec;
    return std::string(buf, ptr);
}

bool ParseDouble(std::string_view text, double &out)
{
    std::string_view s = Trim(text);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return false;
    out = v;
    return true;
}

bool ParseLong(std::string_view text, long &out)
{
    return ParseInteger(text, out);
}

bool ParseInt(std::string_view text, int &out)
{
    return ParseInteger(text, out);
}

std::string StrFormatV(const char *fmt, va_list args)
{
    // The thread's locale is switched to "C" only for this call, so other threads and the
    // user's locale for displayed text are not disturbed.
    locale_t old = uselocale(CLocale());
    char small[512];
    va_list copy;
    // The first vsnprintf uses up its list, so it gets the copy and args stays fresh for a second
    // pass.
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof(small), fmt, copy);
    va_end(copy);
    std::string result;
    if (n < 0)
        result.clear();
    else if (static_cast<size_t>(n) < sizeof(small))
        result.assign(small, static_cast<size_t>(n));
    else
    {
        // n leaves out the terminator: a 512-character text does not fit in small and needs 513
        // bytes here.
        std::vector<char> big(static_cast<size_t>(n) + 1);
        vsnprintf(big.data(), big.size(), fmt, args);
        result.assign(big.data(), static_cast<size_t>(n));
    }
    uselocale(old);
    return result;
}

std::string StrFormat(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = StrFormatV(fmt, args);
    va_end(args);
    return s;
}

wxString WxFormat(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = StrFormatV(fmt, args);
    va_end(args);
    return wxString::FromUTF8(s.c_str());
}

} // namespace qor
