/*
 * Shared driver for the QHY 5-II family: the derived classes supply only a name, a library and a
 * sensor size. ConnectCamera binds the library, opens the camera and allocates an 8-bit buffer of
 * the sensor's size. CaptureFrame sends exposure and gain if they changed, triggers a single
 * exposure, waits for it and widens the buffer into the 16-bit image. Guide pulses are timed by
 * the library, and the code here waits them out.
 */
#include "cameras/cam_qhy5ii.h"

#include <wx/intl.h>

#include "core/debuglog.h"
#include "core/usimage.h"

namespace {

// What was last sent to the library, kept for the program's run: an unchanged value is not
// sent again, also after a reconnect.
int s_lastExposureSent = 0;
// Both values are shared by all cameras built on this base. With these starting values the first
// capture sends any exposure other than 0 and any gain other than 60.
int s_lastGainSent = 60;

} // namespace

Camera_QHY5IIBase::Camera_QHY5IIBase(const char *name, const char *library, const wxSize &size)
    : m_libraryName(library)
{
    Name = name;
    FullSize = size;
    HasGuideOutput = true;
    HasGainControl = true;
}

bool Camera_QHY5IIBase::ConnectCamera()
{
    std::string missing;
    // The two failures get different messages: a library that cannot be loaded, and one that loads
    // but lacks an entry, whose name comes back in missing.
    switch (BindLibrary(m_libraryName,
                        {qor::ByName("openUSB", m_api.openUSB), qor::ByName("isExposing", m_api.isExposing),
                         qor::ByName("CancelExposure", m_api.CancelExposure), qor::ByName("closeUSB", m_api.closeUSB),
                         qor::ByName("StopCapturing", m_api.StopCapturing),
                         qor::ByName("SingleExposure", m_api.SingleExposure),
                         qor::ByName("SetBlackLevel", m_api.SetBlackLevel), qor::ByName("SetGain", m_api.SetGain),
                         qor::ByName("SetExposureTime", m_api.SetExposureTime),
                         qor::ByName("SetSpeed", m_api.SetSpeed), qor::ByName("SetHBlank", m_api.SetHBlank),
                         qor::ByName("getFrameData", m_api.getFrameData),
                         qor::ByName("GuideCommand", m_api.GuideCommand)},
                        missing))
    {
    case BindResult::Bound:
        break;
    case BindResult::CannotLoad:
        // The stored library name has no extension, so the message adds it.
        wxMessageBox(wxString::Format(_("Cannot load camera dll %s.dll"), m_libraryName), _("Error"),
                     wxOK | wxICON_ERROR);
        return true;
    case BindResult::MissingEntry:
        wxMessageBox(wxString::Format(_("Camera DLL missing entry %s"), missing), _("Error"), wxOK | wxICON_ERROR);
        return true;
    }

    // Zero means that no camera was opened, so the library is released without closeUSB.
    if (m_api.openUSB() == 0)
    {
        UnloadLibrary();
        m_api = Qhy5Api{};
        wxMessageBox(_("No camera"), _("Message"), wxOK);
        return true;
    }
    // One byte for each pixel: 1280 x 1024 needs 1310720 bytes.
    m_buffer.assign((size_t)FullSize.GetWidth() * (size_t)FullSize.GetHeight(), 0);
    m_api.SetBlackLevel(1);
    m_api.SetSpeed(0);
    Connected = true;
    return false;
}

bool Camera_QHY5IIBase::DisconnectCamera()
{
    // The camera is closed only if it was opened, and before the library that holds closeUSB is
    // unloaded.
    if (m_library.IsLoaded() && Connected)
        m_api.closeUSB();
    Connected = false;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    UnloadLibrary();
    m_api = Qhy5Api{};
    return false;
}

void Camera_QHY5IIBase::PrepareCapture()
{
    if (Connected)
        m_api.SetGain(GuideCameraGain);
}

void Camera_QHY5IIBase::Cancel()
{
    // Shared by both waits in CaptureFrame, so that an exposure cut short in either is logged and
    // cancelled alike.
    Debug.AddLine("Q5II: cancel exposure");
    m_api.CancelExposure();
}

bool Camera_QHY5IIBase::CaptureFrame(int duration, usImage &img, const wxRect &, bool recon)
{
    if (!Connected)
        return true;
    if (InitFrame(img))
        return true;
    if (duration != s_lastExposureSent)
    {
        m_api.SetExposureTime(duration);
        s_lastExposureSent = duration;
    }
    if (GuideCameraGain != s_lastGainSent)
    {
        m_api.SetGain(GuideCameraGain);
        s_lastGainSent = GuideCameraGain;
    }
    m_api.SingleExposure();

    ExposureWatchdog deadline(duration, TimeoutMs);
    // Most of the exposure passes in this sleep; polling the library starts only afterwards. The
    // watchdog was created just before it, so its time covers both stages.
    if (SleepThroughExposure(duration, [this]() { Cancel(); }))
        return true;
    WaitResult waited = WaitForFrame(
        deadline, 100, [this]() { return m_api.isExposing() != 0 ? 1 : 0; },
        [this]() {
            Cancel();
            return true;
        });
    if (waited != WaitResult::Ready)
        return true;

    // The library fills bytes, so they go through m_buffer and CopyFrame rather than straight into
    // the 16-bit image. The row length passed is the full sensor width.
    m_api.getFrameData(m_buffer.data(), (int)m_buffer.size());
    CopyFrame(img, wxRect(), m_buffer.data(), FullSize.GetWidth(), wxPoint());
    FinishCapture(img, duration, recon);
    return false;
}

bool Camera_QHY5IIBase::PulseGuideCamera(int direction, int durationMs)
{
    // The direction's bits and which axis carries the count (the other gets -1).
    static const int bits[4] = {0x20, 0x40, 0x10, 0x80};
    // The codes equal their own positions, so LibraryDirection both checks the direction and
    // yields an index into bits.
    static const int codes[4] = {0, 1, 2, 3};
    int d = 0;
    if (!Connected || LibraryDirection(direction, codes, d))
        return true;
    // The count is in steps of 10 ms, rounded down: 250 ms gives 25, and less than 10 ms gives 0.
    int count = durationMs / 10;
    bool eastWest = d >= 2;
    // Indexes 2 and 3 are the east-west pair. For 250 ms, index 2 sends (0x10, 25, -1) and index 0
    // sends (0x20, -1, 25).
    m_api.GuideCommand(bits[d], eastWest ? count : -1, eastWest ? -1 : count);
    WaitForLibraryPulse(durationMs);
    return false;
}
