// Start-up and shut-down of the built program, seen from outside: one copy per instance
// number, its settings and debug log, the reset switch, and an orderly close on SIGTERM.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "e2e/qor_process.h"
#include "support/fixture.h"
#include "support/locale_helper.h"

namespace {

using qortest::QorProcess;
using qortest::ReadFile;

// The frame writes this while it is built, after the program handles SIGTERM.
const char *const READY = "ExposureDuration=";

const char *const REFUSAL = "QOR2 instance %d is already running. Use the -i INSTANCE_NUM command-line option to "
                            "start a different instance.";

std::string Refusal(int instance)
{
    char buf[256];
    snprintf(buf, sizeof(buf), REFUSAL, instance);
    return buf;
}

class StartupTest : public qortest::QorTest
{
protected:
    std::string Home() const { return TempPath("child").utf8_string(); }
};

// Closes the program the orderly way and expects it to end well.
void CloseAndExpectCleanExit(QorProcess &p)
{
    p.Terminate();
    ASSERT_TRUE(p.WaitExit());
    EXPECT_EQ(p.ExitCode(), 0) << p.Stderr();
}

TEST_F(StartupTest, OneCopyPerInstanceEachWithItsOwnSettings)
{
    QorProcess first(Home(), {});
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.WaitForConfig(READY)) << first.Stderr();
    ASSERT_EQ(first.DebugLogs().size(), 1u);

    // The debug log opens with the program's version and the libraries it runs with.
    std::string log = ReadFile(first.DebugLogs()[0]);
    std::regex versions(R"(QOR2 version 2\.4\.0 begins execution with:\n)"
                        R"([^\n]* wxWidgets 3\.\d+\.\d+\n)"
                        R"([^\n]*    cfitsio \d+\.\d\d\n)"
                        R"([^\n]*    opencv \d+\.\d+\.\d+\S*\n)");
    EXPECT_TRUE(std::regex_search(log, versions)) << log.substr(0, 600);

    // The same instance number again is refused before it touches settings or log.
    QorProcess again(Home(), {});
    ASSERT_TRUE(again.Start());
    ASSERT_TRUE(again.WaitExit());
    EXPECT_NE(again.ExitCode(), 0);
    EXPECT_NE(again.Stderr().find(Refusal(1)), std::string::npos) << again.Stderr();
    EXPECT_EQ(first.DebugLogs().size(), 1u);

    // Another number runs beside it, with a settings store of its own.
    QorProcess second(Home(), {"-i", "2"});
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.WaitForConfig(READY, 2)) << second.Stderr();
    QorProcess secondAgain(Home(), {"--instanceNumber=2"});
    ASSERT_TRUE(secondAgain.Start());
    ASSERT_TRUE(secondAgain.WaitExit());
    EXPECT_NE(secondAgain.Stderr().find(Refusal(2)), std::string::npos) << secondAgain.Stderr();

    CloseAndExpectCleanExit(first);
    CloseAndExpectCleanExit(second);
    for (int instance : {1, 2})
    {
        std::string conf = ReadFile(first.ConfigFile(instance));
        EXPECT_NE(conf.find("\ngeometry=0;"), std::string::npos) << instance;
        EXPECT_NE(conf.find("\nperspective=layout2|name=MainToolBar"), std::string::npos) << instance;
    }
    log = ReadFile(first.DebugLogs()[0]);
    EXPECT_NE(log.find("StopWorkerThread() threadExitCode=0"), std::string::npos);
    EXPECT_EQ(log.find("did not terminate"), std::string::npos);

    // With the first copy gone its number is free again (a fresh store, to see it start).
    remove(first.ConfigFile().c_str());
    QorProcess later(Home(), {});
    ASSERT_TRUE(later.Start());
    ASSERT_TRUE(later.WaitForConfig(READY)) << later.Stderr();
    CloseAndExpectCleanExit(later);
}

TEST_F(StartupTest, InstanceNumbersOutsideTheRangeAreUsageErrors)
{
    for (const char *n : {"0", "-3", "101", "x"})
    {
        SCOPED_TRACE(n);
        QorProcess p(Home(), {"-i", n});
        ASSERT_TRUE(p.Start());
        ASSERT_TRUE(p.WaitExit());
        EXPECT_NE(p.ExitCode(), 0);
        EXPECT_NE(p.Stderr().find("Usage:"), std::string::npos) << p.Stderr();
        EXPECT_TRUE(ReadFile(p.ConfigFile()).empty());
        EXPECT_TRUE(p.DebugLogs().empty());
    }
}

TEST_F(StartupTest, ResetDeletesEverySettingAndStartsAfresh)
{
    QorProcess p(Home(), {"-R"});
    qortest::WriteFile(p.ConfigFile(), "ConfigVersion=2001\n"
                                       "currentProfile=2\n"
                                       "Marker=1\n"
                                       "[profile]\n"
                                       "[profile/1]\n"
                                       "name=Old One\n"
                                       "[profile/2]\n"
                                       "name=Old Two\n"
                                       "Gamma=150\n");
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.WaitForConfig(READY)) << p.Stderr();
    CloseAndExpectCleanExit(p);

    std::string conf = ReadFile(p.ConfigFile());
    EXPECT_EQ(conf.find("Marker"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("Old One"), std::string::npos);
    EXPECT_EQ(conf.find("Old Two"), std::string::npos);
    EXPECT_EQ(conf.find("Gamma=150"), std::string::npos);
    EXPECT_NE(conf.find("name=My Equipment"), std::string::npos);
    EXPECT_NE(conf.find("ConfigVersion=2001"), std::string::npos);
}

TEST_F(StartupTest, DebugLogSwitchedOffWritesNoLog)
{
    QorProcess p(Home(), {});
    qortest::WriteFile(p.ConfigFile(), "ConfigVersion=2001\nEnableDebugLog=0\n");
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.WaitForConfig(READY)) << p.Stderr();
    CloseAndExpectCleanExit(p);
    EXPECT_TRUE(p.DebugLogs().empty());
}

TEST_F(StartupTest, NumbersKeepAPointUnderACommaLocale)
{
    std::string comma = qortest::CommaLocale(TempDir().utf8_string());
    if (comma.empty())
        GTEST_SKIP() << "no comma-decimal locale on this machine";
    QorProcess p(Home(), {}, {{"LC_ALL", comma}, {"LANG", comma}});
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.WaitForConfig(READY)) << p.Stderr();
    CloseAndExpectCleanExit(p);

    ASSERT_EQ(p.DebugLogs().size(), 1u);
    std::string log = ReadFile(p.DebugLogs()[0]);
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(cfitsio \d+\.\d\d\n)"))) << log.substr(0, 600);
    // Settings written after the locale was set up: the default target SNR of 6.0 and a
    // dither scale of 1 are whole, so look at a read-back line that formats a double.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(GetDouble\("/profile/1/DitherScaleFactor", 1\.000000\))")))
        << log.substr(0, 2000);
}

} // namespace
