// The CCD Labs Q-Guider and the MagZero MZ-5 (the same camera under another name), through
// the CMOSDLL library, always reading the whole 1280 x 1024 sensor.
#pragma once

#include "cameras/cmosdll_api.h"
#include "cameras/vendor_camera.h"

class Camera_QGuiderClass : public VendorCamera
{
public:
    Camera_QGuiderClass();

    void PrepareCapture() override;

protected:
    QOR_VENDOR_GUIDE_PORT_CALLS;

private:
    void ProgramCamera();

    CmosApi m_api{};
};
