// The main window: owner of the guider area, the docking panes, menus, tool bar, status bar
// and alert bar, the two worker threads and the frame's own settings. Windows that are not
// built yet are simply absent: their pointers stay null and their panes are not added.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include <wx/accel.h>
#include <wx/aui/aui.h>
#include <wx/datetime.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "core/globals.h"
#include "core/host_alert.h"
#include "core/worker_thread.h"
#include "guiding/guider.h"

class wxButton;
class wxComboBox;
class wxHtmlHelpController;
class wxImage;
class wxInfoBarGeneric;
class wxLocale;
class wxMenu;
class wxMenuItem;
class wxPanel;
class wxSlider;
class wxSocketBase;
class wxSocketEvent;
class wxSocketServer;
class wxThreadEvent;

class AdvancedDialog;
class ConfigDialogPane;
class CalSanityDialog;
class GearDialog;
class GraphLogWindow;
class GraphStepguiderWindow;
class Guider;
class ProfileWindow;
class RefineDefMap;
class StatsWindow;
class TargetWindow;
class usImage;

// Identifiers drawn once at start-up from the framework's counter of event types, so they
// never meet the workers' fixed completion ids (6000, 6001) nor each other.
extern const int ALERT_THREAD_EVENT_ID;
extern const int STATUS_TEXT_THREAD_EVENT_ID;
extern const int STATUS_FIELD_TIMER_ID;

// Sent to the tool windows (the frame's id, the frame as event object) so they reload.
wxDECLARE_EVENT(TOOL_STATE_NOTIFY_EVENT, wxCommandEvent);

// Command identifiers of the frame's tools, menus and alert-bar buttons.
enum
{
    BUTTON_GEAR = 120,
    BUTTON_LOOP = 122,
    BUTTON_GUIDE = 123,
    BUTTON_STOP = 124,
    BUTTON_DURATION = 125,
    BUTTON_ADVANCED = 126,
    BUTTON_CAM_PROPERTIES = 127,
    BUTTON_ALERT_ACTION = 128,
    BUTTON_ALERT_CLOSE = 129,
    CTRL_GAMMA = 158,
    MENU_MANGUIDE = 168,
    MENU_XHAIR0 = 169, // the five overlay choices, 169 to 173
    MENU_XHAIR1,
    MENU_XHAIR2,
    MENU_XHAIR3,
    MENU_XHAIR4,
    MENU_TAKEDARKS = 175,
    MENU_LOG = 176,
    MENU_LOGIMAGES = 177,
    MENU_DEBUG = 178,
    MENU_SERVER = 179,
    MENU_TOOLBAR = 180,
    MENU_GRAPH = 181,
    MENU_STATS = 182,
    MENU_AO_GRAPH = 183,
    MENU_STARPROFILE = 184,
    MENU_RESTORE_WINDOWS = 185,
    MENU_TARGET = 186,
    MENU_AUTOSTAR = 187,
    MENU_DRIFTTOOL = 188,
    MENU_COMETTOOL = 189,
    MENU_LOADDARK = 192,
    MENU_LOADDEFECTMAP = 193,
    MENU_REFINEDEFECTMAP = 194,
    EEGG_RESTORECAL = 240,
    EEGG_MANUALCAL = 241,
    EEGG_CLEARCAL = 242,
    EEGG_MANUALLOCK = 243,
    MENU_STICKY_LOCK = 245,
    EEGG_FLIPRACAL = 246,
    MENU_SHOW_BOOKMARKS = 248,
    MENU_BOOKMARKS_SET_AT_LOCK = 249,
    MENU_BOOKMARKS_SET_AT_STAR = 250,
    MENU_BOOKMARKS_CLEAR_ALL = 251,
    SOCK_SERVER_ID = 100,        // the socket server's listener
    SOCK_SERVER_CLIENT_ID = 101, // its clients
};

// The callback of an alert's action button, with the argument it was raised with.
typedef void alert_fn(long);

struct AlertParams
{
    wxString msg;
    wxString buttonLabel;
    int flags;
    alert_fn *fn; // null: no action button
    long arg;
};

struct AutoExposureSettings
{
    bool enabled;
    int minMs;
    int maxMs;
    double targetSnr;
};

// The text broken into lines that fit `width` pixels in the window's font, joined by "\n".
wxString WrapText(wxWindow *win, const wxString &text, int width);

// The name Save Image writes to: the typed one, with ".fit" added when it has no extension.
wxString FitsFileName(const wxString &typed);

