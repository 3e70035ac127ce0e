// A stand-in for the SAC4-2 camera library: an initialisation that may fail, frames that fill
// the parameter block's buffer (the k-th frame since set-up with the value k), a call
// that may fail on the n-th frame, and a log of the calls with each frame's exposure
// (fake_common). fake_fcapi_set sets the knobs init_result (0) and fail_frame (0: none).
#include <cstring>

#include "cameras/fcapi_api.h"
#include "fake_common.h"

namespace {

int s_frames = 0;
int s_camera = 0;

} // namespace

void fake::ResetState()
{
    s_frames = 0;
}

using fake::Log;

extern "C" {

// fail_frame: the frame call that fails, counting from 1.
void fake_fcapi_set(int initResult, int failFrame)
{
    fake_set("init_result", initResult);
    fake_set("fail_frame", failFrame);
    s_frames = 0;
}

int FclInitialize(const char *name, int32_t *flags, FclCaptureParams params, void **camera)
{
    Log("init %s gain %d,%d,%d", name, params.gain[0], params.gain[1], params.gain[2]);
    *flags = 0;
    int result = fake::Knob("init_result");
    *camera = result == 0 ? &s_camera : nullptr;
    return result;
}

int FclUninitialize(void **camera)
{
    Log("%s", *camera == &s_camera ? "uninit" : "uninit none");
    *camera = nullptr;
    return 0;
}

int FclSetBw(void *, int bw)
{
    Log("bw %d", bw);
    return 0;
}

int FclStopView(void *)
{
    Log("stopview");
    return 0;
}

#ifndef FAKE_FCAPI_WITHOUT_GET_ONE_FRAME
int FclGetOneFrame(void *camera, FclCaptureParams params)
{
    ++s_frames;
    Log("frame %d %dx%d gain %d", params.exposureMs, params.width, params.height, params.gain[0]);
    if (camera != &s_camera || s_frames == fake::Knob("fail_frame"))
        return 1;
    std::memset(params.buffer, s_frames, (size_t)params.width * (size_t)params.height);
    int value = 0;
    for (int r = 0; r < params.height; ++r)
        for (int c = 0; c < params.width; ++c)
            if (fake::FlatFrame(c, r, value))
                params.buffer[(size_t)r * (size_t)params.width + (size_t)c] = (unsigned char)value;
    return 0;
}
#endif

} // extern "C"
