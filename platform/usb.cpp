/*
 * Hands out USB transports and lists the USB devices present, both through a replaceable hook with
 * a built-in fallback. The two Set functions swap a hook in, and the next call to NewUsbTransport
 * or PresentUsbDevices picks it up. Without hooks, the transport sees no devices and the list
 * comes from sysfs.
 */
#include "platform/usb.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

namespace qor {

namespace {

class NoUsbTransport : public UsbTransport
{
public:
    int CountDevices() override { return 0; }
    bool Open(int) override { return true; }
    void Close() override {}
    bool SendPacket(const uint8_t *, size_t) override { return true; }
    int ReadPipe(int, uint8_t *, size_t, int) override { return -1; }
    void CancelRead() override {}
};

// Guards both g_factory and g_lister.
std::mutex g_factoryLock;
UsbTransportFactory g_factory;
UsbDeviceLister g_lister;

// One line of a sysfs attribute, upper-cased ("1856"); empty when it cannot be read.
std::string ReadHexAttribute(const std::filesystem::path &file)
{
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    // Anything but exactly four hex digits counts as unreadable; "04a9" passes and becomes "04A9".
    if (value.size() != 4 || !std::all_of(value.begin(), value.end(), [](unsigned char c) { return isxdigit(c); }))
        return std::string();
    for (char &c : value)
        c = (char)toupper((unsigned char)c);
    return value;
}

std::vector<UsbPresentDevice> SysfsUsbDevices()
{
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    // With the error code, a missing folder gives an empty range instead of an exception.
    for (const auto &entry : std::filesystem::directory_iterator("/sys/bus/usb/devices", ec))
        folders.push_back(entry.path());
    // Directory order is unspecified; sorting by path makes the result repeatable.
    std::sort(folders.begin(), folders.end());

    std::vector<UsbPresentDevice> devices;
    for (const auto &folder : folders)
    {
        std::string vid = ReadHexAttribute(folder / "idVendor");
        std::string pid = ReadHexAttribute(folder / "idProduct");
        if (vid.empty() || pid.empty())
            continue; // an interface, not a device
        devices.push_back(UsbPresentDevice{"USB\\VID_" + vid + "&PID_" + pid, std::nullopt, std::nullopt});
    }
    return devices;
}

} // namespace

std::unique_ptr<UsbTransport> NewUsbTransport()
{
    UsbTransportFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryLock);
        // Copied under the lock but called after it is released, so a factory that itself calls
        // SetUsbTransportFactory does not deadlock.
        factory = g_factory;
    }
    if (factory)
        return factory();
    return std::make_unique<NoUsbTransport>();
}

UsbTransportFactory SetUsbTransportFactory(UsbTransportFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryLock);
    // After the swap the parameter holds the previous factory, which is what gets returned.
    std::swap(g_factory, factory);
    return factory;
}

std::vector<UsbPresentDevice> PresentUsbDevices()
{
    UsbDeviceLister lister;
    {
        std::lock_guard<std::mutex> lock(g_factoryLock);
        lister = g_lister;
    }
    return lister ? lister() : SysfsUsbDevices();
}

UsbDeviceLister SetUsbDeviceLister(UsbDeviceLister lister)
{
    std::lock_guard<std::mutex> lock(g_factoryLock);
    std::swap(g_lister, lister);
    return lister;
}

} // namespace qor
