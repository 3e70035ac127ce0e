// An adaptive-optics unit (AO): a tip-tilt device that shifts the star in whole steps, a
// limited number each way from its centre. With an AO chosen it is the primary mount and the
// telescope the secondary one: guide corrections go to the AO, and when the AO drifts too far
// from its centre the telescope is bumped, a little between frames, so that the AO can come
// back. This base keeps the position, the travel limits, the bumps, the settings and the AO's
// own calibration; a driver supplies Step and MaxPosition.
//
// Threads. The AO's moves run on the GUI thread (HasNonGuiMove stays false), so the position,
// smoothing and bump fields are only touched there.
#pragma once

#include <atomic>
#include <cstdint>

#include <wx/arrstr.h>

#include "core/config_dialog_pane.h"
#include "mounts/mount.h"
#include "mounts/onboard_st4.h"

class wxSpinCtrl;
class wxSpinCtrlDouble;

class StepGuider : public Mount, public OnboardST4
{
public:
    enum CALIBRATION_STATE
    {
        CALIBRATION_STATE_CLEARED = 0,
        CALIBRATION_STATE_GO_DOWN_RIGHT = 1,
        CALIBRATION_STATE_AVERAGE_STARTING_LOCATION = 2,
        CALIBRATION_STATE_GO_LEFT = 3,
        CALIBRATION_STATE_AVERAGE_CENTER_LOCATION = 4,
        CALIBRATION_STATE_GO_UP = 5,
        CALIBRATION_STATE_AVERAGE_ENDING_LOCATION = 6,
        CALIBRATION_STATE_RECENTER = 7,
        CALIBRATION_STATE_COMPLETE = 8,
    };

    static const int DefaultSamplesToAverage = 3;
    static const int DefaultBumpPercentage = 80;
    static constexpr double DefaultBumpMaxStepsPerCycle = 1.0;
    static const int DefaultCalibrationStepsPerIteration = 4;
    // A bump that has not brought the AO back after this many seconds raises an alert.
    static const int BumpTimeoutSeconds = 240;

    class StepGuiderConfigDialogPane;

    StepGuider();
    ~StepGuider() override;

    virtual int GetSamplesToAverage();
    // The setters store the default on a bad value and return true; they always write the key.
    virtual bool SetSamplesToAverage(int samplesToAverage);
    virtual int GetBumpPercentage();
    // `updateGraph` also recomputes the bump limits and hands them to the AO graph.
    virtual bool SetBumpPercentage(int bumpPercentage, bool updateGraph = false);
    virtual double GetBumpMaxStepsPerCycle();
    virtual bool SetBumpMaxStepsPerCycle(double bumpStepsPerCycle);
    virtual int GetCalibrationStepsPerIteration();
    virtual bool SetCalibrationStepsPerIteration(int calibrationStepsPerIteration);
    // Lets the user choose the device's port; the base has nothing to choose.
    virtual void ShowPropertyDialog();
    // Moves the device; the base has checked the direction and the travel. True on failure.
    virtual bool Step(GUIDE_DIRECTION direction, int steps) = 0;
    // Steps from the centre to the travel limit in that direction.
    virtual int MaxPosition(GUIDE_DIRECTION direction) const = 0;
    // True on failure.
    virtual bool IsAtLimit(GUIDE_DIRECTION direction, bool *atLimit);
    virtual bool WouldHitLimit(GUIDE_DIRECTION direction, int steps);
    virtual int CurrentPosition(GUIDE_DIRECTION direction) const;
    // Brings the AO back to its centre, y first; true on failure. It moves the AO also while
    // guide output is off: centring is housekeeping, not a correction.
    virtual bool MoveToCenter();

    using Mount::Move;
    MOVE_RESULT Move(GUIDE_DIRECTION direction, int steps, bool normalMove, MoveResultInfo *moveResultInfo) override;
    MOVE_RESULT Move(const Point &cameraVectorEndpoint, bool normalMove = true) override;
    MOVE_RESULT CalibrationMove(GUIDE_DIRECTION direction, int steps) override;
    int GetCalibrationStep() override;
    double GetCalibrationDistance() override;
    bool BeginCalibration(const Point &currentLocation) override;
    bool UpdateCalibrationState(const Point &currentLocation) override;
    bool GuidingCeases() override;
    ConfigDialogPane *GetConfigDialogPane(wxWindow *pParent) override;
    wxString GetMountClassName() const override;
    bool IsStepGuider() const override;
    wxPoint GetAoPos() const override;
    wxPoint GetAoMaxPos() const override;
    wxString DirectionStr(GUIDE_DIRECTION direction) override;
    wxString DirectionChar(GUIDE_DIRECTION direction) override;
    void ClearCalibration() override;
    bool SetCalibration(double xAngle, double yAngle, double xRate, double yRate, double declination,
                        PierSide pierSide) override;
    bool Connect() override;
    bool Disconnect() override;
    wxString GetSettingsSummary() override;
    wxString CalibrationSettingsSummary() override;
    void SetupDialog() override;

