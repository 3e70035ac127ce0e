// The base of every device the guider moves: a telescope or an AO unit. It holds the
// calibration (the mount axes as the camera sees them and the guide rate along each), the
// two per-axis guide algorithms, and turns camera offsets into mount moves.
//
// Threads. A mount is built, connected, calibrated and configured on the GUI thread, while
// its guide moves may run on a worker. The calibration fields and the algorithm pointers are
// therefore guarded by the mount's guide lock, which it also hands to its algorithms: the
// move holds it while it transforms the offset and runs the algorithms, never while a pulse
// is on its way, and every writer holds it while it changes them.
#pragma once

#include <atomic>
#include <memory>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "core/globals.h"
#include "core/message_box_proxy.h"
#include "core/point.h"
#include "guiding/guide_algorithm.h"

class ConfigDialogPane;
class GraphControlPane;
class wxCheckBox;
class wxChoice;
class wxCommandEvent;
class wxWindow;

// The values are shared: a telescope names them by the sky, an AO unit by its own axes.
enum GUIDE_DIRECTION : int
{
    NONE = -1,
    NORTH = 0,
    SOUTH,
    EAST,
    WEST,
    UP = NORTH,
    DOWN = SOUTH,
    RIGHT = EAST,
    LEFT = WEST,
};

enum PierSide : int
{
    PIER_SIDE_UNKNOWN = -1,
    PIER_SIDE_EAST = 0,
    PIER_SIDE_WEST = 1,
};

// 0 -> east, 1 -> west, anything else unknown: how stored and reported sides are read.
PierSide PierSideFromInt(long value);

// One mount's calibration: radians, and pixels per millisecond of pulse (per step on an AO).
struct Calibration
{
    double xAngle = 0.0;
    double yAngle = 0.0;
    double xRate = 0.0;
    double yRate = 0.0;
    double declination = 0.0;
    PierSide pierSide = PIER_SIDE_UNKNOWN;
    wxString timestamp; // kept only in the profile
};

// What one single-axis move actually sent, after every limit.
struct MoveResultInfo
{
    int amountMoved = 0; // ms, or AO steps
    bool limited = false;
};

// The record of one guide step. It is handed to the GUI thread as a copy, so it carries what
// its readers need of the mount instead of reaching back to it: `mount` identifies the mount
// but may be gone by the time a reader sees the record, so it is compared, never used.
struct GuideStepInfo
{
    const Mount *mount = nullptr;
    wxString mountName;
    bool mountIsStepGuider = false;
    int frameNumber = 0;
    double time = 0.0;   // seconds since guiding started
    Point cameraOffset;  // pixels, camera axes
    Point mountOffset;   // pixels, mount axes, before the guide algorithms
    double guideDistanceRA = 0.0;
    double guideDistanceDec = 0.0;
    int durationRA = 0;  // ms or steps actually sent
    int durationDec = 0;
    bool raLimited = false;
    bool decLimited = false;
    GUIDE_DIRECTION directionRA = NONE;
    GUIDE_DIRECTION directionDec = NONE;
    wxString directionNameRA; // the mount's DirectionStr of each direction
    wxString directionNameDec;
    wxString directionCharRA; // and its DirectionChar
    wxString directionCharDec;
    wxPoint aoPos;
    double starMass = 0.0;
    double starSNR = 0.0;
    double avgDist = 0.0;
    int starError = 0;
};

// Pulse length (or step count) for `distance` pixels at `rate` pixels per unit, rounded half
// up. A rate that is not a positive finite number, or a result that is not finite, gives 0;
// a result beyond the range of int is cut to INT_MAX (the driver's limits cut it further).
int MoveAmount(double distance, double rate);

// Builds the algorithm of `type` (0 to 4) for the mount and axis; any other type builds the
// identity algorithm and returns true.
bool CreateGuideAlgorithm(int type, Mount *mount, GuideAxis axis, GuideAlgorithm **ppAlgorithm);

// Drivers ask their questions through the message-box base, from whatever thread they run on.
class Mount : public wxMessageBoxProxy
{
public:
    enum MOVE_RESULT
    {
        MOVE_OK = 0,           // moved, or nothing had to move
        MOVE_ERROR = 1,        // failed; guiding goes on
        MOVE_STOP_GUIDING = 2, // guiding must stop
    };

    class MountConfigDialogPane;

    Mount();
    virtual ~Mount();
    Mount(const Mount &) = delete;
    Mount &operator=(const Mount &) = delete;

