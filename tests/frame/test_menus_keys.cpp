// Keys typed on the shown main frame, through the window system: the frame's key hook, the
// menu's plain-letter shortcut and the accelerator table must not act twice or swallow text.
#include <gtest/gtest.h>

#include <wx/eventfilter.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"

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
    void SetUp() override
    {
        RoadTest::SetUp();
        m_frame->Show();
        m_frame->Raise();
    }
    bool Focus(wxWindow *win)
    {
        win->SetFocus();
        return PumpUntil([win] { return wxWindow::FindFocus() == win; }, 30000);
    }
    void Type(int key, int modifiers = wxMOD_NONE)
    {
        released.awaited = wxToupper(key);
        released.seen = false;
        wxUIActionSimulator sim;
        sim.Char(key, modifiers);
        EXPECT_TRUE(PumpUntil([&] { return released.seen; })) << "key " << key << " never released";
    }

    KeyReleaseWatch released;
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

    // The accelerator table: Ctrl+L loops, Ctrl+S stops.
    UseManualClock();
    ConnectEquipment();
    ASSERT_TRUE(m_frame->SetExposureDuration(1000));
    ASSERT_TRUE(Focus(guider));
    Type('L', wxMOD_CONTROL);
    EXPECT_TRUE(m_frame->CaptureActive);
    Type('S', wxMOD_CONTROL);
    EXPECT_TRUE(WaitForIdle());
}

} // namespace
