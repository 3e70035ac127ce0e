// An SBIG camera on a rotator: frames are captured through the camera and turned by the
// rotator's RA angle, mirrored when asked.
#pragma once

#include <memory>

#include "cameras/cam_sbig.h"
#include "cameras/camera.h"

class Camera_SBIGRotatorClass : public GuideCamera
{
public:
    Camera_SBIGRotatorClass();
    ~Camera_SBIGRotatorClass() override;

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override;
    // Captures turn the frame through a window image: they run on the GUI thread.
    bool HasNonGuiCapture() override { return false; }
    // The camera's own state: it may have disconnected itself after a failed capture.
    bool ST4HostConnected() override;
    bool ST4HasNonGuiMove() override { return true; }
    bool PulseGuideCamera(int direction, int durationMs) override;

private:
    void FollowCamera();

    std::unique_ptr<Camera_SBIGClass> m_camera;
    double m_raAngle = 0.0; // radians
    bool m_mirror = false;
};
