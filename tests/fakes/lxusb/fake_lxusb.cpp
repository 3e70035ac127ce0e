// A stand-in for the LXUSB adapter's library, its entries named as the loader binds them
// ("<stem>_ord<N>"). It keeps the five control values between calls, as the adapter does, and
// logs every call; the fake_lxusb_* functions set it up and read the log.
#include <string>

namespace {
std::string s_log;
int s_values[5];
int s_openResult = 1;

void Note(const std::string &call)
{
    s_log += call;
    s_log += ';';
}
} // namespace

extern "C" {

int ShoestringLXUSB_DLL_ord1() // open
{
    Note("open");
    return s_openResult;
}

void ShoestringLXUSB_DLL_ord2() // close
{
    Note("close");
}

void ShoestringLXUSB_DLL_ord3() // reset
{
    Note("reset");
}

void ShoestringLXUSB_DLL_ord23(int *frame1, int *frame2, int *shutter, int *amp, int *led) // read the controls
{
    Note("get");
    *frame1 = s_values[0];
    *frame2 = s_values[1];
    *shutter = s_values[2];
    *amp = s_values[3];
    *led = s_values[4];
}

#ifndef FAKE_LXUSB_WITHOUT_SET
void ShoestringLXUSB_DLL_ord17(int frame1, int frame2, int shutter, int amp, int led) // write the controls
{
    Note("set " + std::to_string(frame1) + " " + std::to_string(frame2) + " " + std::to_string(shutter) + " " +
         std::to_string(amp) + " " + std::to_string(led));
    s_values[0] = frame1;
    s_values[1] = frame2;
    s_values[2] = shutter;
    s_values[3] = amp;
    s_values[4] = led;
}
#endif

void fake_lxusb_reset(int openResult)
{
    s_log.clear();
    for (int &v : s_values)
        v = 0;
    s_openResult = openResult;
}

// The calls since the last reset, each followed by ';'.
const char *fake_lxusb_log()
{
    return s_log.c_str();
}

} // extern "C"
