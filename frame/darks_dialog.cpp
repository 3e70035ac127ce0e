/*
 * Takes series of dark frames and turns them into a dark library or into the master darks of the
 * bad-pixel mode. Start checks the settings, stops a running capture loop and hands a DarkRunTask
 * to TakeDarks, which runs it on a worker thread or, for a camera bound to the GUI thread, in
 * place. The task publishes its position and counters in atomics, and ShowProgress reads them,
 * called by a timer or by the task's hook between frames. Cancelling only sets flags, so the
 * dialog stays in its running state until the task has returned and FinishRun restores it.
 */
#include "frame/darks_dialog.h"

#include <algorithm>
#include <atomic>
#include <functional>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "cameras/camera.h"
#include "core/config_dialog_pane.h"
#include "core/control_width.h"
#include "core/configstore.h"
#include "core/control_width.h"
#include "core/debuglog.h"
#include "core/defect_map_builder.h"
#include "core/globals.h"
#include "core/number_spin.h"
#include "core/runinbg.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "core/yield.h"
#include "frame/myframe.h"
#include "mounts/mount.h"

namespace {

// Static, so RunInProgress can answer without a dialog at hand. Start sets it and FinishRun clears
// it.
std::atomic<bool> s_runInProgress{false};
wxString s_statusText; // the last text shown without appending, shared by every dialog

constexpr int MAX_NOTE = 65;

// A stored value out of range gives the default, not the nearest limit: with the range 1 to 20 and
// the default 5, a stored 30 becomes 5.
int ClampedInt(const wxString &key, int def, int lo, int hi)
{
    int v = pConfig->Profile.GetInt(key, def);
    return v < lo || v > hi ? def : v;
}

// Also false when there is no mount at all, so the longer default exposures apply then.
bool PrimaryIsAO()
{
    return pMount && pMount->IsStepGuider();
}

} // namespace

// Takes the run's series of dark frames, on a thread of its own when the camera allows it,
// else on the GUI thread between yields. Only the task's own members are touched by the body:
// the GUI thread reads the progress counters and, once the body has returned, the results.
class DarkRunTask : public RunInBg
{
public:
    // A cancel is kept apart from a failure because only a failure is reported with its exposure
    // time.
    enum SeriesResult
    {
        SERIES_OK,
        SERIES_FAILED,
        SERIES_CANCELLED
    };

    DarkRunTask(wxWindow *parent, GuideCamera *camera, std::vector<int> durations, int count, bool buildFiltered)
        : RunInBg(parent, _("Dark frames"), _("Taking dark frames...")), m_camera(camera),
          m_durations(std::move(durations)), m_count(count), m_buildFiltered(buildFiltered)
    {
    }

    // The body for the worker thread. The GUI-thread path calls TakeAll directly, so the interrupt
    // word is put in scope here only.
    bool Entry() override
    {
        WorkerInterruptScope scope(&m_interrupt);
        return TakeAll();
    }

    void OnCancelRequested() override { RequestCancel(); }

    // The cancelled flag is set before the interrupt bit, so a capture that ends early because of
    // the interrupt already finds the flag and counts as cancelled, not as failed.
    void RequestCancel()
    {
        m_cancelled = true;
        m_interrupt.fetch_or(INTERRUPT_STOP);
    }

    // The whole run; true when a series failed or the run was cancelled. Each finished dark
    // goes to the camera at once, so a stop or a failure later on loses only its own series.
    bool TakeAll()
    {
        for (size_t i = 0; i < m_durations.size(); i++)
        {
            auto dark = std::make_unique<usImage>();
            SeriesResult r = TakeSeries(*dark, static_cast<int>(i));
            // Serving once more after the last frame lets a cancel made during that frame still
            // drop the series before it is handed over.
            if (r == SERIES_OK && Serve())
                r = SERIES_CANCELLED;
            if (r == SERIES_CANCELLED || m_cancelled)
            {
                m_cancelled = true;
                return true;
            }
            if (r == SERIES_FAILED)
            {
                // Start uses this index to name the exposure time that failed.
                m_failedSeries = static_cast<int>(i);
                return true;
            }
            if (m_buildFiltered)
                return BuildMasters(*dark); // the bad-pixel mode takes one series
            // The camera takes over the raw pointer here. On the earlier returns the unique_ptr
            // still owns the frame and frees it.
            m_camera->AddDarkFrame(dark.release());
        }
        return false;
    }

