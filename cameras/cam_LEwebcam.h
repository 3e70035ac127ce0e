// Long-exposure webcams: a video-capture webcam modified so an external signal holds its
// sensor in integration; the frame read out after the signal is released carries the exposure.
#pragma once

#include "cameras/cam_wdm.h"

class Camera_LEWebcamClass : public Camera_WDMClass
{
public:
    explicit Camera_LEWebcamClass(int deviceNumber);

    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override;

    // Drives the control signals; true on failure.
    virtual bool LEControl(int flags) = 0;

    enum
    {
        LE_LED_IDLE = 0x001,
        LE_LED_LAST_PHASE = 0x002,
        LE_LED_LONG_PHASE = 0x004,
        LE_AMP_OFF = 0x008,
        LE_AMP_ON = 0x010,
        LE_AUX_OFF = 0x020,
        LE_AUX_ON = 0x040,
        LE_EXPOSURE_STOP = 0x080,
        LE_EXPOSURE_START_1 = 0x100,
        LE_EXPOSURE_START_2 = 0x200,

        LE_LONG_PHASE = LE_EXPOSURE_START_1 | LE_EXPOSURE_START_2 | LE_AUX_ON | LE_AMP_ON | LE_LED_LONG_PHASE,
        LE_LAST_PHASE = LE_EXPOSURE_START_1 | LE_EXPOSURE_START_2 | LE_AUX_ON | LE_AMP_OFF | LE_LED_LAST_PHASE,
        LE_READOUT = LE_EXPOSURE_STOP | LE_AUX_OFF | LE_AMP_ON | LE_AMP_OFF,
        LE_IDLE = LE_EXPOSURE_STOP | LE_AUX_OFF | LE_AMP_OFF | LE_LED_IDLE,
    };

    // The longest read delay used: a delay imported from a file could otherwise block the
    // worker for as long as it says.
    static constexpr int MAX_READ_DELAY_MS = 250;

protected:
    // The webcam part's connect and disconnect, shared by the concrete classes.
    bool ConnectWebcam();
    bool DisconnectWebcam();
};
