// Setting, saving, clearing, flipping and adjusting a mount's calibration, and the mount's
// lines in the guide-log headers.
#include <cmath>
#include <mutex>

#include <wx/datetime.h>
#include <wx/intl.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "mounts/mount.h"
#include "mounts/mount_links.h"
#include "mounts/scope.h"

namespace {

using Lock = std::lock_guard<GuideLock>;

double Degrees(double radians)
{
    return radians * 180.0 / M_PI;
}

// Going through sine and cosine wraps any finite angle into -180 to 180 degrees, however many
// turns it holds: 190 degrees comes back as -170.
double Norm(double angle)
{
    return atan2(sin(angle), cos(angle));
}

// The finite test rejects infinities and NaN, the comparison zero and negative rates.
bool UsableRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0;
}

// The writer and the reader both build their keys here, so a changed prefix would orphan
// calibrations already saved in profiles.
wxString CalibrationGroup(const wxString &mountClassName)
{
    return "/" + mountClassName + "/calibration/";
}

} // namespace

// Drops only the flag. The angles and rates in memory and the saved profile entries stay, so
// RestoreMountCalibrations() can bring the calibration back.
void Mount::ClearCalibration()
{
    m_calibrated = false;
    mountlinks::Frame().RefreshCalibrationField();
}

// Angles and declination are in radians. Returns true on failure, before any member or saved value
// has changed, and false on success.
bool Mount::SetCalibration(double xAngle, double yAngle, double xRate, double yRate, double declination,
                           PierSide pierSide)
{
    Debug.AddLine("Mount::SetCalibration (%s) -- xAngle=%.1f yAngle=%.1f xRate=%.4f yRate=%.4f dec=%.1f pierSide=%d",
                  GetMountClassName(), Degrees(xAngle), Degrees(yAngle), xRate, yRate, declination, int(pierSide));

    // A zero, infinite or undefined rate would turn every later pulse length into nonsense.
    if (!UsableRate(xRate) || !UsableRate(yRate) || !std::isfinite(xAngle) || !std::isfinite(yAngle) ||
        !std::isfinite(declination))
    {
        Debug.AddLine("%s", ERROR_INFO("invalid calibration values, calibration not changed"));
        return true;
    }

    {
        // Move() reads the angles and rates under this same lock, so a guide step sees the old set
        // or the new one, not a mixture.
        Lock lock(GetGuideLock());
        m_yRate = yRate;
        // m_calXRate keeps the rate as calibrated, while m_xRate is the working copy that
        // AdjustCalibrationForScopePointing() rescales.
        m_calXRate = m_xRate = xRate;
        m_xAngle = xAngle;
        m_calDeclination = m_currentDeclination = declination;
        m_calPierSide = pierSide;
        // Stores how far the Y axis is from perpendicular to X. With x=10 and y=100 degrees the
        // error is 0, with y=95 it is 5, and with y=-80 it is 180 in size, meaning a mirrored Y
        // axis.
        m_yAngleError = Norm(xAngle - yAngle + M_PI / 2.0);
    }

    Debug.AddLine("Mount::SetCalibration (%s) -- sets m_xAngle=%.1f m_yAngleError=%.1f", GetMountClassName(),
                  Degrees(m_xAngle), Degrees(m_yAngleError));

    m_calibrated = true;
    mountlinks::Frame().RefreshCalibrationField();

    // Flips come through here too, so a flipped calibration also replaces the saved one.
    WriteCalibration(xAngle, yAngle, xRate, yRate, declination, pierSide);
    return false;
}

// Saves the values as passed, in radians, with the Y angle itself and not the derived error,
// because reading feeds them back into SetCalibration().
void Mount::WriteCalibration(double xAngle, double yAngle, double xRate, double yRate, double declination,
                             PierSide pierSide)
{
    wxString prefix = CalibrationGroup(GetMountClassName());
    pConfig->Profile.SetString(prefix + "timestamp", wxDateTime::Now().Format("%c"));
    pConfig->Profile.SetDouble(prefix + "xAngle", xAngle);
    pConfig->Profile.SetDouble(prefix + "yAngle", yAngle);
    pConfig->Profile.SetDouble(prefix + "xRate", xRate);
    pConfig->Profile.SetDouble(prefix + "yRate", yRate);
    pConfig->Profile.SetDouble(prefix + "declination", declination);
    pConfig->Profile.SetInt(prefix + "pierSide", int(pierSide));
}

