// Equipment profiles: the numbered groups "/profile/%d", their names, the current profile, and
// the profile file that carries one profile from one store to another.
#include "core/configstore.h"

#include <climits>
#include <cmath>
#include <wx/config.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/textfile.h>

#include "core/configstore_internal.h"
#include "core/darks_paths.h"
#include "core/debuglog.h"
#include "core/numfmt.h"
#include "core/safe_file.h"

namespace {

const char *const PROFILE_FILE_HEADER = "QOR Profile 1";

// Longer lines are not settings this program writes; they are skipped unread.
const size_t MAX_PROFILE_LINE = 65536;

enum ProfileValueType
{
    TYPE_TEXT = 1,
    TYPE_BOOL = 2,
    TYPE_INT = 3,
    TYPE_FLOAT = 4,
};

wxString DefaultProfileName()
{
    return _("My Equipment");
}

wxString ProfileGroup(int id)
{
    return wxString::Format("/profile/%d", id);
}

// A profile id is a group name in canonical decimal form, 1 or above ("07" is not profile 7).
int ParseProfileId(const wxString &name)
{
    if (name.empty() || name.length() > 10 || name[0] < '1' || name[0] > '9')
        return 0;
    for (wxUniChar c : name)
        if (c < '0' || c > '9')
            return 0;
    long v;
    if (!qor::ParseLong(name.utf8_string(), v) || v > INT_MAX)
        return 0;
    return static_cast<int>(v);
}

bool IsFieldSeparator(wxUniChar c)
{
    return c == '\t' || c == '\r' || c == '\n';
}

bool HasFieldSeparator(const wxString &s)
{
    for (wxUniChar c : s)
        if (IsFieldSeparator(c))
            return true;
    return false;
}

// A key from a profile file must stay inside the profile: one or more "/segment" parts, no
// empty, "." or ".." segment, no backslash and no control character.
bool IsSafeProfileKey(const wxString &key)
{
    if (key.length() < 2 || key[0] != '/')
        return false;
    wxString segment;
    for (size_t i = 1; i <= key.length(); ++i)
    {
        if (i == key.length() || key[i] == '/')
        {
            if (segment.empty() || segment == "." || segment == "..")
                return false;
            segment.clear();
            continue;
        }
        wxUniChar c = key[i];
        if (c == '\\' || c < 0x20 || c == 0x7f)
            return false;
        segment += c;
    }
    return true;
}

// Text that reads back as a non-finite number ("nan", "inf") would reach a reader of a double.
bool IsNonFiniteNumber(const wxString &text)
{
    double v;
    return qor::ParseDouble(text.utf8_string(), v) && !std::isfinite(v);
}

// The length of the line export writes for an entry: key, tab, a one-digit type, tab, value.
size_t ExportedLineLength(const wxString &key, const wxString &value)
{
    return key.length() + 3 + value.length();
}

wxString TrimTrailingWhite(const wxString &s)
{
    wxString t = s;
    t.Trim(true);
    return t;
}

} // namespace

std::vector<int> ConfigStore::ProfileIds()
{
    std::vector<int> ids;
    wxConfigBase *cfg = Global.m_pConfig;
    if (!cfg)
        return ids;
    ConfigPathGuard guard(cfg, m_lock, "/profile");
    wxString name;
    long cookie;
    for (bool more = cfg->GetFirstGroup(name, cookie); more; more = cfg->GetNextGroup(name, cookie))
    {
        int id = ParseProfileId(name);
        if (id > 0)
            ids.push_back(id);
    }
    return ids;
}

