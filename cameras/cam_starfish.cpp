/*
 * Drives a guide camera through function pointers that Bind fills from the client library, with
 * the VendorCamera base supplying the waiting and finishing helpers. Connecting loads and
 * initialises the library, looks for cameras and addresses number 1, which later exposures and
 * guide pulses use. Gain is written by PrepareCapture and not by CaptureFrame, so it has to run
 * before an exposure that is to use a new gain. The bool methods return true for failure.
 */
#include "cameras/cam_starfish.h"

#include <optional>

#include <wx/intl.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include "core/debuglog.h"
#include "core/host_alert.h"
#include "core/usimage.h"

namespace {

const char LIBRARY[] = "fcStarfish";
const int GAIN_REGISTER = 53;

} // namespace

// Three straight pieces in integer arithmetic: 0 to 24 percent give 8 to 32, 25 to 56 give 81 to
// 96 with one step per two percent, and from 57 on six percent make one step. At 100 the last
// piece yields 43 / 6 + 97 = 104, which the cap brings down to 103. Values 33 to 80 are never
// produced.
int StarfishGainRegister(int percent)
{
    int value;
    if (percent <= 24)
        value = percent + 8;
    else if (percent <= 56)
        value = (percent - 25) / 2 + 81;
    else
        value = (percent - 57) / 6 + 97;
    return value > 103 ? 103 : value;
}

Camera_StarfishClass::Camera_StarfishClass()
{
    Name = "Fishcamp Starfish";
    FullSize = wxSize(1280, 1024);
    HasGainControl = true;
    HasGuideOutput = true;
}

bool Camera_StarfishClass::Bind()
{
    // Kept loaded for the camera object's life: the library is initialised only once.
    if (m_library.IsLoaded())
        return false;
    std::string missing;
    if (BindLibrary(LIBRARY,
                    {qor::ByName("fcUsb_init", m_api.init),
                     qor::ByName("fcUsb_FindCameras", m_api.FindCameras),
                     qor::ByName("fcUsb_haveCamera", m_api.haveCamera),
                     qor::ByName("fcUsb_close", m_api.close),
                     qor::ByName("fcUsb_cmd_setReadMode", m_api.setReadMode),
                     qor::ByName("fcUsb_cmd_getTECInPowerOK", m_api.getTECInPowerOK),
                     qor::ByName("fcUsb_cmd_setTemperature", m_api.setTemperature),
                     qor::ByName("fcUsb_cmd_setRegister", m_api.setRegister),
                     qor::ByName("fcUsb_cmd_setRoi", m_api.setRoi),
                     qor::ByName("fcUsb_cmd_setIntegrationTime", m_api.setIntegrationTime),
                     qor::ByName("fcUsb_cmd_startExposure", m_api.startExposure),
                     qor::ByName("fcUsb_cmd_getState", m_api.getState),
                     qor::ByName("fcUsb_cmd_abortExposure", m_api.abortExposure),
                     qor::ByName("fcUsb_cmd_getRawFrame", m_api.getRawFrame),
                     qor::ByName("fcUsb_cmd_pulseRelay", m_api.pulseRelay)},
                    missing) != BindResult::Bound)
    {
        // The whole table is cleared so that no pointer from a failed bind is kept.
        m_api = StarfishApi{};
        return true;
    }
    return false;
}

bool Camera_StarfishClass::ConnectCamera()
{
    {
        // The cursor belongs to the GUI thread; a background connect shows none.
        std::optional<wxBusyCursor> busy;
        if (wxIsMainThread())
            busy.emplace();
        if (Bind())
            return true;
        if (!m_libraryInitialized)
        {
            m_api.init();
            m_libraryInitialized = true;
        }
        // Unlike init, the search runs at each connect, so a reconnect works with a fresh count.
        m_numCameras = m_api.FindCameras();
    }
    if (m_numCameras <= 0)
        return true;

    m_camNum = 1;
    if (m_api.setReadMode(m_camNum, 0, 4) != 0)
        return true;
    // Cooling is optional: without TEC input power the connect simply goes on.
    if (m_api.getTECInPowerOK(m_camNum))
        m_api.setTemperature(m_camNum, 10);
    Connected = true;
    return false;
}

bool Camera_StarfishClass::DisconnectCamera()
{
    // Before the first successful bind the pointers are null, so the loaded check must come first.
    if (m_library.IsLoaded() && m_api.haveCamera())
        m_api.close();
    Connected = false;
    return false;
}

void Camera_StarfishClass::PrepareCapture()
{
    if (!Connected)
        return;
    m_api.setRegister(m_camNum, GAIN_REGISTER, StarfishGainRegister(GuideCameraGain));
}

bool Camera_StarfishClass::CaptureFrame(int duration, usImage &img, const wxRect &, bool recon)
{
    if (!Connected)
        return true;
    // The image is prepared before the camera is touched, so a failure here costs no exposure.
    if (InitFrame(img))
        return true;
    const int width = FullSize.GetWidth(), height = FullSize.GetHeight();
    // The corners are inclusive: 1280 x 1024 is sent as 0, 0 to 1279, 1023.
    if (m_api.setRoi(m_camNum, 0, 0, width - 1, height - 1) != 0)
    {
        qor::RaiseAlert(_("Starfish Err 1"), wxICON_EXCLAMATION);
        return true;
    }
    m_api.setIntegrationTime(m_camNum, duration);
    if (m_api.startExposure(m_camNum) != 0)
    {
        qor::RaiseAlert(_("Starfish Err 2"), wxICON_EXCLAMATION);
        return true;
    }

    ExposureWatchdog deadline(duration, TimeoutMs);
    // A stop ends the capture only when the camera took the abort; otherwise the exposure runs
    // on and is waited for.
    auto abort = [this]() {
        Debug.AddLine("Starfish: StopExposure");
        return m_api.abortExposure(m_camNum) == 0;
    };
    // The last 100 ms are left to the polling below: a 2000 ms exposure sleeps for 1900.
    if (SleepThroughExposureOrAbort(duration - 100, abort))
        return true;
    // The state is polled until it returns to 0; the frame is read only after that.
    if (WaitForFrame(deadline, 50, [this]() { return m_api.getState(m_camNum) != 0 ? 1 : 0; }, abort) !=
        WaitResult::Ready)
        return true;

    // Height goes before width here, the reverse of the x, y order in setRoi.
    m_api.getRawFrame(m_camNum, height, width, img.Pixels);
    FinishCapture(img, duration, recon);
    return false;
}

bool Camera_StarfishClass::PulseGuideCamera(int direction, int durationMs)
{
    // East and west are swapped in the relay numbers. Any other direction is refused rather
    // than sent on as a relay number the camera may take for a real one.
    static const int relays[4] = {0, 1, 3, 2};
    int relay = 0;
    if (!Connected || LibraryDirection(direction, relays, relay))
        return true;
    return m_api.pulseRelay(m_camNum, relay, durationMs, 0, false) != 0;
}
