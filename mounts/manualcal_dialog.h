// Lets the user type a calibration in: the two guide rates, the two camera angles and the
// declination. What is typed is checked before the dialog closes with OK.
#pragma once

#include <wx/dialog.h>

class wxStaticText;
class wxTextCtrl;

struct ManualCalValues
{
    double xRate = 0.0;       // pixels per ms
    double yRate = 0.0;
    double xAngle = 0.0;      // radians
    double yAngle = 0.0;
    double declination = 0.0; // radians
};

// Reads the five texts (rates, angles in degrees, declination in radians). Empty on success;
// otherwise the message that says which value is not acceptable: rates must be finite and
// above 0, angles finite within +/-360 degrees, the declination finite within +/-pi/2.
wxString ParseManualCalibration(const wxString &xRate, const wxString &yRate, const wxString &xAngleDeg,
                                const wxString &yAngleDeg, const wxString &declination, ManualCalValues &values);

class ManualCalDialog : public wxDialog
{
public:
    // Angles and declination in radians.
    ManualCalDialog(double xRate, double yRate, double xAngle, double yAngle, double declination);

    // The values typed; valid once the dialog closed with OK.
    void GetValues(double *xRate, double *yRate, double *xAngle, double *yAngle, double *declination);

    wxTextCtrl *m_pXRate;
    wxTextCtrl *m_pYRate;
    wxTextCtrl *m_pXAngle;
    wxTextCtrl *m_pYAngle;
    wxTextCtrl *m_pDeclination;
    wxStaticText *m_pMessage;

    // The OK button's check: true (and the message shown) when a value is not acceptable.
    bool CheckValues();

private:
    void OnOk(wxCommandEvent &evt);
    ManualCalValues m_values;
};
