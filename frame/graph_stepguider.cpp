/*
 * Plots the latest AO positions as dots in rising shades of grey on a grid, with the travel and
 * bump limits as boxes and the averaged position and bump on top. GraphStepguiderWindow passes
 * steps, limits and bumps to its client and asks for a repaint only while shown; the client's
 * OnPaint then draws from m_trail. The trail length is read from the settings at construction and
 * written back when the menu changes it.
 */
#include "frame/graph_stepguider.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include "core/configstore.h"
#include "core/globals.h"
#include "frame/canvas.h"
#include "frame/optionsbutton.h"

namespace {

// Item ids count up from here, one per power of 4, and SelectLength recovers the length from the
// distance.
const int MENU_LENGTH_BEGIN = 213;
const int MENU_LENGTH_END = 223;
const int BUTTON_LENGTH = 199;
const int BUTTON_CLEAR = 210;

// Each side starts where the previous one ended, so the corners close even when DrawLine leaves
// out its end point.
void DrawBox(Canvas &canvas, int x0, int y0, int bx, int by)
{
    canvas.DrawLine(x0 - bx, y0 - by, x0 + bx, y0 - by);
    canvas.DrawLine(x0 + bx, y0 - by, x0 + bx, y0 + by);
    canvas.DrawLine(x0 + bx, y0 + by, x0 - bx, y0 + by);
    canvas.DrawLine(x0 - bx, y0 + by, x0 - bx, y0 - by);
}

int StoredLength()
{
    // Outside input: a length beyond the trail, or below one, is held to the trail.
    int length = pConfig->Global.GetInt("/graph_stepguider/length", 1);
    return std::clamp(length, 1, int(AoTrail::SIZE));
}

} // namespace

// The newest step sits in the last slot, and the `count` valid ones fill the end of the array. The
// overlapping shift is allowed because std::copy's destination starts before its source.
void AoTrail::Append(int x, int y, const Point &averaged)
{
    std::copy(history + 1, history + SIZE, history);
    history[SIZE - 1].x = x;
    history[SIZE - 1].y = y;
    if (count < SIZE)
        ++count;
    avgPos = averaged;
}

AoTrailInks::AoTrailInks()
{
    for (int k = 0; k < AoTrail::SIZE; ++k)
    {
        // The shade belongs to the slot, not to the number of steps shown, so the newest dot looks
        // the same at each trail length. Slot 32 gets 127.
        unsigned char grey = (unsigned char)((255 * k) / 64);
        pens[k] = wxPen(wxColour(grey, grey, grey), 1, wxPENSTYLE_SOLID);
        brushes[k] = wxBrush(wxColour(grey, grey, grey), wxBRUSHSTYLE_SOLID);
    }
}

