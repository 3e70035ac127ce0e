// The settings store on a real file: typed reads with their log lines, defaults on failure,
// case-insensitive names, new-store detection and what a reopened store sees.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <cmath>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include "core/configstore.h"
#include "core/configstore_internal.h"
#include "core/debuglog.h"
#include "core/host_alert.h"
#include "core/safe_file.h"
#include "support/fixture.h"
#include "support/saver_child.h"
#include "support/test_files.h"

namespace {

// Runs the settings store against real files and checks both what it returns and what reaches the
// disk. Tests write through the Global or Profile section, then close the store and open the same
// file again to see what was kept. Those that plant their own file content delete the store first,
// so that it cannot write over the planted bytes, and leave a fresh one for the fixture to delete.
// Failures are provoked by killed child processes, a file size limit and missing permissions. The
// alerts they raise are collected by a handler once pending events are processed.
class ConfigStoreTest : public qortest::QorTest
{
protected:
    // Closes the fixture's store and opens the same file again.
    void Reopen(int instance = 1)
    {
        // The old store goes first, so the new one can know only what is on disk. References to
        // the old store's sections dangle after this and must be taken again.
        delete pConfig;
        pConfig = new ConfigStore("QORGuidingV2", instance);
    }

    // Searches the whole log so far, so a line written earlier in the same test matches as well.
    bool LogHas(const wxString &text) const { return ReadDebugLog().Find(text) != wxNOT_FOUND; }
};

TEST_F(ConfigStoreTest, ValuesSurviveAReopenedStoreExactly)
{
    ConfigSection &g = pConfig->Global;
    pConfig->Profile.SetProfile(3);
    ConfigSection &p = pConfig->Profile;

    // 0.1 and 1/3 have no exact binary form, so they show any lost digit; 5e-324 is the smallest
    // subnormal, and -0.0 has a sign to lose.
    const double doubles[] = {0.1, 1.0 / 3.0, -2.5e-300, 1e300, 123456789.125, -0.0, 5e-324};
    for (size_t i = 0; i < std::size(doubles); ++i)
        p.SetDouble(wxString::Format("/d/%zu", i), doubles[i]);
    // Each text but the first holds something a line-based file could alter: edge blanks, line
    // breaks, escapes, quotes, variable and format marks, non-ASCII letters, a separator with a
    // comment mark, or nothing.
    const wxString texts[] = {"plain",  "  lead and trail  ", "tab\there", "two\nlines", "back\\slash",
                              "\"quoted\"", "$HOME and %s and %n", "caf\u00e9 \u2609", "a=b; #c", ""};
    for (size_t i = 0; i < std::size(texts); ++i)
        g.SetString(wxString::Format("/t/%zu", i), texts[i]);
    g.SetBoolean("/b/on", true);
    g.SetBoolean("/b/off", false);
    p.SetInt("/i/neg", -1);
    p.SetLong("/i/min", INT_MIN);
    p.SetLong("/i/max", INT_MAX);

    Reopen(); // nothing was closed in between: each write reached the file at once
    ConfigSection &g2 = pConfig->Global;
    // The new store does not carry over the profile picked before, so it is selected again before
    // the values are read.
    pConfig->Profile.SetProfile(3);
    ConfigSection &p2 = pConfig->Profile;
    EXPECT_FALSE(pConfig->m_isNewConfig);
    EXPECT_EQ(pConfig->m_configVersion, 2001);
    for (size_t i = 0; i < std::size(doubles); ++i)
    {
        double back = p2.GetDouble(wxString::Format("/d/%zu", i), 42.0);
        EXPECT_EQ(back, doubles[i]) << i;
        // -0.0 and 0.0 compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(back), std::signbit(doubles[i])) << i;
    }
    // The default "?" tells a stored empty text from a missing entry.
    for (size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(g2.GetString(wxString::Format("/t/%zu", i), "?"), texts[i]) << i;
    EXPECT_TRUE(g2.GetBoolean("/b/on", false));
    EXPECT_FALSE(g2.GetBoolean("/b/off", true));
    EXPECT_EQ(p2.GetInt("/i/neg", 0), -1);
    EXPECT_EQ(p2.GetLong("/i/min", 0), INT_MIN);
    EXPECT_EQ(p2.GetLong("/i/max", 0), INT_MAX);
    EXPECT_EQ(p2.GetInt("/d/0", 7), 7) << "a double is no integer";
    EXPECT_TRUE(wxFileName(pConfig->FilePath()).GetFullPath().StartsWith(TempDir()));
}

TEST_F(ConfigStoreTest, GettersLogEveryReadAndFallBackToTheirDefault)
{
    ConfigSection &g = pConfig->Global;
    g.SetString("/v/five", "5");
    g.SetString("/v/abc", "abc");
    g.SetString("/v/big", "5000000000");
    g.SetString("/v/hex", "0x10");
    g.SetString("/v/half", "2.5");
    g.SetString("/v/low", "-2147483648");
    // This has to come before the reads below, since each of them puts the name in the log.
    EXPECT_FALSE(LogHas("/v/five")) << "setters write no log line";

    struct Case
    {
        std::function<void()> read;
        const char *line;
    };
    // An integer read wants plain decimal text within 32 bits. "5000000000" gives the default even
    // through GetLong, "0x10" and "2.5" give it too, while "-2147483648" just fits. For a boolean,
    // 5 counts as true and "abc" falls back to the default.
    const Case cases[] = {
        {[&] { EXPECT_TRUE(g.GetBoolean("/v/five", false)); }, "GetBoolean(\"/v/five\", 0) returns 1"},
        {[&] { EXPECT_TRUE(g.GetBoolean("/v/abc", true)); }, "GetBoolean(\"/v/abc\", 1) returns 1"},
        {[&] { EXPECT_FALSE(g.GetBoolean("/v/none", false)); }, "GetBoolean(\"/v/none\", 0) returns 0"},
        {[&] { EXPECT_EQ(g.GetInt("/v/five", 1), 5); }, "GetInt(\"/v/five\", 1) returns 5"},
        {[&] { EXPECT_EQ(g.GetInt("/v/big", -3), -3); }, "GetInt(\"/v/big\", -3) returns -3"},
        {[&] { EXPECT_EQ(g.GetInt("/v/hex", 9), 9); }, "GetInt(\"/v/hex\", 9) returns 9"},
        {[&] { EXPECT_EQ(g.GetInt("/v/half", 9), 9); }, "GetInt(\"/v/half\", 9) returns 9"},
        {[&] { EXPECT_EQ(g.GetLong("/v/big", 8), 8); }, "GetLong(\"/v/big\", 8) returns 8"},
        {[&] { EXPECT_EQ(g.GetLong("/v/low", 0), INT_MIN); }, "GetLong(\"/v/low\", 0) returns -2147483648"},
        {[&] { EXPECT_EQ(g.GetDouble("/v/abc", 1.5), 1.5); }, "GetDouble(\"/v/abc\", 1.500000) returns 1.500000"},
        {[&] { EXPECT_EQ(g.GetDouble("/v/half", 0), 2.5); }, "GetDouble(\"/v/half\", 0.000000) returns 2.500000"},
        {[&] { EXPECT_EQ(g.GetString("/v/none", "dflt"), "dflt"); },
         "GetString(\"/v/none\", \"dflt\") returns \"dflt\""},
        {[&] { EXPECT_EQ(g.GetString("/v/abc", ""), "abc"); }, "GetString(\"/v/abc\", \"\") returns \"abc\""},
    };
    for (const Case &c : cases)
    {
        c.read();
        // The blank before and the line end after pin the line down: "returns 5" would otherwise
        // also match "returns 50".
        EXPECT_TRUE(LogHas(wxString(" ") + c.line + "\n")) << c.line;
    }

    // The Profile section logs its full key.
    pConfig->Profile.SetProfile(4);
    pConfig->Profile.GetInt("/camera/gain", 50);
    EXPECT_TRUE(LogHas("GetInt(\"/profile/4/camera/gain\", 50) returns 50\n"));
}

TEST_F(ConfigStoreTest, NamesMatchWithoutRegardToCase)
{
    ConfigSection &g = pConfig->Global;
    g.SetString("/frame/logdir", "/some/where");
    EXPECT_EQ(g.GetString("/frame/LogDir", ""), "/some/where");
    g.SetString("/FRAME/LOGDIR", "/else/where"); // the same entry, not a second one
    g.SetInt("/Scope/Guide/X", 1);
    EXPECT_TRUE(g.HasEntry("/scope/guide/x"));

    Reopen();
    // Had the second write made an entry of its own, the file would hold two and the older value
    // could come back.
    EXPECT_EQ(pConfig->Global.GetString("/Frame/LogDir", ""), "/else/where");
    EXPECT_EQ(pConfig->Global.GetInt("/SCOPE/guide/X", 0), 1);
    pConfig->Global.DeleteGroup("/scope");
    EXPECT_FALSE(pConfig->Global.HasEntry("/Scope/Guide/X"));
}

TEST_F(ConfigStoreTest, HasEntryAndDeleteGroup)
{
    ConfigSection &g = pConfig->Global;
    g.SetInt("/a/b/c/deep", 1);
    g.SetInt("/a/top", 2);
    g.SetInt("/keep/x", 3);
    EXPECT_TRUE(g.HasEntry("/a/top"));
    EXPECT_FALSE(g.HasEntry("/a/b")) << "a group is not an entry";
    EXPECT_FALSE(g.HasEntry("/a/missing"));

    g.DeleteGroup("/a");
    // Reading from a reopened store proves that the deletion reached the file, nested groups
    // included, and not just the memory.
    Reopen();
    EXPECT_FALSE(pConfig->Global.HasEntry("/a/top"));
    EXPECT_FALSE(pConfig->Global.HasEntry("/a/b/c/deep"));
    EXPECT_TRUE(pConfig->Global.HasEntry("/keep/x"));
}

TEST_F(ConfigStoreTest, NewStoreIsDetectedByItsVersion)
{
    // The fixture's store started from nothing.
    EXPECT_TRUE(pConfig->m_isNewConfig);
    EXPECT_EQ(pConfig->m_configVersion, 2001);

    // Another version is kept as it is.
    pConfig->Global.SetLong("ConfigVersion", 1999);
    Reopen();
    EXPECT_FALSE(pConfig->m_isNewConfig);
    EXPECT_EQ(pConfig->m_configVersion, 1999);

    // Without the version a store is new, however much it holds; the version is then written.
    pConfig->Global.SetString("/profile/1/name", "Rig");
    // A stored 0 counts as no version at all.
    pConfig->Global.SetLong("ConfigVersion", 0);
    Reopen();
    EXPECT_TRUE(pConfig->m_isNewConfig);
    EXPECT_TRUE(ReadDebugLog().Contains("Initializing a new config, m_pConfig="));
    EXPECT_EQ(pConfig->Global.GetLong("ConfigVersion", 0), 2001);
    EXPECT_EQ(pConfig->Global.GetString("/profile/1/name", ""), "Rig");
}

TEST_F(ConfigStoreTest, InstancesHaveStoresOfTheirOwn)
{
    wxString first = pConfig->FilePath();
    pConfig->Global.SetInt("/who", 1);
    // Both stores are open at once, so the checks below also show that neither sees the other's
    // writes.
    auto second = std::make_unique<ConfigStore>("QORGuidingV2", 2);
    EXPECT_EQ(wxFileName(second->FilePath()).GetName(), "QORGuidingV2-instance2");
    // Read before the write that follows: a shared file would give 1 here.
    EXPECT_EQ(second->Global.GetInt("/who", 0), 0);
    second->Global.SetInt("/who", 2);
    EXPECT_EQ(ConfigStore("QORGuidingV2", 0).FilePath(), first) << "numbers below 2 share the first store";
    EXPECT_EQ(pConfig->Global.GetInt("/who", 0), 1);
}

TEST_F(ConfigStoreTest, ReadsFromOtherThreadsWhileTheStoreChanges)
{
    ConfigSection &g = pConfig->Global;
    g.SetInt("/stable", 7);
    g.SetString("/profile/1/name", "A");
    g.SetDouble("/profile/1/sub/x", 0.25);
    std::atomic<bool> done{false};
    // The readers only count mismatches; the assertion is made on the main thread after they have
    // ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!done)
                if (g.GetInt("/stable", 0) != 7)
                    ++wrong;
        });
    // New entries and groups make the store grow and rewrite its file while the readers run.
    for (int i = 0; i < 200; ++i)
        g.SetInt(wxString::Format("/grow/g%d/e%d", i % 17, i), i);
    // CloneProfile takes the new name first and the source second, and returns false when the copy
    // succeeds. The copy becomes profile 2, which is read below.
    EXPECT_FALSE(pConfig->CloneProfile("B", "A"));
    // This must be set before the joins, or the readers would never leave their loops.
    done = true;
    for (auto &r : readers)
        r.join();
    EXPECT_EQ(wrong, 0);
    // Entry 20 lies in group g3, because 20 % 17 is 3.
    EXPECT_EQ(g.GetInt("/grow/g3/e20", 0), 20);
    EXPECT_EQ(g.GetDouble("/profile/2/sub/x", 0), 0.25);
}

