// The DICAMSDK library of the i-Nova PLC-M as this program calls it: its entries, most of them
// exported by ordinal, in the order they are bound. The signatures are our own; a library
// built against others is not compatible.
#pragma once

struct DicamApi
{
    int (*Initialize)(int reserved);            // ordinal 4: 1 on success, else an error code
    int (*Uninitialize)();                      // ordinal 5
    int (*Configure46)(int value);              // ordinal 46: called with 1 after initialising
    int (*Configure13)(int value);              // ordinal 13: called with 0 after that
    int (*GetExposureUnit)(int *unit);          // ordinal 42
    int (*SetExposure)(unsigned int value);     // ordinal 19: in exposure units; 1 on success
    int (*SetGain)(unsigned short gain);        // ordinal 21: 1 on success
    int (*SetRelays)(unsigned char bits);       // ordinal 60: 0 releases every relay
    int (*GrabFrame)(unsigned short *buffer);   // "DSCameraGrabFrame": 1 when a frame was filled
};

enum
{
    DICAM_FRAME_WIDTH = 1280,
    DICAM_FRAME_HEIGHT = 1024,
};
