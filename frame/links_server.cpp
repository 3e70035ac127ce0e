// The main frame's answers to what the servers and the controller ask (the program's own
// `ServerHost`): the requests carried to the main frame, the guider, the mounts, the camera
// and the equipment dialog. Where a piece of the program is not there to act, the operation
// says so (`Unavailable`) rather than pretending it acted.
#include "cameras/cam_simulator.h"
#include "cameras/camera.h"
#include "core/globals.h"
#include "frame/myframe.h"
#include "guiding/guider.h"
#include "mounts/mount.h"
#include "server/event_server.h"
#include "server/server_host.h"
#include "tools/gear_dialog.h"

namespace {

Mount *MountIn(ServerHost::MountSlot slot)
{
    // Any slot other than PRIMARY_MOUNT selects the secondary mount. Either pointer may be null,
    // so callers test the result.
    return slot == ServerHost::PRIMARY_MOUNT ? pMount : pSecondaryMount;
}

// Being noreturn, it lets the accessors below dereference their pointer straight after the test.
// The text sent is, for instance, "guider not available".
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

// For reads that have a sensible answer without a guider; operations that need one go through
// TheGuider(), which throws instead.
Guider *GuiderOrNull()
{
    return pFrame ? pFrame->pGuider : nullptr;
}

Guider &TheGuider()
{
    Guider *guider = GuiderOrNull();
    if (!guider)
        NotAvailable("guider");
    return *guider;
}

// The dialog is reached through the frame, so a missing frame is reported as a missing equipment
// dialog too.
GearDialog &Gear()
{
    if (!pFrame || !pFrame->pEquipmentDialog)
        NotAvailable("equipment dialog");
    return *pFrame->pEquipmentDialog;
}

// It keeps no state: each call looks up the program's global pointers afresh, so it follows
// equipment and windows as they come and go. Most plain reads fall back to a neutral value, while
// calls made through Frame(), TheGuider() or Gear() throw Unavailable when their target is absent,
// so a caller must be ready for that exception.
class ProgramHost : public ServerHost
{
public:
    bool HasFrame() override { return pFrame != nullptr; }
    bool HasGuider() override { return pFrame && pFrame->pGuider; }
    bool HasEquipmentDialog() override { return pFrame && pFrame->pEquipmentDialog; }

    bool CaptureActive() override { return pFrame && pFrame->CaptureActive; }
    int FrameNumber() override { return pFrame ? pFrame->m_frameNumber : 0; }
    int EffectiveExposureDuration() override { return pFrame ? pFrame->EffectiveExposureDuration() : 0; }
    // The frame's result is passed on unchanged here and in the calls below. Its meaning is the
    // frame's own: several MyFrame setters return true for an error, so do not assume that true is
    // success.
    bool SetExposureDuration(int ms) override { return Frame().SetExposureDuration(ms); }
    std::vector<int> ExposureDurationValues() override
    {
        std::vector<int> values;
        // A static call, so the list can be had before there is a frame and this does not throw.
        MyFrame::ExposureDurationValues(values);
        return values;
    }
    bool StartLooping() override { return Frame().StartLooping(); }
    bool StartGuiding() override { return Frame().StartGuiding(); }
    bool Dither(double amount, bool raOnly) override { return Frame().Dither(amount, raOnly); }
    bool FlipRACal() override { return Frame().FlipRACal(); }
    bool StartCapturing() override { return Frame().StartCapturing(); }
    void StopCapturing() override { Frame().StopCapturing(); }
    // The cast carries the number across, so PauseKind and PauseType must keep the same values in
    // step; a kind added to one needs its twin in the other. GetPauseType() and SetGuiderPaused()
    // rely on this as well.
    void SetPaused(PauseKind pause) override { Frame().SetPaused(static_cast<PauseType>(pause)); }
    bool GetDitherRaOnly() override { return Frame().GetDitherRaOnly(); }
    double GetPixelScale() override { return pFrame ? pFrame->GetPixelScale() : 1.0; }
    wxString UserDataDir() override { return MyFrame::UserDataDir(); }
    void SetStatusText(const wxString &text, int field) override
    {
        // Status text is only for show, so without a frame it is dropped instead of failing the
        // client's request.
        if (pFrame)
            pFrame->SetStatusText(text, field);
    }
    bool AutoExposureEnabled() override { return pFrame && pFrame->AutoExposureEnabled(); }
    void ResetAutoExposure() override { Frame().ResetAutoExposure(); }