TEST_F(ConfigStoreTest, SectionWithoutStoreGivesDefaults)
{
    // A section that belongs to no store drops what is written and answers reads with the default,
    // yet still logs them.
    ConfigSection none;
    none.SetInt("/x", 5);
    EXPECT_EQ(none.GetInt("/x", 7), 7);
    EXPECT_EQ(none.GetString("/x", "d"), "d");
    EXPECT_FALSE(none.HasEntry("/x"));
    EXPECT_TRUE(LogHas("GetInt(\"/x\", 7) returns 7\n"));
}

// Every file in the settings folder, hidden ones too.
std::vector<wxString> SettingsFolderFiles(const wxString &settingsFile)
{
    std::vector<wxString> names;
    wxDir d(wxFileName(settingsFile).GetPath());
    wxString name;
    // A folder that cannot be opened gives an empty list, and subfolders are not listed. Hidden
    // files matter because a temporary file's name can start with a dot.
    if (d.IsOpened())
        for (bool more = d.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more; more = d.GetNext(&name))
            names.push_back(name);
    return names;
}

std::string ReadBytes(const wxString &path)
{
    wxFFile f(path, "rb");
    std::string bytes;
    if (f.IsOpened())
    {
        bytes.resize(static_cast<size_t>(f.Length()));
        // Cut to what was really read, in case that is less than the length. A file that cannot be
        // opened gives an empty string.
        bytes.resize(f.Read(bytes.data(), bytes.size()));
    }
    return bytes;
}

