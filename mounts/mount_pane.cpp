// The settings every mount shares: clear the calibration, switch guide output, and choose the
// guide algorithm of each axis, whose own settings are shown under the choice.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "core/control_width.h"
#include "core/debuglog.h"
#include "mounts/mount.h"
#include "mounts/mount_links.h"

namespace {

// The order of these entries matters: a choice's index is used directly as the guide algorithm's
// number. LoadValues passes the mount's algorithm value to SetSelection, and SetAlgorithm receives
// GetSelection as its type. An entry that is added or moved must stay at the index equal to its
// GUIDE_ALGORITHM value, or the wrong algorithm is set.
wxArrayString AlgorithmChoices()
{
    wxArrayString choices;
    choices.Add(_("None"));
    choices.Add(_("Hysteresis"));
    choices.Add(_("Lowpass"));
    choices.Add(_("Lowpass2"));
    choices.Add(_("Resist Switch"));
    return choices;
}

} // namespace

Mount::MountConfigDialogPane::MountConfigDialogPane(wxWindow *pParent, const wxString &title, Mount *pMount)
    : ConfigDialogPane(wxString::Format(_("%s Settings"), title), pParent), m_pMount(pMount),
      m_initXGuideAlgorithmSelection(GUIDE_ALGORITHM_NONE), m_initYGuideAlgorithmSelection(GUIDE_ALGORITHM_NONE),
      m_pXGuideAlgorithmConfigDialogPane(nullptr), m_pYGuideAlgorithmConfigDialogPane(nullptr)
{
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    m_pClearCalibration = new wxCheckBox(pParent, wxID_ANY, _("Clear calibration"));
    m_pClearCalibration->SetToolTip(
        "Clear the current calibration data - calibration will be re-done when guiding is started");
    m_pEnableGuide = new wxCheckBox(pParent, wxID_ANY, _("Enable Guide Output"), wxDefaultPosition, wxSize(150, -1));
    // The theme's box and spacing come on top of the text.
    qor::FitWidthToBest(m_pEnableGuide, 150);
    m_pEnableGuide->SetToolTip(_("Keep this checked for guiding. Un-check to disable all mount guide commands and "
                                 "allow the mount to run un-guided"));
    row->Add(m_pClearCalibration);
    row->Add(m_pEnableGuide);
    AddSizer(row);

    wxArrayString choices = AlgorithmChoices();
    // One width serves both choices, as both show the same list. Taking the address of the first
    // entry relies on the list not being empty.
    int width = MaxStringWidth(&choices[0], int(choices.size())) + 35;

    m_pXGuideAlgorithmChoice = new wxChoice(pParent, wxID_ANY, wxDefaultPosition, wxSize(width, -1), choices);
    qor::FitWidthToTexts(m_pXGuideAlgorithmChoice, choices, width);
    AddLabeledControl(_("RA Algorithm"), m_pXGuideAlgorithmChoice,
                      _("Which Guide Algorithm to use for Right Ascension"));
    m_pXGuideAlgorithmChoice->Bind(wxEVT_CHOICE, &MountConfigDialogPane::OnXAlgorithmSelected, this);
    // The assignment inside the test is intended. A mount may return no pane for its algorithm,
    // and the null pointer then marks the slot as empty for the methods below. The pane's controls
    // get their values later, in LoadValues.
    if ((m_pXGuideAlgorithmConfigDialogPane = m_pMount->GetXGuideAlgorithmConfigPane(pParent)))
    {
        m_pXGuideAlgorithmConfigDialogPane->SetMinSize(wxSize(-1, 110));
        AddSizer(m_pXGuideAlgorithmConfigDialogPane);
    }

    m_pYGuideAlgorithmChoice = new wxChoice(pParent, wxID_ANY, wxDefaultPosition, wxSize(width, -1), choices);
    qor::FitWidthToTexts(m_pYGuideAlgorithmChoice, choices, width);
    AddLabeledControl(_("Declination Algorithm"), m_pYGuideAlgorithmChoice,
                      _("Which Guide Algorithm to use for Declination"));
    m_pYGuideAlgorithmChoice->Bind(wxEVT_CHOICE, &MountConfigDialogPane::OnYAlgorithmSelected, this);
    if ((m_pYGuideAlgorithmConfigDialogPane = m_pMount->GetYGuideAlgorithmConfigPane(pParent)))
    {
        m_pYGuideAlgorithmConfigDialogPane->SetMinSize(wxSize(-1, 110));
        AddSizer(m_pYGuideAlgorithmConfigDialogPane);
    }
}

