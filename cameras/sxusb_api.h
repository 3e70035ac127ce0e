// The Starlight Xpress camera library (SXUSB) as this program calls it: the camera's parameter
// record and the table of its entries, in the order they are looked up. The record's layout and
// the argument types are our own; a library built with others is not compatible.
#pragma once

#include <cstdint>

extern "C" {

// What the camera reports about itself.
struct SxCameraParams
{
    uint16_t hFrontPorch;
    uint16_t hBackPorch;
    uint16_t width;
    uint16_t vFrontPorch;
    uint16_t vBackPorch;
    uint16_t height;
    float pixelWidth; // micrometres
    float pixelHeight;
    uint16_t colorMatrix;
    uint8_t bitsPerPixel;
    uint8_t serialPorts;
    uint8_t extraCaps; // bit 0x20: the camera has a shutter
};

} // extern "C"

// sxOpen fills at most this many handles.
const int SX_MAX_CAMERAS = 20;

struct SxApi
{
    int (*Open)(void **handles); // the number of cameras opened
    void (*Close)(void *handle);
    void (*Reset)(void *handle);
    uint16_t (*GetCameraModel)(void *handle);
    int (*GetCameraParams)(void *handle, int camera, SxCameraParams *params);
    int (*ClearPixels)(void *handle, int flags, int camera);
    // Exposes for `ms` itself, then latches the frame.
    int (*ExposePixels)(void *handle, int flags, int camera, int x, int y, int width, int height, int xBin, int yBin,
                        int ms);
    int (*LatchPixels)(void *handle, int flags, int camera, int x, int y, int width, int height, int xBin, int yBin);
    int (*ReadPixels)(void *handle, uint16_t *pixels, int count);
    int (*SetShutter)(void *handle, int closed);
    int (*SetSTAR2000)(void *handle, int bits); // the guide relays closed, 0 for none
};