void WriteBytes(const std::string &path, const std::string &bytes)
{
    wxFFile f(path, "wb");
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(f.IsOpened());
    f.Write(bytes.data(), bytes.size());
}

// A child process that saves settings until it is killed: each save of "/kill/v<n>" is
// reported on `fd` once the setter returned. Each child goes on from the count the file
// holds, so a series of them builds one growing store.
[[noreturn]] void SaveUntilKilled(int fd)
{
    Debug.SetEnabled(false);
    ConfigStore store("QORGuidingV2", 1);
    // The loop has no end of its own: it stops when the process is killed or the report cannot be
    // written.
    for (long n = store.Global.GetLong("/kill/next", 0);; ++n)
    {
        // The order is save, report, then count. A child killed after reporting 7 but before
        // storing 8 as the next number makes its successor save v7 again with the same value,
        // which does no harm.
        store.Global.SetLong(wxString::Format("/kill/v%ld", n), n);
        if (write(fd, &n, sizeof n) != sizeof n)
            _exit(1);
        store.Global.SetLong("/kill/next", n + 1);
    }
}

TEST_F(ConfigStoreTest, AKillDuringSavesLosesNothingSaved)
{
    delete pConfig; // the children own the file now
    pConfig = nullptr;
    Debug.SetEnabled(false); // tens of thousands of reads below
    std::string path = ConfigStore("QORGuidingV2", 1).FilePath().utf8_string();

    // Kept across the rounds, so each round also checks what all earlier children saved.
    long saved = -1; // the highest save a child reported complete
    for (int round = 0; round < 120; ++round)
    {
        SCOPED_TRACE(round);
        qortest::SaverChild child(&SaveUntilKilled);
        ASSERT_TRUE(child.Started());
        // Rounds 0 to 3 wait for 1 to 4 reports, then the pattern starts over, so the kills come
        // at different points of the loop.
        for (int k = 0; k < 1 + round % 4; ++k)
            ASSERT_TRUE(child.Next(saved)) << "the child ended";
        // The child goes on saving during this work, so the kill can land inside a save and not
        // just after a report.
        qortest::SaverChild::BusyWork(round, 400000u);
        child.Kill(&saved);

        ConfigStore next("QORGuidingV2", 1); // what the next start sees
        ASSERT_FALSE(next.m_isNewConfig) << "the settings file is gone";
        // Entries above the last reported one are left out: a kill between a save and its report
        // leaves open whether they exist.
        for (long v = 0; v <= saved; ++v)
            ASSERT_EQ(next.Global.GetLong(wxString::Format("/kill/v%ld", v), -1), v);
        // Listed after the store was opened, so a temporary file from the killed save must be gone
        // by the end of that start.
        EXPECT_EQ(SettingsFolderFiles(wxString::FromUTF8(path)), std::vector<wxString>{wxFileName(path).GetFullName()})
            << "a leftover of a killed save stays behind";
    }
    // Guards against children that make no headway. The rounds wait for 30 * (1 + 2 + 3 + 4) = 300
    // reports; even if each round repeated the last save of the one before, the count would reach
    // 180.
    EXPECT_GT(saved, 120);
}

