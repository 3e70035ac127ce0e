// The AO base: settings, position and travel, the guide move with its bumps of the telescope,
// and centring. The AO calibration is in stepguider_calibration.cpp.
#include "mounts/stepguider.h"

#include <cmath>
#include <cstdlib>

#include <wx/intl.h>

#include "core/clock.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/qor_assert.h"
#include "mounts/mount_links.h"

namespace {

// Whole-number arithmetic that drops the fraction: 75 percent of 45 is 33.
int PercentOf(int percentage, int value)
{
    return percentage * value / 100;
}

const char *const SOURCE = "stepguider";

// What an axis move reports, when the caller asked for it.
void Record(MoveResultInfo *info, int steps, bool limited)
{
    if (info)
    {
        info->amountMoved = steps;
        info->limited = limited;
    }
}

} // namespace

// The members start from defaults, then the profile values pass through the setters, which check
// them. An invalid stored value is thus replaced by its default, in the profile too. The bump
// limits stay 0 until Connect computes them.
StepGuider::StepGuider()
    : m_xOffset(0), m_yOffset(0), m_bumpInProgress(false),
      m_calibrationStepsPerIteration(DefaultCalibrationStepsPerIteration), m_samplesToAverage(DefaultSamplesToAverage),
      m_bumpPercentage(DefaultBumpPercentage), m_bumpMaxStepsPerCycle(DefaultBumpMaxStepsPerCycle), m_xBumpLimit(0),
      m_xFarLimit(0), m_yBumpLimit(0), m_yFarLimit(0), m_bumpCenterRadius(0), m_bumpTimeoutAlerted(false),
      m_bumpStartTime(0), m_bumpWeight(1.0), m_calIterations(0), m_calSampleCount(0), m_calXAngle(0.0),
      m_calXRate(0.0), m_calYAngle(0.0), m_calYRate(0.0), m_calState(CALIBRATION_STATE_CLEARED)
{
    const wxString prefix = "/stepguider";
    SetSamplesToAverage(pConfig->Profile.GetInt(prefix + "/SamplesToAverage", DefaultSamplesToAverage));
    // No graph update here: the limits are first computed in Connect.
    SetBumpPercentage(pConfig->Profile.GetInt(prefix + "/BumpPercentage", DefaultBumpPercentage), false);
    SetBumpMaxStepsPerCycle(pConfig->Profile.GetDouble(prefix + "/BumpMaxStepsPerCycle", DefaultBumpMaxStepsPerCycle));
    SetCalibrationStepsPerIteration(
        pConfig->Profile.GetInt(prefix + "/CalibrationStepsPerIteration", DefaultCalibrationStepsPerIteration));
    SetXGuideAlgorithm(pConfig->Profile.GetInt(prefix + "/XGuideAlgorithm", GUIDE_ALGORITHM_IDENTITY));
    SetYGuideAlgorithm(pConfig->Profile.GetInt(prefix + "/YGuideAlgorithm", GUIDE_ALGORITHM_IDENTITY));
}

StepGuider::~StepGuider() = default;

// ---------------------------------------------------------------- settings

int StepGuider::GetSamplesToAverage()
{
    return m_samplesToAverage;
}

// The setters here share one pattern: an invalid value is logged and replaced by the default,
// which is stored and saved just like a valid one. True therefore means that the default is now in
// use, not that the old value was kept.
bool StepGuider::SetSamplesToAverage(int samplesToAverage)
{
    bool error = false;
    if (samplesToAverage <= 0)
    {
        Debug.AddLine("%s", qor::ErrorText(SOURCE, __LINE__, "invalid samplesToAverage"));
        samplesToAverage = DefaultSamplesToAverage;
        error = true;
    }
    m_samplesToAverage = samplesToAverage;
    pConfig->Profile.SetInt("/stepguider/SamplesToAverage", m_samplesToAverage);
    return error;
}

int StepGuider::GetBumpPercentage()
{
    return m_bumpPercentage;
}

