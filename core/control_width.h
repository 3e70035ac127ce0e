// Widths of text-holding controls (spin controls, entries, combo and choice boxes). GTK draws
// them with a frame, padding and buttons whose size comes from the theme, so a width made of
// the text's width plus a fixed allowance clips the text or squeezes a button away: the width
// is asked from the toolkit for the widest text the control has to show.
#pragma once

#include <wx/arrstr.h>
#include <wx/control.h>
#include <wx/string.h>

namespace qor {

// The width `control` needs to show `text` whole in its own font.
int WidthForText(const wxControl *control, const wxString &text);

// Makes `control` at least `width` pixels wide (its minimum size and its size), keeping the
// height it asked for.
void EnsureWidth(wxControl *control, int width);

// At least `atLeast` wide and wide enough for the widest of `texts`.
void FitWidthToTexts(wxControl *control, const wxArrayString &texts, int atLeast = 0);
void FitWidthToText(wxControl *control, const wxString &text, int atLeast = 0);

// At least `atLeast` wide and never below its best width. For spin controls: GTK sizes a spin
// button from the digits of its range and draws no arrows in less room.
void FitWidthToBest(wxControl *control, int atLeast = 0);

} // namespace qor
