// What the guider asks of its neighbours: the main frame (moves, status, the exposure settings,
// the displays that take its records) and the event server (client notifications). The
// defaults reach the main frame through `pFrame` where it has the member, and otherwise do
// nothing; they are the frame's answers and live with it (frame/links_guiding.cpp). The
// event server installs its own link when it starts. Tests install recording links.
// Everything here is called on the GUI thread.
#pragma once

#include <wx/colour.h>
#include <wx/string.h>

#include "core/point.h"

class Guider;
class Mount;
class usImage;
struct FrameDroppedInfo;

class GuiderFrameLink
{
public:
    virtual ~GuiderFrameLink() = default;

    // Queues a guide move of `mount` by a camera-space vector on the primary worker;
    // `normalMove` false skips the guide algorithms (the recentring after a dither).
    virtual void SchedulePrimaryMove(Mount *mount, const Point &vector, bool normalMove);
    virtual void SetStatusText(const wxString &text, int field);
    virtual void RefreshButtonStates();
    virtual void Alert(const wxString &text, int iconFlags);
    virtual bool CaptureActive();

    // The frame counter, raised by one per completed exposure.
    virtual int FrameCounter();
    // Guiding begins: the frame's guiding start time becomes now and its counter 0.
    virtual void GuidingStarted();

    // The star-find mode for tracking and for a selection at a position.
    virtual int StarFindMode();
    // The exposure the frame asks of the camera, ms (0 without a connected camera).
    virtual int ExposureDuration();
    virtual void ResetAutoExposure();
    virtual void AdjustAutoExposure(double snr);
    // The star-profile window's copy of the star.
    virtual void UpdateStarProfile(const usImage &frame, const Point &star);
    // The guide graph counts a frame whose star was lost while guiding.
    virtual void RecordStarLost(const FrameDroppedInfo &info);

    // Arc-seconds per pixel, 1.0 when unknown.
    virtual double PixelScale();
    virtual double DisplayGamma();
    // The guide graph's RA (or dx) and Dec (or dy) colours.
    virtual wxColour RaColor();
    virtual wxColour DecColor();

    // Star-image logging: on or off, the format (0 JPEG, 1 JPEG quality 100, 2 FITS) and the
    // number of the frame logged last.
    virtual bool StarImageLogging();
    virtual int LoggedImageFormat();
    virtual int LastLoggedImageFrame();
    virtual void SetLastLoggedImageFrame(int frame);
    // Where star images and frames of failed selections go.
    virtual wxString LogDir();

    // Ticks the "Show Bookmarks" menu item.
    virtual void CheckShowBookmarks();
    // The nudge-lock and comet tools reload what they show of the guider.
    virtual void UpdateNudgeLockControls();
    virtual void UpdateCometToolControls();

    // The confirmation dialog with its "don't ask again" key; true to go ahead.
    virtual bool Confirm(const wxString &prompt, const wxString &configKey, const wxString &title);
};

// The event server's notifications, named as the server names them. Each sends one event to
// every client; none reports a failure.
class GuiderServerLink
{
public:
    virtual ~GuiderServerLink() = default;
    virtual void NotifyLoopingExposures(int frameNumber) { (void)frameNumber; }
    virtual void NotifyLoopingExposuresStopped() {}
    virtual void NotifyStarSelected(const Point &position) { (void)position; }
    virtual void NotifyStarLost(const FrameDroppedInfo &info) { (void)info; }
    virtual void NotifyStartCalibration(Mount *mount) { (void)mount; }
    virtual void NotifyCalibrationFailed(Mount *mount, const wxString &reason)
    {
        (void)mount;
        (void)reason;
    }
    virtual void NotifyStartGuiding() {}
    virtual void NotifyGuidingStopped() {}
    virtual void NotifyLockPositionSet(const Point &position) { (void)position; }
    virtual void NotifyLockPositionLost() {}
};

namespace guiderlinks {

GuiderFrameLink &Frame();
GuiderServerLink &Server();

// Each installs a link (nullptr restores the default) and returns the previous one or
// nullptr. The caller keeps ownership and removes its link before it goes.
GuiderFrameLink *SetFrame(GuiderFrameLink *link);
GuiderServerLink *SetServer(GuiderServerLink *link);

// The main frame's guider, or null without a frame or before it built its guider.
Guider *FrameGuider();

} // namespace guiderlinks
