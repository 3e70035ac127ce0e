/*
 * Records guide steps in a ring of history entries, draws them as a scrolling graph and hosts the
 * buttons and labels that control it. A step goes from the outer window to its client, which
 * appends it to the history; the next paint copies a cached grid bitmap, draws the data over it,
 * hands the polar error circle to the guider and updates the figures. Settings live in the client,
 * and the outer window's handlers change them, save most of them to the global configuration and
 * ask for a repaint. The client must therefore exist before the controls that read it.
 */
#include "frame/graph.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/colordlg.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wrapsizer.h>
#include <wx/time.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/globals.h"
#include "core/graph_control_pane.h"
#include "frame/canvas.h"
#include "frame/myframe.h"
#include "frame/optionsbutton.h"
#include "frame/statistics.h"
#include "guiding/guider.h"
#include "mounts/mount.h"
#include "mounts/scope.h"

namespace {

// Two rules hold these numbers together. The settings entries 202 to 209 are bound as one range,
// so a new entry must stay inside it. The length and height menus own eleven ids each, and their
// handlers turn the distance from the first id into a number of doublings.
enum
{
    BUTTON_GRAPH_LENGTH = 199,
    BUTTON_GRAPH_HEIGHT = 200,
    BUTTON_GRAPH_SETTINGS = 201,
    GRAPH_RADEC = 202,
    GRAPH_DXDY = 203,
    GRAPH_ARCSECS = 204,
    GRAPH_PIXELS = 205,
    GRAPH_STAR_MASS = 206,
    GRAPH_STAR_SNR = 207,
    GRAPH_RADX_COLOR = 208,
    GRAPH_DECDY_COLOR = 209,
    BUTTON_GRAPH_CLEAR = 210,
    MENU_LENGTH_BEGIN = 213,
    MENU_LENGTH_END = 223,
    MENU_HEIGHT_BEGIN = 224,
    MENU_HEIGHT_END = 234,
    CHECKBOX_GRAPH_TRENDLINES = 235,
    CHECKBOX_GRAPH_CORRECTIONS = 236,
};

const wxColour LABEL_GREY = *wxLIGHT_GREY;
const wxColour ALERT_RED(185, 20, 0);

// 1.0 also stands for an unknown scale: the callers compare with exactly 1.0 and then show plain
// pixels without arc-seconds.
double FramePixelScale()
{
    return pFrame ? pFrame->GetPixelScale() : 1.0;
}

wxColour ReadColour(const wxString &key, const wxColour &defaultColour)
{
    wxString text = pConfig->Global.GetString(key, defaultColour.GetAsString(wxC2S_HTML_SYNTAX));
    wxColour colour;
    if (!colour.Set(text))
    {
        // An unreadable text is overwritten in the configuration too, so the next start reads a
        // valid colour.
        colour = defaultColour;
        pConfig->Global.SetString(key, colour.GetAsString(wxC2S_HTML_SYNTAX));
    }
    return colour;
}

// Each channel drops to 60 %, which sets the correction bars apart from the traces of the same
// hue: (100, 100, 255) becomes (60, 60, 153).
wxColour Darkened(const wxColour &c)
{
    return wxColour((unsigned char)(c.Red() * 0.6), (unsigned char)(c.Green() * 0.6), (unsigned char)(c.Blue() * 0.6));
}

// The client's constructor gets here through ResetData, so neither the frame nor its statistics
// window can be taken for granted.
void RefreshStatsWindow()
{
    if (pFrame && pFrame->pStatsWindow)
        pFrame->pStatsWindow->RefreshStatistics();
}

} // namespace

// Reads the bounds before the current values, because each step is checked against the one before:
// minimum, then maximum, then the length or height in use. The bounds are written back to the
// configuration; the length and height in use are only clamped in memory.
GraphLimits LoadGraphLimits()
{
    ConfigSection &cfg = pConfig->Global;
    GraphLimits lim;

    int minLength = cfg.GetInt("/graph/minLength", 50);
    if (minLength < 1)
    {
        Debug.Write(ERROR_INFO_AT(794, "minLength < 1") + "\n");
        minLength = 50;
    }
    if (minLength > int(GRAPH_MAX_CAPACITY))
        minLength = GRAPH_MAX_CAPACITY;
    lim.minLength = minLength;
    cfg.SetInt("/graph/minLength", minLength);

    int maxLength = cfg.GetInt("/graph/maxLength", 400);
    // A maximum below the minimum is raised to it: stored values of 50 and 20 give 50 and 50,
    // which leaves a single possible length.
    if (maxLength < minLength)
    {
        Debug.Write(ERROR_INFO_AT(818, "maxLength < m_minLength") + "\n");
        maxLength = minLength;
    }
    if (maxLength > int(GRAPH_MAX_CAPACITY))
        maxLength = GRAPH_MAX_CAPACITY;
    lim.maxLength = maxLength;
    cfg.SetInt("/graph/maxLength", maxLength);

    int minHeight = cfg.GetInt("/graph/minHeight", 1);
    if (minHeight < 1)
    {
        Debug.Write(ERROR_INFO_AT(849, "minHeight < 1") + "\n");
        minHeight = 1;
    }
    lim.minHeight = minHeight;
    cfg.SetInt("/graph/minHeight", minHeight);

    int maxHeight = cfg.GetInt("/graph/maxHeight", 16);
    if (maxHeight < minHeight)
    {
        Debug.Write(ERROR_INFO_AT(873, "maxHeight < m_minHeight") + "\n");
        // Unlike the lengths, a contradictory pair of heights is dropped as a whole, and the
        // limits in use become 1 and 16.
        lim.minHeight = 1;
        maxHeight = 16;
    }
    lim.maxHeight = maxHeight;
    cfg.SetInt("/graph/maxHeight", maxHeight);

    // Held to the limits: a length of 0 or beyond the ring, or a height of 0, cannot be drawn.
    int length = cfg.GetInt("/graph/length", 2 * int(lim.minLength));
    if (length < int(lim.minLength))
        length = lim.minLength;
    if (length > int(lim.maxLength))
        length = lim.maxLength;
    lim.length = length;

    int height = cfg.GetInt("/graph/height", 4 * int(lim.minHeight));
    if (height < int(lim.minHeight))
        height = lim.minHeight;
    if (height > int(lim.maxHeight))
        height = lim.maxHeight;
    lim.height = height;
    return lim;
}