bool StepGuider::SetBumpPercentage(int bumpPercentage, bool updateGraph)
{
    bool error = false;
    if (bumpPercentage <= 0)
    {
        Debug.AddLine("%s", qor::ErrorText(SOURCE, __LINE__, "invalid bumpPercentage"));
        bumpPercentage = DefaultBumpPercentage;
        error = true;
    }
    m_bumpPercentage = bumpPercentage;
    pConfig->Profile.SetInt("/stepguider/BumpPercentage", m_bumpPercentage);
    // The limits are derived from the percentage, so without this a change would not affect the
    // bumps until the next Connect.
    if (updateGraph)
    {
        ComputeBumpLimits();
        ShowGraphLimits();
    }
    return error;
}

double StepGuider::GetBumpMaxStepsPerCycle()
{
    return m_bumpMaxStepsPerCycle;
}

bool StepGuider::SetBumpMaxStepsPerCycle(double bumpStepsPerCycle)
{
    bool error = false;
    // Not finite is refused too: it would size every bump of the telescope.
    if (!(bumpStepsPerCycle > 0.0) || !std::isfinite(bumpStepsPerCycle))
    {
        Debug.AddLine("%s", qor::ErrorText(SOURCE, __LINE__, "invalid bumpStepsPerCycle"));
        bumpStepsPerCycle = DefaultBumpMaxStepsPerCycle;
        error = true;
    }
    m_bumpMaxStepsPerCycle = bumpStepsPerCycle;
    pConfig->Profile.SetDouble("/stepguider/BumpMaxStepsPerCycle", m_bumpMaxStepsPerCycle);
    return error;
}

int StepGuider::GetCalibrationStepsPerIteration()
{
    return m_calibrationStepsPerIteration;
}

bool StepGuider::SetCalibrationStepsPerIteration(int calibrationStepsPerIteration)
{
    bool error = false;
    if (calibrationStepsPerIteration <= 0)
    {
        Debug.AddLine("%s", qor::ErrorText(SOURCE, __LINE__, "invalid calibrationStepsPerIteration"));
        calibrationStepsPerIteration = DefaultCalibrationStepsPerIteration;
        error = true;
    }
    m_calibrationStepsPerIteration = calibrationStepsPerIteration;
    pConfig->Profile.SetInt("/stepguider/CalibrationStepsPerIteration", m_calibrationStepsPerIteration);
    return error;
}

void StepGuider::ShowPropertyDialog()
{
}

void StepGuider::SetupDialog()
{
    ShowPropertyDialog();
}

// ---------------------------------------------------------------- position and limits

int StepGuider::CurrentPosition(GUIDE_DIRECTION direction) const
{
    // Gives the position as seen along the direction: positive means already moved that way. With
    // m_yOffset at -7, UP gives -7 and DOWN gives 7. This lets the limit checks use one formula
    // for all four directions.
    switch (direction)
    {
    case UP:
        return m_yOffset;
    case DOWN:
        return -m_yOffset;
    case RIGHT:
        return m_xOffset;
    case LEFT:
        return -m_xOffset;
    default:
        return 0;
    }
}

bool StepGuider::IsAtLimit(GUIDE_DIRECTION direction, bool *atLimit)
{
    *atLimit = CurrentPosition(direction) == MaxPosition(direction) - 1;
    return false;
}

// The last position that can be used is one below the maximum. With a maximum of 45 and a position
// of 40, 4 steps fit and 5 would hit the limit.
bool StepGuider::WouldHitLimit(GUIDE_DIRECTION direction, int steps)
{
    QOR_ASSERT(steps >= 0);
    int current = CurrentPosition(direction);
    int max = MaxPosition(direction);
    bool result = current + steps >= max;
    Debug.AddLine("WouldHitLimit=%d current=%d, steps=%d, max=%d", result, current, steps, max);
    return result;
}

// Changes the bookkeeping without moving anything: wherever the unit stands now becomes the centre
// from which travel and bumps are measured.
void StepGuider::ZeroCurrentPosition()
{
    m_xOffset = 0;
    m_yOffset = 0;
}

wxPoint StepGuider::GetAoPos() const
{
    // The offsets are atomic one by one, not as a pair, so a reader on another thread can see a
    // new x together with an old y.
    return wxPoint(m_xOffset, m_yOffset);
}

wxPoint StepGuider::GetAoMaxPos() const
{
    return wxPoint(MaxPosition(RIGHT), MaxPosition(UP));
}

