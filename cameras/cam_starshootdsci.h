// The Orion StarShoot DSCI: a colour camera with oblong pixels, captured on the GUI thread.
#pragma once

#include "cameras/dsci_api.h"
#include "cameras/vendor_camera.h"

class Camera_StarShootDSCIClass : public VendorCamera
{
public:
    Camera_StarShootDSCIClass();

protected:
    QOR_VENDOR_CAMERA_CALLS;

private:
    void Unload();

    DsciApi m_api{};
    bool m_usb20 = false;
    int m_width = 752, m_height = 582; // the camera's own frame, read on connect
    float m_pixelWidth = 6.5f, m_pixelHeight = 6.25f;
    int m_lastExposureSent = 0;
};