TEST_F(ConfigStoreTest, StartTakesBackAWholeSaveWhenTheFileIsMissing)
{
    pConfig->Global.SetString("/rig", "mine");
    std::string path = pConfig->FilePath().utf8_string();
    std::string whole = ReadBytes(pConfig->FilePath());
    delete pConfig;
    pConfig = nullptr;
    // The name carries a hash of the full content, which lets a start tell a whole save from one
    // cut short.
    std::string temp = qor::TempPathFor(path, qor::ContentHash(whole));
    // The form earlier versions left behind is taken back as well.
    std::string oldTemp = qor::FolderOf(path) + "." + wxFileName(path).GetFullName().utf8_string() + "." +
                          qor::ContentHash(whole) + ".tmp";

    struct Case
    {
        const char *name;
        bool fileThere;
        std::string tempContent; // planted under the name its hash would give `whole`
        bool takenBack;
    };
    // Half the content no longer matches the hash in its name, so it is dropped and the store
    // starts empty. When the settings file exists, it is the one that is read, and the save beside
    // it is removed.
    const Case cases[] = {
        {"file missing, whole save beside it", false, whole, true},
        {"file missing, save cut short", false, whole.substr(0, whole.size() / 2), false},
        {"file there, stray save beside it", true, whole + "[stray]\n", false},
    };
    for (const std::string &planted : {temp, oldTemp})
        for (const Case &c : cases)
        {
            SCOPED_TRACE(planted);
            SCOPED_TRACE(c.name);
            // This content has no "/rig", so reading "none" shows that the planted save was not
            // used.
            if (c.fileThere)
                WriteBytes(path, "[other]\nkept=1\n");
            else
                unlink(path.c_str());
            WriteBytes(planted, c.tempContent);

            // The planted file is dealt with inside the constructor; the checks below need no
            // write to trigger it.
            ConfigStore store("QORGuidingV2", 1);
            EXPECT_EQ(store.Global.GetString("/rig", "none"), c.takenBack ? "mine" : "none");
            if (c.fileThere)
            {
                EXPECT_EQ(store.Global.GetInt("/other/kept", 0), 1);
            }
            // The planted name has to be gone in every case, whether its content was taken back or
            // thrown away.
            EXPECT_FALSE(wxFileName::Exists(wxString::FromUTF8(planted)));
            // One file is left even when nothing was taken back, because a new store writes its
            // version at once.
            EXPECT_EQ(SettingsFolderFiles(wxString::FromUTF8(path)).size(), 1u);
        }
}

