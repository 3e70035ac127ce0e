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

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    void PrepareCapture() override;
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override;
    bool ST4HasNonGuiMove() override { return true; }
    bool PulseGuideCamera(int direction, int durationMs) override;

private:
    bool Bind();

    StarfishApi m_api{};
    int m_camNum = 0;
    int m_numCameras = 0;
    bool m_libraryInitialized = false;
};
