/*
 * Runs the program under test in a home folder of its own and reserves an instance number for it.
 * A reservation holds a file lock for its whole life, and its ports follow from its number. For a
 * process, the constructor settles the environment and the stderr path, Start spawns the child,
 * and WaitExit reaps it and records the exit code. A positive m_pid means a child not yet reaped,
 * which is what the wait, the signal and the destructor go by. Settings and logs are read straight
 * from the child's files, by polling where a test has to wait.
 */
#include "e2e/qor_process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <wx/dir.h>
#include <wx/filename.h>


extern char **environ;

namespace qortest {

// A file that is missing or can't be opened reads as an empty string, which lets callers poll for
// one that is yet to appear.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string &path, const std::string &text)
{
    // The parent folders are made first, so settings can be put in place before the program has
    // ever run.
    wxFileName::Mkdir(wxFileName(wxString::FromUTF8(path)).GetPath(), 0755, wxPATH_MKDIR_FULL);
    std::ofstream out(path, std::ios::binary);
    out << text;
}

namespace {

// True when a listener could bind the loopback port now, as the program's servers do.
bool PortFree(unsigned port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // Without this, connections of an earlier run still in TIME_WAIT could make the port look
    // taken.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

} // namespace

InstanceReservation::InstanceReservation()
{
    const char *tmp = getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    // The upper half of the instance range; the start-up tests use the low numbers.
    for (int n = 50; n <= 100; ++n)
    {
        std::string path = dir + "/qor-test-instance-" + std::to_string(n) + ".lock";
        // Close-on-exec keeps the lock out of spawned programs; an inherited descriptor would hold
        // it after this object had closed its own.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        // Set before the check because both port methods compute from it: 50 gives 4449 and 4349.
        m_number = n;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && PortFree(EventPort()) && PortFree(SocketPort()))
        {
            m_lockFd = fd;
            return;
        }
        close(fd);
    }
    // Clears the last number tried, as 0 is the sign that none was free.
    m_number = 0;
}

InstanceReservation::~InstanceReservation()
{
    if (m_lockFd >= 0)
        close(m_lockFd);
}

// The program's rule for its ports.
unsigned InstanceReservation::EventPort() const
{
    return 4399 + m_number;
}

unsigned InstanceReservation::SocketPort() const
{
    return 4299 + m_number;
}

QorProcess::QorProcess(std::string home, std::vector<std::string> args, std::map<std::string, std::string> extraEnv)
    : m_home(std::move(home)), m_args(std::move(args))
{
    m_env["HOME"] = m_home;
    m_env["XDG_CONFIG_HOME"] = m_home + "/.config";
    m_env["XDG_DATA_HOME"] = m_home + "/.local/share";
    m_env["XDG_CACHE_HOME"] = m_home + "/.cache";
    m_env["XDG_RUNTIME_DIR"] = m_home + "/run";
    // Applied last, so a caller can override even the folders set above.
    for (auto &[k, v] : extraEnv)
        m_env[k] = v;
    // Shared by all objects, so two processes on one home don't write to the same stderr file.
    static int serial = 0;
    m_stderrPath = m_home + "/stderr-" + std::to_string(++serial) + ".txt";
}

QorProcess::~QorProcess()
{
    if (m_pid > 0)
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

bool QorProcess::Start()
{
    // Also creates the home itself, which must exist before the spawn opens the stderr file in it.
    wxFileName::Mkdir(wxString::FromUTF8(m_home + "/run"), 0700, wxPATH_MKDIR_FULL);

    std::vector<std::string> envText;
    for (char **e = environ; *e; ++e)
    {
        std::string entry(*e);
        // Inherited variables that m_env sets are dropped, so no name appears twice.
        if (!m_env.count(entry.substr(0, entry.find('='))))
            envText.push_back(entry);
    }
    for (auto &[k, v] : m_env)
        envText.push_back(k + "=" + v);
    std::vector<char *> envp;
    // The pointers refer into envText, so it must be complete by now: growing it could move the
    // strings.
    for (auto &s : envText)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText{QOR_BINARY};
    argText.insert(argText.end(), m_args.begin(), m_args.end());
    std::vector<char *> argv;
    for (auto &s : argText)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, m_stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = posix_spawn(&m_pid, QOR_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The pid is unspecified after a failed spawn, and the other methods would take a positive one
    // for a live child.
    if (rc != 0)
        m_pid = -1;
    return rc == 0;
}

bool QorProcess::WaitExit(int timeoutMs)
{
    if (m_pid <= 0)
        return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            // An exit with 3 gives 3; an end by SIGTERM, signal 15, gives -15.
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            // Once reaped, the pid may be reused, so it is forgotten before anything can signal it
            // again.
            m_pid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void QorProcess::Terminate()
{
    if (m_pid > 0)
        kill(m_pid, SIGTERM);
}

std::string QorProcess::Stderr() const
{
    return ReadFile(m_stderrPath);
}

std::string QorProcess::ConfigFile(int instance) const
{
    // Instance 1 has the plain name; 2 gives "QORGuidingV2-instance2".
    std::string name = instance > 1 ? "QORGuidingV2-instance" + std::to_string(instance) : "QORGuidingV2";
    return m_home + "/.config/" + name + ".conf";
}

bool QorProcess::WaitForConfig(const std::string &text, int instance, int timeoutMs) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ReadFile(ConfigFile(instance)).find(text) == std::string::npos)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> QorProcess::DebugLogs() const
{
    wxArrayString files;
    if (wxDir::Exists(wxString::FromUTF8(m_home)))
        wxDir::GetAllFiles(wxString::FromUTF8(m_home), &files, "QOR2_DebugLog_*.txt");
    std::vector<std::string> out;
    for (const wxString &f : files)
        out.push_back(f.utf8_string());
    // Files are found in no fixed order; sorting lets callers take the last as the newest.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace qortest
