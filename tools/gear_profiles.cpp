// The equipment dialog's profile commands: switching, New, the wizard, Delete, Rename, Import,
// Export and Settings..., the client's profile switch and the first-run path.
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "cameras/camera.h"
#include "core/configstore.h"
#include "core/darks_paths.h"
#include "core/debuglog.h"
#include "frame/myframe.h"
#include "frame/optionsbutton.h"
#include "guiding/guider.h"
#include "tools/gear_dialog.h"
#include "tools/profile_wizard.h"

namespace {

// One global key serves both import and export, so either file dialog opens in the directory last
// used by the other.
const char *const PROFILE_PATH_KEY = "/profileFilePath";
// wxTRANSLATE only marks the text for the message catalogue. The lookup is done by
// wxGetTranslation at each use, since this constant is set before a locale can be chosen.
const char *const PROFILE_WILDCARD = wxTRANSLATE("QOR profile files (*.qor)|*.qor");

} // namespace

// Fills the two callables with real file dialogs. OnProfileLoad and OnProfileSave reach the user
// only through such callables, so a replacement must keep the same contract: an empty result means
// the user cancelled.
ProfileFileChoosers ProfileFileChoosers::Default()
{
    ProfileFileChoosers c;
    c.importFiles = [](wxWindow *parent, const wxString &dir) {
        wxFileDialog dlg(parent, _("Import QOR Equipment Profiles"), dir, wxEmptyString,
                         wxGetTranslation(PROFILE_WILDCARD), wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
        wxArrayString paths;
        // On cancel the array stays empty, which OnProfileLoad takes as nothing to do.
        if (dlg.ShowModal() != wxID_CANCEL)
            dlg.GetPaths(paths);
        return paths;
    };
    c.exportFile = [](wxWindow *parent, const wxString &dir, const wxString &defaultName) {
        // wxFileSelector returns an empty string on cancel, and OnProfileSave tests for exactly
        // that.
        return wxFileSelector(_("Export QOR Equipment Profile"), dir, defaultName, "qor",
                              wxGetTranslation(PROFILE_WILDCARD), wxFD_SAVE | wxFD_OVERWRITE_PROMPT, parent);
    };
    return c;
}

NewProfileDialog::NewProfileDialog(wxWindow *parent)
    : wxDialog(parent, wxID_ANY, _("New Equipment Profile"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
{
    wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
    wxFlexGridSizer *grid = new wxFlexGridSizer(2, 5, 5);

    m_name = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                            wxSize(GetTextExtent("MMMMMMMMMMMMMMMMMMMMMMMMMMMM").GetWidth(), -1));
    m_name->SetToolTip(_("Enter the name of the new equipment profile"));
    grid->Add(new wxStaticText(this, wxID_ANY, _("Name")), wxSizerFlags().Centre().Border(wxALL, 5));
    grid->Add(m_name, wxSizerFlags().Expand().Border(wxALL, 5));

    wxArrayString choices;
    // This entry is no profile and must stay at index 0: OnProfileNew clones only when the
    // selection is above 0. Going by index also keeps it apart from a profile that happens to have
    // the same text as its name.
    choices.Add(_("QOR Defaults"));
    for (const wxString &name : pConfig->ProfileNames())
        choices.Add(name);
    m_copyFrom = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, choices);
    m_copyFrom->SetSelection(0);
    m_copyFrom->SetToolTip(_("Select QOR Defaults to create a profile with default QOR settings, or select an "
                             "existing Equipment Profile to copy its settings into your new profile."));
    grid->Add(new wxStaticText(this, wxID_ANY, _("Profile initial settings")),
              wxSizerFlags().Centre().Border(wxALL, 5));
    grid->Add(m_copyFrom, wxSizerFlags().Expand().Border(wxALL, 5));

    top->Add(grid, wxSizerFlags().Expand().Border(wxALL, 5));
    top->Add(CreateButtonSizer(wxOK | wxCANCEL), wxSizerFlags().Expand().Border(wxALL, 10));
    SetSizerAndFit(top);
}

// Every switch made in this dialog ends here, whether the user picked a name or other code calls
// it with a dummy event. The store changes first, so that the choices, the frame and the guider
// are all reloaded with the new profile current.
void GearDialog::OnProfileChoice(wxCommandEvent &)
{
    pConfig->SetCurrentProfile(m_profileChoice->GetStringSelection());
    LoadChoices();
    if (m_pFrame)
    {
        m_pFrame->ApplyProfileSettings();
        if (m_pFrame->pGuider)
            m_pFrame->pGuider->LoadProfileSettings();
        m_pFrame->RefreshTitle();
    }
}

// Rebuilds the list from the store and selects the profile the store calls current, so callers
// finish their changes to the store before they call this.
void GearDialog::RefreshProfileList()
{
    m_profileChoice->Clear();
    m_profileChoice->Append(pConfig->ProfileNames());
    m_profileChoice->SetStringSelection(pConfig->GetCurrentProfile());
    Layout();
    // SetStringSelection sends no event, so the handler is called by hand to load the selected
    // profile's settings.
    wxCommandEvent dummy;
    OnProfileChoice(dummy);
}

void GearDialog::OnButtonManageProfiles(wxCommandEvent &)
{
    // PopupMenu takes coordinates relative to this window. Adding the button's height puts the
    // menu right below it: a button at y 40 that is 25 high opens the menu at y 65.
    wxPoint at = m_manageProfilesButton->GetPosition();
    PopupMenu(m_profileMenu, at.x, at.y + m_manageProfilesButton->GetSize().GetHeight());
}

// Checks the name, clones if asked, then makes the new profile current. Each failure returns
// before RefreshProfileList, so the list and the loaded settings stay as they were.
void GearDialog::OnProfileNew(wxCommandEvent &)
{
    NewProfileDialog dlg(this);
    if (dlg.ShowModal() != wxID_OK)
        return;

    wxString name = dlg.m_name->GetValue();
    if (name.empty())
        return;

    // An id above 0 means the name is already taken. This has to be known before the steps below,
    // because SetCurrentProfile on an existing name would just switch to it.
    if (pConfig->GetProfileId(name) > 0)
    {
        wxMessageBox(wxString::Format(_("Cannot create profile %s, there is already a profile with that name"), name),
                     _("Error"), wxOK, this);
        return;
    }

    if (dlg.m_copyFrom->GetSelection() > 0)
    {
        wxString source = dlg.m_copyFrom->GetStringSelection();
        // A true result means failure here, as it does for SetCurrentProfile and RenameProfile
        // below.
        if (pConfig->CloneProfile(name, source))
        {
            wxMessageBox(wxString::Format(_("Could not create profile %s from profile %s"), name, source), _("Error"),
                         wxOK, this);
            return;
        }
    }

    // With the defaults entry nothing was cloned, so this call is the one that creates the
    // profile. After a clone it only selects the copy.
    if (pConfig->SetCurrentProfile(name))
    {
        wxMessageBox(wxString::Format(_("Could not create profile %s"), name), _("Error"), wxOK, this);
        return;
    }

    RefreshProfileList();
}

// Runs the wizard for two callers: the menu, and ShowProfileWizard, which sends event id 0 to mark
// the first run. The list is refreshed only if the wizard was finished.
void GearDialog::OnProfileNewWizard(wxCommandEvent &evt)
{
    ProfileWizard *wizard = new ProfileWizard(this, evt.GetId() == 0);
    if (wizard->ShowModal() == ProfileWizard::FINISHED)
    {
        RefreshProfileList();
        if (wizard->m_launchDarks)
        {
            // The flag outlives this call. When the dialog is not shown, ShowProfileWizard reads
            // it afterwards and opens the dialog itself.
            m_launchDarksOnClose = true;
            // Started from the menu: connect now; the dialog closes when everything connects.
            if (IsShown())
            {
                wxCommandEvent dummy;
                OnButtonConnectAll(dummy);
            }
        }
    }
    // The wizard is on the heap and goes away only through Destroy, on the finished and the
    // cancelled path alike. m_launchDarks has to be read before this.
    wizard->Destroy();
}

void GearDialog::OnProfileDelete(wxCommandEvent &)
{
    wxString name = m_profileChoice->GetStringSelection();
    if (wxMessageBox(wxString::Format(_("Delete profile %s?"), name), _("Delete Equipment Profile"),
                     wxOK | wxCANCEL | wxCENTRE, this) != wxOK)
        return;

    // The dark files are found by id, and the id by name, so both steps must come before
    // DeleteProfile takes the name out of the store.
    int id = pConfig->GetProfileId(name);
    if (id > 0)
        qor::DeleteDarkLibraryFiles(id);
    pConfig->DeleteProfile(name);

    // The deleted profile was the selected one, so this also loads the settings of whichever
    // profile the store now reports as current.
    RefreshProfileList();
}

// A rename leaves the settings alone, so this handler does without RefreshProfileList and its full
// reload. Only the list entry and the frame's title change.
void GearDialog::OnProfileRename(wxCommandEvent &)
{
    wxString name = m_profileChoice->GetStringSelection();
    wxTextEntryDialog dlg(this, wxString::Format(_("Rename %s"), name), _("Rename Equipment Profile"), name,
                          wxOK | wxCANCEL);
    if (dlg.ShowModal() != wxID_OK)
        return;
    wxString newName = dlg.GetValue();
    if (newName.empty())
        return;

    if (pConfig->GetProfileId(newName) > 0)
    {
        wxMessageBox(
            wxString::Format(_("Cannot not rename profile to %s, there is already a profile with that name"), newName),
            _("Error"), wxOK, this);
        return;
    }
    if (pConfig->RenameProfile(name, newName))
    {
        wxMessageBox(_("Could not rename profile"), _("Error"), wxOK, this);
        return;
    }

    // Replaces the text in place, which keeps the selection. It comes after the store has accepted
    // the name, so a failed rename leaves the old one on display.
    m_profileChoice->SetString(m_profileChoice->GetSelection(), newName);
    if (m_pFrame)
        m_pFrame->RefreshTitle();
    Layout();
}

void GearDialog::OnProfileLoad(wxCommandEvent &)
{
    wxString dir = pConfig->Global.GetString(PROFILE_PATH_KEY, wxEmptyString);
    wxArrayString paths = m_fileChoosers.importFiles(this, dir);
    if (paths.empty())
        return;

    for (size_t i = 0; i < paths.size(); ++i)
    {
        // The first path is enough to remember the directory, as one file dialog returns files
        // from a single directory.
        if (i == 0)
            pConfig->Global.SetString(PROFILE_PATH_KEY, wxFileName(paths[i]).GetPath());
        // The store checks every line: nothing a file holds reaches another profile or a global key.
        pConfig->ImportProfile(paths[i]);
    }

    // Runs once after the loop, so importing five files still causes just one rebuild and one
    // reload of settings.
    RefreshProfileList();
}

void GearDialog::OnProfileSave(wxCommandEvent &)
{
    wxString dir = pConfig->Global.GetString(PROFILE_PATH_KEY, wxEmptyString);
    wxString path = m_fileChoosers.exportFile(this, dir, pConfig->GetCurrentProfile() + ".qor");
    if (path.empty())
        return;

    pConfig->Global.SetString(PROFILE_PATH_KEY, wxFileName(path).GetPath());
    // A name typed without the extension gets it here: "rig" is written as "rig.qor".
    if (!path.EndsWith(".qor"))
        path += ".qor";

    if (pConfig->ExportProfile(path))
        wxLogError(_("Cannot write file '%s'."), path);
}

// Brings the advanced dialog up to date first, then hands the same menu event to the frame, whose
// own handler carries on from there.
void GearDialog::OnAdvancedSettings(wxCommandEvent &evt)
{
    RefreshAdvancedDialog();
    if (m_pFrame)
        m_pFrame->ProcessWindowEvent(evt);
}

// Returns true on failure, with the reason in *error, and false on success, so error must not be
// null. Asking for the current profile succeeds at once, even while the dialog is open or
// equipment is connected, because that test comes first.
bool GearDialog::SetProfile(int profileId, wxString *error)
{
    if (profileId == pConfig->m_currentProfileId)
        return false;

    if (IsModal())
    {
        *error = "cannot set profile when Connect Equipment dialog is open";
        return true;
    }
    if (AnyChosenConnected())
    {
        *error = "cannot set profile when equipment is connected";
        return true;
    }
    // The selection is both a check and an action: SetStringSelection returns false when the name
    // is not in the list. It sends no event, hence the direct call of OnProfileChoice below.
    if (!pConfig->ProfileExists(profileId) || !m_profileChoice->SetStringSelection(pConfig->GetProfileName(profileId)))
    {
        *error = "invalid profile id";
        return true;
    }

    wxCommandEvent dummy;
    OnProfileChoice(dummy);
    EndModal(0);
    return false;
}

void GearDialog::ShowProfileWizard()
{
    // Id 0 tells OnProfileNewWizard that this is the first run rather than a menu command.
    wxCommandEvent first(wxEVT_MENU, 0);
    OnProfileNewWizard(first);
    if (m_launchDarksOnClose)
        ShowGearDialog(true);
}
