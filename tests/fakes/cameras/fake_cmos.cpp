// A stand-in for the CMOSDLL library of the Q-Guider: a camera that may be absent, an
// exposure that stays busy for a number of polls, 1280 x 1024 frames of 16-bit words that
// encode their position (x + 3 y), and a log of the calls. Knobs (fake_set): present (1),
// busy_polls (0; -1: never done).
#include <algorithm>

#include "cameras/cmosdll_api.h"
#include "fake_common.h"

namespace {

int s_pollsLeft = 0;

} // namespace

void fake::ResetState()
{
    s_pollsLeft = 0;
}

extern "C" {

int openUSB(int reserved)
{
    fake::Log("open %d", reserved);
    return fake::Knob("present", 1);
}

void closeUSB()
{
    fake::Log("close");
}

void SETBUFFERMODE(int mode)
{
    fake::Log("buffermode %d", mode);
}

void ProgramCamera(int x, int y, int width, int height, int gain)
{
    fake::Log("program %d,%d %dx%d gain %d", x, y, width, height, gain);
}

void ThreadedExposure(int exposureMs, int reserved)
{
    fake::Log("expose %d %d", exposureMs, reserved);
    s_pollsLeft = fake::Knob("busy_polls");
}

int isExposing()
{
    bool busy = s_pollsLeft != 0;
    if (s_pollsLeft > 0)
        --s_pollsLeft;
    return busy ? 1 : 0;
}

void CancelExposure()
{
    fake::Log("cancel");
}

void GETBUFFER(void *buffer, int bytes)
{
    fake::Log("getbuffer %d", bytes);
    auto *words = static_cast<unsigned short *>(buffer);
    for (int i = 0; i < bytes / 2; ++i)
        words[i] = (unsigned short)(i % 1280 + 3 * (i / 1280));
}

#ifndef FAKE_CMOS_WITHOUT_GUIDE_COMMAND
void GuideCommand(int bits, int count)
{
    fake::Log("guide %#x %d", bits, count);
}
#endif

} // extern "C"
