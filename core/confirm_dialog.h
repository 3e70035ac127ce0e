// Asks before an action that loses work or state, with a "Don't ask again" box whose answer
// is kept in the global settings under "/Confirm" followed by the caller's key.
#pragma once

#include <wx/dialog.h>

class wxCheckBox;

class ConfirmDialog : public wxDialog
{
public:
    ConfirmDialog(const wxString &prompt, const wxString &title);

    // True when the action may go ahead: at once when the user chose not to be asked for
    // this key, else when the user presses OK. An empty title reads "Confirm".
    static bool Confirm(const wxString &prompt, const wxString &configKey, const wxString &title = wxEmptyString);
    static wxString ConfigPath(const wxString &key);
    // Forgets every "don't ask again" choice, including the alerts turned off for good.
    static void ResetAllDontAskAgain();

    wxCheckBox *dont_ask_again;
};
