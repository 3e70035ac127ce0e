// The guider: the window in the middle of the main frame that shows the latest frame, and the
// state machine that turns the stream of frames into calibration steps and guide moves. It
// owns the lock position (with its dither recentring and its drift for moving targets), the
// bookmarks, the display overlays and the smoothed star distance that settling reads. How a
// star is tracked is left to the derived class (GuiderOneStar).
//
// Threads. Everything runs on the GUI thread, except that the guide move, which may run on a
// worker, reads the star's mass, SNR and find result, the smoothed distance, the frame counter
// and the time since guiding started. The guider publishes those as one snapshot under a small
// lock (GuideStepSnapshot), so a move sees the values of one frame together.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/image.h>
#include <wx/pen.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "core/config_dialog_pane.h"
#include "core/point.h"
#include "core/usimage.h"
#include "guiding/display_picture.h"
#include "guiding/guider_links.h"
#include "mounts/mount_links.h"

class DefectMap;
class wxCheckBox;
class wxDC;

enum GUIDER_STATE
{
    STATE_UNINITIALIZED = 0, // only requested: entering it leaves STATE_SELECTING
    STATE_SELECTING = 1,
    STATE_SELECTED = 2,
    STATE_CALIBRATING_PRIMARY = 3,
    STATE_CALIBRATING_SECONDARY = 4,
    STATE_CALIBRATED = 5,
    STATE_GUIDING = 6,
    STATE_STOP = 7, // only requested: SetState maps it to the state to stop into
};

enum PauseType
{
    PAUSE_NONE = 0,
    PAUSE_GUIDING = 1, // frames still tracked, no guide step or state change
    PAUSE_FULL = 2,    // as PAUSE_GUIDING; the frame takes no exposures either
};

// The application state as the clients see it.
enum EXPOSED_STATE
{
    EXPOSED_STATE_STOPPED = 0,
    EXPOSED_STATE_SELECTED = 1,
    EXPOSED_STATE_CALIBRATING = 2,
    EXPOSED_STATE_GUIDING = 3,
    EXPOSED_STATE_LOSTLOCK = 4,
    EXPOSED_STATE_PAUSED = 100,
    EXPOSED_STATE_LOOPING = 101,
};

enum OVERLAY_MODE
{
    OVERLAY_NONE = 0,
    OVERLAY_BULLSEYE = 1,
    OVERLAY_GRID_FINE = 2,
    OVERLAY_GRID_COARSE = 3,
    OVERLAY_RADEC = 4,
};

enum MoveLockResult
{
    MOVE_LOCK_OK = 0,
    MOVE_LOCK_REJECTED = 1, // the new position would not be a valid lock position
    MOVE_LOCK_ERROR = 2,
};

// A frame in which the star was not found or was rejected.
struct FrameDroppedInfo
{
    int frameNumber = 0;
    double time = 0.0;     // seconds since guiding started
    double starMass = 0.0; // the rejected star's, when the mass check refused it
    double starSNR = 0.0;
    double avgDist = 0.0;
    int starError = 0; // a Star::FindResult
    wxString status;
};

// The lock-position shift as a user or client asked for it.
struct LockPosShiftParams
{
    // `shiftUnits`: 1 is arc-seconds per hour, any other value pixels per hour.
    enum
    {
        UNITS_PIXELS = 0,
        UNITS_ARCSEC = 1,
    };

    bool shiftEnabled = false;
    Point shiftRate{0.0, 0.0}; // per hour
    int shiftUnits = UNITS_ARCSEC;
    bool shiftIsMountCoords = true; // along RA and Dec, else camera x and y
};

// The lock position and the straight line it drifts along while the shift is on.
struct ShiftPoint
{
    Point position;
    Point cameraRate; // pixels per second; valid once the shift rate is known on the camera
    double x0 = 0.0;  // where the lock position was at t0
    double y0 = 0.0;
    int64_t t0 = 0; // steady-clock ms

    // Restarts the line from `p` now.
    void SetOrigin(const Point &p);
    // origin + rate x (now - t0); needs a valid camera rate.
    Point PositionAt(int64_t nowMs) const;
};

// How a frame of w x h is fitted to a window of W x H: the size it is shown at and the
// window pixels per frame pixel.
struct DisplayScale
{
    int width;
    int height;
    double scale;
    bool resized; // a rescale to (width, height) is needed
};

