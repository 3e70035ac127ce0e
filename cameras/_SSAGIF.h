// The StarShoot Autoguider's interface library (both generations export the same entries) as
// this program calls it: the table of its entries in the order they are bound. The argument
// types are our own; a library built with others is not compatible.
#pragma once

struct SsagApi
{
    int (*openUSB)(); // non-zero when the camera was opened
    void (*SETBUFFERMODE)(int mode);
    void (*GuideCommand)(int bits, int count); // count in units of 10 ms
    void (*ProgramCamera)(int x, int y, int width, int height, int gain);
    void (*SetNoiseReduction)(int on);
    void (*closeUSB)();
    void (*ThreadedExposure)(int durationMs, int reserved);
    int (*isExposing)(); // non-zero while exposing
    void (*GETBUFFER)(unsigned short *buffer, int bytes);
};
