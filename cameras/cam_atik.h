// Atik cameras, through the Artemis library: the 16 series' or the Gen3 cameras' one.
#pragma once

#include "cameras/artemis_api.h"
#include "cameras/vendor_camera.h"

class Camera_Atik16Class : public VendorCamera
{
public:
    // `hsModel`: a Gen3 camera; `color`: a colour sensor, smoothed after each capture.
    Camera_Atik16Class(bool hsModel, bool color);

protected:
    QOR_VENDOR_GUIDE_PORT_CALLS;

private:
    ArtemisApi m_api{};
    void *m_handle = nullptr;
    bool m_hsModel;
    bool m_color;
};
