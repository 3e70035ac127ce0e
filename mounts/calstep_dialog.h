// The calibration step calculator: works out a calibration pulse from the guide camera's image
// scale, the mount's guide speed, the steps wanted and the declination of the calibration.
// The telescope's settings pane opens it and takes the step into its calibration step field.
#pragma once

#include <wx/dialog.h>

class wxSpinCtrlDouble;
class wxSpinDoubleEvent;
class wxStaticText;
class wxTextCtrl;
class wxCommandEvent;

class CalstepDialog : public wxDialog
{
public:
    CalstepDialog(wxWindow *parent, int focalLength, double pixelSize);

    // False without a result; otherwise saves the settings and fills the outputs. The step is
    // the user's own number when the step field holds an integer above 0.
    bool TakeResults(int *focalLength, double *pixelSize, int *stepSize);

    // What the user would type or spin; each runs the calculation as the controls would.
    wxTextCtrl *FocalLengthText() const { return m_pFocalLengthText; }
    wxSpinCtrlDouble *PixelSizeSpin() const { return m_pPixelSizeSpin; }
    wxSpinCtrlDouble *GuideSpeedSpin() const { return m_pGuideSpeedSpin; }
    wxSpinCtrlDouble *StepsSpin() const { return m_pStepsSpin; }
    wxSpinCtrlDouble *DeclinationSpin() const { return m_pDeclinationSpin; }
    wxStaticText *StatusText() const { return m_pStatusText; }
    wxTextCtrl *StepText() const { return m_pStepText; }
    wxTextCtrl *ImageScaleText() const { return m_pImageScaleText; }

    void Recalculate();

private:
    void OnText(wxCommandEvent &evt);
    void OnSpin(wxSpinDoubleEvent &evt);
    wxSpinCtrlDouble *NewSpinner(wxWindow *parent, double value, double minVal, double maxVal, double inc,
                                 int digits, const wxString &tooltip);

    wxTextCtrl *m_pFocalLengthText;
    wxSpinCtrlDouble *m_pPixelSizeSpin;
    wxSpinCtrlDouble *m_pGuideSpeedSpin;
    wxSpinCtrlDouble *m_pStepsSpin;
    wxSpinCtrlDouble *m_pDeclinationSpin;
    wxStaticText *m_pStatusText;
    wxTextCtrl *m_pStepText;
    wxTextCtrl *m_pImageScaleText;

    double m_pixelSizeUm;
    int m_focalLengthMm;
    double m_guideSpeed;
    int m_stepsPerDirection;
    double m_imageScale;
    int m_stepMs;
    bool m_haveResult;
    double m_declinationDeg;
    bool m_building;
};

// The guide speed, as a multiple of the sidereal rate, of a mount's guide rates in degrees per
// second: the larger of the two, never below 0.1.
double GuideSpeedFromRates(double raRateDegPerSec, double decRateDegPerSec);
