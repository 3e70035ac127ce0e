// Pieces shared by the settings store's own source files; not for use elsewhere.
#pragma once

#include <mutex>

#include <wx/config.h>
#include <wx/string.h>

namespace qor::config {

// The stored text of an entry; false when there is no store or no such entry.
bool ReadRaw(wxConfigBase *cfg, const wxString &key, wxString &out);

// True when the text is a 32-bit integer in canonical decimal form; the store reports such
// entries as integers and every other entry as text.
bool IsInt32Text(const wxString &text);

} // namespace qor::config

// Holds the store's lock and a current path for as long as it lives, so a walk over groups
// cannot be disturbed by another thread's reads, and puts the old path back at the end.
class ConfigPathGuard
{
public:
    ConfigPathGuard(wxConfigBase *cfg, std::recursive_mutex &lock, const wxString &path)
        : m_lock(lock), m_pConfig(cfg), m_oldPath(cfg->GetPath())
    {
        m_pConfig->SetPath(path);
    }
    ~ConfigPathGuard() { m_pConfig->SetPath(m_oldPath); }
    ConfigPathGuard(const ConfigPathGuard &) = delete;
    ConfigPathGuard &operator=(const ConfigPathGuard &) = delete;

private:
    std::lock_guard<std::recursive_mutex> m_lock;
    wxConfigBase *m_pConfig;
    wxString m_oldPath;
};
