/*
 * Runs a ZWO camera through function pointers bound from the maker's library at connect time.
 * Connecting binds the library, lets the user pick a camera, opens it, reads its gain and exposure
 * controls and sets the full frame. A capture widens the subframe to an aligned region, updates
 * exposure, gain and region where they differ, and reads one frame from a video stream that keeps
 * running between captures. The current region and the capturing flag carry over from one capture
 * to the next, so code that stops the stream or changes the region must keep them true.
 */
#include "cameras/cam_zwo.h"

#include <algorithm>
#include <cstring>

#include <wx/intl.h>

#include "core/debuglog.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "core/yield.h"

namespace {

const char LIBRARY[] = "ASICamera2.dll";
// More cameras or controls than a library could have: a larger count is a fault of the library.
const int MAX_CAMERAS = 64;
const int MAX_CONTROLS = 256;
const long MAX_GAIN = 1000000000;

} // namespace

// Clearing the low five bits rounds down to a multiple of 32, and adding 31 first rounds up. Start
// 100, size 50 on a 1000 pixel axis gives first 96 and end 160, so {96, 64}.
AsiAxis AsiRegionAxis(int start, int size, int sensor)
{
    int first = start & ~31;
    int end = (start + size + 31) & ~31;
    int length = end - first;
    if (first + length <= sensor)
        return {first, length};
    // The aligned end passes the edge: end the region at the edge instead, as long as it still
    // holds the subframe.
    first = sensor - length;
    // Start 950, size 50 on a 1000 pixel axis aligns to 928..1024, 96 long, which passes the edge;
    // it becomes {904, 96}. Only the length is still a multiple of 32 then, not the start.
    if (first >= 0 && first <= start)
        return {first, length};
    // Reached when the aligned length exceeds the sensor: start 10, size 985 on 1000 pixels needs
    // 1024, so the whole axis is read.
    return {0, sensor};
}

Camera_ZWO::Camera_ZWO()
{
    Name = "ZWO ASI Camera";
    HasGuideOutput = true;
    HasSubFrames = true;
    HasGainControl = true;
}

Camera_ZWO::~Camera_ZWO() = default;

// Returns true, the failure value of the connect calls, so a caller can report and leave in one
// statement.
bool Camera_ZWO::Fail(const wxString &message)
{
    wxMessageBox(message, _("Error"), wxOK | wxICON_ERROR);
    return true;
}

