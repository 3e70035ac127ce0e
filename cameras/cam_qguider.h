// The CCD Labs Q-Guider and the MagZero MZ-5 (the same camera under another name), through
// the CMOSDLL library, always reading the whole 1280 x 1024 sensor.
#pragma once

#include "cameras/cmosdll_api.h"
#include "cameras/vendor_camera.h"

class Camera_QGuiderClass : public VendorCamera
{
public:
    Camera_QGuiderClass();

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    void PrepareCapture() override;
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override;
    bool ST4HasNonGuiMove() override { return true; }
    bool PulseGuideCamera(int direction, int durationMs) override;

private:
    void ProgramCamera();

    CmosApi m_api{};
};
