/*
 * Routes the mounts' calls to the frame, guider, guide log and event server through four
 * replaceable links. Each accessor and its setter share one slot, and the accessor asks that slot
 * on every call, so callers should fetch a link when they need it instead of keeping the
 * reference. The default guide log link forwards to the global log, and the default guider link
 * builds step values from its own getters and the frame link.
 */
#include "mounts/mount_links.h"

#include "core/guidinglog.h"
#include "core/link_slot.h"

// GuideLog is the global log object here. Calling mountlinks::GuideLog() instead would come back
// to this default link and recurse.
void MountGuideLogLink::GuideStep(const GuideStepInfo &info)
{
    GuideLog.GuideStep(info);
}

// The getters are virtual, so a link that overrides only some of them still works with this
// version.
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

namespace {

// A function-local static is built on first use, so a link can be installed even during static
// initialisation.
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

// Handing the returned pointer back reinstates the earlier link, so nested installs must be undone
// in reverse order.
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
