// The Orion StarShoot Planetary Imager & Autoguider: 8-bit colour frames from one library, the
// guide port through another.
#pragma once

#include <vector>

#include "cameras/sspiag_api.h"
#include "cameras/sspiagcam_api.h"
#include "cameras/vendor_camera.h"

class Camera_SSPIAGClass : public VendorCamera
{
public:
    Camera_SSPIAGClass();

protected:
    QOR_VENDOR_GUIDE_PORT_CALLS;

private:
    bool LoadLibraries();
    void UnloadLibraries();

    SspiagApi m_api{};
    SspiagCamApi m_guideApi{};
    qor::VendorLibrary m_guideLibrary;
    std::vector<unsigned char> m_raw;
};
