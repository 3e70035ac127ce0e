/*
 * Gives each test its own world and puts the process back afterwards. SetUp points the home and
 * XDG variables into a new temporary folder before it creates the settings store and opens the
 * debug log, so both start from that environment. SetEnv records what it overwrites, and TearDown
 * replays that record before deleting the folder.
 */
#include "support/fixture.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/filename.h>

#include "core/clock.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/globals.h"
#include "core/host_alert.h"
#include "core/paths.h"
#include "support/test_files.h"

namespace qortest {

void QorTest::SetEnv(const char *name, const std::string &value)
{
    // Only the first change of a name is recorded, so a second SetEnv in one test can't replace
    // the outer value with the test's own.
    if (!m_savedEnv.count(name))
    {
        const char *old = getenv(name);
        m_savedEnv[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name, value.c_str(), 1);
}

void QorTest::SetUp()
{
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qortest-XXXXXX";
    char *made = mkdtemp(templ.data());
    ASSERT_NE(made, nullptr);
    m_tempDir = wxString::FromUTF8(made);
    std::string base(made);
    SetEnv("HOME", base + "/home");
    SetEnv("XDG_CONFIG_HOME", base + "/home/.config");
    SetEnv("XDG_DATA_HOME", base + "/home/.local/share");
    SetEnv("XDG_CACHE_HOME", base + "/home/.cache");
    SetEnv("XDG_RUNTIME_DIR", base + "/run");
    qor::MakeDirs(wxString::FromUTF8(base + "/home"));
    qor::MakeDirs(wxString::FromUTF8(base + "/run"));
    // The XDG rules want the runtime folder open to its owner alone.
    chmod((base + "/run").c_str(), 0700);

    // A real settings store on a file in the private folder, and a debug log beside it.
    pConfig = new ConfigStore("QORGuidingV2", 1);
    ASSERT_TRUE(Debug.SetLogDir(TempPath("logs")));
    Debug.Enable(true, true);
}

wxString QorTest::ReadDebugLog() const
{
    Debug.Flush();
    return ReadFile(Debug.Path());
}

void QorTest::TearDown()
{
    qor::SetClock(nullptr);
    qor::SetAlertHandler(nullptr);
    Debug.Enable(false);
    delete pConfig;
    pConfig = nullptr;
    // Tests that install equipment or a frame must delete them themselves; the pointers are
    // cleared so the next test in this process starts clean.
    pFrame = nullptr;
    pCamera = nullptr;
    pMount = nullptr;
    pSecondaryMount = nullptr;
    pPointingSource = nullptr;
    for (auto &[name, value] : m_savedEnv)
    {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    m_savedEnv.clear();
    // TearDown runs even when SetUp stopped at a failed mkdtemp; the path is then empty and
    // nothing is removed.
    if (!m_tempDir.empty())
        wxFileName::Rmdir(m_tempDir, wxPATH_RMDIR_RECURSIVE);
}

wxString QorTest::TempPath(const wxString &name) const
{
    return qor::JoinPath(m_tempDir, name);
}

} // namespace qortest
