#include "platform/usb.h"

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

std::mutex g_factoryLock;
UsbTransportFactory g_factory;

} // namespace

std::unique_ptr<UsbTransport> NewUsbTransport()
{
    UsbTransportFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryLock);
        factory = g_factory;
    }
    if (factory)
        return factory();
    return std::make_unique<NoUsbTransport>();
}

UsbTransportFactory SetUsbTransportFactory(UsbTransportFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryLock);
    std::swap(g_factory, factory);
    return factory;
}

} // namespace qor
