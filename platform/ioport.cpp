/*
 * Turns an I/O address into a claimed parallel-port device and moves single bytes through it.
 * IoPort::Assign asks the current backend for its port list and keeps only the matching device
 * path; the first ReadByte or WriteByte opens and claims that path, and later calls reuse the open
 * device. An access that fails drops the device, so the next one opens it again. The backend
 * pointer is shared by all ports in the process and is read without a lock. Assign and the byte
 * accesses return true on failure, while the parsing and lookup helpers return true on success.
 */
#include "platform/ioport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qor {

const char PARPORT_LIST_ROOT[] = "/proc/sys/dev/parport";

namespace {

// "parport12" -> 12; -1 for anything else (the "default" folder sits beside the ports).
long PortIndex(const char *name)
{
    static const char prefix[] = "parport";
    const size_t n = sizeof(prefix) - 1;
    if (strncmp(name, prefix, n) != 0 || name[n] == '\0')
        return -1;
    long index = 0;
    for (const char *p = name + n; *p; ++p)
    {
        // The limit is tested before the digit is added, so index stays at most 1000009 and cannot
        // overflow. For "parport12" it goes 0, 1, 12.
        if (*p < '0' || *p > '9' || index > 100000)
            return -1;
        index = index * 10 + (*p - '0');
    }
    return index;
}

// The kernel writes the base in decimal; a "0x" form is read too.
bool ParseBase(const std::string &text, unsigned long &base)
{
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos)
        return false;
    int radix = 10;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0)
    {
        radix = 16;
        i += 2;
    }
    const char *start = text.c_str() + i;
    char *end = nullptr;
    errno = 0;
    unsigned long v = strtoul(start, &end, radix);
    // Parsing stops at the first character that is no digit, so a line "888 1912" gives 888
    // (0x378). Signs are refused because strtoul accepts them and would wrap "-1" to a huge value.
    if (end == start || errno != 0 || *start == '-' || *start == '+')
        return false;
    base = v;
    return true;
}

wxString ErrnoText(int err)
{
    return wxString::FromUTF8(strerror(err));
}

// Owns a descriptor that is already claimed; the destructor gives the claim back before closing
// it.
class PpdevDevice : public IoPortDevice
{
public:
    PpdevDevice(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~PpdevDevice() override
    {
        ioctl(m_fd, PPRELEASE);
        close(m_fd);
    }

    bool ReadData(uint8_t &value, wxString &reason) override
    {
        unsigned char b = 0;
        if (ioctl(m_fd, PPRDATA, &b) < 0)
        {
            reason = "cannot read " + wxString::FromUTF8(m_path) + ": " + ErrnoText(errno);
            return true;
        }
        value = b;
        return false;
    }

    bool WriteData(uint8_t value, wxString &reason) override
    {
        unsigned char b = value;
        if (ioctl(m_fd, PPWDATA, &b) < 0)
        {
            reason = "cannot write " + wxString::FromUTF8(m_path) + ": " + ErrnoText(errno);
            return true;
        }
        return false;
    }

private:
    int m_fd;
    std::string m_path;
};

// Null means ppdev. Not owned, so an installed backend must stay alive until it is replaced.
IoPortBackend *s_backend = nullptr;

} // namespace

std::vector<ParportInfo> ReadParportList(const std::string &procDir)
{
    std::vector<std::pair<long, ParportInfo>> found;
    DIR *dir = opendir(procDir.c_str());
    if (!dir)
        return {};
    while (const dirent *e = readdir(dir))
    {
        long index = PortIndex(e->d_name);
        if (index < 0)
            continue;
        std::ifstream in(procDir + "/" + e->d_name + "/base-addr");
        std::string line;
        unsigned long base = 0;
        if (!in || !std::getline(in, line) || !ParseBase(line, base))
            continue;
        found.push_back({index, ParportInfo{"/dev/parport" + std::to_string(index), base}});
    }
    closedir(dir);
    // Sorted by number, not by name: readdir gives no fixed order, and as text parport10 would
    // come before parport2.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<ParportInfo> list;
    for (auto &f : found)
        list.push_back(std::move(f.second));
    return list;
}

bool MapPortAddress(unsigned long address, const std::vector<ParportInfo> &listed, std::string &device)
{
    // Zero stands for no address in IoPort, so a port listed with base 0 must not match it.
    if (address == 0)
        return false;
    for (const ParportInfo &p : listed)
    {
        if (p.base == address)
        {
            device = p.device;
            return true;
        }
    }
    return false;
}

std::vector<ParportInfo> PpdevBackend::ListPorts()
{
    return ReadParportList(m_listRoot);
}

std::unique_ptr<IoPortDevice> PpdevBackend::Open(const std::string &device, wxString &reason)
{
    const wxString name = wxString::FromUTF8(device);
    int fd = open(device.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        int err = errno;
        reason = "cannot open " + name + ": " + ErrnoText(err);
        if (err == EACCES || err == EPERM)
            reason += " (the user needs write access to it, usually through the group lp)";
        return nullptr;
    }
    // Claiming also proves the node is a ppdev device and not some other file.
    if (ioctl(fd, PPCLAIM) < 0)
    {
        // The text is built before close, which may change errno.
        reason = "cannot claim " + name + " as a parallel port: " + ErrnoText(errno);
        close(fd);
        return nullptr;
    }
    return std::make_unique<PpdevDevice>(fd, device);
}

IoPortBackend &CurrentIoPortBackend()
{
    static PpdevBackend ppdev;
    return s_backend ? *s_backend : ppdev;
}

IoPortBackend *SetIoPortBackend(IoPortBackend *backend)
{
    IoPortBackend *previous = s_backend;
    s_backend = backend;
    return previous;
}

IoPort::~IoPort()
{
    Release();
}

bool IoPort::Assign(unsigned long address, wxString &reason)
{
    std::string device;
    if (!MapPortAddress(address, CurrentIoPortBackend().ListPorts(), device))
    {
        reason = wxString::Format("0x%lx is not the address of a parallel port", address);
        return true;
    }
    // Reached only after the lookup succeeded, so a rejected address leaves the old port in use.
    // Assigning the same device again keeps its claim.
    if (device != m_device)
        m_open.reset();
    m_address = address;
    m_device = device;
    return false;
}

void IoPort::Release()
{
    m_open.reset();
    m_device.clear();
    m_address = 0;
}

bool IoPort::EnsureOpen(wxString &reason)
{
    if (m_device.empty())
    {
        reason = "no parallel port assigned";
        return true;
    }
    if (!m_open)
        m_open = CurrentIoPortBackend().Open(m_device, reason);
    // A failed Open leaves m_open null with the reason passed on, and the next access tries again.
    return !m_open;
}

bool IoPort::ReadByte(uint8_t &value, wxString &reason)
{
    if (EnsureOpen(reason))
        return true;
    if (m_open->ReadData(value, reason))
    {
        // Let the next access open the device afresh (it may have gone away).
        m_open.reset();
        return true;
    }
    return false;
}

bool IoPort::WriteByte(uint8_t value, wxString &reason)
{
    if (EnsureOpen(reason))
        return true;
    if (m_open->WriteData(value, reason))
    {
        // The failed byte is not sent again here. Destroying the device also releases its claim,
        // which the next access takes anew.
        m_open.reset();
        return true;
    }
    return false;
}

} // namespace qor