// The pane is an event handler, so its bindings to the choices go with it; the choices
// themselves may already be gone when the page deletes its sizers.
Mount::MountConfigDialogPane::~MountConfigDialogPane() = default;

// Besides filling the controls, this records the mount's present algorithms as the state Undo goes
// back to, so it has to run before the user can change anything. SetSelection sends no
// wxEVT_CHOICE, so the selection handlers do not run here.
void Mount::MountConfigDialogPane::LoadValues()
{
    m_pClearCalibration->Enable(m_pMount->IsCalibrated());
    // The box is a request for one action, not a stored setting. It starts unticked on each load,
    // so that an old tick cannot clear a new calibration.
    m_pClearCalibration->SetValue(false);

    // The choices are locked during capture because picking an entry changes the mount's algorithm
    // at once, not when the dialog is accepted.
    bool capturing = mountlinks::Frame().CaptureActive();
    m_initXGuideAlgorithmSelection = m_pMount->GetXGuideAlgorithm();
    m_pXGuideAlgorithmChoice->SetSelection(m_initXGuideAlgorithmSelection);
    m_pXGuideAlgorithmChoice->Enable(!capturing);
    m_initYGuideAlgorithmSelection = m_pMount->GetYGuideAlgorithm();
    m_pYGuideAlgorithmChoice->SetSelection(m_initYGuideAlgorithmSelection);
    m_pYGuideAlgorithmChoice->Enable(!capturing);

    m_pEnableGuide->SetValue(m_pMount->GetGuidingEnabled());

    if (m_pXGuideAlgorithmConfigDialogPane)
        m_pXGuideAlgorithmConfigDialogPane->LoadValues();
    if (m_pYGuideAlgorithmConfigDialogPane)
        m_pYGuideAlgorithmConfigDialogPane->LoadValues();
}

void Mount::MountConfigDialogPane::UnloadValues()
{
    if (m_pClearCalibration->IsChecked())
    {
        m_pMount->ClearCalibration();
        Debug.AddLine("User cleared %s calibration", m_pMount->IsStepGuider() ? "AO" : "Mount");
    }
    m_pMount->SetGuidingEnabled(m_pEnableGuide->GetValue());

    // The panes write their settings before SetAlgorithm is called, since that call can replace an
    // algorithm and delete the pane that belongs to it.
    if (m_pXGuideAlgorithmConfigDialogPane)
        m_pXGuideAlgorithmConfigDialogPane->UnloadValues();
    if (m_pYGuideAlgorithmConfigDialogPane)
        m_pYGuideAlgorithmConfigDialogPane->UnloadValues();

    SetAlgorithm(GUIDE_X, m_pXGuideAlgorithmChoice->GetSelection());
    SetAlgorithm(GUIDE_Y, m_pYGuideAlgorithmChoice->GetSelection());
}

// Only the algorithms and their panes need reverting. The two check boxes touch the mount in
// UnloadValues alone, so leaving that call out is enough to drop them.
void Mount::MountConfigDialogPane::Undo()
{
    // The panes are undone while they still belong to the algorithms in use. If the page opened
    // with Hysteresis and the user picked Lowpass, the Lowpass pane is undone first, then
    // SetAlgorithm brings Hysteresis and a new pane back.
    if (m_pXGuideAlgorithmConfigDialogPane)
        m_pXGuideAlgorithmConfigDialogPane->Undo();
    if (m_pYGuideAlgorithmConfigDialogPane)
        m_pYGuideAlgorithmConfigDialogPane->Undo();

    SetAlgorithm(GUIDE_X, m_initXGuideAlgorithmSelection);
    SetAlgorithm(GUIDE_Y, m_initYGuideAlgorithmSelection);
}

// The pick is applied to the mount immediately, so that the settings shown under the choice can be
// those of the new algorithm. Undo reverses it.
void Mount::MountConfigDialogPane::OnXAlgorithmSelected(wxCommandEvent &)
{
    SetAlgorithm(GUIDE_X, m_pXGuideAlgorithmChoice->GetSelection());
}

