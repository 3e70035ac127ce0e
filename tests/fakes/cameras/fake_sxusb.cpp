// A stand-in for the Starlight Xpress library: cameras added by the test with their model code
// and parameters (a width of 0 makes the parameters unreadable), a raw frame the test may give
// (else pixels encode their position, x + 3 y), and a log of the calls that program, read and
// guide.
#include <string>
#include <vector>

#include "cameras/sxusb_api.h"
#include "tests/fakes/cameras/fake_common.h"

namespace {

struct Camera
{
    int model;
    SxCameraParams params;
};

std::vector<Camera> s_cameras;
std::vector<uint16_t> s_frame;

// Handles are 1-based camera numbers.
int Index(void *handle)
{
    return (int)(intptr_t)handle - 1;
}

} // namespace

void fake::ResetState()
{
    s_cameras.clear();
    s_frame.clear();
}

extern "C" {

void fake_sxusb_add_camera(int model, int width, int height, float pixelWidth, float pixelHeight, int extraCaps)
{
    SxCameraParams p{};
    p.width = (uint16_t)width;
    p.height = (uint16_t)height;
    p.pixelWidth = pixelWidth;
    p.pixelHeight = pixelHeight;
    p.bitsPerPixel = 16;
    p.extraCaps = (uint8_t)extraCaps;
    s_cameras.push_back({model, p});
}

// The raw values the next reads deliver, from the start of the buffer.
void fake_sxusb_set_frame(const uint16_t *values, int count)
{
    s_frame.assign(values, values + count);
}

int sxOpen(void **handles)
{
    for (size_t i = 0; i < s_cameras.size(); ++i)
        handles[i] = (void *)(intptr_t)(i + 1);
    return (int)s_cameras.size();
}

void sxClose(void *handle)
{
    fake::Log("close %d", Index(handle));
}

void sxReset(void *handle)
{
    fake::Log("reset %d", Index(handle));
}

uint16_t sxGetCameraModel(void *handle)
{
    return (uint16_t)s_cameras[(size_t)Index(handle)].model;
}

int sxGetCameraParams(void *handle, int camera, SxCameraParams *params)
{
    fake::Log("params %d %d", Index(handle), camera);
    *params = s_cameras[(size_t)Index(handle)].params;
    return 1;
}

int sxClearPixels(void *, int flags, int camera)
{
    fake::Log("clear %d %d", flags, camera);
    return 1;
}

int sxExposePixels(void *, int flags, int camera, int x, int y, int width, int height, int xBin, int yBin, int ms)
{
    fake::Log("expose %d %d %d,%d %dx%d %dx%d %d", flags, camera, x, y, width, height, xBin, yBin, ms);
    return 1;
}

int sxLatchPixels(void *, int flags, int camera, int x, int y, int width, int height, int xBin, int yBin)
{
    fake::Log("latch %d %d %d,%d %dx%d %dx%d", flags, camera, x, y, width, height, xBin, yBin);
    return 1;
}

int sxReadPixels(void *handle, uint16_t *pixels, int count)
{
    fake::Log("read %d", count);
    const int width = s_cameras[(size_t)Index(handle)].params.width;
    for (int i = 0; i < count; ++i)
    {
        int value = i < (int)s_frame.size() ? s_frame[(size_t)i] : i % width + 3 * (i / width);
        fake::FlatFrame(i % width, i / width, value);
        pixels[i] = (uint16_t)value;
    }
    return 1;
}

int sxSetShutter(void *, int closed)
{
    fake::Log("shutter %d", closed);
    return 1;
}

#ifndef FAKE_SXUSB_WITHOUT_STAR2000
int sxSetSTAR2000(void *, int bits)
{
    fake::Log("star2000 %d", bits);
    return 1;
}
#endif

} // extern "C"
