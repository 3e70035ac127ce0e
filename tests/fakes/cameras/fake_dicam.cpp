// A stand-in for the i-Nova PLC-M's DICAMSDK library: its ordinal entries, an exposure unit,
// results the test chooses, grabs that fail a number of times in a row, and 1280 x 1024 frames
// of big-endian words that encode their position (x + 3 y). Knobs (fake_set): init (1), unit
// (100), exposure_result (1), gain_result (1), grab_failures (0; counted down by the grabs).
#include "cameras/dicamsdk_api.h"
#include "fake_common.h"

namespace {

int s_failuresDone = 0;

} // namespace

void fake::ResetState()
{
    s_failuresDone = 0;
}

extern "C" {

int DICAMSDK_ord4(int reserved)
{
    fake::Log("init %d", reserved);
    return fake::Knob("init", 1);
}

int DICAMSDK_ord5()
{
    fake::Log("close");
    return 1;
}

int DICAMSDK_ord46(int value)
{
    fake::Log("cfg46 %d", value);
    return 1;
}

int DICAMSDK_ord13(int value)
{
    fake::Log("cfg13 %d", value);
    return 1;
}

int DICAMSDK_ord42(int *unit)
{
    *unit = fake::Knob("unit", 100);
    return 1;
}

int DICAMSDK_ord19(unsigned int value)
{
    fake::Log("exposure %u", value);
    return fake::Knob("exposure_result", 1);
}

int DICAMSDK_ord21(unsigned short gain)
{
    fake::Log("gain %d", gain);
    return fake::Knob("gain_result", 1);
}

int DICAMSDK_ord60(unsigned char bits)
{
    fake::Log("relays %#x", bits);
    return 1;
}

#ifndef FAKE_DICAM_WITHOUT_GRAB
int DSCameraGrabFrame(unsigned short *buffer)
{
    if (s_failuresDone < fake::Knob("grab_failures"))
    {
        ++s_failuresDone;
        return 0;
    }
    s_failuresDone = 0;
    for (int y = 0; y < DICAM_FRAME_HEIGHT; ++y)
        for (int x = 0; x < DICAM_FRAME_WIDTH; ++x)
        {
            unsigned short v = (unsigned short)(x + 3 * y);
            buffer[y * DICAM_FRAME_WIDTH + x] = (unsigned short)((v >> 8) | (v << 8));
        }
    fake::Log("grab");
    return 1;
}
#endif

} // extern "C"
