// The log folder and the debug log: stamped lines, threads, folders and the two message boxes.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <wx/app.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/thread.h>

#include "core/clock.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/host_alert.h"
#include "core/paths.h"
#include "support/fixture.h"
#include "support/message_box_answerer.h"
#include "support/test_files.h"

namespace {

using qortest::FilesIn;
using qortest::MessageBoxAnswerer;
using qortest::ReadFile;

struct LogLine
{
    std::string wall, elapsed, thread, text;
};

// Splits the log into its stamped lines; a line that does not match the format fails the test.
std::vector<LogLine> ParseLog(const wxString &log)
{
    static const std::regex re(R"(^(\d{2}:\d{2}:\d{2}\.\d{3}) (\d{2,}\.\d{3}) (\d+) (.*)$)");
    std::vector<LogLine> lines;
    wxArrayString rows = wxSplit(log, '\n', 0);
    for (const wxString &row : rows)
    {
        if (row.empty())
            continue;
        std::smatch m;
        std::string s = row.utf8_string();
        if (!std::regex_match(s, m, re))
        {
            ADD_FAILURE() << "malformed log line: " << s;
            continue;
        }
        lines.push_back({m[1], m[2], m[3], m[4]});
    }
    return lines;
}

class DebugLogTest : public qortest::QorTest
{
};

std::vector<wxString> g_alerts;
void RecordAlert(const wxString &msg, int)
{
    g_alerts.push_back(msg);
}

// The program's own wx log target for the length of a test, so framework messages reach the
// debug log the way they do in the program.
class ProgramLogTarget
{
public:
    ProgramLogTarget() : m_previous(wxLog::SetActiveTarget(new DebugLogTarget)) {}
    ~ProgramLogTarget() { delete wxLog::SetActiveTarget(m_previous); }

private:
    wxLog *m_previous;
};

TEST_F(DebugLogTest, LinesCarryWallTimeElapsedAndThreadId)
{
    // 2023-11-14 22:13:20.123 UTC; the wall field is local time, so compare with wx's own view.
    const int64_t start = 1700000000123LL;
    qor::ManualClock clock(start);
    qor::SetClock(&clock);

    DebugLog log;
    ASSERT_TRUE(log.SetLogDir(TempPath("own")));
    log.Enable(true);
    log.Write("first\n");
    clock.Advance(1500);
    log.AddLine("second %d", 2);
    clock.Advance(125300);
    log.AddLine("third %s", wxString("x"));
    clock.Advance(7);
    EXPECT_EQ(log.AddLine("100%% sure"), "100% sure\n");
    log.Flush();

    std::vector<LogLine> lines = ParseLog(ReadFile(log.Path()));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].wall, wxDateTime(wxLongLong(start)).Format("%H:%M:%S.%l").utf8_string());
    EXPECT_EQ(lines[0].wall.substr(8), ".123");
    EXPECT_EQ(lines[1].elapsed, "01.500");
    EXPECT_EQ(lines[2].elapsed, "125.300");
    EXPECT_EQ(lines[3].elapsed, "00.007");
    EXPECT_EQ(lines[1].text, "second 2");
    EXPECT_EQ(lines[2].text, "third x");
    EXPECT_EQ(lines[3].text, "100% sure");
    for (const LogLine &l : lines)
        EXPECT_EQ(l.thread, std::to_string(static_cast<unsigned long>(wxThread::GetCurrentId())));

    // The file is named after the time the log was enabled, in the folder in force.
    EXPECT_EQ(wxFileName(log.Path()).GetPath(), TempPath("own"));
    EXPECT_EQ(wxFileName(log.Path()).GetFullName(),
              "QOR2_DebugLog" + wxDateTime(wxLongLong(start)).Format("_%Y-%m-%d_%H%M%S") + ".txt");
}

TEST_F(DebugLogTest, LinesFromManyThreadsNeverInterleave)
{
    const int threads = 8, perThread = 400;
    std::map<std::string, std::string> idOfThread;
    std::mutex idLock;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            {
                std::lock_guard<std::mutex> lk(idLock);
                std::string name = "T";
                name += std::to_string(t);
                idOfThread[name] = std::to_string(static_cast<unsigned long>(wxThread::GetCurrentId()));
            }
            for (int i = 0; i < perThread; ++i)
                Debug.AddLine("T%d line %d %s", t, i, wxString('x', 50 + i % 13));
        });
    for (auto &w : workers)
        w.join();

    std::set<std::string> seen;
    for (const LogLine &l : ParseLog(ReadDebugLog()))
    {
        std::smatch m;
        static const std::regex payload(R"(^(T\d+) line (\d+) (x+)$)");
        if (l.text.rfind("T", 0) != 0)
            continue; // lines of the fixture's own setup
        ASSERT_TRUE(std::regex_match(l.text, m, payload)) << l.text;
        EXPECT_EQ(m[3].length(), 50u + std::stoul(m[2]) % 13);
        EXPECT_EQ(l.thread, idOfThread[m[1]]);
        EXPECT_TRUE(seen.insert(l.text).second) << "twice: " << l.text;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * perThread));
}

