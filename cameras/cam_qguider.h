// The CCD Labs Q-Guider and the MagZero MZ-5 (the same camera under another name), through
// the CMOSDLL library, always reading the whole 1280 x 1024 sensor.
#pragma once

#include "cameras/cmosdll_api.h"
#include "cameras/vendor_camera.h"

class Camera_QGuiderClass : public VendorCamera
{
public:
    Camera_QGuiderClass();

    bool Connect() override;
    bool Disconnect() override;
    void PrepareCapture() override;
    using GuideCamera::Capture;
    bool Capture(int duration, usImage &img, const wxRect &subframe, bool recon) override;
    bool ST4HasNonGuiMove() override { return true; }
    bool ST4PulseGuideScope(int direction, int durationMs) override;

private:
    void ProgramCamera();

    CmosApi m_api{};
};
