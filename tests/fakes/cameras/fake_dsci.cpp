// A stand-in for the StarShoot DSCI's library: a camera that may be absent, a frame size of
// our choosing, a register write or exposure start that may fail, an exposure that stays busy
// for a number of polls, and frames of one value (or none at all). The register's arguments and
// the other calls are logged (fake_common). Knobs, set by fake_dsci_set and fake_dsci_fail:
// present (1), width (752), height (582), busy_polls (0), register_fails, exposure_fails and
// no_frame (0).
#include <string>
#include <vector>

#include "fake_common.h"

namespace {

int s_pollsLeft = 0;
std::vector<unsigned short> s_frame;

[[maybe_unused]] int Width()
{
    return fake::Knob("width", 752);
}

[[maybe_unused]] int Height()
{
    return fake::Knob("height", 582);
}

} // namespace

void fake::ResetState()
{
    s_pollsLeft = 0;
}

using fake::Log;

extern "C" {

void fake_dsci_set(int present, int width, int height, int busyPolls)
{
    fake_set("present", present);
    fake_set("width", width);
    fake_set("height", height);
    fake_set("busy_polls", busyPolls);
}

void fake_dsci_fail(int registerFails, int exposureFails, int noFrame)
{
    fake_set("register_fails", registerFails);
    fake_set("exposure_fails", exposureFails);
    fake_set("no_frame", noFrame);
}

bool openUSB()
{
    Log("open");
    return fake::Knob("present", 1) != 0;
}

#ifndef FAKE_DSCI_ONLY_OPEN
bool IsUSB20()
{
    return true;
}

int CAM_Width()
{
    return Width();
}

int CAM_Height()
{
    return Height();
}

bool sendEP1_1BYTE(unsigned char value)
{
    Log("ep1 %d", value);
    return false;
}

bool sendRegister(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11,
                  int a12, int a13)
{
    std::string args;
    for (int a : {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13})
        args += (args.empty() ? "" : ",") + std::to_string(a);
    Log("register %s", args.c_str());
    return fake::Knob("register_fails") != 0;
}

bool CAM_Exposure(bool usb20)
{
    Log("expose %d", usb20);
    s_pollsLeft = fake::Knob("busy_polls");
    return fake::Knob("exposure_fails") == 0;
}

bool CAM_Exposing()
{
    if (s_pollsLeft > 0)
    {
        --s_pollsLeft;
        return true;
    }
    return false;
}

unsigned short *CAM_ProcessedBuffer()
{
    if (fake::Knob("no_frame"))
        return nullptr;
    s_frame.assign((size_t)Width() * (size_t)Height(), 1000);
    int value = 0;
    for (int r = 0; r < Height(); ++r)
        for (int c = 0; c < Width(); ++c)
            if (fake::FlatFrame(c, r, value))
                s_frame[(size_t)r * (size_t)Width() + (size_t)c] = (unsigned short)value;
    return s_frame.data();
}
#endif

} // extern "C"
