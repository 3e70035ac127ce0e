#include "core/runinbg.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <wx/intl.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "core/clock.h"
#include "core/debuglog.h"
#include "core/qor_assert.h"
#include "core/yield.h"

namespace {

const int kShowDelayMs = 2500; // how long a task runs before the progress window appears
const int kTickMs = 250;       // progress window pulse
const int kTurnMs = 20;        // sleep between event-loop turns while waiting
const int kGraceTurns = 50;    // turns a cancelled task gets to end by itself

std::atomic<int> s_runningBodies{0};

// What the background thread touches; it outlives Run when a task is left running.
struct BgState
{
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::mutex msgLock;
    bool abandoned = false; // under msgLock
    wxString errorMsg;      // under msgLock
};

} // namespace

class RunInBgImpl
{
public:
    RunInBgImpl(RunInBg *owner, wxWindow *parent, const wxString &title, const wxString &message)
        : m_owner(owner), m_parent(parent), m_title(title), m_message(message), m_state(std::make_shared<BgState>())
    {
    }

    // One timer tick on the GUI thread: show the window when due, pulse it, notice Cancel.
    void Tick()
    {
        // Pulsing yields, and a timer may fire inside that yield.
        if (m_inTick)
            return;
        m_inTick = true;
        if (!m_shown && qor::SteadyMs() >= m_showTime)
        {
            m_progress = new ProgressWindow(m_title, m_message, 100, m_parent);
            m_shown = true;
        }
        if (m_progress && !m_progress->Pulse())
        {
            m_canceled = true;
            Debug.AddLine("Canceled");
            delete m_progress;
            m_progress = nullptr;
            m_owner->OnCancelRequested();
        }
        m_inTick = false;
    }

    RunInBg *m_owner;
    wxWindow *m_parent;
    wxString m_title;
    wxString m_message;
    ProgressWindow *m_progress = nullptr;
    bool m_shown = false;
    bool m_canceled = false;
    bool m_inTick = false;
    int64_t m_showTime = 0;
    std::shared_ptr<BgState> m_state;
};

namespace {

class Ticker : public wxTimer
{
public:
    explicit Ticker(RunInBgImpl &impl) : m_impl(impl) {}
    void Notify() override { m_impl.Tick(); }

private:
    RunInBgImpl &m_impl;
};

void Turn()
{
    qor::SafeYield();
    qor::Clock().SleepMs(kTurnMs);
}

} // namespace

RunInBg::RunInBg(wxWindow *parent, const wxString &title, const wxString &message)
    : m_pImpl(new RunInBgImpl(this, parent, title, message))
{
}

RunInBg::~RunInBg()
{
    delete m_pImpl;
}

void RunInBg::OnCancel()
{
}

void RunInBg::OnCancelRequested()
{
}

bool RunInBg::IsRunning() const
{
    return m_pImpl->m_state->started && !m_pImpl->m_state->done;
}

int RunInBg::RunningTasks()
{
    return s_runningBodies.load();
}

wxString RunInBg::GetErrorMsg() const
{
    BgState &s = *m_pImpl->m_state;
    std::lock_guard<std::mutex> lk(s.msgLock);
    return s.errorMsg;
}

void RunInBg::SetErrorMsg(const wxString &msg)
{
    BgState &s = *m_pImpl->m_state;
    std::lock_guard<std::mutex> lk(s.msgLock);
    if (!s.abandoned)
        s.errorMsg = msg;
}

bool RunInBg::Run()
{
    RunInBgImpl &d = *m_pImpl;
    std::shared_ptr<BgState> state = d.m_state;
    // The thread holds this so that a task left running is not freed under it.
    std::shared_ptr<RunInBg> keepAlive = weak_from_this().lock();
    QOR_ASSERT(keepAlive);

    wxBeginBusyCursor();
    if (d.m_parent)
        d.m_parent->SetCursor(wxCursor(wxCURSOR_WAIT));
    // Disabling a window takes the keyboard focus from it for good (GTK drops the focus of an
    // insensitive window), and a frame left without one has lost its keyboard shortcuts: the
    // window that had the focus gets it back afterwards.
    wxWeakRef<wxWindow> focused(wxWindow::FindFocus());
    std::optional<wxWindowDisabler> disabler(std::in_place);

    bool result = true;
    std::thread thread;
    state->started = true;
    try
    {
        ++s_runningBodies;
        thread = std::thread([this, keepAlive, state] {
            bool failed = Entry();
            state->failed = failed;
            state->done = true;
            --s_runningBodies;
        });
    }
    catch (const std::system_error &)
    {
        --s_runningBodies;
        state->done = true;
        Debug.AddLine("Background thread could not be started");
        SetErrorMsg(_("The operation could not be started"));
    }

    if (thread.joinable())
    {
        d.m_showTime = qor::SteadyMs() + kShowDelayMs;
        Ticker ticker(d);
        ticker.Start(kTickMs);
        while (!state->done && !d.m_canceled)
            Turn();
        ticker.Stop();

        bool leftRunning = false;
        if (d.m_canceled && !state->done)
        {
            for (int i = 0; i < kGraceTurns && !state->done; ++i)
                Turn();
            if (!state->done)
            {
                Debug.AddLine("Background thread did not respond to cancel... kill it");
                OnCancel();
                if (keepAlive)
                {
                    // Killing it would leave its locks held; it goes on alone instead.
                    {
                        std::lock_guard<std::mutex> lk(state->msgLock);
                        state->errorMsg = _("The operation was canceled");
                        state->abandoned = true;
                    }
                    thread.detach();
                    leftRunning = true;
                }
                else
                {
                    // Nothing keeps this task alive once Run returns, so it must end first.
                    qor::WaitWhileYielding([&state] { return state->done.load(); }, -1, kTurnMs);
                }
            }
        }

        if (d.m_progress)
        {
            delete d.m_progress;
            d.m_progress = nullptr;
        }

        if (!leftRunning)
        {
            thread.join();
            result = state->failed;
        }
    }

    if (d.m_parent)
        d.m_parent->SetCursor(wxCursor(wxCURSOR_ARROW));
    disabler.reset();
    if (focused && focused->IsShownOnScreen() && focused->IsEnabled())
        focused->SetFocus();
    wxEndBusyCursor();
    return result;
}

ProgressWindow::ProgressWindow(const wxString &title, const wxString &message, int maximum, wxWindow *parent)
    : wxProgressDialog(title, message, maximum, parent, wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_SMOOTH)
{
}

ConnectCameraInBg::ConnectCameraInBg(wxWindow *parent) : RunInBg(parent, _("Connect"), _("Connecting to Camera..."))
{
}

ConnectMountInBg::ConnectMountInBg(wxWindow *parent) : RunInBg(parent, _("Connect"), _("Connecting to Mount..."))
{
}
