#include "cameras/cam_sbigrotator.h"

#include <cmath>

#include <wx/intl.h>
#include <wx/textdlg.h>

#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/usimage.h"

Camera_SBIGRotatorClass::Camera_SBIGRotatorClass()
{
    Name = "SBIG Rotator Camera";
    Connected = false;
}

Camera_SBIGRotatorClass::~Camera_SBIGRotatorClass() = default;

bool Camera_SBIGRotatorClass::ConnectCamera()
{
    wxString answer = wxGetTextFromUser(_("Enter RA Angle (in degrees)"), _("RA angle"), "0.0");
    double degrees = 0.0;
    if (answer.empty() || !answer.Trim().Trim(false).ToCDouble(&degrees) || !std::isfinite(degrees))
    {
        Debug.AddLine("%s", ERROR_INFO("invalid raAngle"));
        return true;
    }
    m_raAngle = degrees / 180.0 * M_PI;

    wxArrayString choices;
    choices.Add(wxString::Format(_("Unmirrored (%.2f)"), degrees - 90.0));
    choices.Add(wxString::Format(_("Mirrored (%.2f)"), degrees + 90.0));
    m_mirror = ChooseOne(_("Choose Dec Angle"), _("Dec Angle"), choices) == 1;

    // A second connect replaces the camera of the first.
    if (m_camera)
        m_camera->Disconnect();
    m_camera = std::make_unique<Camera_SBIGClass>();
    bool failed = m_camera->Connect();
    FollowCamera();
    FullSize = m_camera->FullSize;
    HasGuideOutput = m_camera->ST4HasGuideOutput();
    return failed;
}

bool Camera_SBIGRotatorClass::DisconnectCamera()
{
    if (m_camera)
        m_camera->Disconnect();
    FollowCamera();
    return false;
}

void Camera_SBIGRotatorClass::FollowCamera()
{
    Connected = m_camera && m_camera->Connected;
}

bool Camera_SBIGRotatorClass::ST4HostConnected()
{
    FollowCamera();
    return Connected;
}

bool Camera_SBIGRotatorClass::CaptureFrame(int duration, usImage &img, const wxRect &, bool recon)
{
    if (!m_camera)
        return true;
    // The camera reads whole frames: a subframe asked for here lies in turned coordinates,
    // not the sensor's. Darks are the turned frames this camera holds, so they are applied
    // here, after the turn, and the camera's shutter follows this one's.
    m_camera->ShutterClosed = ShutterClosed.load();
    m_camera->TimeoutMs = TimeoutMs;
    bool failed = m_camera->Capture(duration, img, wxRect(), false);
    FollowCamera();
    if (failed)
        return true;
    img.Rotate(m_raAngle, m_mirror);
    FinishCapture(img, duration, recon);
    return false;
}

bool Camera_SBIGRotatorClass::PulseGuideCamera(int direction, int durationMs)
{
    if (!m_camera)
        return true;
    bool failed = m_camera->ST4PulseGuideScope(direction, durationMs);
    FollowCamera();
    return failed;
}
