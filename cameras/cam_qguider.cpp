/*
 * Runs the camera through function pointers bound from the vendor library, always at full sensor
 * size. Connecting binds the library and opens the USB device; each capture then programs geometry
 * and gain, starts an exposure that the library runs in the background, waits for it and copies
 * out the 16-bit frame. Connected guards each use of the pointers, since they are null without a
 * bound library.
 */
#include "cameras/cam_qguider.h"

#include <algorithm>

#include <wx/intl.h>

#include "core/debuglog.h"
#include "core/usimage.h"
#include "core/worker_thread.h"

namespace {

const char LIBRARY[] = "CMOSDLL.dll";

} // namespace

Camera_QGuiderClass::Camera_QGuiderClass()
{
    Name = "Q-Guider";
    FullSize = wxSize(1280, 1024);
    HasGuideOutput = true;
    HasGainControl = true;
}

bool Camera_QGuiderClass::ConnectCamera()
{
    if (BindLibraryOrTell(LIBRARY, {qor::ByName("openUSB", m_api.openUSB), qor::ByName("closeUSB", m_api.closeUSB),
                                    qor::ByName("SETBUFFERMODE", m_api.SETBUFFERMODE),
                                    qor::ByName("ProgramCamera", m_api.ProgramCamera),
                                    qor::ByName("ThreadedExposure", m_api.ThreadedExposure),
                                    qor::ByName("isExposing", m_api.isExposing),
                                    qor::ByName("CancelExposure", m_api.CancelExposure),
                                    qor::ByName("GETBUFFER", m_api.GETBUFFER),
                                    qor::ByName("GuideCommand", m_api.GuideCommand)}))
        return true;
    // A zero here means no camera was opened, so the library is unloaded without a call to
    // closeUSB.
    if (m_api.openUSB(0) == 0)
    {
        UnloadLibrary();
        m_api = CmosApi{};
        wxMessageBox(_("No camera"), _("Message"), wxOK);
        return true;
    }
    m_api.SETBUFFERMODE(0);
    Connected = true;
    return false;
}

bool Camera_QGuiderClass::DisconnectCamera()
{
    // Closing is tied to Connected, which is set only after a successful open, and has to happen
    // while the library is still loaded.
    if (m_api.closeUSB && Connected)
        m_api.closeUSB();
    Connected = false;
    UnloadLibrary();
    m_api = CmosApi{};
    return false;
}

void Camera_QGuiderClass::ProgramCamera()
{
    m_api.ProgramCamera(0, 0, 1280, 1024, GainPercentTo63(GuideCameraGain));
}

void Camera_QGuiderClass::PrepareCapture()
{
    if (Connected)
        ProgramCamera();
}

bool Camera_QGuiderClass::CaptureFrame(int duration, usImage &img, const wxRect &, bool recon)
{
    if (!Connected)
        return true;
    // Programmed again for each frame, so a gain changed since PrepareCapture still takes effect.
    ProgramCamera();
    if (InitFrame(img))
        return true;
    m_api.ThreadedExposure(duration, 0);

    // The limit is set a second beyond the exposure because the sleep below already runs 100 ms
    // past it.
    ExposureWatchdog deadline(duration + 1000, TimeoutMs);
    // Only a terminate ends this sleep; a stop is seen once polling starts.
    if (duration > 100 && InterruptibleSleep(duration + 100, INTERRUPT_TERMINATE))
        return true;
    // The first function reports 1 while the library is still exposing. The second is the way to
    // abandon the exposure, and tells the library to cancel it.
    WaitResult waited = WaitForFrame(
        deadline, 200, [this]() { return m_api.isExposing() != 0 ? 1 : 0; },
        [this]() {
            Debug.AddLine("QGuide: stop exposure");
            m_api.CancelExposure();
            return true;
        });
    if (waited != WaitResult::Ready)
        return true;

    // The size is in bytes, two for each pixel: 1280 x 1024 pixels make 2621440 bytes.
    m_api.GETBUFFER(img.Pixels, img.NPixels * 2);
    img.Subframe = wxRect();
    FinishCapture(img, duration, recon);
    return false;
}

bool Camera_QGuiderClass::PulseGuideCamera(int direction, int durationMs)
{
    int code = 0;
    if (!Connected || LibraryDirection(direction, GUIDE_PORT_BITS, code))
        return true;
    // A negative duration is raised to 0 before it is turned into the library's count. The library
    // then times the pulse, and the wait that follows keeps this call from returning early.
    m_api.GuideCommand(code, GuidePulseCount(std::max(durationMs, 0)));
    WaitForLibraryPulse(durationMs);
    return false;
}
