// The base of every settings pane in the advanced settings dialog: a titled box that stacks
// its controls top to bottom, with helpers for the program's standard spacing and labels.
// The dialog moves values between the owners' settings and the controls through the three
// virtual operations.
#pragma once

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/string.h>
#include <wx/window.h>

class wxFlexGridSizer;
class wxSpinCtrl;
class wxSpinCtrlDouble;

class ConfigDialogPane : public wxStaticBoxSizer
{
public:
    // The controls are created on `pParent` (the dialog page) and belong to it.
    ConfigDialogPane(const wxString &heading, wxWindow *pParent);
    ~ConfigDialogPane() override = default;

    // Fill the controls from the owner's current settings (each time the dialog opens).
    virtual void LoadValues() = 0;
    // Store the controls' values into the owner's settings (when the dialog closes with OK).
    virtual void UnloadValues() = 0;
    // Revert what the pane changed while the dialog was open (when it closes with Cancel).
    virtual void Undo() {}

    void AddSizer(wxSizer *pSizer);
    void AddControl(wxWindow *pWindow);
    void AddControlWithTooltip(wxWindow *pWindow, const wxString &tooltip);
    // Label "label: " on the left, the control (carrying the tooltip) and an optional extra
    // window on the right.
    wxSizer *MakeLabeledControl(const wxString &label, wxWindow *pControl, const wxString &tooltip,
                                wxWindow *pExtra = nullptr);
    void AddLabeledControl(const wxString &label, wxWindow *pControl, const wxString &tooltip,
                           wxWindow *pExtra = nullptr);

    // Width in pixels of the text in the parent's font; panes size their fields with it.
    int StringWidth(const wxString &text) const;
    // The widest of the first `count` texts; 0 for none.
    int MaxStringWidth(const wxString *texts, int count) const;

protected:
    wxWindow *m_pParent;
};

// Spin controls as every settings dialog makes them: arrow keys on, the tooltip set, at least
// `width` wide and wide enough for the ends of their range with the arrows. The integer form
// ignores `increment` (the control steps by 1); the floating-point one shows two decimals.
wxSpinCtrl *CreateIntSpinCtrl(wxWindow *parent, int width, int value, int minimum, int maximum, int increment,
                              const wxString &tooltip);
wxSpinCtrlDouble *CreateDoubleSpinCtrl(wxWindow *parent, int width, double value, double minimum, double maximum,
                                       double increment, const wxString &tooltip);
// One row of a two-column table: the label followed by ": ", then the control.
void AddLabeledTableRow(wxWindow *parent, wxFlexGridSizer *table, const wxString &label, wxWindow *control);
