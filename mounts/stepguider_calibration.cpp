// The AO calibration: one step per frame. The AO goes to its down-right corner, the star is
// averaged there, the AO steps left across the travel (the x axis), the star is averaged
// again, the AO steps up across the travel (the y axis), a third average, and the AO returns
// near its centre.
#include <algorithm>
#include <cmath>

#include <wx/intl.h>

#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/qor_assert.h"
#include "mounts/mount_links.h"
#include "mounts/stepguider.h"

namespace {

const char *const SOURCE = "stepguider";

// A leg whose star moved less than this gives no usable rate: the AO did not move the star
// (guide output off, a stuck unit) or the travel was too short to measure.
const double MIN_LEG_DISTANCE = 1.0;

// Angles are held and passed on in radians; degrees appear only in the status text and the debug
// log.
double Degrees(double radians)
{
    return radians * 180.0 / 3.141592653589793;
}

} // namespace

// Also abandons a calibration in progress: with the state CLEARED, UpdateCalibrationState has no
// case to run and hits its assertion until BeginCalibration sets a new state.
void StepGuider::ClearCalibration()
{
    Mount::ClearCalibration();
    m_calState = CALIBRATION_STATE_CLEARED;
}

// Arms the state machine without moving the AO; the moves come from later calls to
// UpdateCalibrationState. Returns true on failure, and then leaves any existing calibration as it
// was, because both checks come before the clearing.
bool StepGuider::BeginCalibration(const Point &currentLocation)
{
    if (!IsConnected())
    {
        Debug.AddLine("%s", qor::ErrorText(SOURCE, __LINE__, "Not connected"));
        return true;
    }
    if (!currentLocation.IsValid())
    {
        Debug.AddLine("%s", qor::ErrorText(SOURCE, __LINE__, "Must have a valid start position"));
        return true;
    }
    // Must come before the state is set, since ClearCalibration puts the state back to CLEARED.
    ClearCalibration();
    m_calState = CALIBRATION_STATE_GO_DOWN_RIGHT;
    // An invalid start makes the first UpdateCalibrationState record its own star position. That
    // value feeds just the dx/dy status until the averaged start replaces it.
    m_calStartLocation.Invalidate();
    return false;
}

Mount::MOVE_RESULT StepGuider::CalibrationMove(GUIDE_DIRECTION direction, int steps)
{
    Debug.AddLine("stepguider calibration move dir= %d steps= %d", int(direction), steps);
    MoveResultInfo info;
    MOVE_RESULT result = Move(direction, steps, false, &info);
    // MeasureCalibrationLeg divides by the steps requested, not the steps taken, so a shortened
    // move would make the rate too low. It therefore counts as an error even when Move reported
    // success; a failure code that Move already gave is kept.
    if (info.amountMoved != steps)
    {
        Debug.AddLine("%s", THROW_INFO("stepsTaken != m_calibrationStepsPerIteration"));
        if (result == MOVE_OK)
            result = MOVE_ERROR;
    }
    return result;
}

// Common exit for a failed calibration. It always returns true so that callers can report and
// return in one statement; the clearing means that a new attempt has to start from
// BeginCalibration.
bool StepGuider::CalibrationFails(const wxString &reason)
{
    Debug.AddLine("%s", reason);
    mountlinks::GuideLog().CalibrationFailed(this, reason);
    mountlinks::Server().NotifyCalibrationFailed(this, reason);
    ClearCalibration();
    return true;
}

bool StepGuider::CheckLegRate(const wxString &leg, double distance, int iterations)
{
    double rate = iterations > 0 ? distance / (iterations * m_calibrationStepsPerIteration) : 0.0;
    // Zero iterations occur when the travel has no room for a single move; testing for them first
    // avoids a division by zero. A NaN distance fails the comparison as well and is refused.
    if (iterations > 0 && distance >= MIN_LEG_DISTANCE && std::isfinite(rate) && rate > 0.0)
        return false;
    mountlinks::Frame().Alert(_("AO calibration failed: the AO did not move the star far enough. Check that guide "
                                "output is enabled and that the AO is working."),
                              wxICON_EXCLAMATION);
    return CalibrationFails(qor::ErrorText(
        SOURCE, __LINE__,
        wxString::Format("AO calibration failed: the %s leg moved the star %.2f px in %d moves", leg, distance,
                         iterations)));
}