    // The master dark of the bad-pixel mode and its filtered twin; true when that failed.
    bool BuildMasters(usImage &dark)
    {
        // Raised before the work begins, so that ShowProgress changes from frame numbers to the
        // analysis text. It is not lowered again: a task serves one run.
        m_analysing = true;
        if (masters.masterDark.Init(dark.Size))
            return true;
        // The image data is swapped rather than copied, which is why the target is first set up in
        // the same size. Exposure time and stack count are then carried over separately.
        masters.masterDark.SwapImageData(dark);
        masters.masterDark.ExposureMs = dark.ExposureMs;
        masters.masterDark.StackCount = dark.StackCount;
        Debug.AddLine("Starting construction of filtered master dark file");
        bool failed = masters.BuildFilteredDark();
        Debug.AddLine("Completed construction of filtered master dark file");
        return failed;
    }

    // One master dark: the integer average of the good frames of the series. A frame that
    // failed or came in another size is left out rather than read past its end.
    SeriesResult TakeSeries(usImage &frame, int series)
    {
        const int durationMs = m_durations[series];
        m_camera->PrepareCapture();
        if (StartingFrame(series, 1))
            return SERIES_CANCELLED;
        // The first frame sets the size and starts the sums, so the series cannot go on without
        // it; a later frame that fails is merely left out.
        if (m_camera->Capture(durationMs, frame, false) || frame.NPixels == 0)
            return m_cancelled ? SERIES_CANCELLED : SERIES_FAILED;
        ++m_taken;
        // 32 bits are ample for the sums: the dialog allows at most 25 frames, and 25 x 65535 is
        // 1638375.
        std::vector<uint32_t> sums(frame.Pixels, frame.Pixels + frame.NPixels);
        int good = 1;
        usImage next;
        for (int k = 2; k <= m_count; k++)
        {
            if (StartingFrame(series, k))
                return SERIES_CANCELLED;
            bool failed = m_camera->Capture(durationMs, next, false);
            if (m_cancelled)
                return SERIES_CANCELLED;
            // Frames that are left out count as taken too, so the gauge still reaches its end.
            ++m_taken;
            if (failed || next.Size != frame.Size || !next.Pixels)
            {
                Debug.AddLine("dark frame #%d of %d ms left out", k, durationMs);
                continue;
            }
            for (int i = 0; i < frame.NPixels; i++)
                sums[i] += next.Pixels[i];
            good++;
        }
        // The divisor is the number of frames really added, so a missing frame does not darken the
        // result. It starts at 1 and can't be zero. The fraction is dropped: a sum of 302 over 3
        // frames gives 100.
        for (int i = 0; i < frame.NPixels; i++)
            frame.Pixels[i] = static_cast<unsigned short>(sums[i] / good);
        frame.ExposureMs = durationMs;
        frame.StackCount = good;
        frame.Subframe = wxRect();
        return SERIES_OK;
    }

    // Frame `frame` (from 1) of series `series` is about to be taken: the dialog shows it
    // from now on. True when the run is to stop instead.
    bool StartingFrame(int series, int frame)
    {
        m_position = series * POSITION_BASE + frame;
        return Serve();
    }

    // Lets the dialog serve its events when the frames are taken on the GUI thread; true
    // when the run has been cancelled.
    bool Serve()
    {
        // The hook is empty on a worker thread, where only the flag is read. On the GUI thread it
        // runs first, so a Stop click served by it is seen at once.
        if (betweenFrames)
            betweenFrames();
        return m_cancelled;
    }

    // The series (from 0) and the frame (from 1) being taken, read together.
    void Position(int &series, int &frame) const
    {
        // Undoes the packing of StartingFrame: series 2, frame 3 is stored as 2 x 65536 + 3 =
        // 131075, and division and remainder give back 2 and 3. One atomic word keeps the reader
        // from pairing a new series with the frame number of the old one. Frame numbers must stay
        // below 65536.
        int p = m_position;
        series = p / POSITION_BASE;
        frame = p % POSITION_BASE;
    }
    int FramesTaken() const { return m_taken; }
    int FailedSeries() const { return m_failedSeries; }
    bool Cancelled() const { return m_cancelled; }
    bool Analysing() const { return m_analysing; }
    const std::vector<int> &Durations() const { return m_durations; }

