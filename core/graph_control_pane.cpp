/*
 * Builds a black strip whose horizontal sizer starts with a bold label, then grows to the right
 * with each labelled control a derived pane appends.
 */
#include "core/graph_control_pane.h"

#include <wx/stattext.h>

GraphControlPane::GraphControlPane(wxWindow *pParent, const wxString &label)
    : wxWindow(pParent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "panel")
{
    SetBackgroundColour(*wxBLACK);
    m_pControlSizer = new wxBoxSizer(wxHORIZONTAL);

    wxStaticText *pLabel = new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
    pLabel->SetFont(pLabel->GetFont().Bold());
    pLabel->SetForegroundColour(*wxWHITE);
    pLabel->SetBackgroundColour(*wxBLACK);
    // Measured in the bold font it is drawn in: the parent's plain font is narrower and would
    // cut the label's first letters off.
    wxSize size = pLabel->GetTextExtent(label);
    // The minimum width is the text plus 5 pixels, so 60 becomes 65; the -1 leaves the height to
    // the control.
    pLabel->SetMinSize(wxSize(size.x + 5, -1));
    m_pControlSizer->Add(pLabel, wxSizerFlags().CenterVertical().Border(wxRIGHT, 5));

    // From here on the window owns the sizer and deletes it.
    SetSizer(m_pControlSizer);
}

void GraphControlPane::AddLabelledControl(wxWindow *pControl, const wxString &label)
{
    wxStaticText *pLabel = new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
    pLabel->SetForegroundColour(*wxWHITE);
    pLabel->SetBackgroundColour(*wxBLACK);

    m_pControlSizer->Add(pLabel, wxSizerFlags().CenterVertical());
    m_pControlSizer->AddSpacer(5);
    // The control must be a child of this pane, because the sizer positions its own window's
    // children.
    m_pControlSizer->Add(pControl, wxSizerFlags().CenterVertical());
    m_pControlSizer->AddSpacer(10);
}

int GraphControlPane::TextWidth(const wxString &text) const
{
    return GetParent()->GetTextExtent(text).GetWidth();
}
