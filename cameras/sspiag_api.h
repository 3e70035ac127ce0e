// The StarShoot Planetary Imager & Autoguider's camera library ("astroDLLsspiag") as this
// program calls it: the table of its entries in the order they are bound. The argument types
// are our own; a library built with others is not compatible.
#pragma once

// Bytes of one raw frame, and where the image lies in it: rows of SSPIAG_RAW_STRIDE bytes, the
// first pixel at SSPIAG_RAW_OFFSET.
enum
{
    SSPIAG_RAW_BYTES = 428000,
    SSPIAG_RAW_STRIDE = 800,
    SSPIAG_RAW_OFFSET = 3247,
};

struct SspiagApi
{
    void (*setDevName)(const char *name);
    void (*getFullSizeImage)(unsigned char *buffer); // fills SSPIAG_RAW_BYTES; blocks until the frame is there
    void (*RowNoiseReductionMethod)(int method);
    void (*BlackCalibration)(int on);
    void (*RowNoiseConstant)(int constant);
    bool (*openQHY5V)();
    void (*AGC_enable)(int on);
    void (*AEC_enable)(int on);
    void (*bitCompanding)(int on);
    void (*LongExpMode)(int on);
    void (*HighDynamic)(int on);
    void (*BlackOffset)(int offset);
    void (*HighGainBoost)(int on);
    void (*setQHY5VGlobalGain)(int gain);
    void (*setTotalShutterWidth)(int width);
    void (*ReadMode)(int a, int b, int c, int d);
    void (*setLongExpTime)(int ms);
    void (*QHY5VInit)();
};
