// A long-exposure webcam switched through the LXUSB adapter's vendor library.
#pragma once

#include <functional>

#include "cameras/cam_LEwebcam.h"

// The adapter library's calls the camera uses (true from Open on success, as the library has it).
struct LXUSBApi
{
    std::function<bool()> Open;
    std::function<void()> Close;
    std::function<void()> Reset;
    std::function<void(int &frame1, int &frame2, int &shutter, int &amp, int &led)> GetAllControls;
    std::function<void(int frame1, int frame2, int shutter, int amp, int led)> SetAllControls;
};

// Tests install their own adapter; an empty table restores the vendor library. Returns the previous.
LXUSBApi SetLXUSBApi(LXUSBApi api);
// Lets the vendor library go, so that the next use looks for it again (tests change where it is).
void UnloadLXUSBLibrary();

class Camera_LELxUsbWebcamClass : public Camera_LEWebcamClass
{
public:
    explicit Camera_LELxUsbWebcamClass(int deviceNumber = -1);
    ~Camera_LELxUsbWebcamClass() override;

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    bool LEControl(int flags) override;

private:
    bool DisconnectAdapter();
    bool m_open;
};
