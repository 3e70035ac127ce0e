// A stand-in for the StarShoot Planetary Imager & Autoguider's camera library: every call
// logged in order, a camera that may refuse to open, and raw frames whose image area is a
// 10/30 checkerboard surrounded by 255, so a misplaced read or a missing smoothing shows.
#include <string>

namespace {

std::string s_log;
bool s_present = true;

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

void fake_sspiag_reset()
{
    s_log.clear();
    s_present = true;
}

void fake_sspiag_set(int present)
{
    s_present = present != 0;
}

const char *fake_sspiag_log()
{
    static std::string last;
    last = s_log;
    s_log.clear();
    return last.c_str();
}

void setDevName(const char *name)
{
    Log(std::string("devname ") + name);
}

void getFullSizeImage(unsigned char *buffer)
{
    Log("frame");
    for (int i = 0; i < 428000; ++i)
    {
        int at = i - 3247, r = at / 800, c = at % 800;
        bool inside = at >= 0 && r < 480 && c < 752;
        buffer[i] = (unsigned char)(inside ? 10 + 20 * ((r + c) % 2) : 255);
    }
}

#define FAKE_SETTING(name)                                                                                             \
    void name(int v)                                                                                                   \
    {                                                                                                                  \
        Log(#name " " + N(v));                                                                                         \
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
    return s_present;
}

void ReadMode(int a, int b, int c, int d)
{
    Log("ReadMode " + N(a) + "," + N(b) + "," + N(c) + "," + N(d));
}

#ifndef FAKE_SSPIAG_WITHOUT_INIT
void QHY5VInit()
{
    Log("init");
}
#endif

} // extern "C"
