#include "tools/gear_devices.h"

#include <wx/intl.h>

#include "cameras/camera.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/host_alert.h"
#include "frame/myframe.h"
#include "mounts/scope.h"
#include "mounts/stepguider.h"

GearFactories GearFactories::Default()
{
    GearFactories f;
    f.cameraList = CameraList;
    f.cameraFactory = CameraFactory;
    f.scopeList = ScopeList;
    f.auxScopeList = AuxScopeList;
    f.scopeFactory = ScopeFactory;
    f.stepGuiderList = StepGuiderList;
    f.stepGuiderFactory = StepGuiderFactory;
    return f;
}

// The frame's darks menu and tool-bar refresh; the display panes and advanced settings
// dialog wire in below as they are built.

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
}

void GearHost::UpdateCameraPage()
{
}

void GearHost::UpdateMountPage()
{
}

void GearHost::UpdateAoPage()
{
}

void GearHost::OpenDarkLibrary()
{
}
