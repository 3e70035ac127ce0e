// The cross-cutting helpers: assertions, the failure text, number text, paths, random, clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include "core/clock.h"
#include "core/configstore.h"
#include "core/error_info.h"
#include "core/numfmt.h"
#include "core/paths.h"
#include "core/qor_assert.h"
#include "core/random.h"
#include "support/assert_capture.h"
#include "support/fixture.h"
#include "support/locale_helper.h"
#include "support/test_files.h"

using namespace qor;

// Calls the helpers directly and compares what they return, report or leave on disk with expected
// values. The fixture supplies a temporary folder, a config store and a debug log, so paths and
// files stay inside that folder. Several tests change state shared by the whole process: the
// umask, the locale, environment variables and the installed clock. Where a test puts such state
// back itself, the order matters, because a failed ASSERT returns from the test at once.
class HelpersTest : public qortest::QorTest
{
};

TEST_F(HelpersTest, AssertReportsStemLineAndCondition)
{
    qortest::AssertCapture cap;
    // Names the line directly below, so the failing assertion has to stay right there.
    int line = __LINE__ + 1;
    QOR_ASSERT(1 + 1 == 3);
    // A condition that holds must add no report, which is why exactly one is expected.
    QOR_ASSERT(true);
    auto r = cap.Reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].file, "test_helpers");
    EXPECT_EQ(r[0].line, line);
    EXPECT_EQ(r[0].condition, "1 + 1 == 3");
}

TEST_F(HelpersTest, SourceStemDropsFolderAndExtension)
{
    char buf[64];
    EXPECT_STREQ(SourceStem("/a/b/usImage.cpp", buf, sizeof(buf)), "usImage");
    EXPECT_STREQ(SourceStem("point.h", buf, sizeof(buf)), "point");
    EXPECT_STREQ(SourceStem("noext", buf, sizeof(buf)), "noext");
    EXPECT_STREQ(SourceStem("c:\\x\\mount.cpp", buf, sizeof(buf)), "mount");
    char tiny[4];
    // Four bytes leave room for three characters and the terminator, so "longname" is cut to
    // "lon".
    EXPECT_STREQ(SourceStem("/longname.cpp", tiny, sizeof(tiny)), "lon");
}

TEST_F(HelpersTest, ErrorTextFollowsConvention)
{
    EXPECT_EQ(ErrorText("/src/mounts/mount.cpp", 587, "Unable to transform camera coordinates"),
              "Error thrown from mount:587->Unable to transform camera coordinates");
    EXPECT_EQ(ThrowText("guider.cpp", 12, "skipped"), "Throw from guider:12->skipped");
    // The macro fills in its own position, so only the parts around the line number are compared.
    wxString s = ERROR_INFO("x");
    EXPECT_TRUE(s.StartsWith("Error thrown from test_helpers:"));
    EXPECT_TRUE(s.EndsWith("->x"));
}

TEST_F(HelpersTest, DoublesRoundTripExactly)
{
    // 1.0 / 3.0 has no exact decimal form and 5e-324 is the smallest positive double, so lost
    // digits or a flush to zero would show.
    for (double v : {0.1, 1.0 / 3.0, -2.5e-300, 1e300, 0.0, 123456789.125, 5e-324})
    {
        double back = 0;
        ASSERT_TRUE(ParseDouble(FormatDouble(v), back)) << FormatDouble(v);
        EXPECT_EQ(back, v);
    }
    EXPECT_EQ(FormatDouble(0.1), "0.1");
    EXPECT_EQ(FormatDouble(std::nan("")), "nan");
}

TEST_F(HelpersTest, ParsersRejectWhatIsNotWhollyANumber)
{
    struct Case
    {
        const char *text;
        bool ok;
    };
    // Blanks around the number and a leading plus are accepted; the twenty-digit value overflows a
    // 64-bit long and must be refused, not clamped.
    for (Case c : {Case{"12", true}, {" 12 ", true}, {"+7", true}, {"12x", false}, {"", false}, {"1.5", false},
                   {"99999999999999999999", false}, {"-3", true}})
    {
        long v = 0;
        EXPECT_EQ(ParseLong(c.text, v), c.ok) << c.text;
    }
    int i = 0;
    // Fits a 64-bit long but is above the int maximum of 2147483647.
    EXPECT_FALSE(ParseInt("3000000000", i));
    double d = 0;
    EXPECT_FALSE(ParseDouble("1,5", d));
    EXPECT_FALSE(ParseDouble("abc", d));
    EXPECT_TRUE(ParseDouble("1e3", d));
    EXPECT_EQ(d, 1000.0);
}

