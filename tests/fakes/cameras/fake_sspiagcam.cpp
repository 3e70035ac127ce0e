// A stand-in for the StarShoot Planetary Imager & Autoguider's guide-port library: it logs
// each pulse. fake_sspiagcam_* reset and read the log.
#include <string>

namespace {

std::string s_log;

} // namespace

extern "C" {

void fake_sspiagcam_reset()
{
    s_log.clear();
}

const char *fake_sspiagcam_log()
{
    static std::string last;
    last = s_log;
    s_log.clear();
    return last.c_str();
}

void sendGuideCommand(const char *device, int bits, int count)
{
    s_log += std::string("guide ") + device + " " + std::to_string(bits) + " " + std::to_string(count) + ";";
}

} // extern "C"
