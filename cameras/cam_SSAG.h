// The Orion StarShoot Autoguider, through the interface library that matches its installed
// driver.
#pragma once

#include <string>
#include <vector>

#include "cameras/_SSAGIF.h"
#include "cameras/vendor_camera.h"
#include "platform/usb.h"

// The library generation (2 or 4) for the camera among `devices`: the first one with the
// camera's hardware id decides by its driver's version, 3 or more giving 4; anything unknown
// gives 2.
int SsagDriverGeneration(const std::vector<qor::UsbPresentDevice> &devices);

class Camera_SSAGClass : public VendorCamera
{
public:
    Camera_SSAGClass();
    ~Camera_SSAGClass() override;

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    void PrepareCapture() override;
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override;
    bool ST4HasNonGuiMove() override { return true; }
    bool PulseGuideCamera(int direction, int durationMs) override;

private:
    bool LoadSsagLibrary();
    void UnloadSsagLibrary();

    SsagApi m_api{};
};
