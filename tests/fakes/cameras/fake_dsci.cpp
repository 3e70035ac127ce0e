// A stand-in for the StarShoot DSCI's library: a camera that may be absent, a frame size of
// our choosing, a register write or exposure start that may fail, an exposure that stays busy
// for a number of polls, and frames of one value (or none at all). The register's arguments and
// the other calls are logged.
#include <string>
#include <vector>

namespace {

std::string s_log;
bool s_present = true;
int s_width = 752, s_height = 582;
bool s_registerFails = false, s_exposureFails = false, s_noFrame = false;
int s_busyPolls = 0, s_pollsLeft = 0;
std::vector<unsigned short> s_frame;

void Log(const std::string &line)
{
    s_log += line + ";";
}

[[maybe_unused]] std::string N(int v)
{
    return std::to_string(v);
}

} // namespace

extern "C" {

void fake_dsci_reset()
{
    s_log.clear();
    s_present = true;
    s_width = 752;
    s_height = 582;
    s_registerFails = s_exposureFails = s_noFrame = false;
    s_busyPolls = s_pollsLeft = 0;
}

void fake_dsci_set(int present, int width, int height, int busyPolls)
{
    s_present = present != 0;
    s_width = width;
    s_height = height;
    s_busyPolls = busyPolls;
}

void fake_dsci_fail(int registerFails, int exposureFails, int noFrame)
{
    s_registerFails = registerFails != 0;
    s_exposureFails = exposureFails != 0;
    s_noFrame = noFrame != 0;
}

const char *fake_dsci_log()
{
    static std::string last;
    last = s_log;
    s_log.clear();
    return last.c_str();
}

bool openUSB()
{
    Log("open");
    return s_present;
}

#ifndef FAKE_DSCI_ONLY_OPEN
bool IsUSB20()
{
    return true;
}

int CAM_Width()
{
    return s_width;
}

int CAM_Height()
{
    return s_height;
}

bool sendEP1_1BYTE(unsigned char value)
{
    Log("ep1 " + N(value));
    return false;
}

bool sendRegister(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11,
                  int a12, int a13)
{
    std::string args;
    for (int a : {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13})
        args += (args.empty() ? "" : ",") + N(a);
    Log("register " + args);
    return s_registerFails;
}

bool CAM_Exposure(bool usb20)
{
    Log("expose " + N(usb20));
    s_pollsLeft = s_busyPolls;
    return !s_exposureFails;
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
    if (s_noFrame)
        return nullptr;
    s_frame.assign((size_t)s_width * (size_t)s_height, 1000);
    return s_frame.data();
}
#endif

} // extern "C"
