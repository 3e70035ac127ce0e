// The i-Nova PLC-M camera, through the DICAMSDK library: frames grabbed at the main frame's
// exposure, guide pulses timed here.
#pragma once

#include <vector>

#include "cameras/dicamsdk_api.h"
#include "cameras/vendor_camera.h"

class Camera_INovaPLCClass : public VendorCamera
{
public:
    Camera_INovaPLCClass();

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    void PrepareCapture() override;
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override;
    bool ST4HasNonGuiMove() override { return true; }
    bool PulseGuideCamera(int direction, int durationMs) override;

private:
    // `ms` in the library's exposure units; the unit is known positive once connected.
    unsigned int ExposureValue(int ms) const;

    DicamApi m_api{};
    int m_unit = 0;
    std::vector<unsigned short> m_frame;
};
