// Shows the calibration saved in the current profile so that the user can put it back into
// force instead of calibrating again. The dialog itself changes nothing: the caller restores.
#pragma once

#include <wx/dialog.h>

class wxGrid;

class CalrestoreDialog : public wxDialog
{
public:
    CalrestoreDialog();
    // The grid's cells, for the tests.
    wxGrid *Grid() const { return m_pGrid; }

private:
    wxGrid *m_pGrid;
};

// True when there is a saved calibration to restore: for each of pMount and pSecondaryMount
// that is set, its own group's time stamp; with neither, the telescope's.
bool SavedCalibrationAvailable();
