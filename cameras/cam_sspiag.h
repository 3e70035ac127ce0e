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

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override;
    bool ST4HasNonGuiMove() override { return true; }
    bool PulseGuideCamera(int direction, int durationMs) override;

private:
    bool LoadLibraries();
    void UnloadLibraries();

    SspiagApi m_api{};
    SspiagCamApi m_guideApi{};
    qor::VendorLibrary m_guideLibrary;
    std::vector<unsigned char> m_raw;
};
