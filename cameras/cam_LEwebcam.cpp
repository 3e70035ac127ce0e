/*
 * Makes a long exposure by timing the control signals that a concrete class drives in LEControl,
 * then reads frames from the ordinary webcam underneath. CaptureFrame goes through the long phase,
 * the last phase and the readout, takes three frames, keeps the brightest and returns the signals
 * to idle.
 */
#include "cameras/cam_LEwebcam.h"

#include <algorithm>
#include <memory>

#include "core/clock.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/usimage.h"

Camera_LEWebcamClass::Camera_LEWebcamClass(int deviceNumber) : Camera_WDMClass(deviceNumber)
{
    Name = "Generic LE Webcam";
    HasReadDelay = true;
}

bool Camera_LEWebcamClass::ConnectWebcam()
{
    if (Camera_WDMClass::ConnectCamera())
    {
        Debug.AddLine("%s", ERROR_INFO("Unable to open base class camera"));
        return true;
    }
    // The concrete class must have its port or adapter open before calling ConnectWebcam, or this
    // call has nothing to drive. Its result is ignored, so a failing control does not fail the
    // connect.
    LEControl(LE_IDLE);
    return false;
}

bool Camera_LEWebcamClass::DisconnectWebcam()
{
    return Camera_WDMClass::DisconnectCamera();
}

bool Camera_LEWebcamClass::CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon)
{
    bool failed = false;
    wxString reason;

    int remaining = duration;
    // The last 400 ms run with the amplifier off. A duration of 1000 sleeps 600 ms in the long
    // phase and 400 ms in the last; one of 300 skips the long phase and sleeps 300 ms in the last.
    if (duration > 400)
    {
        LEControl(LE_LONG_PHASE);
        qor::Clock().SleepMs(duration - 400);
        remaining = 400;
    }
    LEControl(LE_LAST_PHASE);
    if (remaining > 0)
        qor::Clock().SleepMs(remaining);
    LEControl(LE_READOUT);

    int readDelay = std::clamp(ReadDelay, 0, MAX_READ_DELAY_MS);
    if (readDelay != 0)
        qor::Clock().SleepMs(readDelay);

    // The exposure may arrive in any of these consecutive frames, so all three are read and
    // compared by total brightness.
    usImage frames[3];
    static const char *const failures[3] = {"CaptureOneFrame(frame1) failed", "CaptureOneFrame(frame2) failed",
                                            "CaptureOneFrame(frame3) failed"};
    for (int i = 0; i < 3 && !failed; i++)
    {
        if (CaptureOneFrame(frames[i], subframe, recon))
        {
            failed = true;
            reason = failures[i];
        }
    }

    if (!failed)
    {
        // The three frames have the same size: the mode does not change between them.
        unsigned long long sums[3] = {0, 0, 0};
        for (int f = 0; f < 3; f++)
        {
            int n = std::min(frames[0].NPixels, frames[f].NPixels);
            for (int i = 0; i < n; i++)
                sums[f] += frames[f].Pixels[i];
        }
        Debug.AddLine("sum1=%lld sum2=%lld sum3=%lld", static_cast<long long>(sums[0]),
                      static_cast<long long>(sums[1]), static_cast<long long>(sums[2]));

        // Frame 0 is kept unless another is strictly brighter than both others: sums of 10, 40 and
        // 12 pick frame 1.
        int pick = 0;
        if (sums[1] > sums[0] && sums[1] > sums[2])
            pick = 1;
        else if (sums[2] > sums[0] && sums[2] > sums[1])
            pick = 2;

        if (img.Init(frames[pick].Size))
        {
            failed = true;
            reason = "img.Init() failed";
        }
        else
            img.SwapImageData(frames[pick]);
    }

    if (failed)
        Debug.AddLine("%s", ERROR_INFO(reason));

    // The signals are released whatever happened; a failing control does not fail the capture.
    LEControl(LE_IDLE);
    return failed;
}
