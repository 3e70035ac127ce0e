// The Orion StarShoot DSCI's library ("DSCI") as this program calls it: the table of its
// entries in the order they are looked up. The argument types are our own; a library built
// with others is not compatible.
#pragma once

struct DsciApi
{
    bool (*openUSB)(); // true when the camera was opened
    bool (*IsUSB20)();
    int (*CAM_Width)();  // the frame the library delivers, before any resampling
    int (*CAM_Height)();
    bool (*sendEP1_1BYTE)(unsigned char value);
    // Programs an exposure; true on failure.
    bool (*sendRegister)(int durationMs, int a1, int gain, int a3, int a4, int a5, int a6, int a7, int a8, int a9,
                         int a10, int longExposure, int a12, int a13);
    bool (*CAM_Exposure)(bool usb20); // starts an exposure; false on failure
    bool (*CAM_Exposing)();
    unsigned short *(*CAM_ProcessedBuffer)(); // CAM_Width x CAM_Height pixels of the last frame
};
