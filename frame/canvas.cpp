/*
 * Passes each drawing call on to the device context, which is held by reference and must outlive
 * the canvas. It adds a few guards: a font size of zero or less selects the stock font, and too
 * few points or an invalid image draw nothing.
 */
#include "frame/canvas.h"

#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/image.h>

void DcCanvas::Clear(const wxColour &background)
{
    m_dc.SetBackground(wxBrush(background));
    m_dc.Clear();
}

void DcCanvas::SetPen(const wxPen &pen)
{
    m_dc.SetPen(pen);
}

void DcCanvas::SetBrush(const wxBrush &brush)
{
    m_dc.SetBrush(brush);
}

void DcCanvas::SetTextForeground(const wxColour &colour)
{
    m_dc.SetTextForeground(colour);
}

void DcCanvas::SetFont(int pointSize)
{
    if (pointSize <= 0)
        m_dc.SetFont(*wxSWISS_FONT);
    else
        m_dc.SetFont(wxFont(wxFontInfo(pointSize)));
}

void DcCanvas::DrawLine(int x1, int y1, int x2, int y2)
{
    m_dc.DrawLine(x1, y1, x2, y2);
}

void DcCanvas::DrawLines(int n, const wxPoint *points)
{
    // A polyline needs two points; with fewer, the array is not even read.
    if (n > 1)
        m_dc.DrawLines(n, points);
}

void DcCanvas::DrawRectangle(int x, int y, int w, int h)
{
    m_dc.DrawRectangle(x, y, w, h);
}

void DcCanvas::DrawCircle(int x, int y, int r)
{
    m_dc.DrawCircle(x, y, r);
}

void DcCanvas::DrawEllipse(int x, int y, int w, int h)
{
    m_dc.DrawEllipse(x, y, w, h);
}

void DcCanvas::DrawText(const wxString &text, int x, int y)
{
    m_dc.DrawText(text, x, y);
}

wxSize DcCanvas::GetTextExtent(const wxString &text)
{
    return m_dc.GetTextExtent(text);
}

void DcCanvas::DrawImage(const wxImage &image, int x, int y)
{
    // An invalid image cannot become a bitmap. The conversion is repeated at each call.
    if (image.IsOk())
        m_dc.DrawBitmap(wxBitmap(image), x, y);
}
