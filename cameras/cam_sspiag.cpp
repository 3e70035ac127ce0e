/*
 * Runs the camera through two vendor libraries, one for frames and one for the guide port, and
 * both must bind before a connection is tried. Connecting opens the device, allocates the raw
 * buffer and sends the setup calls, reading a throwaway frame after each. A capture then sends at
 * most one changed setting, reads a full raw frame and copies the image part out of it. The
 * methods that return bool give true for failure.
 */
#include "cameras/cam_sspiag.h"

#include <wx/intl.h>

#include "core/clock.h"
#include "core/usimage.h"

namespace {

const int IMAGE_WIDTH = 752, IMAGE_HEIGHT = 480;

// What was last sent to the camera, kept for the program's run.
int s_lastExposureSent = 0;
int s_lastGainSent = 60;

} // namespace

Camera_SSPIAGClass::Camera_SSPIAGClass()
{
    Name = "StarShoot PIAG";
    FullSize = wxSize(IMAGE_WIDTH, IMAGE_HEIGHT);
    HasGuideOutput = true;
    HasGainControl = true;
}

// Binds the frame library first, then the guide library. On success every function pointer used
// below is set; each failure is shown to the user here, so ConnectCamera adds no message of its
// own.
bool Camera_SSPIAGClass::LoadLibraries()
{
    std::string missing;
    switch (BindLibrary("astroDLLsspiag",
                        {qor::ByName("setDevName", m_api.setDevName),
                         qor::ByName("getFullSizeImage", m_api.getFullSizeImage),
                         qor::ByName("RowNoiseReductionMethod", m_api.RowNoiseReductionMethod),
                         qor::ByName("BlackCalibration", m_api.BlackCalibration),
                         qor::ByName("RowNoiseConstant", m_api.RowNoiseConstant),
                         qor::ByName("openQHY5V", m_api.openQHY5V), qor::ByName("AGC_enable", m_api.AGC_enable),
                         qor::ByName("AEC_enable", m_api.AEC_enable),
                         qor::ByName("bitCompanding", m_api.bitCompanding),
                         qor::ByName("LongExpMode", m_api.LongExpMode), qor::ByName("HighDynamic", m_api.HighDynamic),
                         qor::ByName("BlackOffset", m_api.BlackOffset),
                         qor::ByName("HighGainBoost", m_api.HighGainBoost),
                         qor::ByName("setQHY5VGlobalGain", m_api.setQHY5VGlobalGain),
                         qor::ByName("setTotalShutterWidth", m_api.setTotalShutterWidth),
                         qor::ByName("ReadMode", m_api.ReadMode), qor::ByName("setLongExpTime", m_api.setLongExpTime),
                         qor::ByName("QHY5VInit", m_api.QHY5VInit)},
                        missing))
    {
    case BindResult::Bound:
        break;
    case BindResult::CannotLoad:
        wxMessageBox(_("Cannot load astroDLLsspiag.dll"), _("Error"), wxOK | wxICON_ERROR);
        return true;
    case BindResult::MissingEntry:
        wxMessageBox(_("astroDLLsspiag.dll does not have ") + wxString::FromUTF8(missing), _("Error"),
                     wxOK | wxICON_ERROR);
        return true;
    }

    wxString failure;
    switch (BindLibrary(m_guideLibrary, "SSPIAGCAM.dll",
                        {qor::ByName("sendGuideCommand", m_guideApi.sendGuideCommand)}, missing))
    {
    case BindResult::Bound:
        return false;
    case BindResult::CannotLoad:
        failure = _("Cannot load SSPIAGCAM.dll");
        break;
    case BindResult::MissingEntry:
        failure = _("SSPIAGCAM.dll does not have sendGuideCommand");
        break;
    }
    // The frame library is already bound when the guide library fails, so both are released
    // together before the message waits for the user.
    UnloadLibraries();
    wxMessageBox(failure, _("Error"), wxOK | wxICON_ERROR);
    return true;
}

void Camera_SSPIAGClass::UnloadLibraries()
{
    UnloadLibrary();
    m_guideLibrary.Unload();
    // Emptying both tables leaves no pointer into a library that has been unloaded.
    m_api = SspiagApi{};
    m_guideApi = SspiagCamApi{};
}

