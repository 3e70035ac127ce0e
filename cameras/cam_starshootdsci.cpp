/*
 * Runs a USB camera whose library is loaded at connect and dropped at disconnect. Connecting goes
 * in stages: openUSB has to succeed before the other entries are looked up, and only then is the
 * frame size read and checked; a failure from the open onwards goes through Unload. A capture
 * sends the register settings when needed, starts the exposure, waits for it, copies the processed
 * frame and resamples it to square pixels before the shared finishing step.
 */
#include "cameras/cam_starshootdsci.h"

#include <wx/intl.h>

#include "core/clock.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/host_alert.h"
#include "core/image_math.h"
#include "core/usimage.h"
#include "core/yield.h"

namespace {

const char LIBRARY[] = "DSCI";

} // namespace

Camera_StarShootDSCIClass::Camera_StarShootDSCIClass()
{
    Name = "StarShoot DSCI";
    FullSize = wxSize(782, 582);
    HasGainControl = true;
    // Captures stay on the GUI thread, which is why CaptureFrame yields to the event loop itself.
    m_workerCapture = false;
}

// The table is reset together with the library because its pointers lead into the unloaded code.
void Camera_StarShootDSCIClass::Unload()
{
    UnloadLibrary();
    m_api = DsciApi{};
}

bool Camera_StarShootDSCIClass::ConnectCamera()
{
    std::string missing;
    switch (BindLibrary(LIBRARY, {qor::ByName("openUSB", m_api.openUSB)}, missing))
    {
    case BindResult::Bound:
        break;
    case BindResult::CannotLoad:
        wxMessageBox(_("Can't find DSCI.dll"), _("Error"), wxOK | wxICON_ERROR);
        return true;
    case BindResult::MissingEntry:
        wxMessageBox(_("Didn't find openUSB in DLL"), _("Error"), wxOK | wxICON_ERROR);
        return true;
    }
    // The library's sense is the opposite of this class's: openUSB gives false for failure, while
    // ConnectCamera returns true for it.
    if (!m_api.openUSB())
    {
        Unload();
        return true;
    }

    // Every missing entry is named, not only the first.
    struct
    {
        qor::VendorEntry entry;
        wxString message;
    } entries[] = {
        {qor::ByName("IsUSB20", m_api.IsUSB20), _("Didn't find IsUSB20 in DLL")},
        {qor::ByName("CAM_Width", m_api.CAM_Width), _("Didn't find CAM_Width in DLL")},
        {qor::ByName("CAM_Height", m_api.CAM_Height), _("Didn't find CAM_Height in DLL")},
        {qor::ByName("sendEP1_1BYTE", m_api.sendEP1_1BYTE), _("Didn't find sendEP1_1BYTE")},
        {qor::ByName("sendRegister", m_api.sendRegister), _("Didn't find sendRegister in DLL")},
        {qor::ByName("CAM_Exposure", m_api.CAM_Exposure), _("Didn't find CAM_Exposure in DLL")},
        {qor::ByName("CAM_Exposing", m_api.CAM_Exposing), _("Didn't find CAM_Exposing in DLL")},
        {qor::ByName("CAM_ProcessedBuffer", m_api.CAM_ProcessedBuffer), _("Didn't find OPC_ProcessedBuffer in DLL")},
    };
    bool failed = false;
    // Load returns true on failure, so the continue is the success path. Failures are only noted
    // here, and the library is unloaded after the loop because the remaining lookups still need
    // it.
    for (const auto &e : entries)
    {
        wxString reason;
        if (!m_library.Load(LIBRARY, {e.entry}, reason))
            continue;
        Debug.AddLine("%s", ERROR_INFO(reason));
        wxMessageBox(e.message, _("Error"), wxOK | wxICON_ERROR);
        failed = true;
    }
    if (failed)
    {
        Unload();
        return true;
    }

    m_usb20 = m_api.IsUSB20();
    m_width = m_api.CAM_Width();
    m_height = m_api.CAM_Height();
    // The size is checked before Connected is set, since CaptureFrame allocates the image and
    // steps through the library's buffer by these numbers.
    if (RefuseFrameSize("DSCI", m_width, m_height))
    {
        Unload();
        return true;
    }
    Connected = true;
    return false;
}

bool Camera_StarShootDSCIClass::DisconnectCamera()
{
    Unload();
    Connected = false;
    return false;
}

bool Camera_StarShootDSCIClass::CaptureFrame(int duration, usImage &img, const wxRect &, bool recon)
{
    if (!Connected)
        return true;
    if (duration != m_lastExposureSent)
    {
        // The flag turns on at one second: 999 ms sends 0, 1000 ms sends 1.
        const int longExposure = duration >= 1000 ? 1 : 0;
        if (m_api.sendRegister(duration, 0, GainPercentTo63(GuideCameraGain), 120, 1, 0, 0, 0, 0, 0, 0, longExposure,
                               0, 0))
        {
            // Not remembered: the next capture tries again rather than exposing for the old
            // duration while reporting the new one.
            qor::RaiseAlert(_("Problem sending register to StarShoot"), wxICON_EXCLAMATION);
            return true;
        }
        m_lastExposureSent = duration;
    }
    ExposureWatchdog deadline(duration, TimeoutMs);
    if (!m_api.CAM_Exposure(m_usb20))
    {
        qor::RaiseAlert(_("Error starting exposure"), wxICON_EXCLAMATION);
        return true;
    }

    // Sleeps through all but the last 100 ms, then lets the GUI handle waiting events before
    // polling starts: 1500 ms sleeps for 1400. Exposures of 100 ms or less go straight to polling.
    if (duration > 100)
    {
        qor::Clock().SleepMs(duration - 100);
        qor::SafeYield();
    }
    // The library cannot abort an exposure, so only the deadline ends the wait: a camera that
    // never finishes would otherwise hang the GUI thread.
    if (WaitForFrame(deadline, 20, [this]() { return m_api.CAM_Exposing() ? 1 : 0; }, []() { return false; }) !=
        WaitResult::Ready)
        return true;

    // The image takes the size read at connect. The same width is the row stride given to
    // CopyFrame below, so the two must stay in step.
    if (img.Init(m_width, m_height))
    {
        ReportCaptureFailure(CaptureFailMemory);
        return true;
    }
    const unsigned short *frame = m_api.CAM_ProcessedBuffer();
    // The buffer belongs to the library and is read straight after this check, so a null pointer
    // has to end the capture here.
    if (!frame)
    {
        Debug.AddLine("%s", ERROR_INFO("DSCI: no processed frame"));
        return true;
    }
    CopyFrame(img, wxRect(), frame, m_width, wxPoint());

    // Darks come through this same road, so they have the geometry of the lights; they are taken
    // without correction and smoothing, which come in that order to the lights only.
    ResampleToSquarePixels(img, m_pixelWidth, m_pixelHeight);
    FinishCapture(img, duration, recon, true);
    return false;
}
