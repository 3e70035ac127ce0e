/*
 * Shows a modal OK/Cancel question unless a stored flag for the caller's key already answers it,
 * and stores that flag when the user ticks the box and accepts.
 */
#include "core/confirm_dialog.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/configstore.h"
#include "core/main_window.h"

ConfirmDialog::ConfirmDialog(const wxString &prompt, const wxString &title)
    : wxDialog(qor::MainWindow(), wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX,
               "dialog")
{
    wxBoxSizer *sizer = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer *topLevelSizer = new wxBoxSizer(wxVERTICAL);
    dont_ask_again = new wxCheckBox(this, wxID_ANY, _("Don't ask again"), wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, "check");
    sizer->Add(new wxStaticText(this, wxID_ANY, prompt, wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0,
               wxALL, 10);
    sizer->Add(dont_ask_again, 0, wxALL, 10);
    topLevelSizer->Add(sizer, 0, wxEXPAND, 0);
    topLevelSizer->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 10);
    SetSizerAndFit(topLevelSizer);
}

// No separator is added, so the key must bring its own slash: "/Foo" gives "/Confirm/Foo", inside
// the group that the reset deletes, while "Foo" would give "/ConfirmFoo".
wxString ConfirmDialog::ConfigPath(const wxString &key)
{
    return "/Confirm" + key;
}

bool ConfirmDialog::Confirm(const wxString &prompt, const wxString &configKey, const wxString &title)
{
    wxString path = ConfigPath(configKey);
    if (pConfig->Global.GetBoolean(path, false))
        return true;

    ConfirmDialog dlg(prompt, title.empty() ? _("Confirm") : title);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    // The tick counts only together with OK: after Cancel the method has already returned, so a
    // refusal is not remembered.
    if (dlg.dont_ask_again->GetValue())
        pConfig->Global.SetBoolean(path, true);
    return true;
}

void ConfirmDialog::ResetAllDontAskAgain()
{
    pConfig->Global.DeleteGroup("/Confirm");
}
