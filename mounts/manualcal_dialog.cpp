/*
 * Lets a calibration be typed in instead of measured. The constructor shows the given values as
 * text, the two angles converted to degrees, and the OK button leads through OnOk to CheckValues,
 * where ParseManualCalibration turns the five texts into numbers or returns the first complaint. A
 * complaint is shown in red and keeps the dialog open. Accepted numbers are held in m_values, from
 * which GetValues copies them out.
 */
#include "mounts/manualcal_dialog.h"

#include <cmath>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/control_width.h"
#include "mounts/mount_links.h"

namespace {

// The fields are written in the C locale, so they are read back the same way.
bool ReadNumber(const wxString &text, double &value)
{
    // ToCDouble must take the whole text, so "0.005x" fails; it can also yield an infinity or NaN,
    // which the second test refuses.
    return text.Strip(wxString::both).ToCDouble(&value) && std::isfinite(value);
}

} // namespace

wxString ParseManualCalibration(const wxString &xRate, const wxString &yRate, const wxString &xAngleDeg,
                                const wxString &yAngleDeg, const wxString &declination, ManualCalValues &values)
{
    // Collected in a local copy, so a text refused halfway leaves the caller's values untouched.
    ManualCalValues v;
    if (!ReadNumber(xRate, v.xRate) || v.xRate <= 0.0)
        return _("The RA rate must be a number greater than zero.");
    if (!ReadNumber(yRate, v.yRate) || v.yRate <= 0.0)
        return _("The Dec rate must be a number greater than zero.");
    double xDeg = 0.0, yDeg = 0.0;
    if (!ReadNumber(xAngleDeg, xDeg) || std::fabs(xDeg) > 360.0)
        return _("The RA angle must be a number of degrees between -360 and 360.");
    if (!ReadNumber(yAngleDeg, yDeg) || std::fabs(yDeg) > 360.0)
        return _("The Dec angle must be a number of degrees between -360 and 360.");
    if (!ReadNumber(declination, v.declination) || std::fabs(v.declination) > M_PI / 2.0)
        return _("The declination must be a number of radians between -1.571 and 1.571.");
    // Degrees are for typing only; 90 is stored as about 1.571. The declination is typed in
    // radians and needs no conversion.
    v.xAngle = xDeg * M_PI / 180.0;
    v.yAngle = yDeg * M_PI / 180.0;
    values = v;
    return wxEmptyString;
}

ManualCalDialog::ManualCalDialog(double xRate, double yRate, double xAngle, double yAngle, double declination)
    : wxDialog(mountlinks::Frame().DialogParent(), wxID_ANY, _("Manual Calibration"), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxCLOSE_BOX)
{
    int width = GetTextExtent("0.0000").GetWidth() + 15;
    auto *grid = new wxFlexGridSizer(2, 10, 10);
    auto field = [&](const wxString &label, const wxString &text) {
        grid->Add(new wxStaticText(this, wxID_ANY, label));
        auto *ctrl = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxSize(width, -1));
        // GTK's entry frame and padding take more than the allowance above.
        qor::FitWidthToText(ctrl, "0.0000", width);
        grid->Add(ctrl);
        return ctrl;
    };
    // The text is what gets read back, so a value is rounded by its format: a rate of 0.00567
    // returns as 0.0057 even when the user edits nothing.
    m_pXRate = field(_("RA rate (e.g. 0.005):"), wxString::Format("%.4f", xRate));
    m_pYRate = field(_("Dec rate (e.g. 0.005):"), wxString::Format("%.4f", yRate));
    m_pXAngle = field(_("RA angle (degrees):"), wxString::Format("%.1f", xAngle * 180.0 / M_PI));
    m_pYAngle = field(_("Dec angle (degrees):"), wxString::Format("%.1f", yAngle * 180.0 / M_PI));
    m_pDeclination = field(_("Declination (e.g. 2.1):"), wxString::Format("%.3f", declination));

    auto *vSizer = new wxBoxSizer(wxVERTICAL);
    vSizer->Add(grid, wxSizerFlags().Border(wxALL, 10));
    m_pMessage = new wxStaticText(this, wxID_ANY, wxEmptyString);
    m_pMessage->SetForegroundColour(*wxRED);
    vSizer->Add(m_pMessage, wxSizerFlags().Border(wxLEFT | wxRIGHT, 10));
    vSizer->Add(CreateButtonSizer(wxOK | wxCANCEL), wxSizerFlags().Right().Border(wxALL, 10));
    SetSizerAndFit(vSizer);
    Bind(wxEVT_BUTTON, &ManualCalDialog::OnOk, this, wxID_OK);
    m_pXRate->SetFocus();
}

bool ManualCalDialog::CheckValues()
{
    wxString error = ParseManualCalibration(m_pXRate->GetValue(), m_pYRate->GetValue(), m_pXAngle->GetValue(),
                                            m_pYAngle->GetValue(), m_pDeclination->GetValue(), m_values);
    m_pMessage->SetLabel(error);
    // The message may be wider than the dialog, so the dialog is resized to show it.
    if (!error.empty())
        Fit();
    return !error.empty();
}

void ManualCalDialog::OnOk(wxCommandEvent &evt)
{
    // A value that is not acceptable keeps the dialog open with its message.
    if (CheckValues())
        return;
    // Skipping passes the event on to wxDialog's own OK handling, which closes the dialog.
    evt.Skip();
}

void ManualCalDialog::GetValues(double *xRate, double *yRate, double *xAngle, double *yAngle, double *declination)
{
    // Reads the fields again; if they no longer parse, m_values still holds the last accepted set,
    // or zeros if there was none.
    CheckValues();
    *xRate = m_values.xRate;
    *yRate = m_values.yRate;
    *xAngle = m_values.xAngle;
    *yAngle = m_values.yAngle;
    *declination = m_values.declination;
}
