// The AO position graph: where the corrector stands inside its travel (a trail of recent
// positions, the travel and bump limits, the averaged position and a bump under way).
#pragma once

#include <wx/brush.h>
#include <wx/pen.h>
#include <wx/window.h>

#include "core/point.h"

class Canvas;
class OptionsButton;
class wxButton;
class wxPaintEvent;

// The plot's data, apart from the window. Positions are in AO steps.
struct AoTrail
{
    static const int SIZE = 64;
    struct Pos
    {
        int x = 0;
        int y = 0;
    };
    Pos history[SIZE]; // oldest first, the newest always in the last slot
    int count = 0;     // appended since the last clear, at most SIZE
    int length = 1;    // how many of the newest are drawn
    Point avgPos;
    Point bump;
    int xMax = 0, yMax = 0;   // travel limits
    int xBump = 0, yBump = 0; // bump limits

    void Append(int x, int y, const Point &averaged);
    void Clear() { count = 0; }
};

// The 64 grey pens and brushes of the trail, oldest (black) to newest.
struct AoTrailInks
{
    AoTrailInks();
    wxPen pens[AoTrail::SIZE];
    wxBrush brushes[AoTrail::SIZE];
};

void PaintAoGraph(Canvas &canvas, const AoTrail &trail, const AoTrailInks &inks, int w, int h);

class GraphStepguiderClient : public wxWindow
{
public:
    explicit GraphStepguiderClient(wxWindow *parent);

    AoTrail m_trail;

    void AppendData(int x, int y, const Point &averaged) { m_trail.Append(x, y, averaged); }
    void SetLimits(int xMax, int yMax, int xBump, int yBump);

private:
    void OnPaint(wxPaintEvent &evt);
    AoTrailInks m_inks;
};

class GraphStepguiderWindow : public wxWindow
{
public:
    explicit GraphStepguiderWindow(wxWindow *parent);
    ~GraphStepguiderWindow() override;

    void AppendData(int x, int y, const Point &averaged);
    void SetLimits(int xMax, int yMax, int xBump, int yBump);
    void ShowBump(const Point &bump);
    void SetState(bool shown);
    bool IsShownPane() const { return m_visible; }

    GraphStepguiderClient *Client() const { return m_pClient; }
    OptionsButton *LengthButton() const { return m_pLengthButton; }
    // The length-menu choice `id` (213 on), as the menu does.
    void SelectLength(int id);

private:
    void OnButtonLength(wxCommandEvent &evt);
    void OnMenuLength(wxCommandEvent &evt);
    void OnButtonClear(wxCommandEvent &evt);

    OptionsButton *m_pLengthButton;
    wxButton *m_pClearButton;
    GraphStepguiderClient *m_pClient;
    bool m_visible;
};
