// The SX AO unit on a serial port: one-byte commands and a seven-byte long form, each answered
// by one byte that echoes the command when the unit accepts it. The unit also carries an ST-4
// output, so the on-AO telescope pulses through it.
//
// Threads. AO steps come from the GUI thread and telescope pulses from a worker; one lock held
// over each exchange (request out, reply in) keeps their bytes from interleaving on the line.
// The wait for a pulse's end holds no exchange open.
#pragma once

#include <mutex>

#include "mounts/serialport.h"
#include "mounts/stepguider.h"

class StepGuiderSxAO : public StepGuider
{
public:
    static const int DefaultMaxSteps = 45;
    static const int DefaultTimeoutMs = 1000;
    static const int CenterTimeoutMs = 45000;

    StepGuiderSxAO();
    // Takes the port (tests hand in their own).
    explicit StepGuiderSxAO(SerialPort *serialPort);
    ~StepGuiderSxAO() override;

    bool Connect() override;
    bool Disconnect() override;
    void ShowPropertyDialog() override;
    bool HasSetupDialog() const override;
    bool Step(GUIDE_DIRECTION direction, int steps) override;
    int MaxPosition(GUIDE_DIRECTION direction) const override;
    bool IsAtLimit(GUIDE_DIRECTION direction, bool *atLimit) override;

    bool ST4HasGuideOutput() override;
    bool ST4HostConnected() override;
    bool ST4HasNonGuiMove() override;
    bool ST4PulseGuideScope(int direction, int durationMs) override;

    // Both true on failure.
    bool Center();
    bool Unjam();

    const wxString &SerialPortName() const { return m_serialPortName; }
    void SetSerialPortName(const wxString &name) { m_serialPortName = name; }
    // The firmware version the unit reported at the last connect (0 before).
    unsigned FirmwareVersion() const { return m_version; }

private:
    void Init();
    bool SendThenReceive(unsigned char sendChar, unsigned char *receivedChar);
    bool SendThenReceive(const unsigned char *pBuffer, unsigned bufferSize, unsigned char *receivedChar);
    bool SendShortCommand(unsigned char command, unsigned char *response);
    bool SendLongCommand(unsigned char command, unsigned char parameter, unsigned count, unsigned char *response);
    bool ReadFirmwareVersion(unsigned *version);
    bool Center(unsigned char command);

    wxString m_serialPortName;
    SerialPort *m_pSerialPort;
    int m_maxSteps;
    unsigned m_version;
    std::recursive_mutex m_exchangeLock;
};
