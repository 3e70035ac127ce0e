/*
 * Gives the behaviour a guided device has before a driver adds its own, and converts offsets
 * between camera and mount axes. Queries default to a refusal or a neutral value; true from calls
 * such as GetCoordinates means not available. A camera offset is turned by the calibration angles,
 * and MoveAmount turns a distance along an axis into a pulse length. The angles and the two
 * algorithm pointers can be read by a worker while the GUI thread changes them, so the conversions
 * and the algorithm calls here take the guide lock first.
 */
#include "mounts/mount.h"

#include <climits>
#include <cmath>
#include <mutex>

#include <wx/intl.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/qor_assert.h"
#include "guiding/guide_algorithm_hysteresis.h"
#include "guiding/guide_algorithm_identity.h"
#include "guiding/guide_algorithm_lowpass.h"
#include "guiding/guide_algorithm_lowpass2.h"
#include "guiding/guide_algorithm_resistswitch.h"
#include "mounts/mount_links.h"

namespace {

using Lock = std::lock_guard<GuideLock>;

// Wraps an angle into -pi to pi, so the log shows 4.71 also as -1.57.
double Norm(double angle)
{
    return atan2(sin(angle), cos(angle));
}

} // namespace

PierSide PierSideFromInt(long value)
{
    switch (value)
    {
    case 0:
        return PIER_SIDE_EAST;
    case 1:
        return PIER_SIDE_WEST;
    default:
        return PIER_SIDE_UNKNOWN;
    }
}

int MoveAmount(double distance, double rate)
{
    // Written as a negated comparison so that a NaN rate is caught too. A rate of 0 would make the
    // division infinite.
    if (!(rate > 0.0) || !std::isfinite(rate))
        return 0;
    // The sign of the distance is dropped. 0.3 pixels at 0.005 pixels per ms is 60 ms; 60.5 would
    // become 61.
    double amount = std::floor(std::fabs(distance / rate) + 0.5);
    if (!std::isfinite(amount))
        return 0;
    // Tested before the cast, because converting a double beyond the range of int is undefined
    // behaviour.
    if (amount >= double(INT_MAX))
        return INT_MAX;
    return int(amount);
}

bool CreateGuideAlgorithm(int type, Mount *mount, GuideAxis axis, GuideAlgorithm **ppAlgorithm)
{
    GuideAlgorithm::Owner owner;
    owner.pMount = mount;
    owner.mountClassName = mount->GetMountClassName();
    // Hands over the mount's own lock, not a new one, so that mount and algorithm exclude each
    // other through a single lock.
    owner.lock = mount->SharedGuideLock();

    switch (type)
    {
    case GUIDE_ALGORITHM_IDENTITY:
        *ppAlgorithm = new GuideAlgorithmIdentity(owner, axis);
        return false;
    case GUIDE_ALGORITHM_HYSTERESIS:
        *ppAlgorithm = new GuideAlgorithmHysteresis(owner, axis);
        return false;
    case GUIDE_ALGORITHM_LOWPASS:
        *ppAlgorithm = new GuideAlgorithmLowpass(owner, axis);
        return false;
    case GUIDE_ALGORITHM_LOWPASS2:
        *ppAlgorithm = new GuideAlgorithmLowpass2(owner, axis);
        return false;
    case GUIDE_ALGORITHM_RESIST_SWITCH:
        *ppAlgorithm = new GuideAlgorithmResistSwitch(owner, axis);
        return false;
    default:
        // An algorithm is built even here, so *ppAlgorithm is set on both outcomes and the caller
        // has to keep or delete it.
        Debug.AddLine("%s", qor::ErrorText("mount", 320, "invalid guideAlgorithm"));
        *ppAlgorithm = new GuideAlgorithmIdentity(owner, axis);
        return true;
    }
}

Mount::Mount()
    : m_connected(false), m_requestCount(0), m_calibrated(false), m_xRate(0.0), m_yRate(0.0), m_xAngle(0.0),
      m_yAngleError(0.0), m_calXRate(0.0), m_calDeclination(0.0), m_calPierSide(PIER_SIDE_UNKNOWN),
      m_currentDeclination(0.0), m_guidingEnabled(true), m_pXGuideAlgorithm(nullptr), m_pYGuideAlgorithm(nullptr),
      m_guideLock(std::make_shared<GuideLock>())
{
    Mount::ClearCalibration();
}

Mount::~Mount()
{
    Lock lock(GetGuideLock());
    delete m_pXGuideAlgorithm;
    m_pXGuideAlgorithm = nullptr;
    delete m_pYGuideAlgorithm;
    m_pYGuideAlgorithm = nullptr;
}