bool Camera_ZWO::ConnectCamera()
{
    std::string missing;
    switch (BindLibrary(LIBRARY,
                        {qor::ByName("ASIGetNumOfConnectedCameras", m_api.GetNumOfConnectedCameras),
                         qor::ByName("ASIGetCameraProperty", m_api.GetCameraProperty),
                         qor::ByName("ASIOpenCamera", m_api.OpenCamera),
                         qor::ByName("ASICloseCamera", m_api.CloseCamera),
                         qor::ByName("ASIGetNumOfControls", m_api.GetNumOfControls),
                         qor::ByName("ASIGetControlCaps", m_api.GetControlCaps),
                         qor::ByName("ASIGetControlValue", m_api.GetControlValue),
                         qor::ByName("ASISetControlValue", m_api.SetControlValue),
                         qor::ByName("ASISetROIFormat", m_api.SetROIFormat),
                         qor::ByName("ASISetStartPos", m_api.SetStartPos),
                         qor::ByName("ASIStartVideoCapture", m_api.StartVideoCapture),
                         qor::ByName("ASIStopVideoCapture", m_api.StopVideoCapture),
                         qor::ByName("ASIGetVideoData", m_api.GetVideoData),
                         qor::ByName("ASIPulseGuideOn", m_api.PulseGuideOn),
                         qor::ByName("ASIPulseGuideOff", m_api.PulseGuideOff)},
                        missing))
    {
    case BindResult::Bound:
        break;
    case BindResult::CannotLoad:
        return Fail(wxString::Format(_("Could not load DLL %s"), LIBRARY));
    case BindResult::MissingEntry:
        return Fail(wxString::Format(_("Function %s was not found in %s"), missing, LIBRARY));
    }

    // Once the library is bound, failures leave through here, so that DisconnectCamera closes the
    // camera if it was opened and unloads the library. An empty message gives up without a dialog,
    // as when no camera was chosen.
    auto giveUp = [this](const wxString &message) {
        Disconnect();
        return message.empty() ? true : Fail(message);
    };

    int count = m_api.GetNumOfConnectedCameras();
    if (count <= 0)
        return giveUp(_("No ZWO cameras detected."));
    count = std::min(count, MAX_CAMERAS);

    // The SDK index of each entry: a camera whose properties cannot be read is left out, so the
    // list position alone would open the wrong one.
    wxArrayString names;
    std::vector<int> indices;
    qor::LibraryRecord<AsiCameraInfo> info;
    for (int i = 0; i < count; ++i)
    {
        info.Clear();
        if (m_api.GetCameraProperty(info.get(), i) == 0)
        {
            // strnlen stops at the end of the field, so a name that fills it without a terminating
            // zero is not read past its end.
            names.push_back(wxString::FromUTF8(std::string(info->Name, strnlen(info->Name, sizeof(info->Name)))));
            indices.push_back(i);
        }
    }
    const wxString noProperties = _("Failed to get camera properties for ZWO ASI Camera.");
    if (names.empty())
        return giveUp(noProperties);
    int choice = ChooseCamera(names, _("Select camera"), _("Camera name"));
    if (choice < 0)
        return giveUp(wxEmptyString);
    int index = indices[(size_t)choice];

    qor::SafeYield();
    // After the loop the record holds the last camera asked about, not necessarily the chosen one,
    // so the properties are read again by the chosen index.
    info.Clear();
    if (m_api.GetCameraProperty(info.get(), index) != 0 || BadFrameSize("ZWO", info->MaxWidth, info->MaxHeight))
        return giveUp(noProperties);
    const wxSize size((int)info->MaxWidth, (int)info->MaxHeight);
    const double pixelSize = CheckedPixelSize(info->PixelSize);
    if (m_api.OpenCamera(index) != 0)
        return giveUp(_("Failed to open ZWO ASI Camera."));

    m_camera = index;
    // Set straight after the open and before the controls are read: DisconnectCamera closes the
    // camera only while this is true, so a later giveUp would otherwise leave it open.
    Connected = true;
    Name = names[(size_t)choice];
    FullSize = size;
    // One byte per pixel of the full frame. AsiRegionAxis never returns more than the sensor's
    // length, so every region fits without resizing.
    m_buffer.assign((size_t)FullSize.GetWidth() * (size_t)FullSize.GetHeight(), 0);
    PixelSize = pixelSize;

    qor::SafeYield();
    int controls = 0;
    if (m_api.GetNumOfControls(m_camera, &controls) != 0)
        return giveUp(noProperties);
    controls = std::clamp(controls, 0, MAX_CONTROLS);

    // The constructor's true holds only until a camera is connected; from here gain is offered
    // only if a writable control with a plausible range is found.
    HasGainControl = false;
    qor::LibraryRecord<AsiControlCaps> caps;
    for (int i = 0; i < controls; ++i)
    {
        caps.Clear();
        if (m_api.GetControlCaps(m_camera, i, caps.get()) != 0)
            continue;
        switch (caps->ControlType)
        {
        case ASI_GAIN:
            // A range the wrong way round, or too wide to scale, is not the camera's own.
            if (caps->IsWritable && caps->MinValue <= caps->MaxValue && caps->MinValue >= -MAX_GAIN &&
                caps->MaxValue <= MAX_GAIN)
            {
                m_gainControl = caps->ControlType;
                m_minGain = caps->MinValue;
                m_maxGain = caps->MaxValue;
                HasGainControl = true;
            }
            break;
        case ASI_EXPOSURE:
            m_exposureControl = caps->ControlType;
            break;
        case ASI_BANDWIDTHOVERLOAD:
            // The bandwidth control is set once, to the lowest value the camera reports for it.
            m_api.SetControlValue(m_camera, caps->ControlType, caps->MinValue, 0);
            break;
        default:
            break;
        }
    }
    qor::SafeYield();

    // With the full frame recorded as current, ApplyRegion has nothing to send for a first
    // full-frame capture.
    m_region = wxRect(wxPoint(0, 0), FullSize);
    Debug.AddLine("ZWO: frame (%d,%d)+(%d,%d)", 0, 0, FullSize.GetWidth(), FullSize.GetHeight());
    m_api.SetStartPos(m_camera, 0, 0);
    m_api.SetROIFormat(m_camera, FullSize.GetWidth(), FullSize.GetHeight(), 1, ASI_IMG_Y8);
    return false;
}

