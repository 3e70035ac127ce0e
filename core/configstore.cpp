/*
 * Reads and writes settings as text under a section's key prefix, and opens and closes the file
 * that holds them. Each typed getter fetches the raw text through Lookup and then parses it, so a
 * missing or unparsable entry gives the caller's default. The setters turn their value into text
 * and end in WriteRaw, which writes and flushes. Global and Profile share one config object and
 * one recursive mutex, both belonging to ConfigStore. Until Initialize has opened the store,
 * getters return defaults and writes are dropped.
 */
#include "core/configstore.h"

#include <climits>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "core/configstore_internal.h"
#include "core/debuglog.h"
#include "core/numfmt.h"
#include "core/paths.h"
#include "core/qor_assert.h"

ConfigStore *pConfig = nullptr;

namespace qor::config {

bool ReadRaw(wxConfigBase *cfg, const wxString &key, wxString &out)
{
    return cfg && cfg->HasEntry(key) && cfg->Read(key, &out);
}

bool IsInt32Text(const wxString &text)
{
    // Canonical form only ("-1", "0", "42"; not "+1", "007", "-0" or " 5"), so a value
    // reported as integer reads back as the very same text.
    size_t i = 0, n = text.length();
    if (n > 0 && text[0] == '-')
        i = 1;
    // Rejects an empty text and a lone "-". Ten digits are the most a 32-bit value needs
    // (2147483647).
    if (i == n || n - i > 10)
        return false;
    if (text[i] == '0' && n - i > 1)
        return false;
    for (size_t k = i; k < n; ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    // "-0" gets past the leading-zero test above because only one digit follows the sign; "-07"
    // was already caught there.
    if (i == 1 && text[1] == '0')
        return false;
    long v;
    // Ten digits can still be too large: "2147483648" passes the checks above and fails here.
    return qor::ParseLong(text.utf8_string(), v) && v >= INT_MIN && v <= INT_MAX;
}

} // namespace qor::config

using qor::config::ReadRaw;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Integers are 32-bit signed values, as the profile file and the registry had them; a stored
// text that is not one (or lies outside 32 bits) is unreadable and yields the default.
bool ParseInt32(const wxString &raw, long &out)
{
    long v;
    if (!qor::ParseLong(raw.utf8_string(), v) || v < INT_MIN || v > INT_MAX)
        return false;
    out = v;
    return true;
}

} // namespace

// Sets fullKey even when nothing is found, because the getters log it either way. The lock is
// released on return, so parsing and logging run without it.
bool ConfigSection::Lookup(const wxString &key, wxString &fullKey, wxString &raw) const
{
    Lock lk(*LockOrDummy());
    fullKey = m_prefix + key;
    return ReadRaw(m_pConfig, fullKey, raw);
}

bool ConfigSection::GetBoolean(const wxString &key, bool defaultValue)
{
    wxString fullKey, raw;
    long v;
    bool value = defaultValue;
    // Any nonzero integer counts as true, so a stored "2" reads as true. v is set only when both
    // calls succeed.
    if (Lookup(key, fullKey, raw) && ParseInt32(raw, v))
        value = v != 0;
    Debug.AddLine("GetBoolean(\"%s\", %d) returns %d", fullKey, defaultValue ? 1 : 0, value ? 1 : 0);
    return value;
}

int ConfigSection::GetInt(const wxString &key, int defaultValue)
{
    wxString fullKey, raw;
    long v;
    int value = defaultValue;
    if (Lookup(key, fullKey, raw) && ParseInt32(raw, v))
        value = static_cast<int>(v);
    Debug.AddLine("GetInt(\"%s\", %d) returns %d", fullKey, defaultValue, value);
    return value;
}

// Has the same 32-bit limit as GetInt: a stored 3000000000 yields the default even where long is
// wider.
long ConfigSection::GetLong(const wxString &key, long defaultValue)
{
    wxString fullKey, raw;
    long v;
    long value = defaultValue;
    if (Lookup(key, fullKey, raw) && ParseInt32(raw, v))
        value = v;
    Debug.AddLine("GetLong(\"%s\", %ld) returns %ld", fullKey, defaultValue, value);
    return value;
}

double ConfigSection::GetDouble(const wxString &key, double defaultValue)
{
    wxString fullKey, raw;
    double v;
    double value = defaultValue;
    // The locale-independent form first; text from a hand-edited file may use the user's
    // decimal mark.
    if (Lookup(key, fullKey, raw) && (qor::ParseDouble(raw.utf8_string(), v) || raw.ToDouble(&v)))
        value = v;
    Debug.AddLine("GetDouble(\"%s\", %lf) returns %lf", fullKey, defaultValue, value);
    return value;
}

wxString ConfigSection::GetString(const wxString &key, const wxString &defaultValue)
{
    wxString fullKey, raw;
    wxString value = defaultValue;
    // An entry that exists with empty text returns that empty text, not the default.
    if (Lookup(key, fullKey, raw))
        value = raw;
    Debug.AddLine("GetString(\"%s\", \"%s\") returns \"%s\"", fullKey, defaultValue, value);
    return value;
}