std::vector<ConfigStore::Setting> ConfigStore::CollectGroup(const wxString &group)
{
    std::vector<Setting> out;
    wxConfigBase *cfg = Global.m_pConfig;
    if (!cfg)
        return out;

    std::vector<wxString> groups;
    std::vector<Setting> entries;
    {
        ConfigPathGuard guard(cfg, m_lock, group);
        wxString name;
        long cookie;
        for (bool more = cfg->GetFirstGroup(name, cookie); more; more = cfg->GetNextGroup(name, cookie))
            groups.push_back(name);
        for (bool more = cfg->GetFirstEntry(name, cookie); more; more = cfg->GetNextEntry(name, cookie))
        {
            wxString value;
            cfg->Read(name, &value);
            entries.push_back({"/" + name, value});
        }
    }

    for (const wxString &g : groups)
        for (Setting &s : CollectGroup(group + "/" + g))
            out.push_back({"/" + g + s.key, s.value});
    for (Setting &s : entries)
        out.push_back(s);
    return out;
}

unsigned ConfigStore::NumProfiles()
{
    return static_cast<unsigned>(ProfileIds().size());
}

int ConfigStore::FirstProfileId()
{
    std::vector<int> ids = ProfileIds();
    return ids.empty() ? 0 : ids.front();
}

bool ConfigStore::ProfileExists(int profileId)
{
    return !Global.GetString(ProfileGroup(profileId) + "/name", wxEmptyString).empty();
}

wxString ConfigStore::GetProfileName(int profileId)
{
    wxString name = Global.GetString(ProfileGroup(profileId) + "/name", wxEmptyString);
    if (name.empty())
        name = wxString::Format("Profile %d", profileId);
    return name;
}

wxString ConfigStore::GetCurrentProfile()
{
    return GetProfileName(m_currentProfileId);
}

int ConfigStore::GetProfileId(const wxString &name)
{
    for (int id : ProfileIds())
        if (GetProfileName(id).IsSameAs(name, false))
            return id;
    return 0;
}

wxArrayString ConfigStore::ProfileNames()
{
    wxArrayString names;
    for (int id : ProfileIds())
        names.Add(GetProfileName(id));
    return names;
}

bool ConfigStore::CreateProfile(const wxString &name)
{
    if (GetProfileId(name) > 0)
        return true;

    wxConfigBase *cfg = Global.m_pConfig;
    if (!cfg)
        return true;

    int id = 1;
    {
        ConfigPathGuard guard(cfg, m_lock, "/profile");
        while (cfg->HasGroup(wxString::Format("%d", id)))
            ++id;
    }
    Global.SetString(ProfileGroup(id) + "/name", name);
    return false;
}

bool ConfigStore::CloneProfile(const wxString &destName, const wxString &srcName)
{
    int srcId = GetProfileId(srcName);
    if (srcId <= 0)
    {
        Debug.AddLine("Clone profile could not clone %s: profile not found", srcName);
        return true;
    }
    if (GetProfileId(destName) > 0)
    {
        Debug.AddLine("Clone profile could not clone %s: destination profile %s already exists", srcName, destName);
        return true;
    }
    if (CreateProfile(destName))
        return true;
    int destId = GetProfileId(destName);
    if (destId <= 0)
        return true;

    // Values are copied as their stored text, so every type (and every double) survives exactly.
    wxString destGroup = ProfileGroup(destId);
    for (const Setting &s : CollectGroup(ProfileGroup(srcId)))
        Global.WriteRaw(destGroup + s.key, s.value, false);
    Global.SetString(destGroup + "/name", destName);
    return false;
}

bool ConfigStore::RenameProfile(const wxString &oldName, const wxString &newName)
{
    if (GetProfileId(newName) > 0)
    {
        Debug.AddLine("error renaming profile %s to %s: new name already exists", oldName, newName);
        return true;
    }
    int id = GetProfileId(oldName);
    if (id > 0)
    {
        Global.SetString(ProfileGroup(id) + "/name", newName);
        return false;
    }
    Debug.AddLine("error renaming profile %s to %s: profile does not exist", oldName, newName);
    return true;
}

void ConfigStore::DeleteProfile(const wxString &name)
{
    Debug.AddLine("Delete profile %s", name);
    int id = GetProfileId(name);
    if (id <= 0)
        return;

    Global.DeleteGroup(ProfileGroup(id));

    if (NumProfiles() == 0)
    {
        Debug.AddLine("Last profile deleted... create a new one");
        CreateProfile(DefaultProfileName());
    }
    if (id == m_currentProfileId)
        MakeCurrent(FirstProfileId());
}