wxString GraphRmsText(double value, double pixelScale)
{
    if (pixelScale == 1.0)
        return wxString::Format("%4.2f", value);
    return wxString::Format("%4.2f (%.2f'')", value, value * pixelScale);
}

// Takes only the window length and not the history, so that GraphGridCache can keep the result.
// Whatever else is made to influence this drawing must also join the cache's key, or a stale grid
// stays on screen.
void PaintGraphGrid(Canvas &canvas, unsigned length, const GraphSettings &st, double s, int w, int h)
{
    canvas.Clear(*wxBLACK);
    int x0 = w / 2, y0 = h / 2, bottom = h - 5;
    bool arcsec = st.heightUnits == 1 && s != 1.0;

    canvas.SetPen(*wxGREY_PEN);
    canvas.DrawLine(x0, 5, x0, bottom);
    canvas.DrawLine(0, y0, w - 5, y0);
    canvas.DrawLine(0, 5, w - 5, 5);
    canvas.DrawLine(w - 5, 5, w - 5, bottom);
    canvas.DrawLine(w - 5, bottom, 0, bottom);
    canvas.DrawLine(0, bottom, 0, 5);

    canvas.SetPen(wxColour(200, 200, 200), 1, wxPENSTYLE_DOT);
    canvas.SetTextForeground(*wxLIGHT_GREY);
    canvas.SetFont(0);
    // An eighth of the height, so four steps reach from the centre to the edge and st.height is
    // the value at that edge. With h = 200 the lines lie 25, 50 and 75 pixels from the centre, and
    // a height of 4 labels them 1, 2 and 3.
    int t = y0 / 4;
    const char *unit = arcsec ? "''" : "";
    // In a low graph the lines lie closer than a line of text: label every second or third
    // line only, always the outer one, so no two labels overlap.
    int textHeight = canvas.GetTextExtent("0").y;
    int every = 1;
    while (every < 3 && every * t < textHeight)
        ++every;
    for (int k = 1; k <= 3; ++k)
    {
        bool label = (3 - k) % every == 0;
        canvas.DrawLine(0, y0 - k * t, w - 5, y0 - k * t);
        if (label)
            canvas.DrawText(wxString::Format("%g%s", st.height * k * 0.25, unit), 3, y0 - k * t - 13);
        canvas.DrawLine(0, y0 + k * t, w - 5, y0 + k * t);
        if (label)
            canvas.DrawText(wxString::Format("%g%s", -(st.height * k * 0.25), unit), 3, y0 + k * t - 13);
    }

    // A length below 50 has no vertical grid.
    int d = int(length / 50);
    if (d > 0)
    {
        // The lines stand about 25 frames apart on both sides of the centre. For 400 frames on 400
        // pixels d is 8 and q is 25, giving seven lines on each side; for 50 frames d is 1 and the
        // centre line alone remains.
        int q = x0 / d;
        for (int i = 1; i < d; ++i)
        {
            canvas.DrawLine(x0 - i * q, 5, x0 - i * q, bottom);
            canvas.DrawLine(x0 + i * q, 5, x0 + i * q, bottom);
        }
    }
}

// Draws without the cache. The grid must come first, since it clears the canvas. Both point arrays
// need room for the entries in the window.
double PaintGraph(Canvas &canvas, const GraphHistory &history, const GraphSettings &st, double s,
                  const GraphPolarInputs &polar, int w, int h, wxPoint *pts1, wxPoint *pts2)
{
    PaintGraphGrid(canvas, history.Length(), st, s, w, h);
    return PaintGraphData(canvas, history, st, s, polar, w, h, pts1, pts2);
}

