/*
 * Drives an AO over a serial line, including the telescope pulses it can put out. Requests go
 * through the buffer form of SendThenReceive, which sends them and reads the reply under
 * m_exchangeLock; the callers then check that reply against what they asked for. Connect opens the
 * port, reads the firmware version, centers the unit and only then calls the base class's Connect.
 * Failures are thrown as wxString inside a method, logged in its own catch and handed on as a true
 * result.
 */
#include "mounts/stepguider_sxao.h"

#include <cstdio>

#include <wx/choicdlg.h>
#include <wx/intl.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/worker_thread.h"
#include "core/yield.h"

namespace {

const char *const SOURCE = "stepguider_sxao";

// The long form's direction letters; 0 for a direction the unit has none for.
unsigned char DirectionLetter(int direction)
{
    // Zero is none of the letters, so callers test for it and refuse the direction before anything
    // is sent.
    switch (direction)
    {
    case UP: // also north
        return 'N';
    case DOWN:
        return 'S';
    case RIGHT:
        return 'T';
    case LEFT:
        return 'W';
    default:
        return 0;
    }
}

// The line is a parameter because __LINE__ has to be expanded where the failure is found, not in
// here.
wxString Fail(int line, const char *reason)
{
    return qor::ErrorText(SOURCE, line, reason);
}

} // namespace

StepGuiderSxAO::StepGuiderSxAO() : m_pSerialPort(SerialPort::SerialPortFactory())
{
    Init();
}

// Ownership passes to this object: the destructor deletes the port, so it must come from new and
// the caller must not delete it.
StepGuiderSxAO::StepGuiderSxAO(SerialPort *serialPort) : m_pSerialPort(serialPort)
{
    Init();
}

void StepGuiderSxAO::Init()
{
    m_Name = "SXV-AO";
    m_version = 0;
    m_serialPortName = pConfig->Profile.GetString("/stepguider/sxao/serialport", "");
    // Read once and never written; a value the unit or the calibration cannot work with (none,
    // negative, or more than a step command can carry) gives the default travel.
    m_maxSteps = pConfig->Profile.GetInt("/stepguider/sxao/MaxSteps", DefaultMaxSteps);
    // The upper bound is the largest number that fits the five digits SendLongCommand writes.
    if (m_maxSteps <= 0 || m_maxSteps > 99999)
    {
        Debug.AddLine("%s", qor::ErrorText(SOURCE, __LINE__, wxString::Format("invalid MaxSteps %d", m_maxSteps)));
        m_maxSteps = DefaultMaxSteps;
    }
}

StepGuiderSxAO::~StepGuiderSxAO()
{
    delete m_pSerialPort;
}

// ---------------------------------------------------------------- exchanges

bool StepGuiderSxAO::SendThenReceive(unsigned char sendChar, unsigned char *receivedChar)
{
    return SendThenReceive(&sendChar, 1, receivedChar);
}