    virtual int GetXGuideAlgorithm();
    // Replaces the axis algorithm by one of `type` unless that type is in force; a type that
    // cannot be built falls back to `defaultType`. Writes the type to the profile.
    virtual void SetXGuideAlgorithm(int type, int defaultType = GUIDE_ALGORITHM_NONE);
    virtual int GetYGuideAlgorithm();
    virtual void SetYGuideAlgorithm(int type, int defaultType = GUIDE_ALGORITHM_NONE);

    // One axis: `amount` ms (telescope) or steps (AO). Fills `moveResultInfo` when given.
    virtual MOVE_RESULT Move(GUIDE_DIRECTION direction, int amount, bool normalMove, MoveResultInfo *moveResultInfo) = 0;
    // The guide move by a camera-space vector; `normalMove` false skips the guide algorithms
    // and the graph and target view.
    virtual MOVE_RESULT Move(const Point &cameraVectorEndpoint, bool normalMove = true);
    virtual GraphControlPane *GetGraphControlPane(wxWindow *pParent, const wxString &label);
    virtual MOVE_RESULT CalibrationMove(GUIDE_DIRECTION direction, int amount) = 0;
    virtual int GetCalibrationStep() = 0;
    virtual double GetCalibrationDistance() = 0;
    // Both true on error.
    virtual bool BeginCalibration(const Point &currentPosition) = 0;
    virtual bool UpdateCalibrationState(const Point &currentPosition) = 0;
    virtual bool GuidingCeases() = 0;
    virtual ConfigDialogPane *GetConfigDialogPane(wxWindow *pParent) = 0;
    // "scope" or "stepguider": the first part of the mount's profile keys.
    virtual wxString GetMountClassName() const = 0;

    // Moves queued on a worker and not yet completed (0 to 2); changed on the GUI thread only.
    virtual bool IsBusy();
    virtual void IncrementRequestCount();
    virtual void DecrementRequestCount();

    // True when moves may run on a worker thread; otherwise the GUI thread moves.
    virtual bool HasNonGuiMove();
    // True when this mount's moves must share the camera's (primary) worker.
    virtual bool RequiresPrimaryWorker();
    virtual bool HasSetupDialog() const;
    virtual void SetupDialog();

    virtual wxString Name() const;
    virtual bool IsStepGuider() const;
    virtual wxPoint GetAoPos() const;
    virtual wxPoint GetAoMaxPos() const;
    virtual wxString DirectionStr(GUIDE_DIRECTION direction);
    virtual wxString DirectionChar(GUIDE_DIRECTION direction);

    virtual bool IsCalibrated();
    virtual void ClearCalibration();
    // True on error: a rate that is not a positive finite number, or an angle or declination
    // that is not finite, is refused and the calibration in force is kept.
    virtual bool SetCalibration(double xAngle, double yAngle, double xRate, double yRate, double declination,
                                PierSide pierSide);
    virtual bool IsConnected();
    // Both true on failure.
    virtual bool Connect();
    virtual bool Disconnect();
    virtual void ClearHistory();

    // Radians: the calibration's declination while calibrated, else 0; a telescope that knows
    // where it points says so.
    virtual double GetDeclination();
    // These answer true: not available.
    virtual bool GetGuideRates(double *pRAGuideRate, double *pDecGuideRate);
    virtual bool GetCoordinates(double *ra, double *dec, double *siderealTime);
    virtual bool GetSiteLatLong(double *latitude, double *longitude);
    virtual bool CanSlew();
    virtual bool SlewToCoordinates(double ra, double dec);
    virtual bool CanCheckSlewing();
    virtual bool Slewing();
    virtual PierSide SideOfPier();
    virtual bool CanReportPosition();
    virtual bool CanPulseGuide();

    virtual wxString GetSettingsSummary();
    virtual wxString CalibrationSettingsSummary();
    virtual bool CalibrationFlipRequiresDecFlip();
    virtual void SuspendDecGuiding();
    virtual void RestoreDecGuiding();
    virtual bool IsDecGuidingOff();

    // Zero unless calibrated; radians and pixels per ms (or per step).
    double GetXAngle();
    double GetYAngle();
    double GetXRate();
    double GetYRate();
    // The X rate in force was rescaled for a declination other than the calibration's.
    virtual bool IsCalibrationAdjusted();

    bool GetGuidingEnabled() const;
    void SetGuidingEnabled(bool enabled);

