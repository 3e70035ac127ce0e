#include "core/number_spin.h"

#include <gtk/gtk.h>

#include <cmath>

#include <wx/numformatter.h>

namespace qor {

namespace {

// The digits the toolkit lets the user type after the point; what is shown is formatted here.
int TypedDigits(int shownDigits)
{
    return shownDigits + 3;
}

// The number typed into a field, in the user's locale or in C's.
bool ReadTyped(const wxString &text, double *typed)
{
    return wxNumberFormatter::FromString(text, typed) || text.ToCDouble(typed);
}

} // namespace

NumberSpinCtrl::NumberSpinCtrl(wxWindow *parent, wxWindowID id, Kind kind, int shownDigits, double minValue,
                               double maxValue, double initial, double increment, const wxSize &size, long style,
                               const wxString &name)
    : wxSpinCtrlDouble(parent, id, wxEmptyString, wxDefaultPosition, size, style, minValue, maxValue,
                       kind == WHOLE ? std::trunc(initial) : initial, increment, name),
      m_kind(kind), m_shownDigits(kind == WHOLE ? 0 : shownDigits)
{
    SetDigits(TypedDigits(m_shownDigits));
    // Redrawn through GTKOutput now that the kind is known.
    SetValue(kind == WHOLE ? std::trunc(initial) : initial);
}

double NumberSpinCtrl::HeldValue() const
{
    // The toolkit's own getter: wxSpinCtrlDouble::GetValue parses the text first, and so calls
    // back into GTKInput.
    return m_widget ? gtk_spin_button_get_value(GTK_SPIN_BUTTON(m_widget)) : 0.0;
}

wxString NumberSpinCtrl::Shown(double value) const
{
    if (m_kind == WHOLE)
        value = std::trunc(value);
    return wxNumberFormatter::ToString(value, m_shownDigits, wxNumberFormatter::Style_None);
}

wxSpinCtrlGTKBase::GTKInputResult NumberSpinCtrl::GTKInput(double *value) const
{
    double held = HeldValue();
    wxString text = GetTextValue().Strip(wxString::both);
    // The text still shows the value held: keep it with all its decimals.
    if (text == Shown(held))
    {
        *value = m_kind == WHOLE ? std::trunc(held) : held;
        return GTKInput_Converted;
    }
    double typed;
    if (!ReadTyped(text, &typed))
        return GTKInput_Error;
    *value = m_kind == WHOLE ? std::trunc(typed) : typed;
    return GTKInput_Converted;
}

bool NumberSpinCtrl::GTKOutput(wxString *text) const
{
    *text = Shown(HeldValue());
    return true;
}

WholeSpinCtrl::WholeSpinCtrl(wxWindow *parent, wxWindowID id, const wxString &value, const wxPoint &pos,
                             const wxSize &size, long style, int minValue, int maxValue, int initial,
                             const wxString &name)
    : wxSpinCtrl(parent, id, value, pos, size, style, minValue, maxValue, initial, name)
{
    // Digits let the toolkit take a typed point; GTKOutput still shows a whole number.
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(m_widget), TypedDigits(0));
    SetValue(initial);
}

wxSpinCtrlGTKBase::GTKInputResult WholeSpinCtrl::GTKInput(double *value) const
{
    double typed;
    if (!ReadTyped(GetTextValue().Strip(wxString::both), &typed))
        return GTKInput_Error;
    *value = std::trunc(typed);
    return GTKInput_Converted;
}

bool WholeSpinCtrl::GTKOutput(wxString *text) const
{
    *text = wxString::Format("%d", static_cast<int>(std::trunc(gtk_spin_button_get_value(GTK_SPIN_BUTTON(m_widget)))));
    return true;
}

} // namespace qor
