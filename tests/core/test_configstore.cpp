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

#include <wx/ffile.h>
#include <wx/filename.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "support/fixture.h"

namespace {

class ConfigStoreTest : public qortest::QorTest
{
protected:
    // Closes the fixture's store and opens the same file again.
    void Reopen(int instance = 1)
    {
        delete pConfig;
        pConfig = new ConfigStore("QORGuidingV2", instance);
    }

    bool LogHas(const wxString &text) const { return ReadDebugLog().Find(text) != wxNOT_FOUND; }
};

TEST_F(ConfigStoreTest, ValuesSurviveAReopenedStoreExactly)
{
    ConfigSection &g = pConfig->Global;
    pConfig->Profile.SetProfile(3);
    ConfigSection &p = pConfig->Profile;

    const double doubles[] = {0.1, 1.0 / 3.0, -2.5e-300, 1e300, 123456789.125, -0.0, 5e-324};
    for (size_t i = 0; i < std::size(doubles); ++i)
        p.SetDouble(wxString::Format("/d/%zu", i), doubles[i]);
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
    pConfig->Profile.SetProfile(3);
    ConfigSection &p2 = pConfig->Profile;
    EXPECT_FALSE(pConfig->m_isNewConfig);
    EXPECT_EQ(pConfig->m_configVersion, 2001);
    for (size_t i = 0; i < std::size(doubles); ++i)
    {
        double back = p2.GetDouble(wxString::Format("/d/%zu", i), 42.0);
        EXPECT_EQ(back, doubles[i]) << i;
        EXPECT_EQ(std::signbit(back), std::signbit(doubles[i])) << i;
    }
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
    EXPECT_FALSE(LogHas("/v/five")) << "setters write no log line";

    struct Case
    {
        std::function<void()> read;
        const char *line;
    };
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
    auto second = std::make_unique<ConfigStore>("QORGuidingV2", 2);
    EXPECT_EQ(wxFileName(second->FilePath()).GetName(), "QORGuidingV2-instance2");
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
    EXPECT_FALSE(pConfig->CloneProfile("B", "A"));
    done = true;
    for (auto &r : readers)
        r.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(g.GetInt("/grow/g3/e20", 0), 20);
    EXPECT_EQ(g.GetDouble("/profile/2/sub/x", 0), 0.25);
}

TEST_F(ConfigStoreTest, SectionWithoutStoreGivesDefaults)
{
    ConfigSection none;
    none.SetInt("/x", 5);
    EXPECT_EQ(none.GetInt("/x", 7), 7);
    EXPECT_EQ(none.GetString("/x", "d"), "d");
    EXPECT_FALSE(none.HasEntry("/x"));
    EXPECT_TRUE(LogHas("GetInt(\"/x\", 7) returns 7\n"));
}

} // namespace
