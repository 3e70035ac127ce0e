// The few drawing operations the display windows use, so that their painters can draw on a
// window's device context or, in tests, on a canvas that records what was drawn.
#pragma once

#include <wx/brush.h>
#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/pen.h>
#include <wx/string.h>

class wxDC;
class wxImage;

// Whether a window of this size can be drawn at all: a pane squeezed below its minimum may
// leave its windows no width or height, and drawing into those fails.
inline bool IsPaintable(const wxSize &size)
{
    return size.x > 0 && size.y > 0;
}

class Canvas
{
public:
    virtual ~Canvas() = default;

    virtual void Clear(const wxColour &background) = 0;
    // Pens and brushes made once by a window are handed in as they are; the colour forms
    // make one for the call.
    virtual void SetPen(const wxPen &pen) = 0;
    virtual void SetBrush(const wxBrush &brush) = 0;
    void SetPen(const wxColour &colour, int width = 1, wxPenStyle style = wxPENSTYLE_SOLID)
    {
        SetPen(wxPen(colour, width, style));
    }
    void SetBrush(const wxColour &colour) { SetBrush(wxBrush(colour)); }
    void SetTransparentBrush() { SetBrush(*wxTRANSPARENT_BRUSH); }
    virtual void SetTextForeground(const wxColour &colour) = 0;
    // pointSize 0: the stock swiss font.
    virtual void SetFont(int pointSize) = 0;

    virtual void DrawLine(int x1, int y1, int x2, int y2) = 0;
    virtual void DrawLines(int n, const wxPoint *points) = 0;
    virtual void DrawRectangle(int x, int y, int w, int h) = 0;
    virtual void DrawCircle(int x, int y, int r) = 0;
    virtual void DrawEllipse(int x, int y, int w, int h) = 0;
    virtual void DrawText(const wxString &text, int x, int y) = 0;
    virtual wxSize GetTextExtent(const wxString &text) = 0;
    virtual void DrawImage(const wxImage &image, int x, int y) = 0;
};

// Draws on a device context (a window's buffered paint context or a memory context).
class DcCanvas : public Canvas
{
public:
    explicit DcCanvas(wxDC &dc) : m_dc(dc) {}

    void Clear(const wxColour &background) override;
    void SetPen(const wxPen &pen) override;
    void SetBrush(const wxBrush &brush) override;
    void SetTextForeground(const wxColour &colour) override;
    void SetFont(int pointSize) override;
    void DrawLine(int x1, int y1, int x2, int y2) override;
    void DrawLines(int n, const wxPoint *points) override;
    void DrawRectangle(int x, int y, int w, int h) override;
    void DrawCircle(int x, int y, int r) override;
    void DrawEllipse(int x, int y, int w, int h) override;
    void DrawText(const wxString &text, int x, int y) override;
    wxSize GetTextExtent(const wxString &text) override;
    void DrawImage(const wxImage &image, int x, int y) override;

private:
    wxDC &m_dc;
};
