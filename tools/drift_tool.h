// The drift-alignment tool: polar alignment by the drift method. It walks the capture loop
// into guiding with Dec guiding suspended so the Dec drift shows, lets the user adjust the
// mount, slews to remembered targets and scales the guider's polar-alignment circle.
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

class wxBitmap;
class wxButton;
class wxSpinCtrl;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

// The pointing arithmetic, in degrees and hours.
// (RA - sidereal time) x 15, brought into (-180, 180].
double DriftMeridianOffset(double raHours, double siderealHours);
// The RA of a target `offsetDeg` from the meridian, in [0, 24).
double DriftSlewTargetRA(double offsetDeg, double siderealHours);
// The circle correction while adjusting azimuth: 1 at |Dec| of 60 degrees or more.
double DriftAzimuthCorrection(double latitudeDeg, double decDeg);
// The circle correction while adjusting altitude: 1 within 15 degrees of the meridian, and
// within 15 degrees of the anti-meridian, where the formula has no finite value.
double DriftAltitudeCorrection(double decDeg, double meridianOffsetDeg);

enum DriftAdjustMode
{
    ADJUST_AZIMUTH = 0,
    ADJUST_ALTITUDE = 1,
};

enum DriftStep
{
    STEP_IDLE = 0,
    STEP_DRIFT = 1,
    STEP_ADJUST = 2,
};

enum
{
    DRIFT_SLEW = 10001,
    DRIFT_SAVE,
    DRIFT_DRIFT,
    DRIFT_ADJUST,
    DRIFT_MODE,
    DRIFT_TIMER,
};

class DriftToolWin : public wxFrame
{
public:
    DriftToolWin();
    ~DriftToolWin() override;

    DriftStep Step() const { return m_step; }
    DriftAdjustMode Mode() const { return m_adjustMode; }
    bool DriftRunning() const { return m_driftRunning; }
    bool PollTimerRunning() const { return m_pollTimer && m_pollTimer->IsRunning(); }
    wxTextCtrl *RaCurrent() const { return m_raCurrent; }
    wxTextCtrl *DecCurrent() const { return m_decCurrent; }
    wxSpinCtrl *RaSlew() const { return m_raSlew; }
    wxSpinCtrl *DecSlew() const { return m_decSlew; }
    wxButton *DriftButton() const { return m_drift; }
    wxButton *AdjustButton() const { return m_adjust; }
    wxButton *SlewButton() const { return m_slew; }
    wxTextCtrl *Notes() const { return m_notes; }
    void RefreshPointing();

private:
    void OnSlewButton(wxCommandEvent &evt);
    void OnSaveButton(wxCommandEvent &evt);
    void OnDriftButton(wxCommandEvent &evt);
    void OnAdjustButton(wxCommandEvent &evt);
    void OnModeButton(wxCommandEvent &evt);
    void OnToolStateNotify(wxCommandEvent &evt);
    void OnCloseWindow(wxCloseEvent &evt);
    void OnPollTimer(wxTimerEvent &evt);
    void OnNotesChanged(wxCommandEvent &evt);

    void ApplyAdjustMode();
    void ApplyStep();
    void EnableSlewInputs(bool enable);
    void RestoreSubframes();
    void LoadSlewTarget(double *ra, double *dec);
    void SaveSlewTarget(double ra, double dec);
    void SetStatus(const wxString &text);

    wxStaticBitmap *m_bmp;
    wxBitmap *m_azArrowBmp;
    wxBitmap *m_altArrowBmp;
    wxStaticText *m_instructions;
    wxTextCtrl *m_raCurrent;
    wxTextCtrl *m_decCurrent;
    wxSpinCtrl *m_raSlew;
    wxSpinCtrl *m_decSlew;
    wxButton *m_slew;
    wxButton *m_saveCoords;
    wxStaticText *m_notesLabel;
    wxTextCtrl *m_notes;
    wxButton *m_drift;
    wxButton *m_adjust;
    wxButton *m_phaseBtn;

    DriftAdjustMode m_adjustMode;
    DriftStep m_step;
    bool m_driftRunning;
    bool m_decGuidingSuspended;
    bool m_savedStickyLock;
    bool m_savedUseSubframes;
    bool m_haveCamera;
    int m_savedGraphUnits;
    int m_savedGraphLength;
    int m_savedGraphHeight;
    bool m_graphSaved;
    bool m_mountCanSlew;
    bool m_slewInProgress;
    bool m_siteKnown;
    double m_siteLatitude;
    wxTimer *m_pollTimer;
};

// The tool window, or null when the user declines the question asked when the pixel scale is
// unknown.
wxWindow *CreateDriftToolWindow();
