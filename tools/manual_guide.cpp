/*
 * Builds a modeless window that sends hand-made guide moves to the mounts and asks the frame for
 * dithers. Its layout is settled in the constructor: with a connected AO there are two button
 * crosses, otherwise one, and a button's id carries both the target mount and the direction. AO
 * moves run at once in the click handler, while mount pulses are queued through the frame. The
 * dither scale and the RA-only flag belong to the frame, so they are written there on each change
 * and read back when a notice arrives. Pulse duration and dither type belong to the window and
 * reach the profile only when it closes.
 */
#include "tools/manual_guide.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "core/configstore.h"
#include "core/number_spin.h"
#include "core/control_width.h"
#include "core/debuglog.h"
#include "frame/myframe.h"
#include "mounts/stepguider.h"
#include "server/socket_server.h"

namespace {

// The telescope: behind the AO when there is one.
Mount *TelescopeMount()
{
    return pSecondaryMount ? pSecondaryMount : pMount;
}

// Gives the default pulse duration in milliseconds, 1000 when there is no mount. It asks the
// telescope, since with an AO in front the calibration step of pMount is a count of AO steps and
// would make no sense as a pulse.
int TelescopeCalibrationStep()
{
    Mount *scope = TelescopeMount();
    return scope ? scope->GetCalibrationStep() : 1000;
}

bool HaveAo()
{
    return pSecondaryMount && pSecondaryMount->IsConnected();
}

} // namespace

// This does not clamp to the nearest bound: both 0 and 9 give 4, not 1 and 5. Callers rely on a
// result from 1 to 5, because they subtract 1 to get a list index.
int ClampDitherType(int type)
{
    return type >= 1 && type <= 5 ? type : 4;
}

// m_pAoSteps has to start as null and stays so without an AO, because OnDirectionButton tests it
// to choose between AO steps and a timed pulse.
TestGuideDialog::TestGuideDialog()
    : wxDialog(pFrame, wxID_ANY, _("Manual Guide")), m_pFirstBox(nullptr), m_pPulseDuration(nullptr),
      m_pAoSteps(nullptr), m_pDitherType(nullptr), m_pDitherScale(nullptr), m_pRaOnly(nullptr)
{
    // Translated once per run, as the first dialog finds them.
    static const wxString AO_LABELS[4] = {_("Up"), _("Down"), _("Right"), _("Left")};
    // Both label arrays are indexed by the direction value, so their order must match NORTH,
    // SOUTH, EAST, WEST and the order of the ids in the header.
    static const wxString SKY_LABELS[4] = {_("North"), _("South"), _("East"), _("West")};

    auto *vSizer = new wxBoxSizer(wxVERTICAL);
    // Decided once, when the window is built. An AO that connects later gets its own box only in a
    // newly created window.
    if (HaveAo())
    {
        m_pFirstBox = AddCross(vSizer, _("AO"), MGUIDE1_UP, AO_LABELS);
        // An AO moves in steps: its travel is tens of steps, far below a pulse's milliseconds.
        auto *row = new wxBoxSizer(wxHORIZONTAL);
        wxWindow *p = m_pFirstBox->GetStaticBox();
        row->Add(new wxStaticText(p, wxID_ANY, _("AO Steps:")), wxSizerFlags().CenterVertical().Border(wxALL, 5));
        // The larger axis travel sets the upper limit: 45 by 40 gives 45. The outer max keeps it
        // at 1 or more, which std::clamp below needs, since its lower bound may not exceed its
        // upper one.
        int maxSteps = std::max(1, std::max(pMount->GetAoMaxPos().x, pMount->GetAoMaxPos().y));
        int step = std::clamp(pMount->GetCalibrationStep(), 1, maxSteps);
        m_pAoSteps = new qor::WholeSpinCtrl(p, MGUIDE_AO_STEPS, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxSP_ARROW_KEYS | wxALIGN_RIGHT, 1, maxSteps, step);
        m_pAoSteps->SetToolTip(_("Manual AO move (steps)"));
        row->Add(m_pAoSteps, wxSizerFlags().CenterVertical().Border(wxALL, 5));
        m_pFirstBox->Add(row);
        // The second cross takes the MGUIDE2 ids, which OnDirectionButton sends to
        // pSecondaryMount. The pulse and dither rows go into this box because they concern the
        // telescope and not the AO.
        wxStaticBoxSizer *mountBox = AddCross(vSizer, _("Mount"), MGUIDE2_UP, SKY_LABELS);
        AddPulseAndDither(mountBox);
    }
    else
    {
        m_pFirstBox = AddCross(vSizer, _("Mount"), MGUIDE1_UP, SKY_LABELS);
        AddPulseAndDither(m_pFirstBox);
    }
    SetSizerAndFit(vSizer);

    // Binds a range of ids, 160 to 167, so the eight direction ids must stay consecutive in the
    // header with no other button's id among them.
    Bind(wxEVT_BUTTON, &TestGuideDialog::OnDirectionButton, this, MGUIDE1_UP, MGUIDE2_LEFT);
    Bind(wxEVT_BUTTON, &TestGuideDialog::OnResetButton, this, MGUIDE_RESET);
    Bind(wxEVT_CLOSE_WINDOW, &TestGuideDialog::OnCloseWindow, this);
    Bind(TOOL_STATE_NOTIFY_EVENT, &TestGuideDialog::OnToolStateNotify, this);
    Bind(wxEVT_SPINCTRLDOUBLE, &TestGuideDialog::OnScaleChanged, this, MGUIDE_DITHER_SCALE);
    Bind(wxEVT_CHECKBOX, &TestGuideDialog::OnRaOnlyChanged, this, MGUIDE_DITHER_RA_ONLY);
    Bind(wxEVT_BUTTON, &TestGuideDialog::OnDitherButton, this, MGUIDE_DITHER);
}

