/*
 * Finds serial lines by device name and drives one of them through termios and poll. Open checks
 * the settings, configures a new descriptor and stores it in m_fd only when the line is set up, so
 * a failed attempt leaves nothing behind. The descriptor is non-blocking: Write and Read try the
 * transfer first and wait in poll only when nothing moves, Read against a deadline and Write
 * without one. The device calls here return true on failure with the error text filled in, whereas
 * the name and baud checks return true on success.
 */
#include "platform/serial_device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace qor {

const char SERIAL_DEVICE_DIR[] = "/dev";

namespace {

const char *const KINDS[] = {"ttyS", "ttyUSB", "ttyACM"};

// The kind index and number of a bare device name ("ttyUSB3" -> 1, 3), or -1.
int ParseDeviceName(const std::string &name, long &number)
{
    for (int kind = 0; kind < 3; ++kind)
    {
        size_t len = strlen(KINDS[kind]);
        // A name needs at least one digit and at most six, which keeps stol below within range.
        // "ttyUSB" alone is refused.
        if (name.compare(0, len, KINDS[kind]) != 0 || name.size() == len || name.size() > len + 6)
            continue;
        // "ttyS" must not also take "ttySomething" and "ttyUSB" must not be read as "ttyS" + "UB".
        if (!std::all_of(name.begin() + len, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        number = std::stol(name.substr(len));
        return kind;
    }
    return -1;
}

std::string Errno(const char *what)
{
    return std::string(what) + ": " + strerror(errno);
}

bool BaudToSpeed(int baud, speed_t &speed)
{
    static const struct
    {
        int baud;
        speed_t speed;
    } table[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
                 {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
                 {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const auto &row : table)
        if (row.baud == baud)
        {
            speed = row.speed;
            return true;
        }
    return false;
}

// A steady clock, so setting the system time neither stretches nor cuts a read deadline.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

std::vector<std::string> ListSerialDevices(const std::string &dir)
{
    struct Entry
    {
        int kind;
        long number;
        std::string path;
    };
    std::vector<Entry> found;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return {};
    while (struct dirent *e = readdir(d))
    {
        long number = 0;
        int kind = ParseDeviceName(e->d_name, number);
        if (kind < 0)
            continue;
        std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        found.push_back({kind, number, path});
    }
    closedir(d);
    // Numbers compare as numbers within a kind: ttyS2 comes before ttyS10, and both before
    // ttyUSB0.
    std::sort(found.begin(), found.end(),
              [](const Entry &a, const Entry &b) { return a.kind != b.kind ? a.kind < b.kind : a.number < b.number; });
    std::vector<std::string> names;
    for (const Entry &e : found)
        names.push_back(e.path);
    return names;
}

// Judges the text alone; the device need not exist. "/dev/ttyUSB3" is cut to "ttyUSB3" and
// accepted, while a path in a subfolder is refused.
bool IsSerialDeviceName(const std::string &name)
{
    static const char prefix[] = "/dev/";
    if (name.compare(0, sizeof(prefix) - 1, prefix) != 0)
        return false;
    long number = 0;
    return ParseDeviceName(name.substr(sizeof(prefix) - 1), number) >= 0;
}

SerialDevice::~SerialDevice()
{
    std::string ignored;
    if (IsOpen())
        Close(ignored);
}

bool SerialDevice::Open(const std::string &path, const SerialLineSettings &settings, std::string &error,
                        std::string &warning)
{
    warning.clear();
    // An earlier line is closed before the new settings are checked, so a failed Open does not
    // keep it in use.
    if (IsOpen())
    {
        std::string ignored;
        Close(ignored);
    }

    speed_t speed;
    if (!BaudToSpeed(settings.baud, speed))
    {
        error = "unsupported baud rate " + std::to_string(settings.baud);
        return true;
    }
    if (settings.dataBits < 5 || settings.dataBits > 8)
    {
        error = "invalid dataBits";
        return true;
    }
    if (settings.stopBits != 1 && settings.stopBits != 2)
    {
        error = "invalid stopBits";
        return true;
    }
    if (settings.parity < SERIAL_PARITY_NONE || settings.parity > SERIAL_PARITY_SPACE)
    {
        error = "invalid parity";
        return true;
    }
    if (settings.dtrHandshake)
    {
        error = "DTR handshake is not available";
        return true;
    }

    // Non-blocking so that opening a modem line does not wait for its carrier; reads and writes
    // wait in poll.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        error = Errno(("open(" + path + ")").c_str());
        return true;
    }

    // The reason is built by the caller before close runs, so Errno still reports the call that
    // failed.
    auto fail = [&](const std::string &reason) {
        error = reason;
        close(fd);
        return true;
    };

    struct termios tio;
    if (!isatty(fd) || tcgetattr(fd, &tio) != 0)
        return fail(path + " is not a terminal device");
    if (ioctl(fd, TIOCEXCL) != 0)
        return fail(Errno("TIOCEXCL"));

    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // Clears what the device had before and the CS8 that cfmakeraw sets, so only the bits added
    // below count.
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // dataBits was checked to be 5 to 8, so the index is 0 to 3; 7 gives sizes[2], CS7.
    tio.c_cflag |= sizes[settings.dataBits - 5];
    if (settings.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    switch (settings.parity)
    {
    case SERIAL_PARITY_ODD:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case SERIAL_PARITY_EVEN:
        tio.c_cflag |= PARENB;
        break;
    case SERIAL_PARITY_MARK:
        // With CMSPAR the parity bit is fixed instead of computed: PARODD makes it 1 (mark),
        // without it 0 (space).
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case SERIAL_PARITY_SPACE:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (settings.rtsHandshake)
        tio.c_cflag |= CRTSCTS;
    // With both at zero, read returns at once with whatever has arrived; Read does the waiting
    // itself.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0)
        return fail(Errno("cfsetspeed"));
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail(Errno("tcsetattr"));

    m_fd = fd;

    // RTS and DTR held on. A pseudo-terminal has no modem lines; the line still works.
    int bits = TIOCM_DTR | (settings.rtsHandshake ? 0 : TIOCM_RTS);
    // A failure here is only a warning and Open still succeeds. With RTS handshake on, RTS is left
    // to the driver, so only DTR is raised.
    if (ioctl(m_fd, TIOCMBIS, &bits) != 0)
        warning = Errno("TIOCMBIS");
    return false;
}

bool SerialDevice::Close(std::string &error)
{
    if (!IsOpen())
    {
        error = "not open";
        return true;
    }
    int fd = m_fd;
    // Given up before the result of close is known: Linux frees the descriptor even on error, and
    // a second close could hit a number already reused.
    m_fd = -1;
    if (close(fd) != 0)
    {
        error = Errno("close");
        return true;
    }
    return false;
}

bool SerialDevice::Write(const unsigned char *bytes, size_t count, std::string &error)
{
    if (!IsOpen())
    {
        error = "not open";
        return true;
    }
    size_t done = 0;
    while (done < count)
    {
        ssize_t n = write(m_fd, bytes + done, count - done);
        if (n > 0)
        {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
        {
            error = Errno("write");
            return true;
        }
        // Nothing was taken because the output buffer is full. The wait has no limit, so a peer
        // holding off the handshake holds the caller too.
        struct pollfd p = {m_fd, POLLOUT, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR)
        {
            error = Errno("poll");
            return true;
        }
    }
    return false;
}

bool SerialDevice::Read(unsigned char *bytes, size_t count, int timeoutMs, size_t &received, std::string &error)
{
    received = 0;
    if (!IsOpen())
    {
        error = "not open";
        return true;
    }
    // A negative timeout counts as 0, which still takes bytes already waiting before giving up.
    const int64_t deadline = NowMs() + std::max(timeoutMs, 0);
    while (received < count)
    {
        ssize_t n = read(m_fd, bytes + received, count - received);
        if (n > 0)
        {
            received += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
        {
            error = Errno("read");
            return true;
        }
        // The deadline covers the whole request, not each chunk: with timeoutMs 500 and 200 ms
        // gone, poll gets 300. On timeout, received keeps the count of bytes already stored.
        int64_t left = deadline - NowMs();
        if (left <= 0)
        {
            error = "timed out";
            return true;
        }
        struct pollfd p = {m_fd, POLLIN, 0};
        int r = poll(&p, 1, int(left));
        if (r < 0 && errno != EINTR)
        {
            error = Errno("poll");
            return true;
        }
        if (r > 0 && (p.revents & (POLLERR | POLLNVAL)))
        {
            error = "line error";
            return true;
        }
        // Bytes still buffered at a hang-up are read first; the error comes once none are left.
        if (r > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN))
        {
            error = "hung up";
            return true;
        }
    }
    return false;
}

bool SerialDevice::DiscardInput(std::string &error)
{
    if (!IsOpen())
    {
        error = "not open";
        return true;
    }
    if (tcflush(m_fd, TCIFLUSH) != 0)
    {
        error = Errno("tcflush");
        return true;
    }
    return false;
}

bool SerialDevice::SetModemLine(int bit, bool asserted, std::string &error)
{
    if (!IsOpen())
    {
        error = "not open";
        return true;
    }
    // TIOCMBIS and TIOCMBIC set or clear just the given bit, so the other modem line keeps its
    // state.
    if (ioctl(m_fd, asserted ? TIOCMBIS : TIOCMBIC, &bit) != 0)
    {
        error = Errno(asserted ? "TIOCMBIS" : "TIOCMBIC");
        return true;
    }
    return false;
}

bool SerialDevice::SetRts(bool asserted, std::string &error)
{
    return SetModemLine(TIOCM_RTS, asserted, error);
}

bool SerialDevice::SetDtr(bool asserted, std::string &error)
{
    return SetModemLine(TIOCM_DTR, asserted, error);
}

} // namespace qor