// Count and sum must both be reset here, because the sum still holds the mean of the previous
// average.
void StepGuider::StartAveraging(CALIBRATION_STATE averagingState)
{
    m_calSampleCount = 0;
    m_calSampleSum.SetXY(0.0, 0.0);
    m_calState = averagingState;
}

// Takes one star position per call. The status counts down: with three samples it shows 3, 2, 1.
// The frame that ends a leg also supplies the first sample, because the state loop goes straight
// on into averaging.
bool StepGuider::AddCalibrationSample(const Point &currentLocation, wxString &status)
{
    m_calSampleCount++;
    m_calSampleSum += currentLocation;
    status.Printf(_("Averaging: %3d"), GetSamplesToAverage() - m_calSampleCount + 1);
    if (m_calSampleCount < GetSamplesToAverage())
        return false;
    // From here m_calSampleSum holds the mean, which the callers use as the averaged star
    // location. Dividing by the actual count keeps the mean right even if the setting is lowered
    // during averaging.
    m_calSampleSum /= m_calSampleCount;
    return true;
}

void StepGuider::StepCalibrationLeg(GUIDE_DIRECTION direction, const char *name, int stepsRemaining,
                                    const Point &currentLocation)
{
    // Counts moves as they are queued; the rate is later computed from this number, so one call
    // must stand for exactly one move of m_calibrationStepsPerIteration steps.
    m_calIterations++;
    mountlinks::GuideLog().CalibrationStep(this, name, stepsRemaining, m_calStartLocation.X - currentLocation.X,
                                           m_calStartLocation.Y - currentLocation.Y, currentLocation,
                                           m_calStartLocation.Distance(currentLocation));
    mountlinks::Frame().ScheduleCalibrationMove(this, direction, m_calibrationStepsPerIteration);
}

// Needs a completed average in m_calSampleSum and the leg's start in m_calStartLocation. The angle
// arrives ready made because its direction differs between the legs. On failure the outputs are
// left unwritten.
bool StepGuider::MeasureCalibrationLeg(const char *name, double angle, double &legAngle, double &legRate,
                                       wxString &status)
{
    double distance = m_calStartLocation.Distance(m_calSampleSum);
    if (CheckLegRate(wxString(name).Lower(), distance, m_calIterations))
        return true;
    legAngle = angle;
    // Pixels per AO step: 22 moves of 4 steps that shift the star 44 px give 44 / 88 = 0.5.
    legRate = distance / (m_calIterations * m_calibrationStepsPerIteration);
    status.Printf(_("angle=%.1f rate=%.2f"), Degrees(legAngle), legRate);
    mountlinks::GuideLog().CalibrationDirectionComplete(this, name, legAngle, legRate);
    Debug.AddLine("%s calibration completes with angle=%.1f rate=%.2f", wxString(name).Upper(), Degrees(legAngle),
                  legRate);
    Debug.AddLine("distance=%.2f iterations=%d", distance, m_calIterations);
    // The end of this leg becomes the start of the next. The caller has already computed the angle
    // from the old start, so replacing it here is harmless.
    m_calStartLocation = m_calSampleSum;
    return false;
}

