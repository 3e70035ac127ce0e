/*
 * Plots recent guide offsets as dots on a target of rings, with the newest as a red cross.
 * TargetWindow holds the controls and its child TargetClient holds the TargetHistory, which
 * carries the offsets together with the zoom, length and reference circle. AppendData and the
 * control handlers change that history and ask for a repaint; OnPaint then passes it to
 * PaintTarget, which only reads it. Length and zoom are stored in the global settings, the
 * reference circle in the profile's.
 */
#include "frame/target.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "core/configstore.h"
#include "core/control_width.h"
#include "core/globals.h"
#include "frame/canvas.h"
#include "frame/myframe.h"
#include "frame/optionsbutton.h"
#include "mounts/mount.h"

namespace {

// The ids from MENU_LENGTH_BEGIN on stand for successive doublings of the shortest length;
// OnButtonLength hands them out and SelectLength turns them back.
enum
{
    BUTTON_LENGTH = 199,
    BUTTON_CLEAR = 210,
    CHECKBOX_REFCIRCLE = 211,
    SPIN_REFRADIUS = 212,
    MENU_LENGTH_BEGIN = 213,
    MENU_LENGTH_END = 223,
    BUTTON_ZOOMIN = 237,
    BUTTON_ZOOMOUT = 238,
};

const double MIN_ZOOM = 0.25;
const double MAX_ZOOM = 4.0;

// 1.0 makes PaintTarget label the rings without the arc-second mark, so it also serves while there
// is no frame.
double PixelScale()
{
    return pFrame ? pFrame->GetPixelScale() : 1.0;
}

} // namespace

// The newest offset is always in the last slot and the valid ones are the last `count` slots.
// Shifting down with std::copy is allowed although the ranges overlap, because the destination
// starts before the source.
void TargetHistory::Append(double raOffset, double decOffset)
{
    std::copy(ra + 1, ra + SIZE, ra);
    std::copy(dec + 1, dec + SIZE, dec);
    ra[SIZE - 1] = raOffset;
    dec[SIZE - 1] = decOffset;
    if (count < SIZE)
        ++count;
}

bool TargetHistory::ZoomIn()
{
    // From 1.0 the steps are 2 and 4; at 4 this test refuses another doubling.
    if (zoom >= 3.0)
        return false;
    zoom *= 2.0;
    return true;
}

bool TargetHistory::ZoomOut()
{
    if (zoom <= MIN_ZOOM)
        return false;
    zoom /= 2.0;
    return true;
}

