/*
 * Turns the stored window geometry text into a struct and back; the parser hands back the struct's
 * defaults when a check fails.
 */
#include "frame/frame_geometry.h"

#include <wx/arrstr.h>

#include "core/numfmt.h"

FrameGeometry ParseFrameGeometry(const wxString &text)
{
    FrameGeometry g;
    if (text.empty())
        return g;

    wxArrayString fields = wxSplit(text, ';', '\\');
    if (fields.size() >= 1 && fields[0] == "1")
    {
        g.maximized = true;
        return g;
    }
    if (fields.size() != 5 || fields[0] != "0")
        return g;

    // The numbers go into a scratch array first, so a bad fourth field cannot leave the result
    // half filled.
    int v[4];
    for (int i = 0; i < 4; ++i)
        if (!qor::ParseInt(fields[i + 1].utf8_string(), v[i]))
            return g;
    if (v[0] <= 0 || v[1] <= 0)
        return g;

    g.width = v[0];
    g.height = v[1];
    g.x = v[2];
    g.y = v[3];
    g.hasPosition = true;
    return g;
}

wxString FormatFrameGeometry(bool maximized, int width, int height, int x, int y)
{
    return wxString::Format("%c;%d;%d;%d;%d", maximized ? '1' : '0', width, height, x, y);
}
