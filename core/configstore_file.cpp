// The settings file on disk. wxFileConfig keeps the settings in memory and reads the files;
// the store writes the user's file itself, through the program's safe writer, because
// wxFileConfig's own save unlinks the old file before it renames the new one into place, and
// a kill between the two loses every setting.
#include <algorithm>
#include <cerrno>
#include <set>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <wx/convauto.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/textfile.h>

#include "core/configstore_internal.h"
#include "core/debuglog.h"
#include "core/host_alert.h"
#include "core/safe_file.h"

namespace qor::config {

namespace {

// Earlier versions left their temporary settings files as ".<name>.<hash>.tmp".
const char OLD_TEMP_SUFFIX[] = ".tmp";

bool EndsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The assertion handler in place before the store began to read files with such lines.
wxAssertHandler_t s_outerAssertHandler = nullptr;

// wxFileConfig asserts on a nameless entry, and on a group header that repeats an earlier one
// (it then takes the later header for the group's line, which is harmless).
void SwallowOddLines(const wxString &file, int line, const wxString &func, const wxString &cond, const wxString &msg)
{
    if (file.EndsWith("fileconf.cpp") &&
        (cond == "!strName.empty()" || msg.Contains("changing line for a non-root group")))
        return;
    if (s_outerAssertHandler)
        s_outerAssertHandler(file, line, func, cond, msg);
}

// The lines wxFileConfig's reading asserts on, with their numbers as wxFileConfig counts them.
struct OddLine
{
    int number;
    const char *what;
};

// A name as wxFileConfig reads it: a backslash takes the next character as it is and is
// dropped itself, as is a backslash at the end.
wxString UnescapedName(const wxString &text)
{
    wxString name;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && ++i == text.size())
            break;
        name += text[i];
    }
    return name;
}

// Group paths as wxFileConfig tells groups apart: part by part, without regard to case.
struct GroupPathLess
{
    bool operator()(const wxArrayString &a, const wxArrayString &b) const
    {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (int c = a[i].CmpNoCase(b[i]))
                return c < 0;
        return a.size() < b.size();
    }
};

