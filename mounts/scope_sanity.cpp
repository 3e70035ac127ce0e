// The checks run on every new telescope calibration, and the alert that points to the details.
#include <cmath>

#include <wx/intl.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "mounts/calsanity_dialog.h"
#include "mounts/mount_links.h"
#include "mounts/scope.h"

namespace {

// Brings an angle in radians into the range from -pi up to, but not including, pi by removing
// whole turns. For 3*pi/2 the floor gives 1, one turn is subtracted and -pi/2 remains; exactly pi
// becomes -pi.
double NormAngle(double a)
{
    return a - 2.0 * M_PI * floor((a + M_PI) / (2.0 * M_PI));
}

// These words are part of the stored setting names. Changing one would make the user's earlier
// choice for that warning unreachable, and the warning would be enabled again.
const char *IssueKeyWord(CALIBRATION_ISSUE issue)
{
    switch (issue)
    {
    case CALIBRATION_ISSUE_STEPS:
        return "Steps";
    case CALIBRATION_ISSUE_ANGLE:
        return "Angle";
    case CALIBRATION_ISSUE_RATES:
        return "Rates";
    case CALIBRATION_ISSUE_DIFF:
        return "Diff";
    default:
        return "Bogus";
    }
}

wxString IssueAlertText(CALIBRATION_ISSUE issue)
{
    switch (issue)
    {
    case CALIBRATION_ISSUE_STEPS:
        return _("Calibration is based on very few steps, so accuracy is questionable");
    case CALIBRATION_ISSUE_ANGLE:
        return _("Calibration computed RA/Dec axis angles that are questionable");
    case CALIBRATION_ISSUE_RATES:
        return _("The RA and Dec rates vary by an unexpected amount");
    case CALIBRATION_ISSUE_DIFF:
        return _("This calibration is substantially different from the previous one - have you changed "
                 "configurations?");
    default:
        return wxEmptyString;
    }
}

} // namespace

// Returns how far the two axes are from a right angle, in degrees from 0 to 90, whichever side the
// Dec axis lies on. With 170 and -95 degrees the difference of 265 wraps to -95, its size is 95
// and the result is 5. Without the wrap it would be 175.
double CalibrationNonOrthogonality(double xAngle, double yAngle)
{
    return fabs(fabs(NormAngle(xAngle - yAngle)) - M_PI / 2.0) * 180.0 / M_PI;
}

// The key carries the profile id because it is kept in the global settings: silencing a warning in
// profile 3 writes /Confirm/3/CalWarning_Steps and leaves other profiles alone.
wxString Scope::CalibrationWarningKey(CALIBRATION_ISSUE issue)
{
    return wxString::Format("/Confirm/%d/CalWarning_%s", pConfig->m_currentProfileId, IssueKeyWord(issue));
}

void Scope::SetCalibrationWarningEnabled(CALIBRATION_ISSUE issue, bool enabled)
{
    pConfig->Global.SetBoolean(CalibrationWarningKey(issue), enabled);
}

bool Scope::IsCalibrationWarningEnabled(CALIBRATION_ISSUE issue)
{
    // A warning that was never switched off counts as enabled.
    return pConfig->Global.GetBoolean(CalibrationWarningKey(issue), true);
}

// The timestamp tells whether a calibration was saved. When it is empty the method returns false
// and leaves the other fields of cal untouched. CheckCalibrationSanity uses the same sign to
// recognise a missing previous calibration.
bool Scope::ReadSavedCalibration(SavedCalibration &cal)
{
    cal.timestamp = pConfig->Profile.GetString("/scope/calibration/timestamp", wxEmptyString);
    if (cal.timestamp.empty())
        return false;
    wxString prefix = "/" + GetMountClassName() + "/calibration/";
    cal.xRate = pConfig->Profile.GetDouble(prefix + "xRate", 1.0);
    cal.yRate = pConfig->Profile.GetDouble(prefix + "yRate", 1.0);
    cal.xAngle = pConfig->Profile.GetDouble(prefix + "xAngle", 0.0);
    cal.yAngle = pConfig->Profile.GetDouble(prefix + "yAngle", 0.0);
    cal.declination = pConfig->Profile.GetDouble(prefix + "declination", 0.0);
    cal.pierSide = pConfig->Profile.GetInt(prefix + "pierSide", PIER_SIDE_UNKNOWN);
    return true;
}

