/*
 * Builds the failure texts from a prefix, the source file's stem, the line and the reason, as in
 * "Throw from fits:42->no data"; the two public functions differ only in the prefix.
 */
#include "core/error_info.h"

#include "core/qor_assert.h"

namespace qor {

static wxString Compose(const char *prefix, const char *file, int line, const wxString &reason)
{
    char stem[128];
    SourceStem(file, stem, sizeof(stem));
    wxString s(prefix);
    s << wxString::FromUTF8(stem) << ":" << line << "->" << reason;
    return s;
}

wxString ErrorText(const char *file, int line, const wxString &reason)
{
    return Compose("Error thrown from ", file, line, reason);
}

wxString ThrowText(const char *file, int line, const wxString &reason)
{
    return Compose("Throw from ", file, line, reason);
}

} // namespace qor
