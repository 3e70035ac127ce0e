// The base of the small control panes shown under the guide graph (the guide algorithms'
// and the telescope's): a black strip with a bold label on the left, to which derived panes
// append labelled controls left to right. The graph window owns and destroys the panes.
#pragma once

#include <wx/sizer.h>
#include <wx/string.h>
#include <wx/window.h>

class GraphControlPane : public wxWindow
{
public:
    GraphControlPane(wxWindow *pParent, const wxString &label);
    ~GraphControlPane() override = default;

protected:
    wxBoxSizer *m_pControlSizer;

    // Appends "label", a 5-pixel gap, the control and a 10-pixel gap.
    void AddLabelledControl(wxWindow *pControl, const wxString &label);
    // Width in pixels of the text in the parent's font; panes size their controls with it.
    int TextWidth(const wxString &text) const;
};
