// The telescope mount: a Mount moved by timed guide pulses on right ascension (X, east and
// west) and declination (Y, north and south). Drivers supply only the device-level pulse
// (`Guide`) and their connection; the settings, limits, calibration and sanity checks are here.
#pragma once

#include <atomic>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "core/config_dialog_pane.h"
#include "core/graph_control_pane.h"
#include "mounts/mount.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxSpinCtrl;
class wxSpinEvent;

enum DEC_GUIDE_MODE
{
    DEC_GUIDE_OFF = 0,
    DEC_GUIDE_AUTO = 1,
    DEC_GUIDE_NORTH = 2,
    DEC_GUIDE_SOUTH = 3,
};

// What the sanity check found in a new calibration; the key word names its "Don't show" switch.
enum CALIBRATION_ISSUE
{
    CALIBRATION_ISSUE_NONE = 0,
    CALIBRATION_ISSUE_STEPS = 1,
    CALIBRATION_ISSUE_ANGLE = 2,
    CALIBRATION_ISSUE_RATES = 3,
    CALIBRATION_ISSUE_DIFF = 4,
};

// One calibration as read back from the profile; an empty time stamp means none is saved.
struct SavedCalibration
{
    wxString timestamp;
    double xRate = 0.0;
    double yRate = 0.0;
    double xAngle = 0.0;
    double yAngle = 0.0;
    double declination = 0.0;
    int pierSide = PIER_SIDE_UNKNOWN;
};

// The Y rate stored by a calibration that did not measure declination.
constexpr double DEC_NOT_CALIBRATED_RATE = 1230000.0;

// The non-orthogonality of two axis angles in degrees: 0 for perpendicular axes.
double CalibrationNonOrthogonality(double xAngle, double yAngle);

class Scope : public Mount
{
public:
    enum CALIBRATION_STATE
    {
        CALIBRATION_STATE_CLEARED = 0,
        CALIBRATION_STATE_GO_WEST = 1,
        CALIBRATION_STATE_GO_EAST = 2,
        CALIBRATION_STATE_CLEAR_BACKLASH = 3,
        CALIBRATION_STATE_GO_NORTH = 4,
        CALIBRATION_STATE_GO_SOUTH = 5,
        CALIBRATION_STATE_COMPLETE = 6,
    };

    class ScopeConfigDialogPane;
    class ScopeGraphControlPane;

    Scope();
    ~Scope() override;

    using Mount::Move;
    MOVE_RESULT Move(GUIDE_DIRECTION direction, int duration, bool normalMove, MoveResultInfo *moveResultInfo) override;
    GraphControlPane *GetGraphControlPane(wxWindow *pParent, const wxString &label) override;
    MOVE_RESULT CalibrationMove(GUIDE_DIRECTION direction, int duration) override;
    int GetCalibrationStep() override;
    double GetCalibrationDistance() override;
    bool BeginCalibration(const Point &currentPosition) override;
    bool UpdateCalibrationState(const Point &currentPosition) override;
    bool GuidingCeases() override;
    ConfigDialogPane *GetConfigDialogPane(wxWindow *pParent) override;
    wxString GetMountClassName() const override;
    bool IsCalibrated() override;
    void ClearCalibration() override;
    bool SetCalibration(double xAngle, double yAngle, double xRate, double yRate, double declination,
                        PierSide pierSide) override;
    wxString GetSettingsSummary() override;
    wxString CalibrationSettingsSummary() override;
    bool CalibrationFlipRequiresDecFlip() override;
    void SuspendDecGuiding() override;
    void RestoreDecGuiding() override;
    bool IsDecGuidingOff() override;

    virtual int GetCalibrationDuration();
    // The setters store the default on a bad value and return true; they always write the key.
    virtual bool SetCalibrationDuration(int calibrationDuration);
    virtual int GetMaxDecDuration();
    virtual bool SetMaxDecDuration(int maxDecDuration);
    virtual int GetMaxRaDuration();
    virtual bool SetMaxRaDuration(double maxRaDuration);
    virtual DEC_GUIDE_MODE GetDecGuideMode();
    virtual bool SetDecGuideMode(int decGuideMode);
    virtual bool RequiresCamera();
    virtual bool RequiresStepGuider();
    // The device-level pulse.
    virtual MOVE_RESULT Guide(GUIDE_DIRECTION direction, int durationMs) = 0;

    void SetAssumeOrthogonal(bool assumeOrthogonal);
    bool GetAssumeOrthogonal() const { return m_assumeOrthogonal; }
    void SetCalFlipRequiresDecFlip(bool val);
    void SetStopGuidingOnSlew(bool enable);
    bool GetStopGuidingOnSlew() const { return m_stopGuidingWhenSlewing; }
    // The alert raised when the longest-pulse setting keeps cutting corrections (0 RA, 1 Dec).
    void WarnDurationLimit(int axis);