    // Drivers call it once the unit has centred itself.
    void ZeroCurrentPosition();

    CALIBRATION_STATE GetCalibrationState() const { return m_calState; }
    bool BumpInProgress() const { return m_bumpInProgress; }
    double BumpWeight() const { return m_bumpWeight; }
    int XBumpLimit() const { return m_xBumpLimit; }
    int XFarLimit() const { return m_xFarLimit; }
    int YBumpLimit() const { return m_yBumpLimit; }
    int YFarLimit() const { return m_yFarLimit; }
    int BumpCenterRadius() const { return m_bumpCenterRadius; }
    const Point &SmoothedPosition() const { return m_smoothedPosition; }

protected:
    // The AO position, in steps from the centre: x toward RIGHT, y toward UP. Written on the GUI
    // thread; the camera simulator reads it while it renders on a worker.
    std::atomic<int> m_xOffset;
    std::atomic<int> m_yOffset;
    bool m_bumpInProgress;
    int m_calibrationStepsPerIteration;

private:
    // The axis move; `evenWhenDisabled` moves the AO whatever the guide-output switch says.
    MOVE_RESULT StepAxis(GUIDE_DIRECTION direction, int steps, bool evenWhenDisabled, MoveResultInfo *moveResultInfo);
    void ComputeBumpLimits();
    void ShowGraphLimits();
    // Refuses a leg that gives no usable rate; true when the calibration failed.
    bool CheckLegRate(const wxString &leg, double distance, int iterations);
    bool CalibrationFails(const wxString &reason);
    // The calibration's shared pieces: start averaging in `averagingState`; add a star position
    // (true once the average is complete); queue one move of a leg; and store a finished leg's
    // angle and rate (true when the leg gives no usable rate and the calibration failed).
    void StartAveraging(CALIBRATION_STATE averagingState);
    bool AddCalibrationSample(const Point &currentLocation, wxString &status);
    void StepCalibrationLeg(GUIDE_DIRECTION direction, const char *name, int stepsRemaining,
                            const Point &currentLocation);
    bool MeasureCalibrationLeg(const char *name, double angle, double &legAngle, double &legRate, wxString &status);

    int m_samplesToAverage;
    int m_bumpPercentage;
    double m_bumpMaxStepsPerCycle;
    int m_xBumpLimit;
    int m_xFarLimit;
    int m_yBumpLimit;
    int m_yFarLimit;
    int m_bumpCenterRadius;
    Point m_smoothedPosition;
    bool m_bumpTimeoutAlerted;
    int64_t m_bumpStartTime;
    double m_bumpWeight;

    int m_calIterations;
    Point m_calStartLocation;
    int m_calSampleCount;
    Point m_calSampleSum;
    double m_calXAngle;
    double m_calXRate;
    double m_calYAngle;
    double m_calYRate;
    CALIBRATION_STATE m_calState;
};

// The AO settings page: the mount's part, then calibration steps, samples, bump percentage
// and bump step.
class StepGuider::StepGuiderConfigDialogPane : public Mount::MountConfigDialogPane
{
public:
    StepGuiderConfigDialogPane(wxWindow *pParent, StepGuider *pStepGuider);

    void LoadValues() override;
    void UnloadValues() override;

private:
    StepGuider *m_pStepGuider;
    wxSpinCtrl *m_pCalibrationStepsPerIteration;
    wxSpinCtrl *m_pSamplesToAverage;
    wxSpinCtrl *m_pBumpPercentage;
    wxSpinCtrlDouble *m_pBumpSteps;
};

// The AO choices: "None", "sxAO", "Simulator", in this order.
wxArrayString StepGuiderList();
// A new, unconnected AO for the choice, or null for "None", an empty or an unknown choice. The
// caller owns it.
StepGuider *StepGuiderFactory(const wxString &choice);
