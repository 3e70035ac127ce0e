// A stand-in for the QHY 5-II family's library (built as both of its names): a camera that may
// be absent, an exposure that stays busy for a number of polls, 8-bit frames that encode the
// position ((x + 3 y) modulo 256, so 255 occurs), and a log of the calls. The fake_qhy5_*
// functions set it up and read the log.
#include <cstdio>
#include <string>

namespace {

std::string s_log;
int s_present = 1;
int s_busyPolls = 0, s_pollsLeft = 0;

void Log(const std::string &line)
{
    s_log += line + ";";
}

std::string N(int v)
{
    return std::to_string(v);
}

} // namespace

extern "C" {

void fake_qhy5_reset()
{
    s_log.clear();
    s_present = 1;
    s_busyPolls = s_pollsLeft = 0;
}

void fake_qhy5_set(int present, int busyPolls)
{
    s_present = present;
    s_busyPolls = busyPolls;
}

const char *fake_qhy5_log()
{
    static std::string last;
    last = s_log;
    s_log.clear();
    return last.c_str();
}

int openUSB()
{
    Log("open");
    return s_present;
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
    s_pollsLeft = s_busyPolls;
}

void SetBlackLevel(int level)
{
    Log("black " + N(level));
}

void SetGain(int gain)
{
    Log("gain " + N(gain));
}

void SetExposureTime(int ms)
{
    Log("exposure " + N(ms));
}

void SetSpeed(int speed)
{
    Log("speed " + N(speed));
}

void SetHBlank(int hblank)
{
    Log("hblank " + N(hblank));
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
    Log("guide " + N(bits) + " " + N(eastWest) + " " + N(northSouth));
}
#endif

} // extern "C"
