// The frame's alert bar and status bar, fed from the GUI thread and from other threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <wx/button.h>
#include <wx/infobar.h>
#include <wx/arrstr.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include "core/configstore.h"
#include "core/host_alert.h"
#include "frame/frame_test_support.h"
#include "frame/myframe.h"
#include "guiding/guider.h"

namespace {

// Drives the frame's alert bar and status bar as the program does, then reads the widgets and the
// debug log back. Calls from a worker thread are only queued, so those tests join the worker,
// check that nothing has changed yet, and then pump events until the text appears. Button tests
// send click events straight to the bar's buttons and watch two static callbacks. The last tests
// compare the sizes of the bar's children with their best sizes, as layout depends on the room
// beside the guider display.
class FrameAlertTest : public qortest::FrameTest
{
};

using qortest::PumpUntil;

// Returns the label of the first static text among the bar's children, or an empty string when
// there is none, so callers can poll it before an alert has been shown.
wxString InfoBarText(MyFrame *frame)
{
    for (wxWindow *child : frame->GetInfoBar()->GetChildren())
        if (auto *text = dynamic_cast<wxStaticText *>(child))
            return text->GetLabel();
    return wxEmptyString;
}

// Processes the event synchronously, so the effects of the click can be checked as soon as this
// returns. The ASSERT leaves only this helper: with a missing button the test is marked failed but
// its caller carries on.
void ClickAlertButton(MyFrame *frame, int id)
{
    wxWindow *button = frame->GetInfoBar()->FindWindow(id);
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// Each callback records its argument here. The values outlive a test, so a test that reads them
// first resets them to -1, which no alert passes as its argument.
long s_actionA = -1;
long s_actionB = -1;
void ActionA(long arg) { s_actionA = arg; }
void ActionB(long arg) { s_actionB = arg; }

TEST_F(FrameAlertTest, AlertsFromOtherThreadsArriveThroughTheEventQueue)
{
    std::thread worker([] {
        pFrame->Alert("camera lost", wxICON_ERROR);
        qor::RaiseAlert("driver says hello", wxICON_INFORMATION);
    });
    worker.join();
    // Joining proves that both calls have returned, not that they were shown: this thread has not
    // dispatched any events since.
    EXPECT_NE(InfoBarText(m_frame), "driver says hello");

    EXPECT_TRUE(qortest::PumpUntil([&] { return InfoBarText(m_frame) == "driver says hello"; }));
    EXPECT_EQ(m_frame->GetInfoBar()->GetButtonCount(), 0u);
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("Alert: camera lost"));
    EXPECT_TRUE(log.Contains("Alert: driver says hello"));

    // Once the frame is gone, core alerts go to the debug log again.
    ASSERT_TRUE(CloseFrame());
    qor::RaiseAlert("nobody to show it", wxICON_WARNING);
    EXPECT_TRUE(ReadDebugLog().Contains("Alert: nobody to show it"));
}

TEST_F(FrameAlertTest, ActionButtonCallsTheShownAlertsCallback)
{
    s_actionA = s_actionB = -1;
    m_frame->AlertWithButton("first", "Do A", &ActionA, 7, wxICON_WARNING);
    m_frame->AlertWithButton("second", "Do B", &ActionB, 9, wxICON_WARNING);
    wxInfoBarGeneric *bar = m_frame->GetInfoBar();
    EXPECT_EQ(InfoBarText(m_frame), "second");
    // Two buttons, not four: the second alert replaces the buttons of the first as well as its
    // text.
    EXPECT_EQ(bar->GetButtonCount(), 2u);
    EXPECT_TRUE(bar->HasButtonId(BUTTON_ALERT_ACTION));
    EXPECT_TRUE(bar->HasButtonId(BUTTON_ALERT_CLOSE));
    EXPECT_EQ(bar->FindWindow(BUTTON_ALERT_ACTION)->GetLabel(), "Do B");

    ClickAlertButton(m_frame, BUTTON_ALERT_ACTION);
    EXPECT_EQ(s_actionA, -1); // replaced alerts never act
    EXPECT_EQ(s_actionB, 9);
    EXPECT_FALSE(bar->IsShown());

    // "Close" only dismisses.
    m_frame->AlertWithButton("third", "Do A", &ActionA, 3, wxICON_WARNING);
    ClickAlertButton(m_frame, BUTTON_ALERT_CLOSE);
    EXPECT_EQ(s_actionA, -1);
    EXPECT_FALSE(bar->IsShown());

    // A plain alert takes the buttons away again.
    m_frame->Alert("plain");
    EXPECT_EQ(bar->GetButtonCount(), 0u);
    EXPECT_TRUE(bar->IsShown());
}

TEST_F(FrameAlertTest, DarksReminderSwitchIsPerProfile)
{
    int first = pConfig->m_currentProfileId;
    // The key contains the current profile's id, so for profile 1 it is
    // "/Confirm/1/DarksWarningEnabled".
    EXPECT_EQ(MyFrame::DarksWarningEnabledKey(), wxString::Format("/Confirm/%d/DarksWarningEnabled", first));
    MyFrame::SuppressDarksWarning(0);
    EXPECT_FALSE(pConfig->Global.GetBoolean(MyFrame::DarksWarningEnabledKey(), true));

    pConfig->m_currentProfileId = first + 1;
    // The default passed here is true, so a profile with no stored value still has the reminder
    // on.
    EXPECT_TRUE(pConfig->Global.GetBoolean(MyFrame::DarksWarningEnabledKey(), true));
    pConfig->m_currentProfileId = first;
}

TEST_F(FrameAlertTest, StatusTextFromOtherThreadsAndTheShortLivedField)
{
    wxStatusBar *sb = m_frame->GetStatusBar();
    // Set on the GUI thread, this gives field 0 a known empty value, so the check after the join
    // shows that the worker's text is still waiting in the queue.
    m_frame->SetStatusText("", 0); // the servers' start message
    std::thread worker([] { pFrame->SetStatusText("Exposing", 0); });
    worker.join();
    EXPECT_EQ(sb->GetStatusText(0), "");
    EXPECT_TRUE(qortest::PumpUntil([&] { return sb->GetStatusText(0) == "Exposing"; }));

    // Field 1 always travels through the queue, so it shows once the current handler is done,
    // and clears itself a while later.
    m_frame->SetStatusText("Star selected", 1);
    EXPECT_EQ(sb->GetStatusText(1), "");
    EXPECT_TRUE(qortest::PumpUntil([&] { return sb->GetStatusText(1) == "Star selected"; }));
    EXPECT_TRUE(qortest::PumpUntil([&] { return sb->GetStatusText(1).empty(); }));

    m_frame->SetStatusText("Stopped.", 0);
    EXPECT_EQ(sb->GetStatusText(0), "Stopped.");
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("Status Line 0: Exposing"));
    EXPECT_TRUE(log.Contains("Status Line 1: Star selected"));
}

