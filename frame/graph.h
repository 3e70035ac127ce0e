// The guide graph: the strip chart of recent guide steps (RA/Dec or dx/dy with corrections,
// star mass and SNR traces, dither marks, trend lines and a polar-alignment estimate), with
// the graph's statistics and the guide algorithms' control panes under it.
#pragma once

#include <vector>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/window.h>

#include "frame/graph_history.h"

class Canvas;
class GraphControlPane;
class OptionsButton;
class wxCheckBox;
class wxDC;
class wxFlexGridSizer;
class wxMenu;
class wxStaticText;
struct FrameDroppedInfo;
struct GuideStepInfo;

struct GraphSettings
{
    unsigned height = 4;
    int heightUnits = 1; // 1 arc-seconds, 0 pixels
    int mode = 0;        // 0 RA/Dec, 1 dx/dy
    wxColour raColor = wxColour(100, 100, 255);
    wxColour decColor = wxColour(255, 0, 0);
    bool showCorrections = true;
    bool showStarMass = false;
    bool showStarSNR = false;
    bool showTrendLines = false;
};

// What the polar-alignment estimate needs of the mounts and the guider.
struct GraphPolarInputs
{
    bool decGuidingOff = false; // a mount exists and does not guide in Dec
    bool haveDeclination = false;
    double declination = 0.0;   // radians
    double circleCorrection = 1.0;
};

// Draws the plot; `pts1` and `pts2` hold at least the history's capacity. Returns the
// polar-alignment circle's radius in guide-camera pixels, 0 when no estimate was made.
double PaintGraph(Canvas &canvas, const GraphHistory &history, const GraphSettings &settings, double pixelScale,
                  const GraphPolarInputs &polar, int w, int h, wxPoint *pts1, wxPoint *pts2);

// The two layers of PaintGraph. The grid (background, axes, frame, grid lines and their
// labels) depends only on the size, the y scale and units and the x length.
void PaintGraphGrid(Canvas &canvas, unsigned length, const GraphSettings &settings, double pixelScale, int w, int h);
// Everything drawn from the history, over the grid; returns what PaintGraph returns.
double PaintGraphData(Canvas &canvas, const GraphHistory &history, const GraphSettings &settings, double pixelScale,
                      const GraphPolarInputs &polar, int w, int h, wxPoint *pts1, wxPoint *pts2);

// The grid layer kept in a bitmap, redrawn only when the size, scale, units or length change,
// so a repaint after each guide step draws only the data.
class GraphGridCache
{
public:
    const wxBitmap &Get(unsigned length, const GraphSettings &settings, double pixelScale, int w, int h);
    int Rebuilds() const { return m_rebuilds; }

private:
    struct Key
    {
        int w = 0, h = 0;
        unsigned height = 0;
        bool arcsec = false;
        unsigned length = 0;
        bool operator==(const Key &) const = default;
    };
    wxBitmap m_bitmap;
    Key m_key;
    int m_rebuilds = 0;
};

// The window's paint: the cached grid, then the data drawn on `dc`.
double PaintGraphCached(wxDC &dc, GraphGridCache &grid, const GraphHistory &history, const GraphSettings &settings,
                        double pixelScale, const GraphPolarInputs &polar, int w, int h, wxPoint *pts1, wxPoint *pts2);

// "%4.2f", with the arc-seconds beside it when the scale is known.
wxString GraphRmsText(double value, double pixelScale);

class GraphLogClientWindow : public wxWindow
{
public:
    explicit GraphLogClientWindow(wxWindow *parent);

    void AppendData(const GuideStepInfo &step);
    void AppendDither(const GraphLogDither &dither) { m_history.AppendDither(dither); }
    void RecordStarLost();
    void ResetData();
    void RecalculateStats();

    GraphLimits m_limits; // before the history, which is built to its capacity
    GraphHistory m_history;
    GraphSettings m_settings;
    wxStaticText *m_pRaRMS = nullptr;
    wxStaticText *m_pDecRMS = nullptr;
    wxStaticText *m_pTotRMS = nullptr;
    wxStaticText *m_pOscIndex = nullptr;

    // The four labels from the statistics (done after every paint of a non-empty graph).
    void UpdateStatsLabels();

private:
    void OnPaint(wxPaintEvent &evt);
    void OnLeftButtonDown(wxMouseEvent &evt);

    std::vector<wxPoint> m_line1;
    std::vector<wxPoint> m_line2;
    GraphGridCache m_grid;
};

class GraphLogWindow : public wxWindow
{
public:
    explicit GraphLogWindow(wxWindow *parent);
    ~GraphLogWindow() override;

    void AppendData(const GuideStepInfo &step);
    void AppendDither(const GraphLogDither &dither);
    void RecordStarLost(const FrameDroppedInfo &info);
    void ClearData();
    void SetState(bool shown);
    bool IsShownPane() const { return m_visible; }

    unsigned GetLength() const { return m_pClient->m_history.Length(); }
    unsigned GetHeight() const { return m_pClient->m_settings.height; }
    unsigned GetHistoryCount() const { return m_pClient->m_history.WindowCount(); }
    const GraphLogStats &Stats() const { return m_pClient->m_history.Stats(); }
    void SetLength(unsigned length);
    void SetHeight(unsigned height);
    wxMenu *GetLengthMenu();
    void OnMenuLength(wxCommandEvent &evt);
    void UpdateHeightButtonLabel();

    int SetUnits(int mode);
    void EnableTrendLines(bool enable);
    void UpdateRADecDxDyLabels();
    void UpdateControls();
    // Lays the control panes out in 1, 2 or 3 rows as the width allows.
    void ReflowControlPanes();

    wxColour GetRaOrDxColor() const { return m_pClient->m_settings.raColor; }
    wxColour GetDecOrDyColor() const { return m_pClient->m_settings.decColor; }

    GraphLogClientWindow *Client() const { return m_pClient; }
    OptionsButton *LengthButton() const { return m_pLengthButton; }
    OptionsButton *HeightButton() const { return m_pHeightButton; }
    wxStaticText *Legend1() const { return m_pLabel1; }
    wxStaticText *Legend2() const { return m_pLabel2; }
    wxFlexGridSizer *ControlSizer() const { return m_pControlSizer; }
    int ControlPaneCount() const;
    // Settings-menu commands (202 to 209), as the menu sends them.
    void OnSettingsMenu(wxCommandEvent &evt);

private:
    void OnPaint(wxPaintEvent &evt);
    void OnButtonLength(wxCommandEvent &evt);
    void OnButtonHeight(wxCommandEvent &evt);
    void OnMenuHeight(wxCommandEvent &evt);
    void OnButtonSettings(wxCommandEvent &evt);
    void OnButtonClear(wxCommandEvent &evt);
    void OnCheckboxTrendlines(wxCommandEvent &evt);
    void OnCheckboxCorrections(wxCommandEvent &evt);
    void PopupBelow(wxWindow *button, wxMenu *menu);

    OptionsButton *m_pLengthButton;
    OptionsButton *m_pHeightButton;
    int m_heightButtonLabelVal;
    OptionsButton *m_pSettingsButton;
    wxCheckBox *m_pCheckboxTrendlines;
    wxCheckBox *m_pCheckboxCorrections;
    wxFlexGridSizer *m_pControlSizer;
    int m_controlSizerRows;
    GraphControlPane *m_pXControlPane;
    GraphControlPane *m_pYControlPane;
    GraphControlPane *m_pScopePane;
    bool m_visible;
    GraphLogClientWindow *m_pClient;
    wxStaticText *m_pLabel1;
    wxStaticText *m_pLabel2;
};
