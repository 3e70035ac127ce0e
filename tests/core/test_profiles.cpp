// Equipment profiles: ids, names, the current profile, resetting the store, and the profile
// file written by export and read (as outside input) by import.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/ffile.h>
#include <wx/filename.h>

#include "core/configstore.h"
#include "core/darks_paths.h"
#include "core/debuglog.h"
#include "core/paths.h"
#include "support/fixture.h"

namespace {

// Tests the equipment profiles kept in the configuration store, from choosing ids through rename,
// clone, delete and reset to the text file that export writes and import reads. Tests often seed
// raw keys under /profile/N through Global, call the store, and then check the return value, the
// stored keys and the debug log. Create, rename, clone, select, export and import return true on
// failure, so EXPECT_FALSE around them marks a success. The tests share the global pConfig, which
// Reopen replaces to show what was really saved. The export round trip writes and checks its
// values from one table of samples.
class ProfilesTest : public qortest::QorTest
{
protected:
    // Looks up pConfig on each call, so it follows Reopen. A reference kept from before Reopen
    // would dangle.
    ConfigStore &Store() { return *pConfig; }
    ConfigSection &Global() { return pConfig->Global; }

    // Writes the key directly, so a test can set up ids that CreateProfile would not hand out,
    // such as 1 and 3 with a gap at 2.
    void Name(int id, const wxString &name) { Global().SetString(wxString::Format("/profile/%d/name", id), name); }
    // The fallback text tells a missing name apart from an empty one.
    wxString StoredName(int id) { return Global().GetString(wxString::Format("/profile/%d/name", id), "<none>"); }

    // Acts as a restart: the old store is destroyed before the new one opens the same settings, so
    // what is read afterwards came from storage and not from memory. No profile is selected here;
    // a test that needs one calls InitializeProfile next.
    void Reopen()
    {
        delete pConfig;
        pConfig = new ConfigStore("QORGuidingV2", 1);
    }

    // Searches the whole log so far, so a match can stem from an earlier step of the same test.
    bool LogHas(const wxString &text) const { return ReadDebugLog().Find(text) != wxNOT_FOUND; }

    // Binary mode keeps line ends and NUL bytes as given. The file is closed when f goes out of
    // scope, before the caller opens the path.
    wxString WriteFile(const wxString &name, const std::string &bytes)
    {
        wxString path = TempPath(name);
        wxFFile f(path, "wb");
        f.Write(bytes.data(), bytes.size());
        return path;
    }

