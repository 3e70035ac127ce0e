// The USB transport of cameras that speak their own packet protocol over the vendor's kernel
// driver: command packets out, replies and image data in, each read on a numbered pipe.
//
// The program has no transport of its own on Linux (the camera's vendor/product ids and
// endpoints are not known here), so it sees no devices; tests install a transport that plays
// the camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qor {

class UsbTransport
{
public:
    virtual ~UsbTransport() = default;
    // The number of devices present.
    virtual int CountDevices() = 0;
    // Opens the device with this index (from 0). True on failure.
    virtual bool Open(int index) = 0;
    virtual void Close() = 0;
    // Sends one command packet. True on failure.
    virtual bool SendPacket(const uint8_t *packet, size_t length) = 0;
    // Reads up to `length` bytes from `pipe` into `buffer`; returns the bytes read, or -1 when
    // the read failed, passed `timeoutMs` or was cancelled.
    virtual int ReadPipe(int pipe, uint8_t *buffer, size_t length, int timeoutMs) = 0;
    // Makes a pending ReadPipe (on another thread) return at once with -1. Any thread.
    virtual void CancelRead() = 0;
};

using UsbTransportFactory = std::function<std::unique_ptr<UsbTransport>()>;

// A new transport: the installed factory's, else one that sees no devices.
std::unique_ptr<UsbTransport> NewUsbTransport();
// Installs the factory (empty restores the default); returns the previous one.
UsbTransportFactory SetUsbTransportFactory(UsbTransportFactory factory);

// A device present on the USB, as a driver-version probe sees it. The hardware id has the
// form "USB\VID_1856&PID_0012"; the driver key and its version are known only where the
// system keeps a record of the installed driver, which Linux does not.
struct UsbPresentDevice
{
    std::string hardwareId;
    std::optional<std::string> driverKey;
    std::optional<std::string> driverVersion;
};

using UsbDeviceLister = std::function<std::vector<UsbPresentDevice>()>;

// The devices present, in the system's order: the installed lister's, else those under
// /sys/bus/usb/devices.
std::vector<UsbPresentDevice> PresentUsbDevices();
// Installs the lister (empty restores the default); returns the previous one.
UsbDeviceLister SetUsbDeviceLister(UsbDeviceLister lister);

} // namespace qor