// The place of `ms` in the table of exposure durations (0 is auto, -1 ms), or -1.
int ExposureDurationIndex(int ms);
// One auto-exposure step: the next exposure for a star measured at `snr` in an exposure of
// `currentMs`, kept within the settings' limits.
int NextAutoExposure(int currentMs, double snr, const AutoExposureSettings &settings);

class MyFrame : public wxFrame, public WorkerThreadHost
{
public:
    MyFrame(int instanceNumber, wxLocale *locale);
    ~MyFrame() override;

    // --- displays, dialogs and tools (null while not built) ---
    Guider *pGuider;
    GraphLogWindow *pGraphWindow;
    StatsWindow *pStatsWindow;
    GraphStepguiderWindow *pAoGraphWindow;
    ProfileWindow *pStarProfileWindow;
    TargetWindow *pTargetWindow;
    AdvancedDialog *pSettingsDialog;
    GearDialog *pEquipmentDialog;
    wxWindow *pDriftTool;
    wxWindow *pManualGuideDialog;
    wxWindow *pNudgeLockDialog;
    wxWindow *pCometTool;
    RefineDefMap *pDefectMapDialog;
    CalSanityDialog *pCalSanityDialog;

    // --- capture state ---
    bool CaptureActive;
    bool m_continueCapturing;
    bool m_exposurePending;
    int m_frameNumber;
    int m_lastLoggedImageFrame;
    wxDateTime m_guidingStartTime;

    // --- close and settings ---
    void OnClose(wxCloseEvent &evt);
    // True from the moment the close handler commits to closing: nothing may start then.
    bool IsClosing() const { return m_closing; }
    // True once any frame had to leave a worker running at close; the application then
    // leaves without tearing anything down that the worker could still use.
    static bool WorkerWasAbandoned();
    // The guider display's cursor, with its hot spot set.
    static wxImage GuiderCursorImage();

    void ApplyProfileSettings();
    // The "Global" page of the advanced settings dialog, owned by the caller.
    ConfigDialogPane *GetConfigDialogPane(wxWindow *pParent);
    // "Reset Configuration": from then on nothing is saved on the way out, and the settings
    // are deleted as the program ends (TakeConfigReset answers true once).
    static void RequestConfigReset();
    static bool ConfigResetRequested();
    static bool TakeConfigReset();

    bool SetNoiseReductionMethod(int method);
    int GetNoiseReductionMethod() const override { return m_noiseReduction.load(std::memory_order_relaxed); }
    bool SetDitherScaleFactor(double ditherScaleFactor);
    double GetDitherScaleFactor() const { return m_ditherScale; }
    bool SetDitherRaOnly(bool ditherRaOnly);
    bool GetDitherRaOnly() const { return m_ditherRaOnly; }
    bool SetTimeLapse(int timeLapse);
    int GetTimeLapse() const override { return m_timeLapseMs.load(std::memory_order_relaxed); }
    bool SetAutoLoadCalibration(bool autoLoad);
    bool GetAutoLoadCalibration() const { return m_autoLoadCalibration; }
    bool SetFocalLength(int focalLength);
    int GetFocalLength() const { return m_focalLengthMm; }
    bool SetServerMode(bool serverMode);
    bool GetServerMode() const { return m_serverMode; }
    bool SetLoggedImageFormat(int format);
    int GetLoggedImageFormat() const { return m_starImageFormat; }
    void SetStarImageLogging(bool enable) { m_starImageLogging = enable; }
    bool GetStarImageLogging() const { return m_starImageLogging; }
    bool SetLanguage(int language);
    int GetLanguage() const;
    double GetDisplayGamma() const { return m_displayGamma; }

    // --- exposure durations ---
    static void ExposureDurationLabels(wxArrayString &labels);
    static void ExposureDurationValues(std::vector<int> &values);
    static int ExposureDurationFromLabel(const wxString &label);
    // True when `ms` is in the table and was selected as if the user had chosen it.
    bool SetExposureDuration(int ms);
    wxString ExposureSettingText() const;
    void SetAutoExposureConfig(int minExp, int maxExp, double targetSnr);
    const AutoExposureSettings &GetAutoExposureConfig() const { return m_autoExposure; }
    // Called by the guider after each frame in which it found the star, with the star's SNR.
    void AdjustAutoExposure(double snr);
    void ResetAutoExposure();
    int EffectiveExposureDuration() const;
    int RequestedExposureDuration() const { return m_exposureMs; }
    bool AutoExposureEnabled() const { return m_autoExposure.enabled; }

    double GetPixelScale() const;
    wxString PixelScaleText() const;
    wxString SettingsSummaryText() const;
    void RefreshTitle();
    int SetStarFindMode(int mode);
    int GetStarFindMode() const { return m_starFindMode; }
    static wxString UserDataDir();
    double TimeSinceGuidingStarted() const;
    int GetInstanceNumber() const { return m_instance; }