// A frame larger than the window, or under half its size (or any frame when `forceScale`),
// is scaled to fit; any other is shown pixel for pixel. A window with no area keeps
// `previousScale`, so the scale never becomes 0.
DisplayScale ComputeDisplayScale(int w, int h, int W, int H, bool forceScale, double previousScale);

// What the display keeps between frames so that it allocates nothing while the size stays.
struct DisplayScratch
{
    usImage averaged; // the frame averaged down
};

// The frame stretched to 8 bits (the display stretch of `usImage::CopyToImage`) at the size
// `ds` gives, into `*img`. A frame shown smaller is box-averaged to that size over the boxes
// of the toolkit's high-quality resampling: with the linear stretch the 16-bit values are
// averaged and only the small image is stretched; with a gamma curve the stretched values are
// averaged, as the toolkit's box resampling did (the curve does not commute with the mean).
// A frame shown larger is stretched, then enlarged with the toolkit's high-quality resampling.
void RenderFrameForDisplay(const usImage &frame, const DisplayScale &ds, int blevel, int wlevel, double power,
                           DisplayScratch &scratch, wxImage **img);

// True when `frame` is shown smaller than it is, so that it is reduced rather than enlarged.
bool ShownSmaller(const usImage &frame, const DisplayScale &ds);
// The first half of rendering a frame shown smaller: the frame averaged down into
// `scratch.averaged`, whose values then go through `*table` (the linear stretch) or, with a
// gamma curve, are the display's 8-bit values already (`*table` null). False when the frame is
// not shown smaller or no memory could be had.
bool ReduceFrameForDisplay(const usImage &frame, const DisplayScale &ds, int blevel, int wlevel, double power,
                           DisplayScratch &scratch, const unsigned char **table);

// One mark on the display, in window pixels. The paint handler draws them in order.
struct DisplayMark
{
    enum Kind
    {
        LINE,    // (x1, y1) to (x2, y2)
        CIRCLE,  // centre (x1, y1), radius r
        ELLIPSE, // in the square with corner (x1, y1) and side r
        RECT,    // corner (x1, y1), width x2, height y2
        POINT,   // (x1, y1)
    };
    Kind kind;
    wxColour colour;
    int width;
    wxPenStyle style;
    int x1, y1, x2, y2, r;
};

// What a guide step reads of the guider; published once per frame.
struct GuideStepSnapshot
{
    int frameNumber = 0;
    int64_t guidingStartMs = -1; // steady clock; -1 while not guiding
    double starMass = 0.0;
    double snr = 0.0;
    int starError = 0;
    double avgDistance = 0.0;
    int64_t starFoundMs = 0; // steady clock of the last star fix; 0 = none yet
};

// The guider display size, 640 x 512 until the first paint.
extern int XWinSize;
extern int YWinSize;

class Guider : public wxWindow
{
public:
    class GuiderConfigDialogPane;

    explicit Guider(wxWindow *parent, int xSize = 640, int ySize = 512);
    ~Guider() override;

    // --- the state machine ---
    // The per-frame entry: takes ownership of `image` (none: the current frame again).
    // `stopping` is true when capture ends with this frame.
    void UpdateGuideState(usImage *image, bool stopping);
    void SetState(GUIDER_STATE newState);
    GUIDER_STATE GetState() const { return m_state; }
    bool IsCalibratingOrGuiding() const { return m_state >= STATE_CALIBRATING_PRIMARY && m_state <= STATE_GUIDING; }
    void StartGuiding();
    void StopGuiding();
    void Reset(bool fullReset);
    PauseType SetPaused(PauseType pause);
    PauseType GetPauseType() const { return m_paused; }
    bool IsPaused() const { return m_paused != PAUSE_NONE; }
    void ForceFullFrame();
    bool IsForcingFullFrames() const { return m_forceFullFrames; }
    const usImage *CurrentImage() const { return m_pCurrentImage; }

    // The smoothed distance of the star from the lock position, pixels; 100 when no star was
    // found in the last 20 seconds.
    void UpdateAvgDistance(double distance);
    double CurrentAvgDistance() const;
    // Seconds since guiding began (0 while not guiding).
    double TimeSinceGuidingStarted() const;
    GuideStepSnapshot StepSnapshot() const;

