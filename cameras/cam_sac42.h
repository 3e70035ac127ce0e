// The SAC4-2 camera: 8-bit frames of at most two seconds, summed into one exposure, captured on
// the GUI thread.
#pragma once

#include <vector>

#include "cameras/fcapi_api.h"
#include "cameras/vendor_camera.h"

class Camera_SAC42Class : public VendorCamera
{
public:
    Camera_SAC42Class();

    void PrepareCapture() override;

protected:
    QOR_VENDOR_CAMERA_CALLS;

private:
    void ReleaseCamera();

    FclApi m_api{};
    void *m_camera = nullptr;
    FclCaptureParams m_params{};
    int32_t m_flags = 0; // the library's; never read here
    bool m_color = true;
    int m_maxFrameMs = 2000;
    std::vector<unsigned char> m_frame;
};
