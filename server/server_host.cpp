// The program's own host: the servers' requests carried to the main frame, the guider, the
// mounts, the camera and the equipment dialog. Where a piece of the program is not there to
// act, the operation says so (`Unavailable`) rather than pretending it acted.
#include "server/server_host.h"

#include "cameras/camera.h"
#include "core/globals.h"
#include "frame/myframe.h"
#include "mounts/mount.h"

namespace {

Mount *MountIn(ServerHost::MountSlot slot)
{
    return slot == ServerHost::PRIMARY_MOUNT ? pMount : pSecondaryMount;
}

[[noreturn]] void NotAvailable(const char *what)
{
    throw ServerHost::Unavailable(std::string(what) + " not available");
}

MyFrame &Frame()
{
    if (!pFrame)
        NotAvailable("main frame");
    return *pFrame;
}

class ProgramHost : public ServerHost
{
public:
    bool HasFrame() override { return pFrame != nullptr; }
    bool HasGuider() override { return pFrame && pFrame->pGuider; }
    bool HasEquipmentDialog() override { return pFrame && pFrame->pEquipmentDialog; }

    bool CaptureActive() override { return pFrame && pFrame->CaptureActive; }
    int FrameNumber() override { return pFrame ? pFrame->m_frameNumber : 0; }
    int EffectiveExposureDuration() override { return pFrame ? pFrame->EffectiveExposureDuration() : 0; }
    bool SetExposureDuration(int) override { NotAvailable("setting the exposure duration"); }
    std::vector<int> ExposureDurationValues() override
    {
        std::vector<int> values;
        MyFrame::ExposureDurationValues(values);
        return values;
    }
    bool StartLooping() override { NotAvailable("looping"); }
    bool StartGuiding() override { NotAvailable("guiding"); }
    bool Dither(double, bool) override { NotAvailable("dithering"); }
    bool FlipRACal() override { NotAvailable("flipping the calibration"); }
    void StartCapturing() override { NotAvailable("capturing"); }
    void StopCapturing() override { Frame().StopCapturing(); }
    void SetPaused(PauseKind) override { NotAvailable("pausing"); }
    bool GetDitherRaOnly() override { return Frame().GetDitherRaOnly(); }
    double GetPixelScale() override { return pFrame ? pFrame->GetPixelScale() : 1.0; }
    wxString UserDataDir() override { return MyFrame::UserDataDir(); }
    void SetStatusText(const wxString &text, int field) override
    {
        if (pFrame)
            pFrame->SetStatusText(text, field);
    }
    bool AutoExposureEnabled() override { return pFrame && pFrame->AutoExposureEnabled(); }
    void ResetAutoExposure() override { Frame().ResetAutoExposure(); }

    // Without a guider nothing is selected, calibrating or guiding: the reads answer so.
    GuiderStateValue GuiderState() override { return STATE_UNINITIALIZED; }
    bool IsCalibratingOrGuiding() override { return false; }
    ExposedStateValue ExposedState() override
    {
        return CaptureActive() ? EXPOSED_STATE_LOOPING : EXPOSED_STATE_NONE;
    }
    PauseKind GetPauseType() override { return PAUSE_NONE; }
    PauseKind SetGuiderPaused(PauseKind) override { NotAvailable("guider"); }
    void ResetGuider(bool) override { NotAvailable("guider"); }
    void ForceFullFrame() override { NotAvailable("guider"); }
    bool AutoSelect() override { NotAvailable("guider"); }
    bool IsLocked() override { return false; }
    double CurrentAvgDistance() override { return 100.0; }
    Point LockPosition() override { return Point(); }
    Point CurrentPosition() override { return Point(); }
    bool SetLockPosition(const Point &) override { NotAvailable("guider"); }
    bool SetLockPositionToStarAt(const Point &) override { NotAvailable("guider"); }
    bool GetStickyLockPosition() override { NotAvailable("guider"); }
    void SetStickyLockPosition(bool) override { NotAvailable("guider"); }
    LockShift GetLockShift() override { return LockShift(); }
    void EnableLockPosShift(bool) override { NotAvailable("guider"); }
    void SetLockPosShiftRate(const Point &, int, bool) override { NotAvailable("guider"); }
    bool HasCurrentImage() override { return false; }
    bool SaveCurrentImage(const wxString &) override { NotAvailable("guider"); }

    bool MountPresent(MountSlot slot) override { return MountIn(slot) != nullptr; }
    bool MountConnected(MountSlot slot) override
    {
        Mount *mount = MountIn(slot);
        return mount && mount->IsConnected();
    }
    bool MountCalibrated(MountSlot slot) override
    {
        Mount *mount = MountIn(slot);
        return mount && mount->IsCalibrated();
    }
    void ClearCalibration(MountSlot) override { NotAvailable("clearing the calibration"); }
    MountInfo GetMountInfo(MountSlot slot) override
    {
        MountInfo info;
        if (Mount *mount = MountIn(slot))
            info.name = mount->Name();
        return info;
    }
    bool CameraConnected() override { return pCamera && pCamera->Connected; }
    void FlipSimulatorPierSide() override
    {
        if (pCamera && pCamera->Name == "Simulator")
            NotAvailable("camera simulator");
    }

    bool ConnectAll(wxString &) override { NotAvailable("equipment dialog"); }
    bool DisconnectAll(wxString &) override { NotAvailable("equipment dialog"); }
    bool SetProfile(int, wxString &) override { NotAvailable("equipment dialog"); }
};

ProgramHost s_programHost;
ServerHost *s_host = nullptr;

} // namespace

ServerHost &Host()
{
    return s_host ? *s_host : s_programHost;
}

ServerHost *SetServerHost(ServerHost *host)
{
    ServerHost *previous = s_host;
    s_host = host;
    return previous;
}

const char *ExposedStateName(int state)
{
    switch (state)
    {
    case ServerHost::EXPOSED_STATE_NONE: return "Stopped";
    case ServerHost::EXPOSED_STATE_SELECTED: return "Selected";
    case ServerHost::EXPOSED_STATE_CALIBRATING: return "Calibrating";
    case ServerHost::EXPOSED_STATE_GUIDING_LOCKED: return "Guiding";
    case ServerHost::EXPOSED_STATE_GUIDING_LOST: return "LostLock";
    case ServerHost::EXPOSED_STATE_PAUSED: return "Paused";
    case ServerHost::EXPOSED_STATE_LOOPING: return "Looping";
    default: return "Unknown";
    }
}
