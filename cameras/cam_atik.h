// Atik cameras, through the Artemis library: the 16 series' or the Gen3 cameras' one.
#pragma once

#include "cameras/artemis_api.h"
#include "cameras/vendor_camera.h"

class Camera_Atik16Class : public VendorCamera
{
public:
    // `hsModel`: a Gen3 camera; `color`: a colour sensor, smoothed after each capture.
    Camera_Atik16Class(bool hsModel, bool color);

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override;
    bool ST4HasNonGuiMove() override { return true; }
    bool PulseGuideCamera(int direction, int durationMs) override;

private:
    ArtemisApi m_api{};
    void *m_handle = nullptr;
    bool m_hsModel;
    bool m_color;
};