void ConfigStore::MakeCurrent(int profileId)
{
    m_currentProfileId = profileId;
    Profile.SetProfile(profileId);
    Global.SetInt("/currentProfile", profileId);
}

bool ConfigStore::SetCurrentProfile(const wxString &name)
{
    if (GetCurrentProfile().IsSameAs(name, false))
        return false;

    int id = GetProfileId(name);
    if (id <= 0)
    {
        CreateProfile(name);
        id = GetProfileId(name);
        if (id <= 0)
        {
            Debug.AddLine("failed to create profile [%s]!", name);
            return true;
        }
    }
    MakeCurrent(id);
    return false;
}

void ConfigStore::InitializeProfile()
{
    int id = Global.GetInt("/currentProfile", 0);
    if (id <= 0)
    {
        id = FirstProfileId();
        if (id <= 0)
        {
            wxString name = DefaultProfileName();
            CreateProfile(name);
            id = GetProfileId(name);
        }
    }
    MakeCurrent(id);
}

void ConfigStore::DeleteAll()
{
    wxConfigBase *cfg = Global.m_pConfig;
    if (cfg)
    {
        Debug.AddLine("Deleting all configuration data");
        for (int id : ProfileIds())
            qor::DeleteDarkLibraryFiles(id);
        {
            std::lock_guard<std::recursive_mutex> lk(m_lock);
            cfg->DeleteAll();
        }
        // The version stays written, so the next start does not take the reset store for a
        // first run; this run still treats it as new.
        Global.SetLong("ConfigVersion", CURRENT_CONFIG_VERSION);
        m_configVersion = CURRENT_CONFIG_VERSION;
        InitializeProfile();
    }
    m_isNewConfig = true;
}

bool ConfigStore::ExportProfile(const wxString &fileName)
{
    if (!Global.m_pConfig)
        return true;

    wxString text = wxString(PROFILE_FILE_HEADER) + "\n";
    for (const Setting &s : CollectGroup(ProfileGroup(m_currentProfileId)))
    {
        // A tab or line end inside a key or value would read back as further fields or lines.
        if (HasFieldSeparator(s.key) || HasFieldSeparator(s.value))
        {
            Debug.AddLine("ExportProfile: skipping %s, its value holds a tab or line end", s.key);
            continue;
        }
        // Import refuses such a value, and the text would end at it.
        if (s.value.find('\0') != wxString::npos)
        {
            Debug.AddLine("ExportProfile: skipping %s, its value holds a NUL character", s.key);
            continue;
        }
        int type = qor::config::IsInt32Text(s.value) ? TYPE_INT : TYPE_TEXT;
        text += s.key + wxString::Format("\t%d\t", type) + s.value + "\n";
    }

    // The caller reports the failure its own way.
    if (int err = qor::WriteFileSafely(std::string(fileName.fn_str()), std::string(text.utf8_str())))
    {
        Debug.AddLine("ExportProfile: %s not written: %s", fileName, wxSysErrorMsgStr(err));
        return true;
    }
    return false;
}

