// The Fishcamp Starfish guide camera, through its client library.
#pragma once

#include "cameras/starfish_api.h"
#include "cameras/vendor_camera.h"

// The gain register's value for a percentage.
int StarfishGainRegister(int percent);

class Camera_StarfishClass : public VendorCamera
{
public:
    Camera_StarfishClass();

    bool Connect() override;
    bool Disconnect() override;
    void PrepareCapture() override;
    using GuideCamera::Capture;
    bool Capture(int duration, usImage &img, const wxRect &subframe, bool recon) override;
    bool ST4HasNonGuiMove() override { return true; }
    bool ST4PulseGuideScope(int direction, int durationMs) override;

private:
    bool Bind();

    StarfishApi m_api{};
    int m_camNum = 0;
    int m_numCameras = 0;
    bool m_libraryInitialized = false;
};
