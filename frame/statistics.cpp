/*
 * Shows the guide graph's statistics in two grids and the telescope's pointing in the last two
 * rows of the second. The graph window owns the history: RefreshStatistics fetches its figures,
 * lets ComputeStatsCells turn them into texts and alert flags, and copies these into fixed cells.
 * The Clear and length buttons change nothing here themselves but pass the request to the graph
 * window. Pointing cells have their own refresh, independent of the graph and of whether the pane
 * is shown.
 */
#include "frame/statistics.h"

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/wrapsizer.h>

#include "core/globals.h"
#include "frame/graph.h"
#include "frame/myframe.h"
#include "frame/optionsbutton.h"
#include "mounts/mount.h"
#include "mounts/scope.h"

namespace {

// The length menu is built by the graph window but its events are handled here, so the ids of its
// items have to lie between MENU_LENGTH_BEGIN and MENU_LENGTH_END to be received.
enum
{
    BUTTON_LENGTH = 199,
    BUTTON_CLEAR = 210,
    MENU_LENGTH_BEGIN = 213,
    MENU_LENGTH_END = 223,
};

const wxColour ALERT_RED(185, 20, 0);

wxGrid *MakeGrid(wxWindow *parent, int rows, int cols)
{
    wxGrid *grid = new wxGrid(parent, wxID_ANY);
    grid->CreateGrid(rows, cols);
    // The headings are ordinary cells, so the grid's own label strips are shrunk out of the way.
    grid->SetRowLabelSize(1);
    grid->SetColLabelSize(1);
    grid->EnableEditing(false);
    grid->SetDefaultCellBackgroundColour(*wxBLACK);
    grid->SetDefaultCellTextColour(*wxLIGHT_GREY);
    grid->SetGridLineColour(wxColour(40, 40, 40));
    return grid;
}

// Sized once on sample texts, which are then blanked.
void SizeGrid(wxGrid *grid, int row, int col, const wxString &sample)
{
    grid->SetCellValue(row, col, sample);
    grid->AutoSize();
    grid->SetCellValue(row, col, wxEmptyString);
    grid->ClearSelection();
}

// Needs n above 0, which the caller ensures; 1 of 3 gives " 1 (33%)".
wxString LimitedText(unsigned count, unsigned n)
{
    return wxString::Format(" %u (%.f%%)", count, count * 100.0 / n);
}

} // namespace

// A scale of exactly 1.0 stands for no known scale and leaves the arc-seconds out. With a scale of
// 2, a value of 0.5 gives " 0.50 (1.00'')".
wxString StatsValueText(double value, double pixelScale)
{
    if (pixelScale == 1.0)
        return wxString::Format("% 4.2f", value);
    return wxString::Format("% 4.2f (%.2f'')", value, value * pixelScale);
}

StatsCells ComputeStatsCells(const GraphLogStats &st, unsigned historyCount, double s)
{
    StatsCells c;
    c.raRms = StatsValueText(st.rms_ra, s);
    c.decRms = StatsValueText(st.rms_dec, s);
    c.totRms = StatsValueText(st.rms_tot, s);
    c.raPeak = StatsValueText(st.ra_peak, s);
    c.decPeak = StatsValueText(st.dec_peak, s);
    c.osc = wxString::Format("% .02f", st.osc_index);
    c.oscAlert = st.osc_alert;
    // An empty history would divide by zero in LimitedText; counting it as one frame gives " 0
    // (0%)" when nothing was limited.
    unsigned n = historyCount <= 1 ? 1 : historyCount;
    c.raLimited = LimitedText(st.ra_limit_cnt, n);
    c.decLimited = LimitedText(st.dec_limit_cnt, n);
    c.raLimitedAlert = st.ra_limit_cnt != 0;
    c.decLimitedAlert = st.dec_limit_cnt != 0;
    c.starLost = wxString::Format(" %u", st.star_lost_cnt);
    return c;
}

