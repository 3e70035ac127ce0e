// A serial (COM) port as the devices use it: list the ports, open one with line settings,
// send and receive bytes with a receive timeout, drive RTS and DTR. Every call returns true on
// failure and writes the reason to the debug log; every send and every complete receive is
// logged byte by byte. A port object is used by one thread at a time: a device whose calls
// come from two threads holds its own lock over each exchange.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

class SerialPort
{
public:
    // Parity codes of Connect.
    enum
    {
        PARITY_NONE = 0,
        PARITY_ODD = 1,
        PARITY_EVEN = 2,
        PARITY_MARK = 3,
        PARITY_SPACE = 4,
    };

    // A new port of this system's kind; the caller owns it.
    static SerialPort *SerialPortFactory();

    virtual wxArrayString GetSerialPortList() = 0;
    virtual ~SerialPort() = default;
    // useRTS / useDTR false hold the line on; true hands it to hardware handshake. A port
    // already open is closed first, and a connect that fails leaves the port closed.
    virtual bool Connect(const wxString &portName, int baud, int dataBits, int stopBits, int parity, bool useRTS,
                         bool useDTR) = 0;
    virtual bool Disconnect() = 0;
    virtual bool Send(const unsigned char *data, unsigned count) = 0;
    virtual bool SetReceiveTimeout(int timeoutMs) = 0;
    // Exactly `count` bytes within the receive timeout; fewer is a failure.
    virtual bool Receive(unsigned char *data, unsigned count) = 0;
    virtual bool SetRTS(bool asserted) = 0;
    virtual bool SetDTR(bool asserted) = 0;
    // Drops bytes that arrived and were not read, so that a late or stray reply is not taken
    // for the answer to the next request.
    virtual bool DiscardInput() = 0;
};
