#include "support.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include "core/paths.h"
#include "core/qor_assert.h"

namespace qorfuzz {

namespace {

wxString s_tempDir;

// The program's GUI application class, so that every use of wxTheApp sees the type it
// expects, but without the toolkit: the targets open no window, and a fuzzer runs best with
// no display to depend on.
class FuzzApp : public wxApp
{
public:
    bool Initialize(int &argc, wxChar **argv) override { return wxAppConsole::Initialize(argc, argv); }
    void CleanUp() override { wxAppConsole::CleanUp(); }
    bool OnInit() override { return true; }
    int OnRun() override { return 0; }
};

void AssertToAbort(const char *file, int line, const char *condition)
{
    fprintf(stderr, "assertion failed: %s:%d: %s\n", file, line, condition);
    abort();
}

void WxAssertToAbort(const wxString &file, int line, const wxString &func, const wxString &cond,
                     const wxString &msg)
{
    fprintf(stderr, "wx assertion %s:%d in %s: %s %s\n", file.utf8_str().data(), line, func.utf8_str().data(),
            cond.utf8_str().data(), msg.utf8_str().data());
    abort();
}

void SetEnv(const char *name, const std::string &value)
{
    setenv(name, value.c_str(), 1);
}

void RemoveTempDir()
{
    if (!s_tempDir.empty())
        wxFileName::Rmdir(s_tempDir, wxPATH_RMDIR_RECURSIVE);
}

} // namespace

void Start()
{
    static bool started = false;
    if (started)
        return;
    started = true;

    // Files the targets write are many and short-lived: a memory file system when there is one.
    const char *tmp = getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    struct stat st;
    if (!(tmp && *tmp) && stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        base = "/dev/shm";
    std::string templ = base + "/qorfuzz-XXXXXX";
    if (!mkdtemp(templ.data()))
        Fail("cannot make a temporary folder under " + base);
    SetEnv("HOME", templ + "/home");
    SetEnv("XDG_CONFIG_HOME", templ + "/home/.config");
    SetEnv("XDG_DATA_HOME", templ + "/home/.local/share");
    SetEnv("XDG_CACHE_HOME", templ + "/home/.cache");
    SetEnv("XDG_RUNTIME_DIR", templ + "/run");
    mkdir((templ + "/home").c_str(), 0755);
    mkdir((templ + "/run").c_str(), 0700);

    static char arg0[] = "qorfuzz";
    static char *argv[] = {arg0, nullptr};
    int argc = 1;
    wxApp::SetInstance(new FuzzApp);
    if (!wxEntryStart(argc, argv))
        Fail("wx could not be initialised");
    wxTheApp->SetAppName("QORGuidingV2");
    wxTheApp->SetVendorName("Vintrelco");
    qor::UseXdgPaths();
    // Outside input makes the program log its complaints; a fuzzer run has no one to read them.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxLog::EnableLogging(false);
    wxSetAssertHandler(&WxAssertToAbort);
    qor::SetAssertHandler(&AssertToAbort);
    setlocale(LC_NUMERIC, "C");

    s_tempDir = wxString::FromUTF8(templ);
    atexit(&RemoveTempDir);
}

const wxString &TempDir()
{
    return s_tempDir;
}

wxString TempPath(const wxString &name)
{
    return qor::JoinPath(s_tempDir, name);
}

void WriteFile(const wxString &path, const uint8_t *data, size_t size)
{
    wxFFile f(path, "wb");
    if (!f.IsOpened() || (size > 0 && f.Write(data, size) != size) || !f.Close())
        Fail("cannot write " + path.ToStdString());
}

std::string ReadFile(const wxString &path)
{
    std::string text;
    wxFFile f(path, "rb");
    if (!f.IsOpened())
        return text;
    char buf[16384];
    size_t n;
    while ((n = f.Read(buf, sizeof(buf))) > 0)
        text.append(buf, n);
    return text;
}

void Fail(const std::string &what)
{
    fprintf(stderr, "fuzz target: %s\n", what.c_str());
    abort();
}

} // namespace qorfuzz
