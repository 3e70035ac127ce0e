// A serial port used for its modem control lines (DTR and RTS), as the long-exposure webcams
// switch their sensor through them: raw mode, no handshake, lines set one by one.
// Calls return true on failure, with the reason.
#pragma once

#include <string>
#include <vector>

namespace qor {

// /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM* present on this machine, in name order.
std::vector<std::string> ListSerialLinePorts();

class SerialLines
{
public:
    SerialLines() = default;
    ~SerialLines();
    SerialLines(const SerialLines &) = delete;
    SerialLines &operator=(const SerialLines &) = delete;

    // 8 data bits, 1 stop bit, no parity, no flow control.
    bool Open(const std::string &path, int baud, std::string &reason);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    bool SetDTR(bool asserted, std::string &reason);
    bool SetRTS(bool asserted, std::string &reason);

private:
    bool SetLine(int bit, bool asserted, std::string &reason);
    int m_fd = -1;
};

} // namespace qor
