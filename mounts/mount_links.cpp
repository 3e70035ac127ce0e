#include "mounts/mount_links.h"

#include "core/debuglog.h"
#include "core/guidinglog.h"
#include "core/host_alert.h"
#include "core/link_slot.h"
#include "frame/myframe.h"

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

void MountGuideLogLink::GuideStep(const GuideStepInfo &info)
{
    GuideLog.GuideStep(info);
}

GuiderStepValues MountGuiderLink::StepValues()
{
    GuiderStepValues v;
    v.frameNumber = mountlinks::Frame().FrameNumber();
    v.time = mountlinks::Frame().TimeSinceGuidingStarted();
    v.starMass = StarMass();
    v.snr = SNR();
    v.avgDist = CurrentAvgDistance();
    v.starError = StarError();
    return v;
}

void MountGuideLogLink::CalibrationStep(Mount *mount, const wxString &direction, int step, double dx, double dy,
                                        const Point &position, double dist)
{
    GuideLog.CalibrationStep(mount, direction, step, dx, dy, position, dist);
}

void MountGuideLogLink::CalibrationDirectionComplete(Mount *mount, const wxString &direction, double angle,
                                                     double rate)
{
    GuideLog.CalibrationDirectionComplete(mount, direction, angle, rate);
}

void MountGuideLogLink::CalibrationComplete(Mount *mount)
{
    GuideLog.CalibrationComplete(mount);
}

void MountGuideLogLink::CalibrationFailed(Mount *mount, const wxString &message)
{
    GuideLog.CalibrationFailed(mount, message);
}

void MountGuideLogLink::GuidingParamChange(const wxString &name, int value)
{
    GuideLog.InfoGuidingParamChange(name, value);
}

void MountGuideLogLink::GuidingParamChange(const wxString &name, const wxString &value)
{
    GuideLog.InfoGuidingParamChange(name, value);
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

void MountFrameLink::RestoreCalibration()
{
    RestoreMountCalibrations();
}

namespace {

qor::LinkSlot<MountFrameLink> &FrameSlot()
{
    static qor::LinkSlot<MountFrameLink> slot;
    return slot;
}
qor::LinkSlot<MountGuiderLink> &GuiderSlot()
{
    static qor::LinkSlot<MountGuiderLink> slot;
    return slot;
}
qor::LinkSlot<MountGuideLogLink> &GuideLogSlot()
{
    static qor::LinkSlot<MountGuideLogLink> slot;
    return slot;
}
qor::LinkSlot<MountServerLink> &ServerSlot()
{
    static qor::LinkSlot<MountServerLink> slot;
    return slot;
}

} // namespace

namespace mountlinks {

MountFrameLink &Frame()
{
    return FrameSlot().Get();
}
MountGuiderLink &Guider()
{
    return GuiderSlot().Get();
}
MountGuideLogLink &GuideLog()
{
    return GuideLogSlot().Get();
}
MountServerLink &Server()
{
    return ServerSlot().Get();
}

MountFrameLink *SetFrame(MountFrameLink *link)
{
    return FrameSlot().Set(link);
}
MountGuiderLink *SetGuider(MountGuiderLink *link)
{
    return GuiderSlot().Set(link);
}
MountGuideLogLink *SetGuideLog(MountGuideLogLink *link)
{
    return GuideLogSlot().Set(link);
}
MountServerLink *SetServer(MountServerLink *link)
{
    return ServerSlot().Set(link);
}

} // namespace mountlinks
