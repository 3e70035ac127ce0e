// A stand-in for the SAC4-2 camera library: an initialisation that may fail, frames that fill
// the parameter block's buffer (the k-th frame since set-up with the value k), a call
// that may fail on the n-th frame, and a log of the calls with each frame's exposure.
#include <cstring>
#include <string>

#include "cameras/fcapi_api.h"

namespace {

std::string s_log;
int s_initResult = 0;
int s_failFrame = 0; // the frame call that fails, counting from 1; 0: none
int s_frames = 0;
int s_camera = 0;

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

void fake_fcapi_reset()
{
    s_log.clear();
    s_initResult = 0;
    s_failFrame = 0;
    s_frames = 0;
}

void fake_fcapi_set(int initResult, int failFrame)
{
    s_initResult = initResult;
    s_failFrame = failFrame;
    s_frames = 0;
}

const char *fake_fcapi_log()
{
    static std::string last;
    last = s_log;
    s_log.clear();
    return last.c_str();
}

int FclInitialize(const char *name, int32_t *flags, FclCaptureParams params, void **camera)
{
    Log(std::string("init ") + name + " gain " + N(params.gain[0]) + "," + N(params.gain[1]) + "," +
        N(params.gain[2]));
    *flags = 0;
    *camera = s_initResult == 0 ? &s_camera : nullptr;
    return s_initResult;
}

int FclUninitialize(void **camera)
{
    Log(*camera == &s_camera ? "uninit" : "uninit none");
    *camera = nullptr;
    return 0;
}

int FclSetBw(void *, int bw)
{
    Log("bw " + N(bw));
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
    Log("frame " + N(params.exposureMs) + " " + N(params.width) + "x" + N(params.height) + " gain " +
        N(params.gain[0]));
    if (camera != &s_camera || s_frames == s_failFrame)
        return 1;
    std::memset(params.buffer, s_frames, (size_t)params.width * (size_t)params.height);
    return 0;
}
#endif

} // extern "C"