void Camera_ZWO::StopCapture()
{
    Debug.AddLine("ZWO: stopcapture");
    m_api.StopVideoCapture(m_camera);
    m_capturing = false;
}

// Also runs after a connect that failed half way, so each step checks what was reached. The stream
// is stopped before the camera is closed, and both come before the unload, because the calls live
// in the library; the pointers are cleared last.
bool Camera_ZWO::DisconnectCamera()
{
    if (m_library.IsLoaded())
    {
        if (m_capturing)
            StopCapture();
        if (Connected)
            m_api.CloseCamera(m_camera);
    }
    Connected = false;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_region = wxRect();
    UnloadLibrary();
    m_api = AsiApi{};
    return false;
}

bool Camera_ZWO::ApplyRegion(const wxRect &region)
{
    if (region == m_region)
        return false;
    bool sizeChanged = region.GetSize() != m_region.GetSize();
    bool startChanged = region.GetPosition() != m_region.GetPosition();
    // Until the camera has taken the new region, none is current.
    m_region = wxRect();
    Debug.AddLine("ZWO: frame (%d,%d)+(%d,%d)", region.x, region.y, region.width, region.height);
    // Only a change of size stops the stream; a move alone leaves it running. CaptureFrame
    // restarts a stopped stream.
    if (sizeChanged)
    {
        if (m_capturing)
            StopCapture();
        int ret = m_api.SetROIFormat(m_camera, region.width, region.height, 1, ASI_IMG_Y8);
        if (ret != 0)
        {
            Debug.AddLine("ZWO: setImageFormat(%d,%d) => %d", region.width, region.height, ret);
            return true;
        }
    }
    // The position is sent after the size, and again whenever the size changed, even if the
    // position itself did not.
    if (startChanged || sizeChanged)
    {
        int ret = m_api.SetStartPos(m_camera, region.x, region.y);
        if (ret != 0)
        {
            Debug.AddLine("ZWO: setStartPos(%d,%d) => %d", region.x, region.y, ret);
            return true;
        }
    }
    m_region = region;
    return false;
}

