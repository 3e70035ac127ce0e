/*
 * Turns a video device into a guide camera by adding up grey frames for as long as the exposure
 * lasts. ConnectCamera gets its source from MakeSource, which prefers an installed factory over
 * the real OpenCV capture, and the camera keeps that source across disconnects. CaptureFrame pulls
 * frames through ReadGrey, which reduces them to one 8-bit channel in contiguous memory, and
 * stacks them into the 16-bit image. Failures come back as return values, since exceptions from
 * OpenCV are caught where they arise.
 */
#include "cameras/cam_opencv.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <wx/intl.h>

#include "cameras/webcam_stack.h"
#include "core/clock.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/host_alert.h"
#include "core/usimage.h"

namespace {

// OpenCV throws from its back ends (a device unplugged mid-read, a bad format); every call is
// guarded so a failing webcam fails the capture instead of ending the program.
class RealOpenCVSource : public OpenCVVideoSource
{
public:
    // A constructor has no result to return, so a failed open shows only in IsOpened, which
    // callers must ask before reading.
    explicit RealOpenCVSource(const std::string &path)
    {
        try
        {
            m_cap.open(path);
        }
        catch (const std::exception &e)
        {
            Debug.Write(wxString::Format("OpenCV: open(%s) threw: %s\n", path, e.what()));
        }
    }

    explicit RealOpenCVSource(int index)
    {
        try
        {
            m_cap.open(index);
        }
        catch (const std::exception &e)
        {
            Debug.Write(wxString::Format("OpenCV: open(%d) threw: %s\n", index, e.what()));
        }
    }

    bool IsOpened() override
    {
        try
        {
            // An exception counts as not open, which sends the caller down its ordinary failure
            // path.
            return m_cap.isOpened();
        }
        catch (const std::exception &)
        {
            return false;
        }
    }

    bool Open(int index) override
    {
        try
        {
            return m_cap.open(index);
        }
        catch (const std::exception &e)
        {
            Debug.Write(wxString::Format("OpenCV: open(%d) threw: %s\n", index, e.what()));
            return false;
        }
    }

    bool Read(cv::Mat &frame) override
    {
        try
        {
            return m_cap.read(frame);
        }
        catch (const std::exception &e)
        {
            Debug.Write(wxString::Format("OpenCV: read threw: %s\n", e.what()));
            return false;
        }
    }

    void Release() override
    {
        try
        {
            m_cap.release();
        }
        catch (const std::exception &e)
        {
            Debug.Write(wxString::Format("OpenCV: release threw: %s\n", e.what()));
        }
    }

private:
    cv::VideoCapture m_cap;
};

// The factory lives in a function-local static, so it is constructed on first use and cannot be
// reached before it exists, even from another file's static initialisation.
OpenCVSourceFactory &SourceFactory()
{
    static OpenCVSourceFactory factory;
    return factory;
}

std::unique_ptr<OpenCVVideoSource> MakeSource(int index)
{
    // An empty std::function tests false, which selects the real capture. A factory may return
    // null, and ConnectCamera checks for that.
    if (SourceFactory())
        return SourceFactory()(index);
    return std::make_unique<RealOpenCVSource>(index);
}

} // namespace

std::unique_ptr<OpenCVVideoSource> NewOpenCVFileSource(const std::string &path)
{
    return std::make_unique<RealOpenCVSource>(path);
}

OpenCVSourceFactory SetOpenCVSourceFactory(OpenCVSourceFactory factory)
{
    // The old factory is handed back so that a caller can restore it later. A camera that already
    // has its source keeps it; the new factory serves only sources made from now on.
    OpenCVSourceFactory previous = std::move(SourceFactory());
    SourceFactory() = std::move(factory);
    return previous;
}

Camera_OpenCVClass::Camera_OpenCVClass(int devNumber) : m_devNumber(devNumber)
{
    Name = "OpenCV";
    FullSize = wxSize(640, 480);
    HasGuideOutput = false;
    Connected = false;
}

// Defaulted here rather than in the header, out of line like the constructor.
Camera_OpenCVClass::~Camera_OpenCVClass() = default;

