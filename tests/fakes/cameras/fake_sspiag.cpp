// A stand-in for the StarShoot Planetary Imager & Autoguider's camera library: every call
// logged in order, a camera that may refuse to open, and raw frames whose image area is a
// 10/30 checkerboard surrounded by 255, so a misplaced read or a missing smoothing shows. The
// log and the knob present (1), which fake_sspiag_set sets, are fake_common's.
#include "fake_common.h"

void fake::ResetState() {}

using fake::Log;

extern "C" {

void fake_sspiag_set(int present)
{
    fake_set("present", present);
}

void setDevName(const char *name)
{
    Log("devname %s", name);
}

void getFullSizeImage(unsigned char *buffer)
{
    Log("frame");
    for (int i = 0; i < 428000; ++i)
    {
        int at = i - 3247, r = at / 800, c = at % 800;
        bool inside = at >= 0 && r < 480 && c < 752;
        int value = 10 + 20 * ((r + c) % 2);
        if (inside)
            fake::FlatFrame(c, r, value);
        buffer[i] = (unsigned char)(inside ? value : 255);
    }
}

#define FAKE_SETTING(name)                                                                                             \
    void name(int v)                                                                                                   \
    {                                                                                                                  \
        Log(#name " %d", v);                                                                                           \
    }

FAKE_SETTING(RowNoiseReductionMethod)
FAKE_SETTING(BlackCalibration)
FAKE_SETTING(RowNoiseConstant)
FAKE_SETTING(AGC_enable)
FAKE_SETTING(AEC_enable)
FAKE_SETTING(bitCompanding)
FAKE_SETTING(LongExpMode)
FAKE_SETTING(HighDynamic)
FAKE_SETTING(BlackOffset)
FAKE_SETTING(HighGainBoost)
FAKE_SETTING(setQHY5VGlobalGain)
FAKE_SETTING(setTotalShutterWidth)
FAKE_SETTING(setLongExpTime)

bool openQHY5V()
{
    Log("open");
    return fake::Knob("present", 1) != 0;
}

void ReadMode(int a, int b, int c, int d)
{
    Log("ReadMode %d,%d,%d,%d", a, b, c, d);
}

#ifndef FAKE_SSPIAG_WITHOUT_INIT
void QHY5VInit()
{
    Log("init");
}
#endif

} // extern "C"
