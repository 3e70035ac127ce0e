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

    void PrepareCapture() override;

protected:
    QOR_VENDOR_GUIDE_PORT_CALLS;

private:
    bool LoadSsagLibrary();
    void UnloadSsagLibrary();

    SsagApi m_api{};
};
