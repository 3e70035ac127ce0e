// Pieces shared by the settings store's own source files; not for use elsewhere.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/string.h>

namespace qor::config {

// The stored text of an entry; false when there is no store or no such entry.
bool ReadRaw(wxConfigBase *cfg, const wxString &key, wxString &out);

// True when the text is a 32-bit integer in canonical decimal form; the store reports such
// entries as integers and every other entry as text.
bool IsInt32Text(const wxString &text);

// The settings file's save: qor::WriteFileSafely, readable by the user alone.
int WriteFileAtomically(const std::string &path, const std::string &content);

// At opening, before the file is read: when it is missing and a whole temporary file of a
// killed save is beside it, that one takes its place. Every other leftover temporary file of
// the settings file goes.
void RecoverFile(const std::string &path);

// Looks through the settings files for the lines wxFileConfig asserts on while it reads them:
// entries whose name comes out empty ("=x", "\\ =x") and group headers that repeat an earlier
// one. Each is logged; while any is there, the store's reading swallows those assertions, and
// the store drops the nameless entries once read (a repeated group's entries stay in it). NUL
// bytes, which wxFileConfig would write back cutting lines short, are removed from the user's
// file before it is read.
class NamelessEntryLines
{
protected:
    NamelessEntryLines(const wxString &userPath, const wxString &globalPath);
    ~NamelessEntryLines();
    // Once the files are read: the assertion handler back as it was, the entries gone.
    void DropNamelessEntries(wxFileConfig &cfg);

    bool m_hasNameless;
};

// The settings in memory, read from the user's file (and the machine-wide one); Flush writes
// the user's file with WriteFileAtomically, and only when its text changed. A file that exists
// but cannot be read is never written over. The first failure of a run of failures raises one
// alert.
class StoreFile : private NamelessEntryLines, public wxFileConfig
{
public:
    StoreFile(const wxString &appName, const wxString &vendor, const wxString &path);
    ~StoreFile() override;

    bool Flush(bool currentOnly = false) override;
    bool DeleteAll() override;

private:
    // The user's file as it would be written now.
    std::string Text();
    void Alert(const wxString &text);

    std::string m_path;
    std::string m_written; // the text on disk when m_inSync
    bool m_inSync;
    wxString m_unreadable; // why the existing file could not be read; empty when it could
    bool m_alerted;
};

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
