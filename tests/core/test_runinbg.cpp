// Background tasks: the answer, the progress window, Cancel answered and ignored.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "core/clock.h"
#include "core/runinbg.h"
#include "support/fixture.h"

namespace {

// The real clock, but a test can move "now" forward to bring the progress window on early.
class JumpClock : public qor::ClockSource
{
public:
    // Adds the offset to the real steady time, so after Jump(2500) a caller sees 2.5 seconds pass
    // at once. Wall time and sleeps go through unchanged.
    int64_t SteadyMs() override { return m_real.SteadyMs() + m_offset; }
    int64_t WallSeconds() override { return m_real.WallSeconds(); }
    int64_t WallMs() override { return m_real.WallMs(); }
    void SleepMs(int64_t ms) override { m_real.SleepMs(ms); }
    void Jump(int64_t ms) { m_offset += ms; }

    explicit JumpClock(qor::ClockSource &real) : m_real(real) {}

private:
    // Not owned; the wrapped clock must outlive this one.
    qor::ClockSource &m_real;
    // Atomic so that one thread can jump while another reads the time.
    std::atomic<int64_t> m_offset{0};
};

// What the task shares with the test; it outlives the task when the task is left running.
struct TaskProbe
{
    std::mutex lock;
    std::condition_variable cv;
    // Guarded by lock and never set back, so one Release also lets later waits pass.
    bool released = false;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> destroyed{false};
    std::atomic<int> cancels{0};

    void Release()
    {
        // The flag changes under the lock, so a waiter cannot miss the signal between testing the
        // flag and going to sleep.
        std::lock_guard<std::mutex> lk(lock);
        released = true;
        cv.notify_all();
    }
};

class TestTask : public RunInBg
{
public:
    TestTask(wxWindow *parent, std::shared_ptr<TaskProbe> probe, bool blocks, bool fails)
        : RunInBg(parent, "Connect", "Connecting to Test..."), m_probe(std::move(probe)), m_blocks(blocks),
          m_fails(fails)
    {
    }
    // The flag lives in the probe, so a test can still read it once the task is gone.
    ~TestTask() override { m_probe->destroyed = true; }

    // Runs as the task's body and returns true for failure, as Run does. finished is set after the
    // error message, so a test that sees it knows the message has already been offered.
    bool Entry() override
    {
        m_probe->entered = true;
        if (m_blocks)
        {
            std::unique_lock<std::mutex> lk(m_probe->lock);
            // The condition covers a Release that came before the wait, and wake-ups without a
            // cause.
            m_probe->cv.wait(lk, [this] { return m_probe->released; });
        }
        if (m_fails)
            SetErrorMsg("no such device");
        m_probe->finished = true;
        return m_fails;
    }
    void OnCancel() override { m_probe->cancels++; }
    // A body that answers Cancel: it is released as soon as Cancel is pressed.
    bool releaseOnCancelRequest = false;
    // Called when Cancel is pressed, while OnCancel is expected just for a task that did not end
    // in time. That is why the tests count OnCancel calls alone.
    void OnCancelRequested() override
    {
        if (releaseOnCancelRequest)
            m_probe->Release();
    }

private:
    std::shared_ptr<TaskProbe> m_probe;
    bool m_blocks;
    bool m_fails;
};

ProgressWindow *FindProgressWindow()
{
    for (wxWindow *w : wxTopLevelWindows)
        if (auto *p = dynamic_cast<ProgressWindow *>(w))
            return p;
    return nullptr;
}

// Hands the click straight to the button's handler, so the cancellation has been processed when
// this returns. No real mouse input is needed.
void PressCancel(ProgressWindow *win)
{
    wxWindow *button = win->FindWindow(wxID_CANCEL);
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// Watches the screen while Run waits (its timer fires inside Run's event-loop turns) and acts
// as the user would once the progress window is up.
class Watcher : public wxTimer
{
public:
    std::function<void(ProgressWindow *)> onWindow; // called once, when the window first shows
    JumpClock *clock = nullptr;
    wxWindow *disabledCheck = nullptr;
    bool sawWindow = false;
    bool sawDisabled = false;

    void Notify() override
    {
        if (clock)
        {
            // The show delay has passed, as far as the task knows.
            clock->Jump(2500);
            // Dropped after one jump, or each tick would add another 2500 ms and also use up the
            // time a cancelled task is given to end.
            clock = nullptr;
        }
        // Remembered here because Run enables the windows again before it returns.
        if (disabledCheck && !disabledCheck->IsEnabled())
            sawDisabled = true;
        ProgressWindow *win = FindProgressWindow();
        if (win && !sawWindow)
        {
            // Set before the callback, so a tick that arrives during it cannot call it twice.
            sawWindow = true;
            if (onWindow)
                onWindow(win);
        }
    }
};

// Gives each test an active event loop, which the timers and Run's event handling need, and a
// fresh probe shared by task and test.
class RunInBgTest : public qortest::QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        m_activator = std::make_unique<wxEventLoopActivator>(&m_loop);
        probe = std::make_shared<TaskProbe>();
    }
    void TearDown() override
    {
        // Frees a body that is still blocked, for instance after a failed assertion, so its thread
        // can end.
        probe->Release();
        m_activator.reset();
        QorTest::TearDown();
    }

    std::shared_ptr<TaskProbe> probe;

private:
    wxGUIEventLoop m_loop;
    std::unique_ptr<wxEventLoopActivator> m_activator;
};