TEST_F(HelpersTest, NumbersUseDotUnderCommaLocale)
{
    std::string name = qortest::CommaLocale(TempDir().ToStdString());
    if (name.empty())
        GTEST_SKIP() << "no comma locale can be built here";
    qortest::ScopedLocale loc(name);
    ASSERT_TRUE(loc.Ok());
    // Proves the comma locale is really in force; otherwise the dot checks below would pass
    // without testing anything.
    char raw[32];
    snprintf(raw, sizeof(raw), "%.2f", 1.5);
    ASSERT_STREQ(raw, "1,50") << "the locale should really use a comma";
    EXPECT_EQ(StrFormat("%.2f|%d|%s", 1.5, 3, "a"), "1.50|3|a");
    EXPECT_EQ(WxFormat("%.3f", 2.25), "2.250");
    EXPECT_EQ(FormatDouble(2.5), "2.5");
    double d = 0;
    EXPECT_TRUE(ParseDouble("2.5", d));
    EXPECT_EQ(d, 2.5);
}

TEST_F(HelpersTest, LongFormatsAreNotTruncated)
{
    std::string big(2000, 'y');
    EXPECT_EQ(StrFormat("%s!", big.c_str()).size(), 2001u);
}

TEST_F(HelpersTest, MakeDirsCreatesParentsWith0755)
{
    // With the umask cleared, the folder modes are those MakeDirs itself produces; under a umask
    // of 022 a request for 0777 would also end up as 0755. It is restored before the first ASSERT
    // can leave the test.
    mode_t old = umask(0);
    wxString dir = TempPath("a/b/c");
    EXPECT_TRUE(MakeDirs(dir));
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(dir.fn_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(stat(TempPath("a").fn_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(MakeDirs(dir)) << "an existing folder is fine";
    EXPECT_FALSE(MakeDirs(""));
}

TEST_F(HelpersTest, UserDataDirIsTheXdgDataFolderAndCreated)
{
    wxString home = TempPath("home");
    EXPECT_EQ(UserDataDir(), home + "/.local/share/QORGuidingV2");
    EXPECT_TRUE(wxFileName::DirExists(UserDataDir()));
    EXPECT_FALSE(wxFileName::DirExists(home + "/.QORGuidingV2"));
    EXPECT_TRUE(DocumentsDir().StartsWith(TempDir())) << DocumentsDir();

    // Without the variable, or with a relative one, the default folder under HOME.
    for (const char *value : {"", "relative/data"})
    {
        // The empty entry stands for the variable being absent, so it is unset rather than set to
        // empty text.
        if (*value)
            wxSetEnv("XDG_DATA_HOME", value);
        else
            wxUnsetEnv("XDG_DATA_HOME");
        EXPECT_EQ(XdgDataHome(), home + "/.local/share") << value;
        EXPECT_EQ(UserDataDir(), home + "/.local/share/QORGuidingV2") << value;
    }
    // The trailing slash must not turn into a double separator in the result.
    wxSetEnv("XDG_DATA_HOME", TempPath("elsewhere/"));
    EXPECT_EQ(UserDataDir(), TempPath("elsewhere/QORGuidingV2"));

    // A folder that cannot be made still has its name given back.
    ASSERT_TRUE(wxFFile(TempPath("plain-file"), "w").Write("x"));
    // A regular file sits where the parent folder should be, so nothing can be created below it.
    wxSetEnv("XDG_DATA_HOME", TempPath("plain-file"));
    EXPECT_EQ(UserDataDir(), TempPath("plain-file/QORGuidingV2"));
    EXPECT_FALSE(wxFileName::DirExists(UserDataDir()));
}

TEST_F(HelpersTest, PathJoinAndStrip)
{
    EXPECT_EQ(JoinPath("/a/b", "c.txt"), "/a/b/c.txt");
    EXPECT_EQ(JoinPath("/a/b/", "c.txt"), "/a/b/c.txt");
    EXPECT_EQ(StripTrailingSeparator("/a/b//"), "/a/b");
    // The root consists only of a separator and must survive, not become empty.
    EXPECT_EQ(StripTrailingSeparator("/"), "/");
}

TEST_F(HelpersTest, RandomHasCRangeAndIsSeedable)
{
    Random r(42);
    std::set<int> seen;
    // Starting at the opposite ends lets the first draw replace both; the fixed seed makes the
    // spread checks repeatable.
    int lo = Random::MAX, hi = 0;
    for (int i = 0; i < 200000; ++i)
    {
        int v = r.Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, Random::MAX);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        seen.insert(v);
    }
    EXPECT_LT(lo, 10);
    EXPECT_GT(hi, Random::MAX - 10);
    EXPECT_GT(seen.size(), 30000u);
    Random a(7), b(7);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.Next(), b.Next());
}

TEST_F(HelpersTest, ManualClockMovesOnlyWhenTold)
{
    ManualClock mc;
    SetClock(&mc);
    int64_t t0 = SteadyMs();
    int64_t w0 = Clock().WallMs();
    // Sleeping on the manual clock moves both times forward: 1500 here, then 2000 in total after
    // the 500 advance.
    Clock().SleepMs(1500);
    EXPECT_EQ(SteadyMs() - t0, 1500);
    EXPECT_EQ(Clock().WallMs() - w0, 1500);
    mc.Advance(500);
    EXPECT_EQ(SteadyMs() - t0, 2000);
    // The clock was installed by address, so it is taken out before the local object is destroyed.
    SetClock(nullptr);
    EXPECT_GT(SteadyMs(), 0);
}

// Tests read the debug log while the workers still write to it.
TEST_F(HelpersTest, ReadFileTakesAFileThatGrowsWhileItIsRead)
{
    wxString path = TempPath("growing.txt");
    const std::string line = "line \xc3\xa9t\xc3\xa9 of a log that keeps growing\n";
    FILE *out = fopen(path.fn_str(), "wb");
    ASSERT_NE(out, nullptr);
    // Whole lines at first, so there is something to read; then byte by byte, so a read can
    // end in the middle of a character. The writer stops after a bounded amount.
    for (int i = 0; i < 200; ++i)
        fwrite(line.data(), 1, line.size(), out);
    // Puts the 200 whole lines in the file before the first read, which expects at least one of
    // them.
    fflush(out);
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            for (char c : line)
            {
                fputc(c, out);
                fflush(out);
            }
        writing = false;
    });
    // Stops early once the writer has finished, since the file no longer grows then.
    for (int i = 0; i < 400 && writing; ++i)
    {
        // No early return: the writer must be joined.
        wxString text = qortest::ReadFile(path);
        // A read ending halfway through a two-byte character must still return the text before it;
        // an empty result fails this check.
        if (!text.StartsWith(wxString::FromUTF8(line)))
        {
            ADD_FAILURE() << "read " << i << " gave " << text.length() << " characters";
            break;
        }
    }
    // The writer uses the stream until it ends, so joining comes before closing.
    writer.join();
    fclose(out);
    // 200 lines written at first plus 20000 from the thread make 20200; the text is turned back
    // into UTF-8 because line.size() counts bytes, not characters.
    EXPECT_EQ(qortest::ReadFile(path).utf8_string().size(), line.size() * 20200);
}

TEST_F(HelpersTest, FixtureGivesStoreAndLog)
{
    ASSERT_NE(pConfig, nullptr);
    EXPECT_TRUE(pConfig->FilePath().StartsWith(TempDir())) << pConfig->FilePath();
    // Called for its trace in the debug log; the fallback 7 is what gets logged as returned.
    pConfig->Global.GetInt("/probe", 7);
    EXPECT_TRUE(ReadDebugLog().Contains("GetInt(\"/probe\", 7) returns 7"));
}
