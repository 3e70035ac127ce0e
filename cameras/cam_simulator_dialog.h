// The camera simulator's own settings dialog, opened from its setup button while connected.
#pragma once

#include <wx/dialog.h>

#include "cameras/cam_simulator.h"

class wxButton;
class wxCheckBox;
class wxRadioButton;
class wxSlider;
class wxSpinCtrlDouble;
class wxStaticText;
class wxTextCtrl;

class SimCamDialog : public wxDialog
{
public:
    enum
    {
        ID_RESET = 5111,
        ID_PIERFLIP = 5142,
    };

    // The controls start from `params`, a copy taken under the simulator's lock. While
    // capturing, the controls that would upset a running session are disabled.
    SimCamDialog(wxWindow *parent, const SimCamParams &params, bool captureActive);

    // The controls' values into the settings and the state, in the order the simulator needs.
    void ApplyTo(SimCamParams &params, SimCamState &state) const;

    void EnableSessionControls(bool enable);
    void EnableCustomCurve(bool useDefault);
    void UpdatePierSideLabel();

    void OnPierFlip(wxCommandEvent &evt);
    void OnResetButton(wxCommandEvent &evt);
    void OnOkButton(wxCommandEvent &evt);
    void OnRbDefaultPE(wxCommandEvent &evt);
    void OnRbCustomPE(wxCommandEvent &evt);

    wxSlider *m_pStarsSlider;
    wxSlider *m_pHotpxSlider;
    wxSlider *m_pNoiseSlider;
    wxSpinCtrlDouble *m_pBacklashSpin;
    wxSpinCtrlDouble *m_pDriftSpin;
    wxSpinCtrlDouble *m_pGuideRateSpin;
    wxCheckBox *m_pUsePECheckbox;
    wxRadioButton *m_pPEDefaultRb;
    wxSpinCtrlDouble *m_pPEDefScale;
    wxRadioButton *m_pPECustomRb;
    wxTextCtrl *m_pPECustomAmp;
    wxTextCtrl *m_pPECustomPeriod;
    wxCheckBox *m_pReverseDecPulseCbx;
    wxButton *m_pPierFlip;
    wxStaticText *m_pPierSide;
    wxSpinCtrlDouble *m_pCameraAngleSpin;
    wxSpinCtrlDouble *m_pSeeingSpin;
    wxCheckBox *m_pShowComet;
    wxCheckBox *m_pCloudsCbx;
    wxButton *m_pResetButton;

    int m_pierSide;

private:
    double m_imageScale; // pixels per arc-second at the moment the dialog was opened
    bool m_sessionEnabled;
};
