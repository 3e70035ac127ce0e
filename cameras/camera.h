// The guide camera base: what the rest of the program knows of any camera. It holds the
// capabilities, the user's camera settings of the current profile, and the dark frames and
// bad-pixel map applied to every captured frame; every driver derives from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "core/globals.h"
#include "core/message_box_proxy.h"
#include "mounts/onboard_st4.h"

class usImage;
class DefectMap;
class wxWindow;
class ConfigDialogPane;
class LEParallelPort;
class LESerialPort;

enum CaptureFailure
{
    CaptureFailMemory = 0,
    CaptureFailTimeout = 1,
};

// What a camera asks of the program around it. The running program answers from the main
// frame (frame/links_cameras.cpp); tests install their own.
class CameraHost
{
public:
    virtual ~CameraHost() = default;
    // The guide camera's arc-seconds per pixel; 1 when the pixel size or focal length is unknown.
    virtual double PixelScale();
    // True while the frame is looping or guiding (GUI thread).
    virtual bool CaptureActive();
    // The window a slow connect shows its progress over: the equipment dialog while it is
    // shown, else the main frame (may be null).
    virtual wxWindow *ConnectParent();
    // True when there is a primary mount and it is connected: an on-camera pulse then waits
    // for the camera's driver to report its end.
    virtual bool PrimaryMountConnected();
    // The main frame's status bar; any thread.
    virtual void SetStatusText(const wxString &text, int field);
    // The main frame's exposure duration in ms (0 while no camera is connected).
    virtual int EffectiveExposureDuration();
    // The ports of the long-exposure webcams; null when none can be made.
    virtual std::unique_ptr<LEParallelPort> MakeLEParallelPort();
    virtual std::unique_ptr<LESerialPort> MakeLESerialPort();
};

// The host in use (the default one unless another was installed).
CameraHost &GetCameraHost();
// Installs `host` (nullptr restores the default); returns the previously installed one.
CameraHost *SetCameraHost(CameraHost *host);

// Drivers ask their connect-time questions through the message-box base, from whatever
// thread they run on.
class GuideCamera : public OnboardST4, public wxMessageBoxProxy
{
public:
    bool HasGuideOutput;
    int TimeoutMs;       // how long beyond the exposure a capture may take, at least 5000
    int GuideCameraGain; // percent
    wxString Name;
    wxSize FullSize;
    std::atomic<bool> Connected; // cleared on the capturing thread when a capture times out
    int SetupDialogAvailability; // bit value 1: setup dialog while connected; 2: while not
    bool HasPortChoice;
    bool HasReadDelay;
    bool HasGainControl;
    bool HasShutter;
    bool HasSubFrames;
    unsigned short Port; // long-exposure port: 0x378, 0x3BC, 0x278 or a COM number 1 to 16
    int ReadDelay;       // ms
    std::atomic<bool> ShutterClosed; // set while dark frames are taken
    bool UseSubframes;
    double PixelSize; // micrometres, 0 when unspecified

    // Guards the three members below: captures read them on the worker while the GUI thread
    // loads, switches or clears darks and maps.
    wxCriticalSection DarkLibraryLock;
    usImage *ActiveDark;                 // null, or one of the images in DarkLibrary
    std::map<int, usImage *> DarkLibrary; // owned darks by exposure in ms, ascending
    DefectMap *ActiveDefectMap;          // owned; applied instead of a dark when set

    // Reads the camera settings of the current profile.
    GuideCamera();
    // Frees the darks and the defect map; it does not disconnect (the owner does).
    ~GuideCamera() override;
    GuideCamera(const GuideCamera &) = delete;
    GuideCamera &operator=(const GuideCamera &) = delete;

    bool ST4HasGuideOutput() override;
    bool ST4HostConnected() override;
    // Only cameras with a guide port may be asked these; they override both.
    bool ST4HasNonGuiMove() override;
    // Sends the pulse through PulseGuideCamera.
    bool ST4PulseGuideScope(int direction, int durationMs) final;