double PaintGraphData(Canvas &canvas, const GraphHistory &history, const GraphSettings &st, double s,
                      const GraphPolarInputs &polar, int w, int h, wxPoint *pts1, wxPoint *pts2)
{
    int y0 = h / 2, t = y0 / 4;
    bool arcsec = st.heightUnits == 1 && s != 1.0;
    unsigned length = history.Length();
    // Pixels per frame, taken from the window length and not from the number of entries, so a
    // short history fills only the left part. With w = 400 and a length of 100 a frame takes 4
    // pixels, and ten entries end at x = 36.
    double K = double(w) / double(length);
    // Pixels per unit on the vertical axis, matching the grid: h = 200 and a height of 4 give 25.
    // With arc-second units the factor s is added, because the entries themselves are in pixels.
    double N = 4.0 * t / double(st.height);
    if (arcsec)
        N *= s;

    unsigned n = history.WindowCount();
    // The code below reads entry 0 and entry n - 1, so an empty window has to leave here.
    if (n == 0)
        return 0.0;
    // The grid may have been drawn on another context: the texts here set their own ink.
    canvas.SetTextForeground(*wxLIGHT_GREY);
    canvas.SetFont(0);

    if (st.showCorrections)
    {
        // Starting at 1 instead of 0 keeps the division for Q valid when no entry has a
        // correction.
        int m = 1;
        for (unsigned j = 0; j < n; ++j)
        {
            const GraphHistoryEntry &e = history.WindowEntry(j);
            m = std::max(m, std::max(std::abs(e.raDur), std::abs(e.decDur)));
        }
        // The longest pulse in the window reaches 5 pixels short of the edge: with h = 210 and a
        // longest pulse of 500, Q is 0.2 and that bar is 100 pixels long.
        double Q = (h - 10) * 0.5 / m;
        canvas.SetTransparentBrush();
        for (int axis = 0; axis < 2; ++axis)
        {
            canvas.SetPen(Darkened(axis == 0 ? st.raColor : st.decColor), 1, wxPENSTYLE_SOLID);
            for (unsigned j = 0; j < n; ++j)
            {
                const GraphHistoryEntry &e = history.WindowEntry(j);
                int D = axis == 0 ? e.raDur : e.decDur;
                if (D == 0)
                    continue;
                // The sign picks the side of the centre line: a positive duration for a positive
                // offset is negated, which puts its bar above the line.
                if ((axis == 0 ? e.ra : e.dec) > 0.0)
                    D = -D;
                int len = int(D * Q);
                // A rectangle is given by its upper corner, so a bar above the centre starts at y0
                // + len. The second axis is shifted by 5 pixels, which leaves a gap of one pixel
                // between the pair's bars of width 4.
                canvas.DrawRectangle(int(j * K) + axis * 5, std::min(y0, y0 + len), 4, std::abs(len));
            }
        }
    }

    for (int trace = 0; trace < 2; ++trace)
    {
        if (!(trace == 0 ? st.showStarMass : st.showStarSNR))
            continue;
        // Each trace is scaled to its own largest value in the window, so mass and SNR both peak
        // at the same height and their heights cannot be compared. The scale is negative because y
        // grows downwards and the traces should rise from the centre.
        double M = 0.0;
        for (unsigned j = 0; j < n; ++j)
        {
            const GraphHistoryEntry &e = history.WindowEntry(j);
            M = std::max(M, trace == 0 ? e.starMass : e.starSNR);
        }
        // All zero: a flat line on the centre.
        double scale = M > 0.0 ? -(h - 10) * 0.5 / M : 0.0;
        for (unsigned j = 0; j < n; ++j)
        {
            const GraphHistoryEntry &e = history.WindowEntry(j);
            pts1[j] = wxPoint(int(j * K), y0 + int((trace == 0 ? e.starMass : e.starSNR) * scale));
        }
        canvas.SetPen(trace == 0 ? *wxYELLOW_PEN : *wxWHITE_PEN);
        canvas.DrawLines(int(n), pts1);
    }

    const std::deque<GraphLogDither> &dithers = history.Dithers();
    auto mark = dithers.begin();
    int64_t firstStamp = history.WindowEntry(0).timestamp;
    // Marks older than the first visible entry have scrolled out. Skipping them also means that
    // the loop below cannot draw a label at j = 0, where x would be negative.
    while (mark != dithers.end() && mark->timestamp < firstStamp)
        ++mark;
    for (unsigned j = 0; j < n && mark != dithers.end(); ++j)
    {
        // Both lists are walked once, which relies on both being in time order. A label goes
        // halfway between the last entry not newer than the dither and the one after it, so a
        // dither newer than the last entry stays unlabelled until another step arrives.
        if (mark->timestamp < history.WindowEntry(j).timestamp)
        {
            canvas.DrawText(_("Dither"), int((j - 0.5) * K), 11);
            ++mark;
        }
    }

    // Any mode other than 1 is drawn as RA and Dec.
    int series1 = st.mode == 1 ? GRAPH_DX : GRAPH_RA;
    int series2 = st.mode == 1 ? GRAPH_DY : GRAPH_DEC;
    for (unsigned j = 0; j < n; ++j)
    {
        const GraphHistoryEntry &e = history.WindowEntry(j);
        int x = int(j * K);
        pts1[j] = wxPoint(x, y0 + int(GraphSeriesValue(e, series1) * N));
        pts2[j] = wxPoint(x, y0 + int(GraphSeriesValue(e, series2) * N));
    }
    wxPen pen1(st.raColor, 2, wxPENSTYLE_SOLID), pen2(st.decColor, 2, wxPENSTYLE_SOLID);
    canvas.SetPen(pen1);
    canvas.DrawLines(int(n), pts1);
    canvas.SetPen(pen2);
    canvas.DrawLines(int(n), pts2);

    double radius = 0.0;
    // Fewer than five entries give no trend. The fit works from sums that the history supplies, so
    // the entries need not be walked again here.
    if (st.showTrendLines && n >= 5)
    {
        double slope[2], intercept[2];
        TrendFit(history.Sums(series1), n, &slope[0], &intercept[0]);
        TrendFit(history.Sums(series2), n, &slope[1], &intercept[1]);
        for (int i = 0; i < 2; ++i)
        {
            canvas.SetPen(i == 0 ? st.raColor : st.decColor, 2, wxPENSTYLE_LONG_DASH);
            // The line spans the whole window, from frame 0 to frame length, and so runs on beyond
            // the last entry while the window is still filling.
            canvas.DrawLine(0, y0 + int(intercept[i] * N), int(length * K),
                            y0 + int((slope[i] * length + intercept[i]) * N));
        }

        // The estimate needs the undisturbed Dec drift. Mode 0 makes slope[1] the Dec slope, Dec
        // guiding must be off because corrections would hide the drift, and the scale must be
        // known to get angles. The limit of 60 degrees keeps the cosine below at 0.5 or more.
        if (st.mode == 0 && s != 1.0 && polar.decGuidingOff && polar.haveDeclination &&
            std::fabs(polar.declination) <= M_PI / 3.0)
        {
            double minutes = (history.WindowEntry(n - 1).timestamp - history.WindowEntry(0).timestamp) / 60000.0;
            // Entries that share a time stamp give no drift rate.
            if (minutes > 0.0)
            {
                // The slope times n - 1 is the drift over the window in pixels, and s turns it
                // into arc-seconds. With 61 entries, a slope of 0.01, s = 2, two minutes and
                // declination 0, this is 1.2 * 3.82 / 2 = 2.29 arc-minutes.
                double err = (n - 1) * slope[1] * s * 3.82 / (std::cos(polar.declination) * minutes);
                if (std::isfinite(err))
                {
                    // Arc-minutes to arc-seconds to pixels: 2.292 at s = 2 gives about 69 pixels.
                    // The text keeps the sign of the error and applies the correction factor c,
                    // while the returned radius has neither.
                    radius = std::fabs(err * 60.0 / s);
                    double c = polar.circleCorrection;
                    canvas.DrawText(wxString::Format(_("Polar alignment error: %.2f' (%s%.f px)"), err,
                                                     c >= 1.0 ? "< " : "", c * radius),
                                    30, h - 23);
                }
            }
        }
    }
    return radius;
}