bool Camera_SSPIAGClass::ConnectCamera()
{
    if (LoadLibraries())
        return true;

    m_api.setDevName("SSPIA-0");
    if (!m_api.openQHY5V())
    {
        UnloadLibraries();
        wxMessageBox(_("Failed to open the camera"), _("Error"), wxOK);
        return true;
    }

    // The buffer must have its full size before the first read, because the library writes
    // straight into it. It is not resized during the setup, so the raw pointer stays valid
    // throughout.
    m_raw.assign(SSPIAG_RAW_BYTES, 0);
    unsigned char *raw = m_raw.data();
    // Each setting takes effect with the frame read after it.
    m_api.QHY5VInit();
    m_api.getFullSizeImage(raw);
    qor::Clock().SleepMs(100);
    m_api.QHY5VInit();
    m_api.getFullSizeImage(raw);
    m_api.ReadMode(0, 0, 1, 1);
    m_api.getFullSizeImage(raw);
    m_api.BlackOffset(5);
    m_api.getFullSizeImage(raw);
    m_api.BlackCalibration(0);
    m_api.getFullSizeImage(raw);
    m_api.RowNoiseConstant(10);
    m_api.getFullSizeImage(raw);
    m_api.RowNoiseReductionMethod(1);
    m_api.getFullSizeImage(raw);
    m_api.AEC_enable(0);
    m_api.getFullSizeImage(raw);
    m_api.AGC_enable(0);
    m_api.getFullSizeImage(raw);
    m_api.LongExpMode(1);
    m_api.getFullSizeImage(raw);
    m_api.setQHY5VGlobalGain(60);
    m_api.getFullSizeImage(raw);

    // Set only after the whole setup, since CaptureFrame and PulseGuideCamera refuse to run
    // without it.
    Connected = true;
    return false;
}

bool Camera_SSPIAGClass::DisconnectCamera()
{
    m_raw.clear();
    // clear() alone would keep the memory; the next connection allocates the buffer again.
    m_raw.shrink_to_fit();
    UnloadLibraries();
    Connected = false;
    return false;
}

// The subframe is ignored, so each capture delivers the full 752 x 480 frame.
bool Camera_SSPIAGClass::CaptureFrame(int duration, usImage &img, const wxRect &, bool recon)
{
    if (!Connected)
        return true;
    if (InitFrame(img))
        return true;
    // One setting per capture: a changed exposure leaves a changed gain to the next one.
    if (duration != s_lastExposureSent)
    {
        // If exposure and gain both change, this capture sends the exposure and still uses the old
        // gain; the next one with the same exposure sends the gain.
        m_api.setLongExpTime(duration);
        s_lastExposureSent = duration;
    }
    else if (GuideCameraGain != s_lastGainSent)
    {
        m_api.setQHY5VGlobalGain(GainPercentTo63(GuideCameraGain));
        // The unconverted gain is remembered, because the test above compares it with
        // GuideCameraGain and not with the value sent.
        s_lastGainSent = GuideCameraGain;
    }

    m_api.getFullSizeImage(m_raw.data());
    // The image starts SSPIAG_RAW_OFFSET bytes into the buffer with rows SSPIAG_RAW_STRIDE bytes
    // apart. At one byte per pixel the buffer must hold at least the offset plus 479 strides plus
    // 752 bytes.
    CopyFrame(img, wxRect(), m_raw.data() + SSPIAG_RAW_OFFSET, SSPIAG_RAW_STRIDE, wxPoint());
    // A colour sensor: smoothed after the correction; darks are kept as read.
    FinishCapture(img, duration, recon, true);
    return false;
}

bool Camera_SSPIAGClass::PulseGuideCamera(int direction, int durationMs)
{
    int bits = 0;
    // The connection is tested first, so the guide function is not called through an emptied
    // table. A direction that cannot be translated ends here too, before any command is sent.
    if (!Connected || LibraryDirection(direction, GUIDE_PORT_BITS, bits))
        return true;
    m_guideApi.sendGuideCommand("QHY5V-0", bits, GuidePulseCount(durationMs));
    WaitForLibraryPulse(durationMs);
    return false;
}