void Mount::MountConfigDialogPane::OnYAlgorithmSelected(wxCommandEvent &)
{
    SetAlgorithm(GUIDE_Y, m_pYGuideAlgorithmChoice->GetSelection());
}

// Compares the mount's algorithm pointer before and after the change. A different pointer means
// that the old pane describes an algorithm no longer in use, so the pane is rebuilt; with the same
// pointer the pane and the edits in it stay.
void Mount::MountConfigDialogPane::SetAlgorithm(GuideAxis axis, int type)
{
    GuideAlgorithm *before = axis == GUIDE_X ? m_pMount->m_pXGuideAlgorithm : m_pMount->m_pYGuideAlgorithm;
    if (axis == GUIDE_X)
        m_pMount->SetXGuideAlgorithm(type, GUIDE_ALGORITHM_NONE);
    else
        m_pMount->SetYGuideAlgorithm(type, GUIDE_ALGORITHM_NONE);
    GuideAlgorithm *after = axis == GUIDE_X ? m_pMount->m_pXGuideAlgorithm : m_pMount->m_pYGuideAlgorithm;
    if (after != before)
        ReplaceAlgorithmPane(axis);
}

// Works in a fixed order: find the position, remove the old pane, ask the mount for the new one,
// insert it, and lay the page out again. The mount must already hold the new algorithm, as it
// supplies the pane.
void Mount::MountConfigDialogPane::ReplaceAlgorithmPane(GuideAxis axis)
{
    // A reference to the member pointer, so that clearing and setting it below updates what
    // LoadValues, UnloadValues and Undo use.
    ConfigDialogPane *&slot = axis == GUIDE_X ? m_pXGuideAlgorithmConfigDialogPane : m_pYGuideAlgorithmConfigDialogPane;
    wxChoice *choice = axis == GUIDE_X ? m_pXGuideAlgorithmChoice : m_pYGuideAlgorithmChoice;

    // The new pane goes where the old one was; without an old one, right after the choice's row.
    int index = -1;
    // The position has to be found while the old pane is still in the sizer. With that pane at 2,
    // detaching it moves item 3 to 2, and inserting at 2 puts the new pane in the same place.
    const wxSizerItemList &items = GetChildren();
    int i = 0;
    for (auto it = items.begin(); it != items.end(); ++it, ++i)
    {
        wxSizer *sizer = (*it)->GetSizer();
        if (slot && sizer == slot)
            index = i;
        else if (!slot && sizer && sizer->GetItem(choice) != nullptr)
            index = i + 1;
    }

    if (slot)
    {
        // Detach comes first so that this sizer keeps no pointer to a deleted item. Clear(true)
        // then destroys the pane's controls, which belong to the parent window and would otherwise
        // stay on the page after the sizer is deleted.
        Detach(slot);
        slot->Clear(true);
        delete slot;
        slot = nullptr;
    }

    ConfigDialogPane *pane = axis == GUIDE_X ? m_pMount->GetXGuideAlgorithmConfigPane(m_pParent)
                                             : m_pMount->GetYGuideAlgorithmConfigPane(m_pParent);
    if (pane)
    {
        pane->SetMinSize(wxSize(-1, 110));
        // An index equal to the item count is valid and appends. If neither the old pane nor the
        // choice's row was found, the index is still -1 and the pane goes to the end.
        if (index >= 0 && index <= int(GetItemCount()))
            Insert(index, pane, 0, wxALL | wxEXPAND, 3);
        else
            AddSizer(pane);
        slot = pane;
        // The page's own LoadValues ran before this pane existed, so the pane has to be filled
        // here.
        pane->LoadValues();
    }
    // Shows the algorithm the mount really holds, which need not be the one that was asked for.
    choice->SetSelection(axis == GUIDE_X ? m_pMount->GetXGuideAlgorithm() : m_pMount->GetYGuideAlgorithm());
    LayoutParent();
}

void Mount::MountConfigDialogPane::LayoutParent()
{
    m_pParent->Layout();
    m_pParent->Update();
    m_pParent->Refresh(true);
}
