#include "frame/optionsbutton.h"

#include <wx/dcbuffer.h>
#include <wx/image.h>

#include "frame/canvas.h"

namespace {

const int ARROW_WIDTH = 13;
const int ARROW_HEIGHT = 16;
const int MARGIN = 5;
const wxColour FACE(200, 200, 200);
const wxColour NORMAL_INK(56, 56, 56);
const wxColour NORMAL_ARROW(48, 48, 48);

// A downward triangle on the button's face: rows 7 to 10 (from 1) hold 7, 5, 3 and 1 pixels.
wxBitmap *MakeArrow(const wxColour &ink)
{
    wxImage img(ARROW_WIDTH, ARROW_HEIGHT);
    img.SetRGB(wxRect(0, 0, ARROW_WIDTH, ARROW_HEIGHT), FACE.Red(), FACE.Green(), FACE.Blue());
    for (int row = 0; row < 4; ++row)
    {
        int width = 7 - 2 * row;
        int left = (ARROW_WIDTH - width) / 2;
        img.SetRGB(wxRect(left, 6 + row, width, 1), ink.Red(), ink.Green(), ink.Blue());
    }
    return new wxBitmap(img);
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(OptionsButton, wxPanel)
    EVT_PAINT(OptionsButton::OnPaint)
    EVT_ENTER_WINDOW(OptionsButton::OnMouseEnter)
    EVT_MOTION(OptionsButton::OnMouseMove)
    EVT_LEAVE_WINDOW(OptionsButton::OnMouseLeave)
    EVT_LEFT_UP(OptionsButton::OnLeftButtonUp)
wxEND_EVENT_TABLE()
// clang-format on

OptionsButton::OptionsButton(wxWindow *parent, wxWindowID id, const wxString &label, const wxPoint &pos,
                             const wxSize &size, long style, const wxString &name)
    : m_highlighted(false), m_centered((style & wxALIGN_CENTER_HORIZONTAL) != 0), m_arrow(MakeArrow(NORMAL_ARROW)),
      m_arrowHighlighted(MakeArrow(*wxBLACK))
{
    // Everything is painted by OnPaint; erasing first would only flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, style & ~wxALIGN_CENTER_HORIZONTAL, name);
    wxPanel::SetLabel(label);
    SetInitialSize(size);
}

OptionsButton::~OptionsButton() = default;

void OptionsButton::SetLabel(const wxString &label)
{
    wxPanel::SetLabel(label);
    InvalidateBestSize();
    Refresh();
}

wxSize OptionsButton::DoGetBestSize() const
{
    wxSize text = GetTextExtent(GetLabel());
    return wxSize(text.GetWidth() + m_arrow->GetWidth() + 15, text.GetHeight() + 10);
}

void OptionsButton::SetHighlight(bool highlighted)
{
    m_highlighted = highlighted;
    Refresh();
}

void OptionsButton::OnPaint(wxPaintEvent &)
{
    wxSize size = GetClientSize();
    // Squeezed to nothing by its pane: a buffer of no size cannot be drawn, and the failed
    // draw would blank the rest of the window.
    if (!IsPaintable(size))
    {
        wxPaintDC dc(this);
        return;
    }
    wxBufferedPaintDC dc(this);
    wxString label = GetLabel();
    wxSize text = dc.GetTextExtent(label);
    const wxColour &ink = m_highlighted ? *wxBLACK : NORMAL_INK;

    dc.SetPen(wxPen(ink, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(FACE));
    dc.DrawRectangle(0, 0, size.GetWidth(), size.GetHeight());

    dc.SetTextBackground(FACE);
    dc.SetTextForeground(ink);
    int x = m_centered ? (size.GetWidth() - text.GetWidth()) / 2 : MARGIN;
    dc.DrawText(label, x, MARGIN);

    dc.DrawBitmap(ArrowBitmap(m_highlighted), size.GetWidth() - m_arrow->GetWidth() - MARGIN, 7);
}

void OptionsButton::OnMouseEnter(wxMouseEvent &)
{
    SetHighlight(true);
}

void OptionsButton::OnMouseMove(wxMouseEvent &)
{
    // The enter event can be missed when the window appears under the pointer.
    if (!m_highlighted)
        SetHighlight(true);
}

void OptionsButton::OnMouseLeave(wxMouseEvent &)
{
    SetHighlight(false);
}

void OptionsButton::OnLeftButtonUp(wxMouseEvent &)
{
    // Queued rather than sent, so the parent's menu pops up after this handler returns.
    if (wxWindow *parent = GetParent())
    {
        wxCommandEvent *click = new wxCommandEvent(wxEVT_BUTTON, GetId());
        click->SetEventObject(this);
        wxQueueEvent(parent, click);
    }
    SetHighlight(false);
}
