// The guide-port library of the StarShoot Planetary Imager & Autoguider ("SSPIAGCAM.dll") as
// this program calls it. The argument types are our own.
#pragma once

struct SspiagCamApi
{
    // A pulse of `count` x 10 ms on the port of the named device.
    void (*sendGuideCommand)(const char *device, int bits, int count);
};
