// A stand-in for the StarShoot Planetary Imager & Autoguider's guide-port library: it logs
// each pulse (fake_common).
#include "fake_common.h"

void fake::ResetState() {}

extern "C" {

void sendGuideCommand(const char *device, int bits, int count)
{
    fake::Log("guide %s %d %d", device, bits, count);
}

} // extern "C"