// Redraws the grid only when its key changes. The scale enters the key just as the choice between
// arc-seconds and pixels, because the grid does not depend on its exact value. The returned
// reference is to the member bitmap, whose content the next call may replace.
const wxBitmap &GraphGridCache::Get(unsigned length, const GraphSettings &st, double s, int w, int h)
{
    Key key{w, h, st.height, st.heightUnits == 1 && s != 1.0, length};
    if (!m_bitmap.IsOk() || !(key == m_key))
    {
        // A bitmap cannot be created with a zero side, and a window may be that small before its
        // first layout. The key keeps the real size.
        m_bitmap.Create(std::max(w, 1), std::max(h, 1));
        // The memory DC lives only inside this block, so the bitmap is released from it before the
        // caller draws it.
        wxMemoryDC dc(m_bitmap);
        if (wxGraphicsContext *gc = dc.GetGraphicsContext())
            gc->SetAntialiasMode(wxANTIALIAS_NONE);
        DcCanvas canvas(dc);
        PaintGraphGrid(canvas, length, st, s, w, h);
        m_key = key;
        ++m_rebuilds;
    }
    return m_bitmap;
}

// The grid bitmap covers the whole area and is opaque, so it also erases the previous paint and no
// separate clearing is needed.
double PaintGraphCached(wxDC &dc, GraphGridCache &grid, const GraphHistory &history, const GraphSettings &st,
                        double s, const GraphPolarInputs &polar, int w, int h, wxPoint *pts1, wxPoint *pts2)
{
    dc.DrawBitmap(grid.Get(history.Length(), st, s, w, h), 0, 0);
    // Plain pixel lines, as the grid's: smoothing every segment of 400-point traces and
    // hundreds of bars costs more than the whole rest of the paint.
    if (wxGraphicsContext *gc = dc.GetGraphicsContext())
        gc->SetAntialiasMode(wxANTIALIAS_NONE);
    DcCanvas canvas(dc);
    return PaintGraphData(canvas, history, st, s, polar, w, h, pts1, pts2);
}

// The history is built from m_limits, and members are initialised in the order of their
// declaration, so m_limits has to stay declared before m_history.
GraphLogClientWindow::GraphLogClientWindow(wxWindow *parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(401, 200), wxFULL_REPAINT_ON_RESIZE),
      m_limits(LoadGraphLimits()), m_history(m_limits.maxLength, m_limits.minLength, m_limits.length)
{
    // wxAutoBufferedPaintDC in OnPaint requires this style; it also stops the background from
    // being erased before each paint, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    ConfigSection &cfg = pConfig->Global;
    m_settings.height = m_limits.height;
    m_settings.heightUnits = cfg.GetInt("/graph/HeightUnits", 1);
    m_settings.mode = cfg.GetInt("/graph/ScopeOrCameraUnits", 0);
    m_settings.raColor = ReadColour("/graph/RAColor", wxColour(100, 100, 255));
    m_settings.decColor = ReadColour("/graph/DecColor", wxColour(255, 0, 0));
    m_settings.showCorrections = cfg.GetBoolean("/graph/showCorrections", true);
    m_settings.showStarMass = cfg.GetBoolean("/graph/showStarMass", false);
    m_settings.showStarSNR = cfg.GetBoolean("/graph/showStarSNR", false);
    // Trend lines are not stored: they start off in every session, in step with their checkbox,
    // which is created unticked.
    m_settings.showTrendLines = false;
    // The polylines are built in place at every paint: no allocation per point.
    m_line1.resize(m_history.Capacity());
    m_line2.resize(m_history.Capacity());
    ResetData();

    Bind(wxEVT_PAINT, &GraphLogClientWindow::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &GraphLogClientWindow::OnLeftButtonDown, this);
}

void GraphLogClientWindow::AppendData(const GuideStepInfo &step)
{
    GraphHistoryEntry e;
    // The time of arrival in UTC milliseconds. Dither labels are placed by comparing with it, and
    // the drift rate divides by the span between the first and last stamps.
    e.timestamp = wxGetUTCTimeMillis().GetValue();
    e.dx = step.cameraOffset.X;
    e.dy = step.cameraOffset.Y;
    e.ra = step.mountOffset.X;
    e.dec = step.mountOffset.Y;
    e.raDur = step.durationRA;
    e.decDur = step.durationDec;
    e.starSNR = step.starSNR;
    e.starMass = step.starMass;
    e.raLimited = step.raLimited;
    e.decLimited = step.decLimited;
    m_history.Append(e);
    RefreshStatsWindow();
}

void GraphLogClientWindow::RecordStarLost()
{
    m_history.RecordStarLost();
    RefreshStatsWindow();
}

void GraphLogClientWindow::ResetData()
{
    m_history.Reset();
    RefreshStatsWindow();
}

void GraphLogClientWindow::RecalculateStats()
{
    m_history.Recalculate();
    RefreshStatsWindow();
}

// The labels are created by GraphLogWindow's constructor, after this window. One test covers all
// four, because they are assigned together there.
void GraphLogClientWindow::UpdateStatsLabels()
{
    if (!m_pRaRMS)
        return;
    double s = FramePixelScale();
    const GraphLogStats &st = m_history.Stats();
    m_pRaRMS->SetLabel(GraphRmsText(st.rms_ra, s));
    m_pDecRMS->SetLabel(GraphRmsText(st.rms_dec, s));
    m_pTotRMS->SetLabel(GraphRmsText(st.rms_tot, s));
    m_pOscIndex->SetForegroundColour(st.osc_alert ? ALERT_RED : LABEL_GREY);
    m_pOscIndex->SetLabel(wxString::Format(_("RA Osc: %4.2f"), st.osc_index));
}

void GraphLogClientWindow::OnLeftButtonDown(wxMouseEvent &evt)
{
    if (evt.ControlDown())
    {
        wxSize size = GetClientSize();
        // The click is translated into the number of entries to drop from the old end; a negative
        // result means the click selects nothing.
        int p = PartialClearCount(evt.GetX(), evt.GetY(), size.x, size.y, m_history.Size(), m_history.Length());
        if (p >= 0)
        {
            m_history.DropOldest(unsigned(p));
            RefreshStatsWindow();
            Refresh();
        }
    }
    // The event is passed on in every case, so the default handling of a click still takes place.
    evt.Skip();
}

