// Runs the built program as a child process with a home folder of its own, for tests that
// look at it from outside: its exit code, what it wrote to stderr, and its files.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qortest {

class QorProcess
{
public:
    // `home` becomes HOME, with the XDG folders and the runtime folder below it.
    QorProcess(std::string home, std::vector<std::string> args, std::map<std::string, std::string> extraEnv = {});
    ~QorProcess();
    QorProcess(const QorProcess &) = delete;
    QorProcess &operator=(const QorProcess &) = delete;

    bool Start();
    // True when the process ended within the time.
    bool WaitExit(int timeoutMs = 60000);
    // Asks it to close the orderly way.
    void Terminate();
    // The exit status when it exited, minus the signal number when a signal ended it.
    int ExitCode() const { return m_exitCode; }
    std::string Stderr() const;

    std::string ConfigFile(int instance = 1) const;
    // Waits until the settings file holds `text` (the program rewrites it whole, by rename).
    bool WaitForConfig(const std::string &text, int instance = 1, int timeoutMs = 60000) const;
    // The debug-log files anywhere below the home folder, by name (so oldest first).
    std::vector<std::string> DebugLogs() const;

private:
    std::string m_home;
    std::vector<std::string> m_args;
    std::map<std::string, std::string> m_env;
    std::string m_stderrPath;
    pid_t m_pid = -1;
    int m_exitCode = 0;
};

// An instance number for a program a test starts with its servers: no other test on this
// machine holds it (runs of the suite in other builds and worktrees share the machine, and a
// program that finds its port taken would leave the test talking to another run's program)
// and both its ports are free. Held until the object goes.
class InstanceReservation
{
public:
    InstanceReservation();
    ~InstanceReservation();
    InstanceReservation(const InstanceReservation &) = delete;
    InstanceReservation &operator=(const InstanceReservation &) = delete;

    // 0 when every number is taken.
    int Number() const { return m_number; }
    unsigned EventPort() const;
    unsigned SocketPort() const;

private:
    int m_number = 0;
    int m_lockFd = -1;
};

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &text);

} // namespace qortest
