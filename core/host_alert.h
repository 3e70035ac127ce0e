// Alerts that code below the main frame raises for the user. The main frame installs its
// alert bar here; until then (and in tests without a frame) alerts go to the debug log.
#pragma once

#include <wx/defs.h>
#include <wx/string.h>

namespace qor {

using AlertHandler = void (*)(const wxString &message, int iconFlags);

// Installs a handler (nullptr restores the default); returns the previous one.
AlertHandler SetAlertHandler(AlertHandler handler);

// Safe from any thread; the handler is responsible for reaching the GUI thread.
void RaiseAlert(const wxString &message, int iconFlags = wxICON_EXCLAMATION);

// Raises the alert from the event loop rather than at once, for callers deep inside code that
// must not re-enter a window (a failing log line, a failing settings save) and for alerts
// raised while the program starts, before the main frame has installed its handler.
void RaiseAlertLater(const wxString &message, int iconFlags = wxICON_EXCLAMATION);

} // namespace qor
