/*
 * Switches a long-exposure webcam through three bits of a parallel port: 0x01 for the exposure,
 * 0x04 for the amplifier and 0x08 for the auxiliary signal. ConnectCamera connects the chosen port
 * first and the webcam second, because ConnectWebcam already sends the idle signals through
 * LEControl. A null m_pParallelPort marks the disconnected state.
 */
#include "cameras/cam_LEParallelWebcam.h"

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"

Camera_LEParallelWebcamClass::Camera_LEParallelWebcamClass(int deviceNumber) : Camera_LEWebcamClass(deviceNumber)
{
    Name = "Parallel LE Webcam";
}

Camera_LEParallelWebcamClass::~Camera_LEParallelWebcamClass()
{
    DisconnectPort();
}

bool Camera_LEParallelWebcamClass::ConnectCamera()
{
    wxString reason;
    m_pParallelPort = GetCameraHost().MakeLEParallelPort();
    if (!m_pParallelPort)
        reason = "LEParallelWebcamClass::Connect: parallel port is NULL";
    else
    {
        wxString choice = m_pParallelPort->ChooseParallelPort(
            pConfig->Profile.GetString("/camera/parallelLEWebcam/parallelport", ""));
        Debug.AddLine("Camera_LEParallelWebcamClass::Connect: parallel port choice is: %s", choice);
        if (choice.IsEmpty())
            reason = "no parallel port selected";
        else if (m_pParallelPort->Connect(choice))
            reason = "LEParallelWebcamClass::Connect: parallel port connect failed";
        else
        {
            // Stored only once the port has connected, so a bad choice does not replace the saved
            // one. A webcam failure after this point keeps it.
            pConfig->Profile.SetString("/camera/parallelLEWebcam/parallelport", choice);
            if (ConnectWebcam())
                reason = "base class Connect() failed";
        }
    }
    if (reason.IsEmpty())
        return false;
    Debug.AddLine("%s", ERROR_INFO(reason));
    DisconnectPort();
    return true;
}

// Resetting an empty pointer does nothing, so this also serves a connect that never got a port and
// the destructor after a disconnect.
bool Camera_LEParallelWebcamClass::DisconnectPort()
{
    m_pParallelPort.reset();
    if (DisconnectWebcam())
    {
        Debug.AddLine("%s", ERROR_INFO("Base class Disconnect() failed"));
        return true;
    }
    return false;
}

bool Camera_LEParallelWebcamClass::DisconnectCamera()
{
    return DisconnectPort();
}

bool Camera_LEParallelWebcamClass::LEControl(int flags)
{
    // After a failed capture disconnected the camera, the release of the signals finds no port.
    if (!m_pParallelPort)
    {
        Debug.AddLine("%s", ERROR_INFO("LEParallelWebcamClass::LEControl: no parallel port"));
        return true;
    }
    // The else-if pairs keep a bit from landing in both masks, with off winning over on.
    // LE_LONG_PHASE sets 0x0D and clears nothing; LE_LAST_PHASE sets 0x09 and clears 0x04;
    // LE_READOUT, which has both amplifier flags, clears 0x0D. The LED flags have no bit here.
    unsigned char clearMask = 0, setMask = 0;
    if (flags & LE_EXPOSURE_STOP)
        clearMask |= 0x01;
    else if (flags & (LE_EXPOSURE_START_1 | LE_EXPOSURE_START_2))
        setMask |= 0x01;
    if (flags & LE_AMP_OFF)
        clearMask |= 0x04;
    else if (flags & LE_AMP_ON)
        setMask |= 0x04;
    if (flags & LE_AUX_OFF)
        clearMask |= 0x08;
    else if (flags & LE_AUX_ON)
        setMask |= 0x08;
    if (m_pParallelPort->ManipulateByte(clearMask, setMask))
    {
        Debug.AddLine("%s", ERROR_INFO("LEParallelWebcamClass::LEControl: ReadByte failed"));
        return true;
    }
    return false;
}
