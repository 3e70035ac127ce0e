// Keys typed on the shown main frame, through the window system: the frame's key hook, the
// menu's plain-letter shortcut and the accelerator table must not act twice or swallow text.
#include <gtest/gtest.h>

#include <functional>

#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/infobar.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "cameras/camera.h"
#include "core/configstore.h"
#include "frame/myframe.h"
#include "frame/target.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"
#include "tools/gear_dialog.h"

using namespace qortest;

namespace {

// Notes the release of the key a test typed: it comes after the window has handled the press,
// so a test waits for it rather than for a while.
class KeyReleaseWatch : public wxEventFilter
{
public:
    KeyReleaseWatch() { wxEvtHandler::AddFilter(this); }
    ~KeyReleaseWatch() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent &event) override
    {
        if (event.GetEventType() == wxEVT_KEY_UP && static_cast<wxKeyEvent &>(event).GetKeyCode() == awaited)
            seen = true;
        return Event_Skip;
    }
    int awaited = 0;
    bool seen = false;
};

class KeyTest : public RoadTest
{
protected:
    KeyTest() { m_buildInSetUp = false; }
    void SetUp() override
    {
        RoadTest::SetUp();
        // The equipment dialog connects the simulator and the on-camera mount when asked.
        pConfig->Profile.SetString("/camera/LastMenuChoice", "Simulator");
        pConfig->Profile.SetString("/scope/LastMenuChoice", "On-camera");
        BuildFrame();
        m_frame->Show();
        m_frame->Raise();
    }
    bool Focus(wxWindow *win)
    {
        win->SetFocus();
        return PumpUntil([win] { return wxWindow::FindFocus() == win; }, 30000);
    }
    // Waits for the key's release, or, for a key whose command disables the windows while it
    // runs (so the release reaches none of them), for what the command does.
    void Type(int key, int modifiers = wxMOD_NONE, std::function<bool()> done = {})
    {
        released.awaited = wxToupper(key);
        released.seen = false;
        wxUIActionSimulator sim;
        sim.Char(key, modifiers);
        if (done)
            EXPECT_TRUE(PumpUntil(done)) << "key " << key << " did not do its command";
        else
            EXPECT_TRUE(PumpUntil([&] { return released.seen; })) << "key " << key << " never released";
    }

    KeyReleaseWatch released;
    static bool ShiftHeld(wxKeyCode key) { return key == WXK_SHIFT; }
};

// One test, so no two of these compete for the keyboard focus of the shared display.
TEST_F(KeyTest, BookmarkKeyAndAccelerators)
{
    Guider *guider = m_frame->pGuider;
    if (!Focus(guider))
        GTEST_SKIP() << "the display gives no keyboard focus here";
    ASSERT_TRUE(guider->GetBookmarksShown());
    Type('b');
    EXPECT_FALSE(guider->GetBookmarksShown()) << "toggled twice, or not at all";
    Type('b');
    EXPECT_TRUE(guider->GetBookmarksShown());

    // In a watched text field the letter is typed and no bookmark command runs.
    wxTextCtrl *notes = new wxTextCtrl(m_frame->GetAuiManager().GetPane("Guider").window, wxID_ANY);
    m_frame->WatchTextCtrlFocus(notes);
    ASSERT_TRUE(Focus(notes));
    Type('b');
    Type('B', wxMOD_SHIFT);
    EXPECT_EQ(notes->GetValue(), "bB");
    EXPECT_TRUE(guider->GetBookmarksShown());
    EXPECT_TRUE(guider->Bookmarks().empty());

    // Back on the display the letter is a command again.
    ASSERT_TRUE(Focus(guider));
    Type('b');
    EXPECT_FALSE(guider->GetBookmarksShown());
    notes->Destroy();

    // The accelerator table: Ctrl+L loops, Ctrl+S stops, also after the equipment was
    // connected through the hidden equipment dialog. That connect runs in the background with
    // every window disabled, which takes the keyboard focus away.
    ASSERT_TRUE(m_frame->SetExposureDuration(10));
    DialogAnswerer dialogs([](wxDialog *) { return wxID_CANCEL; });
    for (const char *how : {"Ctrl+Shift+C", "a client's set_connected"})
    {
        SCOPED_TRACE(how);
        wxString error;
        if (wxString(how) == "Ctrl+Shift+C")
        {
            // The key state is read once the keys are up again; the Shift is taken as held.
            MyFrame::KeyStateFn previous = MyFrame::SetKeyStateFn(&ShiftHeld);
            Type('C', wxMOD_CONTROL | wxMOD_SHIFT, [&] {
                return pCamera && pCamera->Connected && m_frame->IsEnabled() && wxWindow::FindFocus() == guider;
            });
            MyFrame::SetKeyStateFn(previous);
        }
        else
        {
            EXPECT_FALSE(m_frame->pEquipmentDialog->ConnectAll(&error)) << error;
        }
        ASSERT_TRUE(pCamera && pCamera->Connected);
        EXPECT_EQ(wxWindow::FindFocus(), guider);

        Type('L', wxMOD_CONTROL);
        EXPECT_TRUE(m_frame->CaptureActive) << "Ctrl+L did not loop";
        ASSERT_TRUE(WaitForFrames(1));
        Type('S', wxMOD_CONTROL, [&] { return !m_frame->CaptureActive; });
        EXPECT_TRUE(WaitForIdle()) << "Ctrl+S did not stop";
        ASSERT_EQ(dialogs.Count(), 0u) << dialogs.Titles()[0];

        ASSERT_FALSE(m_frame->pEquipmentDialog->DisconnectAll(&error)) << error;
        m_frame->RefreshButtonStates();
    }

    // Connected through the shown equipment dialog, the frame was disabled behind it and comes
    // back with no focused child; once it is active again the keys reach it.
    {
        wxWindowDisabler behindTheDialog;
    }
    ASSERT_EQ(wxWindow::FindFocus(), nullptr);
    wxActivateEvent activated(wxEVT_ACTIVATE, true, m_frame->GetId());
    activated.SetEventObject(m_frame);
    m_frame->HandleWindowEvent(activated);
    EXPECT_TRUE(PumpUntil([guider] { return wxWindow::FindFocus() == guider; }));

    // Even with no window of the frame focused, Ctrl+S is Stop only: the Save item carries no
    // shortcut of its own that would open the Save chooser.
    wxString error;
    ASSERT_FALSE(m_frame->pEquipmentDialog->ConnectAll(&error)) << error;
    ASSERT_FALSE(m_frame->StartLooping());
    ASSERT_TRUE(WaitForFrames(1));
    {
        wxWindowDisabler takesTheFocus;
    }
    {
        wxUIActionSimulator sim;
        sim.Char('S', wxMOD_CONTROL);
    }
    // The display hands key events over in order: once a key typed on the display afterwards
    // is released, Ctrl+S has been handled too, though no window had the focus to hear it.
    ASSERT_TRUE(Focus(guider));
    Type('b');
    Type('b');
    EXPECT_EQ(dialogs.Count(), 0u) << dialogs.Titles()[0];
    m_frame->StopCapturing();
    EXPECT_TRUE(WaitForIdle());
    EXPECT_EQ(m_frame->GetMenuBar()->FindItem(wxID_SAVE)->GetItemLabelText(), "Save Image...");
}

