/*
 * Builds the settings panes: a titled box that stacks rows vertically, each a control or a label,
 * control and optional extra side by side. Labels are created as children of the pane's parent
 * window, and text is measured in that window's font so that callers can size controls to fit
 * their longest text. The free functions create number fields with a tooltip and fill the rows of
 * label tables.
 */
#include "core/config_dialog_pane.h"

#include <algorithm>

#include <wx/intl.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "core/control_width.h"
#include "core/number_spin.h"

// The box is a child of `pParent`, which is kept because the labels and text measurements need a
// window and a sizer is not one.
ConfigDialogPane::ConfigDialogPane(const wxString &heading, wxWindow *pParent)
    : wxStaticBoxSizer(new wxStaticBox(pParent, wxID_ANY, heading, wxDefaultPosition, wxDefaultSize, 0,
                                       "groupBox"),
                       wxVERTICAL),
      m_pParent(pParent)
{
}

void ConfigDialogPane::AddSizer(wxSizer *pSizer)
{
    // Proportion 0 with wxEXPAND: a row fills the pane's width but keeps its own height.
    Add(pSizer, 0, wxALL | wxEXPAND, 3);
}

void ConfigDialogPane::AddControl(wxWindow *pWindow)
{
    Add(pWindow, 0, wxALL | wxEXPAND, 3);
}

void ConfigDialogPane::AddControlWithTooltip(wxWindow *pWindow, const wxString &tooltip)
{
    pWindow->SetToolTip(tooltip);
    AddControl(pWindow);
}

// Returns the row without adding it, so a caller can place it elsewhere; AddLabeledControl puts it
// in this pane. `pExtra` follows the control and keeps its own tooltip.
wxSizer *ConfigDialogPane::MakeLabeledControl(const wxString &label, wxWindow *pControl,
                                              const wxString &tooltip, wxWindow *pExtra)
{
    wxStaticText *pLabel = new wxStaticText(m_pParent, wxID_ANY, label + _(": "), wxDefaultPosition,
                                            wxDefaultSize, 0, "staticText");
    // The tip shows wherever the row is pointed at, its label as well as its control.
    pLabel->SetToolTip(tooltip);
    pControl->SetToolTip(tooltip);

    wxBoxSizer *pSizer = new wxBoxSizer(wxHORIZONTAL);
    pSizer->Add(pLabel, 0, wxALIGN_CENTER_VERTICAL);
    pSizer->Add(pControl, 0, 0);
    if (pExtra)
        pSizer->Add(pExtra, 0, 0);
    return pSizer;
}

void ConfigDialogPane::AddLabeledControl(const wxString &label, wxWindow *pControl, const wxString &tooltip,
                                         wxWindow *pExtra)
{
    AddSizer(MakeLabeledControl(label, pControl, tooltip, pExtra));
}

int ConfigDialogPane::StringWidth(const wxString &text) const
{
    return m_pParent->GetTextExtent(text).GetWidth();
}

// Gives 0 when `count` is 0; otherwise `texts` must hold at least `count` strings.
int ConfigDialogPane::MaxStringWidth(const wxString *texts, int count) const
{
    int widest = 0;
    for (int i = 0; i < count; i++)
        widest = std::max(widest, StringWidth(texts[i]));
    return widest;
}

wxSpinCtrl *CreateIntSpinCtrl(wxWindow *parent, int width, int value, int minimum, int maximum, int,
                              const wxString &tooltip)
{
    wxSpinCtrl *ctrl = new qor::WholeSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(width, -1),
                                      wxSP_ARROW_KEYS, minimum, maximum, value);
    qor::FitWidthToBest(ctrl, width);
    ctrl->SetToolTip(tooltip);
    return ctrl;
}

wxSpinCtrlDouble *CreateDoubleSpinCtrl(wxWindow *parent, int width, double value, double minimum, double maximum,
                                       double increment, const wxString &tooltip)
{
    wxSpinCtrlDouble *ctrl = new wxSpinCtrlDouble(parent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                                  wxSize(width, -1), wxSP_ARROW_KEYS, minimum, maximum, value,
                                                  increment);
    // Two decimals show whatever the increment: a step of 0.5 goes from 1.00 to 1.50.
    ctrl->SetDigits(2);
    qor::FitWidthToBest(ctrl, width);
    ctrl->SetToolTip(tooltip);
    return ctrl;
}

// The grid fills its cells in the order they are added, so with two columns each call makes one
// row, label first.
void AddLabeledTableRow(wxWindow *parent, wxFlexGridSizer *table, const wxString &label, wxWindow *control)
{
    wxStaticText *pLabel = new wxStaticText(parent, wxID_ANY, label + _(": "));
    table->Add(pLabel, 1, wxALL, 5);
    table->Add(control, 1, wxALL, 5);
}
