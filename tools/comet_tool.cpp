/*
 * Shows and edits the guider's lock-position shift in a dialog and trains its rate. The guider
 * holds the settings: the rate controls write to it through ApplyRateToGuider, and a posted
 * TOOL_STATE_NOTIFY_EVENT reloads them from it. Training begins by noting the lock position and
 * the time; after that an accepted nudge reaches UpdateTrainedRate through the hook, which derives
 * a rate from the whole move since the start and hands it to the guider. Training ends with Stop
 * or, at the next notice, when guiding has ended.
 */
#include "tools/comet_tool.h"

#include <cmath>

#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "core/clock.h"
#include "core/number_spin.h"
#include "core/configstore.h"
#include "frame/myframe.h"
#include "guiding/guider.h"
#include "tools/nudge_lock.h"

namespace {

Guider *FrameGuider()
{
    return pFrame ? pFrame->pGuider : nullptr;
}

bool Guiding()
{
    Guider *guider = FrameGuider();
    return guider && guider->GetState() == STATE_GUIDING;
}

} // namespace

bool CometTrainedRate(const Point &start, const Point &now, int64_t elapsedMs, Point *rate)
{
    // A nudge in the same millisecond as the start would give an infinite rate.
    if (elapsedMs <= 0 || !start.IsValid() || !now.IsValid())
        return false;
    // A move of 3 pixels in X and -1.5 in Y over 90000 ms is 0.025 hours, so the rate is 120 and
    // -60 pixels per hour.
    double hours = elapsedMs / 3600000.0;
    *rate = Point((now.X - start.X) / hours, (now.Y - start.Y) / hours);
    return true;
}

