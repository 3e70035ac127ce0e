#include "mounts/mount_links.h"

#include <atomic>

#include "core/debuglog.h"
#include "core/host_alert.h"

void MountFrameLink::SetStatusText(const wxString &text, int field)
{
    Debug.AddLine("Status Line %d: %s", field, text);
}

void MountFrameLink::Alert(const wxString &text, int iconFlags)
{
    qor::RaiseAlert(text, iconFlags);
}

void MountFrameLink::AlertWithButton(const wxString &text, const wxString &, MountAlertFn, long, int iconFlags)
{
    qor::RaiseAlert(text, iconFlags);
}

void MountFrameLink::ScheduleCalibrationMove(Mount *mount, GUIDE_DIRECTION direction, int amount)
{
    // Without a frame there is no worker to carry the pulse.
    Debug.AddLine("no frame to schedule the calibration move of %s dir=%d amount=%d", mount->GetMountClassName(),
                  int(direction), amount);
}

void MountFrameLink::RestoreCalibration()
{
    RestoreMountCalibrations();
}

namespace {

template <typename T> struct Slot
{
    T fallback;
    std::atomic<T *> installed{nullptr};

    T &Get()
    {
        T *link = installed.load();
        return link ? *link : fallback;
    }
    T *Set(T *link) { return installed.exchange(link); }
};

Slot<MountFrameLink> &FrameSlot()
{
    static Slot<MountFrameLink> slot;
    return slot;
}
Slot<MountGuiderLink> &GuiderSlot()
{
    static Slot<MountGuiderLink> slot;
    return slot;
}
Slot<MountGuideLogLink> &GuideLogSlot()
{
    static Slot<MountGuideLogLink> slot;
    return slot;
}
Slot<MountServerLink> &ServerSlot()
{
    static Slot<MountServerLink> slot;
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
