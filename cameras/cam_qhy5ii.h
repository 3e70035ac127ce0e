// QHY 5-II family cameras, through the maker's library, delivering 8-bit frames.
#pragma once

#include <string>
#include <vector>

#include "cameras/vendor_camera.h"

// The library's entries, in the order they are bound.
struct Qhy5Api
{
    int (*openUSB)();   // non-zero when a camera was opened
    int (*isExposing)(); // non-zero while exposing
    void (*CancelExposure)();
    void (*closeUSB)();
    void (*StopCapturing)();
    void (*SingleExposure)();
    void (*SetBlackLevel)(int level);
    void (*SetGain)(int percent);
    void (*SetExposureTime)(int ms);
    void (*SetSpeed)(int speed);
    void (*SetHBlank)(int hblank);
    int (*getFrameData)(unsigned char *buffer, int size);
    void (*GuideCommand)(int bits, int eastWestCount, int northSouthCount);
};

class Camera_QHY5IIBase : public VendorCamera
{
public:
    void PrepareCapture() override;

protected:
    Camera_QHY5IIBase(const char *name, const char *library, const wxSize &size);
    QOR_VENDOR_GUIDE_PORT_CALLS;

private:
    void Cancel();

    std::string m_libraryName;
    Qhy5Api m_api{};
    std::vector<unsigned char> m_buffer;
};

class Camera_QHY5IIClass : public Camera_QHY5IIBase
{
public:
    Camera_QHY5IIClass() : Camera_QHY5IIBase("QHY 5-II", "qhy5IIdll", wxSize(1280, 1024)) {}
};

class Camera_QHY5LIIClass : public Camera_QHY5IIBase
{
public:
    Camera_QHY5LIIClass() : Camera_QHY5IIBase("QHY 5L-II", "qhy5LIIdll", wxSize(1280, 960)) {}
};