// Gathers the inputs that the drawing functions take as plain values, which keeps the global
// mount, pointing source and frame out of them. Each of these may be absent, and the defaults of
// GraphPolarInputs then stand.
void GraphLogClientWindow::OnPaint(wxPaintEvent &)
{
    wxAutoBufferedPaintDC dc(this);
    wxSize size = GetClientSize();

    GraphPolarInputs polar;
    polar.decGuidingOff = pMount && pMount->IsDecGuidingOff();
    if (pPointingSource)
    {
        polar.haveDeclination = true;
        polar.declination = pPointingSource->GetDeclination();
    }
    Guider *guider = pFrame ? pFrame->pGuider : nullptr;
    if (guider)
        polar.circleCorrection = guider->GetPolarAlignCircleCorrection();

    double radius = PaintGraphCached(dc, m_grid, m_history, m_settings, FramePixelScale(), polar, size.x, size.y,
                                     m_line1.data(), m_line2.data());
    if (m_history.WindowCount() == 0)
        return;
    if (guider)
    {
        // The circle follows the star while calibrating or guiding and sits on the lock position
        // otherwise. A radius of 0.0 is passed on too, so an earlier circle does not outlive its
        // estimate.
        Point centre = guider->IsCalibratingOrGuiding() ? guider->CurrentPosition() : guider->LockPosition();
        guider->SetPolarAlignCircle(centre, radius);
    }
    UpdateStatsLabels();
}

// Builds the client first, because the buttons and labels take their first values from its
// settings and history.
GraphLogWindow::GraphLogWindow(wxWindow *parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE, "Graph"),
      m_heightButtonLabelVal(0), m_controlSizerRows(3), m_pXControlPane(nullptr), m_pYControlPane(nullptr),
      m_pScopePane(nullptr), m_visible(false)
{
    SetBackgroundColour(*wxBLACK);
    m_pClient = new GraphLogClientWindow(this);

    // The buttons, then the figures; in a pane too low for both the figures go beside the
    // buttons instead of being cut off at the bottom.
    wxBoxSizer *buttons = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer *figures = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer *column = buttons;
    m_pLengthButton = new OptionsButton(this, BUTTON_GRAPH_LENGTH, wxString::Format("x:%3d", GetLength()),
                                        wxDefaultPosition, wxDefaultSize, wxALIGN_CENTER_HORIZONTAL);
    m_pLengthButton->SetToolTip(_("Select the number of frames of history to display on the X-axis"));
    column->Add(m_pLengthButton, wxSizerFlags().Border(wxTOP, 5).Expand());

    m_pHeightButton = new OptionsButton(this, BUTTON_GRAPH_HEIGHT, "y:+/-99''", wxDefaultPosition, wxDefaultSize,
                                        wxALIGN_CENTER_HORIZONTAL);
    column->Add(m_pHeightButton, wxSizerFlags().Expand());
    // The stored label value starts at 0, which no valid height produces, so this first call
    // always replaces the placeholder text.
    UpdateHeightButtonLabel();

    m_pSettingsButton = new OptionsButton(this, BUTTON_GRAPH_SETTINGS, _("Settings"), wxDefaultPosition,
                                          wxDefaultSize, wxALIGN_CENTER_HORIZONTAL);
    m_pSettingsButton->SetToolTip(_("Graph settings"));
    column->Add(m_pSettingsButton, wxSizerFlags().Expand());

    // Created in two steps because a transparent background style has to be set before the native
    // control exists.
    wxButton *clear = new wxButton;
    if (IsTransparentBackgroundSupported())
        clear->SetBackgroundStyle(wxBG_STYLE_TRANSPARENT);
    // Exact fit: GTK's padded button would take two lines of the column's height.
    clear->Create(this, BUTTON_GRAPH_CLEAR, _("Clear"), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    clear->SetToolTip(_("Clear graph data. You can also partially clear the graph by holding down the Ctrl key and "
                        "clicking on the graph where you want the data to start."));
    column->Add(clear, wxSizerFlags().Expand());

    m_pCheckboxTrendlines = new wxCheckBox(this, CHECKBOX_GRAPH_TRENDLINES, _("Trendlines"));
    m_pCheckboxTrendlines->SetForegroundColour(*wxLIGHT_GREY);
    m_pCheckboxTrendlines->SetToolTip(_("Plot trend lines"));
    column->Add(m_pCheckboxTrendlines, wxSizerFlags().Border(wxTOP, 1).Expand());
    m_pCheckboxCorrections = new wxCheckBox(this, CHECKBOX_GRAPH_CORRECTIONS, _("Corrections"));
    m_pCheckboxCorrections->SetForegroundColour(*wxLIGHT_GREY);
    m_pCheckboxCorrections->SetToolTip(_("Display mount corrections"));
    m_pCheckboxCorrections->SetValue(m_pClient->m_settings.showCorrections);
    column->Add(m_pCheckboxCorrections, wxSizerFlags().Expand());

    column = figures;
    wxBoxSizer *legend = new wxBoxSizer(wxHORIZONTAL);
    m_pLabel1 = new wxStaticText(this, wxID_ANY, _("RA"));
    m_pLabel1->SetForegroundColour(m_pClient->m_settings.raColor);
    m_pLabel1->SetBackgroundColour(*wxBLACK);
    m_pLabel2 = new wxStaticText(this, wxID_ANY, _("Dec"), wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
    m_pLabel2->SetForegroundColour(m_pClient->m_settings.decColor);
    m_pLabel2->SetBackgroundColour(*wxBLACK);
    legend->Add(m_pLabel1);
    legend->AddStretchSpacer();
    legend->Add(m_pLabel2);
    column->Add(legend, wxSizerFlags().Expand());
    UpdateRADecDxDyLabels();

    auto greyLabel = [this](const wxString &text, const wxSize &size = wxDefaultSize, long style = 0) {
        wxStaticText *label = new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, size, style);
        label->SetForegroundColour(*wxLIGHT_GREY);
        label->SetBackgroundColour(*wxBLACK);
        return label;
    };
    column->Add(greyLabel(_("RMS Error:")), wxSizerFlags().Expand());
    wxSize nameSize = GetTextExtent("XXXX");
    // The labels sit in this window's layout, but the client keeps the pointers and fills them in
    // after each paint. Their fixed width keeps changing figures from moving the layout.
    wxStaticText **values[] = {&m_pClient->m_pRaRMS, &m_pClient->m_pDecRMS, &m_pClient->m_pTotRMS};
    const wxString names[] = {_("RA"), _("Dec"), _("Tot")};
    for (int i = 0; i < 3; ++i)
    {
        wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(greyLabel(names[i], nameSize, wxALIGN_RIGHT | wxST_NO_AUTORESIZE));
        row->AddSpacer(5);
        *values[i] = greyLabel("0.00", wxSize(80, -1), wxST_NO_AUTORESIZE);
        row->Add(*values[i]);
        column->Add(row, wxSizerFlags().Expand());
    }
    m_pClient->m_pOscIndex = greyLabel(_("RA Osc: 0.00"));
    column->Add(m_pClient->m_pOscIndex, wxSizerFlags().Expand());
    wxWrapSizer *left = new wxWrapSizer(wxVERTICAL, 0);
    left->Add(buttons, wxSizerFlags().Border(wxRIGHT, 5));
    left->Add(figures, wxSizerFlags().Border(wxRIGHT, 5));

    // Three rows and one column agree with the initial m_controlSizerRows of 3; ReflowControlPanes
    // compares against that value.
    m_pControlSizer = new wxFlexGridSizer(3, 1, 0, 0);
    wxBoxSizer *plotColumn = new wxBoxSizer(wxVERTICAL);
    plotColumn->Add(m_pClient, wxSizerFlags(1).Expand());
    plotColumn->Add(m_pControlSizer, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 10));

    wxBoxSizer *mainRow = new wxBoxSizer(wxHORIZONTAL);
    mainRow->Add(left, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 5));
    mainRow->Add(plotColumn, wxSizerFlags(1).Expand());

    // The panes of a mount that exists, connected or not.
    if (pMount)
    {
        m_pXControlPane = pMount->GetXGuideAlgorithmControlPane(this);
        m_pYControlPane = pMount->GetYGuideAlgorithmControlPane(this);
        m_pScopePane = pMount->GetGraphControlPane(this, _("Scope:"));
        for (GraphControlPane *pane : {m_pXControlPane, m_pYControlPane, m_pScopePane})
            if (pane)
                m_pControlSizer->Add(pane, wxSizerFlags().Border(wxTOP, 5));
    }
    SetSizerAndFit(mainRow);

    Bind(wxEVT_PAINT, &GraphLogWindow::OnPaint, this);
    Bind(wxEVT_BUTTON, &GraphLogWindow::OnButtonLength, this, BUTTON_GRAPH_LENGTH);
    Bind(wxEVT_BUTTON, &GraphLogWindow::OnButtonHeight, this, BUTTON_GRAPH_HEIGHT);
    Bind(wxEVT_BUTTON, &GraphLogWindow::OnButtonSettings, this, BUTTON_GRAPH_SETTINGS);
    Bind(wxEVT_BUTTON, &GraphLogWindow::OnButtonClear, this, BUTTON_GRAPH_CLEAR);
    Bind(wxEVT_MENU, &GraphLogWindow::OnMenuLength, this, MENU_LENGTH_BEGIN, MENU_LENGTH_END);
    Bind(wxEVT_MENU, &GraphLogWindow::OnMenuHeight, this, MENU_HEIGHT_BEGIN, MENU_HEIGHT_END);
    Bind(wxEVT_MENU, &GraphLogWindow::OnSettingsMenu, this, GRAPH_RADEC, GRAPH_DECDY_COLOR);
    Bind(wxEVT_CHECKBOX, &GraphLogWindow::OnCheckboxTrendlines, this, CHECKBOX_GRAPH_TRENDLINES);
    Bind(wxEVT_CHECKBOX, &GraphLogWindow::OnCheckboxCorrections, this, CHECKBOX_GRAPH_CORRECTIONS);
}