// Derives the thresholds for bumping from the travel. The far limit lies halfway between the bump
// percentage and full travel. With 80 percent and a maximum of 45 in each direction, the bump
// limit is 36, the far limit is 90 percent or 40, and the centre radius is 10 percent of the full
// span of 90, which is 9. It must run again whenever the percentage or the travel changes.
void StepGuider::ComputeBumpLimits()
{
    int far = (m_bumpPercentage + 100) / 2;
    m_xBumpLimit = PercentOf(m_bumpPercentage, MaxPosition(LEFT));
    m_xFarLimit = PercentOf(far, MaxPosition(LEFT));
    m_yBumpLimit = PercentOf(m_bumpPercentage, MaxPosition(UP));
    m_yFarLimit = PercentOf(far, MaxPosition(UP));
    m_bumpCenterRadius = PercentOf(10, 2 * MaxPosition(UP));
    Debug.AddLine("StepGuider: Bump Limits: X: %d, %d; Y: %d, %d; center: %d", m_xBumpLimit, m_xFarLimit, m_yBumpLimit,
                  m_yFarLimit, m_bumpCenterRadius);
}

void StepGuider::ShowGraphLimits()
{
    mountlinks::Frame().AoGraphSetLimits(MaxPosition(LEFT), MaxPosition(UP), m_xBumpLimit, m_yBumpLimit);
}

// ---------------------------------------------------------------- connection and names

bool StepGuider::Connect()
{
    // The base class connects first; if that fails, the limits and the graph are left alone.
    if (Mount::Connect())
    {
        Debug.AddLine("%s", qor::ErrorText(SOURCE, __LINE__, "Mount::Connect() failed"));
        return true;
    }
    ComputeBumpLimits();
    ShowGraphLimits();
    return false;
}

bool StepGuider::Disconnect()
{
    // The graph limits are cleared first, so they are gone even when the base class fails to
    // disconnect.
    mountlinks::Frame().AoGraphSetLimits(0, 0, 0, 0);
    if (Mount::Disconnect())
    {
        Debug.AddLine("%s", qor::ErrorText(SOURCE, __LINE__, "Mount::Disconnect() failed"));
        return true;
    }
    return false;
}

wxString StepGuider::GetMountClassName() const
{
    return "stepguider";
}

bool StepGuider::IsStepGuider() const
{
    return true;
}

int StepGuider::GetCalibrationStep()
{
    return m_calibrationStepsPerIteration;
}

double StepGuider::GetCalibrationDistance()
{
    return 25.0;
}

wxString StepGuider::DirectionStr(GUIDE_DIRECTION direction)
{
    return DirectionName(direction, {"None", "Up", "Down", "Right", "Left"});
}

wxString StepGuider::DirectionChar(GUIDE_DIRECTION direction)
{
    return DirectionName(direction, {"-", "U", "D", "R", "L"});
}

wxString StepGuider::GetSettingsSummary()
{
    return Mount::GetSettingsSummary() + wxString::Format("Bump percentage = %d, Bump step = %.2f\n",
                                                          GetBumpPercentage(), GetBumpMaxStepsPerCycle());
}

wxString StepGuider::CalibrationSettingsSummary()
{
    return wxString::Format("Calibration steps = %d, Samples to average = %d", m_calibrationStepsPerIteration,
                            GetSamplesToAverage());
}

bool StepGuider::SetCalibration(double xAngle, double yAngle, double xRate, double yRate, double declination,
                                PierSide pierSide)
{
    // The bumps are sized from these, so they take only a calibration the mount accepted.
    if (Mount::SetCalibration(xAngle, yAngle, xRate, yRate, declination, pierSide))
        return true;
    // These copies set the size of a bump in Move, while the conversions there use GetXRate and
    // GetYRate.
    m_calXAngle = xAngle;
    m_calXRate = xRate;
    m_calYAngle = yAngle;
    m_calYRate = yRate;
    return false;
}

// ---------------------------------------------------------------- moves

Mount::MOVE_RESULT StepGuider::Move(GUIDE_DIRECTION direction, int steps, bool normalMove,
                                    MoveResultInfo *moveResultInfo)
{
    // In this overload normalMove is just logged. The false passed on means that the axis does not
    // move while guiding is disabled.
    Debug.AddLine("Move(%d, %d, %d)", int(direction), steps, normalMove);
    return StepAxis(direction, steps, false, moveResultInfo);
}

