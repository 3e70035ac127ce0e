// Answers modal dialogs in turn from a script, recording each one: a single-choice dialog with
// an index (-1 cancels), a text-entry dialog with a text (an empty one cancels), a message box
// with a button id. A dialog with no answer left is answered OK (first entry, default text).
#pragma once

#include <deque>
#include <vector>

#include <wx/choicdlg.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>

namespace qortest {

class DialogScript : public wxModalDialogHook
{
public:
    struct Shown
    {
        wxString caption;
        wxString message;      // message boxes, and the labels of text entries and choices
        wxArrayString choices; // single-choice dialogs
        int selection = -1;    // the entry preselected
        wxString text;         // a text entry's default
        long style = 0;        // a message box's buttons and icon
        wxSize size;
    };
    struct Answer
    {
        int choice = 0;
        wxString text;
        int button = wxID_OK;
    };

    DialogScript() { Register(); }
    ~DialogScript() override { Unregister(); }

    DialogScript &Choose(int index) { return Add({index, {}, wxID_OK}); }
    DialogScript &Type(const wxString &text) { return Add({0, text, wxID_OK}); }
    DialogScript &Press(int button) { return Add({0, {}, button}); }

    std::vector<Shown> shown;

protected:
    int Enter(wxDialog *dialog) override
    {
        Shown s;
        s.caption = dialog->GetTitle();
        s.size = dialog->GetSize();
        bool scripted = !m_answers.empty();
        Answer a = scripted ? m_answers.front() : Answer{};
        if (scripted)
            m_answers.pop_front();
        int result = a.button;
        if (auto *choice = dynamic_cast<wxSingleChoiceDialog *>(dialog))
        {
            for (wxWindow *child : dialog->GetChildren())
            {
                if (auto *list = dynamic_cast<wxListBox *>(child))
                    s.choices = list->GetStrings();
                else if (auto *label = dynamic_cast<wxStaticText *>(child))
                    s.message += (s.message.empty() ? "" : "\n") + label->GetLabel();
            }
            s.selection = choice->GetSelection();
            if (a.choice < 0)
                result = wxID_CANCEL;
            else
                choice->SetSelection(a.choice);
        }
        else if (auto *entry = dynamic_cast<wxTextEntryDialog *>(dialog))
        {
            for (wxWindow *child : dialog->GetChildren())
                if (auto *label = dynamic_cast<wxStaticText *>(child))
                    s.message += (s.message.empty() ? "" : "\n") + label->GetLabel();
            s.text = entry->GetValue();
            if (scripted && a.text.empty())
                result = wxID_CANCEL;
            else if (scripted)
                entry->SetValue(a.text);
        }
        else if (auto *box = dynamic_cast<wxMessageDialog *>(dialog))
        {
            s.message = box->GetMessage();
            s.style = box->GetMessageDialogStyle();
        }
        shown.push_back(s);
        return result;
    }
    void Exit(wxDialog *) override {}

private:
    DialogScript &Add(const Answer &a)
    {
        m_answers.push_back(a);
        return *this;
    }
    std::deque<Answer> m_answers;
};

} // namespace qortest
