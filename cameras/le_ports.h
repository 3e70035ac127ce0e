// The ports the long-exposure webcams switch their sensor through, as they use them. The
// camera host builds them (the parallel port belongs to the mount layer), so tests can give
// the cameras ports that record every call.
#pragma once

#include <memory>

#include <wx/arrstr.h>
#include <wx/string.h>

class LEParallelPort
{
public:
    virtual ~LEParallelPort() = default;
    // The user's choice of port, `current` preselected; empty when none was chosen.
    virtual wxString ChooseParallelPort(const wxString &current) = 0;
    virtual bool Connect(const wxString &portName) = 0;            // true on failure
    virtual bool ManipulateByte(unsigned char clearBits, unsigned char setBits) = 0; // true on failure
};

class LESerialPort
{
public:
    virtual ~LESerialPort() = default;
    virtual wxArrayString GetSerialPortList() = 0;
    // 8 data bits, 1 stop bit, no parity, no handshake; true on failure.
    virtual bool Connect(const wxString &portName, int baud) = 0;
    virtual bool SetDTR(bool asserted) = 0; // true on failure
    virtual bool SetRTS(bool asserted) = 0; // true on failure
};

// A serial port of this machine (a serial device of the platform), by one of its listed names.
std::unique_ptr<LESerialPort> NewSystemLESerialPort();