GraphLogWindow::~GraphLogWindow()
{
    // The client is a child window: it goes with this window.
}

// A hidden window still records the step, so the graph is complete when it is shown again; only
// the repaint is saved.
void GraphLogWindow::AppendData(const GuideStepInfo &step)
{
    m_pClient->AppendData(step);
    if (m_visible)
        Refresh();
}

void GraphLogWindow::AppendDither(const GraphLogDither &dither)
{
    m_pClient->AppendDither(dither);
}

void GraphLogWindow::RecordStarLost(const FrameDroppedInfo &)
{
    m_pClient->RecordStarLost();
}

void GraphLogWindow::ClearData()
{
    m_pClient->ResetData();
    Refresh();
}

// The panes are rebuilt before the window appears, since the mount may have been connected or
// disconnected while it was hidden.
void GraphLogWindow::SetState(bool shown)
{
    m_visible = shown;
    if (shown)
        UpdateControls();
    Show(shown);
}

// The label and the stored value are read back from the history and not taken from the argument.
// The client's point arrays were sized for the full capacity, so a longer window needs no new
// memory.
void GraphLogWindow::SetLength(unsigned length)
{
    m_pClient->m_history.SetLength(length);
    RefreshStatsWindow();
    m_pLengthButton->SetLabel(wxString::Format("x:%3d", GetLength()));
    pConfig->Global.SetInt("/graph/length", int(GetLength()));
}

// The height must be at least 1, because the paint code divides by it; no check is made here, so
// the caller keeps to the limits.
void GraphLogWindow::SetHeight(unsigned height)
{
    m_pClient->m_settings.height = height;
    UpdateHeightButtonLabel();
    pConfig->Global.SetInt("/graph/height", int(height));
}