    // --- alerts and status (Alert, AlertWithButton and SetStatusText: any thread) ---
    void Alert(const wxString &msg, int flags = wxICON_EXCLAMATION);
    void AlertWithButton(const wxString &msg, const wxString &buttonLabel, alert_fn *fn, long arg,
                         int flags = wxICON_EXCLAMATION);
    void SetStatusText(const wxString &text, int number = 0) override;
    void RefreshCalibrationField();
    // The darks reminder before guiding, and the per-profile switch that silences it.
    static wxString DarksWarningEnabledKey();
    static void SuppressDarksWarning(long);

    // --- the capture loop (GUI thread) ---
    // One exposure on the primary worker; at most one is outstanding.
    void ScheduleExposure(int exposureDuration, const wxRect &subframe);
    // A guide move of `pMount` by the camera-space vector; `normalMove` false bypasses the
    // guide algorithms (recentring, AO bumps of the telescope).
    void SchedulePrimaryMove(Mount *pMount, const Point &vectorEndpoint, bool normalMove = true);
    // The same on the secondary worker, unless the mount must share the camera's worker.
    void ScheduleSecondaryMove(Mount *pMount, const Point &vectorEndpoint, bool normalMove = true);
    // A calibration pulse (ms, or steps for an AO) of either mount, on the primary worker.
    void ScheduleCalibrationMove(Mount *pMount, GUIDE_DIRECTION direction, int duration);
    // A move asked for by hand: held while an exposure is out, so that the frame of that
    // exposure never reaches the guider with the mount still busy.
    void ScheduleManualMove(Mount *pMount, GUIDE_DIRECTION direction, int duration);
    bool ManualMovesHeld() const { return !m_heldManualMoves.empty(); }
    // True when capture cannot start now (closing, no worker, darks being taken); the reason
    // goes to the debug log. A loop already running goes on and counts as started.
    bool StartCapturing();
    void StopCapturing();
    // Both true on error.
    bool StartLooping();
    bool StartGuiding();
    // Pauses the guider (guiding only, or no exposures either) or resumes it.
    void SetPaused(PauseType pause);

    // Moves the lock position by a random offset of up to `amount` pixels (times the dither
    // scale) on each mount axis, Dec left alone with `raOnly`; the guider then recentres.
    // True on error: not guiding, an amount that is not finite or not in (0, MAX_DITHER_AMOUNT],
    // or no offset the lock position can take.
    bool Dither(double amount, bool raOnly);
    static constexpr double MAX_DITHER_AMOUNT = 100.0;
    static constexpr int MAX_DITHER_ATTEMPTS = 20;

    // Turns the telescope's calibration round for the other side of the pier (the telescope
    // behind an AO, not the AO). True on error, also when there is no mount to flip.
    bool FlipRACal();

    // --- commands and their enabled states ---
    void RefreshButtonStates();
    void UpdateDarksMenuItems();
    void EnableDarkLibraryItem(bool enable);
    void SetUseDarkLibrary(bool useDarks);
    void SetUseDefectMap(bool useDefectMap);
    void LoadDefectMap();
    // Builds a dark library for the current profile with the connected camera (the darks
    // dialog, modal); the new-profile wizard's offer to build darks calls this too.
    void OpenDarkLibraryDialog();
    // The connected camera's darks to the current profile's file; true (after an alert) on
    // failure.
    bool SaveDarkLibrary(const wxString &note);
    // The current profile's darks into the connected camera, then the dark for the exposure.
    void LoadDarkLibrary();
    // Free-text fields of tool windows: while one has the focus, 'b' types a letter.
    void WatchTextCtrlFocus(wxWindow *textCtrl);
    // How a command learns whether Shift is held: the keyboard, unless a test installs its
    // own answer. Returns the previous one.
    using KeyStateFn = bool (*)(wxKeyCode key);
    static KeyStateFn SetKeyStateFn(KeyStateFn fn);

    // --- workers ---
    // True when the worker could not be started (the pointer is then null).
    bool StartWorkerThread(WorkerThread *&pWorkerThread);
    // True when the worker did not end in time and was left running (never killed).
    bool StopWorkerThread(WorkerThread *&pWorkerThread);
    WorkerThread *PrimaryWorker() const { return m_pPrimaryWorkerThread; }
    WorkerThread *SecondaryWorker() const { return m_pSecondaryWorkerThread; }

