// A stand-in for the QHY 5-II family's library (built as both of its names): a camera that may
// be absent, an exposure that stays busy for a number of polls, 8-bit frames that encode the
// position ((x + 3 y) modulo 256, so 255 occurs), and a log of the calls (fake_common).
// fake_qhy5_set sets the knobs present (1) and busy_polls (0).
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

void fake_qhy5_set(int present, int busyPolls)
{
    fake_set("present", present);
    fake_set("busy_polls", busyPolls);
}

int openUSB()
{
    Log("open");
    return fake::Knob("present", 1);
}

int isExposing()
{
    if (s_pollsLeft > 0)
    {
        --s_pollsLeft;
        return 1;
    }
    return 0;
}

void CancelExposure()
{
    Log("cancel");
}

void closeUSB()
{
    Log("close");
}

void StopCapturing()
{
    Log("stopcapturing");
}

void SingleExposure()
{
    Log("expose");
    s_pollsLeft = fake::Knob("busy_polls");
}

void SetBlackLevel(int level)
{
    Log("black %d", level);
}

void SetGain(int gain)
{
    Log("gain %d", gain);
}

void SetExposureTime(int ms)
{
    Log("exposure %d", ms);
}

void SetSpeed(int speed)
{
    Log("speed %d", speed);
}

void SetHBlank(int hblank)
{
    Log("hblank %d", hblank);
}

int getFrameData(unsigned char *buffer, int size)
{
    // The frame is 1280 wide for both models.
    for (int i = 0; i < size; ++i)
        buffer[i] = (unsigned char)((i % 1280 + 3 * (i / 1280)) & 0xFF);
    return 0;
}

#ifndef FAKE_QHY5_WITHOUT_GUIDE_COMMAND
void GuideCommand(int bits, int eastWest, int northSouth)
{
    Log("guide %d %d %d", bits, eastWest, northSouth);
}
#endif

} // extern "C"
