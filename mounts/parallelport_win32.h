// The parallel port over the platform's port I/O layer (ppdev on this system).
#pragma once

#include "mounts/parallelport.h"
#include "platform/ioport.h"

class ParallelPortWin32 : public ParallelPort
{
public:
    ParallelPortWin32();
    ~ParallelPortWin32() override;

    wxString ChooseParallelPort(const wxString &current) override;
    bool Connect(const wxString &portName) override;
    bool Disconnect() override;
    bool ReadByte(unsigned char &data) override;
    bool WriteByte(unsigned char data) override;

    // The I/O address in force; 0 when not connected.
    unsigned long PortAddress() const { return mPortAddr; }

private:
    // Kept whole: an address is never cut down to a different port.
    unsigned long mPortAddr;
    qor::IoPort m_port;
};

// "0x278", "278" -> 0x278. Hexadecimal digits only, an optional "0x" prefix; false for
// anything else, for an empty text and for a value that does not fit.
bool ParseHexPortAddress(const wxString &text, unsigned long &address);