void PaintAoGraph(Canvas &canvas, const AoTrail &t, const AoTrailInks &inks, int w, int h)
{
    canvas.Clear(*wxBLACK);

    // A travel of 0 means no unit; one below 0 would give a range of 0 and divide by it.
    if (t.xMax <= 0 || t.yMax <= 0)
    {
        wxString text = _("AO not connected");
        canvas.SetTextForeground(wxColour(255, 0, 0));
        wxSize ext = canvas.GetTextExtent(text);
        canvas.DrawText(text, (w - ext.x) / 2, (h - ext.y) / 2);
        return;
    }

    int x0 = w / 2, y0 = h / 2;
    // Each range is rounded up to a whole ten so that the outer grid lines, 10 steps apart, fall
    // on its edge. The scale is whole pixels per step, and w - 1 leaves room for both edge lines.
    // For xMax = 45 and w = 201: rx = 50, dx = 5, px = 200 / 100 = 2, and the grid runs from 0 to
    // 200.
    int rx = 10 * ((t.xMax + 9) / 10), ry = 10 * ((t.yMax + 9) / 10);
    int dx = rx / 10, dy = ry / 10;
    int px = (w - 1) / (2 * rx), py = (h - 1) / (2 * ry);
    int left = x0 - rx * px, right = x0 + rx * px, top = y0 - ry * py, bottom = y0 + ry * py;

    const wxColour axisColour(200, 200, 200);
    canvas.SetPen(axisColour, 2, wxPENSTYLE_SOLID);
    canvas.DrawLine(left, y0, right, y0);
    canvas.DrawLine(x0, top, x0, bottom);

    canvas.SetPen(axisColour, 1, wxPENSTYLE_DOT);
    for (int i = 1; i <= dx; ++i)
    {
        canvas.DrawLine(x0 - 10 * i * px, top, x0 - 10 * i * px, bottom);
        canvas.DrawLine(x0 + 10 * i * px, top, x0 + 10 * i * px, bottom);
    }
    for (int i = 1; i <= dy; ++i)
    {
        canvas.DrawLine(left, y0 - 10 * i * py, right, y0 - 10 * i * py);
        canvas.DrawLine(left, y0 + 10 * i * py, right, y0 + 10 * i * py);
    }

    canvas.SetPen(*wxYELLOW_PEN);
    DrawBox(canvas, x0, y0, t.xBump * px, t.yBump * py);
    canvas.SetPen(*wxRED_PEN);
    DrawBox(canvas, x0, y0, t.xMax * px, t.yMax * py);

    canvas.SetPen(*wxWHITE_PEN);
    // With no steps yet this equals SIZE, and a single circle marks the centre instead of a trail.
    int first = AoTrail::SIZE - std::min(t.count, t.length);
    int r = std::min(px, py) / 2;
    if (first == AoTrail::SIZE)
    {
        canvas.DrawCircle(x0, y0, r);
    }
    else
    {
        for (int k = first; k < AoTrail::SIZE; ++k)
        {
            // The newest dot is drawn last, over the others, at twice the radius; r stays doubled
            // for the averaged position's circle below.
            if (k == AoTrail::SIZE - 1)
                r *= 2;
            canvas.SetPen(inks.pens[k]);
            canvas.SetBrush(inks.brushes[k]);
            canvas.DrawCircle(t.history[k].x * px + x0, t.history[k].y * py + y0, r);
        }
    }

    if (t.avgPos.IsValid())
    {
        canvas.SetPen(t.bump.IsValid() ? *wxRED_PEN : *wxGREEN_PEN);
        // Otherwise the last trail brush would fill the circle and hide the dots under it.
        canvas.SetTransparentBrush();
        int ax = int(px * t.avgPos.X) + x0, ay = int(py * t.avgPos.Y) + y0;
        canvas.DrawCircle(ax, ay, r);
        if (t.bump.IsValid())
        {
            canvas.SetPen(*wxGREEN_PEN);
            // Ends at the average plus twice the bump: with px = 2, x0 = 100, average 10 and bump
            // 3, it runs from x = 120 to 132.
            canvas.DrawLine(ax, ay, int((2 * t.bump.X + t.avgPos.X) * px) + x0,
                            int((2 * t.bump.Y + t.avgPos.Y) * py) + y0);
        }
    }
}

// A resize moves the centre and changes the scale, hence the full repaint. wxAutoBufferedPaintDC
// requires the paint background style.
GraphStepguiderClient::GraphStepguiderClient(wxWindow *parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(201, 201), wxFULL_REPAINT_ON_RESIZE)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_trail.length = StoredLength();
    Bind(wxEVT_PAINT, &GraphStepguiderClient::OnPaint, this);
}

void GraphStepguiderClient::SetLimits(int xMax, int yMax, int xBump, int yBump)
{
    m_trail.xMax = xMax;
    m_trail.yMax = yMax;
    m_trail.xBump = xBump;
    m_trail.yBump = yBump;
}

void GraphStepguiderClient::OnPaint(wxPaintEvent &)
{
    wxAutoBufferedPaintDC dc(this);
    DcCanvas canvas(dc);
    wxSize size = GetClientSize();
    PaintAoGraph(canvas, m_trail, m_inks, size.x, size.y);
}