    // Filled by BuildMasters and saved by Start. It is not guarded, so the GUI thread must leave
    // it alone until the body has returned.
    MasterDarks masters;
    // Set only when the GUI thread takes the frames itself: serves the dialog between frames.
    std::function<void()> betweenFrames;

private:
    // Borrowed: the task does not delete the camera, which must stay alive for the whole run.
    GuideCamera *m_camera;
    std::vector<int> m_durations;
    int m_count;
    bool m_buildFiltered;
    std::atomic<int> m_interrupt{0};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_analysing{false};
    static constexpr int POSITION_BASE = 1 << 16;
    std::atomic<int> m_position{0}; // series x POSITION_BASE + frame, one word for the reader
    std::atomic<int> m_taken{0};
    // -1 means that no series has failed, since 0 is a valid index.
    std::atomic<int> m_failedSeries{-1};
};

wxBEGIN_EVENT_TABLE(DarksDialog, wxDialog)
    EVT_CLOSE(DarksDialog::OnClose)
wxEND_EVENT_TABLE()

DarksDialog::DarksDialog(wxWindow *parent, bool darkLibraryMode)
    : wxDialog(parent, wxID_ANY, _("Build Dark Library"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX),
      m_darkLibraryMode(darkLibraryMode)
{
    wxArrayString labels;
    MyFrame::ExposureDurationLabels(labels);
    MyFrame::ExposureDurationValues(m_expValues);
    // Without "Auto": index 0 is the shortest duration.
    for (size_t i = 1; i < labels.size(); i++)
        m_expStrings.Add(labels[i]);
    // The "Auto" value goes as its label did, so that both lists keep the same order. Start uses
    // the selection of a combo box directly as an index into m_expValues.
    if (!m_expValues.empty())
        m_expValues.erase(m_expValues.begin());

    wxBoxSizer *vSizer = new wxBoxSizer(wxVERTICAL);
    if (darkLibraryMode)
    {
        wxStaticBoxSizer *box = new wxStaticBoxSizer(wxVERTICAL, this, _("Dark Library"));
        wxFlexGridSizer *table = new wxFlexGridSizer(2, 4, 5, 15);
        m_minExp = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, m_expStrings,
                                  wxCB_READONLY);
        m_maxExp = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, m_expStrings,
                                  wxCB_READONLY);
        m_minExp->SetToolTip(_("Minimum exposure time for darks. Choose a value corresponding to the shortest camera "
                               "exposure you will use for guiding."));
        m_maxExp->SetToolTip(_("Maximum exposure time for darks. Choose a value corresponding to the longest camera "
                               "exposure you will use for guiding."));
        // A stored text that is not one of the labels falls back to the default.
        auto select = [this](wxComboBox *combo, const wxString &stored, const wxString &def) {
            int i = m_expStrings.Index(stored);
            combo->SetSelection(i != wxNOT_FOUND ? i : m_expStrings.Index(def));
        };
        select(m_minExp, pConfig->Profile.GetString("/camera/darks_min_exptime", DefaultMinExposure()),
               DefaultMinExposure());
        select(m_maxExp, pConfig->Profile.GetString("/camera/darks_max_exptime", DefaultMaxExposure()),
               DefaultMaxExposure());
        // The limits of the control are repeated for the stored value, so it is always started
        // with a number it accepts.
        m_frameCount = new qor::WholeSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(72, -1),
                                      wxSP_ARROW_KEYS, 1, 20, ClampedInt("/camera/darks_num_frames", 5, 1, 20));
        m_frameCount->SetToolTip(_("Number of dark frames for each exposure time"));
        AddLabeledTableRow(this, table, _("Min Exposure Time"), m_minExp);
        AddLabeledTableRow(this, table, _("Max Exposure Time"), m_maxExp);
        AddLabeledTableRow(this, table, _("Frames to take for each \n exposure time"), m_frameCount);
        box->Add(table);
        vSizer->Add(box, wxSizerFlags().Border(wxALL, 10));
    }
    else
    {
        SetTitle(_("Acquire Master Dark Frames for Bad Pixel Map Calculation"));
        wxStaticBoxSizer *box = new wxStaticBoxSizer(wxVERTICAL, this, _("Dark Frame Settings"));
        wxFlexGridSizer *table = new wxFlexGridSizer(2, 4, 5, 15);
        // Whole seconds here; Start turns them into milliseconds.
        m_dmapExposure = new qor::WholeSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(72, -1),
                                        wxSP_ARROW_KEYS, 5, 15, ClampedInt("/camera/dmap_exptime", 15, 5, 15));
        m_dmapExposure->SetToolTip(_("Exposure time for building defect map"));
        m_frameCount = new qor::WholeSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(72, -1),
                                      wxSP_ARROW_KEYS, 5, 25, ClampedInt("/camera/dmap_num_frames", 25, 5, 25));
        // GTK draws no arrows in less than a spin's best width.
        qor::FitWidthToBest(m_dmapExposure, 72);
        qor::FitWidthToBest(m_frameCount, 72);
        m_frameCount->SetToolTip(_("Number of exposures for building defect map"));
        AddLabeledTableRow(this, table, _("Exposure Time"), m_dmapExposure);
        AddLabeledTableRow(this, table, _("Number of Exposures"), m_frameCount);
        box->Add(table);
        vSizer->Add(box, wxSizerFlags().Border(wxALL, 10));
    }

    // 72 pixels at least, and as wide as GTK needs to draw the buttons beside the digits.
    for (wxSpinCtrl *spin : {m_frameCount, m_dmapExposure})
        if (spin)
            qor::FitWidthToBest(spin, 72);

    wxBoxSizer *noteRow = new wxBoxSizer(wxHORIZONTAL);
    noteRow->Add(new wxStaticText(this, wxID_ANY, _("Notes: ")), wxSizerFlags().Centre().Border(wxALL, 5));
    int width = GetTextExtent("M").GetWidth() * 38;
    m_notes = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(width, -1));
    m_notes->SetMaxLength(MAX_NOTE);
    m_notes->SetToolTip(_("Free-form note, included in FITs header for each dark frame; max length=65"));
    // The length limit holds for typing, not for SetValue, so a longer stored note is cut here.
    m_notes->SetValue(pConfig->Profile.GetString("/camera/darks_note", wxEmptyString).Left(MAX_NOTE));
    noteRow->Add(m_notes, wxSizerFlags(1).Border(wxALL, 5));
    vSizer->Add(noteRow, wxSizerFlags().Border(wxALL, 5));

    // The range of 100 lasts only until Start sets it to the number of frames in the run.
    m_progress = new wxGauge(this, wxID_ANY, 100);
    m_progress->Enable(false);
    vSizer->Add(m_progress, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 60));

    wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
    m_resetButton = new wxButton(this, wxID_ANY, _("Reset"));
    m_resetButton->SetToolTip(_("Reset all parameters to application defaults"));
    m_startButton = new wxButton(this, wxID_ANY, _("Start"));
    // One button with two duties: it leaves the dialog when idle and stops the run otherwise.
    // Start and FinishRun change its label to match.
    m_stopButton = new wxButton(this, wxID_ANY, _("Cancel"));
    buttons->Add(m_resetButton, wxSizerFlags().Border(wxALL, 10));
    buttons->Add(m_startButton, wxSizerFlags().Border(wxALL, 10));
    buttons->Add(m_stopButton, wxSizerFlags().Border(wxALL, 10));
    vSizer->Add(buttons, wxSizerFlags().Centre());

    m_statusBar = new wxStatusBar(this, wxID_ANY, 0);
    m_statusBar->SetFieldsCount(1);
    vSizer->Add(m_statusBar, wxSizerFlags().Expand());

    m_resetButton->Bind(wxEVT_BUTTON, &DarksDialog::OnReset, this);
    m_startButton->Bind(wxEVT_BUTTON, &DarksDialog::OnStart, this);
    m_stopButton->Bind(wxEVT_BUTTON, &DarksDialog::OnCancel, this);
    // The dialog is the timer's owner, so the ticks arrive at OnProgressTimer on the GUI thread.
    m_progressTimer = new wxTimer(this);
    Bind(wxEVT_TIMER, &DarksDialog::OnProgressTimer, this);

    SetSizerAndFit(vSizer);
    ShowStatus(_("Set your parameters, click 'Start' to begin"), false);
}