    // The state clients see, from the frame's guider and capture flag.
    static EXPOSED_STATE GetExposedState();
    static EXPOSED_STATE ExposedStateOf(const Guider *guider, bool capturing);

    // --- lock position, dither and shift ---
    bool SetLockPosition(const Point &position); // true on error
    virtual void InvalidateLockPosition();
    const Point &LockPosition() const { return m_lockPosition.position; }
    virtual bool IsValidLockPosition(const Point &position) = 0;
    bool SetLockPositionToStarAt(const Point &position); // true on error
    MoveLockResult MoveLockPosition(const Point &mountDelta);
    // The dither recentring in progress: what is left on each mount axis (invalid when none).
    const Point &DitherRecenterRemaining() const { return m_ditherRecenterRemaining; }
    const Point &DitherRecenterStep() const { return m_ditherRecenterStep; }
    int DitherRecenterDirX() const { return m_ditherRecenterDir.x; }
    int DitherRecenterDirY() const { return m_ditherRecenterDir.y; }

    void EnableLockPosShift(bool enable);
    // True, changing nothing, when a component of the rate is not finite.
    bool SetLockPosShiftRate(const Point &rate, int units, bool isMountCoords);
    const LockPosShiftParams &GetLockPosShiftParams() const { return m_lockPosShift; }
    bool GetLockPosShiftEnabled() const { return m_lockPosShift.shiftEnabled; }
    void UpdateLockPosShiftCameraCoords();
    const Point &LockPosShiftCameraRate() const { return m_lockPosition.cameraRate; }
    // Moves the lock position along its line; true when the new position is not valid.
    bool ShiftLockPos();

    // Starting to guide keeps a valid lock position instead of moving it onto the star.
    bool m_lockPosIsSticky;
    void SetLockPosIsSticky(bool sticky) { m_lockPosIsSticky = sticky; }
    bool GetLockPosIsSticky() const { return m_lockPosIsSticky; }

    // --- bookmarks ---
    void BookmarkLockPosition();
    void BookmarkCurPosition();
    void ToggleBookmark(double x, double y);
    void DeleteAllBookmarks();
    void SetBookmarksShown(bool show);
    bool GetBookmarksShown() const { return m_showBookmarks; }
    void ToggleShowBookmarks();
    const std::vector<wxRealPoint> &Bookmarks() const { return m_bookmarks; }

    // --- the display ---
    void UpdateImageDisplay(usImage *image = nullptr);
    bool SetOverlayMode(int mode); // true on error
    OVERLAY_MODE GetOverlayMode() const { return m_overlayMode; }
    void SetDefectMapPreview(const DefectMap *defectMap);
    void SetPolarAlignCircle(const Point &centre, double radius);
    void SetPolarAlignCircleCorrection(double factor);
    double GetPolarAlignCircleCorrection() const { return m_polarAlignCircleCorrection; }
    virtual wxImage *DisplayedImage();
    // The size of the frame as shown, in window pixels.
    wxSize DisplayedSize() const;
    virtual double ScaleFactor();
    // The marks drawn over the frame, in window pixels, for the state and settings in force.
    virtual std::vector<DisplayMark> DisplayMarks();
    // The window's picture for the current frame and window size (built when out of date).
    void RenderDisplay();
    // The window's picture as last built: the frame at display scale on black, window-sized.
    wxBitmap DisplayBitmap() const { return m_displayPicture.ToBitmap(); }
    // True while the star-lost flash is shown.
    bool IsFlashing() const { return m_flashing; }

    // --- settings ---
    virtual void LoadProfileSettings();
    void SetFastRecenterEnabled(bool enable);
    bool GetFastRecenterEnabled() const { return m_fastRecenterEnabled; }
    bool SetScaleImage(bool scale);
    bool GetScaleImage() const { return m_scaleImage; }
    virtual ConfigDialogPane *GetConfigDialogPane(wxWindow *pParent);
    virtual wxString GetSettingsSummary();

    // True on failure.
    bool SaveCurrentImage(const wxString &fileName);

