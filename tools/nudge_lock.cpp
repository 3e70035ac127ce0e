/*
 * Moves the guider's lock position by hand, in fixed steps, to typed coordinates or back to a
 * saved point. All three ways meet in TrySetLockPosition, which lets the guider judge the point
 * before anything changes. A successful move does not refill the fields by itself: that happens
 * when the notice posted by UpdateNudgeLockControls arrives and the state is read back from the
 * guider. The step size, the window position and the sticky flag are global settings, while the
 * saved point is kept per profile.
 */
#include "tools/nudge_lock.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/valnum.h>

#include "core/configstore.h"
#include "core/confirm_dialog.h"
#include "frame/myframe.h"
#include "guiding/guider.h"

// The slider's value is an index into this table, so its range of 0 to 6 in the constructor has to
// change together with the number of entries.
const double NUDGE_STEP_SIZES[7] = {0.01, 0.03, 0.1, 0.3, 1.0, 3.0, 10.0};

// Finds the slider position for a stored amount, as 0.3 gives 3. An amount that is not in the
// table, such as 0.5, falls back to index 0, the smallest and most careful step.
int NudgeStepIndex(double amount)
{
    // The tolerance absorbs rounding in the stored number. It is far below the smallest gap in the
    // table, 0.02, so at most one entry can match.
    for (int i = 0; i < 7; i++)
        if (std::fabs(NUDGE_STEP_SIZES[i] - amount) < 1e-4)
            return i;
    return 0;
}

namespace {

// Null until SetNudgeLockMovedHook sets it, and tested before each call.
NudgeLockMovedHook g_lockMovedHook = nullptr;

// Gives null when either the frame or its guider is absent, so every caller has to test the
// result.
Guider *FrameGuider()
{
    return pFrame ? pFrame->pGuider : nullptr;
}

wxButton *SizedButton(wxWindow *parent, int id, const wxString &label, const wxString &tooltip, int width)
{
    auto *b = new wxButton(parent, id, label, wxDefaultPosition, wxSize(width, -1));
    b->SetToolTip(tooltip);
    return b;
}

} // namespace

