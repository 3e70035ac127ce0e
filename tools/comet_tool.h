// The comet-tracking tool: turns the guider's lock-position shift on and off, edits its rate,
// units and axes, and trains the rate from the user's nudges of the lock position.
#pragma once

#include <cstdint>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "core/point.h"

class wxButton;
class wxRadioBox;
class wxSpinCtrlDouble;
class wxSpinDoubleEvent;
class wxStaticText;
class wxTextCtrl;
class wxToggleButton;

// The rate, in pixels per hour and camera axes, that moved the lock from `start` to `now` in
// `elapsedMs`. False (and `rate` untouched) when no time has passed or the clock went back.
bool CometTrainedRate(const Point &start, const Point &now, int64_t elapsedMs, Point *rate);

class CometToolWin : public wxDialog
{
public:
    CometToolWin();
    ~CometToolWin() override;

    bool IsTraining() const { return m_training; }
    void UpdateTrainedRate();

    wxToggleButton *EnableButton() const { return m_pEnable; }
    wxSpinCtrlDouble *XRateSpin() const { return m_pXRate; }
    wxSpinCtrlDouble *YRateSpin() const { return m_pYRate; }
    wxRadioBox *UnitsBox() const { return m_pUnits; }
    wxRadioBox *AxesBox() const { return m_pAxes; }
    wxButton *StartButton() const { return m_pStart; }
    wxButton *StopButton() const { return m_pStop; }
    wxTextCtrl *InfoText() const { return m_pInfo; }
    wxStaticText *XLabel() const { return m_pXLabel; }

private:
    void OnCloseWindow(wxCloseEvent &evt);
    void UpdateFromGuider(wxCommandEvent &evt);
    void OnTrainingTimer(wxTimerEvent &evt);
    void OnEnableToggled(wxCommandEvent &evt);
    void OnSpinChanged(wxSpinDoubleEvent &evt);
    void OnRateControlChanged(wxCommandEvent &evt);
    void ApplyRateToGuider();
    void OnStartTraining(wxCommandEvent &evt);
    void OnStopTraining(wxCommandEvent &evt);
    void StopTraining();
    void RefreshTrainingText();

    wxToggleButton *m_pEnable;
    wxStaticText *m_pXLabel;
    wxStaticText *m_pYLabel;
    wxSpinCtrlDouble *m_pXRate;
    wxSpinCtrlDouble *m_pYRate;
    wxRadioBox *m_pUnits;
    wxRadioBox *m_pAxes;
    wxButton *m_pStart;
    wxButton *m_pStop;
    wxTextCtrl *m_pInfo;

    bool m_training;
    Point m_trainingStartLock;
    int64_t m_trainingStartTime; // steady ms
    wxTimer m_trainingTimer;
};

wxWindow *CreateCometToolWindow();
// Posts the reload notice to the frame's comet tool, when there is one.
void UpdateCometToolControls();
// After each accepted move of the lock position: the training comet tool retrains.
void CometTrainingLockMoved();
