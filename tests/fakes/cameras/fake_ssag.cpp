// A stand-in for the StarShoot Autoguider's interface library, built as both generations
// (FAKE_SSAG_GENERATION): a camera that may be absent, an exposure that stays busy for a
// number of polls, 16-bit frames that encode the position (x + 3 y), and a log of the calls
// that names the generation on open. The fake_ssag_* functions set it up and read the log.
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

void fake_ssag_reset()
{
    s_log.clear();
    s_present = 1;
    s_busyPolls = s_pollsLeft = 0;
}

void fake_ssag_set(int present, int busyPolls)
{
    s_present = present;
    s_busyPolls = busyPolls;
}

const char *fake_ssag_log()
{
    static std::string last;
    last = s_log;
    s_log.clear();
    return last.c_str();
}

int _SSAG_openUSB()
{
    Log("open v" + N(FAKE_SSAG_GENERATION));
    return s_present;
}

void _SSAG_SETBUFFERMODE(int mode)
{
    Log("buffermode " + N(mode));
}

void _SSAG_GuideCommand(int bits, int count)
{
    Log("guide " + N(bits) + " " + N(count));
}

void _SSAG_ProgramCamera(int x, int y, int width, int height, int gain)
{
    Log("program " + N(x) + "," + N(y) + " " + N(width) + "x" + N(height) + " gain " + N(gain));
}

void _SSAG_SetNoiseReduction(int on)
{
    Log("noise " + N(on));
}

void _SSAG_closeUSB()
{
    Log("close");
}

void _SSAG_ThreadedExposure(int ms, int reserved)
{
    Log("expose " + N(ms) + " " + N(reserved));
    s_pollsLeft = s_busyPolls;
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
    Log("getbuffer " + N(bytes));
    for (int i = 0; i < bytes / 2; ++i)
        buffer[i] = (unsigned short)(i % 1280 + 3 * (i / 1280));
}
#endif

} // extern "C"
