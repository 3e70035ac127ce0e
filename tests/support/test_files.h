// Reading back the files a test made.
#pragma once

#include <vector>

#include <wx/string.h>

namespace qortest {

// The whole file as UTF-8 text; empty when it cannot be opened.
wxString ReadFile(const wxString &path);

// The names of the plain files directly in `dir`; empty when the folder cannot be opened.
std::vector<wxString> FilesIn(const wxString &dir);

} // namespace qortest