int Mount::GetXGuideAlgorithm()
{
    Lock lock(GetGuideLock());
    return m_pXGuideAlgorithm ? int(m_pXGuideAlgorithm->Algorithm()) : int(GUIDE_ALGORITHM_NONE);
}

int Mount::GetYGuideAlgorithm()
{
    Lock lock(GetGuideLock());
    return m_pYGuideAlgorithm ? int(m_pYGuideAlgorithm->Algorithm()) : int(GUIDE_ALGORITHM_NONE);
}

void Mount::SetXGuideAlgorithm(int type, int defaultType)
{
    SetGuideAlgorithm(GUIDE_X, type, defaultType);
}

void Mount::SetYGuideAlgorithm(int type, int defaultType)
{
    SetGuideAlgorithm(GUIDE_Y, type, defaultType);
}

void Mount::SetGuideAlgorithm(GuideAxis axis, int type, int defaultType)
{
    GuideAlgorithm *&slot = axis == GUIDE_X ? m_pXGuideAlgorithm : m_pYGuideAlgorithm;
    {
        Lock lock(GetGuideLock());
        // The type in force is kept with its state, and the profile is not written.
        if (slot && int(slot->Algorithm()) == type)
            return;
    }

    // Built outside the lock (its settings are read from the profile); swapped and the old
    // one deleted under it, so a guide move never sees a freed algorithm.
    GuideAlgorithm *created = nullptr;
    // On failure an identity algorithm was still built, so it is deleted before the default is
    // tried. If the default cannot be built either, the identity algorithm from the second call
    // stays in use.
    if (CreateGuideAlgorithm(type, this, axis, &created))
    {
        delete created;
        created = nullptr;
        CreateGuideAlgorithm(defaultType, this, axis, &created);
        type = defaultType;
    }
    {
        // slot refers to the member itself, so the next two lines replace the pointer; a reader
        // that takes the lock finds either the old algorithm or the new one.
        Lock lock(GetGuideLock());
        delete slot;
        slot = created;
    }
    // For a class name of "scope" the X key is "/scope/XGuideAlgorithm". After a fallback the
    // default type is written, not the one asked for.
    pConfig->Profile.SetInt("/" + GetMountClassName() + (axis == GUIDE_X ? "/XGuideAlgorithm" : "/YGuideAlgorithm"),
                            type);
}

GraphControlPane *Mount::GetXGuideAlgorithmControlPane(wxWindow *pParent)
{
    Lock lock(GetGuideLock());
    return m_pXGuideAlgorithm ? m_pXGuideAlgorithm->GetGraphControlPane(pParent, _("RA:")) : nullptr;
}

GraphControlPane *Mount::GetYGuideAlgorithmControlPane(wxWindow *pParent)
{
    Lock lock(GetGuideLock());
    return m_pYGuideAlgorithm ? m_pYGuideAlgorithm->GetGraphControlPane(pParent, _("DEC:")) : nullptr;
}

ConfigDialogPane *Mount::GetXGuideAlgorithmConfigPane(wxWindow *pParent)
{
    Lock lock(GetGuideLock());
    return m_pXGuideAlgorithm ? m_pXGuideAlgorithm->GetConfigDialogPane(pParent) : nullptr;
}

ConfigDialogPane *Mount::GetYGuideAlgorithmConfigPane(wxWindow *pParent)
{
    Lock lock(GetGuideLock());
    return m_pYGuideAlgorithm ? m_pYGuideAlgorithm->GetConfigDialogPane(pParent) : nullptr;
}

GraphControlPane *Mount::GetGraphControlPane(wxWindow *, const wxString &)
{
    return nullptr;
}

bool Mount::IsBusy()
{
    return m_requestCount > 0;
}

void Mount::IncrementRequestCount()
{
    m_requestCount++;
    QOR_ASSERT(m_requestCount <= 2);
}

void Mount::DecrementRequestCount()
{
    QOR_ASSERT(m_requestCount > 0);
    // Repeats the asserted condition, so the count cannot go negative where the assertion lets
    // execution continue.
    if (m_requestCount > 0)
        m_requestCount--;
}

bool Mount::HasNonGuiMove()
{
    return false;
}

bool Mount::RequiresPrimaryWorker()
{
    return false;
}

bool Mount::HasSetupDialog() const
{
    return false;
}

void Mount::SetupDialog()
{
}

wxString Mount::Name() const
{
    return m_Name;
}