NudgeLockDialog::NudgeLockDialog()
    : wxDialog(pFrame, wxID_ANY, _("Adjust Lock Position")), m_lockPosValid(false), m_lockPosX_value(0.0),
      m_lockPosY_value(0.0)
{
    auto *vSizer = new wxBoxSizer(wxVERTICAL);

    auto *dirRow = new wxBoxSizer(wxHORIZONTAL);
    auto *cross = new wxGridSizer(3, 3, 0, 0);
    auto add = [&](int id, const wxString &label) { cross->Add(new wxButton(this, id, label), wxSizerFlags().Expand()); };
    cross->AddStretchSpacer();
    add(NUDGE_UP, _("Up"));
    cross->AddStretchSpacer();
    add(NUDGE_LEFT, _("Left"));
    cross->AddStretchSpacer();
    add(NUDGE_RIGHT, _("Right"));
    cross->AddStretchSpacer();
    add(NUDGE_DOWN, _("Down"));
    cross->AddStretchSpacer();
    dirRow->AddStretchSpacer();
    dirRow->Add(cross);
    dirRow->AddStretchSpacer();
    m_pAlwaysOnTop = new wxToggleButton(this, NUDGE_ALWAYS_ON_TOP, wxEmptyString, wxDefaultPosition, wxSize(18, 18));
    m_pAlwaysOnTop->SetToolTip(_("Always on top"));
    dirRow->Add(m_pAlwaysOnTop, wxSizerFlags().Top());
    vSizer->Add(dirRow, wxSizerFlags().Border(wxALL, 3).Expand());

    auto *stepRow = new wxBoxSizer(wxHORIZONTAL);
    stepRow->Add(new wxStaticText(this, wxID_ANY, "Step"), wxSizerFlags().CenterVertical());
    // With nothing stored the amount is 0.1, which is index 2.
    int index = NudgeStepIndex(pConfig->Global.GetDouble("/NudgeLock/Amount", 0.1));
    m_pStepSlider = new wxSlider(this, NUDGE_STEP_SLIDER, index, 0, 6, wxDefaultPosition, wxSize(100, -1));
    m_pStepSlider->SetToolTip(
        _("Adjust how far the lock position moves when you click the Up/Down/Left/Right buttons"));
    stepRow->Add(m_pStepSlider, wxSizerFlags().CenterVertical());
    m_pStepLabel = new wxStaticText(this, wxID_ANY, "10.00 px");
    stepRow->Add(m_pStepLabel, wxSizerFlags().CenterVertical());
    stepRow->AddStretchSpacer();
    m_pStickyBox = new wxCheckBox(this, NUDGE_STICKY, _("Sticky Lock Position"));
    m_pStickyBox->SetToolTip(_("Sticky lock position will not follow the star when guiding is stopped and "
                               "restarted, or after calibration completes"));
    stepRow->Add(m_pStickyBox, wxSizerFlags().CenterVertical());
    vSizer->Add(stepRow, wxSizerFlags().Border(wxALL, 3).Expand());

    auto *lockRow = new wxBoxSizer(wxHORIZONTAL);
    lockRow->Add(new wxStaticText(this, wxID_ANY, "Lock Pos:"), wxSizerFlags().CenterVertical());
    int fieldWidth = GetTextExtent("12345.67").GetWidth() + 10;
    // Each validator writes straight to the member it is given. The text control keeps a clone of
    // the validator, and the clone holds the same pointer, so the members must live as long as the
    // controls.
    auto validator = [](double *value) {
        // Two decimals, and zero is shown as a blank field. ReloadFromGuider counts on this when
        // it sets both values to 0 for lack of a lock position.
        wxFloatingPointValidator<double> v(2, value, wxNUM_VAL_ZERO_AS_BLANK);
        v.SetMin(0.0);
        return v;
    };
    m_pLockPosX = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(fieldWidth, -1), 0,
                                 validator(&m_lockPosX_value));
    m_pLockPosX->SetToolTip(_("Lock position X coordinate"));
    m_pLockPosY = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(fieldWidth, -1), 0,
                                 validator(&m_lockPosY_value));
    m_pLockPosY->SetToolTip(_("Lock position Y coordinate"));
    lockRow->Add(m_pLockPosX, wxSizerFlags().CenterVertical());
    lockRow->Add(m_pLockPosY, wxSizerFlags().CenterVertical());
    // The three buttons share the width of the longest label, measured after translation so that
    // no language is cut off.
    int buttonWidth = std::max({GetTextExtent(_("Set")).GetWidth(), GetTextExtent(_("Save")).GetWidth(),
                                GetTextExtent(_("Restore")).GetWidth()}) +
                      10;
    m_pSetButton = SizedButton(this, NUDGE_SET, _("Set"), _("Set the lock position to the entered coordinates"),
                               buttonWidth);
    m_pSaveButton = SizedButton(this, NUDGE_SAVE, _("Save"),
                                _("Save the current lock position so it can be restored later"), buttonWidth);
    m_pRestoreButton =
        SizedButton(this, NUDGE_RESTORE, _("Restore"), _("Restore the saved lock position"), buttonWidth);
    lockRow->Add(m_pSetButton, wxSizerFlags().CenterVertical());
    lockRow->Add(m_pSaveButton, wxSizerFlags().CenterVertical());
    lockRow->Add(m_pRestoreButton, wxSizerFlags().CenterVertical());
    vSizer->Add(lockRow, wxSizerFlags().Border(wxALL, 3).Expand());

    Bind(wxEVT_TOGGLEBUTTON, &NudgeLockDialog::OnAlwaysOnTop, this, NUDGE_ALWAYS_ON_TOP);
    // One handler takes the whole id range, so all four direction ids must lie between NUDGE_UP
    // and NUDGE_RIGHT.
    Bind(wxEVT_BUTTON, &NudgeLockDialog::OnDirectionButton, this, NUDGE_UP, NUDGE_RIGHT);
    Bind(wxEVT_SLIDER, &NudgeLockDialog::OnStepSlider, this, NUDGE_STEP_SLIDER);
    Bind(wxEVT_CHECKBOX, &NudgeLockDialog::OnStickyCheckBox, this, NUDGE_STICKY);
    Bind(wxEVT_BUTTON, &NudgeLockDialog::OnSetButton, this, NUDGE_SET);
    Bind(wxEVT_BUTTON, &NudgeLockDialog::OnSaveButton, this, NUDGE_SAVE);
    Bind(wxEVT_BUTTON, &NudgeLockDialog::OnRestoreButton, this, NUDGE_RESTORE);
    Bind(TOOL_STATE_NOTIFY_EVENT, &NudgeLockDialog::OnToolStateNotify, this);
    Bind(wxEVT_CLOSE_WINDOW, &NudgeLockDialog::OnCloseWindow, this);

    // These two calls use the slider, label, fields and buttons, so they come after all of them
    // have been created. They precede the fit so that the size is worked out from the real
    // contents.
    RefreshStepLabel();
    ReloadFromGuider();
    SetSizerAndFit(vSizer);

    int x = pConfig->Global.GetInt("/NudgeLock/pos.x", -1);
    int y = pConfig->Global.GetInt("/NudgeLock/pos.y", -1);
    // A -1 in either coordinate stands for nothing stored, and the window is then centred.
    if (x == -1 || y == -1)
        Centre();
    else
        Move(x, y);
}

