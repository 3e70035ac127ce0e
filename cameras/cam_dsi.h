// The Meade DSI guide cameras, driven through their packet protocol.
#pragma once

#include <memory>

#include "cameras/camera.h"

class DsiUsbDevice;

class Camera_DSIClass : public GuideCamera
{
public:
    Camera_DSIClass();
    ~Camera_DSIClass() override;

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override;
    bool HasNonGuiCapture() override { return true; }

    // The gain register for a gain percentage.
    static int GainRegister(int percent) { return percent * 63 / 100; }

private:
    std::unique_ptr<DsiUsbDevice> m_device;
};
