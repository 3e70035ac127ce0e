/*
 * Keeps a telescope's pulse limits, declination mode and measured calibration, and turns move
 * requests into guide pulses. The constructor passes stored settings through the setters, where
 * the numeric ones replace a bad value with the default and save the result. Move applies the mode
 * and the limits, calls Guide and reports what was sent; CalibrationMove uses the same path
 * without the limits. TrackClamp counts limited moves in a row and leads to an alert that is held
 * back by time. Live telescopes are also registered by id, so that a holder of an id can find out
 * that its telescope is gone.
 */
#include "mounts/scope.h"

#include <climits>
#include <cmath>
#include <map>

#include <wx/intl.h>

#include "cameras/camera.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/qor_assert.h"
#include "mounts/calsanity_dialog.h"
#include "mounts/mount_links.h"

namespace {

const int DefaultCalibrationDuration = 750;
const int DefaultMaxDecDuration = 2500;
const int DefaultMaxRaDuration = 2500;
const DEC_GUIDE_MODE DefaultDecGuideMode = DEC_GUIDE_AUTO;

// One gate for the limit alerts of both axes and every telescope.
std::atomic<int64_t> g_lastLimitAlertMs{INT64_MIN};

// The map is a local static, built on first use, so it exists before the first telescope
// registers. It does not own the pointers: the constructor adds an entry and the destructor
// removes it.
std::map<long, Scope *> &LiveScopes()
{
    static std::map<long, Scope *> scopes;
    return scopes;
}
// Each telescope takes the next number, so an old id does not lead to a newer telescope.
long g_nextScopeId = 1;

// Runs when the alert's button is pressed. The key is built at that moment, so it belongs to the
// profile that is current then.
void DisableDurationLimitWarning(long axis)
{
    pConfig->Global.SetBoolean(Scope::DurationLimitWarningKey(int(axis)), false);
}

} // namespace

Scope::Scope()
    : m_calibrationDuration(DefaultCalibrationDuration), m_maxDecDuration(DefaultMaxDecDuration),
      m_maxRaDuration(DefaultMaxRaDuration), m_decGuideMode(DefaultDecGuideMode),
      m_decModeBeforeSuspend(DefaultDecGuideMode), m_raClampDirection(NONE), m_raClampCount(0),
      m_decClampDirection(NONE), m_decClampCount(0), m_stepCount(0), m_recenterLeftMs(0), m_recenterPulseMs(0),
      m_measuredXAngle(0.0), m_measuredXRate(0.0), m_measuredYAngle(0.0), m_measuredYRate(0.0),
      m_assumeOrthogonal(false), m_raStepCount(0), m_decStepCount(0), m_calFlipRequiresDecFlip(false),
      m_stopGuidingWhenSlewing(false), m_lastSanityIssue(CALIBRATION_ISSUE_NONE),
      m_calibrationState(CALIBRATION_STATE_CLEARED), m_pGraphPane(nullptr), m_id(g_nextScopeId++)
{
    LiveScopes()[m_id] = this;

    // During construction this call reaches Scope's own version, even when a derived class is
    // being built. The keys therefore start with "/scope", the same text the setters write to.
    wxString prefix = "/" + GetMountClassName();
    SetCalibrationDuration(pConfig->Profile.GetInt(prefix + "/CalibrationDuration", DefaultCalibrationDuration));
    SetMaxRaDuration(pConfig->Profile.GetInt(prefix + "/MaxRaDuration", DefaultMaxRaDuration));
    SetMaxDecDuration(pConfig->Profile.GetInt(prefix + "/MaxDecDuration", DefaultMaxDecDuration));
    // This setter also refreshes the frame's calibration field, so both the configuration and the
    // frame link must be ready before a telescope is created.
    SetDecGuideMode(pConfig->Profile.GetInt(prefix + "/DecGuideMode", DefaultDecGuideMode));
    SetXGuideAlgorithm(pConfig->Profile.GetInt(prefix + "/XGuideAlgorithm", GUIDE_ALGORITHM_HYSTERESIS));
    SetYGuideAlgorithm(pConfig->Profile.GetInt(prefix + "/YGuideAlgorithm", GUIDE_ALGORITHM_RESIST_SWITCH));
    SetCalFlipRequiresDecFlip(pConfig->Profile.GetBoolean(prefix + "/CalFlipRequiresDecFlip", false));
    SetAssumeOrthogonal(pConfig->Profile.GetBoolean(prefix + "/AssumeOrthogonal", false));
}

