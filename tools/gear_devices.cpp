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

namespace {

// Stands in for an AO unit whose driver this build does not have yet.
class StepGuiderNoDriver : public Mount
{
public:
    explicit StepGuiderNoDriver(const wxString &choice) { m_Name = choice; }

    using Mount::Move;
    MOVE_RESULT Move(GUIDE_DIRECTION, int, bool, MoveResultInfo *) override { return MOVE_ERROR; }
    MOVE_RESULT CalibrationMove(GUIDE_DIRECTION, int) override { return MOVE_ERROR; }
    int GetCalibrationStep() override { return 0; }
    double GetCalibrationDistance() override { return 0.0; }
    bool BeginCalibration(const Point &) override { return true; }
    bool UpdateCalibrationState(const Point &) override { return true; }
    bool GuidingCeases() override { return false; }
    ConfigDialogPane *GetConfigDialogPane(wxWindow *) override { return nullptr; }
    wxString GetMountClassName() const override { return "stepguider"; }
    bool IsStepGuider() const override { return true; }

    bool Connect() override
    {
        wxString msg = wxString::Format(_("The AO \"%s\" cannot be used: its driver is not available in this version "
                                          "of QOR."),
                                        m_Name);
        Debug.AddLine("%s", ERROR_INFO(msg));
        qor::RaiseAlert(msg, wxICON_EXCLAMATION);
        return true;
    }
};

} // namespace

wxArrayString StepGuiderChoices()
{
    wxArrayString list;
    list.Add(_("None"));
    list.Add("sxAO");
    list.Add("Simulator");
    return list;
}

Mount *MakeStepGuider(const wxString &choice)
{
    if (choice.IsEmpty())
    {
        Debug.AddLine("%s", ERROR_INFO("StepGuiderFactory called with choice.IsEmpty()"));
        return nullptr;
    }
    Debug.AddLine("StepGuiderFactory(%s)", choice);
    if (choice.Contains(_("None")))
        return nullptr;
    if (choice.Contains("sxAO") || choice.Contains("Simulator"))
        return new StepGuiderNoDriver(choice);
    return nullptr;
}

GearFactories GearFactories::Default()
{
    GearFactories f;
    f.cameraList = CameraList;
    f.cameraFactory = CameraFactory;
    f.scopeList = ScopeList;
    f.auxScopeList = AuxScopeList;
    f.scopeFactory = ScopeFactory;
    f.stepGuiderList = StepGuiderChoices;
    f.stepGuiderFactory = MakeStepGuider;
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
    // The profile may have changed, and the mount with its control panes.
    if (pFrame && pFrame->pGraphWindow)
        pFrame->pGraphWindow->UpdateControls();
    if (pFrame && pFrame->pTargetWindow)
        pFrame->pTargetWindow->UpdateControls();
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
