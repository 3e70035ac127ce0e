/*
 * Drives the camera through function pointers bound from the vendor library, nearly all by
 * ordinal. ConnectCamera opens the camera, reads the exposure unit that ExposureValue divides by
 * and sizes the frame buffer. PrepareCapture then sends exposure and gain, and CaptureFrame grabs
 * into the buffer and copies it to the image with the bytes swapped. The pointers, the unit and
 * the buffer are usable only between connecting and disconnecting, so captures and pulses test
 * Connected first.
 */
#include "cameras/cam_inovaplc.h"

#include <algorithm>
#include <cstdint>

#include <wx/intl.h>

#include "core/clock.h"
#include "core/debuglog.h"
#include "core/host_alert.h"
#include "core/usimage.h"
#include "core/worker_thread.h"

namespace {

const char LIBRARY[] = "DICAMSDK.dll";

} // namespace

Camera_INovaPLCClass::Camera_INovaPLCClass()
{
    Name = "i-Nova PLC-M";
    FullSize = wxSize(DICAM_FRAME_WIDTH, DICAM_FRAME_HEIGHT);
    HasGuideOutput = true;
    HasGainControl = true;
}

bool Camera_INovaPLCClass::ConnectCamera()
{
    if (BindLibraryOrTell(LIBRARY, {qor::ByOrdinal(4, m_api.Initialize), qor::ByOrdinal(5, m_api.Uninitialize),
                                    qor::ByOrdinal(46, m_api.Configure46), qor::ByOrdinal(13, m_api.Configure13),
                                    qor::ByOrdinal(42, m_api.GetExposureUnit), qor::ByOrdinal(19, m_api.SetExposure),
                                    qor::ByOrdinal(21, m_api.SetGain), qor::ByOrdinal(60, m_api.SetRelays),
                                    qor::ByName("DSCameraGrabFrame", m_api.GrabFrame)}))
        return true;

    // The library reports success as 1, here and in the calls checked below.
    int result = m_api.Initialize(0);
    if (result != 1)
    {
        // Nothing was opened to close.
        UnloadLibrary();
        m_api = DicamApi{};
        wxMessageBox(wxString::Format(_("Error on connection: %d"), result), _("Error"), wxOK);
        return true;
    }
    m_api.Configure46(1);
    m_api.Configure13(0);
    m_unit = 0;
    m_api.GetExposureUnit(&m_unit);
    // Every exposure is divided by the unit.
    if (m_unit <= 0)
    {
        // Copied for the message, because disconnecting sets m_unit back to 0.
        int unit = m_unit;
        Disconnect();
        wxMessageBox(wxString::Format(_("The camera reported an exposure unit of %d"), unit), _("Error"), wxOK);
        return true;
    }
    m_frame.assign((size_t)DICAM_FRAME_WIDTH * DICAM_FRAME_HEIGHT, 0);
    Connected = true;
    return false;
}

bool Camera_INovaPLCClass::DisconnectCamera()
{
    Connected = false;
    // The pointer is null when no library is bound, so disconnecting without a connection is
    // harmless. The call has to come before the library is unloaded.
    if (m_api.Uninitialize)
        m_api.Uninitialize();
    m_frame.clear();
    m_frame.shrink_to_fit();
    UnloadLibrary();
    m_api = DicamApi{};
    m_unit = 0;
    return false;
}

unsigned int Camera_INovaPLCClass::ExposureValue(int ms) const
{
    // The milliseconds become microseconds and are then divided by the unit: 500 ms at a unit of
    // 50 gives 500000 / 50 = 10000. The product is formed in 64 bits because an int would overflow
    // above 2147483 ms, and a negative duration counts as 0.
    return (unsigned int)((int64_t)std::max(ms, 0) * 1000 / m_unit);
}

void Camera_INovaPLCClass::PrepareCapture()
{
    if (!Connected)
        return;
    // A refused setting raises an alert but does not stop the sequence, and the pause follows each
    // call whether it succeeded or not.
    int result = m_api.SetExposure(ExposureValue(GetCameraHost().EffectiveExposureDuration()));
    qor::Clock().SleepMs(100);
    if (result != 1)
        qor::RaiseAlert(_("Error setting exposure duration"), wxICON_EXCLAMATION);
    result = m_api.SetGain((unsigned short)GuideCameraGain);
    qor::Clock().SleepMs(100);
    if (result != 1)
        qor::RaiseAlert(_("Error setting gain"), wxICON_EXCLAMATION);
}

bool Camera_INovaPLCClass::CaptureFrame(int duration, usImage &img, const wxRect &, bool recon)
{
    if (!Connected)
        return true;
    if (InitFrame(img))
        return true;
    // The camera keeps the main frame's exposure, also for frames asked at another one.
    const int frameDuration = GetCameraHost().EffectiveExposureDuration();
    if (duration != frameDuration)
    {
        m_api.SetExposure(ExposureValue(frameDuration));
        qor::Clock().SleepMs(100);
    }

    int failures = 0;
    while (m_api.GrabFrame(m_frame.data()) != 1)
    {
        // The count starts afresh for each captured frame and the first good grab ends the loop,
        // so only 30 failures in a row abandon the capture.
        if (++failures >= 30)
        {
            qor::RaiseAlert(_("Timeout capturing frames - >30 bad in a row"), wxICON_EXCLAMATION);
            return true;
        }
    }
    // The library's words are big-endian.
    const size_t count = std::min(m_frame.size(), (size_t)img.NPixels);
    // Swaps the two bytes of each word: 0x1234 becomes 0x12 | 0x123400, and the cast to 16 bits
    // leaves 0x3412. The count is limited to the smaller of buffer and image so that neither is
    // overrun.
    for (size_t i = 0; i < count; ++i)
        img.Pixels[i] = (unsigned short)((m_frame[i] >> 8) | (m_frame[i] << 8));
    img.Subframe = wxRect();
    FinishCapture(img, duration, recon);
    return false;
}

bool Camera_INovaPLCClass::PulseGuideCamera(int direction, int durationMs)
{
    // One relay bit for each direction; LibraryDirection picks the entry, and a true result from
    // it refuses the pulse.
    static const int bits[4] = {0x02, 0x04, 0x08, 0x01};
    int relays = 0;
    if (!Connected || LibraryDirection(direction, bits, relays))
        return true;
    // The library only sets relay states, so the pulse length is timed on this side: the first
    // function closes the chosen relay and the second opens them all.
    DriverTimedPulse(
        durationMs, INTERRUPT_TERMINATE, [&]() { m_api.SetRelays((unsigned char)relays); },
        [&]() { m_api.SetRelays(0); });
    return false;
}
