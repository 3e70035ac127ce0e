/*
 * Finds V4L2 capture devices, reads their modes and streams frames as grey images to a callback.
 * Init takes a snapshot of the devices, Connect picks one and loads its modes, SetMode opens it
 * through OpenCV, and StartImageCap starts the thread that runs the read loop; each step needs the
 * one before it. That thread and the caller share the capture object, so StopImageCap joins the
 * thread before the object is replaced or dropped. An installed factory takes the place of all
 * this.
 */
#include "platform/vidcap.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <linux/videodev2.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace qor {

namespace {

// A signal can interrupt the ioctl with EINTR; that is no device error, so the call is repeated.
int Xioctl(int fd, unsigned long request, void *arg)
{
    int r;
    do
        r = ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

std::string FourccName(uint32_t fourcc)
{
    std::string s;
    for (int i = 0; i < 4; i++)
    {
        // The first character sits in the lowest byte: 0x56595559 yields 59 55 59 56, which is
        // "YUYV".
        char c = static_cast<char>((fourcc >> (8 * i)) & 0xff);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

struct V4l2Device
{
    std::string path;
    std::string card;
};

// Capture devices among /dev/video*, in name order (video0, video1, ..., video10).
std::vector<V4l2Device> ListCaptureDevices()
{
    std::vector<std::string> paths;
    if (DIR *dir = opendir("/dev"))
    {
        while (dirent *e = readdir(dir))
            if (std::strncmp(e->d_name, "video", 5) == 0)
                paths.push_back(std::string("/dev/") + e->d_name);
        closedir(dir);
    }
    // Shorter first puts "/dev/video2" (11 characters) ahead of "/dev/video10" (12), which text
    // order would reverse.
    std::sort(paths.begin(), paths.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<V4l2Device> devices;
    for (const std::string &path : paths)
    {
        int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability cap{};
        if (Xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0)
        {
            // capabilities covers the whole physical device, device_caps only this node. Without
            // the choice, a webcam's metadata node could pass for a capture device.
            uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            if (caps & V4L2_CAP_VIDEO_CAPTURE)
                devices.push_back({path, std::string(reinterpret_cast<const char *>(cap.card))});
        }
        close(fd);
    }
    return devices;
}

// The raw code is kept beside the mode because FourccName loses information ('?' and trimmed
// spaces), and SetMode needs the exact code.
struct V4l2Mode
{
    VidCapMode mode;
    uint32_t fourcc;
};

std::vector<V4l2Mode> ListModes(const std::string &path)
{
    std::vector<V4l2Mode> modes;
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return modes;
    for (uint32_t f = 0;; f++)
    {
        v4l2_fmtdesc fmt{};
        fmt.index = f;
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The driver refuses the first index past the end, which is how both loops learn to stop.
        if (Xioctl(fd, VIDIOC_ENUM_FMT, &fmt) != 0)
            break;
        for (uint32_t s = 0;; s++)
        {
            v4l2_frmsizeenum size{};
            size.index = s;
            size.pixel_format = fmt.pixelformat;
            if (Xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0)
                break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE)
                modes.push_back({{static_cast<int>(size.discrete.width), static_cast<int>(size.discrete.height),
                                  FourccName(fmt.pixelformat)},
                                 fmt.pixelformat});
            else
            {
                // A range of sizes: offer its largest.
                modes.push_back({{static_cast<int>(size.stepwise.max_width),
                                  static_cast<int>(size.stepwise.max_height), FourccName(fmt.pixelformat)},
                                 fmt.pixelformat});
                // A range is described whole by its first entry, so there is no further index to
                // ask for.
                break;
            }
        }
    }
    close(fd);
    return modes;
}

// V4L2 lists the devices and modes; OpenCV's V4L2 back end reads and decodes the frames.
class V4l2VidCap : public VidCap
{
public:
    // Destroying a std::thread that is still joinable terminates the program, so the thread is
    // joined first.
    ~V4l2VidCap() override { StopImageCap(); }

    bool Init() override
    {
        // Device indexes refer to this snapshot; a camera plugged in later appears after the next
        // Init.
        m_devices = ListCaptureDevices();
        return false;
    }
    bool GetNumDevices(int &count) override
    {
        count = static_cast<int>(m_devices.size());
        return false;
    }
    bool GetDeviceInfo(int index, std::string &name) override
    {
        if (index < 0 || index >= static_cast<int>(m_devices.size()))
            return true;
        name = m_devices[index].card;
        return false;
    }
    bool Connect(int index) override
    {
        if (index < 0 || index >= static_cast<int>(m_devices.size()))
            return true;
        m_modes = ListModes(m_devices[index].path);
        if (m_modes.empty())
            return true;
        m_connected = index;
        m_modeIndex = -1;
        return false;
    }
    bool GetDeviceName(std::string &name) override
    {
        if (m_connected < 0)
            return true;
        name = m_devices[m_connected].card;
        return false;
    }
    bool GetNumSupportedModes(int &count) override
    {
        if (m_connected < 0)
            return true;
        count = static_cast<int>(m_modes.size());
        return false;
    }
    bool GetModeInfo(int index, VidCapMode &mode) override
    {
        if (m_connected < 0 || index < 0 || index >= static_cast<int>(m_modes.size()))
            return true;
        mode = m_modes[index].mode;
        return false;
    }
    bool SetMode(int index) override
    {
        if (m_connected < 0 || index < 0 || index >= static_cast<int>(m_modes.size()))
            return true;
        // A running thread reads through m_cap, so it must end before m_cap is replaced.
        StopImageCap();
        m_cap = std::make_unique<cv::VideoCapture>();
        try
        {
            if (!m_cap->open(m_devices[m_connected].path, cv::CAP_V4L2))
                return true;
            const V4l2Mode &m = m_modes[index];
            m_cap->set(cv::CAP_PROP_FOURCC, static_cast<double>(m.fourcc));
            m_cap->set(cv::CAP_PROP_FRAME_WIDTH, m.mode.width);
            m_cap->set(cv::CAP_PROP_FRAME_HEIGHT, m.mode.height);
            m_current = m.mode;
            // The driver may settle on another size than asked: a request for 1280x1024 may come
            // back as 1280x720. The size read back is what GetCurrentMode reports; the format name
            // stays as asked.
            m_current.width = static_cast<int>(m_cap->get(cv::CAP_PROP_FRAME_WIDTH));
            m_current.height = static_cast<int>(m_cap->get(cv::CAP_PROP_FRAME_HEIGHT));
        }
        catch (const std::exception &)
        {
            m_cap.reset();
            return true;
        }
        m_modeIndex = index;
        return false;
    }
    bool GetCurrentMode(VidCapMode &mode) override
    {
        if (m_modeIndex < 0 || m_current.width <= 0 || m_current.height <= 0)
            return true;
        mode = m_current;
        return false;
    }
    bool StartImageCap(VidCapFrameCallback callback) override
    {
        // A thread whose callback returned false has ended but stays joinable, so StopImageCap is
        // needed before a new start.
        if (!m_cap || m_thread.joinable())
            return true;
        // StopImageCap leaves the flag true, and SetMode calls it; without this reset the new
        // thread would end at once.
        m_stop = false;
        m_thread = std::thread([this, callback] { Run(callback); });
        return false;
    }
    bool StopImageCap() override
    {
        // The join waits for the read and callback in progress. A callback ends the capture by
        // returning false, not by calling this, since a thread cannot join itself.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return false;
    }
    bool Disconnect() override
    {
        StopImageCap();
        m_cap.reset();
        m_connected = -1;
        m_modeIndex = -1;
        return false;
    }
    bool Uninit() override
    {
        Disconnect();
        m_devices.clear();
        return false;
    }
    // V4L2 has no property page of its own.
    bool ShowPropertyDialog(wxWindow *) override { return true; }

private:
    void Run(VidCapFrameCallback callback)
    {
        cv::Mat frame, grey;
        while (!m_stop)
        {
            bool ok = false;
            try
            {
                ok = m_cap->read(frame) && !frame.empty() && frame.depth() == CV_8U;
                if (ok)
                {
                    if (frame.channels() == 3)
                        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
                    else if (frame.channels() == 4)
                        cv::cvtColor(frame, grey, cv::COLOR_BGRA2GRAY);
                    else if (frame.channels() == 1)
                        grey = frame;
                    else
                        ok = false;
                    // The callback is promised width * height bytes without gaps. Rows of 640
                    // pixels stored 768 bytes apart would break that, and clone packs them.
                    if (ok && !grey.isContinuous())
                        grey = grey.clone();
                }
            }
            catch (const std::exception &)
            {
                // An exception leaving the thread function would terminate the program; here it
                // becomes a failed frame with status -1.
                ok = false;
            }
            // The next pass may reuse the buffer behind grey, so the callback must copy what it
            // wants to keep.
            bool more = ok ? callback(0, grey.ptr<unsigned char>(0), grey.cols, grey.rows)
                           : callback(-1, nullptr, 0, 0);
            if (!more)
                break;
            if (!ok) // a device that stopped answering is not polled flat out
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::vector<V4l2Device> m_devices;
    std::vector<V4l2Mode> m_modes;
    int m_connected = -1;
    int m_modeIndex = -1;
    VidCapMode m_current;
    std::unique_ptr<cv::VideoCapture> m_cap;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

VidCapFactory &Factory()
{
    // Built on first use, so it is ready even when a static initialiser elsewhere installs a
    // factory.
    static VidCapFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<VidCap> AcquireVidCap()
{
    if (Factory())
        return Factory()();
    return std::make_unique<V4l2VidCap>();
}

VidCapFactory SetVidCapFactory(VidCapFactory factory)
{
    VidCapFactory previous = std::move(Factory());
    Factory() = std::move(factory);
    return previous;
}

} // namespace qor
