// Any video capture device the video-capture kit reaches (a webcam, a video grabber) as a guide
// camera: an exposure of N ms stacks every frame that arrives during those N ms.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "cameras/camera.h"
#include "platform/vidcap.h"

class Camera_WDMClass : public GuideCamera
{
public:
    explicit Camera_WDMClass(int deviceNumber);

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override;
    bool CaptureOneFrame(usImage &img, const wxRect &subframe, bool recon);
    void ShowSetupDialog() override;
    bool HasNonGuiCapture() override { return true; }

    enum CaptureMode
    {
        CAPTURE_IDLE = 0,
        CAPTURE_STOP_REQUESTED = 1,
        CAPTURE_ONE_FRAME = 2,
        CAPTURE_STACKING_ACTIVE = 3,
        CAPTURE_STACK_FRAMES = 4,
    };

    // On the kit's thread for every frame. Always asks for more: a negative status is a frame
    // the device dropped, common with USB webcams, and the frames after it are still wanted.
    bool FrameCallback(int status, const unsigned char *grey, int width, int height);

    int StackedFrames() const { return m_stackedFrames; }

protected:
    qor::VidCap *VidCap() { return m_pVidCap.get(); }

private:
    bool BeginCapture(usImage &img, CaptureMode captureMode);
    void WaitForCaptureEnd();
    // True when the capture just waited for got no frame at all, having said why.
    bool GotNoFrame();
    void ReleaseVidCap();

    int m_deviceNumber;
    std::unique_ptr<qor::VidCap> m_pVidCap;
    std::atomic<int> m_captureMode;
    std::atomic<int> m_stackedFrames;
    std::atomic<int> m_framesSeen;
    std::atomic<int> m_framesAdded; // frames written into the image, counted or not
    // Held by the callback while it adds a frame; the exposing thread clears the buffer under
    // it before handing the image on, so no late frame can write into an image given away.
    std::mutex m_stackLock;
    unsigned short *m_stackBuffer;
    size_t m_stackPixels;
};
