// The window behind a calibration warning's "Details..." button: what was found, the numbers
// with the suspicious ones marked, and the choice to accept the calibration, discard it or
// put the previous one back. It is modeless and reports on one telescope, which destroys it
// when it goes.
#pragma once

#include <wx/dialog.h>

#include "mounts/scope.h"

class wxCheckBox;
class wxGrid;

class CalSanityDialog : public wxDialog
{
public:
    CalSanityDialog(wxWindow *parent, const SavedCalibration &oldParams, const SavedCalibration &newParams,
                    int raSteps, int decSteps, CALIBRATION_ISSUE issue, Scope *scope);
    ~CalSanityDialog() override;

    Scope *GetScope() const { return m_pScope; }
    // The telescope is going: the buttons must not reach it any more.
    void DetachScope() { m_pScope = nullptr; }
    CALIBRATION_ISSUE GetIssue() const { return m_issue; }
    wxGrid *GetGrid() const { return m_pGrid; }
    // The explanation shown at the top, filled in.
    const wxString &GetExplanation() const { return m_explanation; }

    void OnAccept(wxCommandEvent &evt);
    void OnDiscard(wxCommandEvent &evt);
    void OnRestore(wxCommandEvent &evt);

private:
    void BuildExplanation();
    void BuildGrid();
    void ShutDown();

    wxCheckBox *m_pDontShowBox;
    SavedCalibration m_oldCalibration;
    SavedCalibration m_newCalibration;
    CALIBRATION_ISSUE m_issue;
    wxString m_newOrthoText;
    wxString m_rateChangeText;
    Scope *m_pScope;
    int m_raSteps;
    int m_decSteps;
    wxGrid *m_pGrid;
    wxString m_explanation;
};