// The pointer is cleared only if it still names this window. Otherwise UpdateNudgeLockControls
// could post to a window that is gone.
NudgeLockDialog::~NudgeLockDialog()
{
    if (pFrame && pFrame->pNudgeLockDialog == this)
        pFrame->pNudgeLockDialog = nullptr;
}

void NudgeLockDialog::RefreshStepLabel()
{
    // The slider cannot leave 0 to 6, which keeps this index inside the table.
    m_pStepLabel->SetLabel(wxString::Format("%.2f px", NUDGE_STEP_SIZES[m_pStepSlider->GetValue()]));
}

// Makes the whole window follow the guider: the valid flag, both coordinates, which controls are
// enabled, and the sticky box. It overwrites anything typed but not yet set.
void NudgeLockDialog::ReloadFromGuider()
{
    Guider *guider = FrameGuider();
    m_lockPosValid = guider && guider->LockPosition().IsValid();
    m_lockPosX_value = m_lockPosValid ? guider->LockPosition().X : 0.0;
    m_lockPosY_value = m_lockPosValid ? guider->LockPosition().Y : 0.0;
    // The validators copy from the two members, so those must be assigned before this point.
    m_pLockPosX->GetValidator()->TransferToWindow();
    m_pLockPosY->GetValidator()->TransferToWindow();
    // Without a lock position there is nothing to set or save, and Restore is disabled too, so a
    // saved point can only replace an existing lock. The direction buttons stay enabled, and their
    // handler checks the flag itself.
    for (wxWindow *w : {static_cast<wxWindow *>(m_pLockPosX), static_cast<wxWindow *>(m_pLockPosY),
                        static_cast<wxWindow *>(m_pSetButton), static_cast<wxWindow *>(m_pSaveButton),
                        static_cast<wxWindow *>(m_pRestoreButton)})
        w->Enable(m_lockPosValid);
    m_pStickyBox->SetValue(guider && guider->GetLockPosIsSticky());
}

// Returns true only if the lock position was really changed. A missing guider, an invalid point
// and a refusal by the guider all give false, and then neither the redraw nor the hook runs.
bool NudgeLockDialog::TrySetLockPosition(const Point &position)
{
    Guider *guider = FrameGuider();
    if (!guider || !position.IsValid() || !guider->IsValidLockPosition(position))
        return false;
    // SetLockPosition returns true on failure, the opposite of this method.
    if (guider->SetLockPosition(position))
        return false;
    pFrame->Refresh();
    if (g_lockMovedHook)
        g_lockMovedHook();
    return true;
}

// Adds an offset in pixels to the current lock position: from (100, 200), a step up of 0.3 asks
// for (100, 199.7).
void NudgeLockDialog::NudgeLockPosition(double dx, double dy)
{
    Guider *guider = FrameGuider();
    if (!guider)
        return;
    const Point &lock = guider->LockPosition();
    // With no lock position a default Point is passed on, and the validity test in
    // TrySetLockPosition turns it away.
    Point p = lock.IsValid() ? Point(lock.X + dx, lock.Y + dy) : Point();
    TrySetLockPosition(p);
}

void NudgeLockDialog::OnDirectionButton(wxCommandEvent &evt)
{
    // The flag dates from the last reload. NudgeLockPosition asks the guider again, so a lock
    // position lost since then is still noticed.
    if (!m_lockPosValid)
        return;
    double s = NUDGE_STEP_SIZES[m_pStepSlider->GetValue()];
    switch (evt.GetId())
    {
    // Image rows count downwards, so up means a smaller Y.
    case NUDGE_UP: NudgeLockPosition(0.0, -s); break;
    case NUDGE_DOWN: NudgeLockPosition(0.0, s); break;
    case NUDGE_LEFT: NudgeLockPosition(-s, 0.0); break;
    case NUDGE_RIGHT: NudgeLockPosition(s, 0.0); break;
    default: break;
    }
}

void NudgeLockDialog::OnStepSlider(wxCommandEvent &)
{
    RefreshStepLabel();
    // Stores the amount in pixels and not the index. NudgeStepIndex turns it back into a slider
    // position when the window is next opened.
    pConfig->Global.SetDouble("/NudgeLock/Amount", NUDGE_STEP_SIZES[m_pStepSlider->GetValue()]);
}

