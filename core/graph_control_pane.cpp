#include "core/graph_control_pane.h"

#include <wx/stattext.h>

GraphControlPane::GraphControlPane(wxWindow *pParent, const wxString &label)
    : wxWindow(pParent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "panel")
{
    SetBackgroundColour(*wxBLACK);
    m_pControlSizer = new wxBoxSizer(wxHORIZONTAL);

    wxStaticText *pLabel = new wxStaticText(this, wxID_ANY, label, wxDefaultPosition,
                                            wxSize(TextWidth(label) + 5, -1), wxALIGN_RIGHT);
    pLabel->SetFont(pLabel->GetFont().Bold());
    pLabel->SetForegroundColour(*wxWHITE);
    pLabel->SetBackgroundColour(*wxBLACK);
    m_pControlSizer->Add(pLabel);

    SetSizer(m_pControlSizer);
}

void GraphControlPane::AddLabelledControl(wxWindow *pControl, const wxString &label)
{
    wxStaticText *pLabel = new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
    pLabel->SetForegroundColour(*wxWHITE);
    pLabel->SetBackgroundColour(*wxBLACK);

    m_pControlSizer->Add(pLabel);
    m_pControlSizer->AddSpacer(5);
    m_pControlSizer->Add(pControl);
    m_pControlSizer->AddSpacer(10);
}

int GraphControlPane::TextWidth(const wxString &text) const
{
    return GetParent()->GetTextExtent(text).GetWidth();
}