// Runs once per frame with the measured star position, and queues at most one move per axis.
// Returns true when the calibration has failed, false both while it is running and when it is
// complete. The remaining moves are worked out from the AO's position, so a queued move has to be
// carried out before the next call.
bool StepGuider::UpdateCalibrationState(const Point &currentLocation)
{
    MountFrameLink &frame = mountlinks::Frame();
    const int spi = m_calibrationStepsPerIteration;

    if (!m_calStartLocation.IsValid())
    {
        m_calStartLocation = currentLocation;
        Debug.AddLine("Stepguider::UpdateCalibrationstate: starting location = %.2f,%.2f", currentLocation.X,
                      currentLocation.Y);
    }

    // With guide output off the AO never moves, so its legs would never end.
    if (!GetGuidingEnabled())
    {
        mountlinks::Frame().Alert(_("AO calibration needs guide output: check \"Enable Guide Output\" and try again."),
                                  wxICON_EXCLAMATION);
        return CalibrationFails(qor::ErrorText(SOURCE, __LINE__, "AO calibration failed: guide output is disabled"));
    }

    wxString status0, status1;

    // Whole moves left in each direction, stopping at least one step short of the limit. With a
    // limit of 45 and 4 steps per move, the centre gives 44 / 4 = 11 moves, ending at 44. From 44
    // steps down, the up leg then gets (45 - 1 + 44) / 4 = 22. Integer division drops any
    // remainder, so a leg may end a few steps earlier.
    int stepsRemainingUp = (MaxPosition(UP) - 1 - CurrentPosition(UP)) / spi;
    int stepsRemainingDown = (MaxPosition(DOWN) - 1 - CurrentPosition(DOWN)) / spi;
    int stepsRemainingRight = (MaxPosition(RIGHT) - 1 - CurrentPosition(RIGHT)) / spi;
    int stepsRemainingLeft = (MaxPosition(LEFT) - 1 - CurrentPosition(LEFT)) / spi;
    // The corner is reached when both axes have run out of moves, so the longer one decides.
    int stepsRemainingDownAndRight = std::max(stepsRemainingDown, stepsRemainingRight);

    QOR_ASSERT(stepsRemainingUp >= 0);
    QOR_ASSERT(stepsRemainingDown >= 0);
    QOR_ASSERT(stepsRemainingRight >= 0);
    QOR_ASSERT(stepsRemainingLeft >= 0);
    QOR_ASSERT(stepsRemainingDownAndRight >= 0);

    // Lets one frame pass through several states: the last sample of an average also queues the
    // first move of the next leg. The counts above stay valid through the loop because a branch
    // that queues a move leaves it.
    bool moreToDo = true;
    while (moreToDo)
    {
        moreToDo = false;
        switch (m_calState)
        {
        case CALIBRATION_STATE_GO_DOWN_RIGHT:
            if (stepsRemainingDownAndRight >= 1)
            {
                status0.Printf(_("Init Calibration: %3d"), stepsRemainingDownAndRight);
                if (stepsRemainingDown > 0)
                    frame.ScheduleCalibrationMove(this, DOWN, spi);
                // Both axes can move in the same frame here, since nothing is measured on the way
                // to the corner. The measured legs move one axis at a time so that the star's
                // shift belongs to that axis.
                if (stepsRemainingRight > 0)
                    frame.ScheduleCalibrationMove(this, RIGHT, spi);
                break;
            }
            Debug.AddLine("Falling through to state AVERAGE_STARTING_LOCATION, position=(%.2f, %.2f)",
                          currentLocation.X, currentLocation.Y);
            StartAveraging(CALIBRATION_STATE_AVERAGE_STARTING_LOCATION);
            moreToDo = true;
            break;

        case CALIBRATION_STATE_AVERAGE_STARTING_LOCATION:
            if (!AddCalibrationSample(currentLocation, status0))
                break;
            m_calStartLocation = m_calSampleSum;
            // Counting starts after the corner moves, which must not enter the rate of the left
            // leg.
            m_calIterations = 0;
            Debug.AddLine("Falling through to state GO_LEFT, startinglocation=(%.2f, %.2f)", m_calStartLocation.X,
                          m_calStartLocation.Y);
            m_calState = CALIBRATION_STATE_GO_LEFT;
            moreToDo = true;
            break;

        case CALIBRATION_STATE_GO_LEFT:
            if (stepsRemainingLeft > 0)
            {
                status0.Printf(_("Left Calibration: %3d"), stepsRemainingLeft);
                StepCalibrationLeg(LEFT, "Left", stepsRemainingLeft, currentLocation);
                break;
            }
            Debug.AddLine("Falling through to state AVERAGE_CENTER_LOCATION, position=(%.2f, %.2f)", currentLocation.X,
                          currentLocation.Y);
            StartAveraging(CALIBRATION_STATE_AVERAGE_CENTER_LOCATION);
            moreToDo = true;
            break;

        case CALIBRATION_STATE_AVERAGE_CENTER_LOCATION:
            if (!AddCalibrationSample(currentLocation, status0))
                break;
            // The x axis points from the left end back to the start: a RIGHT move.
            if (MeasureCalibrationLeg("Left", m_calStartLocation.Angle(m_calSampleSum), m_calXAngle, m_calXRate,
                                      status1))
                return true;
            // Reset after the measurement, which still needs the left leg's count.
            m_calIterations = 0;
            m_calState = CALIBRATION_STATE_GO_UP;
            Debug.AddLine("Falling through to state GO_UP, startinglocation=(%.2f, %.2f)", m_calStartLocation.X,
                          m_calStartLocation.Y);
            moreToDo = true;
            break;

        case CALIBRATION_STATE_GO_UP:
            if (stepsRemainingUp > 0)
            {
                status0.Printf(_("up Calibration: %3d"), stepsRemainingUp);
                StepCalibrationLeg(UP, "Up", stepsRemainingUp, currentLocation);
                break;
            }
            Debug.AddLine("Falling through to state AVERAGE_ENDING_LOCATION, position=(%.2f, %.2f)", currentLocation.X,
                          currentLocation.Y);
            StartAveraging(CALIBRATION_STATE_AVERAGE_ENDING_LOCATION);
            moreToDo = true;
            break;

        case CALIBRATION_STATE_AVERAGE_ENDING_LOCATION:
            if (!AddCalibrationSample(currentLocation, status0))
                break;
            // The y axis points from the start to the top end: an UP move.
            if (MeasureCalibrationLeg("Up", m_calSampleSum.Angle(m_calStartLocation), m_calYAngle, m_calYRate,
                                      status1))
                return true;
            m_calState = CALIBRATION_STATE_RECENTER;
            Debug.AddLine("Falling through to state RECENTER, position=(%.2f, %.2f)", currentLocation.X,
                          currentLocation.Y);
            moreToDo = true;
            break;

        case CALIBRATION_STATE_RECENTER: {
            status0.Printf(_("Finish Calibration: %3d"), stepsRemainingDownAndRight / 2);
            // The legs end at the upper left, so the way back is down and right. Each axis stops
            // once it is less than one move from the centre: from 44 with 4 steps per move it
            // takes 11 moves to reach 0, while from 46 it stops at 2.
            bool moveDown = CurrentPosition(UP) >= spi;
            bool moveRight = CurrentPosition(LEFT) >= spi;
            if (!moveDown && !moveRight)
            {
                m_calState = CALIBRATION_STATE_COMPLETE;
                Debug.AddLine("Falling through to state COMPLETE, position=(%.2f, %.2f)", currentLocation.X,
                              currentLocation.Y);
                moreToDo = true;
                break;
            }
            Debug.AddLine("CurrentPosition(LEFT)=%d CurrentPosition(UP)=%d", CurrentPosition(LEFT), CurrentPosition(UP));
            if (moveDown)
                frame.ScheduleCalibrationMove(this, DOWN, spi);
            if (moveRight)
                frame.ScheduleCalibrationMove(this, RIGHT, spi);
            break;
        }

        case CALIBRATION_STATE_COMPLETE:
            // The values reach the mount only now, after both legs have passed their rate check
            // and the AO is back near its centre.
            if (SetCalibration(m_calXAngle, m_calYAngle, m_calXRate, m_calYRate, 0.0, PIER_SIDE_UNKNOWN))
                return CalibrationFails(qor::ErrorText(SOURCE, __LINE__, "AO calibration values refused"));
            status1 = "calibration complete";
            mountlinks::GuideLog().CalibrationComplete(this);
            mountlinks::Server().NotifyCalibrationComplete(this);
            Debug.AddLine("Calibration Complete");
            break;

        default:
            QOR_ASSERT(false);
            break;
        }
    }

    // A leg's angle and rate, set earlier in this same frame, take precedence over the running
    // distance.
    if (m_calState != CALIBRATION_STATE_COMPLETE && status1.IsEmpty())
    {
        double dX = m_calStartLocation.X - currentLocation.X;
        double dY = m_calStartLocation.Y - currentLocation.Y;
        status1.Printf("dx=%4.1f dy=%4.1f dist=%4.1f", dX, dY, m_calStartLocation.Distance(currentLocation));
    }

    if (!status0.IsEmpty())
        frame.SetStatusText(status0, 0);
    if (!status1.IsEmpty())
        frame.SetStatusText(status1, 1);

    return false;
}
