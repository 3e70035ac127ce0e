// A spin control for numbers typed by hand. GTK's spin button takes no decimal point into a
// field shown without decimals, so a typed "123.7" would become 1237, and it re-reads a field's
// value from the digits it shows, so a value it was given with more decimals than it shows
// would be rounded the first time it is read. This control shows its value with the digits
// asked for and reads what was typed as its kind says.
#pragma once

#include <wx/spinctrl.h>

namespace qor {

class NumberSpinCtrl : public wxSpinCtrlDouble
{
public:
    // Either kind takes up to three more decimals typed than it shows.
    enum Kind
    {
        // Whole numbers: a typed fraction is cut off ("123.7" reads as 123, "-2.5" as -2).
        WHOLE,
        // Real numbers shown with `shownDigits` decimals: the value given is kept exactly as
        // long as the text shown is not changed, and typed decimals are kept.
        REAL,
    };

    NumberSpinCtrl(wxWindow *parent, wxWindowID id, Kind kind, int shownDigits, double minValue, double maxValue,
                   double initial, double increment, const wxSize &size = wxDefaultSize,
                   long style = wxSP_ARROW_KEYS, const wxString &name = "wxSpinCtrlDouble");

    Kind GetKind() const { return m_kind; }

    GTKInputResult GTKInput(double *value) const override;
    bool GTKOutput(wxString *text) const override;

private:
    // The value the toolkit holds, without re-reading the text.
    double HeldValue() const;
    wxString Shown(double value) const;

    Kind m_kind;
    int m_shownDigits;
};

// The integer spin control as users type into it: GTK's own takes no decimal point into a
// field without decimals, so a typed "123.7" would become 1237; this one reads it as 123.
// It is a wxSpinCtrl in every other way (its events, GetValue, SetRange).
class WholeSpinCtrl : public wxSpinCtrl
{
public:
    WholeSpinCtrl(wxWindow *parent, wxWindowID id, const wxString &value, const wxPoint &pos, const wxSize &size,
                  long style, int minValue, int maxValue, int initial, const wxString &name = "wxSpinCtrl");

    GTKInputResult GTKInput(double *value) const override;
    bool GTKOutput(wxString *text) const override;
};

} // namespace qor