// Moves one axis and keeps the offsets in step with the hardware. A move that is too long is
// shortened and still returns MOVE_OK, so a caller that needs the full distance must look at
// amountMoved or limited in the result info.
Mount::MOVE_RESULT StepGuider::StepAxis(GUIDE_DIRECTION direction, int steps, bool evenWhenDisabled,
                                        MoveResultInfo *moveResultInfo)
{
    MOVE_RESULT result = MOVE_OK;
    bool limited = false;
    try
    {
        if (!m_guidingEnabled && !evenWhenDisabled)
        {
            // With guiding disabled, the full number of steps is reported although nothing moves
            // and the offsets stay as they are, so the caller sees an ordinary complete move.
            Record(moveResultInfo, steps, false);
            return MOVE_OK;
        }

        QOR_ASSERT(steps >= 0);
        if (steps <= 0)
        {
            Record(moveResultInfo, 0, false);
            return MOVE_OK;
        }

        int xDirection = 0, yDirection = 0;
        switch (direction)
        {
        case UP:
            yDirection = 1;
            break;
        case DOWN:
            yDirection = -1;
            break;
        case RIGHT:
            xDirection = 1;
            break;
        case LEFT:
            xDirection = -1;
            break;
        default:
            throw qor::ErrorText(SOURCE, __LINE__, "StepGuider::Move(): invalid direction");
        }

        Debug.AddLine("stepping direction=%d steps=%d xDirection=%d yDirection=%d", int(direction), steps, xDirection,
                      yDirection);

        if (WouldHitLimit(direction, steps))
        {
            // Shortens the move so that it ends on the last usable position. With a maximum of 45
            // and a position of 40, a request for 10 steps becomes 45 - 40 - 1 = 4.
            int newSteps = MaxPosition(direction) - CurrentPosition(direction) - 1;
            // A position already past the last usable one gives a negative count, which must not
            // reach Step.
            if (newSteps < 0)
                newSteps = 0;
            Debug.AddLine("StepGuider step would hit limit: truncate move direction=%d steps=%d => %d", int(direction),
                          steps, newSteps);
            steps = newSteps;
            limited = true;
        }

        // A move shortened to nothing skips the hardware call and is reported as 0 steps with
        // limited set.
        if (steps > 0)
        {
            if (Step(direction, steps))
                throw qor::ErrorText(SOURCE, __LINE__, "step failed");
            // The offsets change after Step has succeeded, so a failed step leaves the recorded
            // position as it was.
            m_xOffset += steps * xDirection;
            m_yOffset += steps * yDirection;
            Debug.AddLine("stepped: xOffset=%d yOffset=%d", m_xOffset.load(), m_yOffset.load());
        }
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        // A failed move counts as no movement; MoveToCenter relies on this to notice the failure.
        steps = 0;
        result = MOVE_ERROR;
    }

    Record(moveResultInfo, steps, limited);
    return result;
}

