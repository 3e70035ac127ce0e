/*
 * Settles the log folder from the stored setting, or the default without one, and caches it on
 * first request so later requests touch neither settings nor disk.
 */
#include "core/logger.h"

#include <wx/filename.h>

#include "core/configstore.h"
#include "core/paths.h"

wxString Logger::GetDefaultLogDir()
{
    wxString docs = qor::DocumentsDir();
    wxString dir = qor::JoinPath(docs, "QOR2");
    if (!qor::MakeDirs(dir))
        return docs;
    return dir;
}

wxString Logger::GetLogDir()
{
    if (m_initialized)
        return m_logDir;

    wxString dir;
    if (pConfig)
    {
        dir = pConfig->Global.GetString("/frame/LogDir", wxEmptyString);
        // A stored folder that cannot be made counts as unset, so the default below takes over.
        if (!dir.empty() && !qor::MakeDirs(dir))
            dir.clear();
    }
    if (dir.empty())
        dir = GetDefaultLogDir();

    m_logDir = dir;
    m_initialized = true;
    return m_logDir;
}

bool Logger::SetLogDir(const wxString &dir)
{
    wxString newDir = qor::StripTrailingSeparator(dir);
    // The root folder is no place for logs; it maps to the default like an empty entry.
    if (newDir == "/")
        newDir.clear();

    // An empty request cannot fail, as the default brings its own fallback.
    if (newDir.empty())
        newDir = GetDefaultLogDir();
    else if (!qor::MakeDirs(newDir))
        return false;

    m_logDir = newDir;
    if (pConfig)
        pConfig->Global.SetString("/frame/logdir", newDir);
    return true;
}

// The base class refuses any folder and changes nothing.
bool Logger::ChangeLogDir(const wxString &)
{
    return false;
}