// The caller owns the returned menu and deletes it. The array has one place for each of the eleven
// length ids.
wxMenu *GraphLogWindow::GetLengthMenu()
{
    wxMenu *menu = new wxMenu;
    unsigned lengths[11];
    int count = GraphLengthChoices(m_pClient->m_history.MinLength(), m_pClient->m_history.Capacity(), lengths);
    for (int i = 0; i < count; ++i)
    {
        wxMenuItem *item = menu->AppendRadioItem(MENU_LENGTH_BEGIN + i, wxString::Format("%d", lengths[i]));
        if (lengths[i] == GetLength())
            item->Check(true);
    }
    return menu;
}

// Rebuilds the length from the id by doubling the minimum, so the menu's choices must follow the
// same series: with a minimum of 50, id 215 is the third item and gives 200.
void GraphLogWindow::OnMenuLength(wxCommandEvent &evt)
{
    unsigned length = m_pClient->m_history.MinLength();
    for (int i = MENU_LENGTH_BEGIN; i < evt.GetId(); ++i)
        length *= 2;
    SetLength(length);
    Refresh();
}

// The sign carries the unit, so a single comparison notices a change of height or unit: 4
// arc-seconds is -4 and 4 pixels is 4. This runs at every paint to follow the pixel scale, and the
// early return keeps an unchanged label from being set each time.
void GraphLogWindow::UpdateHeightButtonLabel()
{
    int value = int(GetHeight());
    if (FramePixelScale() != 1.0 && m_pClient->m_settings.heightUnits == 1)
        value = -value;
    if (value == m_heightButtonLabelVal)
        return;
    if (value <= 0)
    {
        m_pHeightButton->SetLabel(wxString::Format("y:+/-%d''", int(GetHeight())));
        m_pHeightButton->SetToolTip(_("Select the Y-axis scale, arc-seconds per Y division"));
    }
    else
    {
        m_pHeightButton->SetLabel(wxString::Format("y:+/-%d", int(GetHeight())));
        m_pHeightButton->SetToolTip(_("Select the Y-axis scale, pixels per Y division"));
    }
    m_heightButtonLabelVal = value;
}

// PopupMenu returns only once the menu is closed, so callers can delete the menu, or let it go out
// of scope, right afterwards.
void GraphLogWindow::PopupBelow(wxWindow *button, wxMenu *menu)
{
    wxPoint pos = button->GetPosition();
    PopupMenu(menu, pos.x, pos.y + button->GetSize().GetHeight());
}

void GraphLogWindow::OnButtonLength(wxCommandEvent &)
{
    wxMenu *menu = GetLengthMenu();
    PopupBelow(m_pLengthButton, menu);
    delete menu;
}

void GraphLogWindow::OnButtonHeight(wxCommandEvent &)
{
    wxMenu menu;
    const GraphLimits &lim = m_pClient->m_limits;
    int id = MENU_HEIGHT_BEGIN;
    // Doubles from the minimum, as OnMenuHeight does in reverse: limits of 1 and 16 offer 1, 2, 4,
    // 8 and 16. The test on id keeps a wide range of limits from running past the ids bound to the
    // handler.
    for (unsigned h = lim.minHeight; h <= lim.maxHeight && id <= MENU_HEIGHT_END; h *= 2, ++id)
    {
        wxMenuItem *item = menu.AppendRadioItem(id, wxString::Format("%d", h));
        if (h == GetHeight())
            item->Check(true);
    }
    PopupBelow(m_pHeightButton, &menu);
}

void GraphLogWindow::OnMenuHeight(wxCommandEvent &evt)
{
    unsigned height = m_pClient->m_limits.minHeight;
    for (int i = MENU_HEIGHT_BEGIN; i < evt.GetId(); ++i)
        height *= 2;
    SetHeight(height);
    Refresh();
}

void GraphLogWindow::OnButtonSettings(wxCommandEvent &)
{
    const GraphSettings &st = m_pClient->m_settings;
    bool scaleKnown = FramePixelScale() != 1.0;
    wxMenu menu;
    menu.Append(wxID_ANY, _("Plot mode"))->Enable(false);
    menu.AppendRadioItem(GRAPH_RADEC, _("RA / Dec"));
    menu.AppendRadioItem(GRAPH_DXDY, _("dx / dy"));
    menu.Check(st.mode == 1 ? GRAPH_DXDY : GRAPH_RADEC, true);
    menu.AppendSeparator();
    menu.Append(wxID_ANY, _("Y-axis units"))->Enable(false);
    menu.AppendRadioItem(GRAPH_ARCSECS, _("Arc-seconds"))->Enable(scaleKnown);
    menu.AppendRadioItem(GRAPH_PIXELS, _("Pixels"));
    // Without a known scale the menu shows Pixels as chosen, but the stored preference is left
    // alone and takes effect again once a scale is known.
    menu.Check(st.heightUnits == 1 && scaleKnown ? GRAPH_ARCSECS : GRAPH_PIXELS, true);
    menu.AppendSeparator();
    menu.AppendCheckItem(GRAPH_STAR_MASS, _("Star Mass"))->Check(st.showStarMass);
    menu.AppendCheckItem(GRAPH_STAR_SNR, _("Star SNR"))->Check(st.showStarSNR);
    menu.AppendSeparator();
    menu.Append(GRAPH_RADX_COLOR, st.mode == 1 ? _("dx Color...") : _("RA Color..."));
    menu.Append(GRAPH_DECDY_COLOR, st.mode == 1 ? _("dy Color...") : _("Dec Color..."));
    PopupBelow(m_pSettingsButton, &menu);
}

