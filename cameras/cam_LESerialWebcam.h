// A long-exposure webcam switched through the DTR and RTS lines of a serial port.
#pragma once

#include <memory>

#include "cameras/cam_LEwebcam.h"
#include "cameras/le_ports.h"

class Camera_LESerialWebcamClass : public Camera_LEWebcamClass
{
public:
    explicit Camera_LESerialWebcamClass(int deviceNumber = -1);
    ~Camera_LESerialWebcamClass() override;

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    bool LEControl(int flags) override;
    void ShowSetupDialog() override;

    // Bits of the signal configuration.
    enum
    {
        MASK_DTR = 0x01,
        MASK_RTS = 0x02,
        EXPO_DTR = 0x10,
        EXPO_RTS = 0x20,
        AMP_DTR = 0x40,
        AMP_RTS = 0x80,
        DEFAULT_SIGNAL_CONFIG = 99,
    };

    int SignalConfig() const { return m_signalConfig; }

private:
    void LoadSettings();
    bool DisconnectPort();
    // Writes `level` to the line the configuration names among (dtrBit, rtsBit); true on failure
    // with `line` saying which line failed.
    bool WriteLine(int dtrBit, int rtsBit, bool level, const char *&line);

    std::unique_ptr<LESerialPort> m_pSerialPort;
    bool m_invertedLogic;
    bool m_useAmp;
    int m_signalConfig;
    bool m_exposureLevel;
    bool m_ampLevel;
};