    // --- the socket server and the event server (server/socket_server.cpp) ---
    // Starts both servers, or stops both; true when they could not be started.
    bool StartServer(bool state);
    void OnServerMenu(wxCommandEvent &evt);
    void OnSocketServerEvent(wxSocketEvent &evt);
    void OnSocketClientEvent(wxSocketEvent &evt);
    void HandleSocketCommand(wxSocketBase *sock);
    wxSocketServer *SocketServer = nullptr; // null while stopped

    // Alert-bar state, read by tests and by the event server's alert notice.
    wxInfoBarGeneric *GetInfoBar() const { return m_infoBar; }
    wxAuiManager &GetAuiManager() { return m_auiManager; }
    wxComboBox *GetExposureCombo() const { return m_exposureCombo; }
    // The tool bar's "Cam Dialog" button; the equipment dialog enables it for a camera with one.
    wxButton *CamDialogButton() const { return m_camDialogButton; }

private:
    void SetupMenuBar();
    void SetupToolBar();
    void SetupStatusBar();
    void SetupKeyboardShortcuts();
    void SetupHelpFile();
    // Where the help book is looked for: the program's own folder.
    static wxString HelpFilePath();
    void RestoreGeometry();
    // Gives the frame its stored place and size again once it is on screen.
    void OnFirstShow(wxShowEvent &evt);
    wxRect m_shownGeometry;
    // The smallest frame in which the tool bar, the alert bar and the status bar stay usable.
    wxSize MinimumFrameSize() const;
    int StringWidth(const wxString &text) const;
    void SetComboBoxWidth(wxComboBox *comboBox, unsigned extra);

    void BindProgramEvents();
    void ShowAlert(const AlertParams &params);
    // The shown alert (or a new one) wrapped to the guider display's width, and the bar laid
    // out for it.
    void LayoutAlert(bool newAlert);
    int AlertWrapWidth() const;
    void OnAlertAreaSize(wxSizeEvent &evt);
    void OnAlertEvent(wxThreadEvent &evt);
    void OnInfoBarButton(wxCommandEvent &evt);
    void OnStatusTextEvent(wxThreadEvent &evt);
    void OnStatusFieldTimer(wxTimerEvent &evt);
    void OnMessageBoxProxy(wxCommandEvent &evt);
    void OnExposureDurationSelected(wxCommandEvent &evt);

    void CompleteStop();
    // No exposure can be taken while the frame closes or without its primary worker.
    bool CaptureAvailable() const;
    wxString CaptureRefusal() const;
    bool ShiftKeyDown() const;

    // What the capture loop asks of the guider and the controller, in one place.
    bool GuiderIsCalibratingOrGuiding() const;
    // A star is selected (state SELECTED or beyond); the guider waits to be told to guide.
    bool GuiderHasStar() const;
    bool GuiderReadyToGuide() const;
    void RedrawGuiderImage();
    void CheckDarksBeforeGuiding();
    bool GuiderFullyPaused() const;
    void StopGuiding();
    // When capture ends with no frame outstanding: a calibration or guiding stops with it.
    void StopGuidingAfterCapture();
    void StartGuidingInGuider();
    void ResetGuider();
    void ForceFullFrame();
    wxRect NextSubframe() const;
    // The guider takes the frame (or it is dropped while there is none).
    void HandFrameToGuider(usImage *pImage, bool stopping);
    void UpdateController();
    void AbortController(const wxString &reason);

