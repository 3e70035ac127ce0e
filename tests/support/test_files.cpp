#include "support/test_files.h"

#include <wx/dir.h>
#include <wx/ffile.h>

namespace qortest {

wxString ReadFile(const wxString &path)
{
    wxFFile f(path, "r");
    wxString text;
    if (f.IsOpened())
        f.ReadAll(&text, wxConvUTF8);
    return text;
}

std::vector<wxString> FilesIn(const wxString &dir)
{
    std::vector<wxString> names;
    wxDir d(dir);
    wxString name;
    if (d.IsOpened())
        for (bool more = d.GetFirst(&name, wxEmptyString, wxDIR_FILES); more; more = d.GetNext(&name))
            names.push_back(name);
    return names;
}

} // namespace qortest
