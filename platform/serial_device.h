// A serial line of the system: a terminal device in raw mode, with reads bounded by a deadline.
//
// Only names of real serial devices are opened from outside input: /dev/ttyS<n>, /dev/ttyUSB<n>
// and /dev/ttyACM<n>. Whatever is opened must be a terminal (isatty and tcgetattr succeed)
// before a byte is written, so no ordinary file or block device is ever written to.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qor {

// Where the serial devices are looked for.
extern const char SERIAL_DEVICE_DIR[];

// The serial device names under `dir` ("/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0", ...) that
// are character devices, sorted by kind and then by number. Empty when there are none.
std::vector<std::string> ListSerialDevices(const std::string &dir = SERIAL_DEVICE_DIR);

// True for "/dev/ttyS<n>", "/dev/ttyUSB<n>" and "/dev/ttyACM<n>" (n decimal digits) only.
bool IsSerialDeviceName(const std::string &name);

enum SerialParity
{
    SERIAL_PARITY_NONE = 0,
    SERIAL_PARITY_ODD = 1,
    SERIAL_PARITY_EVEN = 2,
    SERIAL_PARITY_MARK = 3,  // the parity bit always set
    SERIAL_PARITY_SPACE = 4, // the parity bit always clear
};

struct SerialLineSettings
{
    int baud = 9600;
    int dataBits = 8;  // 5 to 8
    int stopBits = 1;  // 1 or 2
    int parity = SERIAL_PARITY_NONE;
    bool rtsHandshake = false; // false: RTS held on
    bool dtrHandshake = false; // false: DTR held on; the system has no DTR handshake, so true is refused
};

// One open line. Every call returns true on failure and sets `error` to the reason. Not
// thread-safe: its owner serialises the calls.
class SerialDevice
{
public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice &) = delete;
    SerialDevice &operator=(const SerialDevice &) = delete;

    // Opens `path` for exclusive use and sets the line. A line already open is closed first;
    // on any failure nothing stays open. `warning` receives what could not be set but does not
    // stop the line from working (the modem lines of a pseudo-terminal).
    bool Open(const std::string &path, const SerialLineSettings &settings, std::string &error, std::string &warning);
    bool Close(std::string &error);
    bool IsOpen() const { return m_fd >= 0; }

    // Writes all bytes.
    bool Write(const unsigned char *bytes, size_t count, std::string &error);
    // Reads exactly `count` bytes, waiting at most `timeoutMs` in total; `received` says how many
    // arrived (fewer means failure).
    bool Read(unsigned char *bytes, size_t count, int timeoutMs, size_t &received, std::string &error);
    // Drops whatever has arrived and was not read yet.
    bool DiscardInput(std::string &error);
    // Asserts or clears the RTS or DTR line.
    bool SetRts(bool asserted, std::string &error);
    bool SetDtr(bool asserted, std::string &error);

private:
    bool SetModemLine(int bit, bool asserted, std::string &error);

    int m_fd = -1;
};

} // namespace qor
