// What the servers and the controller ask of the rest of the program: the main frame's capture
// operations, the guider, the mounts, the camera and the equipment dialog. The program's own
// host forwards to the real objects; tests install one of their own. Everything here is
// called on the GUI thread.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <wx/string.h>

#include "core/point.h"

class ServerHost
{
public:
    // The guider's pause kinds.
    enum PauseKind
    {
        PAUSE_NONE = 0,
        PAUSE_GUIDING = 1, // frames are still taken and handed to the guider
        PAUSE_FULL = 2,    // frames are dropped
    };
    // The guider's states.
    enum GuiderStateValue
    {
        STATE_UNINITIALIZED = 0,
        STATE_SELECTING = 1,
        STATE_SELECTED = 2,
        STATE_CALIBRATING_PRIMARY = 3,
        STATE_CALIBRATING_SECONDARY = 4,
        STATE_CALIBRATED = 5,
        STATE_GUIDING = 6,
        STATE_STOP = 7,
    };
    // The application state as clients see it.
    enum ExposedStateValue
    {
        EXPOSED_STATE_NONE = 0,
        EXPOSED_STATE_SELECTED = 1,
        EXPOSED_STATE_CALIBRATING = 2,
        EXPOSED_STATE_GUIDING_LOCKED = 3,
        EXPOSED_STATE_GUIDING_LOST = 4,
        EXPOSED_STATE_PAUSED = 100,
        EXPOSED_STATE_LOOPING = 101,
    };
    enum MountSlot
    {
        PRIMARY_MOUNT,   // pMount
        SECONDARY_MOUNT, // pSecondaryMount
    };

    // What events say about a mount.
    struct MountInfo
    {
        wxString name;
        bool isStepGuider = false;
        std::pair<int, int> aoMaxPos{0, 0}; // towards east (right), towards north (up)
    };

    // The guider's lock-position shift settings.
    struct LockShift
    {
        bool enabled = false;
        Point rate;             // per hour; invalid: no shift
        int units = 1;          // 0 pixels per hour, otherwise arc-seconds per hour
        bool mountCoords = true; // rate along the mount's RA/Dec axes, else the camera's X/Y
    };

    // Raised by an operation whose part of the program is not there; the caller answers
    // with this text instead of acting.
    class Unavailable : public std::runtime_error
    {
    public:
        explicit Unavailable(const std::string &what) : std::runtime_error(what) {}
    };

    virtual ~ServerHost() = default;

    virtual bool HasFrame() = 0;
    virtual bool HasGuider() = 0;
    virtual bool HasEquipmentDialog() = 0;

    // --- main frame ---
    virtual bool CaptureActive() = 0;
    virtual int FrameNumber() = 0;
    virtual int EffectiveExposureDuration() = 0;
    // True when the duration is one of the offered ones and was applied.
    virtual bool SetExposureDuration(int ms) = 0;
    virtual std::vector<int> ExposureDurationValues() = 0;
    // These return true on failure.
    virtual bool StartLooping() = 0;
    virtual bool StartGuiding() = 0;
    virtual bool Dither(double amount, bool raOnly) = 0;
    virtual bool FlipRACal() = 0;
    virtual bool StartCapturing() = 0;
    virtual void StopCapturing() = 0;
    virtual void SetPaused(PauseKind pause) = 0;
    virtual bool GetDitherRaOnly() = 0;
    // Arc-seconds per pixel; 1.0 stands for unknown.
    virtual double GetPixelScale() = 0;
    virtual wxString UserDataDir() = 0;
    virtual void SetStatusText(const wxString &text, int field) = 0;
    virtual bool AutoExposureEnabled() = 0;
    virtual void ResetAutoExposure() = 0;

    // --- guider ---
    virtual GuiderStateValue GuiderState() = 0;
    virtual bool IsCalibratingOrGuiding() = 0;
    virtual ExposedStateValue ExposedState() = 0;
    virtual PauseKind GetPauseType() = 0;
    // Pauses the guider alone; returns the previous kind.
    virtual PauseKind SetGuiderPaused(PauseKind pause) = 0;
    virtual void ResetGuider(bool fullReset) = 0;
    virtual void ForceFullFrame() = 0;
    // True on failure.
    virtual bool AutoSelect() = 0;
    virtual bool IsLocked() = 0;
    virtual double CurrentAvgDistance() = 0;
    virtual Point LockPosition() = 0;
    virtual Point CurrentPosition() = 0;
    // Both true on error.
    virtual bool SetLockPosition(const Point &position) = 0;
    virtual bool SetLockPositionToStarAt(const Point &position) = 0;
    virtual bool GetStickyLockPosition() = 0;
    virtual void SetStickyLockPosition(bool sticky) = 0;
    virtual LockShift GetLockShift() = 0;
    virtual void EnableLockPosShift(bool enable) = 0;
    virtual void SetLockPosShiftRate(const Point &rate, int units, bool mountCoords) = 0;
    virtual bool HasCurrentImage() = 0;
    // True on error.
    virtual bool SaveCurrentImage(const wxString &fileName) = 0;

    // --- mounts and camera ---
    virtual bool MountPresent(MountSlot slot) = 0;
    virtual bool MountConnected(MountSlot slot) = 0;
    virtual bool MountCalibrated(MountSlot slot) = 0;
    virtual void ClearCalibration(MountSlot slot) = 0;
    virtual MountInfo GetMountInfo(MountSlot slot) = 0;
    virtual bool CameraConnected() = 0;
    // Turns the simulated pier round when the camera is the simulator; otherwise nothing.
    virtual void FlipSimulatorPierSide() = 0;

    // --- equipment dialog; each true on failure, with the reason ---
    virtual bool ConnectAll(wxString &error) = 0;
    virtual bool DisconnectAll(wxString &error) = 0;
    virtual bool SetProfile(int profileId, wxString &error) = 0;
};

// The host in force: the program's own unless a test installed another.
ServerHost &Host();
// The program's own host, which the main frame answers.
ServerHost &ProgramServerHost();
// Installs `host` (nullptr restores the program's own); returns the previous installed one.
ServerHost *SetServerHost(ServerHost *host);

// The state name clients see ("Stopped", "Guiding", ...; "Unknown" for any other value).
const char *ExposedStateName(int state);