TEST_F(FrameAlertTest, ReplacingAlertGetsRoomForItsLinesAndButtons)
{
    wxInfoBarGeneric *bar = m_frame->GetInfoBar();
    m_frame->Alert("short", wxICON_INFORMATION);
    wxString longText;
    for (int i = 0; i < 12; ++i)
        longText += "This alert needs several lines in the bar above the guider display. ";
    m_frame->AlertWithButton(longText, "Don't show\nthis again", &ActionA, 0, wxICON_WARNING);

    // The shown bar grew with its new message without the window being resized.
    EXPECT_GE(bar->GetSize().GetHeight(), bar->GetBestSize().GetHeight());
    for (wxWindow *child : bar->GetChildren())
    {
        if (!child->IsShown())
            continue;
        wxSize size = child->GetSize(), best = child->GetBestSize();
        EXPECT_GE(size.GetWidth(), best.GetWidth()) << child->GetLabel();
        EXPECT_GE(size.GetHeight(), best.GetHeight()) << child->GetLabel();
    }
}

// The alert is wrapped to the guider display's width, again whenever that changes (the frame
// resized, panes docked beside the display), and the bar is laid out for it each time, so its
// lines and buttons always show.
TEST_F(FrameAlertTest, AlertIsWrappedAgainWhenItsRoomChanges)
{
    wxInfoBarGeneric *bar = m_frame->GetInfoBar();
    m_frame->Show();
    m_frame->SetSize(1500, 900);
    wxString longText;
    for (int i = 0; i < 6; ++i)
        longText += "This alert needs several lines in the bar above the guider display. ";
    m_frame->AlertWithButton(longText, "Don't show\nthis again", &ActionA, 0, wxICON_WARNING);

    int guiderWidth = 0;
    // True once the text fits the display and each shown child has its best size. It also stores
    // the width it measured in guiderWidth, so conditions that use both must call laidOut() first.
    auto laidOut = [&] {
        guiderWidth = m_frame->pGuider->GetSize().GetWidth();
        wxString text = InfoBarText(m_frame);
        // With no text the loop below would have nothing to reject.
        if (text.empty())
            return false;
        // The '\0' turns off wxSplit's escape character, so a backslash in the text is kept as it
        // is. A display 1200 wide allows lines of 920, and one 350 wide allows 100, the lower
        // bound.
        for (const wxString &line : wxSplit(text, '\n', '\0'))
            if (bar->GetTextExtent(line).GetWidth() > std::max(100, guiderWidth - 280))
                return false;
        for (wxWindow *child : bar->GetChildren())
        {
            wxSize size = child->GetSize(), best = child->GetBestSize();
            if (child->IsShown() && (size.GetWidth() < best.GetWidth() || size.GetHeight() < best.GetHeight()))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(PumpUntil(laidOut));
    int wide = guiderWidth;

    m_frame->SetSize(1000, 700);
    // The width must also drop by more than 300, or the old layout, which still fits, would end
    // the wait before the resize took effect.
    EXPECT_TRUE(PumpUntil([&] { return laidOut() && guiderWidth < wide - 300; })) << guiderWidth;

    // A pane docked beside the display.
    int narrow = guiderWidth;
    // Sends the menu command directly, with its int set to 1 as for a checked item.
    wxCommandEvent target(wxEVT_MENU, MENU_TARGET);
    target.SetInt(1);
    m_frame->ProcessWindowEvent(target);
    EXPECT_TRUE(PumpUntil([&] { return laidOut() && guiderWidth < narrow - 200; })) << guiderWidth;

    // Larger again, the text takes the room back.
    auto lines = [&] { return wxSplit(InfoBarText(m_frame), '\n', '\0').size(); };
    // Counted after the pane has docked, when the text is wrapped for the narrowest display of
    // this test.
    size_t narrowLines = lines();
    m_frame->SetSize(1500, 900);
    EXPECT_TRUE(PumpUntil([&] { return laidOut() && lines() < narrowLines; })) << InfoBarText(m_frame);
}

} // namespace