TEST_F(DebugLogTest, AddBytesShowsHexAndPrintableCharacters)
{
    const unsigned char bytes[] = {0x4B, 0x0D, 0x20, 0x7E, 0x7F, 0xFF};
    EXPECT_EQ(Debug.AddBytes("Rx", bytes, 2), "Rx - 4B (K) 0D (?) \n");
    EXPECT_EQ(Debug.AddBytes("Tx", bytes + 2, 4), "Tx - 20 ( ) 7E (~) 7F (?) FF (?) \n");
    EXPECT_EQ(Debug.AddBytes("none", bytes, 0), "none - \n");
    EXPECT_NE(ReadDebugLog().Find(" Rx - 4B (K) 0D (?) \n"), wxNOT_FOUND);
}

TEST_F(DebugLogTest, EnableAndPauseKeepAUsableFile)
{
    DebugLog log;
    ASSERT_TRUE(log.SetLogDir(TempPath("own")));

    // Never enabled: writing, flushing and pausing do nothing and create no file.
    log.SetEnabled(true);
    log.Write("lost\n");
    EXPECT_FALSE(log.Flush());
    log.SetEnabled(false);
    EXPECT_TRUE(FilesIn(TempPath("own")).empty());
    EXPECT_TRUE(log.Path().empty());

    EXPECT_TRUE(log.Enable(true));
    wxString path = log.Path();
    log.Write("one\n");
    EXPECT_TRUE(log.Enable(true, false)); // again: the same file, still open
    log.Write("two\n");
    EXPECT_FALSE(log.Enable(false));
    log.Write("dropped\n");
    EXPECT_TRUE(log.Enable(true, false)); // back on: appends to the same file
    log.Write("three\n");
    EXPECT_EQ(log.SetEnabled(false), true);
    log.Write("paused\n");
    EXPECT_EQ(log.SetEnabled(true), false);
    log.Write("four\n");
    EXPECT_TRUE(log.Flush());

    EXPECT_EQ(log.Path(), path);
    std::vector<std::string> texts;
    for (const LogLine &l : ParseLog(ReadFile(path)))
        texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_EQ(FilesIn(TempPath("own")).size(), 1u);
}

TEST_F(DebugLogTest, FileThatCannotBeOpenedShowsMessageAndDropsLines)
{
    qor::ManualClock clock;
    qor::SetClock(&clock);
    DebugLog log;
    ASSERT_TRUE(log.SetLogDir(TempPath("own")));
    wxDateTime now(wxLongLong(clock.WallMs()));
    wxString blocked = qor::JoinPath(TempPath("own"), "QOR2_DebugLog" + now.Format("_%Y-%m-%d_%H%M%S") + ".txt");
    ASSERT_TRUE(qor::MakeDirs(blocked)); // a folder where the file should go

    MessageBoxAnswerer answers;
    EXPECT_TRUE(log.Enable(true));
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0], "unable to open file " + blocked);
    EXPECT_EQ(answers.captions[0], "Message");
    EXPECT_TRUE(log.IsEnabled());
    EXPECT_EQ(log.Write("lost\n"), "lost\n");
    EXPECT_FALSE(log.Flush());
}