    // Reads in binary mode and by length, so carriage returns and NUL bytes stay visible to the
    // comparison.
    std::string ReadBytes(const wxString &path)
    {
        wxFFile f(path, "rb");
        std::string s(static_cast<size_t>(f.Length()), '\0');
        f.Read(s.data(), s.size());
        return s;
    }
};

TEST_F(ProfilesTest, IdsAreTheLowestFreeNumberAndOnlyNumericGroupsCount)
{
    Name(1, "Rig");
    Name(3, "Travel");
    Global().SetInt("/profile/4/camera/gain", 5); // a group without a name is still a profile
    // None of these is the plain decimal form of a positive number: 07 has a leading zero, and -1
    // and +3 carry a sign. Were +3 read as a number, it would be confused with the real profile 3.
    for (const char *junk : {"abc", "07", "0", "-1", "+3"})
        Global().SetString(wxString::Format("/profile/%s/name", junk), "junk");

    EXPECT_EQ(Store().NumProfiles(), 3u);
    EXPECT_EQ(Store().FirstProfileId(), 1);
    EXPECT_TRUE(Store().ProfileExists(3));
    // Group 4 is counted above but has no name entry, so it does not exist by this test, while
    // GetProfileName makes up a name from its id.
    EXPECT_FALSE(Store().ProfileExists(4));
    EXPECT_EQ(Store().GetProfileName(4), "Profile 4");
    // Names are looked up without regard to case. Zero can mean "not found" because ids start at
    // 1.
    EXPECT_EQ(Store().GetProfileId("TRAVEL"), 3);
    EXPECT_EQ(Store().GetProfileId("junk"), 0);
    EXPECT_EQ(Store().GetProfileId("nothing"), 0);

    // With 1, 3 and 4 taken, the first new profile fills the gap at 2 and the next one gets 5. The
    // nameless group 4 blocks its number too.
    EXPECT_FALSE(Store().CreateProfile("New"));
    EXPECT_EQ(Store().GetProfileId("New"), 2);
    EXPECT_FALSE(Store().CreateProfile("Newer"));
    EXPECT_EQ(Store().GetProfileId("Newer"), 5);
    wxArrayString names = Store().ProfileNames();
    EXPECT_EQ(names.size(), 5u);
    for (const char *n : {"Rig", "New", "Travel", "Profile 4", "Newer"})
        EXPECT_NE(names.Index(n), wxNOT_FOUND) << n;

    // Names clash without regard to case.
    EXPECT_TRUE(Store().CreateProfile("rIG"));
    EXPECT_EQ(Store().NumProfiles(), 5u);
}

TEST_F(ProfilesTest, RenameRefusesTakenAndUnknownNames)
{
    Name(1, "Rig");
    Name(2, "Other");
    // The name clashes with the profile's own, as case is ignored, so a change of case alone is
    // refused.
    EXPECT_TRUE(Store().RenameProfile("Rig", "rig"));
    EXPECT_TRUE(LogHas("error renaming profile Rig to rig: new name already exists\n"));
    EXPECT_TRUE(Store().RenameProfile("Rig", "OTHER"));
    EXPECT_TRUE(Store().RenameProfile("Ghost", "Spirit"));
    EXPECT_TRUE(LogHas("error renaming profile Ghost to Spirit: profile does not exist\n"));
    EXPECT_EQ(StoredName(1), "Rig");

    // The old name is matched without regard to case as well: rig finds Rig.
    EXPECT_FALSE(Store().RenameProfile("rig", "Observatory"));
    EXPECT_EQ(StoredName(1), "Observatory");
}

TEST_F(ProfilesTest, CloneCopiesEveryNestedSettingExactly)
{
    Name(1, "Src");
    Global().SetString("/profile/1/camera/name", "  spaced  ");
    // This is the double next to 0.7, so a copy made through shortened text would come back as a
    // different number.
    Global().SetDouble("/profile/1/scope/GuideAlgorithm/X/Hysteresis/Aggression", 0.7000000000000001);
    Global().SetInt("/profile/1/scope/GuideAlgorithm/X/Hysteresis/MinMove", -3);
    Global().SetBoolean("/profile/1/scope/Enabled", true);
    // Takes id 2, so the clone must land on 3.
    Name(2, "Other");

    EXPECT_FALSE(Store().CloneProfile("Copy", "src"));
    int id = Store().GetProfileId("Copy");
    ASSERT_EQ(id, 3);
    wxString g = "/profile/3";
    EXPECT_EQ(Global().GetString(g + "/camera/name", ""), "  spaced  ");
    EXPECT_EQ(Global().GetDouble(g + "/scope/GuideAlgorithm/X/Hysteresis/Aggression", 0), 0.7000000000000001);
    EXPECT_EQ(Global().GetInt(g + "/scope/GuideAlgorithm/X/Hysteresis/MinMove", 0), -3);
    EXPECT_TRUE(Global().GetBoolean(g + "/scope/Enabled", false));
    // The name is the one entry that must differ from the source, although it lies in the copied
    // group.
    EXPECT_EQ(StoredName(3), "Copy");
    EXPECT_EQ(StoredName(1), "Src");

    EXPECT_TRUE(Store().CloneProfile("Again", "Missing"));
    EXPECT_TRUE(LogHas("Clone profile could not clone Missing: profile not found\n"));
    EXPECT_TRUE(Store().CloneProfile("other", "Src"));
    EXPECT_TRUE(LogHas("Clone profile could not clone Src: destination profile other already exists\n"));
    // Both refused clones left no half-made profile behind.
    EXPECT_EQ(Store().NumProfiles(), 3u);
}

TEST_F(ProfilesTest, CurrentProfileFollowsSelectionAndDeletion)
{
    Store().InitializeProfile(); // an empty store gets the default profile
    EXPECT_EQ(Store().m_currentProfileId, 1);
    EXPECT_EQ(Store().GetCurrentProfile(), "My Equipment");
    EXPECT_EQ(Global().GetInt("/currentProfile", 0), 1);

    EXPECT_FALSE(Store().SetCurrentProfile("Scope B")); // created on the way
    EXPECT_EQ(Store().m_currentProfileId, 2);
    EXPECT_EQ(Store().Profile.m_prefix, "/profile/2");
    EXPECT_FALSE(Store().SetCurrentProfile("my equipment"));
    EXPECT_EQ(Global().GetInt("/currentProfile", 0), 1);
    // Makes Scope B current again, so that the deletion below hits the current profile.
    EXPECT_FALSE(Store().SetCurrentProfile("Scope B"));

    // Deleting the current profile makes the first remaining one current.
    Store().Profile.SetInt("/camera/gain", 9);
    Store().DeleteProfile("SCOPE B");
    EXPECT_TRUE(LogHas("Delete profile SCOPE B\n"));
    EXPECT_FALSE(Global().HasEntry("/profile/2/camera/gain"));
    EXPECT_EQ(Store().m_currentProfileId, 1);
    EXPECT_EQ(Global().GetInt("/currentProfile", 0), 1);
    // An unknown name is ignored: nothing is removed and the current profile stays.
    Store().DeleteProfile("Nobody");
    EXPECT_EQ(Store().NumProfiles(), 1u);

    // Deleting the last one creates the default again.
    Store().DeleteProfile("My Equipment");
    EXPECT_TRUE(LogHas("Last profile deleted... create a new one\n"));
    EXPECT_EQ(Store().NumProfiles(), 1u);
    EXPECT_EQ(Store().GetCurrentProfile(), "My Equipment");
    EXPECT_EQ(Global().GetInt("/currentProfile", 0), Store().m_currentProfileId);

    // At start-up the stored id is taken as it is; without one, the first profile.
    Name(7, "Seven");
    // The id is stored directly, without selecting the profile, so the new store can know it just
    // from the saved key.
    Global().SetInt("/currentProfile", 7);
    Reopen();
    pConfig->InitializeProfile();
    EXPECT_EQ(pConfig->m_currentProfileId, 7);
    EXPECT_EQ(pConfig->Profile.m_prefix, "/profile/7");
    // Zero stands for no stored choice, as no profile has that id.
    pConfig->Global.SetInt("/currentProfile", 0);
    pConfig->InitializeProfile();
    EXPECT_EQ(pConfig->m_currentProfileId, pConfig->FirstProfileId());
}

TEST_F(ProfilesTest, DeleteAllRemovesDarkFilesOfExistingProfilesAndStaysKnown)
{
    Name(2, "Two");
    Name(5, "Five");
    Global().SetString("/frame/LogDir", "/x");
    std::vector<wxString> files;
    // Id 7 gets files but no group in the store. Its files must survive, which shows that deletion
    // goes by the store's profiles and not by what lies in the folder.
    for (int id : {2, 5, 7})
        for (const wxString &f : {qor::DarkLibraryFileName(id), qor::DefectMapFileName(id),
                                  qor::MasterDarkFileName(id), qor::FilteredMasterDarkFileName(id)})
        {
            // The temporary file object closes at the end of this statement, so the file is
            // complete before DeleteAll looks for it.
            wxFFile(f, "w").Write("x");
            files.push_back(f);
        }
    // Under the XDG data folder, not a dot folder in HOME.
    EXPECT_EQ(qor::DarkLibraryFileName(2),
              TempPath("home/.local/share/QORGuidingV2/darks_defects/QOR2_dark_lib_2.fit"));

    // Cleared first, so that the true value checked below can come from DeleteAll alone.
    pConfig->m_isNewConfig = false;
    Store().DeleteAll();
    EXPECT_TRUE(LogHas("Deleting all configuration data\n"));
    EXPECT_TRUE(LogHas("Removing dark library file: " + qor::DarkLibraryFileName(5) + "\n"));
    EXPECT_TRUE(LogHas("Removing defect map file: " + qor::DefectMapFileName(2) + "\n"));
    for (int id : {2, 5})
    {
        EXPECT_FALSE(wxFileExists(qor::DarkLibraryFileName(id)));
        EXPECT_FALSE(wxFileExists(qor::DefectMapFileName(id)));
        EXPECT_TRUE(wxFileExists(qor::MasterDarkFileName(id))) << "master darks stay";
        EXPECT_TRUE(wxFileExists(qor::FilteredMasterDarkFileName(id)));
    }
    EXPECT_TRUE(wxFileExists(qor::DarkLibraryFileName(7))) << "not a profile of this store";
    EXPECT_TRUE(wxFileExists(qor::DefectMapFileName(7)));

    EXPECT_TRUE(pConfig->m_isNewConfig);
    EXPECT_FALSE(Global().HasEntry("/frame/LogDir"));
    EXPECT_EQ(Store().NumProfiles(), 1u);
    EXPECT_EQ(Store().GetCurrentProfile(), "My Equipment");

    // The next start is not a first run again.
    Reopen();
    // DeleteAll must leave enough in storage for the next start to recognise the store; otherwise
    // this flag would be set again.
    EXPECT_FALSE(pConfig->m_isNewConfig);
    EXPECT_EQ(pConfig->m_configVersion, 2001);
}

// Settings of one profile as the tests write them, read back through the typed getters.
struct Sample
{
    const char *key;
    enum Kind
    {
        TEXT,
        INT,
        BOOL,
        DOUBLE
    } kind;
    // Used by TEXT rows; the other kinds use number. A double holds each 32-bit int exactly, so
    // 2147483647 survives the cast back.
    wxString text;
    double number;
};

// Values that a careless round trip would change: leading spaces, an empty string, digits that
// must stay text (007), and 0.1 + 0.2, which needs 17 digits to come back as the same double.
// Trailing spaces are left out because import drops them. No value equals the fallback that
// ExpectSamples passes, so a missing key cannot pass for a match; keep to that when adding rows.
const Sample SAMPLES[] = {
    {"/camera/gain", Sample::INT, "", -1},
    {"/camera/name", Sample::TEXT, "  Cam \u00e9 inner  spaces", 0},
    {"/camera/empty", Sample::TEXT, "", 0},
    {"/camera/zeros", Sample::TEXT, "007", 0},
    {"/scope/GuideAlgorithm/X/Hysteresis/Aggression", Sample::DOUBLE, "", 0.1 + 0.2},
    {"/scope/GuideAlgorithm/X/Hysteresis/MinMove", Sample::DOUBLE, "", 1e-7},
    {"/scope/Big", Sample::DOUBLE, "", 1e300},
    {"/scope/CalibrationDuration", Sample::INT, "", 2147483647},
    {"/guider/Enabled", Sample::BOOL, "", 1},
};

// The kind picks the setter, and so the type under which export finds the value.
void WriteSamples(ConfigSection &p)
{
    for (const Sample &s : SAMPLES)
        switch (s.kind)
        {
        case Sample::TEXT: p.SetString(s.key, s.text); break;
        case Sample::INT: p.SetInt(s.key, static_cast<int>(s.number)); break;
        case Sample::BOOL: p.SetBoolean(s.key, s.number != 0); break;
        case Sample::DOUBLE: p.SetDouble(s.key, s.number); break;
        }
}

// Doubles are compared with exact equality on purpose: the text form must lose no bits.
void ExpectSamples(ConfigSection &p)
{
    for (const Sample &s : SAMPLES)
        switch (s.kind)
        {
        case Sample::TEXT: EXPECT_EQ(p.GetString(s.key, "?"), s.text) << s.key; break;
        case Sample::INT: EXPECT_EQ(p.GetInt(s.key, 0), static_cast<int>(s.number)) << s.key; break;
        case Sample::BOOL: EXPECT_EQ(p.GetBoolean(s.key, false), s.number != 0) << s.key; break;
        case Sample::DOUBLE: EXPECT_EQ(p.GetDouble(s.key, 0), s.number) << s.key; break;
        }
}

TEST_F(ProfilesTest, ExportThenImportRestoresTheProfile)
{
    ASSERT_FALSE(Store().SetCurrentProfile("Rig"));
    WriteSamples(Store().Profile);
    // Kept out of the samples because it does not come back as written: the three trailing spaces
    // are gone after import.
    Store().Profile.SetString("/camera/trailing", "value   ");
    wxString path = TempPath("Rig.qor");
    ASSERT_FALSE(Store().ExportProfile(path));

    std::string text = ReadBytes(path);
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("QOR Profile 1\n", 0), 0u);
    // A line holds key, type number and value, separated by tabs. Here -1 is an integer of type 3,
    // while 007 below is text of type 1 and keeps its zeros. The boolean set to true is written as
    // type 3 with value 1, and GetBoolean still reads it back as true.
    EXPECT_NE(text.find("\n/camera/gain\t3\t-1\n"), std::string::npos);
    EXPECT_NE(text.find("\n/camera/zeros\t1\t007\n"), std::string::npos);
    EXPECT_NE(text.find("\n/name\t1\tRig\n"), std::string::npos);
    EXPECT_NE(text.find("\n/guider/Enabled\t3\t1\n"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Subgroups come before the entries of their parent group.
    EXPECT_LT(text.find("/scope/GuideAlgorithm/X/Hysteresis/"), text.find("/scope/Big"));

    // Into a fresh store: the profile is created from the file's name and made current.
    Store().DeleteAll();
    // DeleteAll left the default profile current. This value shows later that import filled a
    // profile of its own and did not write into the one that was current.
    Store().Profile.SetString("/camera/name", "in the default profile");
    ASSERT_FALSE(Store().ImportProfile(path));
    EXPECT_EQ(Store().GetCurrentProfile(), "Rig");
    EXPECT_EQ(Store().NumProfiles(), 2u);
    ExpectSamples(Store().Profile);
    EXPECT_EQ(Store().Profile.GetString("/camera/trailing", "?"), "value");
    EXPECT_EQ(Global().GetString("/profile/1/camera/name", ""), "in the default profile");

    Reopen(); // the import reached the file
    pConfig->InitializeProfile();
    EXPECT_EQ(pConfig->GetCurrentProfile(), "Rig");
    ExpectSamples(pConfig->Profile);
}

TEST_F(ProfilesTest, ExportSkipsValuesThatWouldSplitIntoFieldsOrLines)
{
    ASSERT_FALSE(Store().SetCurrentProfile("Rig"));
    // Written out as it is, the tab would add fields to the line, and the line end in the next
    // value would start a second line that import takes for a valid entry, /other with text y.
    Store().Profile.SetString("/a/tab", "x\t/injected\t3\t1");
    Store().Profile.SetString("/a/newline", "x\n/other\t1\ty");
    // The length of 3 is needed, since without it the string would end at the NUL and hold just x.
    Store().Profile.SetString("/a/nul", wxString("x\0y", 3)); // the text would end there
    Store().Profile.SetString("/a/ok", "fine");
    wxString path = TempPath("Rig.qor");
    ASSERT_FALSE(Store().ExportProfile(path));

    std::string text = ReadBytes(path);
    EXPECT_EQ(text.find("injected"), std::string::npos);
    EXPECT_EQ(text.find("/other"), std::string::npos);
    // Skipping a value does not stop the export; the entries around it are still written.
    EXPECT_NE(text.find("/a/ok\t1\tfine\n"), std::string::npos);
    EXPECT_TRUE(LogHas("ExportProfile: skipping /a/tab, its value holds a tab or line end\n"));
    EXPECT_TRUE(LogHas("ExportProfile: skipping /a/newline"));
    EXPECT_TRUE(LogHas("ExportProfile: skipping /a/nul, its value holds a NUL character\n"));
    EXPECT_NE(text.find("\n/name\t1\tRig\n"), std::string::npos);

    // A folder that does not exist makes the export fail; it is not created.
    EXPECT_TRUE(Store().ExportProfile(TempPath("no/such/folder/x.qor")));
}

TEST_F(ProfilesTest, ImportLogsAndSkipsEveryMalformedLine)
{
    Name(1, "Other");
    Global().SetString("/frame/LogDir", "/safe");
    Global().SetInt("/currentProfile", 1);

    struct Bad
    {
        std::string line;
        std::string log; // empty: skipped without a word
    };
    // Each row is one line and the start of its expected message. 2147483648 is one more than the
    // largest 32-bit int. Joined to /profile/2, the key /../1/name would resolve to
    // /profile/1/name and rename another profile, so dot parts are refused. A number that is not
    // finite is refused even as text. Name entries are passed over in any letter case. The literal
    // with \x01 is split because the b would otherwise be read as a further hex digit.
    const std::vector<Bad> bad = {
        {"/camera/gain\t3\tabc", "bad int val 'abc' in file; line = /camera/gain\t3\tabc"},
        {"/camera/gain\t3\t2147483648", "bad int val '2147483648' in file"},
        {"/camera/gain\t3\t1.5", "bad int val '1.5' in file"},
        {"/guider/on\t2\tyes", "bad bool val 'yes' in file; line = /guider/on\t2\tyes"},
        {"/scope/x\t4\t1,5", "bad float val '1,5' in file; line = /scope/x\t4\t1,5"},
        {"/scope/x\t4\tnan", "bad float val 'nan' in file"},
        {"/scope/x\t4\t-inf", "bad float val '-inf' in file"},
        {"/scope/x\t1\tinf", "non-finite number 'inf' in file"},
        {"/scope/x\tx\t1", "bad type 'x' in file; line = /scope/x\tx\t1"},
        {"/scope/x\t7\t1", "bad type '7' in file; line = /scope/x\t7\t1"},
        {"/scope/x", "bad type '' in file; line = /scope/x"},
        {"/../../frame/LogDir\t1\t/evil", "bad key '/../../frame/LogDir' in file"},
        {"/../1/name\t1\tHacked", "bad key '/../1/name' in file"},
        {"/a/./b\t1\tx", "bad key '/a/./b' in file"},
        {"/a//b\t1\tx", "bad key '/a//b' in file"},
        {"/a/\t1\tx", "bad key '/a/' in file"},
        {"camera/gain\t3\t1", "bad key 'camera/gain' in file"},
        {"/a\\b\t1\tx", "bad key '/a\\b' in file"},
        {"/a\x01" "b\t1\tx", "bad key '/a\x01" "b' in file"},
        {"/NAME\t1\tRenamed", ""},
        {"/Name\t1\t", ""},
        {"", ""},
        {"\t\t", ""},
        {"/long\t1\t" + std::string(70000, 'y'), "skipping line 26 of profile file"},
    };
    std::string file = "QOR Profile 1\n/first\t3\t1\n";
    for (const Bad &b : bad)
        file += b.line + "\n";
    // These lines are unusual but valid: a run of tabs counts as one separator, tabs before the
    // key are ignored, and a key may hold spaces, an equals sign and brackets. They follow the
    // overlong line to show that reading resumes at the right place.
    file += "/camera/gain\t3\t42\n/scope/x\t4\t1e+06\n/guider/on\t2\t5\n\t/lead/tabs\t\t1\t keep lead  \n"
            "/odd/My Cam = [1]/x\t1\tv\n";
    wxString path = WriteFile("Imported.qor", file);

    // Bad lines cost their own entry and do not fail the import.
    ASSERT_FALSE(Store().ImportProfile(path));
    wxString log = ReadDebugLog();
    for (const Bad &b : bad)
    {
        if (!b.log.empty())
        {
            EXPECT_NE(log.Find(wxString::FromUTF8(b.log)), wxNOT_FOUND) << b.log;
        }
    }

    // Good lines on both sides of the bad ones were imported.
    ConfigSection &p = Store().Profile;
    EXPECT_EQ(Store().GetCurrentProfile(), "Imported");
    EXPECT_EQ(p.GetInt("/first", 0), 1);
    EXPECT_EQ(p.GetInt("/camera/gain", 0), 42);
    EXPECT_EQ(p.GetDouble("/scope/x", 0), 1e6);
    // The file gives 5 for this boolean; a number other than zero reads as true.
    EXPECT_TRUE(p.GetBoolean("/guider/on", false));
    // The value keeps its leading space and loses the trailing ones.
    EXPECT_EQ(p.GetString("/lead/tabs", "?"), " keep lead");
    EXPECT_EQ(p.GetString("/odd/My Cam = [1]/x", "?"), "v");
    EXPECT_FALSE(p.HasEntry("/long"));
    // This key would exist if /a/./b or /a//b had been tidied up instead of refused.
    EXPECT_FALSE(p.HasEntry("/a/b"));

    // Nothing outside the imported profile moved, and its name is the file's.
    EXPECT_EQ(Global().GetString("/frame/LogDir", ""), "/safe");
    EXPECT_EQ(StoredName(1), "Other");
    // The file name decides, not the lines /NAME and /Name inside the file.
    EXPECT_EQ(StoredName(2), "Imported");
    EXPECT_EQ(Store().NumProfiles(), 2u);
}

TEST_F(ProfilesTest, WhatImportTakesExportsAndImportsBackTheSame)
{
    // A NUL would cut the settings file's line short and lose the next; a number may be
    // written back longer than it was read, past the longest line import reads.
    const std::string atLimit(65536 - 5, 'v');   // "/t\t1\t" and it: the longest line read
    // The key has 65530 characters and the rest 6, together 65536, so the line can be read. The
    // number is written back with more characters than the three of 1e5, which pushes the line
    // over the limit, so import must turn the entry down at once.
    const std::string longKey = "/" + std::string(65529, 'k'); // with "\t4\t1e5": the longest too
    std::string file = "QOR Profile 1\n/nul\t1\ta" + std::string(1, '\0') + "b\n/after\t3\t7\n/t\t1\t" + atLimit +
                       "\n" + longKey + "\t4\t1e5\n/f\t4\t1e5\n";
    ASSERT_FALSE(Store().ImportProfile(WriteFile("Round.qor", file)));
    ConfigSection &p = Store().Profile;
    // The entry is dropped whole, not cut to a, and the line after it is still read.
    EXPECT_FALSE(p.HasEntry("/nul"));
    EXPECT_TRUE(LogHas("bad value for '/nul' in file: it holds a NUL character\n"));
    EXPECT_EQ(p.GetInt("/after", 0), 7);
    EXPECT_EQ(p.GetString("/t", "").length(), atLimit.size());
    EXPECT_FALSE(p.HasEntry(longKey));
    EXPECT_TRUE(LogHas("of profile file: written back, its line would be longer than 65536 characters\n"));
    // The same number under a short key is taken, so it was the length that ruled out the long
    // one.
    EXPECT_EQ(p.GetDouble("/f", 0), 1e5);

    wxString once = TempPath("once.qor"), twice = TempPath("twice.qor");
    ASSERT_FALSE(Store().ExportProfile(once));
    std::string exported = ReadBytes(once);
    EXPECT_NE(exported.find("\n/after\t3\t7\n"), std::string::npos);
    // Reusing the file name Round replaces the same profile, so the name line in both exports is
    // equal too.
    ASSERT_FALSE(Store().ImportProfile(WriteFile("Round.qor", exported)));
    ASSERT_FALSE(Store().ExportProfile(twice));
    // The first export may differ from the handmade file, but from then on import and export must
    // change no byte.
    EXPECT_EQ(ReadBytes(twice), exported);
}

TEST_F(ProfilesTest, ImportRefusesFilesWithoutTheExactFirstLine)
{
    Name(1, "Rig");
    Global().SetInt("/profile/1/camera/gain", 5);
    Store().InitializeProfile();
    // One header each for another number, other letter case, a space after, a space before and an
    // empty line: the match is exact, with no trimming.
    for (const std::string header : {"QOR Profile 2", "qor profile 1", "QOR Profile 1 ", " QOR Profile 1", ""})
    {
        // The file is named after the existing profile, so an import that cleared the profile
        // before checking the header would lose the gain of 5 tested below.
        wxString path = WriteFile("Rig.qor", header + "\n/camera/gain\t3\t9\n");
        EXPECT_TRUE(Store().ImportProfile(path)) << header;
        EXPECT_TRUE(LogHas("invalid profile file '" + path + "'\n"));
    }
    EXPECT_TRUE(Store().ImportProfile(TempPath("missing.qor")));
    EXPECT_TRUE(LogHas("Cannot open file '" + TempPath("missing.qor") + "'.\n"));
    EXPECT_EQ(Global().GetInt("/profile/1/camera/gain", 0), 5);
    EXPECT_EQ(Store().NumProfiles(), 1u);
}

TEST_F(ProfilesTest, ImportReadsForeignLineEndsAndByteOrderMarks)
{
    struct Case
    {
        const char *name;
        std::string bytes;
    };
    // The mark FF FE announces UTF-16 with the low byte first, so each ASCII character is followed
    // by a zero byte.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("QOR Profile 1\r\n/camera/gain\t3\t7\r\n"))
        utf16 += std::string{c, '\0'};
    // The name serves as file name and thus as the expected profile name. The Utf8Bom row also
    // lacks a final line end, so its last line must count without one.
    const Case cases[] = {
        {"CrLf", "QOR Profile 1\r\n/camera/gain\t3\t7\r\n"},
        {"Cr", "QOR Profile 1\r/camera/gain\t3\t7\r"},
        {"Utf8Bom", "\xEF\xBB\xBFQOR Profile 1\n/camera/gain\t3\t7"},
        {"Utf16", utf16},
    };
    for (const Case &c : cases)
    {
        ASSERT_FALSE(Store().ImportProfile(WriteFile(wxString(c.name) + ".qor", c.bytes))) << c.name;
        EXPECT_EQ(Store().GetCurrentProfile(), c.name);
        EXPECT_EQ(Store().Profile.GetInt("/camera/gain", 0), 7) << c.name;
    }
}

TEST_F(ProfilesTest, ImportReplacesAProfileOfTheSameNameWhole)
{
    Name(1, "Keep");
    Name(2, "Spare");
    Name(3, "rig");
    Global().SetInt("/profile/3/camera/gain", 5);
    Global().SetInt("/profile/3/camera/old", 1);
    Global().SetInt("/currentProfile", 1);
    // Makes Keep current, so the later switch to id 3 is the import's doing.
    Store().InitializeProfile();
    // Were the old profile deleted and a new one created, the import would get the lowest free id,
    // 2, instead of 3.
    Store().DeleteProfile("Spare"); // id 2 is free now

    ASSERT_FALSE(Store().ImportProfile(WriteFile("Rig.qor", "QOR Profile 1\n/camera/gain\t3\t9\n")));
    // Same id, so the replaced profile's dark library stays with it.
    EXPECT_EQ(Store().GetProfileId("Rig"), 3);
    // The spelling comes from the file name: rig becomes Rig.
    EXPECT_EQ(StoredName(3), "Rig");
    EXPECT_EQ(Store().m_currentProfileId, 3);
    EXPECT_EQ(Global().GetInt("/currentProfile", 0), 3);
    EXPECT_EQ(Store().Profile.GetInt("/camera/gain", 0), 9);
    // The old settings are replaced, not merged with the new ones.
    EXPECT_FALSE(Store().Profile.HasEntry("/camera/old"));
    EXPECT_EQ(Store().NumProfiles(), 2u);
}

} // namespace
