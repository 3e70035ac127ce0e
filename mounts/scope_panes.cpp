// The telescope's settings in the advanced dialog and its quick controls under the guide graph.
#include <climits>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "core/control_width.h"
#include "core/number_spin.h"
#include "mounts/mount_links.h"
#include "mounts/scope.h"

namespace {

// The spins take every value the setters take, so showing a stored value and pressing OK
// never changes it.
const int MaxDurationLimit = INT_MAX;

// The order is part of the contract: both panes use the position in this list as the Dec guide
// mode itself, so Off is 0, Auto 1, North 2 and South 3. Reordering the entries would change the
// mode that a selection stores. The texts are translated at each call, so they follow the language
// in use when a pane is built.
wxArrayString DecModeChoices()
{
    wxArrayString choices;
    choices.Add(_("Off"));
    choices.Add(_("Auto"));
    choices.Add(_("North"));
    choices.Add(_("South"));
    return choices;
}

} // namespace

// The new pane enters itself in m_pGraphPane from its constructor, so nothing has to be stored
// here.
GraphControlPane *Scope::GetGraphControlPane(wxWindow *pParent, const wxString &label)
{
    return new ScopeGraphControlPane(pParent, this, label);
}

ConfigDialogPane *Scope::GetConfigDialogPane(wxWindow *pParent)
{
    return new ScopeConfigDialogPane(pParent, this);
}

// Builds the controls without the telescope's settings; the numbers given to the spins show until
// LoadValues replaces them. UnloadValues carries the edited values back.
Scope::ScopeConfigDialogPane::ScopeConfigDialogPane(wxWindow *pParent, Scope *pScope)
    : MountConfigDialogPane(pParent, _("Mount"), pScope), m_pScope(pScope), m_pStopOnSlewBox(nullptr)
{
    int width = StringWidth("00000") + 30;

    m_pCalStepSpin = new qor::WholeSpinCtrl(pParent, wxID_ANY, "", wxDefaultPosition, wxSize(width, -1),
                                    wxSP_ARROW_KEYS, 0, MaxDurationLimit, 1000, "Cal_Dur");
    qor::FitWidthToBest(m_pCalStepSpin, width);
    auto *calcButton = new wxButton(pParent, wxID_ANY, _("Calculate..."));
    calcButton->SetToolTip(_("Click to open the Calibration Step Calculator to help find a good calibration step size"));
    calcButton->Bind(wxEVT_BUTTON, &ScopeConfigDialogPane::OnCalcCalibrationStep, this);
    AddLabeledControl(_("Calibration step (ms)"), m_pCalStepSpin,
                      _("How long a guide pulse should be used during calibration? Click \"Calculate\" to compute a "
                        "suitable value."),
                      calcButton);

    // The two maximum durations share one row. Both get proportion 1, so spare width is divided
    // equally between them.
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(pParent, wxID_ANY, _("Max Duration")));
    m_pMaxRaSpin = new qor::WholeSpinCtrl(pParent, wxID_ANY, "", wxDefaultPosition, wxSize(width, -1), wxSP_ARROW_KEYS, 0,
                                  MaxDurationLimit, 150, "MaxDec_Dur");
    qor::FitWidthToBest(m_pMaxRaSpin, width);
    row->Add(MakeLabeledControl(_("RA"), m_pMaxRaSpin, _("Longest length of pulse to send in RA\nDefault = 1000 ms.")),
             wxSizerFlags(1).Border(wxALL, 3).Expand());
    m_pMaxDecSpin = new qor::WholeSpinCtrl(pParent, wxID_ANY, "", wxDefaultPosition, wxSize(width, -1), wxSP_ARROW_KEYS, 0,
                                   MaxDurationLimit, 150, "MaxDec_Dur");
    qor::FitWidthToBest(m_pMaxDecSpin, width);
    row->Add(MakeLabeledControl(_("Dec"), m_pMaxDecSpin,
                                _("Longest length of pulse to send in declination\nDefault = 1000 ms.  Increase if "
                                  "drift is fast.")),
             wxSizerFlags(1).Border(wxALL, 3).Expand());
    AddSizer(row);

    m_pReverseDecBox = new wxCheckBox(pParent, wxID_ANY, _("Reverse Dec output after meridian flip"));
    AddControlWithTooltip(m_pReverseDecBox,
                          _("Check if your mount needs Dec output reversed after doing Flip Calibration Data"));

    // The box exists just for a telescope that can report slewing. Otherwise the pointer stays
    // null, and LoadValues and UnloadValues test it, so the stored setting is left as it was.
    if (pScope->CanCheckSlewing())
    {
        m_pStopOnSlewBox = new wxCheckBox(pParent, wxID_ANY, _("Stop guiding when mount slews"));
        AddControlWithTooltip(m_pStopOnSlewBox, _("When checked, QOR will stop guiding if the mount starts slewing"));
    }

    m_pOrthogonalBox = new wxCheckBox(pParent, wxID_ANY, _("Assume Dec orthogonal to RA"));
    AddControlWithTooltip(m_pOrthogonalBox,
                          _("Assume Dec axis is perpendicular to RA axis, regardless of calibration. Prevents RA "
                            "periodic error from affecting Dec calibration. Option takes effect when calibrating "
                            "DEC."));

    // The list is kept in a local because it is used three times: to measure the widest translated
    // text, to fill the choice and to fit its width.
    wxArrayString modes = DecModeChoices();
    m_pDecModeChoice = new wxChoice(pParent, wxID_ANY, wxDefaultPosition,
                                    wxSize(MaxStringWidth(&modes[0], int(modes.size())), -1), modes, 0,
                                    wxDefaultValidator, "choice");
    qor::FitWidthToTexts(m_pDecModeChoice, modes);
    AddLabeledControl(_("Dec guide mode"), m_pDecModeChoice, _("Guide in declination as well?"));
}