// Global because the handler is a plain function that cannot capture anything. A test clears it
// before counting, as it keeps the alerts of earlier ones.
std::vector<wxString> g_alerts;
void RecordAlert(const wxString &msg, int)
{
    g_alerts.push_back(msg);
}

// Files may grow to `bytes` at most while it lives, as on a full disk (root is held to it too).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Growing a file past the limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the write fails with EFBIG instead.
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit small = m_old;
        // Only the soft limit is lowered. The hard one stays as it was, so the destructor may
        // raise the soft limit again without privileges.
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        // The limit goes before the handler comes back, so no write can meet the limit while the
        // signal is deadly.
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old;
    sighandler_t m_oldHandler;
};

TEST_F(ConfigStoreTest, ASaveThatFailsAlertsOnceAndKeepsTheOldFile)
{
    g_alerts.clear();
    qor::SetAlertHandler(&RecordAlert);
    pConfig->Global.SetString("/before", "on disk");
    wxString path = pConfig->FilePath();
    std::string onDisk = ReadBytes(path);

    {
        Debug.SetEnabled(false); // the log file is held to the limit too
        // 16 bytes cannot hold even the version entry: "ConfigVersion=2001" alone has 18
        // characters.
        FileSizeLimit full(16);
        pConfig->Global.SetString("/during/a", "1");
        // A second failure in a row, which must not add a second alert.
        pConfig->Global.SetString("/during/b", "2");
        Debug.SetEnabled(true);
    }
    EXPECT_EQ(ReadBytes(path), onDisk);
    EXPECT_EQ(SettingsFolderFiles(path).size(), 1u) << "the temporary file is removed";
    // The alert reaches the handler through the event queue, so the list stays empty until this
    // runs.
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_TRUE(g_alerts[0].Contains("not being saved")) << g_alerts[0];
    EXPECT_TRUE(g_alerts[0].Contains(path)) << g_alerts[0];
    EXPECT_TRUE(g_alerts[0].Contains(wxSysErrorMsgStr(EFBIG))) << g_alerts[0];

    // With room again the next change saves everything, and a later failure alerts anew.
    pConfig->Global.SetString("/after", "3");
    // The two values whose saves failed stayed in memory, and the save of "/after" wrote them
    // along with it.
    Reopen();
    EXPECT_EQ(pConfig->Global.GetString("/during/a", ""), "1");
    EXPECT_EQ(pConfig->Global.GetString("/during/b", ""), "2");
    EXPECT_EQ(pConfig->Global.GetString("/after", ""), "3");
    {
        Debug.SetEnabled(false);
        FileSizeLimit full(16);
        pConfig->Global.SetString("/again", "4");
        Debug.SetEnabled(true);
    }
    wxTheApp->ProcessPendingEvents();
    // The list was not cleared in between: one alert from the first failure and one from this. The
    // successful save between them made the store ready to alert again.
    EXPECT_EQ(g_alerts.size(), 2u);
}

