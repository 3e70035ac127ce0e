// The statistics window: the guide graph's figures over its history as two small tables,
// with the telescope's declination and side of pier.
#pragma once

#include <wx/colour.h>
#include <wx/scrolwin.h>
#include <wx/window.h>

#include "frame/graph_history.h"

class MyFrame;
class OptionsButton;
class wxGrid;

// "% 4.2f", with the arc-seconds beside it when the scale is known.
wxString StatsValueText(double value, double pixelScale);

// The cells the statistics fill, worked out apart from the grids.
struct StatsCells
{
    wxString raRms, decRms, totRms, raPeak, decPeak;
    wxString osc, raLimited, decLimited, starLost;
    bool oscAlert = false, raLimitedAlert = false, decLimitedAlert = false;
};
StatsCells ComputeStatsCells(const GraphLogStats &stats, unsigned historyCount, double pixelScale);

// Scrolls when the pane is smaller than the two tables, so no row is ever cut off.
class StatsWindow : public wxScrolledWindow
{
public:
    explicit StatsWindow(wxWindow *parent);
    ~StatsWindow() override;

    void SetState(bool shown);
    bool IsShownPane() const { return m_visible; }
    void RefreshStatistics();
    void RefreshPointingCells();

    wxGrid *Grid1() const { return m_pGrid1; }
    wxGrid *Grid2() const { return m_pGrid2; }
    OptionsButton *LengthButton() const { return m_pLengthButton; }

private:
    void OnButtonClear(wxCommandEvent &evt);
    void OnButtonLength(wxCommandEvent &evt);
    void OnMenuLength(wxCommandEvent &evt);

    // Its own frame: the frame tells a pane shown at the last close while it is still being
    // built, before it is published as pFrame.
    MyFrame *m_frame;
    bool m_visible;
    wxGrid *m_pGrid1;
    wxGrid *m_pGrid2;
    OptionsButton *m_pLengthButton;
    unsigned m_lastFrameCount;
};