// Reads the file as wxFileConfig does (the same decoding, lines ended by "\n", "\r\n" or
// "\r", each seen up to a NUL) and finds the lines its reading asserts on: an entry whose
// name comes out empty (nothing but blanks, or a lone backslash, before the first "=" that is
// not escaped), and, in the user's file, the header of a group that had one before (the root
// group's aside). The converter is shared because wxFileConfig decodes both files with one,
// whose guess at the encoding the first file read makes.
std::vector<OddLine> OddLines(const wxString &path, wxMBConv &conv, bool userFile,
                              std::set<wxArrayString, GroupPathLess> &headers)
{
    std::vector<OddLine> odd;
    wxLogNull quiet; // wxFileConfig reports what is wrong with the file itself
    wxTextFile file(path);
    if (!wxFileExists(path) || !file.Open(conv))
        return odd;
    for (size_t n = 0; n < file.GetLineCount(); ++n)
    {
        const wxString line = file[n].BeforeFirst('\0');
        const size_t size = line.size();
        size_t start = 0;
        while (start < size && wxIsspace(line[start]))
            ++start;
        if (start == size || line[start] == ';' || line[start] == '#')
            continue;
        const int number = static_cast<int>(n) + 1;
        if (line[start] == '[')
        {
            size_t end = start;
            for (;;)
            {
                if (++end < size && line[end] == ']')
                    break;
                if (end < size && line[end] == '\\')
                    ++end;
                if (end >= size)
                    break;
            }
            if (end >= size || !userFile)
                continue;
            wxArrayString parts;
            wxSplitPath(parts, "/" + UnescapedName(line.substr(start + 1, end - start - 1)));
            if (!parts.empty() && !headers.insert(parts).second)
                odd.push_back({number, "repeats a group header: its entries join that group"});
            continue;
        }
        size_t end = start;
        while (end < size && line[end] != '=')
        {
            if (line[end] == '\\' && ++end == size)
                break;
            ++end;
        }
        if (end < size && UnescapedName(line.substr(start, end - start).Trim()).empty())
            odd.push_back({number, "skipped: no key before \"=\""});
    }
    return odd;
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

NamelessEntryLines::NamelessEntryLines(const wxString &userPath, const wxString &globalPath) : m_hasNameless(false)
{
    std::string text, user(userPath.fn_str());
    // wxFileConfig writes a line back only up to a NUL byte, and without its line end, so the
    // next line would be lost in the next save. No setting can hold one: the user's file is
    // saved once without them before it is read.
    if (qor::ReadWholeFile(user, text) == 0 && text.find('\0') != std::string::npos)
    {
        size_t before = text.size();
        text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
        int err = WriteFileAtomically(user, text);
        Debug.AddLine("settings file %s: %zu NUL bytes removed%s", userPath, before - text.size(),
                      err ? wxString(" in memory only: ") + wxSysErrorMsgStr(err) : wxString());
    }
    // In wxFileConfig's order: the machine-wide file first.
    wxConvAuto conv;
    std::set<wxArrayString, GroupPathLess> headers;
    for (const wxString *path : {&globalPath, &userPath})
        for (const OddLine &line : OddLines(*path, conv, path == &userPath, headers))
        {
            Debug.AddLine("settings file %s line %d %s", *path, line.number, line.what);
            m_hasNameless = true;
        }
    if (m_hasNameless)
        s_outerAssertHandler = wxSetAssertHandler(&SwallowOddLines);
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

int WriteFileAtomically(const std::string &path, const std::string &content)
{
    return qor::WriteFileSafely(path, content, 0600);
}

void RecoverFile(const std::string &path)
{
    std::string dir = qor::FolderOf(path);
    std::string name = path.substr(dir.size());
    std::string oldPrefix = "." + name + ".";
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return;
    struct Temp
    {
        std::string name;
        std::string hash;
    };
    std::vector<Temp> temps;
    while (dirent *e = readdir(d))
    {
        std::string entry = e->d_name, target, hash;
        if (qor::ParseTempName(entry, target, hash))
        {
            if (target == name && qor::IsStaleSave(dir + entry))
                temps.push_back({entry, hash});
        }
        else if (entry.size() > oldPrefix.size() + strlen(OLD_TEMP_SUFFIX) &&
                 entry.compare(0, oldPrefix.size(), oldPrefix) == 0 && EndsWith(entry, OLD_TEMP_SUFFIX))
            temps.push_back({entry, entry.substr(oldPrefix.size(), entry.size() - oldPrefix.size() -
                                                                       strlen(OLD_TEMP_SUFFIX))});
    }
    closedir(d);

    struct stat st;
    bool missing = lstat(path.c_str(), &st) != 0 && errno == ENOENT;
    std::string best;
    time_t bestTime = 0;
    for (const Temp &t : temps)
    {
        std::string full = dir + t.name;
        std::string content;
        struct stat ts;
        // Only a whole file of ours can stand in for a settings file that went missing; any
        // other leftover of a killed save is removed.
        if (missing && !t.hash.empty() && lstat(full.c_str(), &ts) == 0 && S_ISREG(ts.st_mode) &&
            qor::ReadWholeFile(full, content) == 0 && qor::ContentHash(content) == t.hash && (best.empty() || ts.st_mtime > bestTime))
        {
            if (!best.empty())
                unlink((dir + best).c_str());
            best = t.name;
            bestTime = ts.st_mtime;
            continue;
        }
        unlink(full.c_str());
    }
    if (best.empty())
        return;
    if (rename((dir + best).c_str(), path.c_str()) == 0)
    {
        Debug.AddLine("settings file %s taken back from %s", wxString(path), wxString(best));
        qor::SyncFolder(dir);
    }
}

StoreFile::StoreFile(const wxString &appName, const wxString &vendor, const wxString &path)
    : NamelessEntryLines(path, GetGlobalFileName(appName)),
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
        if (int err = qor::ReadWholeFile(m_path, onDisk))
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