// Cases that end in break share the repaint at the bottom. SetUnits does its own saving and
// repainting, and a cancelled colour dialog leaves everything as it was.
void GraphLogWindow::OnSettingsMenu(wxCommandEvent &evt)
{
    GraphSettings &st = m_pClient->m_settings;
    ConfigSection &cfg = pConfig->Global;
    switch (evt.GetId())
    {
    case GRAPH_RADEC:
    case GRAPH_DXDY:
        SetUnits(evt.GetId() == GRAPH_DXDY ? 1 : 0);
        return;
    case GRAPH_ARCSECS:
    case GRAPH_PIXELS:
        st.heightUnits = evt.GetId() == GRAPH_ARCSECS ? 1 : 0;
        cfg.SetInt("/graph/HeightUnits", st.heightUnits);
        break;
    case GRAPH_STAR_MASS:
        st.showStarMass = evt.IsChecked();
        cfg.SetBoolean("/graph/showStarMass", st.showStarMass);
        break;
    case GRAPH_STAR_SNR:
        st.showStarSNR = evt.IsChecked();
        cfg.SetBoolean("/graph/showStarSNR", st.showStarSNR);
        break;
    case GRAPH_RADX_COLOR:
    case GRAPH_DECDY_COLOR: {
        bool ra = evt.GetId() == GRAPH_RADX_COLOR;
        wxColourData data;
        data.SetColour(ra ? st.raColor : st.decColor);
        wxColourDialog dlg(this, &data);
        dlg.SetTitle(ra ? _("RA or dx Color") : _("Dec or dy Color"));
        if (dlg.ShowModal() != wxID_OK)
            return;
        wxColour colour = dlg.GetColourData().GetColour();
        (ra ? st.raColor : st.decColor) = colour;
        cfg.SetString(ra ? "/graph/RAColor" : "/graph/DecColor", colour.GetAsString(wxC2S_HTML_SYNTAX));
        (ra ? m_pLabel1 : m_pLabel2)->SetForegroundColour(colour);
        break;
    }
    default:
        return;
    }
    Refresh();
}

// Returns the mode that was set before, which a caller can pass back later to restore it. Setting
// the current mode again neither saves nor repaints.
int GraphLogWindow::SetUnits(int mode)
{
    int previous = m_pClient->m_settings.mode;
    if (mode != previous)
    {
        m_pClient->m_settings.mode = mode;
        pConfig->Global.SetInt("/graph/ScopeOrCameraUnits", mode);
        UpdateRADecDxDyLabels();
        Refresh();
    }
    return previous;
}

// SetValue changes the box without sending an event, so the handler is called directly; it reads
// the checkbox and ignores the event.
void GraphLogWindow::EnableTrendLines(bool enable)
{
    m_pCheckboxTrendlines->SetValue(enable);
    wxCommandEvent dummy;
    OnCheckboxTrendlines(dummy);
}

void GraphLogWindow::OnCheckboxTrendlines(wxCommandEvent &)
{
    m_pClient->m_settings.showTrendLines = m_pCheckboxTrendlines->IsChecked();
    // The circle is removed here at once, because a paint with an empty window returns before it
    // reaches the guider.
    if (!m_pClient->m_settings.showTrendLines && pFrame && pFrame->pGuider)
        pFrame->pGuider->SetPolarAlignCircle(Point(), 0.0);
    Refresh();
}

void GraphLogWindow::OnCheckboxCorrections(wxCommandEvent &)
{
    m_pClient->m_settings.showCorrections = m_pCheckboxCorrections->IsChecked();
    pConfig->Global.SetBoolean("/graph/showCorrections", m_pClient->m_settings.showCorrections);
    Refresh();
}

void GraphLogWindow::OnButtonClear(wxCommandEvent &)
{
    ClearData();
}

// An unexpected mode leaves the labels as they are.
void GraphLogWindow::UpdateRADecDxDyLabels()
{
    switch (m_pClient->m_settings.mode)
    {
    case 0:
        m_pLabel1->SetLabel(_("RA"));
        m_pLabel2->SetLabel(_("Dec"));
        break;
    case 1:
        m_pLabel1->SetLabel(_("dx"));
        m_pLabel2->SetLabel(_("dy"));
        break;
    default:
        break;
    }
}

int GraphLogWindow::ControlPaneCount() const
{
    return int(m_pControlSizer->GetItemCount());
}

// Replaces the panes so that they match the mount as it is now; without a connected mount none
// remain. Each pane is detached before it is destroyed, so the sizer never holds a dead window,
// and its pointer is cleared because no new pane may follow.
void GraphLogWindow::UpdateControls()
{
    for (GraphControlPane **pane : {&m_pXControlPane, &m_pYControlPane, &m_pScopePane})
    {
        if (*pane)
        {
            m_pControlSizer->Detach(*pane);
            (*pane)->Destroy();
            *pane = nullptr;
        }
    }
    if (pMount && pMount->IsConnected())
    {
        m_pXControlPane = pMount->GetXGuideAlgorithmControlPane(this);
        m_pYControlPane = pMount->GetYGuideAlgorithmControlPane(this);
        m_pScopePane = pMount->GetGraphControlPane(this, _("Scope:"));
    }
    for (GraphControlPane *pane : {m_pXControlPane, m_pYControlPane, m_pScopePane})
        if (pane)
            m_pControlSizer->Add(pane, wxSizerFlags().Border(wxTOP, 5));
    Layout();
    Refresh();
}

// Runs during painting, when the sizer's width is known from the last layout. A missing pane
// counts as width 0, and a new layout is made only when the number of rows changes, so an ordinary
// paint does not start another.
void GraphLogWindow::ReflowControlPanes()
{
    auto width = [](wxWindow *w) { return w ? w->GetSize().GetWidth() : 0; };
    int rows = ControlPaneRows(m_pControlSizer->GetSize().GetWidth(), width(m_pXControlPane), width(m_pYControlPane),
                               width(m_pScopePane), m_controlSizerRows);
    if (rows != m_controlSizerRows)
    {
        m_controlSizerRows = rows;
        m_pControlSizer->SetRows(rows);
        // Rows and columns add up to 4, so the shapes 3 x 1, 2 x 2 and 1 x 3 each have room for
        // the three panes.
        m_pControlSizer->SetCols(4 - rows);
        Layout();
    }
}

// Paints only the black background around the child windows; the client draws the graph in its own
// handler.
void GraphLogWindow::OnPaint(wxPaintEvent &)
{
    wxPaintDC dc(this);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    UpdateHeightButtonLabel();
    ReflowControlPanes();
}
