// A stand-in for the Artemis library of Atik cameras (built as both of its names): devices 0 to
// 9 that may be cameras, a connect that may fail, properties and cooling flags chosen by the
// test, an exposure that stays busy for a number of state polls or reports an error, and a log
// of the calls (fake_common). The fake_artemis_* functions set it up. Pixels encode the
// sensor position (x + 3 y), so misplaced copies show. Knobs (fake_set): start_fails fails the
// start of an exposure, no_buffer makes the image buffer null.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cameras/artemis_api.h"
#include "fake_common.h"

namespace {

struct Device
{
    bool camera = false;
    std::string name;
};

Device s_devices[10];
int s_handle; // the address handed out as the camera's handle
bool s_connected = false;
bool s_failConnect = false;
int s_width = 1000, s_height = 750, s_cameraFlags = 0;
int s_coolingFlags = 0;
int s_busyPolls = 0, s_pollsLeft = 0, s_finalState = 0;
int s_abortResult = 0;
int s_subX = 0, s_subY = 0, s_subW = 0, s_subH = 0;
int s_extraWidth = 0; // delivered frames this much wider than asked for
std::vector<unsigned short> s_buffer;

} // namespace

void fake::ResetState()
{
    for (Device &d : s_devices)
        d = Device();
    s_connected = false;
    s_failConnect = false;
    s_width = 1000;
    s_height = 750;
    s_cameraFlags = 0;
    s_coolingFlags = 0;
    s_busyPolls = s_pollsLeft = s_finalState = 0;
    s_abortResult = 0;
    s_extraWidth = 0;
}

using fake::Log;

extern "C" {

void fake_artemis_add_device(int device, const char *name, int camera)
{
    s_devices[device].camera = camera != 0;
    s_devices[device].name = name;
}

void fake_artemis_set_camera(int width, int height, int cameraFlags, int coolingFlags, int failConnect)
{
    s_width = width;
    s_height = height;
    s_cameraFlags = cameraFlags;
    s_coolingFlags = coolingFlags;
    s_failConnect = failConnect != 0;
}

// Each exposure stays busy for `busyPolls` state reads, then reads `finalState` (0: ready).
void fake_artemis_set_exposure(int busyPolls, int finalState, int abortResult)
{
    s_busyPolls = busyPolls;
    s_finalState = finalState;
    s_abortResult = abortResult;
}

void fake_artemis_set_extra_width(int extra)
{
    s_extraWidth = extra;
}

int ArtemisAPIVersion()
{
    return 42;
}

bool ArtemisDeviceName(int device, char *name)
{
    snprintf(name, 100, "%s", s_devices[device].name.c_str());
    return true;
}

bool ArtemisDeviceIsCamera(int device)
{
    return device >= 0 && device < 10 && s_devices[device].camera;
}

bool ArtemisDisconnect(void *)
{
    Log("disconnect");
    s_connected = false;
    return true;
}

void *ArtemisConnect(int device)
{
    Log("connect %d", device);
    if (s_failConnect)
        return nullptr;
    s_connected = true;
    return &s_handle;
}

bool ArtemisIsConnected(void *)
{
    return s_connected;
}

int ArtemisProperties(void *, ArtemisProperties *p)
{
    memset(p, 0, sizeof(*p));
    p->nPixelsX = s_width;
    p->nPixelsY = s_height;
    p->cameraflags = s_cameraFlags;
    return 0;
}

int ArtemisAbortExposure(void *)
{
    Log("abort");
    return s_abortResult;
}

int ArtemisSubframe(void *, int x, int y, int w, int h)
{
    Log("subframe %d,%d %dx%d", x, y, w, h);
    s_subX = x;
    s_subY = y;
    s_subW = w;
    s_subH = h;
    return 0;
}

int ArtemisBin(void *, int x, int y)
{
    Log("bin %d,%d", x, y);
    return 0;
}

int ArtemisStartExposure(void *, float seconds)
{
    Log("start %.3f", (double)seconds);
    s_pollsLeft = s_busyPolls;
    return fake::Knob("start_fails") ? 1 : 0;
}

int ArtemisSetDarkMode(void *, bool dark)
{
    Log("dark %d", dark ? 1 : 0);
    return 0;
}

int ArtemisGetImageData(void *, int *x, int *y, int *w, int *h, int *binX, int *binY)
{
    *x = s_subX;
    *y = s_subY;
    *w = s_subW + s_extraWidth;
    *h = s_subH;
    *binX = *binY = 1;
    s_buffer.assign((size_t)(*w) * (size_t)(*h), 0);
    for (int r = 0; r < *h; ++r)
        for (int c = 0; c < *w; ++c)
        {
            int value = s_subX + c + 3 * (s_subY + r);
            fake::FlatFrame(s_subX + c, s_subY + r, value);
            s_buffer[(size_t)r * (size_t)(*w) + (size_t)c] = (unsigned short)value;
        }
    return 0;
}

int ArtemisSetAmplifierSwitched(void *, bool on)
{
    Log("amp %d", on ? 1 : 0);
    return 0;
}

int ArtemisPulseGuide(void *, int direction, int ms)
{
    Log("pulse %d %d", direction, ms);
    return 0;
}

int ArtemisCameraState(void *)
{
    if (s_pollsLeft > 0)
    {
        --s_pollsLeft;
        return 2;
    }
    return s_finalState;
}

void *ArtemisImageBuffer(void *)
{
    return fake::Knob("no_buffer") ? nullptr : s_buffer.data();
}

int ArtemisSetPreview(void *, bool on)
{
    Log("preview %d", on ? 1 : 0);
    return 0;
}

int ArtemisTemperatureSensorInfo(void *, int sensor, int *temperature)
{
    *temperature = sensor == 0 ? 1500 : 0;
    return 0;
}

int ArtemisCoolingInfo(void *, int *flags, int *level, int *minLevel, int *maxLevel, int *setPoint)
{
    *flags = s_coolingFlags;
    *level = *minLevel = *setPoint = 0;
    *maxLevel = 255;
    return 0;
}

#ifndef FAKE_ARTEMIS_WITHOUT_SET_COOLING
int ArtemisSetCooling(void *, int setPoint)
{
    Log("cooling %d", setPoint);
    return 0;
}
#endif

} // extern "C"