TEST_F(DebugLogTest, ChangeLogDirMovesToANewFileOrKeepsTheOldFolder)
{
    qor::ManualClock clock;
    qor::SetClock(&clock);
    MessageBoxAnswerer answers;

    ASSERT_TRUE(Debug.ChangeLogDir(TempPath("moved")));
    EXPECT_TRUE(answers.messages.empty());
    EXPECT_EQ(wxFileName(Debug.Path()).GetPath(), TempPath("moved"));
    EXPECT_EQ(pConfig->Global.GetString("/frame/LogDir", ""), TempPath("moved"));
    Debug.Write("in moved\n");
    wxString firstFile = Debug.Path();

    // A folder below a plain file can never be created, whoever runs the test.
    wxFFile(TempPath("plain"), "w").Close();
    clock.Advance(2000); // a new file name
    wxString bad = qor::JoinPath(TempPath("plain"), "sub");
    EXPECT_FALSE(Debug.ChangeLogDir(bad));
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0], "invalid folder name " + bad + ", debug log folder unchanged");
    EXPECT_EQ(answers.captions[0], "Message");
    EXPECT_EQ(wxFileName(Debug.Path()).GetPath(), TempPath("moved"));
    EXPECT_NE(Debug.Path(), firstFile);
    EXPECT_EQ(pConfig->Global.GetString("/frame/LogDir", ""), TempPath("moved"));
    Debug.Write("after failure\n");
    EXPECT_NE(ReadDebugLog().Find("after failure"), wxNOT_FOUND);
    EXPECT_EQ(ReadFile(firstFile).Find("after failure"), wxNOT_FOUND);

    // A disabled log stays disabled and opens nothing.
    Debug.Enable(false);
    clock.Advance(2000);
    EXPECT_TRUE(Debug.ChangeLogDir(TempPath("quiet")));
    EXPECT_FALSE(Debug.IsEnabled());
    EXPECT_TRUE(FilesIn(TempPath("quiet")).empty());
}

TEST_F(DebugLogTest, LogFolderIsStoredWithoutTrailingSeparatorAndDefaultsToDocuments)
{
    wxString defaultDir = qor::JoinPath(qor::DocumentsDir(), "QOR2");
    struct Case
    {
        wxString given, stored;
    };
    for (const Case &c : {Case{TempPath("a") + "/", TempPath("a")}, Case{TempPath("b/c"), TempPath("b/c")},
                          Case{"", defaultDir}, Case{"/", defaultDir}})
    {
        Logger logger;
        ASSERT_TRUE(logger.SetLogDir(c.given)) << c.given;
        EXPECT_EQ(pConfig->Global.GetString("/frame/LogDir", "?"), c.stored) << c.given;
        EXPECT_TRUE(wxFileName::DirExists(c.stored));
        EXPECT_EQ(Logger().GetLogDir(), c.stored) << "a new logger reads the stored folder";
    }
    EXPECT_TRUE(defaultDir.StartsWith(TempDir()));

    struct stat st;
    ASSERT_EQ(stat(defaultDir.fn_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // An unusable folder changes nothing; a stored one that cannot be made falls back.
    wxFFile(TempPath("plain"), "w").Close();
    Logger logger;
    EXPECT_FALSE(logger.SetLogDir(TempPath("plain/sub")));
    EXPECT_EQ(pConfig->Global.GetString("/frame/LogDir", "?"), defaultDir);
    pConfig->Global.SetString("/frame/LogDir", TempPath("plain/sub"));
    EXPECT_EQ(Logger().GetLogDir(), defaultDir);
}

TEST_F(DebugLogTest, AFailedWriteTurnsTheLogOffWithOneAlert)
{
    g_alerts.clear();
    qor::SetAlertHandler(&RecordAlert);
    ProgramLogTarget target;
    Debug.AddLine("before the disk filled");
    wxString path = Debug.Path();
    wxString before = ReadFile(path);

    // From here on every write to the log fails, as on a full disk.
    FILE *full = fopen("/dev/full", "a");
    ASSERT_NE(full, nullptr);
    Debug.wxFFile::Close();
    Debug.Attach(full, path);

    // A framework error is the road that used to recurse: wx's message goes to the log, whose
    // failed write wx reported through the log again.
    wxLogError("the camera went away");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                Debug.AddLine("thread %d line %d", t, i);
        });
    for (auto &w : writers)
        w.join();
    EXPECT_FALSE(Debug.IsEnabled());
    EXPECT_FALSE(Debug.IsOpened());

    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_TRUE(g_alerts[0].Contains(path)) << g_alerts[0];
    EXPECT_TRUE(g_alerts[0].Contains(wxSysErrorMsgStr(ENOSPC))) << g_alerts[0];
    EXPECT_TRUE(g_alerts[0].Contains("the debug log is off")) << g_alerts[0];
    EXPECT_EQ(ReadFile(path), before) << "what was written stays";

    // Enabled again (as at the next start), the log opens a file that works.
    ASSERT_TRUE(Debug.SetLogDir(TempPath("later")));
    EXPECT_TRUE(Debug.Enable(true, true));
    Debug.AddLine("writing again");
    EXPECT_TRUE(ReadDebugLog().Contains("writing again"));
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(g_alerts.size(), 1u);
}

} // namespace
