/*
 * Finds the serial ports under /dev and holds one open so that its DTR and RTS lines can be
 * switched. Open puts the port in raw mode and keeps the descriptor in m_fd, which the line
 * setters need and Close gives back. No data is read or written here.
 */
#include "platform/serial_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace qor {

std::vector<std::string> ListSerialLinePorts()
{
    std::vector<std::string> ports;
    if (DIR *dir = opendir("/dev"))
    {
        while (dirent *e = readdir(dir))
        {
            const char *n = e->d_name;
            if (std::strncmp(n, "ttyS", 4) == 0 || std::strncmp(n, "ttyUSB", 6) == 0 || std::strncmp(n, "ttyACM", 6) == 0)
                ports.push_back(std::string("/dev/") + n);
        }
        closedir(dir);
    }
    // This is plain text order, so "ttyS10" comes before "ttyS2".
    std::sort(ports.begin(), ports.end());
    return ports;
}

SerialLines::~SerialLines()
{
    Close();
}

namespace {

speed_t BaudConstant(int baud)
{
    switch (baud)
    {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    // B0 doubles as "not supported": 14400, say, lands here, and Open refuses it before opening
    // the device.
    default: return B0;
    }
}

} // namespace

bool SerialLines::Open(const std::string &path, int baud, std::string &reason)
{
    Close();
    speed_t speed = BaudConstant(baud);
    if (speed == B0)
    {
        reason = "unsupported baud rate " + std::to_string(baud);
        return true;
    }
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        reason = "cannot open " + path + ": " + std::strerror(errno);
        return true;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
    {
        // The reason is built before close, which may change errno.
        reason = path + " is not a serial port: " + std::strerror(errno);
        close(fd);
        return true;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // With CRTSCTS on, the driver would move RTS itself and work against SetRTS.
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
    {
        reason = "cannot set up " + path + ": " + std::strerror(errno);
        close(fd);
        return true;
    }
    m_fd = fd;
    return false;
}

void SerialLines::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool SerialLines::SetLine(int bit, bool asserted, std::string &reason)
{
    if (m_fd < 0)
    {
        reason = "port not open";
        return true;
    }
    // The ioctl takes a mask and changes only the bits in it, so the other line keeps its state.
    if (ioctl(m_fd, asserted ? TIOCMBIS : TIOCMBIC, &bit) != 0)
    {
        reason = std::string("modem line change failed: ") + std::strerror(errno);
        return true;
    }
    return false;
}

bool SerialLines::SetDTR(bool asserted, std::string &reason)
{
    return SetLine(TIOCM_DTR, asserted, reason);
}

bool SerialLines::SetRTS(bool asserted, std::string &reason)
{
    return SetLine(TIOCM_RTS, asserted, reason);
}

} // namespace qor
