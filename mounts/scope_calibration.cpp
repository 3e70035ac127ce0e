// The telescope calibration: one step per frame, walking the star west and back, clearing
// declination backlash, north and back, nudging it home, then storing and checking the result.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include <wx/intl.h>

#include "cameras/camera.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/qor_assert.h"
#include "mounts/mount_links.h"
#include "mounts/scope.h"

namespace {

// The count is tested before it is raised, so a leg may send 61 pulses (counts 0 to 60) and fails
// on the following frame if the star is still short of its distance. The west, backlash and north
// legs each start again from 0.
const int MAX_CALIBRATION_STEPS = 60;
const double BACKLASH_DISTANCE = 3.0;
const int MAX_NUDGES = 3;
const double NUDGE_TOLERANCE = 2.0;

// Into [-pi, pi).
double NormAngle(double a)
{
    // The floor counts the whole turns to remove, so inputs several turns out are handled too. For
    // 3*pi/2 it is floor(2.5*pi / (2*pi)) = 1, giving -pi/2; pi itself comes out as -pi.
    return a - 2.0 * M_PI * floor((a + M_PI) / (2.0 * M_PI));
}

double Degrees(double radians)
{
    return radians * 180.0 / M_PI;
}

// floor(amount / rate) as a pulse length: 0 for a rate that is not positive and finite, never
// past the int range.
int PulseFor(double amount, double rate)
{
    // Written as a negated comparison so that a NaN rate is refused as well. For a usable rate, 10
    // pixels at 0.03 pixels per ms gives floor(333.3) = 333 ms.
    if (!(rate > 0.0) || !std::isfinite(rate))
        return 0;
    double ms = floor(amount / rate);
    if (!std::isfinite(ms) || ms < 0.0)
        return 0;
    // The limit is tested before the cast because converting a double outside the int range is
    // undefined.
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

// The pulse time a return leg gives back: steps x step length, worked in 64 bits because a
// long calibration step times many steps passes the int range; it is then held at the most
// the field can carry rather than wrapping to a negative time that skips the leg.
int ReturnLegMs(int stepMs, int steps)
{
    int64_t total = int64_t(stepMs) * steps;
    return int(std::clamp<int64_t>(total, 0, INT_MAX));
}

// The number of pulses of `pulseMs` (never below the calibration step, so at least 1 ms)
// that give back `leftMs`, rounded up without passing the int range on the way.
int ReturnLegSteps(int leftMs, int pulseMs)
{
    // With 13000 ms left and pulses of 3000 ms this is 15999 / 3000 = 5: four full pulses and one
    // of 1000 ms. The pulse must not be 0, which RecenterPulse ensures by its lower limit.
    return int((int64_t(leftMs) + pulseMs - 1) / pulseMs);
}

// The calibration distance without rounding.
double CalibrationDistance()
{
    if (!pCamera)
        return 25.0;
    // Five percent of the frame height, so small sensors need less travel: 400 rows give 20
    // pixels, and from 500 rows up the limit of 25 applies.
    return std::min(25.0, 0.05 * pCamera->FullSize.GetHeight());
}

} // namespace

// Also resets the state machine, so callers that want a calibration running must set the state
// after this call, as BeginCalibration does.
void Scope::ClearCalibration()
{
    Mount::ClearCalibration();
    m_calibrationState = CALIBRATION_STATE_CLEARED;
}

// Arms the state machine and returns true on failure; no move is sent from here. The lock position
// is kept as the target of the final nudges, while the leg origin is left invalid so that the
// first call of UpdateCalibrationState takes it from the star position of that frame.
bool Scope::BeginCalibration(const Point &currentPosition)
{
    if (!IsConnected())
    {
        Debug.AddLine("%s", qor::ErrorText("scope", 838, "Not connected"));
        return true;
    }
    if (!currentPosition.IsValid())
    {
        Debug.AddLine("%s", qor::ErrorText("scope", 843, "Must have a valid lock position"));
        return true;
    }
    ClearCalibration();
    m_stepCount = 0;
    m_calibrationOrigin = currentPosition;
    m_legOrigin.Invalidate();
    m_calibrationState = CALIBRATION_STATE_GO_WEST;
    return false;
}

// Chooses the pulse length for a return leg. Without fast recentering it equals the outward step;
// with it, the pulse covers the guider's largest move at the rate just measured, within the limits
// below.
int Scope::RecenterPulse(double rate, int maxDuration)
{
    if (!mountlinks::Guider().GetFastRecenterEnabled())
        return m_calibrationDuration;
    int pulse = PulseFor(mountlinks::Guider().GetMaxMovePixels(), rate);
    if (pulse > maxDuration)
        pulse = maxDuration;
    // Applied after the upper limit, so the calibration step wins when the two conflict: a
    // computed 2142 ms with a maximum of 1000 and a step of 1500 ends as 1500. It also replaces
    // the 0 that PulseFor returns for an unusable rate.
    if (pulse < m_calibrationDuration)
        pulse = m_calibrationDuration;
    return pulse;
}

// Returns true in every case so that a step can report and leave in one statement. The message is
// passed untranslated to the log and the server and translated only for the alert; the reason goes
// to the debug log alone.
bool Scope::CalibrationFailed(const wxString &message, const wxString &reason)
{
    mountlinks::Frame().Alert(wxGetTranslation(message), wxICON_EXCLAMATION);
    mountlinks::GuideLog().CalibrationFailed(this, message);
    mountlinks::Server().NotifyCalibrationFailed(this, message);
    Debug.AddLine("%s", reason);
    ClearCalibration();
    return true;
}

// Takes the star position of one frame and schedules at most one move, so the effect of each pulse
// is seen in a later call. A leg that has reached its goal falls through to the next one, which
// can then send its first pulse from the same frame. Returns true only when the calibration
// failed.
bool Scope::UpdateCalibrationState(const Point &currentPosition)
{
    const Point &P = currentPosition;
    wxString statusMessage; // field 0: progress
    wxString resultMessage; // field 1: what a leg found

    if (!m_legOrigin.IsValid())
    {
        m_legOrigin = P;
        Debug.AddLine("Scope::UpdateCalibrationstate: starting location = %.2f,%.2f", P.X, P.Y);
    }

    // Offsets are measured from the start of the current leg. Where a leg sets a new origin
    // further down, these values must be zeroed with it, because the following cases use them in
    // the same call.
    double dX = m_legOrigin.dX(P);
    double dY = m_legOrigin.dY(P);
    double dist = m_legOrigin.Distance(P);
    double D = CalibrationDistance();
    MountFrameLink &frame = mountlinks::Frame();
    MountGuideLogLink &log = mountlinks::GuideLog();

    switch (m_calibrationState)
    {
    // BeginCalibration must have moved the state on before frames are fed in here.
    case CALIBRATION_STATE_CLEARED:
        QOR_ASSERT(false);
        break;

    case CALIBRATION_STATE_GO_WEST:
        log.CalibrationStep(this, "West", m_stepCount, dX, dY, P, dist);
        if (dist < D)
        {
            if (m_stepCount++ > MAX_CALIBRATION_STEPS)
                return CalibrationFailed("RA Calibration Failed: star did not move enough",
                                         qor::ErrorText("scope", 955, "RA calibration failed"));
            statusMessage = wxString::Format(_("West step %3d"), m_stepCount);
            frame.ScheduleCalibrationMove(this, WEST, m_calibrationDuration);
            break;
        }
        // Angle and rate come from the straight line between the leg's first and last positions.
        // The rate is in pixels per ms of pulse time: 26 pixels after 13 steps of 1000 ms is
        // 0.002.
        m_measuredXAngle = m_legOrigin.Angle(P);
        m_measuredXRate = dist / (double(m_calibrationDuration) * m_stepCount);
        Debug.AddLine("WEST calibration completes with steps=%d angle=%.1f rate=%.4f", m_stepCount,
                      Degrees(m_measuredXAngle), m_measuredXRate);
        resultMessage = wxString::Format(_("angle=%.1f rate=%.4f"), Degrees(m_measuredXAngle), m_measuredXRate);
        // Saved now because m_stepCount is about to become the countdown of the east leg, while
        // the sanity check at the end needs the number of west steps.
        m_raStepCount = m_stepCount;
        log.CalibrationDirectionComplete(this, "West", m_measuredXAngle, m_measuredXRate);

        // The return leg is planned as pulse time, not as a number of equal steps, so it gives
        // back the time spent going west even when the recenter pulse is longer than a calibration
        // step. The rate must already be measured, since the pulse length is derived from it.
        m_recenterLeftMs = ReturnLegMs(m_calibrationDuration, m_stepCount);
        m_recenterPulseMs = RecenterPulse(m_measuredXRate, GetMaxRaDuration());
        m_stepCount = ReturnLegSteps(m_recenterLeftMs, m_recenterPulseMs);
        m_calibrationState = CALIBRATION_STATE_GO_EAST;
        Debug.AddLine("Falling Through to state GO_EAST");
        [[fallthrough]];

    case CALIBRATION_STATE_GO_EAST:
        log.CalibrationStep(this, "East", m_stepCount, dX, dY, P, dist);
        if (m_recenterLeftMs > 0)
        {
            // The last pulse is cut to what remains, so the leg does not give back more time than
            // was sent.
            int amount = std::min(m_recenterPulseMs, m_recenterLeftMs);
            statusMessage = wxString::Format(_("East step %3d"), m_stepCount);
            m_recenterLeftMs -= amount;
            m_stepCount--;
            m_lastStepLocation = P;
            frame.ScheduleCalibrationMove(this, EAST, amount);
            break;
        }
        m_stepCount = 0;
        dX = dY = dist = 0.0;
        m_legOrigin = P;
        // With declination guiding off there is nothing to measure on that axis: its angle is
        // taken as 90 degrees from the X angle and its rate is set to the not-calibrated marker.
        // The break leaves storing the result to the next call.
        if (GetDecGuideMode() == DEC_GUIDE_OFF)
        {
            m_measuredYAngle = NormAngle(m_measuredXAngle + M_PI / 2.0);
            m_measuredYRate = DEC_NOT_CALIBRATED_RATE;
            m_calibrationState = CALIBRATION_STATE_COMPLETE;
            break;
        }
        m_calibrationState = CALIBRATION_STATE_CLEAR_BACKLASH;
        Debug.AddLine("Falling Through to state CLEAR_BACKLASH");
        [[fallthrough]];

    case CALIBRATION_STATE_CLEAR_BACKLASH:
        log.CalibrationStep(this, "Backlash", m_stepCount, dX, dY, P, dist);
        // North pulses are sent until the star has really moved, so that slack in the declination
        // gears does not count as pulse time in the north rate. These pulses are not part of the
        // south leg's budget, which covers the north leg only.
        if (dist < BACKLASH_DISTANCE)
        {
            if (m_stepCount++ > MAX_CALIBRATION_STEPS)
                return CalibrationFailed("Backlash Clearing Failed: star did not move enough",
                                         qor::ErrorText("scope", 1046, "Clear backlash failed"));
            statusMessage = wxString::Format(_("Clear backlash step %3d"), m_stepCount);
            frame.ScheduleCalibrationMove(this, NORTH, m_calibrationDuration);
            break;
        }
        // Count and distance restart here, otherwise the pixels and pulses used up on backlash
        // would enter the north measurement.
        m_stepCount = 0;
        dX = dY = dist = 0.0;
        m_legOrigin = P;
        m_calibrationState = CALIBRATION_STATE_GO_NORTH;
        Debug.AddLine("Falling Through to state GO_NORTH");
        [[fallthrough]];

    case CALIBRATION_STATE_GO_NORTH: {
        log.CalibrationStep(this, "North", m_stepCount, dX, dY, P, dist);
        if (dist < D)
        {
            if (m_stepCount++ > MAX_CALIBRATION_STEPS)
                return CalibrationFailed("DEC Calibration Failed: star did not move enough",
                                         qor::ErrorText("scope", 1074, "Dec calibration failed"));
            statusMessage = wxString::Format(_("North step %3d"), m_stepCount);
            frame.ScheduleCalibrationMove(this, NORTH, m_calibrationDuration);
            break;
        }

        // The two points are swapped compared with the west leg, so this angle is taken in the
        // opposite sense to the X angle.
        double measured = P.Angle(m_legOrigin);
        double pulseTime = double(m_calibrationDuration) * m_stepCount;
        if (m_assumeOrthogonal)
        {
            // Only two directions are perpendicular to the X axis; the one nearer to the measured
            // angle is used. With X at 10 degrees and 95 measured, the candidates are 100 and -80,
            // and 100 wins by 5 degrees against 175. The differences are normalised so that angles
            // on either side of 180 degrees compare as close.
            double a1 = NormAngle(m_measuredXAngle + M_PI / 2.0);
            double a2 = NormAngle(m_measuredXAngle - M_PI / 2.0);
            m_measuredYAngle = fabs(NormAngle(a1 - measured)) < fabs(NormAngle(a2 - measured)) ? a1 : a2;
            // Only the part of the movement along the chosen axis counts towards the rate: 20
            // pixels measured 5 degrees off the axis count as 19.92.
            double decDist = cos(measured - m_measuredYAngle) * dist;
            m_measuredYRate = decDist / pulseTime;
            Debug.AddLine("Assuming orthogonal axes: measured Y angle = %.1f, X angle = %.1f, orthogonal = %.1f, %.1f, "
                          "best = %.1f, dist = %.2f, dec_dist = %.2f",
                          Degrees(measured), Degrees(m_measuredXAngle), Degrees(a1), Degrees(a2),
                          Degrees(m_measuredYAngle), dist, decDist);
        }
        else
        {
            m_measuredYAngle = measured;
            m_measuredYRate = dist / pulseTime;
        }
        Debug.AddLine("NORTH calibration completes with angle=%.1f rate=%.4f", Degrees(m_measuredYAngle),
                      m_measuredYRate);
        resultMessage = wxString::Format(_("angle=%.1f rate=%.4f"), Degrees(m_measuredYAngle), m_measuredYRate);
        m_decStepCount = m_stepCount;
        log.CalibrationDirectionComplete(this, "North", m_measuredYAngle, m_measuredYRate);

        // Planned like the east leg, but from the north steps, the declination rate and the
        // declination pulse limit.
        m_recenterLeftMs = ReturnLegMs(m_calibrationDuration, m_stepCount);
        m_recenterPulseMs = RecenterPulse(m_measuredYRate, GetMaxDecDuration());
        m_stepCount = ReturnLegSteps(m_recenterLeftMs, m_recenterPulseMs);
        m_calibrationState = CALIBRATION_STATE_GO_SOUTH;
        Debug.AddLine("Falling Through to state GO_SOUTH");
    }
        [[fallthrough]];

    case CALIBRATION_STATE_GO_SOUTH:
        log.CalibrationStep(this, "South", m_stepCount, dX, dY, P, dist);
        if (m_recenterLeftMs > 0)
        {
            int amount = std::min(m_recenterPulseMs, m_recenterLeftMs);
            statusMessage = wxString::Format(_("South step %3d"), m_stepCount);
            m_recenterLeftMs -= amount;
            m_stepCount--;
            // Overwritten before each south pulse, so after the leg it holds the position from
            // just before the last one. The nudging compares against it.
            m_lastStepLocation = P;
            frame.ScheduleCalibrationMove(this, SOUTH, amount);
            break;
        }
        // The return leg is over: m_stepCount counts the nudges from here.
        if (m_stepCount <= MAX_NUDGES && P.Distance(m_calibrationOrigin) > NUDGE_TOLERANCE)
        {
            // The calibration is not stored yet, so the camera-to-mount conversion uses axes built
            // from the angles just measured. The second value is 0 when the Y angle is exactly 90
            // degrees ahead of the X angle.
            Transform measuredAxes{m_measuredXAngle, NormAngle(m_measuredXAngle - m_measuredYAngle + M_PI / 2.0)};
            Point lastSouth, current;
            TransformCameraToMount(measuredAxes, m_lastStepLocation - m_calibrationOrigin, lastSouth, false);
            TransformCameraToMount(measuredAxes, P - m_calibrationOrigin, current, false);
            double lastSouthDistance = lastSouth.Y;
            double decAmt = current.Y;
            Debug.AddLine("Final nudging, decAmt = %.3f, lastSouthDistance = %.3f", decAmt, lastSouthDistance);
            // The product is positive while the star is on the same declination side of the origin
            // as before the last south pulse. A change of sign means the target was crossed, and
            // no further nudge is sent: 4.0 before and 2.5 now gives 10 and a nudge, 1.0 and -2.5
            // gives -2.5 and ends it.
            if (decAmt * lastSouthDistance > 0.0)
            {
                // The nudge covers the remaining declination offset, limited to the guider's
                // largest move: 2.5 pixels at 0.003 pixels per ms is 833 ms.
                double amount = std::min(fabs(decAmt), double(mountlinks::Guider().GetMaxMovePixels()));
                int pulse = PulseFor(amount, m_measuredYRate);
                Debug.AddLine("Sending NudgeSouth pulse of duration %d ms", pulse);
                m_stepCount++;
                statusMessage = wxString::Format(_("Final Nudge South %3d"), m_stepCount);
                frame.ScheduleCalibrationMove(this, SOUTH, pulse);
                break;
            }
        }
        Debug.AddLine("Final nudging status: Current loc = {%.3f,%.3f}, targeting {%.3f,%.3f}", P.X, P.Y,
                      m_calibrationOrigin.X, m_calibrationOrigin.Y);
        // Reached when the star is close enough, the nudges are used up or the target was crossed.
        // A remaining offset does not fail the calibration.
        m_calibrationState = CALIBRATION_STATE_COMPLETE;
        Debug.AddLine("Falling Through to state CALIBRATION_COMPLETE");
        [[fallthrough]];

    case CALIBRATION_STATE_COMPLETE: {
        // The old record has to be read before SetCalibration is called, as the sanity check
        // compares it with the new one. It is reset first so that no values from an earlier run
        // remain.
        m_previousCalibration = SavedCalibration();
        ReadSavedCalibration(m_previousCalibration);

        double declination = 0.0;
        PierSide side = PIER_SIDE_UNKNOWN;
        // Declination and pier side come from the pointing source, which need not be this mount.
        // Without one, the calibration is stored with declination 0 and an unknown side.
        if (Scope *source = pPointingSource)
        {
            declination = source->GetDeclination();
            side = source->SideOfPier();
        }
        if (SetCalibration(m_measuredXAngle, m_measuredYAngle, m_measuredXRate, m_measuredYRate, declination, side))
            return CalibrationFailed("Calibration Failed: the measured guide rates are not usable",
                                     ERROR_INFO("unusable calibration rates"));

        SavedCalibration newCalibration;
        ReadSavedCalibration(newCalibration);
        CheckCalibrationSanity(m_previousCalibration, newCalibration, m_raStepCount, m_decStepCount);

        resultMessage = _("calibration complete");
        log.CalibrationComplete(this);
        mountlinks::Server().NotifyCalibrationComplete(this);
        Debug.AddLine("Calibration Complete");
        break;
    }
    }

    // A leg that has just finished keeps its angle and rate on display; otherwise the offset is
    // shown. It is worked out afresh because the leg origin may have moved during this call.
    if (m_calibrationState != CALIBRATION_STATE_COMPLETE && resultMessage.empty())
    {
        resultMessage = wxString::Format(_("dx=%4.1f dy=%4.1f dist=%4.1f"), m_legOrigin.dX(P), m_legOrigin.dY(P),
                                         m_legOrigin.Distance(P));
    }
    if (!statusMessage.empty())
        frame.SetStatusText(statusMessage, 0);
    if (!resultMessage.empty())
        frame.SetStatusText(resultMessage, 1);
    return false;
}
