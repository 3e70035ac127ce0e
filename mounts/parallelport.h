// A parallel port's data register as a device sees it: choose the port, read and write the
// byte, and change some of its bits while keeping the others.
#pragma once

#include <wx/string.h>

class ParallelPort
{
public:
    // A new port object of the platform's kind, owned by the caller.
    static ParallelPort *ParallelPortFactory();

    virtual ~ParallelPort() = default;

    // Asks the user for a port (modal, GUI thread only); empty when cancelled or unusable.
    virtual wxString ChooseParallelPort(const wxString &current) = 0;
    // Takes the port's address from its name ("LPT2 - 0x378"); true on failure.
    virtual bool Connect(const wxString &portName) = 0;
    virtual bool Disconnect() = 0;
    virtual bool ReadByte(unsigned char &data) = 0;
    virtual bool WriteByte(unsigned char data) = 0;
    // Reads the byte, clears `clearBits`, sets `setBits` and writes it back; true on failure.
    virtual bool ManipulateByte(unsigned char clearBits, unsigned char setBits);
};
