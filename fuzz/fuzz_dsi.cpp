// The DSI camera's replies, as a faulty camera or a damaged cable may give them: a fake USB
// transport hands out the input for every read. Each read takes one control byte from the
// input: its top bit makes a well-formed reply (the command's sequence number and an
// acknowledgement, then result bytes from the input), else the low six bits say how many raw
// bytes follow. An image read with an odd control byte is given the whole field it asks for
// (the input repeated), else only as many bytes as the byte says. The device is opened, set up
// and asked for frames; whatever comes back, it stays within its buffers and reports its sizes
// consistently.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cameras/dsi_usb_device.h"
#include "core/clock.h"
#include "platform/usb.h"
#include "support.h"

namespace {

class FuzzTransport : public qor::UsbTransport
{
public:
    FuzzTransport(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    int CountDevices() override { return 1; }
    bool Open(int) override { return false; }
    void Close() override {}
    bool SendPacket(const uint8_t *packet, size_t length) override
    {
        m_sequence = length > 1 ? packet[1] : 0;
        return false;
    }
    int ReadPipe(int pipe, uint8_t *buffer, size_t length, int) override
    {
        if (m_pos >= m_size)
            return -1;
        uint8_t control = m_data[m_pos++];
        if (pipe == DSI_PIPE_IMAGE && (control & 1))
        {
            for (size_t i = 0; i < length; ++i)
                buffer[i] = m_pos < m_size ? m_data[m_pos + i % (m_size - m_pos)] : 0;
            return static_cast<int>(length);
        }
        size_t n = 0;
        if (pipe == DSI_PIPE_REPLY && (control & 0x80) && length >= 3)
        {
            buffer[0] = static_cast<uint8_t>(3 + (control & 0x07));
            buffer[1] = m_sequence;
            buffer[2] = DSI_ACK;
            n = 3;
        }
        size_t raw = std::min<size_t>(control & (pipe == DSI_PIPE_REPLY && (control & 0x80) ? 0x07 : 0x3F),
                                      m_size - m_pos);
        raw = std::min(raw, length - n);
        memcpy(buffer + n, m_data + m_pos, raw);
        m_pos += raw;
        return static_cast<int>(n + raw);
    }
    void CancelRead() override {}

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
    uint8_t m_sequence = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qorfuzz::Start();
    // The exposure polls sleep between queries; this clock moves on instead of waiting.
    qor::ManualClock clock;
    qor::ClockSource *previousClock = qor::SetClock(&clock);
    qor::UsbTransportFactory previous =
        qor::SetUsbTransportFactory([&] { return std::make_unique<FuzzTransport>(data, size); });

    {
        DsiUsbDevice dev;
        if (dev.Open(1))
        {
            int w = dev.GetOutputWidth(), h = dev.GetOutputHeight();
            if (w < 1 || h < 1 || w > 4096 || h > 4096)
                qorfuzz::Fail("an open camera reports an unusable image size");
            dev.InitialiseSettings(size > 0 ? data[0] * 40 : 10, 30, 100, size > 1 && (data[1] & 1), 1000);
            std::vector<unsigned short> frame(static_cast<size_t>(w) * h);
            for (int i = 0; i < 3 && dev.IsOpen(); ++i)
            {
                dev.SetExposure(i == 1 ? 2500 : 10);
                dev.GetImage(frame.data(), false);
            }
            dev.SendCommand(DSI_CMD_GET_EXP_REMAINING);
            dev.Close();
        }
    }

    qor::SetUsbTransportFactory(previous);
    qor::SetClock(previousClock);
    return 0;
}