DarksDialog::~DarksDialog()
{
    delete m_progressTimer;
}

bool DarksDialog::RunInProgress()
{
    return s_runInProgress;
}

// The text must equal one of the exposure labels, because it is looked up among them. Without a
// match the box has no selection, and Start then refuses to run.
wxString DarksDialog::DefaultMinExposure()
{
    return PrimaryIsAO() ? "0.1 s" : "1.0 s";
}

wxString DarksDialog::DefaultMaxExposure()
{
    return PrimaryIsAO() ? "2.5 s" : "6.0 s";
}

wxString DarksDialog::StatusText() const
{
    return m_statusBar->GetStatusText(0);
}

void DarksDialog::ShowStatus(const wxString &msg, bool append)
{
    if (append)
    {
        // Appends to the last text set without appending, not to what is on display. So "Taking
        // dark frame #2" takes the place of "#1" behind the same series text instead of piling up.
        m_statusBar->SetStatusText(s_statusText + " " + msg);
    }
    else
    {
        m_statusBar->SetStatusText(msg);
        s_statusText = msg;
    }
    Debug.Write(wxString::Format("Status: %s\n", m_statusBar->GetStatusText(0)));
}

// Changes the controls only; the profile keeps its old values until the next Start saves them.
void DarksDialog::Reset()
{
    if (m_darkLibraryMode)
    {
        m_minExp->SetSelection(m_expStrings.Index(DefaultMinExposure()));
        m_maxExp->SetSelection(m_expStrings.Index(DefaultMaxExposure()));
        m_frameCount->SetValue(5);
    }
    else
    {
        m_dmapExposure->SetValue(15);
        m_frameCount->SetValue(25);
        m_notes->Clear();
    }
}