void ConfigSection::WriteRaw(const wxString &key, const wxString &text, bool flush)
{
    Lock lk(*LockOrDummy());
    if (!m_pConfig)
        return;
    // No separator is added, so a key for the Profile section must begin with "/": "/profile/3" +
    // "/name" gives "/profile/3/name".
    m_pConfig->Write(m_prefix + key, text);
    // Every change reaches the disk at once, as it did with the registry.
    if (flush)
        m_pConfig->Flush();
}

void ConfigSection::SetBoolean(const wxString &key, bool value)
{
    WriteRaw(key, value ? "1" : "0");
}

void ConfigSection::SetInt(const wxString &key, int value)
{
    SetLong(key, value);
}

void ConfigSection::SetLong(const wxString &key, long value)
{
    WriteRaw(key, wxString(qor::FormatInt(value)));
}

void ConfigSection::SetDouble(const wxString &key, double value)
{
    WriteRaw(key, wxString(qor::FormatDouble(value)));
}

void ConfigSection::SetString(const wxString &key, const wxString &value)
{
    WriteRaw(key, value);
}

bool ConfigSection::HasEntry(const wxString &key) const
{
    Lock lk(*LockOrDummy());
    return m_pConfig && m_pConfig->HasEntry(m_prefix + key);
}

void ConfigSection::DeleteGroup(const wxString &key)
{
    Lock lk(*LockOrDummy());
    QOR_ASSERT(m_pConfig);
    if (!m_pConfig)
        return;
    m_pConfig->DeleteGroup(m_prefix + key);
    m_pConfig->Flush();
}

// Changes only the prefix of later keys; storing the choice and updating m_currentProfileId is
// left to MakeCurrent.
void ConfigSection::SetProfile(int profileId)
{
    Lock lk(*LockOrDummy());
    m_prefix = wxString::Format("/profile/%d", profileId);
}

std::recursive_mutex *ConfigSection::LockOrDummy() const
{
    // Gives callers a mutex to lock while the section has not yet been given the store's own.
    static std::recursive_mutex unopened;
    return m_lock ? m_lock : &unopened;
}

ConfigStore::ConfigStore(const wxString &configName, int instanceNumber)
    : m_configVersion(0), m_isNewConfig(false), m_currentProfileId(0)
{
    // Set before Initialize, whose calls on the sections lock through these pointers.
    Global.m_lock = &m_lock;
    Profile.m_lock = &m_lock;
    Initialize(configName, instanceNumber);
}

ConfigStore::~ConfigStore()
{
    Lock lk(m_lock);
    wxConfigBase *cfg = Global.m_pConfig;
    // Both pointers are cleared before the object goes, so neither section is left with a dangling
    // one.
    Global.m_pConfig = nullptr;
    Profile.m_pConfig = nullptr;
    if (cfg)
        cfg->Flush();
    delete cfg;
}

void ConfigStore::Initialize(const wxString &configName, int instanceNumber)
{
    wxString name = configName;
    // Instance 1 keeps the plain name; instance 2 gets "-instance2" appended and so a settings
    // file of its own.
    if (instanceNumber > 1)
        name += wxString::Format("-instance%d", instanceNumber);

    {
        Lock lk(m_lock);
        // Null on the first call. On a later one, the old store's destructor flushes it before the
        // file is looked up and read again.
        delete Global.m_pConfig;
        // The settings file cannot be written into a folder that does not exist yet.
        wxString dir = wxStandardPaths::Get().GetUserConfigDir();
        qor::MakeDirs(dir);
        m_filePath = wxFileConfig::GetLocalFileName(name, wxCONFIG_USE_LOCAL_FILE);
        // Must run before StoreFile reads the path, since it may first put a leftover save in
        // place of a missing file.
        qor::config::RecoverFile(std::string(m_filePath.fn_str()));
        wxString vendor = wxTheApp ? wxTheApp->GetVendorName() : wxString("Vintrelco");
        // The machine-wide file (read only) answers reads of entries the user's file lacks.
        auto *cfg = new qor::config::StoreFile(name, vendor, m_filePath);
        // Values are text exactly as written; no environment-variable expansion.
        cfg->SetExpandEnvVars(false);
        Global.m_pConfig = cfg;
        Profile.m_pConfig = cfg;
        Global.m_prefix = wxEmptyString;
        // Locks m_lock a second time on this thread, which is why the mutex is recursive. Profile
        // ids start at 1, so "/profile/0" only holds the place until MakeCurrent picks a profile.
        Profile.SetProfile(0);
    }

    m_isNewConfig = false;
    m_configVersion = Global.GetLong("ConfigVersion", 0);
    // A store without the entry reads as version 0 and counts as new; writing the version below
    // makes the next start find it.
    if (m_configVersion == 0)
    {
        m_isNewConfig = true;
        Debug.AddLine("Initializing a new config, m_pConfig=%p", static_cast<void *>(Global.m_pConfig));
        Global.SetLong("ConfigVersion", CURRENT_CONFIG_VERSION);
        m_configVersion = CURRENT_CONFIG_VERSION;
    }
}

wxString ConfigStore::FilePath() const
{
    return m_filePath;
}
