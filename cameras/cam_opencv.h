// A webcam that OpenCV's video capture can open by index, used as a guide camera: an exposure
// of N ms adds up the grey frames read during those N ms.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "cameras/camera.h"

// What the camera uses of OpenCV's video capture; tests feed frames through their own.
class OpenCVVideoSource
{
public:
    virtual ~OpenCVVideoSource() = default;
    virtual bool IsOpened() = 0;
    virtual bool Open(int index) = 0; // true when the device is open afterwards
    virtual bool Read(cv::Mat &frame) = 0; // false when no frame came
    virtual void Release() = 0;
};

using OpenCVSourceFactory = std::function<std::unique_ptr<OpenCVVideoSource>(int index)>;

// OpenCV's capture opened on a video file instead of a device: the same reads as a webcam's.
std::unique_ptr<OpenCVVideoSource> NewOpenCVFileSource(const std::string &path);

// The real one wraps cv::VideoCapture; returns the previous factory (empty for the real one).
OpenCVSourceFactory SetOpenCVSourceFactory(OpenCVSourceFactory factory);

class Camera_OpenCVClass : public GuideCamera
{
public:
    explicit Camera_OpenCVClass(int devNumber);
    ~Camera_OpenCVClass() override;

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override;
    bool HasNonGuiCapture() override { return false; }

private:
    // One frame as 8-bit grey; false when the read failed or gave nothing usable.
    bool ReadGrey(cv::Mat &grey);

    int m_devNumber;
    std::unique_ptr<OpenCVVideoSource> m_pCapDev;
};
