// A canvas that keeps every primitive drawn on it, with the pen and text colour in force,
// so that painters are checked by their coordinates, colours and texts.
#pragma once

#include <string>
#include <vector>

#include <wx/image.h>

#include "frame/canvas.h"

namespace qortest {

// One recorded drawing call. What a to d hold depends on kind: both end points for "line", x, y,
// width and height for "rect", "ellipse" and "image", centre and radius for "circle", and just x
// and y for "text". Unused ones stay 0.
struct Drawn
{
    std::string kind; // "line", "lines", "rect", "circle", "ellipse", "text", "image", "clear"
    int a = 0, b = 0, c = 0, d = 0;
    std::vector<wxPoint> points;
    wxString text;
    wxColour pen;
    int penWidth = 1;
    wxPenStyle penStyle = wxPENSTYLE_SOLID;
    wxColour brush;
    bool transparentBrush = false;
    wxColour ink;
    wxImage image; // what DrawImage was given
};

// The setters only remember state; each drawing call appends an item carrying a copy of that
// state, so a later SetPen leaves earlier items as they were.
class RecordingCanvas : public Canvas
{
public:
    // In drawing order. Clear adds an entry too and removes nothing, so a painter run twice leaves
    // both passes here.
    std::vector<Drawn> items;

    // The background goes into this item's pen field, replacing the copied pen; m_pen itself is
    // untouched.
    void Clear(const wxColour &background) override { Add("clear").pen = background; }
    void SetPen(const wxPen &pen) override
    {
        // An invalid or transparent pen is recorded as an invalid colour, so an outline that would
        // not show cannot match an expected colour.
        m_pen = pen.IsOk() && pen.GetStyle() != wxPENSTYLE_TRANSPARENT ? pen.GetColour() : wxColour();
        m_penWidth = pen.IsOk() ? pen.GetWidth() : 0;
        m_penStyle = pen.IsOk() ? pen.GetStyle() : wxPENSTYLE_TRANSPARENT;
    }
    void SetBrush(const wxBrush &brush) override
    {
        // IsOk comes first because the style may only be asked of a valid brush.
        m_transparent = !brush.IsOk() || brush.GetStyle() == wxBRUSHSTYLE_TRANSPARENT;
        m_brush = m_transparent ? wxColour() : brush.GetColour();
    }
    void SetTextForeground(const wxColour &colour) override { m_ink = colour; }
    void SetFont(int) override {}
    void DrawLine(int x1, int y1, int x2, int y2) override { Add("line", x1, y1, x2, y2); }
    // Copies the n points, so the caller's array need not outlive the call.
    void DrawLines(int n, const wxPoint *points) override { Add("lines").points.assign(points, points + n); }
    void DrawRectangle(int x, int y, int w, int h) override { Add("rect", x, y, w, h); }
    void DrawCircle(int x, int y, int r) override { Add("circle", x, y, r); }
    void DrawEllipse(int x, int y, int w, int h) override { Add("ellipse", x, y, w, h); }
    void DrawText(const wxString &text, int x, int y) override { Add("text", x, y).text = text; }
    // Every character 6 x 10 pixels: enough to check where texts are placed.
    wxSize GetTextExtent(const wxString &text) override { return wxSize(6 * int(text.length()), 10); }
    void DrawImage(const wxImage &image, int x, int y) override
    {
        Add("image", x, y, image.GetWidth(), image.GetHeight()).image = image;
    }

    // Copies of the matching items, in drawing order; empty when there are none. The match is
    // exact, so "line" does not bring in "lines".
    std::vector<Drawn> Of(const std::string &kind) const
    {
        std::vector<Drawn> out;
        for (const Drawn &d : items)
            if (d.kind == kind)
                out.push_back(d);
        return out;
    }
    // The first text equal to the whole string, or null. The pointer goes into items, so drawing
    // anything more may invalidate it.
    const Drawn *Text(const wxString &text) const
    {
        for (const Drawn &d : items)
            if (d.kind == "text" && d.text == text)
                return &d;
        return nullptr;
    }

private:
    // The returned reference lets the caller fill in the text, points or image. Use it at once:
    // the next Add may move the items.
    Drawn &Add(const std::string &kind, int a = 0, int b = 0, int c = 0, int d = 0)
    {
        Drawn item;
        item.kind = kind;
        item.a = a;
        item.b = b;
        item.c = c;
        item.d = d;
        item.pen = m_pen;
        item.penWidth = m_penWidth;
        item.penStyle = m_penStyle;
        item.brush = m_brush;
        item.transparentBrush = m_transparent;
        item.ink = m_ink;
        items.push_back(item);
        return items.back();
    }

    wxColour m_pen, m_brush, m_ink;
    int m_penWidth = 1;
    wxPenStyle m_penStyle = wxPENSTYLE_SOLID;
    bool m_transparent = false;
};

} // namespace qortest