Scope::~Scope()
{
    if (m_pGraphPane)
        m_pGraphPane->DetachScope();

    // A sanity dialog about this telescope must not outlive it.
    MountFrameLink &frame = mountlinks::Frame();
    if (CalSanityDialog *dialog = frame.GetSanityDialog(); dialog && dialog->GetScope() == this)
    {
        // The frame lets go of the dialog first, then the dialog lets go of this telescope.
        // Destroy may delete a top-level window only later, so the dialog must hold no pointer to
        // the telescope by then.
        frame.SetSanityDialog(nullptr);
        dialog->DetachScope();
        dialog->Destroy();
    }
    LiveScopes().erase(m_id);
}

// Returns null once the telescope has been destroyed, which lets a caller keep an id where a
// pointer could dangle.
Scope *Scope::FromId(long id)
{
    auto it = LiveScopes().find(id);
    return it == LiveScopes().end() ? nullptr : it->second;
}

wxString Scope::GetMountClassName() const
{
    return "scope";
}

int Scope::GetCalibrationDuration()
{
    return m_calibrationDuration;
}

int Scope::GetCalibrationStep()
{
    return m_calibrationDuration;
}

// A step of 0 is refused here, unlike in the two limits below. Passing -5 logs an error, stores
// and saves 750, and returns true: the setting is usable even after a failure.
bool Scope::SetCalibrationDuration(int calibrationDuration)
{
    bool bError = calibrationDuration <= 0;
    if (bError)
    {
        Debug.AddLine("%s", qor::ErrorText("scope", 121, "invalid calibrationDuration"));
        m_calibrationDuration = DefaultCalibrationDuration;
    }
    else
        m_calibrationDuration = calibrationDuration;
    pConfig->Profile.SetInt("/scope/CalibrationDuration", m_calibrationDuration);
    return bError;
}

int Scope::GetMaxDecDuration()
{
    return m_maxDecDuration.load();
}

// 0 is a valid limit: Move then cuts each normal declination pulse to 0 and sends none.
bool Scope::SetMaxDecDuration(int maxDecDuration)
{
    bool bError = maxDecDuration < 0;
    if (bError)
        Debug.AddLine("%s", qor::ErrorText("scope", 151, "maxDecDuration < 0"));
    m_maxDecDuration.store(bError ? DefaultMaxDecDuration : maxDecDuration);
    pConfig->Profile.SetInt("/scope/MaxDecDuration", m_maxDecDuration.load());
    return bError;
}

int Scope::GetMaxRaDuration()
{
    return m_maxRaDuration.load();
}

bool Scope::SetMaxRaDuration(double maxRaDuration)
{
    // NaN fails the test too; values past the int range are kept at its end.
    bool bError = !(maxRaDuration >= 0.0);
    if (bError)
        Debug.AddLine("%s", qor::ErrorText("scope", 181, "maxRaDuration < 0"));
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined. 3000000000.0 becomes INT_MAX, and 2500.9 becomes 2500.
    int value = bError ? DefaultMaxRaDuration : (maxRaDuration >= double(INT_MAX) ? INT_MAX : int(maxRaDuration));
    m_maxRaDuration.store(value);
    pConfig->Profile.SetInt("/scope/MaxRaDuration", value);
    return bError;
}

DEC_GUIDE_MODE Scope::GetDecGuideMode()
{
    return DEC_GUIDE_MODE(m_decGuideMode.load());
}

// Takes a plain int so that a stored number can be checked before it is treated as a mode.
bool Scope::SetDecGuideMode(int decGuideMode)
{
    bool bError = decGuideMode < DEC_GUIDE_OFF || decGuideMode > DEC_GUIDE_SOUTH;
    if (bError)
        Debug.AddLine("%s", qor::ErrorText("scope", 217, "invalid decGuideMode"));
    m_decGuideMode.store(bError ? DefaultDecGuideMode : decGuideMode);
    pConfig->Profile.SetInt("/scope/DecGuideMode", m_decGuideMode.load());
    // Whether the mount counts as calibrated depends on the mode.
    mountlinks::Frame().RefreshCalibrationField();
    return bError;
}

void Scope::SetAssumeOrthogonal(bool assumeOrthogonal)
{
    m_assumeOrthogonal = assumeOrthogonal;
    pConfig->Profile.SetBoolean("/scope/AssumeOrthogonal", assumeOrthogonal);
}

void Scope::SetCalFlipRequiresDecFlip(bool val)
{
    m_calFlipRequiresDecFlip = val;
    pConfig->Profile.SetBoolean("/scope/CalFlipRequiresDecFlip", val);
}

void Scope::SetStopGuidingOnSlew(bool enable)
{
    m_stopGuidingWhenSlewing = enable;
    pConfig->Profile.SetBoolean("/scope/StopGuidingWhenSlewing", enable);
    if (enable)
        Debug.AddLine("Scope: enabling slew check, guiding will stop when slew is detected");
    else
        Debug.AddLine("Scope: slew check disabled");
}