// Reports at most one issue, the first found in the order steps, angle, rates, difference. The
// result stays in m_lastSanityIssue, from where ShowSanityDialog takes it later.
void Scope::CheckCalibrationSanity(const SavedCalibration &previous, const SavedCalibration &current, int raSteps,
                                   int decSteps)
{
    m_lastSanityIssue = CALIBRATION_ISSUE_NONE;
    wxString detail;

    // Four steps on each axis are enough; three on either one end the checks, since angles and
    // rates from so few steps prove little.
    if (raSteps < 4 || decSteps < 4)
    {
        m_lastSanityIssue = CALIBRATION_ISSUE_STEPS;
        detail = wxString::Format("Actual RA calibration steps = %d, Dec calibration steps = %d", raSteps, decSteps);
    }
    else
    {
        double nonOrtho = CalibrationNonOrthogonality(current.xAngle, current.yAngle);
        if (nonOrtho > 10.0)
        {
            m_lastSanityIssue = CALIBRATION_ISSUE_ANGLE;
            detail = wxString::Format("Non-orthogonality = %0.3f", nonOrtho);
        }
        else if (current.declination != 0.0 && current.yRate != 0.0 && fabs(current.declination) <= M_PI / 3.0)
        {
            // The RA rate is expected to shrink with the cosine of the declination. At 60 degrees,
            // the highest declination tested, the expected ratio is 0.5, so an actual ratio of 0.6
            // passes and 0.75 is reported.
            double expectedRatio = cos(current.declination);
            double actualRatio = current.xRate / current.yRate;
            if (fabs(expectedRatio - actualRatio) > 0.2)
            {
                m_lastSanityIssue = CALIBRATION_ISSUE_RATES;
                detail = wxString::Format("Expected ratio at dec=%0.1f is %0.3f, actual is %0.3f",
                                          current.declination * 180.0 / M_PI, expectedRatio, actualRatio);
            }
        }
        if (m_lastSanityIssue == CALIBRATION_ISSUE_NONE && !previous.timestamp.empty())
        {
            // A zero rate cannot be a divisor, so it is handled apart: it differs from any
            // previous rate that was not zero.
            if (current.yRate == 0.0)
            {
                if (previous.yRate != 0.0)
                    m_lastSanityIssue = CALIBRATION_ISSUE_DIFF;
            }
            else if (fabs(1.0 - previous.yRate / current.yRate) > 0.2)
            {
                m_lastSanityIssue = CALIBRATION_ISSUE_DIFF;
                // The log shows current over previous, the inverse of the ratio tested above. A
                // rate going from 10 to 8 gives 1.25 in the test, which is reported, and 0.800 in
                // the log.
                detail = wxString::Format("Current/previous Dec rate ratio is %0.3f", current.yRate / previous.yRate);
            }
        }
    }

    if (m_lastSanityIssue == CALIBRATION_ISSUE_NONE)
    {
        Debug.AddLine("Calibration passed sanity checks...");
        return;
    }

    wxString alertMsg = IssueAlertText(m_lastSanityIssue);
    if (IsCalibrationWarningEnabled(m_lastSanityIssue))
        mountlinks::Frame().AlertWithButton(alertMsg, _("Details..."), &Scope::DetailsAction, m_id,
                                            wxICON_EXCLAMATION);
    else
        Debug.AddLine("Alert detected in scope calibration but not shown to user - suppressed message was: %s",
                      alertMsg);
    // The numbers are logged even when the user has silenced the alert.
    Debug.AddLine("Calibration alert details: %s", detail);
}

// The alert may be answered after the telescope has gone: it names the telescope by id.
void Scope::DetailsAction(long id)
{
    if (Scope *scope = FromId(id))
        scope->ShowSanityDialog();
}

void Scope::ShowSanityDialog()
{
    MountFrameLink &frame = mountlinks::Frame();
    if (CalSanityDialog *old = frame.GetSanityDialog())
    {
        // The frame forgets the old dialog before it is destroyed, so it does not keep a pointer
        // to a window that is going away.
        frame.SetSanityDialog(nullptr);
        old->Destroy();
    }
    SavedCalibration newCal;
    // The new calibration is read from the profile, while the previous one and the step counts
    // come from members of this telescope.
    ReadSavedCalibration(newCal);
    auto *dialog = new CalSanityDialog(frame.DialogParent(), m_previousCalibration, newCal, m_raStepCount,
                                       m_decStepCount, m_lastSanityIssue, this);
    frame.SetSanityDialog(dialog);
    dialog->Show();
}