TestGuideDialog::~TestGuideDialog()
{
    // Clears the frame's pointer only if it still means this window, so a newer one is not lost. A
    // stale pointer would make UpdateManualGuideControls post to a deleted window.
    if (pFrame && pFrame->pManualGuideDialog == this)
        pFrame->pManualGuideDialog = nullptr;
}

// Lays out a three by three grid with buttons at the four points of the compass. The buttons are
// children of the static box rather than of the dialog, as wxStaticBoxSizer expects for its
// contents.
wxStaticBoxSizer *TestGuideDialog::AddCross(wxSizer *parent, const wxString &title, int firstId,
                                            const wxString labels[4])
{
    auto *box = new wxStaticBoxSizer(wxVERTICAL, this, title);
    wxWindow *p = box->GetStaticBox();
    auto *cross = new wxGridSizer(3, 3, 0, 0);
    // The id is the base plus the direction, and OnDirectionButton subtracts the same base again.
    // West, the fourth direction, becomes 164 + 3 = 167 in the second cross.
    auto button = [&](int dir) {
        cross->Add(new wxButton(p, firstId + dir, labels[dir]), wxSizerFlags().Expand().Border(wxALL, 6));
    };
    // wxGridSizer fills its cells row by row, so the empty corners and the centre need spacers.
    // Leaving one out would shift every button after it.
    cross->AddStretchSpacer();
    button(NORTH);
    cross->AddStretchSpacer();
    button(WEST);
    cross->AddStretchSpacer();
    button(EAST);
    cross->AddStretchSpacer();
    button(SOUTH);
    cross->AddStretchSpacer();
    box->Add(cross, wxSizerFlags().Expand());
    parent->Add(box, wxSizerFlags().Expand().Border(wxALL, 5));
    return box;
}

