// The settings store: one hierarchical key-value store seen through a Global section (keys
// from the root) and a Profile section (keys under the current profile's "/profile/%d").
// Key and group names are matched without regard to letter case.
#pragma once

#include <mutex>
#include <vector>

#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/string.h>

class wxConfigBase;

class ConfigSection
{
public:
    wxConfigBase *m_pConfig; // owned by the store; null before it is opened
    wxString m_prefix;

    ConfigSection() : m_pConfig(nullptr), m_lock(nullptr) {}

    // Each getter logs "Get...(\"full key\", default) returns value" to the debug log.
    bool GetBoolean(const wxString &key, bool defaultValue);
    int GetInt(const wxString &key, int defaultValue);
    long GetLong(const wxString &key, long defaultValue);
    double GetDouble(const wxString &key, double defaultValue);
    wxString GetString(const wxString &key, const wxString &defaultValue);

    void SetBoolean(const wxString &key, bool value);
    void SetInt(const wxString &key, int value);
    void SetLong(const wxString &key, long value);
    void SetDouble(const wxString &key, double value);
    void SetString(const wxString &key, const wxString &value);

    bool HasEntry(const wxString &key) const;
    void DeleteGroup(const wxString &key);
    void SetProfile(int profileId);

private:
    friend class ConfigStore;
    // Stores the text of prefix + key; `flush` false lets a batch of writes share one flush.
    void WriteRaw(const wxString &key, const wxString &text, bool flush = true);
    // Under the store's lock: the full key and its stored text; false when there is none.
    bool Lookup(const wxString &key, wxString &fullKey, wxString &raw) const;
    std::recursive_mutex *LockOrDummy() const;
    std::recursive_mutex *m_lock; // the store's lock, shared by both sections
};

class ConfigStore
{
public:
    static const int CURRENT_CONFIG_VERSION = 2001;

    int m_configVersion;
    bool m_isNewConfig;
    int m_currentProfileId;
    ConfigSection Global;
    ConfigSection Profile;

    ConfigStore(const wxString &configName, int instanceNumber);
    ~ConfigStore();
    ConfigStore(const ConfigStore &) = delete;
    ConfigStore &operator=(const ConfigStore &) = delete;

    void Initialize(const wxString &configName, int instanceNumber);

    // Full path of the settings file in use.
    wxString FilePath() const;

    // Profiles are the groups "/profile/<id>" (id 1 and up); names compare without regard to
    // case. Operations that can fail return true on failure (CreateProfile: the name exists).
    unsigned NumProfiles();
    int FirstProfileId();
    bool ProfileExists(int profileId);
    wxString GetProfileName(int profileId);
    wxString GetCurrentProfile();
    int GetProfileId(const wxString &name);
    wxArrayString ProfileNames();
    bool CreateProfile(const wxString &name);
    bool CloneProfile(const wxString &destName, const wxString &srcName);
    bool RenameProfile(const wxString &oldName, const wxString &newName);
    void DeleteProfile(const wxString &name);
    bool SetCurrentProfile(const wxString &name);
    void InitializeProfile();
    // Deletes every setting and every profile's dark library and defect map; the store then
    // counts as new for this run only.
    void DeleteAll();
    // The current profile to a "QOR Profile 1" text file, and such a file (outside input: bad
    // lines are logged and skipped) back into a profile named after the file, made current.
    bool ExportProfile(const wxString &fileName);
    bool ImportProfile(const wxString &fileName);

private:
    struct Setting
    {
        wxString key; // relative to the walked group, beginning with "/"
        wxString value;
    };

    // Ids of the numeric groups under "/profile", in the store's enumeration order.
    std::vector<int> ProfileIds();
    // Every entry below `group` (absolute), subgroups first at each level.
    std::vector<Setting> CollectGroup(const wxString &group);
    void MakeCurrent(int profileId);
    // One line of a profile file into the current profile (unflushed); true when rejected.
    bool ImportLine(const wxString &line);

    std::recursive_mutex m_lock;
    wxString m_filePath;
};

extern ConfigStore *pConfig;