    CALIBRATION_STATE GetCalibrationState() const { return m_calibrationState; }
    CALIBRATION_ISSUE GetLastSanityIssue() const { return m_lastSanityIssue; }
    int GetRaStepCount() const { return m_raStepCount; }
    int GetDecStepCount() const { return m_decStepCount; }

    // The calibration saved in the profile; true when there is one (else only the empty time
    // stamp is copied out).
    bool ReadSavedCalibration(SavedCalibration &cal);
    void CheckCalibrationSanity(const SavedCalibration &previous, const SavedCalibration &current, int raSteps,
                                int decSteps);
    // "Details...": replaces the frame's sanity dialog with one for this telescope's last calibration.
    void ShowSanityDialog();
    static void SetCalibrationWarningEnabled(CALIBRATION_ISSUE issue, bool enabled);
    static bool IsCalibrationWarningEnabled(CALIBRATION_ISSUE issue);
    static wxString CalibrationWarningKey(CALIBRATION_ISSUE issue);
    static wxString DurationLimitWarningKey(int axis);

    // Untranslated names of the modes, "Off" to "South".
    static wxString DecGuideModeName(int mode);

    // The telescope that still exists under `id`, or null.
    static Scope *FromId(long id);
    long Id() const { return m_id; }

protected:
    int m_calibrationDuration;
    std::atomic<int> m_maxDecDuration;
    std::atomic<int> m_maxRaDuration;
    std::atomic<int> m_decGuideMode;
    DEC_GUIDE_MODE m_decModeBeforeSuspend;

    // Clamp tracking, on the thread that moves the mount.
    GUIDE_DIRECTION m_raClampDirection;
    int m_raClampCount;
    GUIDE_DIRECTION m_decClampDirection;
    int m_decClampCount;

    int m_stepCount;
    int m_recenterLeftMs;
    int m_recenterPulseMs;
    Point m_calibrationOrigin;
    Point m_legOrigin;
    Point m_lastStepLocation;
    double m_measuredXAngle;
    double m_measuredXRate;
    double m_measuredYAngle;
    double m_measuredYRate;
    bool m_assumeOrthogonal;
    int m_raStepCount;
    int m_decStepCount;
    bool m_calFlipRequiresDecFlip;
    bool m_stopGuidingWhenSlewing;
    SavedCalibration m_previousCalibration;
    CALIBRATION_ISSUE m_lastSanityIssue;
    CALIBRATION_STATE m_calibrationState;
    ScopeGraphControlPane *m_pGraphPane;

private:
    // Counts a pulse the maximum cut (or not) and raises the alert on the sixth cut in a row.
    void TrackClamp(int axis, GUIDE_DIRECTION direction, bool limited);
    // One leg failed: alert, log, notify, clear; returns true (the call's result).
    bool CalibrationFailed(const wxString &message, const wxString &reason);
    // The fast-recenter pulse length for a return leg.
    int RecenterPulse(double rate, int maxDuration);
    static void DetailsAction(long id);

    long m_id;
};

// The telescope's part of the mount settings page.
class Scope::ScopeConfigDialogPane : public Mount::MountConfigDialogPane
{
public:
    ScopeConfigDialogPane(wxWindow *pParent, Scope *pScope);
    void LoadValues() override;
    void UnloadValues() override;

private:
    void OnCalcCalibrationStep(wxCommandEvent &evt);

    Scope *m_pScope;
    wxSpinCtrl *m_pCalStepSpin;
    wxSpinCtrl *m_pMaxRaSpin;
    wxSpinCtrl *m_pMaxDecSpin;
    wxChoice *m_pDecModeChoice;
    wxCheckBox *m_pReverseDecBox;
    wxCheckBox *m_pStopOnSlewBox;
    wxCheckBox *m_pOrthogonalBox;
};

// The quick controls under the guide graph: the two longest pulses and the Dec guide mode.
class Scope::ScopeGraphControlPane : public GraphControlPane
{
public:
    ScopeGraphControlPane(wxWindow *pParent, Scope *pScope, const wxString &label);
    ~ScopeGraphControlPane() override;

    // The telescope is going: the pane must not reach it any more.
    void DetachScope() { m_pScope = nullptr; }
    // Shows the mode and enables or disables the mode choice (Dec guiding suspended).
    void ShowDecGuideMode(int mode, bool enabled);

private:
    void OnMaxRaDurationSpinCtrl(wxSpinEvent &evt);
    void OnMaxDecDurationSpinCtrl(wxSpinEvent &evt);
    void OnDecModeChoice(wxCommandEvent &evt);

    Scope *m_pScope;
    wxSpinCtrl *m_pMaxRaSpin;
    wxSpinCtrl *m_pMaxDecSpin;
    wxChoice *m_pDecModeChoice;
};

// The mount choices and the factory.
Scope *ScopeFactory(const wxString &choice);
wxArrayString ScopeList();
wxArrayString AuxScopeList();
int CompareNoCase(const wxString &first, const wxString &second);