bool Mount::IsStepGuider() const
{
    return false;
}

wxPoint Mount::GetAoPos() const
{
    return wxPoint(0, 0);
}

wxPoint Mount::GetAoMaxPos() const
{
    return wxPoint(0, 0);
}

wxString Mount::DirectionName(GUIDE_DIRECTION direction, const char *const (&names)[5])
{
    if (direction < NONE || direction > WEST)
        return "?";
    // NONE is -1, so subtracting it maps NONE to index 0 and WEST, which is 3, to index 4. The
    // range test above keeps the index within the five names.
    return names[direction - NONE];
}

wxString Mount::DirectionStr(GUIDE_DIRECTION direction)
{
    return DirectionName(direction, {"None", "North", "South", "East", "West"});
}

wxString Mount::DirectionChar(GUIDE_DIRECTION direction)
{
    return DirectionName(direction, {"-", "N", "S", "E", "W"});
}

wxString Mount::PierSideStr(PierSide side, const wxString &unknownText)
{
    switch (side)
    {
    case PIER_SIDE_EAST:
        return _("East");
    case PIER_SIDE_WEST:
        return _("West");
    default:
        return unknownText;
    }
}

wxString Mount::PierSideStr(PierSide side)
{
    return PierSideStr(side, _("Unknown"));
}

bool Mount::IsCalibrated()
{
    // The base Disconnect leaves m_calibrated alone, so a calibration is hidden while the mount is
    // disconnected and can show again on reconnection.
    return IsConnected() && m_calibrated;
}

bool Mount::IsConnected()
{
    return m_connected;
}

bool Mount::Connect()
{
    m_connected = true;
    mountlinks::Frame().RefreshCalibrationField();
    return false;
}

bool Mount::Disconnect()
{
    m_connected = false;
    mountlinks::Frame().RefreshCalibrationField();
    return false;
}

void Mount::ClearHistory()
{
    Lock lock(GetGuideLock());
    if (m_pXGuideAlgorithm)
        m_pXGuideAlgorithm->Reset();
    if (m_pYGuideAlgorithm)
        m_pYGuideAlgorithm->Reset();
}

double Mount::GetDeclination()
{
    // Tests the flag alone, so the calibration's declination is reported even while disconnected.
    return m_calibrated ? m_calDeclination : 0.0;
}

// The outputs are not written, so a caller must look at the result before it uses them.
bool Mount::GetGuideRates(double *, double *)
{
    return true;
}

bool Mount::GetCoordinates(double *, double *, double *)
{
    return true;
}

bool Mount::GetSiteLatLong(double *, double *)
{
    return true;
}

bool Mount::CanSlew()
{
    return false;
}

bool Mount::SlewToCoordinates(double, double)
{
    return true;
}

bool Mount::CanCheckSlewing()
{
    return false;
}

bool Mount::Slewing()
{
    return false;
}

PierSide Mount::SideOfPier()
{
    return PIER_SIDE_UNKNOWN;
}

bool Mount::CanReportPosition()
{
    return false;
}

bool Mount::CanPulseGuide()
{
    return false;
}

wxString Mount::CalibrationSettingsSummary()
{
    return wxEmptyString;
}

bool Mount::CalibrationFlipRequiresDecFlip()
{
    return false;
}

void Mount::SuspendDecGuiding()
{
}

void Mount::RestoreDecGuiding()
{
}

bool Mount::IsDecGuidingOff()
{
    return false;
}

double Mount::GetXAngle()
{
    return IsCalibrated() ? m_xAngle : 0.0;
}

double Mount::GetYAngle()
{
    // With an error of 0 the Y axis lies a quarter turn from X. An X angle of 0.2 and an error of
    // 0.1 give 1.67. The sum is not wrapped, so it can exceed pi.
    return IsCalibrated() ? m_xAngle - m_yAngleError + M_PI / 2.0 : 0.0;
}

double Mount::GetXRate()
{
    return IsCalibrated() ? m_xRate : 0.0;
}

double Mount::GetYRate()
{
    return IsCalibrated() ? m_yRate : 0.0;
}

bool Mount::IsCalibrationAdjusted()
{
    return m_calibrated && m_currentDeclination != m_calDeclination;
}

bool Mount::GetGuidingEnabled() const
{
    return m_guidingEnabled.load();
}

void Mount::SetGuidingEnabled(bool enabled)
{
    m_guidingEnabled.store(enabled);
}

