// A locale whose decimal mark is a comma, for tests that prove numbers are written with '.'.
#pragma once

#include <string>

namespace qortest {

// Name of an installed comma locale, building one under `scratchDir` when none is installed
// (glibc finds it through LOCPATH). Empty when none can be had.
std::string CommaLocale(const std::string &scratchDir);

// Sets LC_ALL to `name` for its lifetime.
class ScopedLocale
{
public:
    explicit ScopedLocale(const std::string &name);
    ~ScopedLocale();
    bool Ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok;
};

} // namespace qortest
