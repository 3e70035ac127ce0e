// Answers every modal dialog with OK and remembers the message boxes' texts and captions, so
// tests can check what the user would have been told without a dialog blocking the run.
#pragma once

#include <vector>

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/string.h>

namespace qortest {

class MessageBoxAnswerer : public wxModalDialogHook
{
public:
    MessageBoxAnswerer() { Register(); }
    ~MessageBoxAnswerer() override { Unregister(); }

    std::vector<wxString> messages;
    std::vector<wxString> captions;

protected:
    int Enter(wxDialog *dialog) override
    {
        auto *box = dynamic_cast<wxMessageDialog *>(dialog);
        messages.push_back(box ? box->GetMessage() : wxString("(not a message box)"));
        captions.push_back(dialog->GetTitle());
        return wxID_OK;
    }
    void Exit(wxDialog *) override {}
};

} // namespace qortest
