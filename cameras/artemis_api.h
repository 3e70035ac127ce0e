// The Artemis library of Atik cameras as this program calls it: the record it reads, written
// from the fields the driver uses, and the table of its entries in the order they are bound.
// The layout is our own; a library built against another one is not compatible.
#pragma once

extern "C" {

struct ArtemisProperties
{
    int Protocol;
    int nPixelsX;
    int nPixelsY;
    float PixelMicronsX;
    float PixelMicronsY;
    int ccdflags;
    int cameraflags; // bit 0x10: the camera has a shutter
    char Description[40];
    char Manufacturer[40];
};

} // extern "C"

struct ArtemisApi
{
    int (*APIVersion)();
    bool (*DeviceName)(int device, char *name);
    bool (*DeviceIsCamera)(int device);
    bool (*Disconnect)(void *handle);
    void *(*Connect)(int device);
    bool (*IsConnected)(void *handle);
    int (*Properties)(void *handle, ArtemisProperties *properties);
    int (*AbortExposure)(void *handle);
    int (*Subframe)(void *handle, int x, int y, int width, int height);
    int (*Bin)(void *handle, int x, int y);
    int (*StartExposure)(void *handle, float seconds);
    int (*SetDarkMode)(void *handle, bool dark);
    int (*GetImageData)(void *handle, int *x, int *y, int *width, int *height, int *binX, int *binY);
    int (*SetAmplifierSwitched)(void *handle, bool switched);
    int (*PulseGuide)(void *handle, int direction, int durationMs);
    int (*CameraState)(void *handle); // > 0 while exposing or reading, 0 when idle, < 0 on error
    void *(*ImageBuffer)(void *handle); // 16-bit pixels of the last frame
    int (*SetPreview)(void *handle, bool preview);
    int (*TemperatureSensorInfo)(void *handle, int sensor, int *temperature);
    int (*CoolingInfo)(void *handle, int *flags, int *level, int *minLevel, int *maxLevel, int *setPoint);
    int (*SetCooling)(void *handle, int setPoint);
};