bool Camera_ZWO::CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon)
{
    if (!Connected)
        return true;
    if (InitFrame(img))
        return true;

    const wxRect full(wxPoint(0, 0), FullSize);
    wxRect sub = CaptureSubframe(subframe);
    wxRect region = full;
    if (!sub.IsEmpty())
    {
        // Each axis is aligned on its own, so the region always contains the subframe but may be
        // larger on any side.
        AsiAxis x = AsiRegionAxis(sub.x, sub.width, FullSize.GetWidth());
        AsiAxis y = AsiRegionAxis(sub.y, sub.height, FullSize.GetHeight());
        region = wxRect(x.start, y.start, x.size, y.size);
    }

    long value = 0;
    int isAuto = 0;
    long exposureUs = (long)duration * 1000;
    // The camera's present value is compared, not a remembered one, and the control is written
    // only when it differs.
    if (m_api.GetControlValue(m_camera, m_exposureControl, &value, &isAuto) == 0 && value != exposureUs)
    {
        Debug.AddLine("ZWO: set CONTROL_EXPOSURE %d", (int)exposureUs);
        m_api.SetControlValue(m_camera, m_exposureControl, exposureUs, 0);
    }
    if (HasGainControl)
    {
        // Maps the percentage onto the camera's own range: 95 on a range of 50 to 250 gives 50 +
        // 200 * 95 / 100 = 240. Multiplying before the integer division keeps the precision.
        long gain = m_minGain + (m_maxGain - m_minGain) * GuideCameraGain / 100;
        if (m_api.GetControlValue(m_camera, m_gainControl, &value, &isAuto) == 0 && value != gain)
        {
            Debug.AddLine("ZWO: set CONTROL_GAIN %d%% %d", GuideCameraGain, (int)gain);
            m_api.SetControlValue(m_camera, m_gainControl, gain, 0);
        }
    }

    // A region the camera refuses is read as the full frame this time, rather than waiting for
    // frames of a size that never comes.
    if (ApplyRegion(region))
    {
        sub = wxRect();
        region = full;
        ApplyRegion(region);
    }

    // Computed after ApplyRegion, because a refused region has by then been replaced by the full
    // frame.
    const long frameBytes = (long)region.width * region.height;
    // A running stream may still hold frames exposed before this call. Up to two are read with no
    // wait and thrown away, stopping at the first read that yields none.
    for (unsigned int i = 0; i < 2; ++i)
    {
        int ret = m_api.GetVideoData(m_camera, m_buffer.data(), frameBytes, 0);
        if (ret != 0)
            break;
        Debug.AddLine("ZWO: getimagedata clearbuf %u ret %d", i + 1, ret);
    }

    if (!m_capturing)
    {
        Debug.AddLine("ZWO: startcapture");
        m_api.StartVideoCapture(m_camera);
        m_capturing = true;
    }

    // The watchdog adds the exposure to the timeout it is given, so the exposure counts twice:
    // 2000 ms with a TimeoutMs of 5000 gives 2000 + 17000 = 19000 ms.
    ExposureWatchdog deadline(duration, TimeoutMs + duration + 10000);
    if (SleepThroughExposure(duration, [this]() { StopCapture(); }))
        return true;

    int ret = 0;
    WaitResult waited = WaitForFrame(
        deadline, 0,
        [&]() {
            // Each read waits at most 100 ms, or the exposure if that is shorter, so the wait loop
            // regains control often. Every non-zero code counts as no frame yet; the last one is
            // kept in `ret` for the log.
            ret = m_api.GetVideoData(m_camera, m_buffer.data(), frameBytes, std::min(duration, 100));
            return ret == 0 ? 0 : 1;
        },
        [this]() {
            StopCapture();
            return true;
        },
        [&]() {
            Debug.AddLine("ZWO: getimagedata ret %d", ret);
            StopCapture();
        });
    if (waited != WaitResult::Ready)
        return true;

    // The offset finds the subframe inside the larger region: a subframe at x 100 in a region
    // starting at 96 begins 4 pixels in. For a full frame both rectangles start at zero, so the
    // offset is zero.
    CopyFrame(img, sub, m_buffer.data(), region.width, wxPoint(sub.x - region.x, sub.y - region.y));
    FinishCapture(img, duration, recon);
    return false;
}

bool Camera_ZWO::PulseGuideCamera(int direction, int durationMs)
{
    static const int codes[4] = {0, 1, 2, 3};
    int code = 0;
    if (!Connected || LibraryDirection(direction, codes, code))
        return true;
    // Both callbacks use the same code, so the direction switched on is the one switched off.
    DriverTimedPulse(
        durationMs, INTERRUPT_STOP | INTERRUPT_TERMINATE, [&]() { m_api.PulseGuideOn(m_camera, code); },
        [&]() { m_api.PulseGuideOff(m_camera, code); });
    return false;
}
