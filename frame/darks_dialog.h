// The dialog that takes dark frames: a dark library (one master dark per exposure duration,
// saved with the profile and used for dark subtraction), or the long master dark from which
// the bad-pixel map is computed. It sits beside the main frame because it captures through
// the camera the frame holds and must first stop the frame's capture loop.
#pragma once

#include <memory>
#include <vector>

#include <wx/dialog.h>

class wxButton;
class wxComboBox;
class wxGauge;
class wxSpinCtrl;
class wxStatusBar;
class wxTextCtrl;
class wxTimer;
class wxTimerEvent;
class DarkRunTask;

// The modal result of a completed run; the refinement dialog tests for it.
constexpr int DARKS_DIALOG_COMPLETE = wxOK;

class DarksDialog : public wxDialog
{
public:
    // `darkLibraryMode` false: the master darks for the bad-pixel map.
    DarksDialog(wxWindow *parent, bool darkLibraryMode);
    ~DarksDialog() override;

    // True while any darks dialog takes frames: the capture loop must not start meanwhile,
    // so that two threads never use the camera at once.
    static bool RunInProgress();

    // The Start button's work: stores the settings and takes the frames. Public for tests.
    void Start();
    void Reset();

    // Controls, for tests.
    wxComboBox *MinExposureCombo() const { return m_minExp; }
    wxComboBox *MaxExposureCombo() const { return m_maxExp; }
    wxSpinCtrl *FrameCountCtrl() const { return m_frameCount; }
    wxSpinCtrl *DmapExposureCtrl() const { return m_dmapExposure; }
    wxTextCtrl *NoteCtrl() const { return m_notes; }
    wxGauge *Gauge() const { return m_progress; }
    wxButton *StopButton() const { return m_stopButton; }
    wxString StatusText() const;

    static wxString DefaultMinExposure();
    static wxString DefaultMaxExposure();

private:
    void OnStart(wxCommandEvent &evt);
    void OnReset(wxCommandEvent &evt);
    void OnCancel(wxCommandEvent &evt);
    void OnClose(wxCloseEvent &evt);
    void OnProgressTimer(wxTimerEvent &evt);
    void ShowProgress();

    void SaveProfileInfo();
    void ShowStatus(const wxString &msg, bool append);
    void ShowSeriesStatus(int seriesIndex, int frame);
    // Stops the frame's loop and waits for it; false when it does not stop.
    bool StopCapture();
    // Takes every series of the run; true when it failed or was cancelled.
    bool TakeDarks(const std::shared_ptr<DarkRunTask> &task);
    void FinishRun(bool completed, const wxString &closingText);

    bool m_darkLibraryMode;
    wxArrayString m_expStrings;
    std::vector<int> m_expValues;
    wxComboBox *m_minExp = nullptr;
    wxComboBox *m_maxExp = nullptr;
    wxSpinCtrl *m_frameCount = nullptr;
    wxSpinCtrl *m_dmapExposure = nullptr;
    wxTextCtrl *m_notes = nullptr;
    wxGauge *m_progress = nullptr;
    wxButton *m_startButton = nullptr;
    wxButton *m_resetButton = nullptr;
    wxButton *m_stopButton = nullptr;
    wxStatusBar *m_statusBar = nullptr;
    wxTimer *m_progressTimer = nullptr;
    std::shared_ptr<DarkRunTask> m_task; // while a run takes frames
    int m_shownSeries = -1;
    int m_shownFrame = -1;
    bool m_running = false;
    bool m_cancelling = false;

    wxDECLARE_EVENT_TABLE();
};