// Keeps three copies of the flag in step: the guider's own, the global setting and the check mark
// in the frame's menu. The setting is stored even when there is no guider.
void NudgeLockDialog::OnStickyCheckBox(wxCommandEvent &)
{
    bool sticky = m_pStickyBox->GetValue();
    if (Guider *guider = FrameGuider())
        guider->SetLockPosIsSticky(sticky);
    pConfig->Global.SetBoolean("/StickyLockPosition", sticky);
    // The item is looked up first because wxMenuBar::Check expects an id that exists in the menu
    // bar. Check sends no menu event, so the menu's handler does not run in turn.
    if (pFrame && pFrame->GetMenuBar() && pFrame->GetMenuBar()->FindItem(MENU_STICKY_LOCK))
        pFrame->GetMenuBar()->Check(MENU_STICKY_LOCK, sticky);
}

void NudgeLockDialog::OnSetButton(wxCommandEvent &)
{
    // The transfer stops at the first field that does not hold a number of at least 0.
    if (m_pLockPosX->GetValidator()->Validate(this) && m_pLockPosX->GetValidator()->TransferFromWindow())
        if (m_pLockPosY->GetValidator()->Validate(this))
            m_pLockPosY->GetValidator()->TransferFromWindow();
    // When the position is refused, the fields go back to what the guider holds, so the window
    // does not show coordinates that are not in use.
    if (!TrySetLockPosition(Point(m_lockPosX_value, m_lockPosY_value)))
        ReloadFromGuider();
}

void NudgeLockDialog::OnSaveButton(wxCommandEvent &)
{
    Guider *guider = FrameGuider();
    if (!guider || !guider->LockPosition().IsValid())
        return;
    // Saves the guider's position and not the typed text, so an entry that has not been set is not
    // what gets saved.
    pConfig->Profile.SetDouble("/NudgeLock/SavedLockPosX", guider->LockPosition().X);
    pConfig->Profile.SetDouble("/NudgeLock/SavedLockPosY", guider->LockPosition().Y);
}

void NudgeLockDialog::OnRestoreButton(wxCommandEvent &)
{
    double x = pConfig->Profile.GetDouble("/NudgeLock/SavedLockPosX", -1.0);
    double y = pConfig->Profile.GetDouble("/NudgeLock/SavedLockPosY", -1.0);
    // The default of -1 marks a missing value, so with only one coordinate stored nothing happens.
    // Written as a negated test, this also stops a NaN, for which x < 0.0 would be false.
    if (!(x >= 0.0) || !(y >= 0.0))
        return;
    if (ConfirmDialog::Confirm(wxString::Format(_("Set lock position to saved value (%.2f,%.2f)?"), x, y),
                               "/RestoreSavedLockPosOK", _("Restore saved Lock Pos")))
        TrySetLockPosition(Point(x, y));
}

void NudgeLockDialog::OnAlwaysOnTop(wxCommandEvent &)
{
    // Changes just the one bit and hands back the rest, since SetWindowStyleFlag replaces the
    // complete style.
    long style = GetWindowStyleFlag();
    if (m_pAlwaysOnTop->GetValue())
        style |= wxSTAY_ON_TOP;
    else
        style &= ~wxSTAY_ON_TOP;
    SetWindowStyleFlag(style);
}

void NudgeLockDialog::OnToolStateNotify(wxCommandEvent &)
{
    ReloadFromGuider();
}

// Stores the position while the window still has one. Skip then passes the event on to the default
// close handling; without it the event would count as dealt with and the window would stay open.
void NudgeLockDialog::OnCloseWindow(wxCloseEvent &evt)
{
    wxPoint pos = GetPosition();
    pConfig->Global.SetInt("/NudgeLock/pos.x", pos.x);
    pConfig->Global.SetInt("/NudgeLock/pos.y", pos.y);
    evt.Skip();
}

// There is room for one hook: a new one replaces the last, and null turns it off.
void SetNudgeLockMovedHook(NudgeLockMovedHook hook)
{
    g_lockMovedHook = hook;
}

wxWindow *CreateNudgeLockDialog()
{
    return new NudgeLockDialog();
}

// Asks an open window to reload from the guider. The event is posted, so the fields are filled
// later from the event loop, with the state the guider has by then.
void UpdateNudgeLockControls()
{
    if (!pFrame || !pFrame->pNudgeLockDialog)
        return;
    wxCommandEvent evt(TOOL_STATE_NOTIFY_EVENT, pFrame->GetId());
    evt.SetEventObject(pFrame);
    wxPostEvent(pFrame->pNudgeLockDialog, evt);
}