    // Both true on error (an invalid input vector), with an invalid output.
    bool CameraToMount(const Point &cameraVectorEndpoint, Point &mountVectorEndpoint);
    bool MountToCamera(const Point &mountVectorEndpoint, Point &cameraVectorEndpoint);

    // Turns the calibration round for the other side of the pier; true on error.
    bool FlipCalibration();
    // When guiding starts: rescales the RA rate for the declination the pointing source
    // reports, and flips the calibration when it reports the other side of the pier.
    void AdjustCalibrationForScopePointing();

    // The axis algorithm's graph pane ("RA:" / "DEC:"), or null.
    GraphControlPane *GetXGuideAlgorithmControlPane(wxWindow *pParent);
    GraphControlPane *GetYGuideAlgorithmControlPane(wxWindow *pParent);
    // The axis algorithm's settings pane (the caller owns it), or null without an algorithm.
    ConfigDialogPane *GetXGuideAlgorithmConfigPane(wxWindow *pParent);
    ConfigDialogPane *GetYGuideAlgorithmConfigPane(wxWindow *pParent);

    // "Left"-style names of the pier side: "East", "West", else `unknownText`; translated.
    static wxString PierSideStr(PierSide side, const wxString &unknownText);
    static wxString PierSideStr(PierSide side);

    // The lock that guards the calibration and the algorithms (see the head of this file).
    GuideLock &GetGuideLock() const { return *m_guideLock; }
    std::shared_ptr<GuideLock> SharedGuideLock() const { return m_guideLock; }

protected:
    bool m_connected;
    int m_requestCount;
    bool m_calibrated;
    double m_xRate;
    double m_yRate;
    double m_xAngle;
    double m_yAngleError;
    double m_calXRate;
    double m_calDeclination;
    PierSide m_calPierSide;
    double m_currentDeclination;
    std::atomic<bool> m_guidingEnabled;
    GuideAlgorithm *m_pXGuideAlgorithm;
    GuideAlgorithm *m_pYGuideAlgorithm;
    wxString m_Name;

    // What a guide move reads of the calibration, taken under the lock in one go.
    struct Transform
    {
        double xAngle;
        double yAngleError;
    };
    static bool TransformCameraToMount(const Transform &t, const Point &camera, Point &mount, bool log);
    // The name of a direction from a list for NONE and the four directions in their order; "?"
    // for anything else. The mount and the AO name the same four directions differently.
    static wxString DirectionName(GUIDE_DIRECTION direction, const char *const (&names)[5]);

private:
    void SetGuideAlgorithm(GuideAxis axis, int type, int defaultType);
    void WriteCalibration(double xAngle, double yAngle, double xRate, double yRate, double declination,
                          PierSide pierSide);

    std::shared_ptr<GuideLock> m_guideLock;
};

// The main frame's restore: for pMount and then pSecondaryMount, when set, the calibration
// saved in the current profile (when it has a time stamp) is set again.
void RestoreMountCalibrations();
// Reads the saved calibration group of a mount class; false when none is saved. Missing
// entries take the restore defaults.
bool ReadMountCalibration(const wxString &mountClassName, Calibration &cal);

// The part of the mount's settings page that every mount has: "Clear calibration", "Enable
// Guide Output" and the two algorithm choices, each with the chosen algorithm's own pane.
class Mount::MountConfigDialogPane : public wxEvtHandler, public ConfigDialogPane
{
public:
    MountConfigDialogPane(wxWindow *pParent, const wxString &title, Mount *pMount);
    ~MountConfigDialogPane() override;

    void LoadValues() override;
    void UnloadValues() override;
    void Undo() override;

protected:
    Mount *m_pMount;
    wxCheckBox *m_pClearCalibration;
    wxCheckBox *m_pEnableGuide;
    wxChoice *m_pXGuideAlgorithmChoice;
    wxChoice *m_pYGuideAlgorithmChoice;
    int m_initXGuideAlgorithmSelection;
    int m_initYGuideAlgorithmSelection;
    ConfigDialogPane *m_pXGuideAlgorithmConfigDialogPane;
    ConfigDialogPane *m_pYGuideAlgorithmConfigDialogPane;

private:
    void OnXAlgorithmSelected(wxCommandEvent &evt);
    void OnYAlgorithmSelected(wxCommandEvent &evt);
    // Sets the axis type; when that built a new algorithm object, the axis pane is rebuilt
    // for it, so the pane never outlives the algorithm it edits.
    void SetAlgorithm(GuideAxis axis, int type);
    void ReplaceAlgorithmPane(GuideAxis axis);
    void LayoutParent();
};
