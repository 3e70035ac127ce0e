// A stand-in for the Fishcamp Starfish client library: a number of cameras, a TEC that may be
// powered, calls that may report an error (read mode, region, start, abort, relay pulse), an
// exposure that stays busy for a number of state polls, and a log of the calls. Pixels encode
// the sensor position (x + 3 y).
#include <string>

#include "tests/fakes/cameras/fake_common.h"

namespace {

int s_cameras = 1;
bool s_tecPower = false, s_haveCamera = false;
int s_failReadMode = 0, s_failRoi = 0, s_failStart = 0, s_failAbort = 0, s_failPulse = 0;
int s_busyPolls = 0, s_pollsLeft = 0;

} // namespace

void fake::ResetState()
{
    s_cameras = 1;
    s_tecPower = s_haveCamera = false;
    s_failReadMode = s_failRoi = s_failStart = s_failAbort = s_failPulse = 0;
    s_busyPolls = s_pollsLeft = 0;
}

extern "C" {

// `busyPolls` < 0: the exposure never ends.
void fake_starfish_set(int cameras, int tecPower, int busyPolls)
{
    s_cameras = cameras;
    s_tecPower = tecPower != 0;
    s_busyPolls = busyPolls;
}

// Non-zero: the call reports that error.
void fake_starfish_fail(int readMode, int roi, int start, int abort, int pulse)
{
    s_failReadMode = readMode;
    s_failRoi = roi;
    s_failStart = start;
    s_failAbort = abort;
    s_failPulse = pulse;
}

void fcUsb_init()
{
    fake::Log("init");
}

int fcUsb_FindCameras()
{
    fake::Log("find");
    s_haveCamera = s_cameras > 0;
    return s_cameras;
}

bool fcUsb_haveCamera()
{
    return s_haveCamera;
}

void fcUsb_close()
{
    fake::Log("close");
    s_haveCamera = false;
}

int fcUsb_cmd_setReadMode(int camera, int readMode, int dataFormat)
{
    fake::Log("readmode %d %d %d", camera, readMode, dataFormat);
    return s_failReadMode;
}

bool fcUsb_cmd_getTECInPowerOK(int)
{
    return s_tecPower;
}

void fcUsb_cmd_setTemperature(int camera, int degrees)
{
    fake::Log("temperature %d %d", camera, degrees);
}

void fcUsb_cmd_setRegister(int camera, int reg, int value)
{
    fake::Log("register %d %d %d", camera, reg, value);
}

int fcUsb_cmd_setRoi(int camera, int left, int top, int right, int bottom)
{
    fake::Log("roi %d %d,%d-%d,%d", camera, left, top, right, bottom);
    return s_failRoi;
}

void fcUsb_cmd_setIntegrationTime(int camera, int ms)
{
    fake::Log("integration %d %d", camera, ms);
}

int fcUsb_cmd_startExposure(int camera)
{
    fake::Log("start %d", camera);
    s_pollsLeft = s_busyPolls;
    return s_failStart;
}

int fcUsb_cmd_getState(int)
{
    if (s_pollsLeft == 0)
        return 0;
    if (s_pollsLeft > 0)
        --s_pollsLeft;
    return 1;
}

int fcUsb_cmd_abortExposure(int camera)
{
    fake::Log("abort %d", camera);
    return s_failAbort;
}

void fcUsb_cmd_getRawFrame(int camera, int rows, int columns, unsigned short *pixels)
{
    fake::Log("frame %d %dx%d", camera, columns, rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            pixels[(size_t)r * columns + c] = (unsigned short)(c + 3 * r);
}

#ifndef FAKE_STARFISH_WITHOUT_PULSE
int fcUsb_cmd_pulseRelay(int camera, int relay, int onMs, int offMs, bool repeat)
{
    fake::Log("pulse %d %d %d %d %d", camera, relay, onMs, offMs, repeat ? 1 : 0);
    return s_failPulse;
}
#endif

} // extern "C"
