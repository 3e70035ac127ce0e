// A child process that saves until it is killed, reporting each finished save (a number) on a
// pipe: the kill tests of the files the program saves whole.
#pragma once

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace qortest {

class SaverChild
{
public:
    // Forks; the child runs `body` with the pipe's writing end, and must never return.
    explicit SaverChild(const std::function<void(int fd)> &body)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            close(fds[0]);
            body(fds[1]);
            _exit(3);
        }
        close(fds[1]);
        m_fd = fds[0];
    }
    ~SaverChild()
    {
        if (m_pid > 0)
            Kill();
        if (m_fd >= 0)
            close(m_fd);
    }
    SaverChild(const SaverChild &) = delete;
    SaverChild &operator=(const SaverChild &) = delete;

    bool Started() const { return m_pid > 0 && m_fd >= 0; }

    // Waits for the next report; false when the child ended.
    bool Next(long &n) { return read(m_fd, &n, sizeof n) == static_cast<ssize_t>(sizeof n); }

    // Kills the child and waits for it to end. Reports that reached the pipe before the kill
    // were of finished saves too: the last of them goes to `last`. True when the kill ended it.
    bool Kill(long *last = nullptr)
    {
        kill(m_pid, SIGKILL);
        int status = 0;
        bool killed = waitpid(m_pid, &status, 0) == m_pid && WIFSIGNALED(status);
        m_pid = -1;
        long n;
        while (Next(n))
            if (last)
                *last = n;
        return killed;
    }

    // A varying amount of work, so a kill after it lands at varying points of a save.
    static void BusyWork(int round, unsigned range)
    {
        volatile unsigned sink = 0;
        for (unsigned k = 0; k < (round * 2654435761u) % range; ++k)
            sink = sink + k;
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
};

} // namespace qortest
