// Byte access to a parallel port's data register by its legacy I/O address.
//
// The program names ports by their PC I/O address (0x378 and friends). Here an address is only
// ever turned into a parallel-port device (/dev/parportN, through the kernel's ppdev driver);
// nothing is written to a raw I/O address, so a wrong address can never reach another piece of
// hardware. The device is opened and claimed on first use and released when the port is let go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/string.h>

namespace qor {

// A parallel port the system knows about: its device node and the I/O base the kernel reports.
struct ParportInfo
{
    std::string device;    // "/dev/parport0"
    unsigned long base;    // 0x378
};

// Where the kernel lists its parallel ports, one "parportN/base-addr" per port.
extern const char PARPORT_LIST_ROOT[];

// Reads the ports listed under `procDir` ("parportN/base-addr", first number of each file), in
// the order of N. Missing folder or unreadable entries give an empty or shorter list.
std::vector<ParportInfo> ReadParportList(const std::string &procDir = PARPORT_LIST_ROOT);

// Finds the device for an I/O address: only the port the system lists at exactly that base.
// No address is guessed onto a device (the first port may sit at 0x378 or at 0x3BC, so a guess
// would drive another physical port). The address is compared whole, never cut to 16 bits.
// False when no port is listed there.
bool MapPortAddress(unsigned long address, const std::vector<ParportInfo> &listed, std::string &device);

// One opened and claimed port device. Calls return true on failure with the reason filled in.
class IoPortDevice
{
public:
    virtual ~IoPortDevice() = default;
    virtual bool ReadData(uint8_t &value, wxString &reason) = 0;
    virtual bool WriteData(uint8_t value, wxString &reason) = 0;
};

// Where port devices come from: ppdev in the program, a fake in the tests.
class IoPortBackend
{
public:
    virtual ~IoPortBackend() = default;
    virtual std::vector<ParportInfo> ListPorts() = 0;
    // Opens and claims `device`; null with the reason when it is absent or not permitted.
    virtual std::unique_ptr<IoPortDevice> Open(const std::string &device, wxString &reason) = 0;
};

// The ppdev implementation (also usable directly on any device path, as the tests do). The
// ports are listed from `listRoot`, the kernel's folder unless a test gives its own.
class PpdevBackend : public IoPortBackend
{
public:
    explicit PpdevBackend(std::string listRoot = PARPORT_LIST_ROOT) : m_listRoot(std::move(listRoot)) {}
    std::vector<ParportInfo> ListPorts() override;
    std::unique_ptr<IoPortDevice> Open(const std::string &device, wxString &reason) override;

private:
    std::string m_listRoot;
};

// The backend in use; ppdev unless a test installed another. Returns the previous one
// (nullptr restores ppdev). The caller keeps ownership of what it installs.
IoPortBackend &CurrentIoPortBackend();
IoPortBackend *SetIoPortBackend(IoPortBackend *backend);

// The read-a-byte / write-a-byte pair at one I/O address. One user thread at a time.
class IoPort
{
public:
    IoPort() = default;
    ~IoPort();
    IoPort(const IoPort &) = delete;
    IoPort &operator=(const IoPort &) = delete;

    // Chooses the device for `address` (no I/O yet); releases a device held for another
    // address. True on failure, when the address is not a parallel port; nothing changes then.
    bool Assign(unsigned long address, wxString &reason);
    // Releases the device and forgets the address.
    void Release();

    bool IsAssigned() const { return !m_device.empty(); }
    unsigned long Address() const { return m_address; }
    const std::string &Device() const { return m_device; }

    // One access each; the device is opened and claimed first when it is not yet.
    // True on failure (not assigned, device absent or not permitted, the access failed).
    bool ReadByte(uint8_t &value, wxString &reason);
    bool WriteByte(uint8_t value, wxString &reason);

private:
    bool EnsureOpen(wxString &reason);

    unsigned long m_address = 0;
    std::string m_device;
    std::unique_ptr<IoPortDevice> m_open;
};

} // namespace qor
