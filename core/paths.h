// Folder helpers. Folders the program creates get permissions 0755, never world-writable.
#pragma once

#include <wx/string.h>

namespace qor {

// Switches wxStandardPaths to the XDG layout; called once at start-up and by the test main.
void UseXdgPaths();

// The user's documents folder (XDG_DOCUMENTS_DIR, else the home folder).
wxString DocumentsDir();

// The user's XDG data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
wxString XdgDataHome();

// The program's per-user data folder, <XDG data folder>/<application name>, created when
// missing. Its text is returned also when it cannot be made.
wxString UserDataDir();

// Creates `dir` with all missing parents, 0755. True when the folder exists afterwards.
bool MakeDirs(const wxString &dir);

// Joins a folder and a file name with the platform's separator.
wxString JoinPath(const wxString &dir, const wxString &name);

// The folder without a trailing separator (the root stays "/").
wxString StripTrailingSeparator(const wxString &dir);

} // namespace qor
