#include "core/paths.h"

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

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

wxString XdgDataHome()
{
    // The XDG rules ignore a relative value.
    wxString dir;
    if (wxGetEnv("XDG_DATA_HOME", &dir) && wxIsAbsolutePath(dir))
        return StripTrailingSeparator(dir);
    return JoinPath(JoinPath(wxFileName::GetHomeDir(), ".local"), "share");
}

wxString UserDataDir()
{
    // wx's XDG layout moves the config file but leaves the data folder at ~/.<app>.
    wxString app = wxTheApp ? wxTheApp->GetAppName() : wxString();
    if (app.empty())
        app = "QORGuidingV2";
    wxString dir = JoinPath(XdgDataHome(), app);
    // Callers report a folder they cannot write to with its name, so the text comes back
    // even when the folder cannot be made.
    MakeDirs(dir);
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