void DarksDialog::OnReset(wxCommandEvent &)
{
    Reset();
}

// Start calls this before its checks, so the choices are kept even when the run is then refused.
void DarksDialog::SaveProfileInfo()
{
    if (m_darkLibraryMode)
    {
        pConfig->Profile.SetString("/camera/darks_min_exptime", m_minExp->GetValue());
        pConfig->Profile.SetString("/camera/darks_max_exptime", m_maxExp->GetValue());
        pConfig->Profile.SetInt("/camera/darks_num_frames", m_frameCount->GetValue());
    }
    else
    {
        pConfig->Profile.SetInt("/camera/dmap_exptime", m_dmapExposure->GetValue());
        pConfig->Profile.SetInt("/camera/dmap_num_frames", m_frameCount->GetValue());
    }
    pConfig->Profile.SetString("/camera/darks_note", m_notes->GetValue());
}

void DarksDialog::OnStart(wxCommandEvent &)
{
    Start();
}

bool DarksDialog::StopCapture()
{
    if (!pFrame || !pFrame->CaptureActive)
        return true;
    Debug.AddLine("Darks: stopping the capture loop before taking darks");
    pFrame->StopCapturing();
    // Allows the exposure in progress to end, then the camera's timeout, then one second more.
    // With an exposure of 2000 ms and no camera that is 2000 + 5000 + 1000 = 8000 ms.
    int waitMs = pFrame->EffectiveExposureDuration() + (pCamera ? pCamera->TimeoutMs : 5000) + 1000;
    // pFrame is read again at each poll, since events are served during the wait; a frame window
    // that is gone counts as stopped.
    return qor::WaitWhileYielding([] { return !pFrame || !pFrame->CaptureActive; }, waitMs, 20);
}

void DarksDialog::ShowSeriesStatus(int seriesIndex, int frame)
{
    // The series text is written once per series, as the base to which the frame numbers are
    // appended.
    if (seriesIndex != m_shownSeries)
    {
        m_shownSeries = seriesIndex;
        if (m_darkLibraryMode)
        {
            int d = m_task->Durations()[seriesIndex];
            // Durations under a second are shown in milliseconds: 500 gives "500 mSec", 2500 gives
            // "2.5 sec".
            if (d < 1000)
                ShowStatus(wxString::Format(_("Building master dark at %d mSec:"), d), false);
            else
                ShowStatus(wxString::Format(_("Building master dark at %.1f sec:"), d / 1000.0), false);
        }
        // Forces the frame text to be written again. With one frame per exposure time the number
        // stays 1 from series to series and would otherwise seem unchanged.
        m_shownFrame = -1;
    }
    if (frame != m_shownFrame)
    {
        m_shownFrame = frame;
        ShowStatus(_("Taking dark frame") + wxString::Format(" #%d", frame), true);
    }
}

