/*
 * Carries out the serial port calls on m_device and turns its error texts into debug log lines and
 * a true return. Connect tests the port name before the device is opened. The receive timeout is
 * held here rather than in the device and is handed over with each Receive; it starts at 0, so
 * SetReceiveTimeout belongs between Connect and the first read.
 */
#include "mounts/serialport_posix.h"

#include "core/debuglog.h"
#include "core/error_info.h"

SerialPort *SerialPort::SerialPortFactory()
{
    return new SerialPortPosix();
}

SerialPortPosix::SerialPortPosix(std::function<bool(const wxString &)> nameAccepted)
    : m_nameAccepted(std::move(nameAccepted)), m_timeoutMs(0)
{
    // Calling an empty std::function throws, so the default filter is put in place before Connect
    // can use it.
    if (!m_nameAccepted)
        m_nameAccepted = [](const wxString &name) { return qor::IsSerialDeviceName(name.ToStdString()); };
}

SerialPortPosix::~SerialPortPosix() = default;

wxArrayString SerialPortPosix::GetSerialPortList()
{
    wxArrayString list;
    for (const std::string &name : qor::ListSerialDevices())
        list.Add(wxString(name));
    return list;
}

bool SerialPortPosix::Connect(const wxString &portName, int baud, int dataBits, int stopBits, int parity, bool useRTS,
                              bool useDTR)
{
    // The name is tested before the device layer sees it, so a refused name is never opened.
    if (!m_nameAccepted(portName))
    {
        Debug.AddLine("%s", ERROR_INFO("SerialPortPosix: " + portName + " is not a serial port, not opened"));
        return true;
    }
    // The parity code is passed on as a plain number, so the device layer has to use the same
    // codes as the enum in SerialPort.
    qor::SerialLineSettings settings;
    settings.baud = baud;
    settings.dataBits = dataBits;
    settings.stopBits = stopBits;
    settings.parity = parity;
    settings.rtsHandshake = useRTS;
    settings.dtrHandshake = useDTR;
    std::string error, warning;
    if (m_device.Open(portName.ToStdString(), settings, error, warning))
    {
        Debug.AddLine("%s", ERROR_INFO("SerialPortPosix: open(" + portName + ") failed: " + wxString(error)));
        return true;
    }
    // Trouble with the modem lines is just a warning: the port is open and the connect succeeds.
    if (!warning.empty())
        Debug.AddLine("SerialPortPosix: %s: modem lines not set: %s", portName, wxString(warning));
    return false;
}

bool SerialPortPosix::Disconnect()
{
    std::string error;
    if (m_device.Close(error))
    {
        Debug.AddLine("%s", ERROR_INFO("SerialPortPosix: close failed: " + wxString(error)));
        return true;
    }
    return false;
}

bool SerialPortPosix::Send(const unsigned char *data, unsigned count)
{
    // Logged before the write, so the log also shows bytes whose sending failed.
    Debug.AddBytes("Sending", data, count);
    std::string error;
    if (m_device.Write(data, count, error))
    {
        Debug.AddLine("%s", ERROR_INFO("SerialPortPosix: write failed: " + wxString(error)));
        return true;
    }
    return false;
}

// Needs an open port and refuses negative times; 0 is accepted. A refused value leaves the earlier
// timeout in force, and Connect does not reset it, so it also carries over to a later connection.
bool SerialPortPosix::SetReceiveTimeout(int timeoutMs)
{
    if (!m_device.IsOpen() || timeoutMs < 0)
    {
        Debug.AddLine("%s", ERROR_INFO("SerialPortPosix: unable to set serial port timeouts"));
        return true;
    }
    m_timeoutMs = timeoutMs;
    return false;
}

bool SerialPortPosix::Receive(unsigned char *data, unsigned count)
{
    std::string error;
    size_t received = 0;
    if (m_device.Read(data, count, m_timeoutMs, received, error))
    {
        // This text has to match the one the device gives for a timeout. A mismatch would change
        // the log line but not the result.
        if (error == "timed out")
            Debug.AddLine("%s", ERROR_INFO("SerialPortPosix: recieveCount != count"));
        else
            Debug.AddLine("%s", ERROR_INFO("SerialPortPosix: read failed: " + wxString(error)));
        return true;
    }
    Debug.AddBytes("Received", data, count);
    return false;
}

// The rts flag selects the line and asserted its level; the function number is used for the log
// alone.
bool SerialPortPosix::EscapeFunction(int function, bool asserted, bool rts)
{
    Debug.AddLine("EscapeFunction(0x%x)", function);
    std::string error;
    if (rts ? m_device.SetRts(asserted, error) : m_device.SetDtr(asserted, error))
    {
        Debug.AddLine("%s", ERROR_INFO("SerialPortPosix: EscapeCommFunction failed: " + wxString(error)));
        return true;
    }
    return false;
}

bool SerialPortPosix::SetRTS(bool asserted)
{
    return EscapeFunction(asserted ? 3 : 4, asserted, true);
}

bool SerialPortPosix::SetDTR(bool asserted)
{
    return EscapeFunction(asserted ? 5 : 6, asserted, false);
}

bool SerialPortPosix::DiscardInput()
{
    std::string error;
    if (m_device.DiscardInput(error))
    {
        Debug.AddLine("%s", ERROR_INFO("SerialPortPosix: discarding input failed: " + wxString(error)));
        return true;
    }
    return false;
}
