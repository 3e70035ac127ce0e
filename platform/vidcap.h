// The video-capture kit the webcam drivers see: list capture devices and their modes, pick one,
// and have every frame delivered as 8-bit grey to a callback on the kit's own thread.
// Calls return true on failure.
#pragma once

#include <functional>
#include <memory>
#include <string>

class wxWindow;

namespace qor {

struct VidCapMode
{
    int width = 0;
    int height = 0;
    std::string formatName;
};

// Called on the kit's thread for every frame: a negative status is a device error (no
// frame); `grey` holds width * height bytes in row order. Returns false to ask for no more.
using VidCapFrameCallback = std::function<bool(int status, const unsigned char *grey, int width, int height)>;

class VidCap
{
public:
    virtual ~VidCap() = default;
    virtual bool Init() = 0;
    virtual bool GetNumDevices(int &count) = 0;
    virtual bool GetDeviceInfo(int index, std::string &name) = 0;
    virtual bool Connect(int index) = 0;
    virtual bool GetDeviceName(std::string &name) = 0;
    virtual bool GetNumSupportedModes(int &count) = 0;
    virtual bool GetModeInfo(int index, VidCapMode &mode) = 0;
    virtual bool SetMode(int index) = 0;
    virtual bool GetCurrentMode(VidCapMode &mode) = 0;
    // After this returns, `callback` may run at any time on the kit's thread until
    // StopImageCap returns; StopImageCap waits for a callback in progress.
    virtual bool StartImageCap(VidCapFrameCallback callback) = 0;
    virtual bool StopImageCap() = 0;
    virtual bool Disconnect() = 0;
    virtual bool Uninit() = 0;
    virtual bool ShowPropertyDialog(wxWindow *parent) = 0;
};

using VidCapFactory = std::function<std::unique_ptr<VidCap>()>;

// A capture object of the installed kit (V4L2 devices unless a test installed another).
std::unique_ptr<VidCap> AcquireVidCap();
// Installs `factory` (empty restores the real kit); returns the previous one.
VidCapFactory SetVidCapFactory(VidCapFactory factory);

} // namespace qor