void DarksDialog::OnProgressTimer(wxTimerEvent &)
{
    ShowProgress();
}

void DarksDialog::ShowProgress()
{
    // There is no task outside TakeDarks, so a late timer tick ends here.
    if (!m_task)
        return;
    if (m_task->Analysing())
    {
        // Frames are numbered from 1, so 0 is free to mean that the analysis text is already
        // shown. It keeps the text from being written again at each tick.
        if (m_shownFrame != 0)
            ShowStatus(_("Analyzing master dark..."), false);
        m_shownFrame = 0;
    }
    else if (!m_cancelling)
    {
        // Skipped while cancelling, so that "Cancelling..." stays readable. A frame number of 0
        // means that the first frame has not begun.
        int series, frame;
        m_task->Position(series, frame);
        if (frame > 0)
            ShowSeriesStatus(series, frame);
    }
    m_progress->SetValue(std::min(m_task->FramesTaken(), m_progress->GetRange()));
    m_progress->Update();
}

// Returns true when the run failed or was cancelled; the caller asks the task which it was.
bool DarksDialog::TakeDarks(const std::shared_ptr<DarkRunTask> &task)
{
    // The member lets the event handlers reach the task during the run. Start holds a shared
    // pointer of its own and reads the results after the member is reset.
    m_task = task;
    // -1 matches no real series or frame, so the first status is always written.
    m_shownSeries = -1;
    m_shownFrame = -1;
    ShowProgress();
    bool failed;
    if (pCamera->HasNonGuiCapture())
    {
        // The worker does not touch the controls. The timer polls its counters every 100 ms
        // instead.
        m_progressTimer->Start(100);
        failed = task->Run();
        m_progressTimer->Stop();
    }
    else
    {
        // This camera may only be used on the GUI thread: the frames are taken here, and the
        // dialog (its Stop button, gauge and status) is served between them.
        task->betweenFrames = [this] {
            ShowProgress();
            qor::SafeYield();
        };
        failed = task->TakeAll();
        // The hook captures this dialog, and the task lives on in Start, so the hook is dropped as
        // soon as the frames are taken.
        task->betweenFrames = nullptr;
    }
    // One last update before the task is let go, as the final frames may have come in since the
    // previous one.
    ShowProgress();
    m_task.reset();
    return failed;
}

