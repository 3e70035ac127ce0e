// "Manual Guide": moves the mount, and the AO unit when there is one, by hand, and dithers by
// hand with the dither types imaging programs use. Modeless; the frame keeps the one instance.
#pragma once

#include <wx/dialog.h>

#include "mounts/mount.h"

class wxCheckBox;
class wxChoice;
class wxSpinCtrl;
class wxSpinCtrlDouble;
class wxSpinDoubleEvent;
class wxStaticBoxSizer;

enum
{
    MGUIDE1_UP = 160, // pMount: north/up, south/down, east/right, west/left
    MGUIDE1_DOWN,
    MGUIDE1_RIGHT,
    MGUIDE1_LEFT,
    MGUIDE2_UP, // pSecondaryMount
    MGUIDE2_DOWN,
    MGUIDE2_RIGHT,
    MGUIDE2_LEFT,
    // The toolkit takes window ids below 32767 only.
    MGUIDE_DURATION = 13001,
    MGUIDE_RESET,
    MGUIDE_DITHER_TYPE,
    MGUIDE_DITHER_SCALE,
    MGUIDE_DITHER_RA_ONLY,
    MGUIDE_DITHER,
    MGUIDE_AO_STEPS,
};

// "/ManualGuide/DitherType" as read: 1 to 5, anything else 4.
int ClampDitherType(int type);

class TestGuideDialog : public wxDialog
{
public:
    TestGuideDialog();
    ~TestGuideDialog() override;

    wxSpinCtrlDouble *PulseDurationSpin() const { return m_pPulseDuration; }
    // The AO's own step count (null without an AO in front of a telescope).
    wxSpinCtrl *AoStepsSpin() const { return m_pAoSteps; }
    wxChoice *DitherTypeChoice() const { return m_pDitherType; }
    wxSpinCtrlDouble *DitherScaleSpin() const { return m_pDitherScale; }
    wxCheckBox *RaOnlyBox() const { return m_pRaOnly; }
    wxStaticBoxSizer *FirstBox() const { return m_pFirstBox; }

private:
    wxStaticBoxSizer *AddCross(wxSizer *parent, const wxString &title, int firstId, const wxString labels[4]);
    void AddPulseAndDither(wxStaticBoxSizer *box);
    void OnDirectionButton(wxCommandEvent &evt);
    void OnResetButton(wxCommandEvent &evt);
    void OnCloseWindow(wxCloseEvent &evt);
    void OnToolStateNotify(wxCommandEvent &evt);
    void OnScaleChanged(wxSpinDoubleEvent &evt);
    void OnRaOnlyChanged(wxCommandEvent &evt);
    void OnDitherButton(wxCommandEvent &evt);

    wxStaticBoxSizer *m_pFirstBox;
    wxSpinCtrlDouble *m_pPulseDuration;
    wxSpinCtrl *m_pAoSteps;
    wxChoice *m_pDitherType;
    wxSpinCtrlDouble *m_pDitherScale;
    wxCheckBox *m_pRaOnly;
};

wxWindow *CreateManualGuideWindow();
// Posts the reload notice to the frame's manual guide dialog, when there is one.
void UpdateManualGuideControls();
