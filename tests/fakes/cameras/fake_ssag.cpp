// A stand-in for the StarShoot Autoguider's interface library, built as both generations
// (FAKE_SSAG_GENERATION): a camera that may be absent, an exposure that stays busy for a
// number of polls, 16-bit frames that encode the position (x + 3 y), and a log of the calls
// (fake_common) that names the generation on open. fake_ssag_set sets the knobs present
// (1) and busy_polls (0).
#include "fake_common.h"

namespace {

int s_pollsLeft = 0;

} // namespace

void fake::ResetState()
{
    s_pollsLeft = 0;
}

using fake::Log;

extern "C" {

void fake_ssag_set(int present, int busyPolls)
{
    fake_set("present", present);
    fake_set("busy_polls", busyPolls);
}

int _SSAG_openUSB()
{
    Log("open v%d", FAKE_SSAG_GENERATION);
    return fake::Knob("present", 1);
}

void _SSAG_SETBUFFERMODE(int mode)
{
    Log("buffermode %d", mode);
}

void _SSAG_GuideCommand(int bits, int count)
{
    Log("guide %d %d", bits, count);
}

void _SSAG_ProgramCamera(int x, int y, int width, int height, int gain)
{
    Log("program %d,%d %dx%d gain %d", x, y, width, height, gain);
}

void _SSAG_SetNoiseReduction(int on)
{
    Log("noise %d", on);
}

void _SSAG_closeUSB()
{
    Log("close");
}

void _SSAG_ThreadedExposure(int ms, int reserved)
{
    Log("expose %d %d", ms, reserved);
    s_pollsLeft = fake::Knob("busy_polls");
}

int _SSAG_isExposing()
{
    if (s_pollsLeft > 0)
    {
        --s_pollsLeft;
        return 1;
    }
    return 0;
}

#ifndef FAKE_SSAG_WITHOUT_GETBUFFER
void _SSAG_GETBUFFER(unsigned short *buffer, int bytes)
{
    Log("getbuffer %d", bytes);
    for (int i = 0; i < bytes / 2; ++i)
        buffer[i] = (unsigned short)(i % 1280 + 3 * (i / 1280));
}
#endif

} // extern "C"