// Called once per window, for the box that moves the telescope. The handlers use the pulse and
// dither controls without null checks, so each layout has to call it.
void TestGuideDialog::AddPulseAndDither(wxStaticBoxSizer *box)
{
    wxWindow *p = box->GetStaticBox();
    auto *pulseRow = new wxBoxSizer(wxHORIZONTAL);
    pulseRow->Add(new wxStaticText(p, wxID_ANY, _("Guide Pulse Duration (ms):")),
                  wxSizerFlags().CenterVertical().Border(wxALL, 5));
    int width = GetTextExtent("00000").GetWidth() + 30;
    // A duration stored in the profile wins. The calibration step is only the default when nothing
    // has been stored, and the Reset button brings it back.
    m_pPulseDuration = new qor::NumberSpinCtrl(
        p, MGUIDE_DURATION, qor::NumberSpinCtrl::WHOLE, 0, 100, 5000,
        pConfig->Profile.GetInt("/ManualGuide/duration", TelescopeCalibrationStep()), 100, wxSize(width, -1),
        wxSP_ARROW_KEYS | wxALIGN_RIGHT);
    // GTK draws no arrows in less room than the digits of the range need.
    qor::FitWidthToBest(m_pPulseDuration, width);
    m_pPulseDuration->SetToolTip(_("Manual guide pulse duration (milliseconds)"));
    pulseRow->Add(m_pPulseDuration, wxSizerFlags().CenterVertical().Border(wxALL, 5));
    auto *reset = new wxButton(p, MGUIDE_RESET, _("Reset"));
    reset->SetToolTip(_("Reset the manual guide pulse duration to the default value. The default value is the "
                        "calibration step size."));
    pulseRow->Add(reset, wxSizerFlags().CenterVertical().Border(wxALL, 5));
    box->Add(pulseRow);
    box->Add(new wxStaticLine(p), wxSizerFlags().Expand().Border(wxALL, 5));

    auto *ditherRow = new wxBoxSizer(wxHORIZONTAL);
    ditherRow->Add(new wxStaticText(p, wxID_ANY, _("Dither")), wxSizerFlags().CenterVertical().Border(wxALL, 5));
    // The order is fixed: list index plus 1 is the dither type that is stored and passed to
    // GetDitherAmount.
    wxArrayString types;
    types.Add(_("MOVE1 (+/- 0.5)"));
    types.Add(_("MOVE2 (+/- 1.0)"));
    types.Add(_("MOVE3 (+/- 2.0)"));
    types.Add(_("MOVE4 (+/- 3.0)"));
    types.Add(_("MOVE5 (+/- 5.0)"));
    m_pDitherType = new wxChoice(p, MGUIDE_DITHER_TYPE, wxDefaultPosition, wxDefaultSize, types);
    m_pDitherType->SetToolTip(_("Select the dither amount type. Imaging applications have the option of sending "
                                "each of these dither amounts to QOR."));
    // The profile holds types from 1 and the control counts from 0, so the default 4 selects index
    // 3. Clamping first keeps a bad stored value from selecting an entry that does not exist.
    m_pDitherType->SetSelection(ClampDitherType(pConfig->Profile.GetInt("/ManualGuide/DitherType", 4)) - 1);
    ditherRow->Add(m_pDitherType, wxSizerFlags().CenterVertical().Border(wxALL, 5));
    ditherRow->Add(new wxStaticText(p, wxID_ANY, _("Scale")), wxSizerFlags().CenterVertical().Border(wxALL, 5));
    // Starts from the frame's value and not from a key of this window, because the same factor
    // applies to dithers requested by other programs.
    m_pDitherScale = new wxSpinCtrlDouble(p, MGUIDE_DITHER_SCALE, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                          wxSP_ARROW_KEYS, 0.1, 100.0, pFrame->GetDitherScaleFactor(), 1.0);
    m_pDitherScale->SetDigits(1);
    m_pDitherScale->SetToolTip(_("Scale factor for dithering. The dither amount type is multiplied by this value to "
                                 "get the actual dither amount. Changing the value here affects both manual "
                                 "dithering and dithering from imaging applications connected to QOR."));
    ditherRow->Add(m_pDitherScale, wxSizerFlags().CenterVertical().Border(wxALL, 5));
    m_pRaOnly = new wxCheckBox(p, MGUIDE_DITHER_RA_ONLY, _("RA Only"));
    m_pRaOnly->SetToolTip(_("Dither on RA axis only. Changing the value here affects both manual dithering and "
                            "dithering from imaging applications connected to QOR."));
    m_pRaOnly->SetValue(pFrame->GetDitherRaOnly());
    ditherRow->Add(m_pRaOnly, wxSizerFlags().CenterVertical().Border(wxALL, 5));
    auto *dither = new wxButton(p, MGUIDE_DITHER, _("Dither"));
    dither->SetToolTip(_("Move the guider lock position a random amount on each axis, up to the maximum value "
                         "determined by the dither type and the dither scale factor."));
    ditherRow->Add(dither, wxSizerFlags().CenterVertical().Border(wxALL, 5));
    box->Add(ditherRow);
}