// Treats the offset as a length and a direction. Each axis subtracts its own angle, the X part by
// cosine and the Y part by sine, so axes that are not square to each other are allowed for. With
// an X angle of pi/2 and no error, camera (3, 4) has length 5 and becomes mount (4, -3).
bool Mount::TransformCameraToMount(const Transform &t, const Point &camera, Point &mount, bool log)
{
    if (!camera.IsValid())
    {
        Debug.AddLine("%s", qor::ErrorText("mount", 741, "invalid cameraVectorEndPoint"));
        mount.Invalidate();
        return true;
    }
    double hyp = hypot(camera.X, camera.Y);
    double cameraTheta = (camera.X == 0.0 && camera.Y == 0.0) ? 0.0 : atan2(camera.Y, camera.X);
    double xAngle = cameraTheta - t.xAngle;
    double yAngle = cameraTheta - (t.xAngle + t.yAngleError);
    mount.SetXY(cos(xAngle) * hyp, sin(yAngle) * hyp);
    if (log)
    {
        double mountTheta = (mount.X == 0.0 && mount.Y == 0.0) ? 0.0 : atan2(mount.Y, mount.X);
        Debug.AddLine("CameraToMount -- cameraTheta (%.2f) - m_xAngle (%.2f) = xAngle (%.2f = %.2f)", cameraTheta,
                      t.xAngle, xAngle, Norm(xAngle));
        Debug.AddLine("CameraToMount -- cameraTheta (%.2f) - (m_xAngle (%.2f) + m_yAngleError (%.2f)) = yAngle (%.2f = "
                      "%.2f)",
                      cameraTheta, t.xAngle, t.yAngleError, yAngle, Norm(yAngle));
        Debug.AddLine("CameraToMount -- cameraX=%.2f cameraY=%.2f hyp=%.2f cameraTheta=%.2f mountX=%.2f mountY=%.2f, "
                      "mountTheta=%.2f",
                      camera.X, camera.Y, hyp, cameraTheta, mount.X, mount.Y, mountTheta);
    }
    return false;
}

bool Mount::CameraToMount(const Point &cameraVectorEndpoint, Point &mountVectorEndpoint)
{
    Transform t;
    {
        // Copies both angles in one go, so they belong to the same calibration; the arithmetic and
        // logging then run without the lock.
        Lock lock(GetGuideLock());
        t = Transform{m_xAngle, m_yAngleError};
    }
    return TransformCameraToMount(t, cameraVectorEndpoint, mountVectorEndpoint, true);
}

// Turns the mount direction back by the X angle alone; the Y error only decides whether the axis
// is mirrored. The round trip with CameraToMount is therefore exact for an error of 0 or pi and
// approximate in between. With an X angle of 0, mount (0, 2) becomes camera (0, 2) for error 0 and
// (0, -2) for error pi.
bool Mount::MountToCamera(const Point &mountVectorEndpoint, Point &cameraVectorEndpoint)
{
    if (!mountVectorEndpoint.IsValid())
    {
        Debug.AddLine("%s", qor::ErrorText("mount", 784, "invalid mountVectorEndPoint"));
        cameraVectorEndpoint.Invalidate();
        return true;
    }
    double xAngleCal, yAngleError;
    {
        Lock lock(GetGuideLock());
        xAngleCal = m_xAngle;
        yAngleError = m_yAngleError;
    }
    const Point &m = mountVectorEndpoint;
    double hyp = hypot(m.X, m.Y);
    double mountTheta = (m.X == 0.0 && m.Y == 0.0) ? 0.0 : atan2(m.Y, m.X);
    // Y counter-clockwise from X is the camera's sense; a larger error means a mirrored axis.
    if (fabs(yAngleError) > M_PI / 2.0)
        mountTheta = -mountTheta;
    double xAngle = mountTheta + xAngleCal;
    cameraVectorEndpoint.SetXY(cos(xAngle) * hyp, sin(xAngle) * hyp);
    const Point &c = cameraVectorEndpoint;
    double cameraTheta = (c.X == 0.0 && c.Y == 0.0) ? 0.0 : atan2(c.Y, c.X);
    Debug.AddLine("MountToCamera -- mountTheta (%.2f) + m_xAngle (%.2f) = xAngle (%.2f = %.2f)", mountTheta, xAngleCal,
                  xAngle, Norm(xAngle));
    Debug.AddLine("MountToCamera -- mountX=%.2f mountY=%.2f hyp=%.2f mountTheta=%.2f cameraX=%.2f, cameraY=%.2f "
                  "cameraTheta=%.2f",
                  m.X, m.Y, hyp, mountTheta, c.X, c.Y, cameraTheta);
    return false;
}