    void OnSelectGear(wxCommandEvent &evt);
    void OnLoopButton(wxCommandEvent &evt);
    void OnGuideButton(wxCommandEvent &evt);
    void OnStopButton(wxCommandEvent &evt);
    void OnAdvancedParameters(wxCommandEvent &evt);
    void OnCamDialogButton(wxCommandEvent &evt);
    void OnGammaSlider(wxScrollEvent &evt);
    void OnMenuExit(wxCommandEvent &evt);
    void OnMenuManualGuide(wxCommandEvent &evt);
    void OnMenuCometTracking(wxCommandEvent &evt);
    void OnMenuDriftAlign(wxCommandEvent &evt);
    void OnMenuCalibrationTools(wxCommandEvent &evt);
    void RestoreCalibrationCommand();
    void ManualCalibrationCommand();
    void ClearCalibrationCommand();
    void FlipCalibrationCommand();
    void OnMenuSaveImage(wxCommandEvent &evt);
    void OnAutoSelectStar(wxCommandEvent &evt);
    void OnMenuOverlay(wxCommandEvent &evt);
    void OnMenuBookmarks(wxCommandEvent &evt);
    void OnBookmarkKey(wxKeyEvent &evt);
    void OnMenuLogToggle(wxCommandEvent &evt);
    void OnMenuDisplayPane(wxCommandEvent &evt);
    void OnMenuRestoreWindows(wxCommandEvent &evt);
    void OnPaneClose(wxAuiManagerEvent &evt);
    void OnDarkLibrary(wxCommandEvent &evt);
    void OnMenuDefectMap(wxCommandEvent &evt);
    void OnMenuUseDarkLibrary(wxCommandEvent &evt);
    void OnMenuUseDefectMap(wxCommandEvent &evt);
    void OnMenuAbout(wxCommandEvent &evt);
    void OnMenuHelpContents(wxCommandEvent &evt);
    void OnMenuInstructions(wxCommandEvent &evt);
    void OnWatchedCtrlFocus(wxFocusEvent &evt);
    void OnWatchedCtrlFocusLost(wxFocusEvent &evt);
    void OnActivate(wxActivateEvent &evt);
    void OnIdle(wxIdleEvent &evt);
    // Gives the guider display the keyboard focus when nothing in the frame holds it.
    void KeepKeyboardFocus();
    // Shows or hides a display pane and tells its window.
    void ShowPane(const wxString &name, bool show);
    // Gives every display pane the minimum size it is docked with.
    void ApplyPaneMinSizes();
    // Lowers the minimum height of the display panes stacked beside the display where that
    // side is too short for them all, so that each keeps a share of it; gives them their own
    // back where it is long enough. True when a minimum changed and the layout is to be applied.
    bool ShareSideDocks();
    // The display's height is the length of the docks beside it: on a resize of the frame or a
    // drag of a dock's sash they share it again, once the layout under way is done.
    void OnDisplaySizeShareDocks(wxSizeEvent &evt);
    bool m_shareDocksPending = false;
    // Tells the display window of pane `name` whether its pane is shown.
    void TellDisplayPane(const wxString &name, bool shown);

    void OnRequestExposure(wxCommandEvent &evt);
    void OnRequestMountMove(wxCommandEvent &evt);
    void OnExposeComplete(wxThreadEvent &evt);
    void OnWorkerMoveComplete(wxThreadEvent &evt);

    static void AlertFromCore(const wxString &msg, int iconFlags);
    void InstallAlertHandler();
    void RemoveAlertHandler();
    int GuiderDisplayWidth() const;

    int m_instance;
    wxLocale *m_pLocale;
    bool m_closing;
    bool m_closeQuestionOpen; // "Confirm Exit" is being asked
    // The outstanding exposure was asked to stop early, so it may come back as failed.
    bool m_stopInterruptedExposure;
    struct HeldMove
    {
        Mount *mount;
        GUIDE_DIRECTION direction;
        int duration;
    };
    std::vector<HeldMove> m_heldManualMoves;
    void ReleaseHeldManualMoves();
    qor::AlertHandler m_previousAlertHandler;

    WorkerThread *m_pPrimaryWorkerThread;
    WorkerThread *m_pSecondaryWorkerThread;
    std::recursive_mutex m_workerLock;

    int m_exposureMs;
    AutoExposureSettings m_autoExposure;
    double m_ditherScale;
    bool m_ditherRaOnly;
    // Read by the primary worker for every exposure while the GUI thread may change them.
    std::atomic<int> m_noiseReduction;
    std::atomic<int> m_timeLapseMs;
    int m_focalLengthMm;
    bool m_serverMode;
    bool m_starImageLogging;
    int m_starImageFormat;
    bool m_autoLoadCalibration;
    double m_displayGamma;
    int m_starFindMode;

    alert_fn *m_alertCallback;
    long m_alertArg;
    // The shown alert as raised, and as the bar shows it.
    wxString m_alertMessage;
    wxString m_alertWrapped;
    int m_alertFlags = 0;
    bool m_alertLayoutPending = false;
    wxInfoBarGeneric *m_infoBar;
    wxTimer m_statusTimer;

    wxAuiManager m_auiManager;
    wxAuiToolBar *m_toolBar;
    wxComboBox *m_exposureCombo;
    wxSlider *m_gammaSlider;
    wxButton *m_camDialogButton;
    wxMenu *tools_menu;
    wxMenu *view_menu;
    wxMenu *bookmarks_menu;
    wxMenu *darks_menu;
    wxMenuItem *m_darkLibraryItem;
    wxMenuItem *m_calibrationMenuItem;
    wxMenuItem *m_showBookmarksItem;
    wxMenuItem *m_bookmarkLockItem;
    wxAcceleratorEntry m_showBookmarksAccel;
    wxAcceleratorEntry m_bookmarkLockAccel;
    bool m_helpLoaded;
    wxPanel *m_guiderPanel;
    wxHtmlHelpController *m_helpController;

    wxDECLARE_EVENT_TABLE();
};
