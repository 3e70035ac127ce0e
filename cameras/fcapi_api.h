// The SAC4-2 camera library (FcApi) as this program calls it: the capture parameter block it
// takes by value, and the table of its entries. The block holds a pointer, so on this 64-bit
// build its first field is pointer-sized rather than a 32-bit word; the layout is our own and
// a library built with another is not compatible.
#pragma once

#include <cstdint>

extern "C" {

struct FclCaptureParams
{
    unsigned char *buffer; // height x width bytes, filled with one 8-bit frame
    int32_t height;
    int32_t width;
    int32_t xOffset;
    int32_t yOffset;
    int32_t exposureMs;
    uint8_t gain[4]; // red, green, blue; the fourth byte is unused
    int32_t reserved[2];
};

} // extern "C"

struct FclApi
{
    // 0 on success; `camera` receives the camera's handle.
    int (*Initialize)(const char *name, int32_t *flags, FclCaptureParams params, void **camera);
    int (*Uninitialize)(void **camera);
    int (*SetBw)(void *camera, int blackAndWhite);
    int (*StopView)(void *camera);
    int (*GetOneFrame)(void *camera, FclCaptureParams params); // 0 when the frame is in the buffer
};