// First lets the base class make the AO correction, then decides from the resulting position
// whether the telescope behind the AO must be bumped to bring the AO back toward its centre. One
// bump spans many calls: each call schedules another small telescope move until the averaged
// position is near the centre. The state between calls is in m_bumpInProgress, m_bumpWeight and
// m_smoothedPosition, which GuidingCeases resets.
Mount::MOVE_RESULT StepGuider::Move(const Point &cameraVectorEndpoint, bool normalMove)
{
    MOVE_RESULT result = MOVE_OK;
    try
    {
        // A failure is just logged, and the bump logic goes on with the position the AO has now.
        if (Mount::Move(cameraVectorEndpoint, normalMove) != MOVE_OK)
            Debug.AddLine("StepGuider::Move: Mount::Move failed!");

        // A running average that moves a quarter of the way to the current position each time:
        // from 0 with the AO held at 8 it goes to 2, then 3.5. It keeps single corrections from
        // steering the bump. The first position after a reset is taken as it is.
        if (m_smoothedPosition.IsValid())
        {
            m_smoothedPosition.X += (m_xOffset - m_smoothedPosition.X) * 0.25;
            m_smoothedPosition.Y += (m_yOffset - m_smoothedPosition.Y) * 0.25;
        }
        else
            m_smoothedPosition.SetXY(m_xOffset, m_yOffset);

        MountFrameLink &frame = mountlinks::Frame();
        frame.AoGraphAppend(m_xOffset, m_yOffset, m_smoothedPosition);

        const double sx = m_smoothedPosition.X;
        const double sy = m_smoothedPosition.Y;

        // Other moves do not start, end or reweight a bump, but one already in progress is still
        // continued further down.
        if (normalMove && pSecondaryMount && pSecondaryMount->IsConnected())
        {
            int ax = abs(CurrentPosition(RIGHT));
            int ay = abs(CurrentPosition(UP));
            // The start of a bump is judged by the actual position and its end by the smoothed
            // one. The gap between the bump limit and the much smaller centre radius keeps bumps
            // from starting and stopping in quick turn.
            bool outside = ax > m_xBumpLimit || ay > m_yBumpLimit;

            if (outside && m_bumpInProgress)
            {
                double prev = m_bumpWeight;
                // While the AO stays outside during a bump, the telescope moves grow: by a full
                // unit per call beyond the far limit, otherwise by a sixth. Starting at 1, six
                // calls in the nearer zone bring the weight to about 2.
                if (ax > m_xFarLimit || ay > m_yFarLimit)
                {
                    m_bumpWeight += 1.0;
                    Debug.AddLine("FAR outside bump range, increase bump weight %.2f => %.2f", prev, m_bumpWeight);
                }
                else
                {
                    m_bumpWeight += 1.0 / 6.0;
                    Debug.AddLine("outside bump range, increase bump weight %.2f => %.2f", prev, m_bumpWeight);
                }
            }
            else if (!outside && m_bumpWeight > 1.0)
            {
                double prev = m_bumpWeight;
                // Back inside, the weight is halved on each call but not below 1: 3 becomes 1.5,
                // then 0.75 is raised to 1. The bump may still be running then, with gentler
                // moves.
                m_bumpWeight *= 0.5;
                if (m_bumpWeight < 1.0)
                    m_bumpWeight = 1.0;
                Debug.AddLine("back inside bump range: decrease bump weight %.2f => %.2f", prev, m_bumpWeight);
            }

            // The user is told once per bump; the flag is cleared when the next bump starts. The
            // bump itself is not stopped by the timeout.
            if (m_bumpInProgress && !m_bumpTimeoutAlerted)
            {
                int64_t now = qor::WallSeconds();
                if (now - m_bumpStartTime > BumpTimeoutSeconds)
                {
                    frame.Alert(_("A mount \"bump\" was needed to bring the AO back to its center position,\n"
                                  "but the bump did not complete in a reasonable amount of time.\n"
                                  "You probably need to increase the AO Bump Step setting."),
                                wxICON_INFORMATION);
                    m_bumpTimeoutAlerted = true;
                }
            }

            if (outside && !m_bumpInProgress)
            {
                Debug.AddLine("starting a new bump");
                m_bumpInProgress = true;
                m_bumpStartTime = qor::WallSeconds();
                m_bumpTimeoutAlerted = false;
            }
            else if (!outside && m_bumpInProgress)
            {
                // Compares squares and so needs no root. With a radius of 9 the bound is 81: a
                // smoothed position of (5, 7) gives 74 and ends the bump, while (6, 7) gives 85
                // and lets it go on.
                int r2 = m_bumpCenterRadius * m_bumpCenterRadius;
                if (r2 >= sx * sx + sy * sy)
                {
                    Debug.AddLine("Stop bumping, close enough to center -- clearing m_bumpInProgress");
                    m_bumpInProgress = false;
                    frame.AoGraphShowBump(Point());
                }
            }
        }

        if (m_bumpInProgress && pSecondaryMount)
        {
            // A busy telescope gets no bump in this call. The bump stays in progress, so a later
            // call tries again.
            if (pSecondaryMount->IsBusy())
                Debug.AddLine("secondary mount is busy, cannot bump");
            else
            {
                // Points from the smoothed position back to the centre, with steps turned into
                // pixels by the rates. At (8, -4) with both rates at 0.5 it is (-4, 2). It is then
                // turned into camera axes, the form in which the move is scheduled.
                Point vectorEndpoint(-GetXRate() * sx, -GetYRate() * sy);
                Point cameraVector;
                if (MountToCamera(vectorEndpoint, cameraVector))
                    throw qor::ErrorText(SOURCE, __LINE__, "MountToCamera failed");
                Debug.AddLine("incremental bump (%.3f, %.3f) isValid = %d", cameraVector.X, cameraVector.Y,
                              cameraVector.IsValid());

                // Rate times steps times weight gives the size of one bump in pixels: 0.5 pixels
                // per step, 2 steps and a weight of 1.5 give 1.5 pixels.
                double maxBumpPixelsX = m_calXRate * m_bumpMaxStepsPerCycle * m_bumpWeight;
                double maxBumpPixelsY = m_calYRate * m_bumpMaxStepsPerCycle * m_bumpWeight;
                double len = cameraVector.Distance();
                // At the very centre there is nothing to bump toward (and no direction).
                if (len > 0.0)
                {
                    // Dividing by the length keeps just the direction, so the size does not depend
                    // on the distance to the centre. For a vector of (3, 4) and a size of 2 on
                    // both axes the bump is (1.2, 1.6).
                    Point bump(maxBumpPixelsX * cameraVector.X / len, maxBumpPixelsY * cameraVector.Y / len);

                    Point aoBump;
                    // This conversion serves the graph, which shows the bump in AO steps. If it
                    // fails or a rate is not positive, the drawing is skipped and the bump is
                    // still scheduled.
                    if (!CameraToMount(bump, aoBump))
                    {
                        double xRate = GetXRate(), yRate = GetYRate();
                        if (xRate > 0.0 && yRate > 0.0)
                            frame.AoGraphShowBump(Point(aoBump.X / xRate, aoBump.Y / yRate));
                    }

                    Debug.AddLine("Scheduling Mount bump of (%.3f, %.3f)", bump.X, bump.Y);
                    frame.ScheduleSecondaryMove(pSecondaryMount, bump, false);
                }
            }
        }
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        result = MOVE_ERROR;
    }
    return result;
}