StatsWindow::StatsWindow(wxWindow *parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL, "Stats"),
      m_frame(dynamic_cast<MyFrame *>(parent)), m_visible(false), m_lastFrameCount(0)
{
    SetBackgroundColour(*wxBLACK);
    wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);

    wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
    wxButton *clear = new wxButton(this, BUTTON_CLEAR, _("Clear"));
    clear->SetToolTip(_("Clear graph data and stats"));
    buttons->Add(clear, wxSizerFlags().Border(wxALL, 10));
    m_pLengthButton = new OptionsButton(this, BUTTON_LENGTH, "XXXXXXX:888888", wxDefaultPosition, wxSize(220, -1));
    m_pLengthButton->SetToolTip(_("Select the number of frames of history for stats and the graph"));
    // If the graph window does not exist yet the label starts from 0, and RefreshStatistics
    // corrects it once the length differs.
    if (m_frame && m_frame->pGraphWindow)
        m_lastFrameCount = m_frame->pGraphWindow->GetLength();
    m_pLengthButton->SetLabel(wxString::Format("x:%3d", m_lastFrameCount));
    buttons->Add(m_pLengthButton, wxSizerFlags().Border(wxALL, 10));
    column->Add(buttons, wxSizerFlags().Expand());

    m_pGrid1 = MakeGrid(this, 4, 3);
    m_pGrid1->SetCellValue(0, 1, _("RMS"));
    m_pGrid1->SetCellValue(0, 2, _("Peak"));
    m_pGrid1->SetCellValue(1, 0, _("RA"));
    m_pGrid1->SetCellValue(2, 0, _("Dec"));
    m_pGrid1->SetCellValue(3, 0, _("Total"));
    // Both value columns hold a sample while SizeGrid measures, since AutoSize fits the whole grid
    // at once; this one is blanked separately afterwards.
    m_pGrid1->SetCellValue(1, 2, " 99.99 (99.99'')");
    SizeGrid(m_pGrid1, 1, 1, " 99.99 (99.99'')");
    m_pGrid1->SetCellValue(1, 2, wxEmptyString);
    // The tables side by side where the pane is wide enough, else one under the other.
    wxWrapSizer *tables = new wxWrapSizer(wxHORIZONTAL);
    tables->Add(m_pGrid1, wxSizerFlags().Border(wxALL, 10));

    m_pGrid2 = MakeGrid(this, 6, 2);
    // The order fixes the row numbers that RefreshStatistics (0 to 3) and RefreshPointingCells (4
    // and 5) write to, so a row inserted here means changing both.
    const char *names[] = {wxTRANSLATE("RA Osc"),      wxTRANSLATE("RA Limited"),  wxTRANSLATE("Dec Limited"),
                           wxTRANSLATE("Star lost"),   wxTRANSLATE("Declination"), wxTRANSLATE("Pier Side")};
    for (int row = 0; row < 6; ++row)
        m_pGrid2->SetCellValue(row, 0, wxGetTranslation(names[row]));
    SizeGrid(m_pGrid2, 3, 1, "MMMMMM");
    tables->Add(m_pGrid2, wxSizerFlags().Border(wxALL, 10));
    column->Add(tables, wxSizerFlags(1).Expand());

    SetSizer(column);
    SetScrollRate(10, 10);
    FitInside();

    Bind(wxEVT_BUTTON, &StatsWindow::OnButtonClear, this, BUTTON_CLEAR);
    Bind(wxEVT_BUTTON, &StatsWindow::OnButtonLength, this, BUTTON_LENGTH);
    Bind(wxEVT_MENU, &StatsWindow::OnMenuLength, this, MENU_LENGTH_BEGIN, MENU_LENGTH_END);
}

StatsWindow::~StatsWindow() = default;

void StatsWindow::SetState(bool shown)
{
    m_visible = shown;
    if (shown)
        RefreshStatistics();
}