    // True when Capture may run on a worker thread; otherwise the GUI thread captures.
    virtual bool HasNonGuiCapture();
    // A full-frame exposure into `img`, true on failure. With `recon` the bad-pixel map or the
    // dark is applied to the frame.
    bool Capture(int duration, usImage &img, bool recon) { return Capture(duration, img, wxRect(0, 0, 0, 0), recon); }
    // The same for a subframe (all zero: the full frame).
    bool Capture(int duration, usImage &img, const wxRect &subframe, bool recon);
    // Both true on failure; Connect sets Connected, Disconnect clears it.
    bool Connect();
    bool Disconnect();
    // Programs the device before a series of captures.
    virtual void PrepareCapture();
    virtual void ShowSetupDialog();
    // The camera line of the guide log's header.
    virtual wxString SettingsSummary();
    virtual int GetCameraGain();
    // Rejected (true) when gain <= 0; 95 is stored then.
    virtual bool SetCameraGain(int gain);
    virtual double GetPixelSize();
    // Rejected (true) when size <= 0; 0 (unspecified) is stored then.
    virtual bool SetPixelSize(double pixelSize);

    // A new settings pane for this camera, owned by the caller.
    ConfigDialogPane *GetConfigDialogPane(wxWindow *pParent);
    // Stores at least 5000 ms.
    void SetTimeoutMs(int ms);

    // The camera takes ownership; the key is the dark's exposure duration.
    void AddDarkFrame(usImage *dark);
    // The first dark at least as long as the exposure, else the longest, else none.
    void SelectDarkFrame(int exposureMs);
    void ClearDarkLibrary();
    void ClearDefectMap();
    // The camera takes ownership and frees the map it held.
    void AttachDefectMap(DefectMap *defectMap);
    // The defect map when one is held, else the active dark when one is held.
    void ApplyDarkCorrection(usImage &img);

    // Disconnects the camera and tells the user why.
    void ReportCaptureFailure(CaptureFailure kind);
    void DisconnectAndAlert(const wxString &message);

protected:
    // What each driver does for the calls above. The calls catch whatever a driver lets escape
    // (a vendor library's figures can make the standard library throw): the call fails as a
    // failed connect or capture does, and the reason goes to the debug log. Every driver keeps
    // the capture rules below (CaptureSubframe, FinishCapture, the watchdog).
    virtual bool ConnectCamera() = 0;
    virtual bool DisconnectCamera() = 0;
    virtual bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) = 0;
    // Only cameras with a guide port are asked; they override it.
    virtual bool PulseGuideCamera(int direction, int durationMs);

    // The subframe a capture reads: the requested rectangle clipped to the sensor when the user
    // allows subframes and it is at least 1 x 1 there, else an empty rectangle (full frame).
    wxRect CaptureSubframe(const wxRect &requested) const;
    // After the pixels are in: the frame's exposure facts and, with `recon`, the correction on
    // the frame as read, then for a colour sensor (`smooth`) the 2 x 2 mean. Darks are taken
    // without `recon`, so they are stored as read and match the lights they are applied to.
    void FinishCapture(usImage &img, int duration, bool recon, bool smooth = false);
};

// The capture deadline: the exposure plus the camera's timeout, from the start of the exposure.
class ExposureWatchdog
{
public:
    ExposureWatchdog(int exposureMs, int timeoutMs);
    int64_t ElapsedMs() const;
    bool Expired() const;

private:
    int64_t m_startMs;
    int64_t m_limitMs;
};

// The camera choices offered in the equipment dialog, sorted; they are stored in profiles as
// they are, so only "None" is translated.
wxArrayString CameraList();
// A new camera for a stored choice, owned by the caller, or null (none, empty or unknown).
GuideCamera *CameraFactory(const wxString &choice);