// Offsets arrive in unscaled pixels and s converts them to the unit of the ring labels. At zoom 1
// the outer ring is 2 units. A pane 202 pixels square gives R = 98, C = 80 and, with s = 2, k =
// 80: an offset of 0.5 pixels is 1'' and lands 40 pixels from the centre, on the second ring.
void PaintTarget(Canvas &canvas, const TargetHistory &t, int w, int h, double s)
{
    canvas.Clear(*wxBLACK);
    canvas.SetFont(8);
    canvas.SetTextForeground(wxColour(200, 200, 200));
    const wxPen grey(wxColour(128, 128, 128), 1, wxPENSTYLE_SOLID);
    canvas.SetPen(grey);
    canvas.SetTransparentBrush();

    int cx = w / 2, cy = h / 2;
    int R = (std::min(w, h) - 6) / 2;
    // The minimum of 10 keeps the rings and the tick spacing above zero in a tiny pane.
    int C = std::max(R - 18, 10);
    double k = (C / 2) * s;
    double U = C * t.zoom / 2.0;
    bool arcsec = s != 1.0;

    if (t.refCircleRadius > 0.0)
    {
        canvas.SetPen(*wxTRANSPARENT_PEN);
        canvas.SetBrush(wxColour(55, 55, 55));
        // The radius is already in label units, so the scale contained in k is divided out again:
        // radius 2 at zoom 1 coincides with the outer ring, apart from rounding.
        canvas.DrawCircle(cx, cy, int(t.refCircleRadius * k * t.zoom / s));
        canvas.SetPen(grey);
        canvas.SetTransparentBrush();
    }

    // Labels from the outer ring in; where the rings lie closer than a line of text (a small
    // pane, a large desktop font) a label that would overlap the one above it is left out.
    for (int i = 1; i <= 4; ++i)
        canvas.DrawCircle(cx, cy, (i * C) / 4);
    int freeFrom = INT_MIN; // the bottom of the last label drawn
    // The axis name, drawn further down, sits left of the centre as the labels do.
    const wxRect raName(wxPoint(cx - R, cy - 15), canvas.GetTextExtent(_("RA")));
    for (int i = 4; i >= 1; --i)
    {
        int ri = (i * C) / 4;
        // Ring i stands for i / 2 units at zoom 1 and for less as the zoom grows: the outer ring
        // reads 2 at zoom 1 and 0.5 at zoom 4.
        wxString label = wxString::Format("%g%s", i * 0.5 / t.zoom, arcsec ? "''" : "");
        wxSize ext = canvas.GetTextExtent(label);
        int top = cy - ext.y - ri;
        if (top < freeFrom || wxRect(cx - ext.x - 1, top, ext.x, ext.y).Intersects(raName))
            continue;
        canvas.DrawText(label, cx - ext.x - 1, top);
        freeFrom = cy - ri;
    }

    canvas.DrawLine(3, cy, w - 3, cy);
    canvas.DrawLine(cx, 3, cx, h - 3);

    int T = w / 100;
    // Ticks are a quarter of a unit apart: C = 80 at zoom 1 gives U = 40 and a tick every 10
    // pixels. A step of 0 would keep the loops below from ending, hence the test.
    double S = U / 4.0;
    if (S > 0.0)
    {
        for (double d = 0.0; d < w; d += S)
        {
            if (d == C || d == U)
                continue;
            canvas.DrawLine(int(cx + d), cy - T, int(cx + d), cy + T);
            canvas.DrawLine(int(cx - d), cy - T, int(cx - d), cy + T);
        }
        for (double d = 0.0; d < h; d += S)
        {
            if (d == C || d == U)
                continue;
            canvas.DrawLine(cx - T, int(cy + d), cx + T, int(cy + d));
            canvas.DrawLine(cx - T, int(cy - d), cx + T, int(cy - d));
        }
    }

    // raName above repeats this position to keep the ring labels off the name; the two have to
    // change together.
    canvas.DrawText(_("RA"), cx - R, cy - 15);
    canvas.DrawText(_("Dec"), cx + 5, cy - R - 3);

    // Fewer offsets than the chosen length may have arrived, and slots before the last `count`
    // hold no valid data.
    int n = std::min(t.count, t.length);
    if (n <= 0)
        return;
    canvas.SetPen(wxColour(127, 127, 255), 1, wxPENSTYLE_SOLID);
    double scale = k * t.zoom;
    for (int slot = TargetHistory::SIZE - n; slot < TargetHistory::SIZE; ++slot)
    {
        int x = int(t.ra[slot] * scale + cx);
        // A positive declination offset is drawn downwards, as screen coordinates grow that way.
        int y = int(t.dec[slot] * scale + cy);
        if (slot < TargetHistory::SIZE - 1)
        {
            canvas.DrawEllipse(x - 1, y - 1, 2, 2);
        }
        else
        {
            // The newest offset comes last in the loop, so its cross lies on top of the dots and
            // the red pen affects no other mark.
            canvas.SetPen(*wxRED_PEN);
            canvas.DrawLine(x + 4, y + 4, x - 5, y - 5);
            canvas.DrawLine(x + 4, y - 4, x - 5, y + 5);
        }
    }
}

TargetClient::TargetClient(wxWindow *parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(201, 201), wxFULL_REPAINT_ON_RESIZE)
{
    // wxAutoBufferedPaintDC in OnPaint requires this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Outside input, held where it is read: a length beyond the history, a zoom beyond the
    // steps the buttons reach.
    m_history.length = std::clamp(pConfig->Global.GetInt("/target/length", 100), 1, int(TargetHistory::SIZE));
    double zoom = pConfig->Global.GetDouble("/target/zoom", 1.0);
    // std::clamp would let a NaN through, since its comparisons are all false, and the drawing
    // coordinates would then be meaningless.
    m_history.zoom = std::isfinite(zoom) ? std::clamp(zoom, MIN_ZOOM, MAX_ZOOM) : 1.0;
    Bind(wxEVT_PAINT, &TargetClient::OnPaint, this);
}

void TargetClient::OnPaint(wxPaintEvent &)
{
    wxAutoBufferedPaintDC dc(this);
    DcCanvas canvas(dc);
    wxSize size = GetClientSize();
    // The pixel scale is read at each painting, so a changed scale applies to the offsets already
    // stored as well.
    PaintTarget(canvas, m_history, size.x, size.y, PixelScale());
}

