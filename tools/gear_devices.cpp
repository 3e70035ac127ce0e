/*
 * Supplies the equipment dialog with the program's own device lists and factories, and passes its
 * requests on to the main frame. Each request goes through the global frame pointer and does
 * nothing while the frame, or the pane or dialog concerned, does not exist. No request is
 * remembered here, so one that comes too early is dropped, not repeated later.
 */
#include "tools/gear_devices.h"

#include <wx/intl.h>

#include "cameras/camera.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/host_alert.h"
#include "frame/graph.h"
#include "frame/myframe.h"
#include "frame/target.h"
#include "mounts/scope.h"
#include "mounts/stepguider.h"
#include "tools/advanced_dialog.h"

// Stores the functions themselves, not their results, so a device list is gathered when the dialog
// asks for it.
GearFactories GearFactories::Default()
{
    GearFactories f;
    f.cameraList = CameraList;
    f.cameraFactory = CameraFactory;
    f.scopeList = ScopeList;
    // Mount and aux mount differ only in the list; scopeFactory builds both.
    f.auxScopeList = AuxScopeList;
    f.scopeFactory = ScopeFactory;
    f.stepGuiderList = StepGuiderList;
    f.stepGuiderFactory = StepGuiderFactory;
    return f;
}

// The frame's darks menu, tool-bar refresh and advanced settings dialog; the display panes
// wire in below as they are built.

void GearHost::SetUseDefectMap(bool use)
{
    if (pFrame)
        pFrame->SetUseDefectMap(use);
}

void GearHost::SetUseDarkLibrary(bool use)
{
    if (pFrame)
        pFrame->SetUseDarkLibrary(use);
}

void GearHost::UpdateDarksMenuItems()
{
    if (pFrame)
        pFrame->UpdateDarksMenuItems();
}

void GearHost::RefreshButtonStates()
{
    if (pFrame)
        pFrame->RefreshButtonStates();
}

void GearHost::UpdateDisplayControls()
{
    // The profile may have changed, and the mount with its control panes.
    if (pFrame && pFrame->pGraphWindow)
        pFrame->pGraphWindow->UpdateControls();
    if (pFrame && pFrame->pTargetWindow)
        pFrame->pTargetWindow->UpdateControls();
}

void GearHost::UpdateCameraPage()
{
    if (pFrame && pFrame->pSettingsDialog)
        pFrame->pSettingsDialog->UpdateCameraPage();
}

void GearHost::UpdateMountPage()
{
    if (pFrame && pFrame->pSettingsDialog)
        pFrame->pSettingsDialog->UpdateMountPage();
}

void GearHost::UpdateAoPage()
{
    if (pFrame && pFrame->pSettingsDialog)
        pFrame->pSettingsDialog->UpdateAoPage();
}

void GearHost::OpenDarkLibrary()
{
    if (pFrame)
        pFrame->OpenDarkLibraryDialog();
}