// A focused control that goes away (its pane hidden, the alert bar dismissed, the control
// destroyed) leaves the keyboard focus with the frame, so its shortcuts keep working.
TEST_F(KeyTest, ShortcutsOutliveTheFocusedControl)
{
    Guider *guider = m_frame->pGuider;
    if (!Focus(guider))
        GTEST_SKIP() << "the display gives no keyboard focus here";
    DialogAnswerer dialogs([](wxDialog *) { return wxID_CANCEL; });
    auto advancedOpens = [&] {
        size_t before = dialogs.Count();
        Type('A', wxMOD_CONTROL, [&] { return dialogs.Count() > before; });
        return dialogs.Count() > before && dialogs.Titles().back() == "Advanced setup";
    };
    auto viewTarget = [&](bool show) {
        wxCommandEvent item(wxEVT_MENU, MENU_TARGET);
        item.SetInt(show);
        m_frame->ProcessWindowEvent(item);
    };

    // The target view's "Clear" had the focus when its pane was hidden.
    viewTarget(true);
    wxWindow *clear = m_frame->pTargetWindow->FindWindow(210);
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(Focus(clear));
    viewTarget(false);
    EXPECT_TRUE(PumpUntil([guider] { return wxWindow::FindFocus() == guider; }));
    EXPECT_TRUE(advancedOpens()) << "Ctrl+A after the target pane was hidden";

    // The alert bar's action button, which dismisses the bar.
    m_frame->AlertWithButton("reminder", "Don't show\nthis again", [](long) {}, 0, wxICON_WARNING);
    wxWindow *action = m_frame->GetInfoBar()->FindWindow(BUTTON_ALERT_ACTION);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(PumpUntil([action] { return action->IsShownOnScreen(); }));
    ASSERT_TRUE(Focus(action));
    wxCommandEvent click(wxEVT_BUTTON, BUTTON_ALERT_ACTION);
    click.SetEventObject(action);
    action->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(PumpUntil([guider] { return wxWindow::FindFocus() == guider; }));
    EXPECT_TRUE(advancedOpens()) << "Ctrl+A after the alert was dismissed";

    // A focused control destroyed.
    wxButton *button = new wxButton(m_frame->GetAuiManager().GetPane("Guider").window, wxID_ANY, "gone");
    ASSERT_TRUE(Focus(button));
    button->Destroy();
    EXPECT_TRUE(PumpUntil([guider] { return wxWindow::FindFocus() == guider; }));

    // Ctrl+Q quits.
    wxWindow *frame = m_frame;
    Type('Q', wxMOD_CONTROL, [frame] {
        wxTheApp->ProcessIdle();
        return !wxTopLevelWindows.Find(frame);
    });
    if (!wxTopLevelWindows.Find(frame))
        m_frame = nullptr;
}

} // namespace
