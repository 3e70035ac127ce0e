// The main frame's stored window geometry, "/geometry" = "%c;%d;%d;%d;%d": maximised ('1' or
// '0'), width, height, x, y. The text comes back from the settings file, so it is checked.
#pragma once

#include <wx/string.h>

struct FrameGeometry
{
    bool maximized = false;
    int width = 800;
    int height = 600;
    int x = 0;
    int y = 0;
    bool hasPosition = false; // false: no stored place, the window manager chooses
};

// The geometry a stored text asks for. A first field "1" maximises whatever follows; else
// five whole numbers with a positive size are needed. Anything else, including an empty
// text, gives the default 800 x 600 with no position.
FrameGeometry ParseFrameGeometry(const wxString &text);

wxString FormatFrameGeometry(bool maximized, int width, int height, int x, int y);