bool Scope::RequiresCamera()
{
    return false;
}

bool Scope::RequiresStepGuider()
{
    return false;
}

bool Scope::GuidingCeases()
{
    return false;
}

bool Scope::CalibrationFlipRequiresDecFlip()
{
    return m_calFlipRequiresDecFlip;
}

bool Scope::IsDecGuidingOff()
{
    return GetDecGuideMode() == DEC_GUIDE_OFF;
}

// Changes the mode in memory only, so the saved profile keeps the user's choice. Pair each call
// with RestoreDecGuiding: a second suspend in between would record Off as the mode to return to.
void Scope::SuspendDecGuiding()
{
    m_decModeBeforeSuspend = GetDecGuideMode();
    m_decGuideMode.store(DEC_GUIDE_OFF);
    if (m_pGraphPane)
        m_pGraphPane->ShowDecGuideMode(DEC_GUIDE_OFF, false);
}

// Without an earlier suspend this sets the default mode, Auto, since that is what the saved mode
// starts as.
void Scope::RestoreDecGuiding()
{
    m_decGuideMode.store(m_decModeBeforeSuspend);
    if (m_pGraphPane)
        m_pGraphPane->ShowDecGuideMode(m_decModeBeforeSuspend, true);
}

// The declination rate counts only while declination guiding is on. A calibration whose Y rate is
// DEC_NOT_CALIBRATED_RATE is enough in mode Off, but the same data counts as uncalibrated once the
// mode is Auto. The exact comparison works because the marker is stored unchanged.
bool Scope::IsCalibrated()
{
    if (!Mount::IsCalibrated())
        return false;
    if (GetDecGuideMode() == DEC_GUIDE_OFF)
        return true;
    return m_measuredYRate != DEC_NOT_CALIBRATED_RATE;
}

bool Scope::SetCalibration(double xAngle, double yAngle, double xRate, double yRate, double declination,
                           PierSide pierSide)
{
    if (Mount::SetCalibration(xAngle, yAngle, xRate, yRate, declination, pierSide))
        return true;
    // Copied only after the base class has accepted the calibration, so a refused one leaves the
    // earlier measurements in place.
    m_measuredXAngle = xAngle;
    m_measuredXRate = xRate;
    m_measuredYAngle = yAngle;
    m_measuredYRate = yRate;
    return false;
}

// Five percent of the camera's height, at most 25, rounded up. A height of 250 gives 12.5 and so
// 13; from 500 upwards, or with no camera, the result is 25.
double Scope::GetCalibrationDistance()
{
    double distance = 25.0;
    if (pCamera)
        distance = std::min(25.0, 0.05 * pCamera->FullSize.GetHeight());
    return ceil(distance);
}

wxString Scope::DecGuideModeName(int mode)
{
    // Indexed by the mode's number, so the order must follow DEC_GUIDE_MODE.
    static const char *const names[] = {"Off", "Auto", "North", "South"};
    return mode >= 0 && mode < 4 ? names[mode] : "?";
}

wxString Scope::CalibrationSettingsSummary()
{
    return wxString::Format("Calibration Step = %d ms, Assume orthogonal axes = %s", GetCalibrationDuration(),
                            m_assumeOrthogonal ? "yes" : "no");
}

wxString Scope::GetSettingsSummary()
{
    // The line opens with the calibration step; its full text is in the calibration summary.
    return Mount::GetSettingsSummary() +
           wxString::Format("Calibration step = %d ms, Max RA duration = %d, Max DEC duration = %d, DEC guide mode = "
                            "%s\n",
                            GetCalibrationDuration(), GetMaxRaDuration(), GetMaxDecDuration(),
                            DecGuideModeName(GetDecGuideMode()));
}

// Each profile and axis has its own switch: profile 2 with axis 1 gives
// "/Confirm/2/MaxDecLimitWarningEnabled".
wxString Scope::DurationLimitWarningKey(int axis)
{
    return wxString::Format("/Confirm/%d/Max%sLimitWarningEnabled", pConfig->m_currentProfileId,
                            axis == 0 ? "RA" : "Dec");
}

void Scope::WarnDurationLimit(int axis)
{
    if (!pConfig->Global.GetBoolean(DurationLimitWarningKey(axis), true))
        return;

    int64_t now = qor::SteadyMs();
    int64_t last = g_lastLimitAlertMs.load();
    // INT64_MIN means that no alert has been shown yet; it is tested first because subtracting it
    // would overflow. After an alert at 100000 ms, one at 130000 is still held back and one at
    // 130001 is shown.
    if (last != INT64_MIN && now >= last && now - last <= 30000)
        return;
    g_lastLimitAlertMs.store(now);

    wxString setting = axis == 0 ? _("Max RA Duration setting") : _("Max Dec Duration setting");
    wxString msg = wxString::Format(_("Your %s is preventing QOR from making adequate corrections to keep the guide "
                                      "star locked. Increasing the %s will allow QOR to make the needed corrections."),
                                    setting, setting);
    mountlinks::Frame().AlertWithButton(msg, _("Don't show\nthis again"), DisableDurationLimitWarning, axis,
                                        wxICON_EXCLAMATION);
}

