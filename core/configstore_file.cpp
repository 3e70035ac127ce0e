// The settings file on disk. wxFileConfig keeps the settings in memory and reads the files;
// the store writes the user's file itself, because wxFileConfig's own save unlinks the old
// file before it renames the new one into place, and a kill between the two loses every
// setting.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <wx/intl.h>
#include <wx/mstream.h>

#include "core/configstore_internal.h"
#include "core/debuglog.h"
#include "core/host_alert.h"

namespace qor::config {

namespace {

struct PathParts
{
    std::string dir;  // with a trailing "/", or empty for the current folder
    std::string name; // the file name alone
};

PathParts Split(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string TempPrefix(const PathParts &p)
{
    return "." + p.name + ".";
}

const char TEMP_SUFFIX[] = ".tmp";

uint64_t Fnv1a(const std::string &text)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text)
    {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string HashText(const std::string &content)
{
    char buf[17];
    snprintf(buf, sizeof(buf), "%016llx", static_cast<unsigned long long>(Fnv1a(content)));
    return buf;
}

bool EndsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The whole file, or the error that stopped reading it.
int ReadWhole(const std::string &path, std::string &out)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    out.clear();
    char buf[65536];
    for (;;)
    {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            int err = errno;
            close(fd);
            return err;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return 0;
}

int WriteAll(int fd, const std::string &content)
{
    size_t done = 0;
    while (done < content.size())
    {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Makes a rename in the folder survive a power cut. Some file systems cannot sync a folder;
// the file itself is in place by then, so that is only logged.
void SyncFolder(const std::string &dir)
{
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0)
        Debug.AddLine("settings folder %s not synced: %s", wxString(dir), wxSysErrorMsgStr(errno));
    if (fd >= 0)
        close(fd);
}

// The assertion handler in place before the store began to read files with nameless lines.
wxAssertHandler_t s_outerAssertHandler = nullptr;

void SwallowNamelessEntry(const wxString &file, int line, const wxString &func, const wxString &cond,
                          const wxString &msg)
{
    if (cond == "!strName.empty()" && file.EndsWith("fileconf.cpp"))
        return;
    if (s_outerAssertHandler)
        s_outerAssertHandler(file, line, func, cond, msg);
}

// wxFileConfig's reading: a line whose first character after leading blanks is "=" holds a key
// of nothing.
std::vector<int> NamelessLineNumbers(const std::string &text)
{
    std::vector<int> numbers;
    int number = 1;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        size_t first = text.find_first_not_of(" \t\r", pos);
        if (first < end && text[first] == '=')
            numbers.push_back(number);
        pos = end + 1;
        ++number;
    }
    return numbers;
}

void DropNamelessIn(wxFileConfig &cfg, const wxString &group)
{
    cfg.SetPath(group);
    cfg.DeleteEntry(wxEmptyString, false);
    std::vector<wxString> groups;
    wxString name;
    long index = 0;
    for (bool more = cfg.GetFirstGroup(name, index); more; more = cfg.GetNextGroup(name, index))
        groups.push_back(name);
    for (const wxString &g : groups)
        DropNamelessIn(cfg, (group == "/" ? group : group + "/") + g);
}

} // namespace

NamelessEntryLines::NamelessEntryLines(const std::vector<std::string> &paths) : m_hasNameless(false)
{
    for (const std::string &path : paths)
    {
        std::string text;
        if (ReadWhole(path, text) != 0)
            continue;
        for (int number : NamelessLineNumbers(text))
        {
            Debug.AddLine("settings file %s line %d skipped: no key before \"=\"", wxString::FromUTF8(path), number);
            m_hasNameless = true;
        }
    }
    if (m_hasNameless)
        s_outerAssertHandler = wxSetAssertHandler(&SwallowNamelessEntry);
}

void NamelessEntryLines::DropNamelessEntries(wxFileConfig &cfg)
{
    if (!m_hasNameless)
        return;
    wxSetAssertHandler(s_outerAssertHandler);
    m_hasNameless = false;
    wxString path = cfg.GetPath();
    DropNamelessIn(cfg, "/");
    cfg.SetPath(path.empty() ? wxString("/") : path);
}

NamelessEntryLines::~NamelessEntryLines()
{
    if (m_hasNameless)
        wxSetAssertHandler(s_outerAssertHandler);
}

std::string TempPathFor(const std::string &path, const std::string &content)
{
    PathParts p = Split(path);
    return p.dir + TempPrefix(p) + HashText(content) + TEMP_SUFFIX;
}

int WriteFileAtomically(const std::string &path, const std::string &content)
{
    PathParts p = Split(path);
    std::string temp = TempPathFor(path, content);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno;
    int err = WriteAll(fd, content);
    if (!err && fsync(fd) != 0)
        err = errno;
    if (close(fd) != 0 && !err)
        err = errno;
    // Renamed over the old file, never after removing it: at every moment one of the two is
    // there whole.
    if (!err && rename(temp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err)
    {
        unlink(temp.c_str());
        return err;
    }
    SyncFolder(p.dir);
    return 0;
}

void RecoverFile(const std::string &path)
{
    PathParts p = Split(path);
    std::string prefix = TempPrefix(p);
    DIR *d = opendir(p.dir.empty() ? "." : p.dir.c_str());
    if (!d)
        return;
    std::vector<std::string> temps;
    while (dirent *e = readdir(d))
    {
        std::string name = e->d_name;
        if (name.size() > prefix.size() + strlen(TEMP_SUFFIX) && name.compare(0, prefix.size(), prefix) == 0 &&
            EndsWith(name, TEMP_SUFFIX))
            temps.push_back(name);
    }
    closedir(d);

    struct stat st;
    bool missing = lstat(path.c_str(), &st) != 0 && errno == ENOENT;
    std::string best;
    time_t bestTime = 0;
    for (const std::string &name : temps)
    {
        std::string full = p.dir + name;
        std::string hash = name.substr(prefix.size(), name.size() - prefix.size() - strlen(TEMP_SUFFIX));
        std::string content;
        struct stat ts;
        // Only a whole file of ours can stand in for a settings file that went missing in a
        // save; any other leftover of a killed save is removed.
        if (missing && lstat(full.c_str(), &ts) == 0 && S_ISREG(ts.st_mode) && ReadWhole(full, content) == 0 &&
            HashText(content) == hash && (best.empty() || ts.st_mtime > bestTime))
        {
            if (!best.empty())
                unlink((p.dir + best).c_str());
            best = name;
            bestTime = ts.st_mtime;
            continue;
        }
        unlink(full.c_str());
    }
    if (best.empty())
        return;
    if (rename((p.dir + best).c_str(), path.c_str()) == 0)
    {
        Debug.AddLine("settings file %s taken back from %s", wxString(path), wxString(best));
        SyncFolder(p.dir);
    }
}

StoreFile::StoreFile(const wxString &appName, const wxString &vendor, const wxString &path)
    : NamelessEntryLines({std::string(path.fn_str()), std::string(GetGlobalFileName(appName).fn_str())}),
      wxFileConfig(appName, vendor, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE),
      m_path(path.fn_str()), m_inSync(false), m_alerted(false)
{
    DropNamelessEntries(*this);
    // Nothing is ever written by wxFileConfig itself.
    DisableAutoSave();

    // A file that is there but cannot be read opened as an empty store: writing that over it
    // would replace every setting the user has with defaults.
    struct stat st;
    std::string onDisk;
    if (lstat(m_path.c_str(), &st) == 0)
    {
        if (int err = ReadWhole(m_path, onDisk))
        {
            m_unreadable = wxSysErrorMsgStr(err);
            Debug.AddLine("settings file %s cannot be read: %s", path, m_unreadable);
            Alert(wxString::Format(_("Your settings changes are not being saved: the settings file %s cannot be "
                                     "read (%s)."),
                                   path, m_unreadable));
            return;
        }
        m_written = Text();
        m_inSync = true;
    }
}

StoreFile::~StoreFile()
{
    Flush();
}

std::string StoreFile::Text()
{
    wxMemoryOutputStream out;
    Save(out, wxConvUTF8);
    std::string text(out.GetLength(), '\0');
    if (!text.empty())
        out.CopyTo(text.data(), text.size());
    return text;
}

bool StoreFile::Flush(bool)
{
    std::string text = Text();
    if (m_inSync && text == m_written)
        return true;
    if (!m_unreadable.empty())
        return false;

    if (int err = WriteFileAtomically(m_path, text))
    {
        wxString reason = wxSysErrorMsgStr(err);
        Debug.AddLine("settings file %s not saved: %s", wxString::FromUTF8(m_path), reason);
        Alert(wxString::Format(_("Your settings changes are not being saved: the settings file %s cannot be "
                                 "written (%s)."),
                               wxString::FromUTF8(m_path), reason));
        return false;
    }
    m_written = text;
    m_inSync = true;
    m_alerted = false;
    return true;
}

bool StoreFile::DeleteAll()
{
    // wxFileConfig removes the file and starts afresh. A kill before the next save then loses
    // only what was being deleted anyway. An unreadable file the user chose to reset is gone
    // too, so the store may write again.
    bool ok = wxFileConfig::DeleteAll();
    struct stat st;
    if (lstat(m_path.c_str(), &st) != 0 && errno == ENOENT)
    {
        m_unreadable.clear();
        m_inSync = false;
    }
    return ok;
}

void StoreFile::Alert(const wxString &text)
{
    // Once until a save succeeds again, however many settings are written meanwhile.
    if (m_alerted)
        return;
    m_alerted = true;
    qor::RaiseAlertLater(text);
}

} // namespace qor::config