// Copies the telescope's current settings into the controls, after the base class has loaded its
// own. It has to run before UnloadValues, or the starting numbers from the constructor would be
// written to the telescope.
void Scope::ScopeConfigDialogPane::LoadValues()
{
    MountConfigDialogPane::LoadValues();
    m_pCalStepSpin->SetValue(m_pScope->GetCalibrationDuration());
    m_pMaxRaSpin->SetValue(m_pScope->GetMaxRaDuration());
    m_pMaxDecSpin->SetValue(m_pScope->GetMaxDecDuration());
    // The mode is used directly as the list position, which relies on the order in DecModeChoices.
    m_pDecModeChoice->SetSelection(m_pScope->GetDecGuideMode());
    m_pReverseDecBox->SetValue(m_pScope->CalibrationFlipRequiresDecFlip());
    if (m_pStopOnSlewBox)
        m_pStopOnSlewBox->SetValue(m_pScope->GetStopGuidingOnSlew());
    m_pOrthogonalBox->SetValue(m_pScope->GetAssumeOrthogonal());
}

// Writes every control back through the setters, whether or not the user changed it, and lets the
// base class store its part last. A setting added to LoadValues needs its counterpart here, or
// edits to it are lost.
void Scope::ScopeConfigDialogPane::UnloadValues()
{
    m_pScope->SetCalibrationDuration(m_pCalStepSpin->GetValue());
    m_pScope->SetMaxRaDuration(m_pMaxRaSpin->GetValue());
    m_pScope->SetMaxDecDuration(m_pMaxDecSpin->GetValue());
    m_pScope->SetDecGuideMode(m_pDecModeChoice->GetSelection());
    m_pScope->SetCalFlipRequiresDecFlip(m_pReverseDecBox->GetValue());
    if (m_pStopOnSlewBox)
        m_pScope->SetStopGuidingOnSlew(m_pStopOnSlewBox->GetValue());
    m_pScope->SetAssumeOrthogonal(m_pOrthogonalBox->GetValue());
    MountConfigDialogPane::UnloadValues();
}

// The calculator starts from the frame's focal length and pixel size and changes the local copies
// through references. When it returns false, nothing is taken over.
void Scope::ScopeConfigDialogPane::OnCalcCalibrationStep(wxCommandEvent &)
{
    MountFrameLink &frame = mountlinks::Frame();
    int focalLength = frame.GetFocalLength();
    double pixelSize = frame.GetPixelSize();
    int stepMs = 0;
    if (frame.RunCalibrationStepCalculator(m_pParent, focalLength, pixelSize, stepMs))
    {
        // The two optical values go to the frame at once, while the step goes just into the spin
        // and reaches the telescope when UnloadValues runs. Cancelling the settings dialog
        // therefore drops the step but keeps the focal length and pixel size.
        frame.SetFocalLength(focalLength);
        frame.SetPixelSize(pixelSize);
        m_pCalStepSpin->SetValue(stepMs);
    }
}