// Returns only when the run is over, but events are served meanwhile, so m_running turns away a
// second start during the run.
void DarksDialog::Start()
{
    if (m_running)
        return;
    SaveProfileInfo();

    if (!pCamera || !pCamera->Connected)
    {
        ShowStatus(_("Please connect to a camera first"), false);
        return;
    }
    int i0 = 0, i1 = 0;
    if (m_darkLibraryMode)
    {
        i0 = m_minExp->GetSelection();
        i1 = m_maxExp->GetSelection();
        // Equal limits are allowed and give a single exposure time.
        if (i0 == wxNOT_FOUND || i1 == wxNOT_FOUND || i0 > i1)
        {
            ShowStatus(_("Choose a minimum exposure time no longer than the maximum"), false);
            return;
        }
    }
    // Two threads must never use one camera: the loop ends before the first dark.
    if (!StopCapture())
    {
        ShowStatus(_("Capture could not be stopped; stop looping and click 'Start' again"), false);
        return;
    }

    m_startButton->Enable(false);
    m_resetButton->Enable(false);
    m_stopButton->SetLabel(_("Stop"));
    m_running = true;
    m_cancelling = false;
    s_runInProgress = true;
    // Lets the disabled buttons and the new label be painted before the run occupies the dialog.
    qor::SafeYield();

    // With a shutter the camera makes its own darkness until FinishRun resets the flag. Without
    // one the run waits here until the user has answered the message.
    if (pCamera->HasShutter)
        pCamera->ShutterClosed = true;
    else
        wxMessageBox(_("Cover guide scope"), _("Message"), wxOK, this);

    m_progress->SetValue(0);
    int n = m_frameCount->GetValue();
    std::vector<int> durations;
    if (m_darkLibraryMode)
    {
        // Both ends are included: selections 2 and 4 give three exposure times.
        for (int i = i0; i <= i1; i++)
            durations.push_back(m_expValues[i]);
    }
    else
    {
        ShowStatus(_("Taking darks to compute defect map: "), false);
        durations.push_back(m_dmapExposure->GetValue() * 1000);
    }
    // One step per frame: three exposure times of 5 frames give a range of 15. The lower limit of
    // 1 keeps the range from being zero.
    m_progress->SetRange(std::max(1, static_cast<int>(durations.size()) * n));

    auto task = std::make_shared<DarkRunTask>(this, pCamera, durations, n, !m_darkLibraryMode);
    bool failed = TakeDarks(task);
    wxString closingText;
    bool completed = false;

    // The order of these tests matters. A cancelled run and a failed series also return true from
    // TakeAll, so the plain `failed` test comes after them and is left with failures such as that
    // of the filtered master dark.
    if (task->Cancelled())
    {
        ShowStatus(_("Operation cancelled"), false);
    }
    else if (task->FailedSeries() >= 0)
    {
        // Durations are kept in milliseconds, so 500 is reported as "0.5 s dark FAILED", behind
        // the text of its series.
        ShowStatus(wxString::Format(_("%.1f s dark FAILED"), durations[task->FailedSeries()] / 1000.0), true);
    }
    else if (failed)
    {
        ShowStatus(_("Dark frames could not be taken"), false);
    }
    else if (m_darkLibraryMode)
    {
        ShowStatus(_("Dark frames complete"), true);
        // True means that saving failed, as with the other calls here that report errors. The
        // library is switched on only after it has been saved.
        if (pFrame->SaveDarkLibrary(m_notes->GetValue()))
        {
            ShowStatus(_("Dark library NOT saved"), false);
        }
        else
        {
            pFrame->SetUseDarkLibrary(true);
            closingText = _("dark library built");
            ShowStatus(closingText, false);
            completed = true;
        }
    }
    else
    {
        ShowStatus(_("Dark frames complete"), true);
        if (task->masters.Save(pConfig->m_currentProfileId, m_notes->GetValue()))
        {
            ShowStatus(_("Master dark data files NOT saved"), false);
        }
        else
        {
            closingText = _("Master dark data files built");
            ShowStatus(closingText, false);
            completed = true;
        }
    }
    // The outcomes above all meet here, so the controls and flags set at the start of the run are
    // put back whether it succeeded or not.
    FinishRun(completed, closingText);
}

void DarksDialog::FinishRun(bool completed, const wxString &closingText)
{
    m_startButton->Enable(true);
    m_resetButton->Enable(true);
    if (pFrame)
        pFrame->UpdateDarksMenuItems();
    if (pCamera)
        pCamera->ShutterClosed = false;
    // The flags are cleared before the closing message opens, so RunInProgress already answers
    // false while the message waits for the user.
    m_running = false;
    m_cancelling = false;
    s_runInProgress = false;
    m_stopButton->SetLabel(_("Cancel"));
    if (!completed)
    {
        // After a failure or a cancel the dialog stays open, ready for another start, with its
        // status text still telling the reason.
        m_progress->SetValue(0);
        return;
    }
    wxString text = closingText;
    if (pCamera && !pCamera->HasShutter)
        text = _("Uncover guide scope") + "\n\n" + text;
    wxMessageBox(wxString::Format(_("Operation complete: %s"), text), _("Message"), wxOK, this);
    // EndModal is valid only for a modal dialog. Otherwise just the return code is recorded, and
    // the dialog stays on screen.
    if (IsModal())
        EndModal(DARKS_DIALOG_COMPLETE);
    else
        SetReturnCode(DARKS_DIALOG_COMPLETE);
}

void DarksDialog::OnCancel(wxCommandEvent &)
{
    if (m_running)
    {
        // Set before the status text, so the next progress update does not write a frame number
        // over it. The dialog isn't closed here, because Start is still at work further up the
        // call stack.
        m_cancelling = true;
        if (m_task)
            m_task->RequestCancel();
        ShowStatus(_("Cancelling..."), false);
        return;
    }
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

void DarksDialog::OnClose(wxCloseEvent &evt)
{
    // Closing during a run stops it first; the dialog then stays until the run has ended.
    if (m_running)
    {
        if (m_task)
            m_task->RequestCancel();
        m_cancelling = true;
        if (evt.CanVeto())
        {
            // The user has to close the dialog again once the run has ended; the vetoed close is
            // not repeated.
            evt.Veto();
            return;
        }
    }
    // Passes the event on to the default handling, without which the dialog would ignore the
    // close.
    evt.Skip();
}