bool StepGuiderSxAO::SendThenReceive(const unsigned char *pBuffer, unsigned bufferSize, unsigned char *receivedChar)
{
    // The mutex is recursive because ReadFirmwareVersion and Center already hold it when they get
    // here on the same thread.
    std::lock_guard<std::recursive_mutex> lock(m_exchangeLock);
    try
    {
        // A reply that came after its request had timed out, or a stray byte, must not be
        // taken for the answer to this request.
        m_pSerialPort->DiscardInput();
        if (m_pSerialPort->Send(pBuffer, bufferSize))
            throw Fail(__LINE__, "StepGuiderSxAO::SendThenReceive serial send failed");
        if (m_pSerialPort->Receive(receivedChar, 1))
            throw Fail(__LINE__, "StepGuiderSxAO::SendThenReceive serial receive failed");
        // Only the long form is answered "W" and then its real reply.
        if (bufferSize > 1 && *receivedChar == 'W')
        {
            // The 'W' is overwritten: a 'G' request answered with 'W' and then 'L' hands 'L' to
            // the caller. A one-byte command that gets 'W' keeps it, and the caller's own check
            // rejects it.
            if (m_pSerialPort->Receive(receivedChar, 1))
                throw Fail(__LINE__, "StepGuiderSxAO::step: Error reading another character after 'W'");
        }
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
    return false;
}

bool StepGuiderSxAO::SendShortCommand(unsigned char command, unsigned char *response)
{
    return SendThenReceive(command, response);
}

// Builds the seven-byte form: command, parameter, then the count padded with zeros to five digits.
// Command 'G', parameter 'N' and count 12 give GN00012.
bool StepGuiderSxAO::SendLongCommand(unsigned char command, unsigned char parameter, unsigned count,
                                     unsigned char *response)
{
    try
    {
        // A count of 100000 would print six digits and break the fixed length. The check also
        // stops negative values from callers that cast to unsigned: -1 arrives as 4294967295.
        if (count > 99999)
            throw Fail(__LINE__, "StepGuiderSxAO::SendLongCommand invalid count");
        char buf[8];
        int n = snprintf(buf, sizeof(buf), "%c%c%5.5u", command, parameter, count);
        if (n < 0)
            throw Fail(__LINE__, "StepGuiderSxAO::SendLongCommand snprintf failed");
        // snprintf returns the length the full text needs, so a result above 7 means that it was
        // cut.
        if (n > 7)
            throw Fail(__LINE__, "StepGuiderSxAO::SendLongCommand snprintf buffer to small");
        if (SendThenReceive(reinterpret_cast<const unsigned char *>(buf), 7, response))
            throw Fail(__LINE__, "StepGuiderSxAO::SendLongCommand SendThenReceive failed");
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
    return false;
}

bool StepGuiderSxAO::ReadFirmwareVersion(unsigned *version)
{
    // Held past the first reply because three more bytes follow it; another exchange slipping in
    // between would discard them or read them as its own.
    std::lock_guard<std::recursive_mutex> lock(m_exchangeLock);
    try
    {
        const unsigned char cmd = 'V';
        unsigned char response;
        if (SendThenReceive(cmd, &response))
            throw Fail(__LINE__, "StepGuiderSxAO::firmwareVersion: SendThenReceive failed");
        if (response != cmd)
            throw Fail(__LINE__, "StepGuiderSxAO::firmwareVersion: response != cmd");
        unsigned char digits[3];
        if (m_pSerialPort->Receive(digits, 3))
            throw Fail(__LINE__, "StepGuiderSxAO::firmwareVersion: Receive failed");
        // The digits are collected in a local, so *version stays untouched unless all three are
        // valid. The reply 101 goes 1, 10, 101.
        unsigned value = 0;
        for (unsigned char c : digits)
        {
            if (c < '0' || c > '9')
                throw Fail(__LINE__, "StepGuiderSxAO::firmwareVersion: invalid character");
            value = value * 10 + (c - '0');
        }
        *version = value;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
    return false;
}

bool StepGuiderSxAO::Center(unsigned char command)
{
    // Taken before the timeout is changed, so that a pulse requested by another thread waits until
    // this call has finished.
    std::lock_guard<std::recursive_mutex> lock(m_exchangeLock);
    try
    {
        if (m_pSerialPort->SetReceiveTimeout(CenterTimeoutMs))
            throw Fail(__LINE__, "StepGuiderSxAO::Center: SetReceiveTimeout failed");
        unsigned char response;
        if (SendShortCommand(command, &response))
            throw Fail(__LINE__, "StepGuiderSxAO::center SendShortCommand failed");
        if (response != command)
            throw Fail(__LINE__, "StepGuiderSxAO::center response != cmd");
        if (m_pSerialPort->SetReceiveTimeout(DefaultTimeoutMs))
            throw Fail(__LINE__, "StepGuiderSxAO::Center: SetReceiveTimeout failed");
        // Only after the unit has confirmed the command does the count start again from zero; on
        // an earlier failure the old position is kept.
        ZeroCurrentPosition();
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
    return false;
}

bool StepGuiderSxAO::Center()
{
    if (Center('K'))
    {
        Debug.AddLine("%s", Fail(__LINE__, "StepGuiderSxAO::Center: Center() failed"));
        return true;
    }
    return false;
}

// Runs the same exchange as Center but with 'R', and also zeroes the position when it succeeds.
// Connect falls back on it when 'K' fails.
bool StepGuiderSxAO::Unjam()
{
    if (Center('R'))
    {
        Debug.AddLine("%s", Fail(__LINE__, "StepGuiderSxAO::Center: Center() failed"));
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- step guider operations

bool StepGuiderSxAO::Step(GUIDE_DIRECTION direction, int steps)
{
    try
    {
        unsigned char letter = DirectionLetter(direction);
        if (!letter)
            throw Fail(__LINE__, "StepGuiderSxAO::step: invalid direction");
        unsigned char response;
        if (SendLongCommand('G', letter, unsigned(steps), &response))
            throw Fail(__LINE__, "StepGuiderSxAO::step: SendLongCommand failed");
        // The limit reply is a failure like the others: the method returns true and only the log
        // tells them apart.
        if (response == 'L')
            throw Fail(__LINE__, "StepGuiderSxAO::step: step: at limit");
        if (response != 'G')
            throw Fail(__LINE__, "StepGuiderSxAO::step: response != cmd");
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
    return false;
}

int StepGuiderSxAO::MaxPosition(GUIDE_DIRECTION) const
{
    return m_maxSteps;
}

bool StepGuiderSxAO::IsAtLimit(GUIDE_DIRECTION direction, bool *atLimit)
{
    try
    {
        unsigned char response;
        // Here 'L' is a one-byte query, not the limit reply that Step looks for.
        if (SendThenReceive('L', &response))
            throw Fail(__LINE__, "StepGuiderSxAO::IsAtLimit: SendThenReceive failed");
        // A valid reply has 3 in its upper half and one flag for each direction in its lower half.
        // 0x35, for example, has bits 0 and 2 set, so UP and RIGHT are at their limits while DOWN
        // and LEFT are not.
        if ((response & 0xF0) != 0x30)
            throw Fail(__LINE__, "StepGuiderSxAO::IsAtLimit: invalid response ");
        int bit;
        switch (direction)
        {
        case UP:
            bit = 0;
            break;
        case DOWN:
            bit = 1;
            break;
        case RIGHT:
            bit = 2;
            break;
        case LEFT:
            bit = 3;
            break;
        default:
            // Throwing here means that bit is set whenever the shift below is reached, and
            // *atLimit is written only on success.
            throw Fail(__LINE__, "StepGuiderSxAO::step: invalid direction");
        }
        *atLimit = (response >> bit) & 1;
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
    return false;
}

bool StepGuiderSxAO::ST4HasGuideOutput()
{
    return true;
}

bool StepGuiderSxAO::ST4HostConnected()
{
    return IsConnected();
}

bool StepGuiderSxAO::ST4HasNonGuiMove()
{
    return true;
}

bool StepGuiderSxAO::ST4PulseGuideScope(int direction, int durationMs)
{
    try
    {
        unsigned char letter = DirectionLetter(direction);
        if (!letter)
            throw Fail(__LINE__, "StepGuiderSxAO::ST4PulseGuideScope(): invalid direction");
        unsigned char response;
        // The duration travels as the count: 250 ms to the LEFT is sent as MW00250, and anything
        // above 99999 ms is refused by SendLongCommand.
        if (SendLongCommand('M', letter, unsigned(durationMs), &response))
            throw Fail(__LINE__, "StepGuiderSxAO::ST4PulseGuideScope(): SendLongCommand failed");
        if (response != 'M')
            throw Fail(__LINE__, "StepGuiderSxAO::ST4PulseGuideScope(): response != cmd");
        // The unit holds the line by itself; the exchange lock is free meanwhile.
        InterruptibleSleep(durationMs, INTERRUPT_TERMINATE);
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
    return false;
}

bool StepGuiderSxAO::HasSetupDialog() const
{
    return true;
}

void StepGuiderSxAO::ShowPropertyDialog()
{
    // Without a port object the list is empty, so this case ends in the same message as a machine
    // with no ports.
    wxArrayString ports = m_pSerialPort ? m_pSerialPort->GetSerialPortList() : wxArrayString();
    if (ports.IsEmpty())
    {
        wxMessageBox(_("No serial ports found"), _("Error"), wxOK | wxICON_ERROR);
        Debug.AddLine("%s", Fail(__LINE__, "No Serial ports found"));
        // An empty name makes the next Connect ask for a port again.
        m_serialPortName = wxEmptyString;
        return;
    }
    wxSingleChoiceDialog dialog(nullptr, _("Select serial port"), _("Serial Port"), ports);
    dialog.SetSize(200, 150);
    dialog.Centre();
    int current = ports.Index(m_serialPortName);
    if (current != wxNOT_FOUND)
        dialog.SetSelection(current);
    // On cancel the previous name stays.
    if (dialog.ShowModal() == wxID_OK)
        m_serialPortName = ports[dialog.GetSelection()];
}

// ---------------------------------------------------------------- connection

bool StepGuiderSxAO::Connect()
{
    // Declared outside the try so that the catch knows whether there is a port to close.
    bool opened = false;
    try
    {
        if (!m_pSerialPort)
            throw Fail(__LINE__, "StepGuiderSxAO::Connect: serial port is NULL");
        if (m_serialPortName.IsEmpty())
            ShowPropertyDialog();

        Debug.AddLine("Connecting to SX AO on port %s", m_serialPortName);
        if (m_pSerialPort->Connect(m_serialPortName, 9600, 8, 1, SerialPort::PARITY_NONE, false, false))
            throw Fail(__LINE__, "StepGuiderSxAO::Connect: serial port connect failed");
        opened = true;
        qor::SafeYield();

        // Saved only once the port has opened, so a name that could not be opened does not replace
        // the stored one.
        pConfig->Profile.SetString("/stepguider/sxao/serialport", m_serialPortName);

        if (m_pSerialPort->SetReceiveTimeout(DefaultTimeoutMs))
            throw Fail(__LINE__, "StepGuiderSxAO::Connect: SetReceiveTimeout failed");

        unsigned version = 0;
        if (ReadFirmwareVersion(&version))
            throw Fail(__LINE__, "StepGuiderSxAO::Connect: unable to get firmware version");
        m_version = version;

        // Only a warning: version 102 or higher still goes on to be centered and connected.
        if (version > 101)
        {
            // The address is shown as text: the box opens nothing by itself.
            wxMessageBox(wxString::Format(_("This version of AO firmware (%03u) limits the travel range of the AO, and "
                                            "may cause\ncalibration to fail. It is recommended to load firmware "
                                            "version 101 or earlier.\nThe SXV-AO Utility v104 or newer, available at "
                                            "https://www.sxccd.com/drivers-downloads,\ncontains the v101 firmware."),
                                          version),
                         _("Warning"), wxOK);
        }
        qor::SafeYield();

        // If the unit cannot be centered it is unjammed instead, and only when both fail is the
        // connection given up here.
        if (Center())
        {
            qor::SafeYield();
            if (Unjam())
                throw Fail(__LINE__, "StepGuiderSxAO::Connect: unable to center or Unjam");
        }
        qor::SafeYield();

        StepGuider::Connect();
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        // A port left open would be held exclusively and make every retry fail.
        if (opened)
            m_pSerialPort->Disconnect();
        return true;
    }
    return false;
}

bool StepGuiderSxAO::Disconnect()
{
    // If the base class refuses, the port is left open.
    if (StepGuider::Disconnect())
        return true;
    if (m_pSerialPort && m_pSerialPort->Disconnect())
    {
        Debug.AddLine("%s", Fail(__LINE__, "StepGuiderSxAO::serial port disconnect failed"));
        return true;
    }
    return false;
}