TEST_F(ConfigStoreTest, AFileThatCannotBeReadIsNeverWrittenOver)
{
    wxString path = pConfig->FilePath();
    std::string p = path.utf8_string();
    delete pConfig;
    pConfig = nullptr;

    struct Case
    {
        const char *name;
        std::function<void()> make;
    };
    // The link's target is its own name in the same folder, so following it never ends and opening
    // it fails.
    std::vector<Case> cases = {
        {"a link that loops", [&] { ASSERT_EQ(symlink(wxFileName(path).GetFullName().utf8_str(), p.c_str()), 0); }},
        {"a folder in its place", [&] { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
    };
    if (geteuid() != 0) // permissions do not hold root back
        cases.push_back({"no read permission", [&] {
                             WriteBytes(p, "[camera]\ngain=95\n");
                             // Mode 0200 still allows writing, so the permissions alone would not
                             // keep the old content from being overwritten.
                             chmod(p.c_str(), 0200);
                         }});
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        g_alerts.clear();
        qor::SetAlertHandler(&RecordAlert);
        // Clears away the file or link of the round before. It cannot remove a folder, which is
        // why that case ends with rmdir.
        unlink(p.c_str());
        c.make();
        struct stat before;
        // lstat looks at the link itself; stat would follow the loop and fail.
        ASSERT_EQ(lstat(p.c_str(), &before), 0);

        pConfig = new ConfigStore("QORGuidingV2", 1);
        pConfig->Global.SetInt("/camera/gain", 10);
        pConfig->InitializeProfile();
        EXPECT_EQ(pConfig->Global.GetInt("/camera/gain", 0), 10) << "the run goes on with the values in memory";
        delete pConfig;
        pConfig = nullptr;

        struct stat after;
        ASSERT_EQ(lstat(p.c_str(), &after), 0);
        // A save that renames a new file into place would change the inode number even if the name
        // stayed the same.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // Checks the names and not their number, because the list is empty when a folder stands in
        // the file's place.
        for (const wxString &name : SettingsFolderFiles(path))
            EXPECT_EQ(name, wxFileName(path).GetFullName()) << "a temporary file stays behind";
        wxTheApp->ProcessPendingEvents();
        ASSERT_EQ(g_alerts.size(), 1u);
        EXPECT_TRUE(g_alerts[0].Contains("not being saved")) << g_alerts[0];
        EXPECT_TRUE(g_alerts[0].Contains("cannot be read")) << g_alerts[0];

        if (S_ISDIR(before.st_mode))
            rmdir(p.c_str());
    }
    if (geteuid() != 0)
    {
        // A folder the store may not write in: the changes stay in memory, with one alert.
        g_alerts.clear();
        pConfig = new ConfigStore("QORGuidingV2", 1);
        wxString dir = wxFileName(path).GetPath();
        chmod(dir.utf8_str(), 0500);
        pConfig->Global.SetInt("/a", 1);
        pConfig->Global.SetInt("/b", 2);
        // Write permission is put back before an assertion can leave the test, since the folder
        // has to be cleaned up afterwards.
        chmod(dir.utf8_str(), 0700);
        wxTheApp->ProcessPendingEvents();
        ASSERT_EQ(g_alerts.size(), 1u);
        EXPECT_TRUE(g_alerts[0].Contains(wxSysErrorMsgStr(EACCES))) << g_alerts[0];
    }
    pConfig = new ConfigStore("QORGuidingV2", 1); // for the fixture to delete
}

TEST_F(ConfigStoreTest, LinesWithoutAKeyAreSkippedAndRepeatedGroupsJoinedWithoutAnAssertion)
{
    wxString path = pConfig->FilePath();
    delete pConfig;
    pConfig = nullptr;
    // The lines "=top", "  =x" and "=" are numbers 1, 4 and 7. Each stands next to a good entry,
    // which shows that only the faulty line is lost and the group it stands in goes on.
    WriteBytes(path.utf8_string(), "=top\nConfigVersion=2001\n[camera]\n  =x\ngain=95\n[camera/sub]\n=\nk=1\n");

    // An assertion fails the test by itself.
    pConfig = new ConfigStore("QORGuidingV2", 1);
    EXPECT_FALSE(pConfig->m_isNewConfig);
    EXPECT_EQ(pConfig->Global.GetInt("/camera/gain", 0), 95);
    EXPECT_EQ(pConfig->Global.GetInt("/camera/sub/k", 0), 1);
    for (const char *line : {"line 1 skipped", "line 4 skipped", "line 7 skipped"})
        EXPECT_TRUE(LogHas(line)) << line;
    EXPECT_FALSE(pConfig->Global.HasEntry("/camera/")) << "an entry without a name was kept";

    // The name is what comes before the first "=" not escaped, trimmed, its backslashes
    // removed; lines end at "\r" too, and a byte order mark is not part of the first line.
    struct KeyCase
    {
        const char *text;
        int skippedLine; // 0: a line that stays (a named entry, or one that is no entry at all)
    };
    const KeyCase keyCases[] = {
        {" \t=odd", 1},    {"\v\f=odd", 1},   {"\\ =odd", 1},      {"\\\t =odd", 1},
        {" \\  = odd", 1}, {"k=1\r=odd", 2}, {"\xEF\xBB\xBF=odd", 1}, {"\\\\=odd", 0},
        {"\\ \\ =odd", 0}, {"a\\ =odd", 0},  {"\\=odd", 0},        {"#=odd", 0},
    };
    // Counts matches because the log keeps growing through the cases: an earlier case has already
    // logged the same line, so only the increase says something.
    auto count = [this](const wxString &text) {
        wxString log = ReadDebugLog();
        int n = 0;
        for (size_t at = log.find(text); at != wxString::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    for (const KeyCase &c : keyCases)
    {
        SCOPED_TRACE(c.text);
        delete pConfig;
        pConfig = nullptr;
        WriteBytes(path.utf8_string(), std::string(c.text) + "\n[camera]\ngain=95\n");
        // Both counts are taken before the store opens, as the file is parsed in the constructor.
        int skipped = count("skipped: no key"), onLine = count(wxString::Format("line %d skipped", c.skippedLine));
        pConfig = new ConfigStore("QORGuidingV2", 1);
        EXPECT_EQ(pConfig->Global.GetInt("/camera/gain", 0), 95);
        EXPECT_EQ(count("skipped: no key"), skipped + (c.skippedLine ? 1 : 0));
        if (c.skippedLine)
        {
            EXPECT_EQ(count(wxString::Format("line %d skipped", c.skippedLine)), onLine + 1);
        }
        // The change forces a save, which shows what became of the line: a skipped one is gone
        // from the file, any other is still there.
        pConfig->Global.SetInt("/camera/gain", 96);
        EXPECT_EQ(ReadBytes(path).find("odd") == std::string::npos, c.skippedLine != 0) << ReadBytes(path);
    }

    // A group header seen before: its entries join it. Names match without regard to case,
    // once their backslashes are removed and the path made plain; the root group may repeat.
    delete pConfig;
    pConfig = nullptr;
    WriteBytes(path.utf8_string(), "ConfigVersion=2001\n[camera]\ngain=95\n[mount]\nx=1\n[Camera]\nbin=2\n[camera]\n"
                                   "[/mount/]\ny=2\n[ca\\mera]\nz=3\n[]\n[]\n");
    pConfig = new ConfigStore("QORGuidingV2", 1);
    EXPECT_EQ(pConfig->Global.GetInt("/camera/gain", 0), 95);
    EXPECT_EQ(pConfig->Global.GetInt("/camera/bin", 0), 2);
    EXPECT_EQ(pConfig->Global.GetInt("/camera/z", 0), 3);
    EXPECT_EQ(pConfig->Global.GetInt("/mount/x", 0), 1);
    EXPECT_EQ(pConfig->Global.GetInt("/mount/y", 0), 2);
    for (int line : {6, 8, 9, 11})
        EXPECT_TRUE(LogHas(wxString::Format("line %d repeats a group header", line))) << line;
    EXPECT_FALSE(LogHas("line 14 repeats"));

    // A NUL byte would cut its line short in the next save and take the line end with it.
    delete pConfig;
    pConfig = nullptr;
    // The length is given because the text would otherwise end at the NUL: 19 bytes for the
    // version line, 4 for [a], 6 for the entry with the NUL, 4 for [b] and 4 for the last entry
    // make 37.
    WriteBytes(path.utf8_string(), std::string("ConfigVersion=2001\n[a]\nr=x\0y\n[b]\nk=1\n", 37));
    pConfig = new ConfigStore("QORGuidingV2", 1);
    // Forces a save, so the reopened store reads the file as rewritten and not the planted bytes.
    pConfig->Global.SetInt("/c/n", 3);
    Reopen();
    // Only the NUL itself goes; the characters on either side close up, and the next group keeps
    // its own line.
    EXPECT_EQ(pConfig->Global.GetString("/a/r", ""), "xy");
    EXPECT_EQ(pConfig->Global.GetInt("/b/k", 0), 1);
    EXPECT_EQ(pConfig->Global.GetInt("/c/n", 0), 3);
    EXPECT_TRUE(LogHas("1 NUL bytes removed"));

    pConfig->Global.SetInt("/camera/gain", 96);
    std::string saved = ReadBytes(path);
    // No line of the saved file may start with "=", or the next start would have a line without a
    // key to skip again.
    EXPECT_EQ(saved.find("\n="), std::string::npos) << saved;
    EXPECT_NE(saved.find("gain=96"), std::string::npos) << saved;
}

} // namespace