    // Without a guider nothing is selected, calibrating or guiding: the reads answer so.
    GuiderStateValue GuiderState() override
    {
        Guider *guider = GuiderOrNull();
        // Another cast by number: the server's state values must match those of the guider's own
        // enumeration.
        return guider ? static_cast<GuiderStateValue>(guider->GetState()) : STATE_UNINITIALIZED;
    }
    bool IsCalibratingOrGuiding() override
    {
        Guider *guider = GuiderOrNull();
        return guider && guider->IsCalibratingOrGuiding();
    }
    ExposedStateValue ExposedState() override
    {
        // The guider may be null here and is passed on as it is; ExposedStateOf() works out the
        // state from it and the capture flag together.
        return static_cast<ExposedStateValue>(Guider::ExposedStateOf(GuiderOrNull(), CaptureActive()));
    }
    PauseKind GetPauseType() override
    {
        Guider *guider = GuiderOrNull();
        return guider ? static_cast<PauseKind>(guider->GetPauseType()) : PAUSE_NONE;
    }
    PauseKind SetGuiderPaused(PauseKind pause) override
    {
        // Cast twice, once for the request and once for the guider's answer, which is returned as
        // the guider gives it.
        return static_cast<PauseKind>(TheGuider().SetPaused(static_cast<PauseType>(pause)));
    }
    void ResetGuider(bool fullReset) override { TheGuider().Reset(fullReset); }
    void ForceFullFrame() override { TheGuider().ForceFullFrame(); }
    bool AutoSelect() override { return TheGuider().AutoSelect(); }
    bool IsLocked() override
    {
        Guider *guider = GuiderOrNull();
        return guider && guider->IsLocked();
    }
    double CurrentAvgDistance() override
    {
        Guider *guider = GuiderOrNull();
        // Without a guider the distance is a large 100.0; a 0 would read as a star sitting exactly
        // on the lock position.
        return guider ? guider->CurrentAvgDistance() : 100.0;
    }
    Point LockPosition() override
    {
        Guider *guider = GuiderOrNull();
        return guider ? guider->LockPosition() : Point();
    }
    Point CurrentPosition() override
    {
        Guider *guider = GuiderOrNull();
        return guider ? guider->CurrentPosition() : Point();
    }
    bool SetLockPosition(const Point &position) override { return TheGuider().SetLockPosition(position); }
    bool SetLockPositionToStarAt(const Point &position) override
    {
        return TheGuider().SetLockPositionToStarAt(position);
    }
    bool GetStickyLockPosition() override { return TheGuider().GetLockPosIsSticky(); }
    void SetStickyLockPosition(bool sticky) override { TheGuider().SetLockPosIsSticky(sticky); }
    LockShift GetLockShift() override
    {
        // Without a guider the structure goes back with its default values, since nothing below
        // fills it.
        LockShift shift;
        if (Guider *guider = GuiderOrNull())
        {
            const LockPosShiftParams &params = guider->GetLockPosShiftParams();
            shift.enabled = params.shiftEnabled;
            shift.rate = params.shiftRate;
            // Units travel as a number: 1 for arc-seconds, 0 for pixels. SetLockPosShiftRate()
            // reads them the same way, so a value read here can be sent back unchanged.
            shift.units = params.shiftUnits == LockPosShiftParams::UNITS_ARCSEC ? 1 : 0;
            shift.mountCoords = params.shiftIsMountCoords;
        }
        return shift;
    }
    void EnableLockPosShift(bool enable) override { TheGuider().EnableLockPosShift(enable); }
    void SetLockPosShiftRate(const Point &rate, int units, bool mountCoords) override
    {
        // Only 0 means pixels; any other number, 2 as much as 1, is taken as arc-seconds, so a
        // caller has to check the range beforehand.
        TheGuider().SetLockPosShiftRate(rate, units == 0 ? LockPosShiftParams::UNITS_PIXELS
                                                         : LockPosShiftParams::UNITS_ARCSEC,
                                        mountCoords);
    }
    bool HasCurrentImage() override
    {
        Guider *guider = GuiderOrNull();
        const usImage *image = guider ? guider->CurrentImage() : nullptr;
        // An image object can exist before it holds a frame, so the buffer and the pixel count are
        // tested too.
        return image && image->Pixels && image->NPixels > 0;
    }
    bool SaveCurrentImage(const wxString &fileName) override { return TheGuider().SaveCurrentImage(fileName); }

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
    void ClearCalibration(MountSlot slot) override
    {
        // An empty slot has no calibration to clear, so the call returns quietly.
        if (Mount *mount = MountIn(slot))
            mount->ClearCalibration();
    }
    // An empty slot hands InfoOf() a null mount; the test is not made here.
    MountInfo GetMountInfo(MountSlot slot) override { return EventServer::InfoOf(MountIn(slot)); }
    bool CameraConnected() override { return pCamera && pCamera->Connected; }
    void FlipSimulatorPierSide() override
    {
        // The conversion gives null when the camera is not the simulator, and the request then has
        // no effect.
        if (Camera_SimClass *simulator = AsCameraSimulator(pCamera))
            simulator->FlipPierSide();
    }

    // Gear() runs first, so if the dialog is missing the exception leaves `error` untouched;
    // otherwise the dialog gets its address to write the reason into. The two calls below work
    // alike.
    bool ConnectAll(wxString &error) override { return Gear().ConnectAll(&error); }
    bool DisconnectAll(wxString &error) override { return Gear().DisconnectAll(&error); }
    bool SetProfile(int profileId, wxString &error) override { return Gear().SetProfile(profileId, &error); }
};

} // namespace

ServerHost &ProgramServerHost()
{
    // Built on the first call and kept until the program ends, so the reference stays valid for
    // callers that hold on to it.
    static ProgramHost host;
    return host;
}