TEST_F(RunInBgTest, QuickTaskGivesItsOwnAnswerWithoutAWindow)
{
    // Neither task blocks, so Run ends before the window's delay is over.
    for (bool fails : {false, true})
    {
        SCOPED_TRACE(fails);
        auto task = std::make_shared<TestTask>(nullptr, probe, false, fails);
        Watcher watcher;
        watcher.Start(5);
        EXPECT_EQ(task->Run(), fails);
        watcher.Stop();
        EXPECT_FALSE(watcher.sawWindow);
        EXPECT_FALSE(task->IsRunning());
        EXPECT_EQ(task->GetErrorMsg(), fails ? "no such device" : "");
    }
}

TEST_F(RunInBgTest, LongTaskShowsTheWindowAndKeepsOtherWindowsDisabled)
{
    wxFrame *parent = new wxFrame(nullptr, wxID_ANY, "parent");
    parent->Show(); // the disabler leaves hidden windows alone
    auto task = std::make_shared<TestTask>(parent, probe, true, false);
    // The order matters: clock wraps the source in use now and then takes its place. The other way
    // round it would wrap itself and SteadyMs would never return.
    JumpClock clock(qor::Clock());
    qor::SetClock(&clock);
    Watcher watcher;
    watcher.clock = &clock;
    watcher.disabledCheck = parent;
    // The task is let go by the window's appearance, so Run cannot end before the window has been
    // shown.
    watcher.onWindow = [this](ProgressWindow *) { probe->Release(); };
    watcher.Start(5);

    EXPECT_FALSE(task->Run());
    watcher.Stop();
    // The global clock must stop pointing at the local one before that leaves scope.
    qor::SetClock(nullptr);
    EXPECT_TRUE(watcher.sawWindow);
    EXPECT_TRUE(watcher.sawDisabled);
    EXPECT_EQ(FindProgressWindow(), nullptr);
    EXPECT_TRUE(parent->IsEnabled());
    EXPECT_EQ(probe->cancels, 0);
    parent->Destroy();
}

TEST_F(RunInBgTest, CancelThatTheTaskOutrunsKeepsTheTasksAnswer)
{
    auto task = std::make_shared<TestTask>(nullptr, probe, true, true);
    JumpClock clock(qor::Clock());
    qor::SetClock(&clock);
    Watcher watcher;
    watcher.clock = &clock;
    watcher.onWindow = [this](ProgressWindow *win) {
        PressCancel(win);
        probe->Release(); // the task ends well within its grace period
    };
    watcher.Start(5);

    EXPECT_TRUE(task->Run());
    watcher.Stop();
    qor::SetClock(nullptr);
    EXPECT_TRUE(probe->finished);
    // The task ended in time, so its own message stays and OnCancel is not called.
    EXPECT_EQ(probe->cancels, 0);
    EXPECT_EQ(task->GetErrorMsg(), "no such device");
    EXPECT_EQ(FindProgressWindow(), nullptr);
    EXPECT_TRUE(ReadDebugLog().Contains("Canceled"));
    EXPECT_FALSE(ReadDebugLog().Contains("did not respond to cancel"));
}

TEST_F(RunInBgTest, CancelThatTheTaskIgnoresLeavesItRunningAndFails)
{
    auto task = std::make_shared<TestTask>(nullptr, probe, true, true);
    JumpClock clock(qor::Clock());
    qor::SetClock(&clock);
    Watcher watcher;
    watcher.clock = &clock;
    // Nothing releases the body here, so it stays blocked until Run gives up on it.
    watcher.onWindow = [](ProgressWindow *win) { PressCancel(win); };
    watcher.Start(5);

    EXPECT_TRUE(task->Run());
    watcher.Stop();
    qor::SetClock(nullptr);
    EXPECT_EQ(probe->cancels, 1);
    EXPECT_EQ(task->GetErrorMsg(), "The operation was canceled");
    EXPECT_TRUE(task->IsRunning());
    EXPECT_EQ(FindProgressWindow(), nullptr);
    EXPECT_TRUE(ReadDebugLog().Contains("Background thread did not respond to cancel... kill it"));

    // The owner lets go: the thread keeps the task alive until its body returns, and the
    // body's late message does not replace the cancellation's.
    std::weak_ptr<TestTask> weak = task;
    // The test lets go of its reference, yet lock still succeeds, because the running thread holds
    // one of its own.
    task.reset();
    std::shared_ptr<TestTask> again = weak.lock();
    ASSERT_NE(again, nullptr);
    probe->Release();
    // Waits at most 12000 times 5 ms, about a minute, so a stuck thread fails the test instead of
    // hanging it.
    for (int i = 0; i < 12000 && !probe->finished; ++i)
        wxMilliSleep(5);
    EXPECT_TRUE(probe->finished);
    EXPECT_EQ(again->GetErrorMsg(), "The operation was canceled");
    // Must go before the wait below: while this reference lives, the task cannot be destroyed.
    again.reset();
    for (int i = 0; i < 12000 && !probe->destroyed; ++i)
        wxMilliSleep(5);
    EXPECT_TRUE(probe->destroyed);
}

TEST_F(RunInBgTest, CancelIsPassedToTheTaskAtOnceSoItCanEndInTime)
{
    auto task = std::make_shared<TestTask>(nullptr, probe, true, true);
    // The body now ends by itself on Cancel, unlike the test above where the same press leaves it
    // blocked.
    task->releaseOnCancelRequest = true;
    JumpClock clock(qor::Clock());
    qor::SetClock(&clock);
    Watcher watcher;
    watcher.clock = &clock;
    watcher.onWindow = [](ProgressWindow *win) { PressCancel(win); };
    watcher.Start(5);

    EXPECT_TRUE(task->Run());
    watcher.Stop();
    qor::SetClock(nullptr);
    EXPECT_TRUE(probe->finished);
    EXPECT_EQ(probe->cancels, 0);
    EXPECT_FALSE(task->IsRunning());
    EXPECT_FALSE(ReadDebugLog().Contains("did not respond to cancel"));
}

} // namespace