// Returns true when a calibration was found, the opposite sense to SetCalibration(). The timestamp
// entry marks presence: without it `cal` is left untouched, while any other missing entry gets a
// default.
bool ReadMountCalibration(const wxString &mountClassName, Calibration &cal)
{
    wxString prefix = CalibrationGroup(mountClassName);
    if (!pConfig->Profile.HasEntry(prefix + "timestamp"))
        return false;
    cal.timestamp = pConfig->Profile.GetString(prefix + "timestamp", wxEmptyString);
    cal.xRate = pConfig->Profile.GetDouble(prefix + "xRate", 1.0);
    cal.yRate = pConfig->Profile.GetDouble(prefix + "yRate", 1.0);
    cal.xAngle = pConfig->Profile.GetDouble(prefix + "xAngle", 0.0);
    // Together with the X default of 0, this gives perpendicular axes and a Y angle error of 0.
    cal.yAngle = pConfig->Profile.GetDouble(prefix + "yAngle", M_PI / 2.0);
    cal.declination = pConfig->Profile.GetDouble(prefix + "declination", 0.0);
    cal.pierSide = PierSideFromInt(pConfig->Profile.GetInt(prefix + "pierSide", int(PIER_SIDE_UNKNOWN)));
    return true;
}

// A mount that is null or has no saved calibration is skipped. Saved values that SetCalibration()
// rejects leave that mount as it was.
void RestoreMountCalibrations()
{
    for (Mount *mount : {pMount, pSecondaryMount})
    {
        Calibration cal;
        if (mount && ReadMountCalibration(mount->GetMountClassName(), cal))
            mount->SetCalibration(cal.xAngle, cal.yAngle, cal.xRate, cal.yRate, cal.declination, cal.pierSide);
    }
}

// Turns the calibration around for the other side of the pier. Returns true, with nothing changed,
// when there is no calibration to flip.
bool Mount::FlipCalibration()
{
    if (!IsCalibrated())
    {
        Debug.AddLine("%s", qor::ErrorText("mount", 531, "cannot flip if not calibrated"));
        return true;
    }

    double origX = GetXAngle();
    double origY = GetYAngle();
    bool decFlipRequired = CalibrationFlipRequiresDecFlip();
    PierSide priorSide = m_calPierSide;

    Debug.AddLine("FlipCalibration before: x=%.1f, y=%.1f decFlipRequired=%d sideOfPier=%s", Degrees(origX),
                  Degrees(origY), decFlipRequired, PierSideStr(priorSide));

    double newX = origX + M_PI;
    // X always turns half a circle, Y only if the mount needs it. From x=10, y=100 degrees, X
    // becomes -170. Leaving Y at 100 gives an angle error of 180 in size, while turning it to -80
    // keeps the error at 0.
    double newY = decFlipRequired ? origY + M_PI : origY;
    Debug.AddLine("FlipCalibration pre-normalize: x=%.1f, y=%.1f", Degrees(newX), Degrees(newY));
    newX = Norm(newX);
    newY = Norm(newY);

    // An unknown side has no opposite and stays unknown, though the angles are still flipped.
    PierSide newSide = priorSide == PIER_SIDE_EAST   ? PIER_SIDE_WEST
                       : priorSide == PIER_SIDE_WEST ? PIER_SIDE_EAST
                                                     : PIER_SIDE_UNKNOWN;
    Debug.AddLine("FlipCalibration after: x=%.1f, y=%.1f sideOfPier=%s", Degrees(newX), Degrees(newY),
                  PierSideStr(newSide));

    // The calibrated X rate goes with the calibrated declination. SetCalibration() stores the two
    // as a pair, so a rate compensated for another declination would corrupt later compensation.
    SetCalibration(newX, newY, m_calXRate, m_yRate, m_calDeclination, newSide);

    mountlinks::Frame().SetStatusText(wxString::Format(_("CAL: %s(%.f,%.f)->%s(%.f,%.f)"),
                                                       PierSideStr(priorSide, wxEmptyString), Degrees(origX),
                                                       Degrees(origY), PierSideStr(newSide, wxEmptyString),
                                                       Degrees(newX), Degrees(newY)),
                                      0);
    return false;
}