// The timer is given this window as owner, so its events arrive at OnTrainingTimer.
CometToolWin::CometToolWin()
    : wxDialog(pFrame, wxID_ANY, _("Comet Tracking")), m_training(false), m_trainingStartTime(0),
      m_trainingTimer(this)
{
    // The lock-position dialog's moves train the rate; the hook itself asks whether the frame's
    // tool is training, so it may stay installed.
    SetNudgeLockMovedHook(&CometTrainingLockMoved);
    auto *vSizer = new wxBoxSizer(wxVERTICAL);
    m_pEnable = new wxToggleButton(this, wxID_ANY, _("Enable"));
    m_pEnable->SetToolTip(_("Toggle comet tracking on or off."));
    vSizer->Add(m_pEnable, wxSizerFlags().Border(wxALL, 5));

    auto *rates = new wxStaticBoxSizer(wxVERTICAL, this, _("Rates"));
    wxWindow *rp = rates->GetStaticBox();
    auto *grid = new wxFlexGridSizer(2, 5, 5);
    // Builds one label and spin pair; the label comes back through the reference so that
    // UpdateFromGuider can switch it between X and RA or Y and Dec.
    auto spin = [&](wxStaticText *&label) {
        label = new wxStaticText(rp, wxID_ANY, "X", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
        // Shown without decimals; a trained or typed rate is kept with its decimals.
        auto *s = new qor::NumberSpinCtrl(rp, wxID_ANY, qor::NumberSpinCtrl::REAL, 0, -5000.0, 5000.0, 0.0, 1.0);
        s->SetToolTip(_("Comet tracking rate"));
        grid->Add(label, wxSizerFlags().Right().CenterVertical());
        grid->Add(s);
        return s;
    };
    m_pXRate = spin(m_pXLabel);
    m_pYRate = spin(m_pYLabel);
    rates->Add(grid, wxSizerFlags().Border(wxALL, 5));
    wxString units[] = {_("Pixels/hr"), _("Arcsec/hr")};
    m_pUnits = new wxRadioBox(rp, wxID_ANY, _("Units"), wxDefaultPosition, wxDefaultSize, 2, units, 2,
                              wxRA_SPECIFY_COLS);
    m_pUnits->SetToolTip(_("Tracking rate units"));
    rates->Add(m_pUnits, wxSizerFlags().Border(wxALL, 5));
    wxString axes[] = {_("Camera (X/Y)"), _("Mount (RA/Dec)")};
    m_pAxes = new wxRadioBox(rp, wxID_ANY, _("Axes"), wxDefaultPosition, wxDefaultSize, 2, axes, 2,
                             wxRA_SPECIFY_COLS);
    m_pAxes->SetToolTip(_("Tracking rate axes"));
    rates->Add(m_pAxes, wxSizerFlags().Border(wxALL, 5));
    vSizer->Add(rates, wxSizerFlags().Border(wxALL, 5).Expand());

    auto *training = new wxStaticBoxSizer(wxVERTICAL, this, _("Rate Training"));
    wxWindow *tp = training->GetStaticBox();
    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    m_pStart = new wxButton(tp, wxID_ANY, _("Start"));
    m_pStart->SetToolTip(_("Start training the tracking rate."));
    m_pStop = new wxButton(tp, wxID_ANY, _("Stop"));
    m_pStop->SetToolTip(_("Stop training"));
    m_pStop->Enable(false);
    buttons->Add(m_pStart, wxSizerFlags().Border(wxALL, 5));
    buttons->Add(m_pStop, wxSizerFlags().Border(wxALL, 5));
    training->Add(buttons);
    m_pInfo = new wxTextCtrl(tp, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(400, 60),
                             wxTE_MULTILINE | wxBORDER_STATIC);
    m_pInfo->Enable(false);
    training->Add(m_pInfo, wxSizerFlags().Border(wxALL, 5));
    vSizer->Add(training, wxSizerFlags().Border(wxALL, 5).Expand());
    SetSizerAndFit(vSizer);

    Bind(wxEVT_CLOSE_WINDOW, &CometToolWin::OnCloseWindow, this);
    Bind(TOOL_STATE_NOTIFY_EVENT, &CometToolWin::UpdateFromGuider, this);
    Bind(wxEVT_TIMER, &CometToolWin::OnTrainingTimer, this);
    m_pEnable->Bind(wxEVT_TOGGLEBUTTON, &CometToolWin::OnEnableToggled, this);
    m_pXRate->Bind(wxEVT_SPINCTRLDOUBLE, &CometToolWin::OnSpinChanged, this);
    m_pYRate->Bind(wxEVT_SPINCTRLDOUBLE, &CometToolWin::OnSpinChanged, this);
    m_pUnits->Bind(wxEVT_RADIOBOX, &CometToolWin::OnRateControlChanged, this);
    m_pAxes->Bind(wxEVT_RADIOBOX, &CometToolWin::OnRateControlChanged, this);
    m_pStart->Bind(wxEVT_BUTTON, &CometToolWin::OnStartTraining, this);
    m_pStop->Bind(wxEVT_BUTTON, &CometToolWin::OnStopTraining, this);

    int x = pConfig->Global.GetInt("/CometTool/pos.x", -1);
    int y = pConfig->Global.GetInt("/CometTool/pos.y", -1);
    // -1 is the default for a position not yet stored; either coordinate at -1 centres the dialog.
    if (x == -1 || y == -1)
        Centre();
    else
        Move(x, y);

    RefreshTrainingText();
    wxCommandEvent dummy;
    UpdateFromGuider(dummy);
}

CometToolWin::~CometToolWin()
{
    m_trainingTimer.Stop();
    // Clearing the frame's pointer also silences the hook, which stays installed. The test keeps a
    // pointer to some other window intact.
    if (pFrame && pFrame->pCometTool == this)
        pFrame->pCometTool = nullptr;
}

// Copies the guider's state into the controls, then brings the Start button or a running training
// into line with whether it is guiding.
void CometToolWin::UpdateFromGuider(wxCommandEvent &)
{
    Guider *guider = FrameGuider();
    if (guider)
    {
        const LockPosShiftParams &params = guider->GetLockPosShiftParams();
        m_pEnable->SetValue(params.shiftEnabled);
        // SetValue raises no change event for the spin controls.
        m_pXRate->SetValue(params.shiftRate.IsValid() ? params.shiftRate.X : 0.0);
        m_pYRate->SetValue(params.shiftRate.IsValid() ? params.shiftRate.Y : 0.0);
        // The setters for the toggle and the radio boxes are silent as well, so a reload does not
        // come back as an edit.
        m_pAxes->SetSelection(params.shiftIsMountCoords ? 1 : 0);
        m_pXLabel->SetLabel(params.shiftIsMountCoords ? _("RA") : _("X"));
        m_pYLabel->SetLabel(params.shiftIsMountCoords ? _("Dec") : _("Y"));
        m_pUnits->SetSelection(params.shiftUnits != 0 ? 1 : 0);
    }

    if (m_training)
    {
        // Without guiding the training ends here; the rate found so far stays with the guider.
        if (!Guiding())
            StopTraining();
    }
    else
        m_pStart->Enable(Guiding());
}

void CometToolWin::OnEnableToggled(wxCommandEvent &)
{
    if (Guider *guider = FrameGuider())
        guider->EnableLockPosShift(m_pEnable->GetValue());
}

void CometToolWin::OnSpinChanged(wxSpinDoubleEvent &)
{
    ApplyRateToGuider();
}

void CometToolWin::OnRateControlChanged(wxCommandEvent &)
{
    ApplyRateToGuider();
}

// Sends the rate, units and axes together, as the guider takes them in one call. The number is not
// converted when the units change: 120 pixels per hour becomes 120 arcseconds per hour.
void CometToolWin::ApplyRateToGuider()
{
    Guider *guider = FrameGuider();
    if (!guider)
        return;
    guider->SetLockPosShiftRate(Point(m_pXRate->GetValue(), m_pYRate->GetValue()),
                                m_pUnits->GetSelection() == 1 ? 1 : 0, m_pAxes->GetSelection() == 1);
}

void CometToolWin::OnStartTraining(wxCommandEvent &)
{
    Guider *guider = FrameGuider();
    // Past this test guider is not null, since Guiding looks up the same pointer.
    if (!Guiding())
        return;

    if (!pFrame->pNudgeLockDialog)
        pFrame->pNudgeLockDialog = CreateNudgeLockDialog();
    if (pFrame->pNudgeLockDialog)
        pFrame->pNudgeLockDialog->Show();

    // Position and time are taken together: they are the fixed origin for the rates of this
    // training.
    m_trainingStartLock = guider->LockPosition();
    m_trainingStartTime = qor::SteadyMs();
    // The shift is switched on so that trained rates take effect while the user is still nudging.
    guider->EnableLockPosShift(true);

    m_pStart->Enable(false);
    m_pStop->Enable(true);
    // Trained rates are in pixels and camera axes, so these choices are locked until the training
    // stops.
    m_pUnits->Enable(false);
    m_pAxes->Enable(false);
    // Twice a second, for the elapsed time in the text; the rate itself changes with nudges, not
    // with the timer.
    m_trainingTimer.Start(500);
    // Has to be set before RefreshTrainingText, which picks its text by this flag.
    m_training = true;
    SetTitle(_("Comet Tracking - Training Active"));
    RefreshTrainingText();
}

// Measures from the start of the training, not from the last nudge, so a later nudge replaces the
// rate with the average over the whole time. With 5 pixels after 60 s the rate is 300 pixels per
// hour; with 8 after 120 s it is 240.
void CometToolWin::UpdateTrainedRate()
{
    Guider *guider = FrameGuider();
    if (!guider)
        return;
    Point rate;
    if (!CometTrainedRate(m_trainingStartLock, guider->LockPosition(), qor::SteadyMs() - m_trainingStartTime,
                          &rate))
        return;
    // Units 0 and false stand for pixels per hour and camera axes, as in ApplyRateToGuider.
    guider->SetLockPosShiftRate(rate, 0, false);
}

void CometToolWin::OnStopTraining(wxCommandEvent &)
{
    StopTraining();
}

// Shared by the Stop button and the loss of guiding. The guider's shift is left as it is, with its
// last rate.
void CometToolWin::StopTraining()
{
    m_trainingTimer.Stop();
    m_training = false;
    m_pStart->Enable(Guiding());
    m_pStop->Enable(false);
    m_pUnits->Enable(true);
    m_pAxes->Enable(true);
    SetTitle(_("Comet Tracking"));
    RefreshTrainingText();
}

void CometToolWin::OnTrainingTimer(wxTimerEvent &)
{
    RefreshTrainingText();
}

void CometToolWin::RefreshTrainingText()
{
    if (m_training)
    {
        unsigned long seconds = static_cast<unsigned long>((qor::SteadyMs() - m_trainingStartTime) / 1000);
        m_pInfo->SetValue(wxString::Format(_("Training, elapsed time %lus.\nUse the \"Adjust Lock Position\" "
                                             "controls to center the comet\nin the imaging camera and click Stop "
                                             "to complete training."),
                                           seconds));
    }
    else
        m_pInfo->SetValue(_("Center the comet in the imaging camera.\nSelect a guide star and start Guiding.\n"
                            "Then, click Start to begin training."));
}

void CometToolWin::OnCloseWindow(wxCloseEvent &evt)
{
    wxPoint pos = GetPosition();
    pConfig->Global.SetInt("/CometTool/pos.x", pos.x);
    pConfig->Global.SetInt("/CometTool/pos.y", pos.y);
    evt.Skip();
}

wxWindow *CreateCometToolWindow()
{
    return new CometToolWin();
}

void UpdateCometToolControls()
{
    if (!pFrame || !pFrame->pCometTool)
        return;
    wxCommandEvent evt(TOOL_STATE_NOTIFY_EVENT, pFrame->GetId());
    evt.SetEventObject(pFrame);
    // Posted, not processed at once: the controls reload from the event loop after the caller has
    // returned.
    wxPostEvent(pFrame->pCometTool, evt);
}

void CometTrainingLockMoved()
{
    if (!pFrame || !pFrame->pCometTool)
        return;
    auto *tool = dynamic_cast<CometToolWin *>(pFrame->pCometTool);
    if (tool && tool->IsTraining())
        tool->UpdateTrainedRate();
}
