#include "core/paths.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

namespace qor {

void UseXdgPaths()
{
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
}

wxString DocumentsDir()
{
    wxString dir = wxStandardPaths::Get().GetDocumentsDir();
    if (dir.empty())
        dir = wxFileName::GetHomeDir();
    return StripTrailingSeparator(dir);
}

wxString UserDataDir()
{
    wxString dir = wxStandardPaths::Get().GetUserLocalDataDir();
    if (!MakeDirs(dir))
        return wxEmptyString;
    return dir;
}

bool MakeDirs(const wxString &dir)
{
    if (dir.empty())
        return false;
    if (wxFileName::DirExists(dir))
        return true;
    return wxFileName::Mkdir(dir, 0755, wxPATH_MKDIR_FULL) && wxFileName::DirExists(dir);
}

wxString JoinPath(const wxString &dir, const wxString &name)
{
    if (dir.empty())
        return name;
    wxFileName fn(wxFileName::DirName(dir));
    return fn.GetPathWithSep() + name;
}

wxString StripTrailingSeparator(const wxString &dir)
{
    wxString d = dir;
    while (d.length() > 1 && wxFileName::IsPathSeparator(d.Last()))
        d.RemoveLast();
    return d;
}

} // namespace qor
