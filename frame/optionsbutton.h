// A flat, self-drawn button with a label and a small drop-down arrow. A click only tells the
// parent (a button command with this window's id, queued); the parent pops its menu up
// under the button.
#pragma once

#include <memory>

#include <wx/bitmap.h>
#include <wx/panel.h>

class wxMouseEvent;
class wxPaintEvent;

class OptionsButton : public wxPanel
{
public:
    // wxALIGN_CENTER_HORIZONTAL in `style` centres the label; otherwise it starts 5 pixels in.
    OptionsButton(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos = wxDefaultPosition,
                  const wxSize &size = wxDefaultSize, long style = 0, const wxString &name = wxPanelNameStr);
    ~OptionsButton() override;

    void SetLabel(const wxString &label) override;

    bool IsHighlighted() const { return m_highlighted; }
    bool IsCentered() const { return m_centered; }
    const wxBitmap &ArrowBitmap(bool highlighted) const { return highlighted ? *m_arrowHighlighted : *m_arrow; }

protected:
    wxSize DoGetBestSize() const override;

private:
    void SetHighlight(bool highlighted);

    void OnPaint(wxPaintEvent &evt);
    void OnMouseEnter(wxMouseEvent &evt);
    void OnMouseMove(wxMouseEvent &evt);
    void OnMouseLeave(wxMouseEvent &evt);
    void OnLeftButtonUp(wxMouseEvent &evt);

    bool m_highlighted;
    bool m_centered;
    std::unique_ptr<wxBitmap> m_arrow;
    std::unique_ptr<wxBitmap> m_arrowHighlighted;

    wxDECLARE_EVENT_TABLE();
};
