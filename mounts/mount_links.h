// What the mounts ask of their neighbours: the main frame, the guider, the guide log and the
// event server. The defaults reach the neighbour through its global object when it exists
// (the main frame, the guide log) and otherwise log or do nothing; a neighbour whose calls are
// not reachable that way (the guider, the event server) installs its own link when it is
// built. Tests install recording links. Every call arrives on the GUI thread unless its
// comment says otherwise. The frame link's defaults are the main frame's answers and live
// with it (frame/links_mounts.cpp).
#pragma once

#include <wx/defs.h>
#include <wx/string.h>

#include "core/point.h"
#include "mounts/mount.h"

class CalSanityDialog;
class wxWindow;

// The callback of an alert's action button, with the argument it was raised with.
using MountAlertFn = void (*)(long);

class MountFrameLink
{
public:
    virtual ~MountFrameLink() = default;

    // Any thread: the frame forwards what comes from a worker.
    virtual void SetStatusText(const wxString &text, int field);
    virtual void Alert(const wxString &text, int iconFlags);
    virtual void AlertWithButton(const wxString &text, const wxString &buttonLabel, MountAlertFn fn, long arg,
                                 int iconFlags);

    virtual void RefreshCalibrationField();
    // Queues one calibration pulse of `mount` on the primary worker (the capture loop's
    // scheduling; until the frame has it, the pulse is only logged).
    virtual void ScheduleCalibrationMove(Mount *mount, GUIDE_DIRECTION direction, int amount);
    // Queues a move of the telescope behind an AO (a bump) on the worker that serves it.
    virtual void ScheduleSecondaryMove(Mount *mount, const Point &vector, bool normalMove);
    virtual bool CaptureActive();
    virtual void StopCapturing();
    // Reloads the saved calibrations of pMount and pSecondaryMount.
    virtual void RestoreCalibration();
    // Arc-seconds per pixel, 1.0 when unknown.
    virtual double GetPixelScale();
    // Any thread: the frame counter and the seconds since guiding started.
    virtual int FrameNumber();
    virtual double TimeSinceGuidingStarted();
    // The guide graph, the target view and through the graph the statistics, for normal
    // guide steps.
    virtual void AppendGraphData(const GuideStepInfo &info);
    virtual void AppendTargetData(const GuideStepInfo &info);
    // Any thread: the AO position graph, its travel and bump limits, each new position with the
    // smoothed one, and the bump under way (an invalid point clears it). The graph is drawn on
    // the GUI thread, so a call from elsewhere is carried there.
    virtual void AoGraphSetLimits(int xMax, int yMax, int xBump, int yBump);
    virtual void AoGraphAppend(int x, int y, const Point &smoothed);
    virtual void AoGraphShowBump(const Point &bump);

    // The parent of the mounts' modeless windows (the main frame).
    virtual wxWindow *DialogParent();
    // The one calibration sanity dialog the frame keeps.
    virtual CalSanityDialog *GetSanityDialog();
    virtual void SetSanityDialog(CalSanityDialog *dialog);

    // The advanced settings dialog's focal length (mm) and pixel size (microns), and the
    // calibration step calculator. The calculator returns true when the user accepted a step.
    virtual int GetFocalLength();
    virtual void SetFocalLength(int focalLength);
    virtual double GetPixelSize();
    virtual void SetPixelSize(double pixelSize);
    virtual bool RunCalibrationStepCalculator(wxWindow *parent, int &focalLength, double &pixelSize, int &stepMs);

private:
    CalSanityDialog *m_pSanityDialog = nullptr; // while there is no frame
};

// What a guide step records of the guider and the frame, read in one go so that the values
// belong to the same frame.
struct GuiderStepValues
{
    int frameNumber = 0;
    double time = 0.0; // seconds since guiding started
    double starMass = 0.0;
    double snr = 0.0;
    double avgDist = 0.0;
    int starError = 0;
};

// Read on whichever thread moves the mount: the guider publishes whole values.
class MountGuiderLink
{
public:
    virtual ~MountGuiderLink() = default;
    virtual double StarMass() { return 0.0; }
    virtual double SNR() { return 0.0; }
    virtual int StarError() { return 0; }
    virtual double CurrentAvgDistance() { return 0.0; }
    // Any thread. The default gathers the values one by one (frame number and time from the
    // frame link).
    virtual GuiderStepValues StepValues();
    // GUI thread.
    virtual bool GetFastRecenterEnabled() { return false; }
    // The search region: the farthest a star may move between frames, in pixels.
    virtual int GetMaxMovePixels() { return 15; }
    virtual bool IsCalibratingOrGuiding() { return false; }
};

class MountGuideLogLink
{
public:
    virtual ~MountGuideLogLink() = default;
    virtual void GuideStep(const GuideStepInfo &info);
    virtual void CalibrationStep(Mount *mount, const wxString &direction, int step, double dx, double dy,
                                 const Point &position, double dist);
    virtual void CalibrationDirectionComplete(Mount *mount, const wxString &direction, double angle, double rate);
    virtual void CalibrationComplete(Mount *mount);
    virtual void CalibrationFailed(Mount *mount, const wxString &message);
    virtual void GuidingParamChange(const wxString &name, int value);
    virtual void GuidingParamChange(const wxString &name, const wxString &value);
};

class MountServerLink
{
public:
    virtual ~MountServerLink() = default;
    virtual void NotifyGuideStep(const GuideStepInfo &) {}
    virtual void NotifyCalibrationComplete(Mount *) {}
    virtual void NotifyCalibrationFailed(Mount *, const wxString &reason) { (void)reason; }
    virtual void NotifyCalibrationDataFlipped(Mount *) {}
};

namespace mountlinks {

MountFrameLink &Frame();
MountGuiderLink &Guider();
MountGuideLogLink &GuideLog();
MountServerLink &Server();

// Each installs a link (nullptr restores the default) and returns the previous one or
// nullptr. The caller keeps ownership and removes its link before it goes.
MountFrameLink *SetFrame(MountFrameLink *link);
MountGuiderLink *SetGuider(MountGuiderLink *link);
MountGuideLogLink *SetGuideLog(MountGuideLogLink *link);
MountServerLink *SetServer(MountServerLink *link);

} // namespace mountlinks