bool ConfigStore::ImportLine(const wxString &line)
{
    // Fields are separated by runs of tabs (and line ends), so no field is ever empty.
    size_t pos = 0, len = line.length();
    auto skipSeparators = [&]() {
        while (pos < len && IsFieldSeparator(line[pos]))
            ++pos;
    };
    auto nextField = [&]() {
        size_t start = pos;
        while (pos < len && !IsFieldSeparator(line[pos]))
            ++pos;
        return line.Mid(start, pos - start);
    };

    skipSeparators();
    wxString key = nextField();
    if (key.empty())
        return false;
    if (key.IsSameAs("/name", false))
        return false; // the profile is named after the file
    if (!IsSafeProfileKey(key))
    {
        Debug.AddLine("bad key '%s' in file; line = %s", key, line);
        return true;
    }

    skipSeparators();
    wxString typeField = nextField();
    skipSeparators();
    wxString value = TrimTrailingWhite(line.Mid(pos));

    long type;
    if (!qor::ParseLong(typeField.utf8_string(), type))
    {
        Debug.AddLine("bad type '%s' in file; line = %s", typeField, line);
        return true;
    }

    // The settings file cannot hold a NUL: wxFileConfig would write the entry's line only up to
    // it, without its line end, and the line after it would be lost.
    if (value.find('\0') != wxString::npos)
    {
        Debug.AddLine("bad value for '%s' in file: it holds a NUL character", key);
        return true;
    }

    long n;
    double d;
    wxString stored;
    switch (type)
    {
    case TYPE_TEXT:
        if (IsNonFiniteNumber(value))
        {
            Debug.AddLine("non-finite number '%s' in file; line = %s", value, line);
            return true;
        }
        stored = value;
        break;
    case TYPE_BOOL:
        if (!qor::ParseLong(value.utf8_string(), n))
        {
            Debug.AddLine("bad bool val '%s' in file; line = %s", value, line);
            return true;
        }
        stored = n != 0 ? "1" : "0";
        break;
    case TYPE_INT:
        if (!qor::ParseLong(value.utf8_string(), n) || n < INT_MIN || n > INT_MAX)
        {
            Debug.AddLine("bad int val '%s' in file; line = %s", value, line);
            return true;
        }
        stored = qor::FormatInt(n);
        break;
    case TYPE_FLOAT:
        if (!qor::ParseDouble(value.utf8_string(), d) || !std::isfinite(d))
        {
            Debug.AddLine("bad float val '%s' in file; line = %s", value, line);
            return true;
        }
        stored = qor::FormatDouble(d);
        break;
    default:
        Debug.AddLine("bad type '%s' in file; line = %s", typeField, line);
        return true;
    }

    // A number may be written back longer than it was read ("1e5" as "100000"): the line
    // export writes for the entry must still be one import reads.
    if (ExportedLineLength(key, stored) > MAX_PROFILE_LINE)
    {
        Debug.AddLine("skipping '%s' of profile file: written back, its line would be longer than %zu characters", key,
                      MAX_PROFILE_LINE);
        return true;
    }
    Profile.WriteRaw(key, stored, false);
    return false;
}

bool ConfigStore::ImportProfile(const wxString &fileName)
{
    wxTextFile file;
    bool opened;
    {
        wxLogNull quiet; // the failure is logged below
        opened = wxFileName::FileExists(fileName) && file.Open(fileName);
    }
    if (!opened)
    {
        Debug.AddLine("Cannot open file '%s'.", fileName);
        return true;
    }
    if (file.GetLineCount() == 0 || file.GetLine(0) != PROFILE_FILE_HEADER)
    {
        Debug.AddLine("invalid profile file '%s'", fileName);
        return true;
    }

    wxString name = wxFileName(fileName).GetName();

    // A profile of the same name is replaced whole. It keeps its id, so its dark library and
    // defect map stay with it rather than passing to whichever profile gets the id later.
    int id = GetProfileId(name);
    if (id > 0)
    {
        Global.DeleteGroup(ProfileGroup(id));
        Global.SetString(ProfileGroup(id) + "/name", name);
    }
    else
        CreateProfile(name);
    if (SetCurrentProfile(name))
        return true;

    for (size_t i = 1; i < file.GetLineCount(); ++i)
    {
        const wxString &line = file.GetLine(i);
        if (line.length() > MAX_PROFILE_LINE)
        {
            Debug.AddLine("skipping line %zu of profile file '%s': longer than %zu characters", i + 1, fileName,
                          MAX_PROFILE_LINE);
            continue;
        }
        ImportLine(line);
    }
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        Global.m_pConfig->Flush();
    }
    return false;
}
