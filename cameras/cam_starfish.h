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

    void PrepareCapture() override;

protected:
    QOR_VENDOR_GUIDE_PORT_CALLS;

private:
    bool Bind();

    StarfishApi m_api{};
    int m_camNum = 0;
    int m_numCameras = 0;
    bool m_libraryInitialized = false;
};
