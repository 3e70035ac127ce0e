/*
 * Puts the platform's serial device behind the port interface of the long-exposure webcams: names
 * are listed, one port is opened, then its DTR and RTS lines are switched. The line calls act on
 * the device that Connect opened, so Connect comes first. A failure is logged here with its reason
 * and returned as true.
 */
#include "cameras/le_ports.h"

#include "core/debuglog.h"
#include "core/error_info.h"
#include "platform/serial_device.h"

namespace {

class SystemLESerialPort : public LESerialPort
{
public:
    wxArrayString GetSerialPortList() override
    {
        wxArrayString list;
        for (const std::string &port : qor::ListSerialDevices())
            list.Add(wxString::FromUTF8(port.c_str()));
        return list;
    }
    bool Connect(const wxString &portName, int baud) override
    {
        // The name comes from the settings, which a profile import can fill: only serial
        // devices are opened.
        std::string path(portName.utf8_str());
        if (!qor::IsSerialDeviceName(path))
        {
            Debug.AddLine("%s", ERROR_INFO(wxString::Format("%s is not a serial port, not opened", portName)));
            return true;
        }
        qor::SerialLineSettings settings;
        // The speed is the one setting changed; the rest keep the defaults of SerialLineSettings.
        settings.baud = baud;
        std::string error, warning;
        if (m_device.Open(path, settings, error, warning))
        {
            Debug.AddLine("%s", ERROR_INFO(wxString::FromUTF8(error.c_str())));
            return true;
        }
        // A warning belongs to a port that did open, so the connect still succeeds.
        if (!warning.empty())
            Debug.AddLine("serial port: %s", wxString::FromUTF8(warning.c_str()));
        return false;
    }
    // The device call runs before Log, as its argument, so m_reason is filled before Log reads it.
    bool SetDTR(bool asserted) override { return Log(m_device.SetDtr(asserted, m_reason)); }
    bool SetRTS(bool asserted) override { return Log(m_device.SetRts(asserted, m_reason)); }

private:
    bool Log(bool failed)
    {
        if (failed)
            Debug.AddLine("serial port: %s", wxString::FromUTF8(m_reason.c_str()));
        return failed;
    }
    qor::SerialDevice m_device;
    std::string m_reason;
};

} // namespace

std::unique_ptr<LESerialPort> NewSystemLESerialPort()
{
    return std::make_unique<SystemLESerialPort>();
}
