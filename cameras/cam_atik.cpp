/*
 * Drives an Atik camera through the vendor's Artemis library, picked by model. ConnectCamera binds
 * the library's functions into m_api, lets the user choose a device and keeps its handle; captures
 * and guide pulses need that handle. CaptureFrame programs the region, starts the exposure, waits
 * on the camera state and copies the library's buffer into the image. DisconnectCamera closes the
 * handle before it unloads the library and clears m_api. The methods return true for failure.
 */
#include "cameras/cam_atik.h"

#include <array>
#include <cstring>
#include <vector>

#include <wx/intl.h>

#include "core/clock.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/host_alert.h"
#include "core/usimage.h"

Camera_Atik16Class::Camera_Atik16Class(bool hsModel, bool color) : m_hsModel(hsModel), m_color(color)
{
    Name = "Atik 16";
    FullSize = wxSize(1280, 1024);
    HasGuideOutput = true;
    HasGainControl = true;
    HasSubFrames = true;
}

bool Camera_Atik16Class::ConnectCamera()
{
    // A second connect keeps the open handle and counts as success.
    if (m_handle)
    {
        wxMessageBox(_("Already connected"), _("Message"), wxOK);
        return false;
    }

    std::string missing;
    // All the functions must be found for the connect to go on, so the calls below need no check
    // of single pointers.
    if (BindLibrary(m_hsModel ? "ArtemisHSC.dll" : "ArtemisCCD.dll",
                    {qor::ByName("ArtemisAPIVersion", m_api.APIVersion),
                     qor::ByName("ArtemisDeviceName", m_api.DeviceName),
                     qor::ByName("ArtemisDeviceIsCamera", m_api.DeviceIsCamera),
                     qor::ByName("ArtemisDisconnect", m_api.Disconnect),
                     qor::ByName("ArtemisConnect", m_api.Connect),
                     qor::ByName("ArtemisIsConnected", m_api.IsConnected),
                     qor::ByName("ArtemisProperties", m_api.Properties),
                     qor::ByName("ArtemisAbortExposure", m_api.AbortExposure),
                     qor::ByName("ArtemisSubframe", m_api.Subframe), qor::ByName("ArtemisBin", m_api.Bin),
                     qor::ByName("ArtemisStartExposure", m_api.StartExposure),
                     qor::ByName("ArtemisSetDarkMode", m_api.SetDarkMode),
                     qor::ByName("ArtemisGetImageData", m_api.GetImageData),
                     qor::ByName("ArtemisSetAmplifierSwitched", m_api.SetAmplifierSwitched),
                     qor::ByName("ArtemisPulseGuide", m_api.PulseGuide),
                     qor::ByName("ArtemisCameraState", m_api.CameraState),
                     qor::ByName("ArtemisImageBuffer", m_api.ImageBuffer),
                     qor::ByName("ArtemisSetPreview", m_api.SetPreview),
                     qor::ByName("ArtemisTemperatureSensorInfo", m_api.TemperatureSensorInfo),
                     qor::ByName("ArtemisCoolingInfo", m_api.CoolingInfo),
                     qor::ByName("ArtemisSetCooling", m_api.SetCooling)},
                    missing) != BindResult::Bound)
    {
        wxMessageBox(_("Cannot load Artemis DLL"), _("DLL error"), wxOK | wxICON_ERROR);
        return true;
    }

    wxArrayString names;
    // Maps a position in the list shown to the library's device number, as numbers that are not
    // cameras are skipped: with cameras at 0 and 3, choice 1 gives device 3.
    std::vector<int> devices;
    qor::LibraryRecord<std::array<char, 100>> name;
    for (int device = 0; device < 10; ++device)
    {
        if (!m_api.DeviceIsCamera(device))
            continue;
        // Cleared each round so no part of a longer earlier name remains. strnlen stops at 100
        // bytes if the library fills the buffer without a terminator.
        name.Clear();
        m_api.DeviceName(device, name->data());
        names.push_back(wxString::FromUTF8(name->data(), strnlen(name->data(), name->size())));
        devices.push_back(device);
    }
    int choice = ChooseCamera(names, _("Select camera"), _("Camera name"));
    if (choice < 0)
    {
        Disconnect();
        return true;
    }

    m_handle = m_api.Connect(devices[(size_t)choice]);
    if (!m_handle)
    {
        // Read before Disconnect(), while the library can still be called.
        int version = m_api.APIVersion();
        Disconnect();
        wxMessageBox(wxString::Format(_("Connection routine failed - Driver version %d"), version), _("Message"),
                     wxOK);
        return true;
    }

    qor::LibraryRecord<ArtemisProperties> properties;
    m_api.Properties(m_handle, properties.get());
    // The size comes from the library, so it is checked before it becomes FullSize, on which frame
    // allocation and the default region depend.
    if (RefuseFrameSize("Atik16", properties->nPixelsX, properties->nPixelsY))
    {
        Disconnect();
        return true;
    }
    FullSize = wxSize(properties->nPixelsX, properties->nPixelsY);
    // Binning stays at 1x1 from here on, so one buffer value is one sensor pixel. CaptureFrame
    // sets only the region.
    m_api.Bin(m_handle, 1, 1);
    m_api.Subframe(m_handle, 0, 0, FullSize.GetWidth(), FullSize.GetHeight());
    HasShutter = (properties->cameraflags & 0x10) != 0;
    Name = names[(size_t)choice];

    if (m_hsModel)
    {
        int temperature = 0;
        m_api.TemperatureSensorInfo(m_handle, 0, &temperature);
        int flags = 0, level = 0, minLevel = 0, maxLevel = 0, setPoint = 0;
        m_api.CoolingInfo(m_handle, &flags, &level, &minLevel, &maxLevel, &setPoint);
        // The target is 1 only when bit 0x04 is set and 0x08 is clear; otherwise it is 1000. Flags
        // 0x06 give 1, while 0x02 and 0x0E give 1000. It is sent only if bit 0x02 is set.
        int target = (!(flags & 0x04) || (flags & 0x08)) ? 1000 : 1;
        if (flags & 0x02)
            m_api.SetCooling(m_handle, target);
        m_api.SetPreview(m_handle, true);
    }

    Connected = true;
    return false;
}

