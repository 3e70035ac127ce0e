// A stand-in for the ZWO camera library: cameras with chosen names and sizes (one can refuse
// its properties), gain caps, a region and start position refused outside the sensor, video
// capture that delivers frames only while running and for the region's size, and a log of the
// calls (fake_common). The fake_asi_* functions set it up. Frame bytes encode the sensor
// position (x + 3 y, modulo 256), so misplaced copies show. Knobs (fake_set): open_fails,
// controls_fail and caps_fail make those calls fail; big_records makes the library fill 4 KB
// records, as one built with larger records than the driver's would.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cameras/asi_api.h"
#include "fake_common.h"

namespace {

struct FakeCamera
{
    std::string name;
    int width;
    int height;
    bool propertiesFail;
};

std::vector<FakeCamera> s_cameras;
int s_open = -1;
bool s_video = false;
int s_roiW = 0, s_roiH = 0, s_startX = 0, s_startY = 0;
long s_values[8];
long s_gainMin = 0, s_gainMax = 100;
int s_gainWritable = 1;
int s_videoFailures = 0; // frames that are not ready yet
int s_drainable = 0;     // stale frames waiting before the capture starts
void (*s_waitHook)(int) = nullptr; // how the fake spends a read's wait for a frame

int NoFrame(int result, int waitMs)
{
    if (waitMs > 0 && s_waitHook)
        s_waitHook(waitMs);
    return result;
}

const FakeCamera *Open()
{
    return s_open >= 0 && s_open < (int)s_cameras.size() ? &s_cameras[(size_t)s_open] : nullptr;
}

// Clears the record as the library would: its own size, or 4 KB when it has larger records.
void ClearRecord(void *record, size_t size)
{
    const bool big = fake::Knob("big_records") != 0;
    memset(record, big ? 0x5A : 0, big ? 4096 : size);
}

} // namespace

void fake::ResetState()
{
    s_cameras.clear();
    s_open = -1;
    s_video = false;
    s_roiW = s_roiH = s_startX = s_startY = 0;
    memset(s_values, 0, sizeof(s_values));
    s_gainMin = 0;
    s_gainMax = 100;
    s_gainWritable = 1;
    s_videoFailures = 0;
    s_drainable = 0;
}

using fake::Log;

extern "C" {

void fake_asi_add_camera(const char *name, int width, int height, int propertiesFail)
{
    s_cameras.push_back({name, width, height, propertiesFail != 0});
}

void fake_asi_set_gain(long min, long max, int writable)
{
    s_gainMin = min;
    s_gainMax = max;
    s_gainWritable = writable;
}

// The next `n` reads of a running capture find no frame; -1: never one.
void fake_asi_delay_frames(int n)
{
    s_videoFailures = n;
}

// Called with the wait of every read that finds no frame: the test's clock passes that long.
void fake_asi_set_wait_hook(void (*hook)(int))
{
    s_waitHook = hook;
}

void fake_asi_set_stale_frames(int n)
{
    s_drainable = n;
}

// The calls since the last look, each ended by ';'.
int ASIGetNumOfConnectedCameras()
{
    return (int)s_cameras.size();
}

int ASIGetCameraProperty(AsiCameraInfo *info, int index)
{
    if (index < 0 || index >= (int)s_cameras.size() || s_cameras[(size_t)index].propertiesFail)
        return 1;
    const FakeCamera &c = s_cameras[(size_t)index];
    ClearRecord(info, sizeof(*info));
    snprintf(info->Name, sizeof(info->Name), "%s", c.name.c_str());
    info->CameraID = index;
    info->MaxWidth = c.width;
    info->MaxHeight = c.height;
    info->PixelSize = 3.75;
    return 0;
}

int ASIOpenCamera(int camera)
{
    Log("open %d", camera);
    if (fake::Knob("open_fails") || camera < 0 || camera >= (int)s_cameras.size())
        return 1;
    s_open = camera;
    s_roiW = s_cameras[(size_t)camera].width;
    s_roiH = s_cameras[(size_t)camera].height;
    return 0;
}

int ASICloseCamera(int camera)
{
    Log("close %d", camera);
    s_open = -1;
    s_video = false;
    return 0;
}

int ASIGetNumOfControls(int, int *count)
{
    *count = 3;
    return fake::Knob("controls_fail") ? 1 : 0;
}

int ASIGetControlCaps(int, int index, AsiControlCaps *caps)
{
    static const int types[3] = {ASI_GAIN, ASI_EXPOSURE, ASI_BANDWIDTHOVERLOAD};
    if (index < 0 || index > 2 || fake::Knob("caps_fail"))
        return 1;
    ClearRecord(caps, sizeof(*caps));
    caps->ControlType = types[index];
    caps->IsWritable = 1;
    if (types[index] == ASI_GAIN)
    {
        caps->MinValue = s_gainMin;
        caps->MaxValue = s_gainMax;
        caps->IsWritable = s_gainWritable;
    }
    if (types[index] == ASI_BANDWIDTHOVERLOAD)
    {
        caps->MinValue = 40;
        caps->MaxValue = 100;
    }
    return 0;
}

int ASIGetControlValue(int, int type, long *value, int *isAuto)
{
    if (type < 0 || type >= 8)
        return 1;
    *value = s_values[type];
    *isAuto = 0;
    return 0;
}

int ASISetControlValue(int, int type, long value, int isAuto)
{
    Log("set %d=%ld%s", type, value, isAuto ? " auto" : "");
    if (type < 0 || type >= 8)
        return 1;
    s_values[type] = value;
    return 0;
}

int ASISetROIFormat(int, int width, int height, int bin, int type)
{
    Log("format %dx%d bin %d type %d", width, height, bin, type);
    const FakeCamera *c = Open();
    if (!c || s_video || width < 1 || height < 1 || width > c->width || height > c->height)
        return 1;
    s_roiW = width;
    s_roiH = height;
    return 0;
}

int ASISetStartPos(int, int x, int y)
{
    Log("start %d,%d", x, y);
    const FakeCamera *c = Open();
    if (!c || x < 0 || y < 0 || x + s_roiW > c->width || y + s_roiH > c->height)
        return 1;
    s_startX = x;
    s_startY = y;
    return 0;
}

int ASIStartVideoCapture(int)
{
    Log("startvideo");
    s_video = true;
    return 0;
}

int ASIStopVideoCapture(int)
{
    Log("stopvideo");
    s_video = false;
    return 0;
}

int ASIGetVideoData(int, unsigned char *buffer, long size, int waitMs)
{
    if (waitMs == 0 && s_drainable > 0)
    {
        --s_drainable;
        return 0;
    }
    if (!s_video)
        return NoFrame(1, waitMs);
    if (size != (long)s_roiW * s_roiH)
        return NoFrame(2, waitMs);
    if (s_videoFailures != 0)
    {
        if (s_videoFailures > 0)
            --s_videoFailures;
        return NoFrame(3, waitMs);
    }
    for (int r = 0; r < s_roiH; ++r)
        for (int c = 0; c < s_roiW; ++c)
            buffer[r * s_roiW + c] = (unsigned char)((s_startX + c + 3 * (s_startY + r)) & 0xFF);
    return 0;
}

int ASIPulseGuideOn(int, int direction)
{
    Log("on %d", direction);
    return 0;
}

#ifndef FAKE_ASI_WITHOUT_PULSE_OFF
int ASIPulseGuideOff(int, int direction)
{
    Log("off %d", direction);
    return 0;
}
#endif

} // extern "C"
