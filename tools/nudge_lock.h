// "Adjust Lock Position": moves the guider's lock position in small steps, takes typed lock
// coordinates, saves and restores the lock position in the profile and switches the sticky
// lock position. Modeless; the frame keeps the one instance.
#pragma once

#include <wx/dialog.h>

#include "core/point.h"

class wxButton;
class wxCheckBox;
class wxSlider;
class wxStaticText;
class wxTextCtrl;
class wxToggleButton;

// The step sizes in pixels, in slider order.
extern const double NUDGE_STEP_SIZES[7];
// The slider position of `amount`: the first size within 1e-4 of it, else 0.
int NudgeStepIndex(double amount);

enum
{
    NUDGE_UP = 1001,
    NUDGE_DOWN,
    NUDGE_LEFT,
    NUDGE_RIGHT,
    NUDGE_ALWAYS_ON_TOP,
    NUDGE_STEP_SLIDER,
    NUDGE_STICKY,
    NUDGE_SET,
    NUDGE_SAVE,
    NUDGE_RESTORE,
};

class NudgeLockDialog : public wxDialog
{
public:
    NudgeLockDialog();
    ~NudgeLockDialog() override;

    // Sets the lock position when the guider accepts it; true when it did.
    bool TrySetLockPosition(const Point &position);
    void NudgeLockPosition(double dx, double dy);
    void ReloadFromGuider();

    wxSlider *StepSlider() const { return m_pStepSlider; }
    wxStaticText *StepLabel() const { return m_pStepLabel; }
    wxTextCtrl *XField() const { return m_pLockPosX; }
    wxTextCtrl *YField() const { return m_pLockPosY; }
    wxCheckBox *StickyBox() const { return m_pStickyBox; }

private:
    void OnAlwaysOnTop(wxCommandEvent &evt);
    void OnDirectionButton(wxCommandEvent &evt);
    void OnStepSlider(wxCommandEvent &evt);
    void OnStickyCheckBox(wxCommandEvent &evt);
    void OnSetButton(wxCommandEvent &evt);
    void OnSaveButton(wxCommandEvent &evt);
    void OnRestoreButton(wxCommandEvent &evt);
    void OnToolStateNotify(wxCommandEvent &evt);
    void OnCloseWindow(wxCloseEvent &evt);
    void RefreshStepLabel();

    bool m_lockPosValid;
    double m_lockPosX_value;
    double m_lockPosY_value;
    wxToggleButton *m_pAlwaysOnTop;
    wxSlider *m_pStepSlider;
    wxStaticText *m_pStepLabel;
    wxCheckBox *m_pStickyBox;
    wxTextCtrl *m_pLockPosX;
    wxTextCtrl *m_pLockPosY;
    wxButton *m_pSetButton;
    wxButton *m_pSaveButton;
    wxButton *m_pRestoreButton;
};

// Called after each move of the lock position the dialog makes and the guider accepts. The
// comet tool, which uses this dialog for its training, installs its own; none at first.
using NudgeLockMovedHook = void (*)();
void SetNudgeLockMovedHook(NudgeLockMovedHook hook);

wxWindow *CreateNudgeLockDialog();
// Tells the frame's lock-position dialog, when there is one, to reload.
void UpdateNudgeLockControls();
