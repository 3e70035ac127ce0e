/*
 * Finds or builds a locale with a decimal comma and switches the process to a locale for a scope.
 * CommaLocale tries the installed names first and calls localedef only when none loads.
 */
#include "support/locale_helper.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace qortest {

static bool Available(const char *name)
{
    locale_t l = newlocale(LC_ALL_MASK, name, nullptr);
    if (!l)
        return false;
    freelocale(l);
    return true;
}

std::string CommaLocale(const std::string &scratchDir)
{
    for (const char *n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (Available(n))
            return n;
    std::string out = scratchDir + "/locales";
    std::string cmd = "mkdir -p '" + out + "' && localedef -i de_DE -f UTF-8 '" + out +
                      "/de_DE.UTF-8' >/dev/null 2>&1";
    // localedef exits non-zero on mere warnings; whether the locale loads is what counts.
    (void) !system(cmd.c_str());
    // LOCPATH stays set after the return, because the caller's later setlocale needs it too.
    setenv("LOCPATH", out.c_str(), 1);
    return Available("de_DE.UTF-8") ? "de_DE.UTF-8" : "";
}

ScopedLocale::ScopedLocale(const std::string &name)
{
    const char *old = setlocale(LC_ALL, nullptr);
    // Copied, since the next setlocale may overwrite the returned string.
    m_old = old ? old : "C";
    m_ok = setlocale(LC_ALL, name.c_str()) != nullptr;
}

ScopedLocale::~ScopedLocale()
{
    setlocale(LC_ALL, m_old.c_str());
}

} // namespace qortest
