#include "support/test_files.h"

#include <cstdio>
#include <string>

#include <wx/dir.h>
#include <wx/ffile.h>

namespace qortest {

wxString ReadFile(const wxString &path)
{
    // Read in pieces to the end: a log that a worker still writes to grows while it is read,
    // which wxFFile::ReadAll takes for a fault (it asks for the length twice).
    std::string bytes;
    wxFFile f(path, "rb");
    if (!f.IsOpened())
        return wxString();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f.fp())) > 0)
        bytes.append(buf, n);
    // A character the writer has only half written yet is left for the next read.
    for (int cut = 0; cut < 4 && cut <= int(bytes.size()); ++cut)
    {
        wxString text = wxString::FromUTF8(bytes.data(), bytes.size() - cut);
        if (!text.empty() || bytes.size() == size_t(cut))
            return text;
    }
    return wxString();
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
