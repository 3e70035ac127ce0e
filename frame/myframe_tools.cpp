// The main frame's Tools commands that open the tool windows, and its Calibration submenu:
// restore, enter, flip and clear calibration data, the lock position and its stickiness.
#include <cmath>

#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "frame/myframe.h"
#include "guiding/guider.h"
#include "mounts/calrestore_dialog.h"
#include "mounts/manualcal_dialog.h"
#include "mounts/mount.h"
#include "mounts/scope.h"
#include "tools/comet_tool.h"
#include "tools/drift_tool.h"
#include "tools/manual_guide.h"
#include "tools/nudge_lock.h"

// The connection is checked at each opening, even when the window already exists. The window is
// made on first use and kept in the global pointer, so later calls only show it again.
void MyFrame::OnMenuManualGuide(wxCommandEvent &)
{
    if (!pMount || !pMount->IsConnected())
    {
        wxMessageBox(_("Please connect a mount first."), _("Manual Guide"), wxOK | wxCENTRE, this);
        return;
    }
    if (!pManualGuideDialog)
        pManualGuideDialog = CreateManualGuideWindow();
    if (pManualGuideDialog)
        pManualGuideDialog->Show();
}

void MyFrame::OnMenuCometTracking(wxCommandEvent &)
{
    if (!pCometTool)
        pCometTool = CreateCometToolWindow();
    if (pCometTool)
        pCometTool->Show();
}

void MyFrame::OnMenuDriftAlign(wxCommandEvent &)
{
    if (!pDriftTool)
        pDriftTool = CreateDriftToolWindow();
    if (pDriftTool)
        pDriftTool->Show();
}

// One handler serves the whole submenu and picks the command by menu id; an unknown id does
// nothing.
void MyFrame::OnMenuCalibrationTools(wxCommandEvent &evt)
{
    switch (evt.GetId())
    {
    case EEGG_RESTORECAL: RestoreCalibrationCommand(); break;
    case EEGG_MANUALCAL: ManualCalibrationCommand(); break;
    case EEGG_CLEARCAL: ClearCalibrationCommand(); break;
    case EEGG_MANUALLOCK:
        if (!pNudgeLockDialog)
            pNudgeLockDialog = CreateNudgeLockDialog();
        if (pNudgeLockDialog)
            pNudgeLockDialog->Show();
        break;
    case MENU_STICKY_LOCK:
    {
        bool sticky = evt.IsChecked();
        // The guider takes the setting at once if there is one. The setting is stored either way,
        // and the nudge controls are refreshed last, when both are up to date.
        if (pGuider)
            pGuider->SetLockPosIsSticky(sticky);
        pConfig->Global.SetBoolean("/StickyLockPosition", sticky);
        UpdateNudgeLockControls();
        break;
    }
    case EEGG_FLIPRACAL: FlipCalibrationCommand(); break;
    default: break;
    }
}

// Both checks come before the dialog, so the user is never asked to confirm a restore that has no
// data or no mount to go to.
void MyFrame::RestoreCalibrationCommand()
{
    if (!SavedCalibrationAvailable())
    {
        wxMessageBox(_("There is no calibration data available."), "Message", wxOK | wxCENTRE, this);
        return;
    }
    if (!pMount)
    {
        wxMessageBox(_("Please connect a mount first."), "Message", wxOK | wxCENTRE, this);
        return;
    }
    CalrestoreDialog dialog;
    if (dialog.ShowModal() != wxID_OK)
        return;
    Debug.AddLine("User-requested restore calibration");
    RestoreMountCalibrations();
}

void MyFrame::ManualCalibrationCommand()
{
    if (!pMount)
        return;
    // An uncalibrated mount starts the dialog with unit rates and axes at right angles: 0 and pi/2
    // radians. A calibrated one replaces these with its own values, so pressing OK without edits
    // keeps its rates and angles.
    double xRate = 1.0, yRate = 1.0, xAngle = 0.0, yAngle = M_PI / 2.0, declination = 0.0;
    if (pMount->IsCalibrated())
    {
        xRate = pMount->GetXRate();
        yRate = pMount->GetYRate();
        xAngle = pMount->GetXAngle();
        yAngle = pMount->GetYAngle();
        declination = pPointingSource ? pPointingSource->GetDeclination() : 0.0;
    }
    ManualCalDialog dialog(xRate, yRate, xAngle, yAngle, declination);
    if (dialog.ShowModal() != wxID_OK)
        return;
    dialog.GetValues(&xRate, &yRate, &xAngle, &yAngle, &declination);
    // The pier side is not asked for in the dialog: it is read after OK, and stays unknown without
    // a pointing source.
    pMount->SetCalibration(xAngle, yAngle, xRate, yRate, declination,
                           pPointingSource ? pPointingSource->SideOfPier() : PIER_SIDE_UNKNOWN);
}

void MyFrame::ClearCalibrationCommand()
{
    // The mounts named are the mounts cleared: the primary one is left alone while the guider
    // calibrates or guides with it.
    bool includePrimary = pMount && !(pGuider && pGuider->IsCalibratingOrGuiding());
    wxString names;
    if (includePrimary)
        names = pMount->IsStepGuider() ? _("AO") : _("Mount");
    if (pSecondaryMount)
        names += _(", Mount");
    // Nothing can be cleared when there is no mount, or when the sole mount is the primary and it
    // is busy; then no question is asked.
    if (names.empty())
        return;
    if (wxMessageBox(wxString::Format(_("%s calibration will be cleared - calibration will be re-done when guiding "
                                        "is started."),
                                      names),
                     _("Clear Calibration"), wxOK | wxCANCEL | wxCENTRE, this) != wxOK)
        return;
    if (includePrimary)
        pMount->ClearCalibration();
    if (pSecondaryMount)
        pSecondaryMount->ClearCalibration();
    Debug.Write("User cleared calibration on " + names + "\n");
}

void MyFrame::FlipCalibrationCommand()
{
    // This choice affects only the angles in the message, because FlipRACal takes no mount. The
    // secondary mount is reported when there is one, otherwise the primary.
    Mount *mount = pSecondaryMount ? pSecondaryMount : pMount;
    if (!mount)
        return;
    // Angles are held in radians and shown in degrees, so 1.5708 reads as 90.00. They must be read
    // before FlipRACal to have the old values for the message.
    double x0 = mount->GetXAngle() * 180.0 / 3.141592653589793;
    double y0 = mount->GetYAngle() * 180.0 / 3.141592653589793;
    Debug.AddLine("User-requested FlipRACal");
    // FlipRACal returns true on failure, and then no angles are reported.
    if (FlipRACal())
    {
        wxMessageBox(_("Failed to flip RA calibration"), "Message", wxOK | wxCENTRE, this);
        return;
    }
    double x1 = mount->GetXAngle() * 180.0 / 3.141592653589793;
    double y1 = mount->GetYAngle() * 180.0 / 3.141592653589793;
    wxMessageBox(wxString::Format(_("RA calibration angle flipped: (%.2f, %.2f) to (%.2f, %.2f)"), x0, y0, x1, y1),
                 "Message", wxOK | wxCENTRE, this);
}
