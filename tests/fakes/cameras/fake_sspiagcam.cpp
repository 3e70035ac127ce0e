// A stand-in for the StarShoot Planetary Imager & Autoguider's guide-port library: it logs
// each pulse (fake_common). fake_sspiagcam_* reset and read the log.
#include "fake_common.h"

void fake::ResetState() {}

extern "C" {

void fake_sspiagcam_reset()
{
    fake_reset();
}

const char *fake_sspiagcam_log()
{
    return fake_log();
}

void sendGuideCommand(const char *device, int bits, int count)
{
    fake::Log("guide %s %d %d", device, bits, count);
}

} // extern "C"
