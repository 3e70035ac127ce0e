// The main frame's answers to what the mounts ask of it (the defaults of `MountFrameLink`).
// Without a frame, status and alerts go to the debug log and the alert handler.
#include <functional>

#include <wx/app.h>
#include <wx/thread.h>

#include "cameras/camera.h"
#include "core/debuglog.h"
#include "core/host_alert.h"
#include "frame/graph.h"
#include "frame/graph_stepguider.h"
#include "frame/myframe.h"
#include "frame/target.h"
#include "tools/advanced_dialog.h"
#include "mounts/calstep_dialog.h"
#include "mounts/mount_links.h"

void MountFrameLink::SetStatusText(const wxString &text, int field)
{
    if (pFrame)
        pFrame->SetStatusText(text, field);
    else
        Debug.AddLine("Status Line %d: %s", field, text);
}

void MountFrameLink::Alert(const wxString &text, int iconFlags)
{
    if (pFrame)
        pFrame->Alert(text, iconFlags);
    else
        qor::RaiseAlert(text, iconFlags);
}

void MountFrameLink::AlertWithButton(const wxString &text, const wxString &buttonLabel, MountAlertFn fn, long arg,
                                     int iconFlags)
{
    if (pFrame)
        pFrame->AlertWithButton(text, buttonLabel, fn, arg, iconFlags);
    else
        qor::RaiseAlert(text, iconFlags);
}

void MountFrameLink::RefreshCalibrationField()
{
    if (pFrame)
        pFrame->RefreshCalibrationField();
}

bool MountFrameLink::CaptureActive()
{
    return pFrame && pFrame->CaptureActive;
}

void MountFrameLink::StopCapturing()
{
    if (pFrame)
        pFrame->StopCapturing();
}

double MountFrameLink::GetPixelScale()
{
    return pFrame ? pFrame->GetPixelScale() : 1.0;
}

int MountFrameLink::FrameNumber()
{
    return pFrame ? pFrame->m_frameNumber : 0;
}

double MountFrameLink::TimeSinceGuidingStarted()
{
    return pFrame ? pFrame->TimeSinceGuidingStarted() : 0.0;
}

// Each normal guide step, on the GUI thread in step order; a window that is not built is
// skipped.
void MountFrameLink::AppendGraphData(const GuideStepInfo &info)
{
    if (pFrame && pFrame->pGraphWindow)
        pFrame->pGraphWindow->AppendData(info);
}

void MountFrameLink::AppendTargetData(const GuideStepInfo &info)
{
    if (pFrame && pFrame->pTargetWindow)
        pFrame->pTargetWindow->AppendData(info);
}

namespace {

// Runs `fn` on the AO graph on the GUI thread; a frame or graph that is not built (or gone by
// the time a posted call runs) is skipped.
void OnAoGraph(std::function<void(GraphStepguiderWindow &)> fn)
{
    auto run = [fn]() {
        if (pFrame && pFrame->pAoGraphWindow)
            fn(*pFrame->pAoGraphWindow);
    };
    if (wxThread::IsMain())
        run();
    else if (wxTheApp)
        wxTheApp->CallAfter(run);
}

} // namespace

void MountFrameLink::AoGraphSetLimits(int xMax, int yMax, int xBump, int yBump)
{
    OnAoGraph([=](GraphStepguiderWindow &graph) { graph.SetLimits(xMax, yMax, xBump, yBump); });
}

void MountFrameLink::AoGraphAppend(int x, int y, const Point &smoothed)
{
    OnAoGraph([=](GraphStepguiderWindow &graph) { graph.AppendData(x, y, smoothed); });
}

void MountFrameLink::AoGraphShowBump(const Point &bump)
{
    OnAoGraph([=](GraphStepguiderWindow &graph) { graph.ShowBump(bump); });
}

wxWindow *MountFrameLink::DialogParent()
{
    return pFrame;
}

CalSanityDialog *MountFrameLink::GetSanityDialog()
{
    return pFrame ? pFrame->pCalSanityDialog : m_pSanityDialog;
}

void MountFrameLink::SetSanityDialog(CalSanityDialog *dialog)
{
    if (pFrame)
        pFrame->pCalSanityDialog = dialog;
    else
        m_pSanityDialog = dialog;
}

void MountFrameLink::ScheduleCalibrationMove(Mount *mount, GUIDE_DIRECTION direction, int amount)
{
    if (pFrame)
    {
        pFrame->ScheduleCalibrationMove(mount, direction, amount);
        return;
    }
    // Without a frame there is no worker to carry the pulse.
    Debug.AddLine("no frame to schedule the calibration move of %s dir=%d amount=%d", mount->GetMountClassName(),
                  int(direction), amount);
}

void MountFrameLink::ScheduleSecondaryMove(Mount *mount, const Point &vector, bool normalMove)
{
    if (pFrame)
    {
        pFrame->ScheduleSecondaryMove(mount, vector, normalMove);
        return;
    }
    Debug.AddLine("no frame to schedule the move of %s (%.2f, %.2f)", mount->GetMountClassName(), vector.X, vector.Y);
}

void MountFrameLink::RestoreCalibration()
{
    RestoreMountCalibrations();
}

namespace {

// While the advanced dialog is open its Global and Camera pages own the focal length and the
// pixel size: what the calibration step calculator finds goes there, and reaches the profile
// with the rest on OK.
AdvancedDialog *OpenAdvancedDialog()
{
    return pFrame && pFrame->pSettingsDialog && pFrame->pSettingsDialog->IsOpen() ? pFrame->pSettingsDialog : nullptr;
}

} // namespace

int MountFrameLink::GetFocalLength()
{
    if (AdvancedDialog *dialog = OpenAdvancedDialog())
        return dialog->GetFocalLength();
    return pFrame ? pFrame->GetFocalLength() : 0;
}

void MountFrameLink::SetFocalLength(int focalLength)
{
    if (AdvancedDialog *dialog = OpenAdvancedDialog())
        dialog->SetFocalLength(focalLength);
    else if (pFrame)
        pFrame->SetFocalLength(focalLength);
}

double MountFrameLink::GetPixelSize()
{
    if (AdvancedDialog *dialog = OpenAdvancedDialog())
        return dialog->GetPixelSize();
    return pCamera ? pCamera->GetPixelSize() : 0.0;
}

void MountFrameLink::SetPixelSize(double pixelSize)
{
    if (AdvancedDialog *dialog = OpenAdvancedDialog())
        dialog->SetPixelSize(pixelSize);
    else if (pCamera)
        pCamera->SetPixelSize(pixelSize);
}

bool MountFrameLink::RunCalibrationStepCalculator(wxWindow *parent, int &focalLength, double &pixelSize, int &stepMs)
{
    CalstepDialog dialog(parent, focalLength, pixelSize);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    return dialog.TakeResults(&focalLength, &pixelSize, &stepMs);
}
