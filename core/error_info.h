// The program's failure convention: a function raises a text naming the source file (without
// extension), the line and the reason, catches it itself, writes it to the debug log and
// returns true. "Throw from " also serves early exits that are no fault.
#pragma once

#include <wx/string.h>

namespace qor {

wxString ErrorText(const char *file, int line, const wxString &reason);
wxString ThrowText(const char *file, int line, const wxString &reason);

} // namespace qor

#define ERROR_INFO(reason) ::qor::ErrorText(__FILE__, __LINE__, reason)
#define THROW_INFO(reason) ::qor::ThrowText(__FILE__, __LINE__, reason)
// Where the log line must carry a fixed line number (clients and users key on it).
#define ERROR_INFO_AT(line, reason) ::qor::ErrorText(__FILE__, line, reason)

// Marks a caught message that is only there to be seen in a debugger.
#define POSSIBLY_UNUSED(x) (void)(x)
