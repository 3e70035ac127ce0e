// The CMOSDLL library of the Q-Guider and MagZero MZ-5 cameras as this program calls it: its
// entries in the order they are bound. The signatures are our own; a library built against
// others is not compatible.
#pragma once

struct CmosApi
{
    int (*openUSB)(int reserved); // non-zero when a camera was opened
    void (*closeUSB)();
    void (*SETBUFFERMODE)(int mode);
    void (*ProgramCamera)(int x, int y, int width, int height, int gain);
    void (*ThreadedExposure)(int exposureMs, int reserved);
    int (*isExposing)(); // non-zero while exposing
    void (*CancelExposure)();
    void (*GETBUFFER)(void *buffer, int bytes); // the frame's 16-bit pixels
    void (*GuideCommand)(int bits, int count);  // count in 10 ms units
};