TargetWindow::TargetWindow(wxWindow *parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, _("Target")), m_visible(false)
{
    SetBackgroundColour(*wxBLACK);
    // Created before the length button, whose label reads the length the client has loaded from
    // the settings.
    m_pClient = new TargetClient(this);

    wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
    m_pLengthButton = new OptionsButton(this, BUTTON_LENGTH, wxString::Format("%3d", m_pClient->m_history.length),
                                        wxDefaultPosition, wxSize(40, -1), wxALIGN_CENTER_HORIZONTAL);
    m_pLengthButton->SetToolTip(_("Select the number of frames of history to display"));
    column->Add(m_pLengthButton, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, 5).Expand());

    wxBoxSizer *zoomRow = new wxBoxSizer(wxHORIZONTAL);
    wxButton *zoomIn = new wxButton(this, BUTTON_ZOOMIN, "+", wxDefaultPosition, wxSize(40, -1));
    zoomIn->SetToolTip(_("Zoom in"));
    wxButton *zoomOut = new wxButton(this, BUTTON_ZOOMOUT, "-", wxDefaultPosition, wxSize(40, -1));
    zoomOut->SetToolTip(_("Zoom out"));
    zoomRow->Add(zoomIn, wxSizerFlags(1).Expand());
    zoomRow->Add(zoomOut, wxSizerFlags(1).Expand());
    column->Add(zoomRow, wxSizerFlags().Border(wxLEFT | wxRIGHT, 5).Expand());

    wxButton *clear = new wxButton(this, BUTTON_CLEAR, _("Clear"), wxDefaultPosition, wxSize(80, -1));
    clear->SetToolTip(_("Clear graph data"));
    column->Add(clear, wxSizerFlags().Border(wxLEFT | wxRIGHT, 5).Expand());

    m_pEnableRefCircle = new wxCheckBox(this, CHECKBOX_REFCIRCLE, _("Reference Circle"));
    m_pEnableRefCircle->SetForegroundColour(*wxLIGHT_GREY);
    m_pEnableRefCircle->SetToolTip(_("Check to display a reference circle"));
    column->Add(m_pEnableRefCircle, wxSizerFlags().Border(wxALL, 3).Expand());

    wxBoxSizer *radiusRow = new wxBoxSizer(wxHORIZONTAL);
    wxStaticText *radiusLabel = new wxStaticText(this, wxID_ANY, _("Radius:"));
    radiusLabel->SetForegroundColour(*wxLIGHT_GREY);
    radiusLabel->SetBackgroundColour(*wxBLACK);
    // Room for the widest value plus the arrows; the range of 0.1 to 10.0 given below matches the
    // clamp in UpdateControls.
    int width = GetTextExtent("88.8").GetWidth() + 30;
    m_pRefCircleRadius = new wxSpinCtrlDouble(this, SPIN_REFRADIUS, wxEmptyString, wxDefaultPosition,
                                              wxSize(width, -1), wxSP_ARROW_KEYS | wxALIGN_RIGHT, 0.1, 10.0, 2.0, 0.1);
    m_pRefCircleRadius->SetDigits(1);
    // GTK draws no arrows in less than the spin's best width.
    qor::FitWidthToBest(m_pRefCircleRadius, width);
    m_pRefCircleRadius->SetToolTip(_("Reference circle radius"));
    radiusRow->Add(radiusLabel, wxSizerFlags().Border(wxRIGHT, 5).Center());
    radiusRow->Add(m_pRefCircleRadius);
    column->Add(radiusRow, wxSizerFlags().Border(wxLEFT | wxRIGHT, 5).Expand());

    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(column);
    row->Add(m_pClient, wxSizerFlags(1).Expand().Border(wxALL, 3));
    SetSizerAndFit(row);

    Bind(wxEVT_BUTTON, &TargetWindow::OnButtonLength, this, BUTTON_LENGTH);
    Bind(wxEVT_MENU, &TargetWindow::OnMenuLength, this, MENU_LENGTH_BEGIN, MENU_LENGTH_END);
    Bind(wxEVT_BUTTON, &TargetWindow::OnButtonZoomIn, this, BUTTON_ZOOMIN);
    Bind(wxEVT_BUTTON, &TargetWindow::OnButtonZoomOut, this, BUTTON_ZOOMOUT);
    Bind(wxEVT_BUTTON, &TargetWindow::OnButtonClear, this, BUTTON_CLEAR);
    Bind(wxEVT_CHECKBOX, &TargetWindow::OnCheckBoxReferenceCircle, this, CHECKBOX_REFCIRCLE);
    Bind(wxEVT_SPINCTRLDOUBLE, &TargetWindow::OnSpinReferenceRadius, this, SPIN_REFRADIUS);

    // Has to come last, as it writes to the checkbox, the radius control and the client.
    UpdateControls();
}

TargetWindow::~TargetWindow() = default;

