/*
 * Measures text or best size through the toolkit and passes the larger of that and the caller's
 * minimum to EnsureWidth, which never lowers a control's minimum width.
 */
#include "core/control_width.h"

#include <algorithm>

namespace qor {

int WidthForText(const wxControl *control, const wxString &text)
{
    return control->GetSizeFromText(text).GetWidth();
}

void EnsureWidth(wxControl *control, int width)
{
    wxSize minSize = control->GetMinSize();
    // Both widths must suffice: with a minimum of 150, a current width of 100 and 120 asked for,
    // the control is still resized, to 150.
    if (minSize.GetWidth() >= width && control->GetSize().GetWidth() >= width)
        return;
    control->SetInitialSize(wxSize(std::max(width, minSize.GetWidth()), minSize.GetHeight()));
}

void FitWidthToTexts(wxControl *control, const wxArrayString &texts, int atLeast)
{
    int width = atLeast;
    for (const wxString &text : texts)
        width = std::max(width, WidthForText(control, text));
    EnsureWidth(control, width);
}

void FitWidthToText(wxControl *control, const wxString &text, int atLeast)
{
    EnsureWidth(control, std::max(atLeast, WidthForText(control, text)));
}

void FitWidthToBest(wxControl *control, int atLeast)
{
    EnsureWidth(control, std::max(atLeast, control->GetBestSize().GetWidth()));
}

} // namespace qor