// Also copes with a camera that was never opened. The tests run in this order because IsConnected
// may be called only with the library loaded and a handle in hand.
bool Camera_Atik16Class::DisconnectCamera()
{
    if (m_library.IsLoaded() && m_handle && m_api.IsConnected(m_handle))
        m_api.Disconnect(m_handle);
    qor::Clock().SleepMs(100);
    m_handle = nullptr;
    UnloadLibrary();
    // The pointers led into the library just unloaded, so they are reset to keep a later call from
    // jumping into freed code.
    m_api = ArtemisApi{};
    qor::Clock().SleepMs(100);
    Connected = false;
    return false;
}

bool Camera_Atik16Class::CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon)
{
    if (!Connected || !m_handle)
        return true;

    // `sub` stays empty for a full frame, which CopyFrame is told about, while `region` is the
    // rectangle the library gets in both cases.
    const wxRect sub = CaptureSubframe(subframe);
    const wxRect region = sub.IsEmpty() ? wxRect(wxPoint(0, 0), FullSize) : sub;
    if (HasShutter)
        m_api.SetDarkMode(m_handle, ShutterClosed);
    m_api.Subframe(m_handle, region.x, region.y, region.width, region.height);
    // Switched on above 2500 ms: an exposure of exactly 2500 leaves it off. It is set for each
    // frame, so no earlier setting carries over.
    m_api.SetAmplifierSwitched(m_handle, duration > 2500);
    // The library takes seconds, so 500 ms becomes 0.5, and any result but 0 is a failure.
    if (m_api.StartExposure(m_handle, (float)duration / 1000.0f) != 0)
    {
        qor::RaiseAlert(_("Couldn't start exposure - aborting"), wxICON_EXCLAMATION);
        return true;
    }

    ExposureWatchdog deadline(duration, TimeoutMs);
    // Kept outside the wait so that the code below can tell a camera error, a negative state, from
    // a wait that failed for another reason, which ends without an alert.
    int state = 0;
    // Exposures of 100 ms or less are polled every 30 ms, longer ones every 100. The second
    // function runs to cancel, and its true means the library accepted the abort.
    WaitResult waited = WaitForFrame(
        deadline, duration <= 100 ? 30 : 100,
        [&]() {
            state = m_api.CameraState(m_handle);
            return state;
        },
        [this]() {
            Debug.AddLine("Atik16: cancel exposure");
            return m_api.AbortExposure(m_handle) == 0;
        });
    if (waited == WaitResult::TimedOut)
        return true;
    if (waited == WaitResult::Failed)
    {
        // The library reports an error by a negative state: the buffer holds no frame.
        if (state < 0)
        {
            Debug.AddLine("%s", ERROR_INFO(wxString::Format("Atik16: camera state %d", state)));
            qor::RaiseAlert(_("The camera reported an error during the exposure - aborting"), wxICON_EXCLAMATION);
        }
        return true;
    }

    int x = 0, y = 0, width = 0, height = 0, binX = 0, binY = 0;
    m_api.GetImageData(m_handle, &x, &y, &width, &height, &binX, &binY);
    if (InitFrame(img))
        return true;
    // The buffer holds what the library says it read; a frame of another size than asked for
    // would be copied past its end.
    const auto *buffer = static_cast<const unsigned short *>(m_api.ImageBuffer(m_handle));
    if (!buffer || width != region.width || height != region.height)
    {
        Debug.AddLine("%s", ERROR_INFO(wxString::Format("Atik16: %s frame of %dx%d for a region of %dx%d",
                                                        buffer ? "a" : "no", width, height, region.width,
                                                        region.height)));
        qor::RaiseAlert(_("The camera reported an error during the exposure - aborting"), wxICON_EXCLAMATION);
        return true;
    }
    // The buffer starts at the region's own corner and its rows are region.width long, hence the
    // zero offset. The check above has made sure that both sizes agree.
    CopyFrame(img, sub, buffer, region.width, wxPoint(0, 0));
    FinishCapture(img, duration, recon, m_color);
    return false;
}

bool Camera_Atik16Class::PulseGuideCamera(int direction, int durationMs)
{
    // East and west are swapped in the library's codes.
    static const int codes[4] = {0, 1, 3, 2};
    // Directions 0 and 1 pass unchanged, 2 becomes 3 and 3 becomes 2. A true from LibraryDirection
    // ends the call before any pulse is sent.
    int code = 0;
    if (!m_handle || LibraryDirection(direction, codes, code))
        return true;
    m_api.PulseGuide(m_handle, code, durationMs);
    return false;
}
