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

    void PrepareCapture() override;

protected:
    QOR_VENDOR_GUIDE_PORT_CALLS;

private:
    // `ms` in the library's exposure units; the unit is known positive once connected.
    unsigned int ExposureValue(int ms) const;

    DicamApi m_api{};
    int m_unit = 0;
    std::vector<unsigned short> m_frame;
};