// Offsets are recorded while the pane is hidden too, so the history is complete when it is shown.
void TargetWindow::AppendData(const GuideStepInfo &step)
{
    m_pClient->m_history.Append(step.mountOffset.X, step.mountOffset.Y);
    if (m_visible)
        m_pClient->Refresh();
}

// Loads the reference circle from the profile settings into the controls and the history, so it
// has to run again when another profile becomes current. Setting the values from code sends no
// events, so the handlers below do not write them back.
void TargetWindow::UpdateControls()
{
    bool enabled = pConfig->Profile.GetBoolean("/target/refCircleEnabled", false);
    double radius = pConfig->Profile.GetDouble("/target/refCircleRadius", 2.0);
    if (!std::isfinite(radius))
        radius = 2.0;
    radius = std::clamp(radius, 0.1, 10.0);
    m_pEnableRefCircle->SetValue(enabled);
    m_pRefCircleRadius->SetValue(radius);
    // A radius of 0 means no circle to PaintTarget; the controls cannot produce it themselves,
    // their minimum being 0.1.
    m_pClient->m_history.refCircleRadius = enabled ? m_pRefCircleRadius->GetValue() : 0.0;
    m_pClient->Refresh();
}

void TargetWindow::SetState(bool shown)
{
    m_visible = shown;
    if (shown)
        Refresh();
}

void TargetWindow::OnButtonLength(wxCommandEvent &)
{
    wxMenu menu;
    int id = MENU_LENGTH_BEGIN;
    // Each item doubles the length and takes the next id, so the position in the menu alone tells
    // the length. The label stays the plain number.
    for (int len = TargetHistory::MIN_LENGTH; len <= TargetHistory::SIZE; len *= 2, ++id)
    {
        wxMenuItem *item = menu.AppendRadioItem(id, wxString::Format("%d", len));
        if (len == m_pClient->m_history.length)
            item->Check(true);
    }
    wxPoint pos = m_pLengthButton->GetPosition();
    PopupMenu(&menu, pos.x, pos.y + m_pLengthButton->GetSize().GetHeight());
}

// Reverses the numbering of the menu: MENU_LENGTH_BEGIN + 2 doubles twice and gives four times
// MIN_LENGTH. An id below the range gives MIN_LENGTH, and doubling stops once SIZE is reached.
void TargetWindow::SelectLength(int id)
{
    int length = TargetHistory::MIN_LENGTH;
    for (int i = MENU_LENGTH_BEGIN; i < id && length < TargetHistory::SIZE; ++i)
        length *= 2;
    m_pClient->m_history.length = length;
    pConfig->Global.SetInt("/target/length", length);
    m_pLengthButton->SetLabel(wxString::Format("%3d", length));
    // Refreshing this window repaints its children as well, the client among them.
    Refresh();
}

void TargetWindow::OnMenuLength(wxCommandEvent &evt)
{
    SelectLength(evt.GetId());
}

void TargetWindow::OnButtonZoomIn(wxCommandEvent &)
{
    // The setting is written only when the zoom really changed; at the limit the stored value
    // stays as it is.
    if (m_pClient->m_history.ZoomIn())
        pConfig->Global.SetDouble("/target/zoom", m_pClient->m_history.zoom);
    Refresh();
}

void TargetWindow::OnButtonZoomOut(wxCommandEvent &)
{
    if (m_pClient->m_history.ZoomOut())
        pConfig->Global.SetDouble("/target/zoom", m_pClient->m_history.zoom);
    Refresh();
}

void TargetWindow::OnButtonClear(wxCommandEvent &)
{
    // Resetting the count is enough: the old numbers stay in the arrays, but PaintTarget reads no
    // slot outside the last `count`. Zoom and length are kept.
    m_pClient->m_history.count = 0;
    Refresh();
}

void TargetWindow::OnCheckBoxReferenceCircle(wxCommandEvent &)
{
    bool ticked = m_pEnableRefCircle->GetValue();
    // Unticking removes the circle from the drawing but leaves the radius in its control and in
    // the profile, so ticking again brings back the same circle.
    m_pClient->m_history.refCircleRadius = ticked ? m_pRefCircleRadius->GetValue() : 0.0;
    pConfig->Profile.SetBoolean("/target/refCircleEnabled", ticked);
    m_pClient->Refresh();
}

void TargetWindow::OnSpinReferenceRadius(wxSpinDoubleEvent &evt)
{
    // The radius is stored even while the circle is off, and takes effect when the box is next
    // ticked.
    pConfig->Profile.SetDouble("/target/refCircleRadius", evt.GetValue());
    if (m_pEnableRefCircle->GetValue())
    {
        m_pClient->m_history.refCircleRadius = evt.GetValue();
        m_pClient->Refresh();
    }
}