// Counts limited moves in one direction, separately for each axis. The first only records the
// direction and leaves the count at 0; the next five raise it to 5, so the sixth in a row asks for
// the alert. Further ones ask again, and WarnDurationLimit decides whether to show it. A move
// within the limit, or a limited one the other way, starts the count over.
void Scope::TrackClamp(int axis, GUIDE_DIRECTION direction, bool limited)
{
    GUIDE_DIRECTION &clampDirection = axis == 0 ? m_raClampDirection : m_decClampDirection;
    int &clampCount = axis == 0 ? m_raClampCount : m_decClampCount;
    if (!limited)
    {
        clampCount = 0;
        clampDirection = NONE;
        return;
    }
    if (direction == clampDirection)
    {
        if (++clampCount >= 5)
            WarnDurationLimit(axis);
    }
    else
    {
        clampCount = 0;
        clampDirection = direction;
    }
}

// The duration is reduced step by step and ends as the amount reported. A pulse that the mode or a
// limit cuts to 0 is not an error: Guide is skipped and the result stays MOVE_OK with amount 0.
Mount::MOVE_RESULT Scope::Move(GUIDE_DIRECTION direction, int duration, bool normalMove,
                               MoveResultInfo *moveResultInfo)
{
    MOVE_RESULT result = MOVE_OK;
    bool limited = false;

    Debug.AddLine("Move(%d, %d, %d)", int(direction), duration, normalMove);

    if (!GetGuidingEnabled())
    {
        Debug.AddLine("%s", qor::ThrowText("scope", 564, "Guiding disabled"));
        result = MOVE_ERROR;
        duration = 0;
    }
    else
    {
        // Mode and limits apply to normal moves only. Calibration passes false, because it needs
        // the full pulse it asked for, in either declination direction.
        if (normalMove)
        {
            switch (direction)
            {
            case NORTH:
            case SOUTH: {
                // Read once, so that the three tests below judge the same mode even if it changes
                // meanwhile.
                DEC_GUIDE_MODE mode = GetDecGuideMode();
                if (mode == DEC_GUIDE_OFF || (mode == DEC_GUIDE_NORTH && direction == SOUTH) ||
                    (mode == DEC_GUIDE_SOUTH && direction == NORTH))
                {
                    // A pulse stopped by the mode is below any limit, so it counts as not limited
                    // and resets the declination clamp count.
                    duration = 0;
                    Debug.AddLine("duration set to 0 by GuideMode");
                }
                int maxDec = GetMaxDecDuration();
                if (duration > maxDec)
                {
                    duration = maxDec;
                    Debug.AddLine("duration set to %d by maxDecDuration", duration);
                    limited = true;
                }
                TrackClamp(1, direction, limited);
                break;
            }
            case EAST:
            case WEST: {
                int maxRa = GetMaxRaDuration();
                // With a limit of 2500, a request for 3000 is sent as 2500 and marked as limited.
                if (duration > maxRa)
                {
                    duration = maxRa;
                    Debug.AddLine("duration set to %d by maxRaDuration", duration);
                    limited = true;
                }
                TrackClamp(0, direction, limited);
                break;
            }
            default:
                break;
            }
        }

        QOR_ASSERT(duration >= 0);
        if (duration > 0)
        {
            result = Guide(direction, duration);
            if (result != MOVE_OK)
            {
                Debug.AddLine("%s", qor::ErrorText("scope", 645, "guide failed"));
                // A failed pulse is reported as no movement, whatever length was asked for.
                duration = 0;
            }
        }
    }

    Debug.AddLine("Move returns status %d, amount %d", int(result), duration);
    // The result structure is optional, and it is filled on failure as well.
    if (moveResultInfo)
    {
        moveResultInfo->amountMoved = duration;
        moveResultInfo->limited = limited;
    }
    return result;
}

// Goes through Move with normalMove false, so disabled guiding still stops it, while the
// declination mode and the duration limits do not.
Mount::MOVE_RESULT Scope::CalibrationMove(GUIDE_DIRECTION direction, int duration)
{
    Debug.AddLine("scope calibration move dir= %d dur= %d", int(direction), duration);
    MoveResultInfo info;
    MOVE_RESULT result = Move(direction, duration, false, &info);
    if (result != MOVE_OK)
        Debug.AddLine("%s", qor::ThrowText("scope", 509, "Move failed"));
    return result;
}
