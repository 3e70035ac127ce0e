// A pseudo-terminal for serial tests: the code under test opens the slave side by its name
// like a serial device, and the test plays the device on the master side.
#pragma once

#include <pty.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace qortest {

class PtyPair
{
public:
    PtyPair()
    {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0)
            m_name = name;
    }
    ~PtyPair()
    {
        if (m_master >= 0)
            close(m_master);
        if (m_slave >= 0)
            close(m_slave);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool Ok() const { return !m_name.empty(); }
    const std::string &SlaveName() const { return m_name; }
    int Master() const { return m_master; }

    // What the device sends.
    bool Write(const std::string &bytes) { return write(m_master, bytes.data(), bytes.size()) == ssize_t(bytes.size()); }
    // Reads exactly `count` bytes the code under test sent; empty when none come in `timeoutMs`.
    std::string Read(size_t count, int timeoutMs = 5000)
    {
        std::string out;
        while (out.size() < count)
        {
            struct pollfd p = {m_master, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                break;
            char buf[256];
            ssize_t n = read(m_master, buf, std::min(sizeof(buf), count - out.size()));
            if (n <= 0)
                break;
            out.append(buf, size_t(n));
        }
        return out;
    }
    // Waits until bytes the device sent are waiting to be read on the line (the slave end
    // kept open here shares the line's input queue); false when none arrive in `timeoutMs`.
    bool WaitUntilPending(int timeoutMs = 5000)
    {
        struct pollfd p = {m_slave, POLLIN, 0};
        return poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
    }
    // Nothing is waiting on the master side right now (the code under test sent nothing).
    bool MasterIdle()
    {
        struct pollfd p = {m_master, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
};

} // namespace qortest