bool Camera_OpenCVClass::ConnectCamera()
{
    if (!m_pCapDev)
    {
        m_pCapDev = MakeSource(m_devNumber);
        if (!m_pCapDev)
        {
            Debug.AddLine("%s", ERROR_INFO("!pCapDev"));
            return true;
        }
    }
    // A new real source has already tried to open the device in its constructor. This call matters
    // on a reconnect, when the kept source was released, and gives a failed first open a second
    // try.
    if (!m_pCapDev->IsOpened())
        m_pCapDev->Open(m_devNumber);
    if (!m_pCapDev->IsOpened())
    {
        Debug.AddLine("%s", ERROR_INFO("!pCapDev->isOpened()"));
        return true;
    }
    Connected = true;
    return false;
}

bool Camera_OpenCVClass::DisconnectCamera()
{
    Connected = false;
    // Only the device is released. The source object stays for the next ConnectCamera, and
    // CaptureFrame then refuses because IsOpened is false.
    if (m_pCapDev && m_pCapDev->IsOpened())
        m_pCapDev->Release();
    return false;
}

bool Camera_OpenCVClass::ReadGrey(cv::Mat &grey)
{
    cv::Mat frame;
    // A read can succeed and still deliver an empty matrix, so both are tested.
    if (!m_pCapDev->Read(frame) || frame.empty())
        return false;
    try
    {
        // The stacking reads the pixels as unsigned char, so samples of another depth are refused
        // rather than misread.
        if (frame.depth() != CV_8U)
            return false;
        switch (frame.channels())
        {
        case 1:
            // This shares the frame's pixels instead of copying them; the matrix's reference count
            // keeps them alive after the local frame is gone.
            grey = frame;
            break;
        case 3:
            cv::cvtColor(frame, grey, cv::COLOR_RGB2GRAY);
            break;
        case 4:
            cv::cvtColor(frame, grey, cv::COLOR_RGBA2GRAY);
            break;
        default:
            return false;
        }
        // The stacking walks all pixels from the first row's pointer, which is right only when the
        // rows have no gaps between them. A clone is packed without gaps.
        if (!grey.isContinuous())
            grey = grey.clone();
    }
    catch (const std::exception &e)
    {
        Debug.Write(wxString::Format("OpenCV: grey conversion threw: %s\n", e.what()));
        return false;
    }
    return !grey.empty();
}

bool Camera_OpenCVClass::CaptureFrame(int duration, usImage &img, const wxRect &, bool)
{
    // The clock starts before the first read, so the time spent finding the frame size counts
    // towards the exposure.
    int64_t start = qor::SteadyMs();

    if (!m_pCapDev)
    {
        Debug.AddLine("%s", ERROR_INFO("!pCapDev"));
        return true;
    }
    if (!m_pCapDev->IsOpened())
    {
        Debug.AddLine("%s", ERROR_INFO("!pCapDev->isOpened()"));
        return true;
    }

    // The first frame only gives the size.
    cv::Mat grey;
    if (!ReadGrey(grey))
    {
        Debug.AddLine("%s", ERROR_INFO("webcam read failed"));
        return true;
    }
    if (img.Init(grey.cols, grey.rows))
    {
        qor::RaiseAlert(_("Memory allocation error"), wxICON_EXCLAMATION);
        Debug.AddLine("%s", ERROR_INFO("img.Init failed"));
        return true;
    }
    // The frames are added onto the image, so it must start at zero. If the exposure is already
    // over after the first read, as with a duration of 0, the image stays black.
    std::fill(img.Pixels, img.Pixels + img.NPixels, static_cast<unsigned short>(0));
    img.Subframe = wxRect(0, 0, 0, 0);

    // The time is checked before each read, so the last frame may end after the exposure does.
    // With reads of 33 ms and a duration of 100, the first read gives the size, and those starting
    // at 33, 66 and 99 ms are stacked.
    while (qor::SteadyMs() - start < duration)
    {
        if (!ReadGrey(grey))
        {
            Debug.AddLine("%s", ERROR_INFO("webcam read failed"));
            return true;
        }
        // A device that changes mode mid-exposure would smear two geometries into one image.
        if (grey.cols != img.Size.GetWidth() || grey.rows != img.Size.GetHeight())
        {
            Debug.AddLine("%s", ERROR_INFO(wxString::Format("webcam frame size changed from %dx%d to %dx%d",
                                                            img.Size.GetWidth(), img.Size.GetHeight(), grey.cols,
                                                            grey.rows)));
            return true;
        }
        StackGreyFrame(img.Pixels, img.NPixels, grey.ptr<unsigned char>(0), grey.total());
    }
    return false;
}