// Fits the calibration to where the telescope points now: first the X rate for declination, then
// the pier side.
void Mount::AdjustCalibrationForScopePointing()
{
    Scope *source = pPointingSource;
    if (!source)
    {
        // Nothing reports where the telescope points (an AO alone): keep the calibration.
        Debug.AddLine("AdjustCalibrationForScopePointing (%s): no pointing source, calibration unchanged",
                      GetMountClassName());
        return;
    }

    Mount *pointing = source;
    double dec = pointing->GetDeclination();
    PierSide side = pointing->SideOfPier();

    Debug.AddLine("AdjustCalibrationForScopePointing (%s): current dec=%.1f pierSide=%d, cal dec=%.1f pierSide=%d",
                  GetMountClassName(), Degrees(dec), int(side), Degrees(m_calDeclination), int(m_calPierSide));

    if (dec != m_calDeclination)
    {
        // Beyond 60 degrees the cosine falls below 0.5, and dividing by it would magnify any error
        // in the measured rate.
        if (fabs(m_calDeclination) > M_PI / 3.0)
        {
            Debug.AddLine("skipping declination adjustment: initial calibration too far from equator");
        }
        else
        {
            // Scales back to the equator, then out to the current declination: a rate of 10
            // measured at 0 degrees becomes 5 at 60. Starting from m_calXRate keeps repeated calls
            // from compounding.
            double newRate = m_calXRate / cos(m_calDeclination) * cos(dec);
            {
                Lock lock(GetGuideLock());
                m_xRate = newRate;
                m_currentDeclination = dec;
            }
            Debug.AddLine("Dec comp: XRate %.4f -> %.4f for dec %.2f -> dec %.2f", m_calXRate, newRate,
                          m_calDeclination, dec);
            mountlinks::Frame().RefreshCalibrationField();
        }
    }

    // Both sides must be known and opposite. An unknown side on either end does not cause a flip.
    if ((side == PIER_SIDE_EAST && m_calPierSide == PIER_SIDE_WEST) ||
        (side == PIER_SIDE_WEST && m_calPierSide == PIER_SIDE_EAST))
    {
        Debug.AddLine("Guiding starts on opposite side of pier: calibration data side is %s, current side is %s",
                      PierSideStr(m_calPierSide), PierSideStr(side));
        FlipCalibration();
    }
}

wxString Mount::GetSettingsSummary()
{
    // The position in this table must match the integer value that Algorithm() returns, so a new
    // algorithm needs its name at that index.
    static const char *const algorithmNames[] = {"None", "Hysteresis", "Lowpass", "Lowpass2", "Resist Switch"};

    wxString calibration = "not calibrated";
    if (IsCalibrated())
        calibration = wxString::Format("xAngle = %.1f, xRate = %.4f, yAngle = %.1f, yRate = %.4f", Degrees(GetXAngle()),
                                       GetXRate(), Degrees(GetYAngle()), GetYRate());

    wxString declination = "Unknown";
    PierSide side = PIER_SIDE_UNKNOWN;
    if (Scope *source = pPointingSource)
    {
        Mount *m = static_cast<Mount *>(source);
        double ra, dec, st;
        // GetCoordinates() returns true on failure, which leaves "Unknown". Its declination is
        // printed as degrees without conversion, unlike the radians from GetDeclination().
        if (!m->GetCoordinates(&ra, &dec, &st))
            declination = wxString::Format("%0.1f deg", dec);
        side = m->SideOfPier();
    }

    wxString s = wxString::Format("%s = %s,%s connected, guiding %s, %s, Dec = %s, Pier side = %s\n",
                                  IsStepGuider() ? "AO" : "Mount", m_Name, IsConnected() ? " " : " not",
                                  GetGuidingEnabled() ? "enabled" : "disabled", calibration, declination,
                                  PierSideStr(side));

    // Move() runs the algorithms under this lock, so their settings are not read in the middle of
    // a guide step.
    Lock lock(GetGuideLock());
    for (int axis = 0; axis < 2; ++axis)
    {
        GuideAlgorithm *algorithm = axis == 0 ? m_pXGuideAlgorithm : m_pYGuideAlgorithm;
        int type = algorithm ? int(algorithm->Algorithm()) : 0;
        // A value outside the table falls back to "None" instead of indexing past its end.
        const char *name = type >= 0 && type < 5 ? algorithmNames[type] : "None";
        // The format has no line break of its own, so a missing algorithm supplies one to keep the
        // X and Y lines apart.
        s += wxString::Format("%s guide algorithm = %s, %s", axis == 0 ? "X" : "Y", name,
                              algorithm ? algorithm->GetSettingsSummary() : wxString("\n"));
    }
    return s;
}