GraphStepguiderWindow::GraphStepguiderWindow(wxWindow *parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, _("AO Position")), m_visible(false)
{
    SetBackgroundColour(*wxBLACK);
    // Created before the length button, whose label shows the trail length the client has read
    // from the settings.
    m_pClient = new GraphStepguiderClient(this);

    wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
    m_pLengthButton = new OptionsButton(this, BUTTON_LENGTH, wxString::Format("%3d", m_pClient->m_trail.length),
                                        wxPoint(10, 10), wxSize(80, -1), wxALIGN_CENTER_HORIZONTAL);
    m_pLengthButton->SetToolTip(_("Select the number of frames of history to display"));
    column->Add(m_pLengthButton, wxSizerFlags().Border(wxALL, 3).Expand());
    m_pClearButton = new wxButton(this, BUTTON_CLEAR, _("Clear"), wxPoint(10, 100), wxSize(80, -1));
    m_pClearButton->SetToolTip(_("Clear graph data"));
    column->Add(m_pClearButton, wxSizerFlags().Border(wxALL, 3).Expand());

    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(column, wxSizerFlags().Border(wxALL, 3).Center());
    row->Add(m_pClient, wxSizerFlags(1).Expand().Border(wxALL, 3));
    SetSizerAndFit(row);

    Bind(wxEVT_BUTTON, &GraphStepguiderWindow::OnButtonLength, this, BUTTON_LENGTH);
    Bind(wxEVT_BUTTON, &GraphStepguiderWindow::OnButtonClear, this, BUTTON_CLEAR);
    Bind(wxEVT_MENU, &GraphStepguiderWindow::OnMenuLength, this, MENU_LENGTH_BEGIN, MENU_LENGTH_END);
    Refresh();
}

GraphStepguiderWindow::~GraphStepguiderWindow() = default;

// A step is passed on even while the pane is hidden; just the repaint is skipped, and SetState
// makes up for it on showing.
void GraphStepguiderWindow::AppendData(int x, int y, const Point &averaged)
{
    m_pClient->AppendData(x, y, averaged);
    if (m_visible)
        m_pClient->Refresh();
}

void GraphStepguiderWindow::SetLimits(int xMax, int yMax, int xBump, int yBump)
{
    m_pClient->SetLimits(xMax, yMax, xBump, yBump);
    if (m_visible)
        m_pClient->Refresh();
}

// An invalid point removes the bump line and turns the averaged position's circle green again.
void GraphStepguiderWindow::ShowBump(const Point &bump)
{
    m_pClient->m_trail.bump = bump;
    if (m_visible)
        m_pClient->Refresh();
}

void GraphStepguiderWindow::SetState(bool shown)
{
    m_visible = shown;
    if (shown)
        Refresh();
}

void GraphStepguiderWindow::OnButtonLength(wxCommandEvent &)
{
    wxMenu menu;
    int id = MENU_LENGTH_BEGIN;
    // Offers 1, 4, 16 and so on. A stored length such as 10 is accepted by StoredLength but
    // matches no item here.
    for (int len = 1; len <= AoTrail::SIZE; len *= 4, ++id)
    {
        wxMenuItem *item = menu.AppendRadioItem(id, wxString::Format("%d", len));
        if (len == m_pClient->m_trail.length)
            item->Check(true);
    }
    wxPoint pos = m_pLengthButton->GetPosition();
    // PopupMenu returns once the menu has closed, so the menu can live on the stack.
    PopupMenu(&menu, pos.x, pos.y + m_pLengthButton->GetSize().GetHeight());
}

// Multiplies by 4 for each id past the first, so 215 gives 16. The test against SIZE stops the
// growth for ids beyond the last item.
void GraphStepguiderWindow::SelectLength(int id)
{
    int length = 1;
    for (int i = MENU_LENGTH_BEGIN; i < id && length < AoTrail::SIZE; ++i)
        length *= 4;
    m_pClient->m_trail.length = length;
    m_pLengthButton->SetLabel(wxString::Format("%3d", length));
    pConfig->Global.SetInt("/graph_stepguider/length", length);
    Refresh();
}

void GraphStepguiderWindow::OnMenuLength(wxCommandEvent &evt)
{
    SelectLength(evt.GetId());
}

void GraphStepguiderWindow::OnButtonClear(wxCommandEvent &)
{
    m_pClient->m_trail.Clear();
    if (m_visible)
        Refresh();
}