// Turns the button id back into a mount and a direction, then moves the AO directly or queues a
// pulse. A mount that is missing or not connected makes the click do nothing.
void TestGuideDialog::OnDirectionButton(wxCommandEvent &evt)
{
    int id = evt.GetId();
    // Id 162 is in the first cross and gives direction 162 - 160 = 2. Id 166 is in the second and
    // gives 166 - 164 = 2, the same direction on the other mount.
    bool first = id <= MGUIDE1_LEFT;
    Mount *mount = first ? pMount : pSecondaryMount;
    if (!pFrame || !mount || !mount->IsConnected())
        return;
    auto direction = static_cast<GUIDE_DIRECTION>(first ? id - MGUIDE1_UP : id - MGUIDE2_UP);
    if (first && m_pAoSteps && mount->IsStepGuider())
    {
        // The AO box moves the AO in its own steps. Its moves all run on this thread, so this
        // one cannot meet a guide move half way; at the end of the travel it stops short, which
        // for a hand move is no error.
        MoveResultInfo info;
        // The cast holds because IsStepGuider was tested just above.
        auto *ao = static_cast<StepGuider *>(mount);
        int steps = m_pAoSteps->GetValue();
        ao->Move(direction, steps, false, &info);
        Debug.AddLine("Manual AO move dir=%d steps=%d moved=%d limited=%d", int(direction), steps, info.amountMoved,
                      int(info.limited));
        return;
    }
    // The mount box pulses for milliseconds, on the primary worker, in line with the exposures
    // and the guide moves of the same mount.
    pFrame->ScheduleManualMove(mount, direction, static_cast<int>(std::floor(m_pPulseDuration->GetValue())));
}

void TestGuideDialog::OnResetButton(wxCommandEvent &)
{
    // Changes the control only. The profile receives the new value when the window closes.
    m_pPulseDuration->SetValue(TelescopeCalibrationStep());
}

void TestGuideDialog::OnDitherButton(wxCommandEvent &)
{
    // Undoes the offset between list index and type: index 0 is type 1.
    int type = m_pDitherType->GetSelection() + 1;
    pFrame->Dither(GetDitherAmount(type), pFrame->GetDitherRaOnly());
}

void TestGuideDialog::OnScaleChanged(wxSpinDoubleEvent &)
{
    pFrame->SetDitherScaleFactor(m_pDitherScale->GetValue());
}

void TestGuideDialog::OnRaOnlyChanged(wxCommandEvent &)
{
    pFrame->SetDitherRaOnly(m_pRaOnly->GetValue());
}

// Runs when the notice from UpdateManualGuideControls arrives and copies the frame's values into
// the controls, so a change made elsewhere shows up here. The duration and type are left alone, as
// the frame does not hold them.
void TestGuideDialog::OnToolStateNotify(wxCommandEvent &)
{
    m_pDitherScale->SetValue(pFrame->GetDitherScaleFactor());
    m_pRaOnly->SetValue(pFrame->GetDitherRaOnly());
}

// The one place where duration and type are saved, so a window destroyed without a close event
// keeps neither. The values must be read before Destroy.
void TestGuideDialog::OnCloseWindow(wxCloseEvent &)
{
    // The control works in doubles and the profile takes whole milliseconds, so 750.9 would be
    // stored as 750.
    pConfig->Profile.SetInt("/ManualGuide/duration", static_cast<int>(std::floor(m_pPulseDuration->GetValue())));
    pConfig->Profile.SetInt("/ManualGuide/DitherType", m_pDitherType->GetSelection() + 1);
    Destroy();
}

wxWindow *CreateManualGuideWindow()
{
    return new TestGuideDialog();
}

// Does nothing while no window is open. The event is queued rather than handled here, so the
// controls change only after the caller has returned to the event loop.
void UpdateManualGuideControls()
{
    if (!pFrame || !pFrame->pManualGuideDialog)
        return;
    wxCommandEvent evt(TOOL_STATE_NOTIFY_EVENT, pFrame->GetId());
    evt.SetEventObject(pFrame);
    wxPostEvent(pFrame->pManualGuideDialog, evt);
}