// Does nothing while the pane is hidden, which is why SetState calls it after setting m_visible.
// The window's own frame comes first and pFrame is the fallback.
void StatsWindow::RefreshStatistics()
{
    MyFrame *frame = m_frame ? m_frame : pFrame;
    if (!m_visible || !frame || !frame->pGraphWindow)
        return;
    GraphLogWindow *graph = frame->pGraphWindow;
    unsigned length = graph->GetLength();
    // The length can be changed from the graph window too, so the button's label is compared with
    // it at every refresh rather than set in the menu handler.
    if (length != m_lastFrameCount)
    {
        m_pLengthButton->SetLabel(wxString::Format("x:%3d", length));
        m_lastFrameCount = length;
    }
    StatsCells c = ComputeStatsCells(graph->Stats(), graph->GetHistoryCount(), frame->GetPixelScale());

    // Batching holds back repainting until the matching EndBatch, so the cells change together;
    // each begin needs its end.
    m_pGrid1->BeginBatch();
    m_pGrid2->BeginBatch();
    m_pGrid1->SetCellValue(1, 1, c.raRms);
    m_pGrid1->SetCellValue(2, 1, c.decRms);
    m_pGrid1->SetCellValue(3, 1, c.totRms);
    m_pGrid1->SetCellValue(1, 2, c.raPeak);
    m_pGrid1->SetCellValue(2, 2, c.decPeak);
    // The colour is set in both cases, otherwise a cell would stay red after its alert has passed.
    m_pGrid2->SetCellTextColour(0, 1, c.oscAlert ? ALERT_RED : *wxLIGHT_GREY);
    m_pGrid2->SetCellValue(0, 1, c.osc);
    m_pGrid2->SetCellTextColour(1, 1, c.raLimitedAlert ? ALERT_RED : *wxLIGHT_GREY);
    m_pGrid2->SetCellValue(1, 1, c.raLimited);
    m_pGrid2->SetCellTextColour(2, 1, c.decLimitedAlert ? ALERT_RED : *wxLIGHT_GREY);
    m_pGrid2->SetCellValue(2, 1, c.decLimited);
    m_pGrid2->SetCellValue(3, 1, c.starLost);
    m_pGrid2->EndBatch();
    m_pGrid1->EndBatch();
}

// Without a pointing source the two cells keep their previous text.
void StatsWindow::RefreshPointingCells()
{
    if (!pPointingSource)
        return;
    double dec = pPointingSource->GetDeclination();
    PierSide side = pPointingSource->SideOfPier();
    m_pGrid2->BeginBatch();
    // The declination comes in radians: 0.5236 is shown as 30.0 deg.
    m_pGrid2->SetCellValue(4, 1, wxString::Format("% .1f deg", dec * 180.0 / 3.141592653589793));
    m_pGrid2->SetCellValue(5, 1, Mount::PierSideStr(side));
    m_pGrid2->EndBatch();
}

void StatsWindow::OnButtonClear(wxCommandEvent &)
{
    if (pFrame && pFrame->pGraphWindow)
        pFrame->pGraphWindow->ClearData();
}

void StatsWindow::OnButtonLength(wxCommandEvent &)
{
    if (!pFrame || !pFrame->pGraphWindow)
        return;
    // The caller owns the menu it gets. PopupMenu returns once the menu is dismissed, so it can be
    // deleted straight after; a choice arrives in this window's OnMenuLength because the menu pops
    // up on it.
    wxMenu *menu = pFrame->pGraphWindow->GetLengthMenu();
    wxPoint pos = m_pLengthButton->GetPosition();
    PopupMenu(menu, pos.x, pos.y + m_pLengthButton->GetSize().GetHeight());
    delete menu;
}

void StatsWindow::OnMenuLength(wxCommandEvent &evt)
{
    // The event is passed on unchanged, leaving the graph window to translate the item's id into a
    // length.
    if (pFrame && pFrame->pGraphWindow)
        pFrame->pGraphWindow->OnMenuLength(evt);
}