// Brings both axes back to offset 0, the vertical one first. It stops at the first axis that does
// not get there, so a failure can leave the other axis off centre.
bool StepGuider::MoveToCenter()
{
    try
    {
        // Each axis steps back by its offset, toward its other end.
        static const GUIDE_DIRECTION axes[][2] = {{UP, DOWN}, {LEFT, RIGHT}};
        for (const auto &axis : axes)
        {
            int position = CurrentPosition(axis[0]);
            if (position == 0)
                continue;
            // The position is read along the first direction of the pair; a positive one needs the
            // second direction to return. With m_xOffset at 5, LEFT reads -5, so the way back is 5
            // steps LEFT.
            GUIDE_DIRECTION back = position > 0 ? axis[1] : axis[0];
            int steps = std::abs(position);
            MoveResultInfo info;
            // The true lets the axis move while guiding is disabled. Otherwise StepAxis would
            // report all steps as done without moving, and the check below would not notice.
            StepAxis(back, steps, true, &info);
            // This one comparison catches both a failed step, reported as 0, and a move shortened
            // at the limit, so the return value is not needed.
            if (info.amountMoved != steps)
                throw qor::ErrorText(SOURCE, __LINE__,
                                     "MoveToCenter() failed to step " + StepGuider::DirectionStr(back).Upper());
        }

        QOR_ASSERT(m_xOffset == 0);
        QOR_ASSERT(m_yOffset == 0);
    }
    catch (const wxString &msg)
    {
        Debug.AddLine("%s", msg);
        return true;
    }
    return false;
}

// Ends any bump and returns the AO to its centre. The bump state is cleared first, so the next
// guiding session starts fresh even when centring fails. Making the smoothed position invalid has
// the next Move begin its average at the actual position instead of the old one.
bool StepGuider::GuidingCeases()
{
    m_smoothedPosition.Invalidate();
    m_bumpInProgress = false;
    m_bumpTimeoutAlerted = false;
    m_bumpWeight = 1.0;
    mountlinks::Frame().AoGraphShowBump(Point());
    if (MoveToCenter())
    {
        Debug.AddLine("%s", qor::ErrorText(SOURCE, __LINE__, "MoveToCenter() failed"));
        return true;
    }
    return false;
}