// This pane has no separate load step: it fills its controls at the end of the constructor, and
// its handlers apply each change at once.
Scope::ScopeGraphControlPane::ScopeGraphControlPane(wxWindow *pParent, Scope *pScope, const wxString &label)
    : GraphControlPane(pParent, label), m_pScope(pScope)
{
    // The telescope holds one such pointer, so the pane built last is the one it knows.
    m_pScope->m_pGraphPane = this;
    int width = TextWidth("0000") + 30;

    m_pMaxRaSpin = new qor::WholeSpinCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(width, -1), wxSP_ARROW_KEYS, 0,
                                  MaxDurationLimit, 0, "wxSpinCtrl");
    qor::FitWidthToBest(m_pMaxRaSpin, width);
    m_pMaxRaSpin->Bind(wxEVT_SPINCTRL, &ScopeGraphControlPane::OnMaxRaDurationSpinCtrl, this);
    AddLabelledControl(m_pMaxRaSpin, _("Mx RA"));

    m_pMaxDecSpin = new qor::WholeSpinCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(width, -1), wxSP_ARROW_KEYS, 0,
                                   MaxDurationLimit, 0, "wxSpinCtrl");
    qor::FitWidthToBest(m_pMaxDecSpin, width);
    m_pMaxDecSpin->Bind(wxEVT_SPINCTRL, &ScopeGraphControlPane::OnMaxDecDurationSpinCtrl, this);
    AddLabelledControl(m_pMaxDecSpin, _("Mx DEC"));

    m_pDecModeChoice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, DecModeChoices(), 0,
                                    wxDefaultValidator, "choice");
    m_pDecModeChoice->Bind(wxEVT_CHOICE, &ScopeGraphControlPane::OnDecModeChoice, this);
    m_pControlSizer->Add(m_pDecModeChoice);

    m_pMaxRaSpin->SetValue(m_pScope->GetMaxRaDuration());
    m_pMaxDecSpin->SetValue(m_pScope->GetMaxDecDuration());
    m_pDecModeChoice->SetSelection(m_pScope->GetDecGuideMode());
}

// The pointer is cleared only while it still names this pane. If pane B is built before pane A is
// destroyed, A finds B registered and leaves it alone; without the test the telescope would lose
// its live pane.
Scope::ScopeGraphControlPane::~ScopeGraphControlPane()
{
    if (m_pScope && m_pScope->m_pGraphPane == this)
        m_pScope->m_pGraphPane = nullptr;
}

// Brings the display in line with a mode set elsewhere. SetSelection on a wxChoice sends no
// wxEVT_CHOICE, so OnDecModeChoice does not run and the mode is neither stored again nor logged as
// a user's change.
void Scope::ScopeGraphControlPane::ShowDecGuideMode(int mode, bool enabled)
{
    m_pDecModeChoice->SetSelection(mode);
    m_pDecModeChoice->Enable(enabled);
}

// The new limit takes effect with each spin event, even in the middle of guiding, so it is also
// noted in the guide log. That entry holds the value in the spin, not one read back from the
// telescope.
void Scope::ScopeGraphControlPane::OnMaxRaDurationSpinCtrl(wxSpinEvent &)
{
    if (!m_pScope)
        return;
    m_pScope->SetMaxRaDuration(m_pMaxRaSpin->GetValue());
    mountlinks::GuideLog().GuidingParamChange("Max RA duration", m_pMaxRaSpin->GetValue());
}

// Works as the RA handler does, for declination.
void Scope::ScopeGraphControlPane::OnMaxDecDurationSpinCtrl(wxSpinEvent &)
{
    if (!m_pScope)
        return;
    m_pScope->SetMaxDecDuration(m_pMaxDecSpin->GetValue());
    mountlinks::GuideLog().GuidingParamChange("Max DEC duration", m_pMaxDecSpin->GetValue());
}

// The setter receives the list position, while the guide log receives the text shown, which is in
// the user's language.
void Scope::ScopeGraphControlPane::OnDecModeChoice(wxCommandEvent &)
{
    if (!m_pScope)
        return;
    m_pScope->SetDecGuideMode(m_pDecModeChoice->GetSelection());
    mountlinks::GuideLog().GuidingParamChange("DEC guide mode", m_pDecModeChoice->GetStringSelection());
}
