#include "cameras/le_ports.h"

#include "core/debuglog.h"
#include "core/error_info.h"
#include "platform/serial_lines.h"

namespace {

class SystemLESerialPort : public LESerialPort
{
public:
    wxArrayString GetSerialPortList() override
    {
        wxArrayString list;
        for (const std::string &port : qor::ListSerialLinePorts())
            list.Add(wxString::FromUTF8(port.c_str()));
        return list;
    }
    bool Connect(const wxString &portName, int baud) override
    {
        std::string reason;
        if (m_lines.Open(std::string(portName.utf8_str()), baud, reason))
        {
            Debug.AddLine("%s", ERROR_INFO(wxString::FromUTF8(reason.c_str())));
            return true;
        }
        return false;
    }
    bool SetDTR(bool asserted) override { return Log(m_lines.SetDTR(asserted, m_reason)); }
    bool SetRTS(bool asserted) override { return Log(m_lines.SetRTS(asserted, m_reason)); }

private:
    bool Log(bool failed)
    {
        if (failed)
            Debug.AddLine("serial port: %s", wxString::FromUTF8(m_reason.c_str()));
        return failed;
    }
    qor::SerialLines m_lines;
    std::string m_reason;
};

} // namespace

std::unique_ptr<LESerialPort> NewSystemLESerialPort()
{
    return std::make_unique<SystemLESerialPort>();
}
