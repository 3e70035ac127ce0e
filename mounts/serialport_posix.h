// The serial port on a POSIX terminal device. Only names of serial devices are opened
// (/dev/ttyS<n>, /dev/ttyUSB<n>, /dev/ttyACM<n>): a name comes from the profile, which may have
// been imported, and must never make the program write into some other file or device.
#pragma once

#include <functional>

#include "mounts/serialport.h"
#include "platform/serial_device.h"

class SerialPortPosix : public SerialPort
{
public:
    // `nameAccepted` decides which names may be opened; the default takes serial devices only.
    explicit SerialPortPosix(std::function<bool(const wxString &)> nameAccepted = nullptr);
    ~SerialPortPosix() override;

    wxArrayString GetSerialPortList() override;
    bool Connect(const wxString &portName, int baud, int dataBits, int stopBits, int parity, bool useRTS,
                 bool useDTR) override;
    bool Disconnect() override;
    bool Send(const unsigned char *data, unsigned count) override;
    bool SetReceiveTimeout(int timeoutMs) override;
    bool Receive(unsigned char *data, unsigned count) override;
    bool SetRTS(bool asserted) override;
    bool SetDTR(bool asserted) override;
    bool DiscardInput() override;

    bool IsOpen() const { return m_device.IsOpen(); }

private:
    bool EscapeFunction(int function, bool asserted, bool rts);

    std::function<bool(const wxString &)> m_nameAccepted;
    qor::SerialDevice m_device;
    int m_timeoutMs;
};