    // --- how the star is tracked (the derived guider) ---
    virtual void InvalidateCurrentPosition(bool fullReset = false) = 0;
    virtual bool UpdateCurrentPosition(const usImage *image, FrameDroppedInfo *errorInfo) = 0;
    virtual bool SetCurrentPosition(const usImage *image, const Point &position) = 0;
    virtual bool IsLocked() const = 0;
    virtual bool AutoSelect() = 0;
    virtual const Point &CurrentPosition() const = 0;
    virtual wxRect GetSubframeRect() = 0;
    virtual int GetMaxMovePixels() const = 0;
    virtual double StarMass() const = 0;
    virtual double SNR() const = 0;
    virtual int StarError() const = 0;

protected:
    virtual void OnPaint(wxPaintEvent &evt);
    // Builds the window's picture and draws it with the common marks. True on error.
    bool PaintHelper(wxDC &dc);
    void DrawMarks(wxDC &dc, const std::vector<DisplayMark> &marks);
    // The star-image step: once per frame, from STATE_SELECTED on, while logging is on.
    virtual void LogStarImage() {}
    // Refuses star selection while a calibration runs: a new star would corrupt it.
    bool RefuseSelectionWhileCalibrating(const char *what);
    // Publishes what the guide move reads.
    void PublishSnapshot();

    GUIDER_STATE m_state;
    usImage *m_pCurrentImage;
    PauseType m_paused;
    bool m_forceFullFrames;

    double m_avgDistance;
    int64_t m_starFoundTimestamp; // steady ms; 0 = none yet
    bool m_avgDistanceNeedReset;

    Point m_ditherRecenterRemaining;
    Point m_ditherRecenterStep;
    wxPoint m_ditherRecenterDir;

    ShiftPoint m_lockPosition;
    LockPosShiftParams m_lockPosShift;

    std::vector<wxRealPoint> m_bookmarks;
    bool m_showBookmarks;

    wxImage *m_displayedImage;
    double m_scaleFactor;
    OVERLAY_MODE m_overlayMode;
    const DefectMap *m_defectMapPreview;
    Point m_polarAlignCircleCenter;
    double m_polarAlignCircleRadius;
    double m_polarAlignCircleCorrection;
    bool m_scaleImage;
    bool m_fastRecenterEnabled;

private:
    // What the mounts read of the guider, answered from the snapshot.
    class MountLink : public MountGuiderLink
    {
    public:
        explicit MountLink(Guider *guider) : m_guider(guider) {}
        double StarMass() override;
        double SNR() override;
        int StarError() override;
        double CurrentAvgDistance() override;
        GuiderStepValues StepValues() override;
        bool GetFastRecenterEnabled() override;
        int GetMaxMovePixels() override;
        bool IsCalibratingOrGuiding() override;

    private:
        Guider *m_guider;
    };

    void EnterState(GUIDER_STATE newState);
    // Starts calibrating `mount` from the star's position; true, logged, when it cannot.
    bool BeginCalibrationOf(Mount *mount, int line, const char *reason);
    void NextRecenterStep(Point &mountVector);
    void StartStarLostFlash();
    void OnFlashTimer(wxTimerEvent &evt);
    void OnClose(wxCloseEvent &evt);
    void OnErase(wxEraseEvent &evt);
    void AddBookmarkAt(const Point &p);
    void AppendRaDecGrid(std::vector<DisplayMark> &marks, double angle, const wxColour &colour, int w, int h);

    int64_t m_guidingStartMs; // steady ms; -1 while not guiding
    mutable std::mutex m_snapshotLock;
    GuideStepSnapshot m_snapshot;
    MountLink m_mountLink;
    MountGuiderLink *m_previousMountLink;

    DisplayScratch m_displayScratch;
    DisplayPicture m_displayPicture;
    // While set, the displayed image is out of date and the picture holds it at this size.
    bool m_displayedImageStale;
    wxSize m_displayedSize;
    bool m_displayDirty;
    double m_displayGamma;
    bool m_flashing;
    wxTimer m_flashTimer;
};

// The guider's page of the advanced settings: "Always Scale Images" and fast recentring.
class Guider::GuiderConfigDialogPane : public ConfigDialogPane
{
public:
    GuiderConfigDialogPane(wxWindow *pParent, Guider *pGuider);
    void LoadValues() override;
    void UnloadValues() override;

protected:
    Guider *m_pGuider;
    wxCheckBox *m_pScaleImage;
    wxCheckBox *m_pEnableFastRecenter;
};
