/*
 * Uses the DTR and RTS lines of a serial port as switches for a webcam's exposure and amplifier.
 * m_signalConfig says which line serves which signal, and m_exposureLevel and m_ampLevel hold the
 * level that means on, its opposite meaning off. LoadSettings fills these at each connect and
 * ShowSetupDialog changes and stores them. LEControl turns the phase flags into at most two line
 * writes made by WriteLine.
 */
#include "cameras/cam_LESerialWebcam.h"

#include "cameras/le_webcam_dialog.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"

Camera_LESerialWebcamClass::Camera_LESerialWebcamClass(int deviceNumber)
    : Camera_LEWebcamClass(deviceNumber), m_invertedLogic(true), m_useAmp(false),
      m_signalConfig(DEFAULT_SIGNAL_CONFIG), m_exposureLevel(true), m_ampLevel(true)
{
    Name = "Serial LE Webcam";
    SetupDialogAvailability = 3;
}

Camera_LESerialWebcamClass::~Camera_LESerialWebcamClass()
{
    DisconnectPort();
}

void Camera_LESerialWebcamClass::LoadSettings()
{
    m_invertedLogic = pConfig->Profile.GetBoolean("/camera/serialLEWebcam/InvertedLogic", true);
    m_useAmp = pConfig->Profile.GetBoolean("/camera/serialLEWebcam/UseAmp", false);
    // The default 99 is 0x63, that is AMP_DTR, EXPO_RTS and both mask bits: the amplifier on DTR
    // and the exposure on RTS.
    m_signalConfig = pConfig->Profile.GetInt("/camera/serialLEWebcam/SignalConfig", DEFAULT_SIGNAL_CONFIG);
    // With inverted logic true, on is written as true and off as false; with it false the two
    // swap.
    m_exposureLevel = m_ampLevel = m_invertedLogic;
}

bool Camera_LESerialWebcamClass::ConnectCamera()
{
    // The settings must be in place before ConnectWebcam, whose idle signals already depend on the
    // configured lines and levels.
    LoadSettings();
    wxString reason;
    m_pSerialPort = GetCameraHost().MakeLESerialPort();
    if (!m_pSerialPort)
        reason = "LESerialWebcamClass::Connect: serial port is NULL";
    else if (m_pSerialPort->Connect(pConfig->Profile.GetString("/camera/serialLEWebcam/serialport", ""), 2400))
        reason = "LESerialWebcamClass::Connect: serial port connect failed";
    else if (ConnectWebcam())
        reason = "Unable to open base class camera";
    if (reason.IsEmpty())
        return false;
    Debug.AddLine("%s", ERROR_INFO(reason));
    DisconnectPort();
    return true;
}

// Works with or without a port, so a failed connect, a disconnect and the destructor can all call
// it.
bool Camera_LESerialWebcamClass::DisconnectPort()
{
    m_pSerialPort.reset();
    if (DisconnectWebcam())
    {
        Debug.AddLine("%s", ERROR_INFO("Base class Disconnect() failed"));
        return true;
    }
    return false;
}

bool Camera_LESerialWebcamClass::DisconnectCamera()
{
    return DisconnectPort();
}

// DTR is tested first, so when both bits of a signal are set only DTR is written. The text in
// `line` is set before the write because the caller uses it only on failure.
bool Camera_LESerialWebcamClass::WriteLine(int dtrBit, int rtsBit, bool level, const char *&line)
{
    if (m_signalConfig & dtrBit)
    {
        line = ", SetDTR failed";
        return m_pSerialPort->SetDTR(level);
    }
    if (m_signalConfig & rtsBit)
    {
        line = ", SetRTS failed";
        return m_pSerialPort->SetRTS(level);
    }
    return false; // no line configured: nothing to write
}

// The amplifier is written before the exposure, and if that fails the exposure line is left alone.
// With the default lines, inverted logic and the amplifier in use, LE_LONG_PHASE writes DTR true
// and RTS true, and LE_LAST_PHASE writes DTR false and RTS true. The auxiliary and LED flags have
// no line here.
bool Camera_LESerialWebcamClass::LEControl(int flags)
{
    if (!m_pSerialPort)
    {
        Debug.AddLine("%s", ERROR_INFO("LESerialWebcamClass::LEControl: no serial port"));
        return true;
    }
    // Stays null only when no write is tried; `failed` is then false too, so the error text never
    // uses a null step.
    const char *step = nullptr;
    const char *line = "";
    bool failed = false;

    if (flags & LE_AMP_OFF)
    {
        step = "Exposure Amp OFF";
        failed = WriteLine(AMP_DTR, AMP_RTS, !m_ampLevel, line);
    }
    else if ((flags & LE_AMP_ON) && m_useAmp)
    {
        // Switching on needs m_useAmp, while switching off above does not, so the line is also
        // released when the amplifier is not in use.
        step = "Exposure Amp ON";
        failed = WriteLine(AMP_DTR, AMP_RTS, m_ampLevel, line);
    }

    if (!failed)
    {
        if (flags & LE_EXPOSURE_STOP)
        {
            step = "Exposure stop";
            failed = WriteLine(EXPO_DTR, EXPO_RTS, !m_exposureLevel, line);
        }
        else if (flags & (LE_EXPOSURE_START_1 | LE_EXPOSURE_START_2))
        {
            step = "Exposure start";
            failed = WriteLine(EXPO_DTR, EXPO_RTS, m_exposureLevel, line);
        }
    }

    if (failed)
    {
        Debug.AddLine("%s", ERROR_INFO(wxString("LESerialWebcamClass::LEControl: ") + step + line));
        return true;
    }
    return false;
}

void Camera_LESerialWebcamClass::ShowSetupDialog()
{
    LEWebcamDialog dlg(GetCameraHost().ConnectParent(), VidCap());
    if (dlg.ShowModal() != wxID_OK)
        return;
    // Without a port list or a selection the saved port stays. A new port is taken up at the next
    // ConnectCamera, whereas the lines and levels set below apply from the next LEControl call.
    if (dlg.m_pPortNum && dlg.m_pPortNum->GetSelection() != wxNOT_FOUND)
        pConfig->Profile.SetString("/camera/serialLEWebcam/serialport", dlg.m_pPortNum->GetStringSelection());
    m_signalConfig = (dlg.m_pMaskDTR->GetValue() ? MASK_DTR : 0) | (dlg.m_pMaskRTS->GetValue() ? MASK_RTS : 0) |
                     (dlg.m_pExpoDTR->GetValue() ? EXPO_DTR : 0) | (dlg.m_pExpoRTS->GetValue() ? EXPO_RTS : 0) |
                     (dlg.m_pAmpDTR->GetValue() ? AMP_DTR : 0) | (dlg.m_pAmpRTS->GetValue() ? AMP_RTS : 0);
    m_invertedLogic = dlg.m_pInvertedLogic->GetValue();
    m_useAmp = dlg.m_pUseAmp->GetValue();
    m_exposureLevel = m_ampLevel = m_invertedLogic;
    pConfig->Profile.SetInt("/camera/serialLEWebcam/SignalConfig", m_signalConfig);
    pConfig->Profile.SetBoolean("/camera/serialLEWebcam/InvertedLogic", m_invertedLogic);
    pConfig->Profile.SetBoolean("/camera/serialLEWebcam/UseAmp", m_useAmp);
}
