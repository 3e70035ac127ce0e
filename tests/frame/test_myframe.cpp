// The main frame built hidden: its bars and panes, its settings, and how it closes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <wx/artprov.h>
#include <wx/aui/auibar.h>
#include <wx/combobox.h>
#include <wx/cursor.h>
#include <wx/grid.h>
#include <wx/image.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>

#include "core/configstore.h"
#include "core/confirm_dialog.h"
#include "core/globals.h"
#include "core/host_alert.h"
#include "core/message_box_proxy.h"
#include "frame/frame_geometry.h"
#include "frame/frame_test_support.h"
#include "frame/myframe.h"
#include "frame/statistics.h"
#include "guiding/guider.h"

namespace {

// These tests build the main frame hidden and read it back through its accessors, its menu and
// status bars, the AUI manager, the stored configuration and the debug log. Settings travel both
// ways: a test writes them to pConfig, BuildFrame reads them into the frame, and closing the frame
// writes the layout back. Tests on the first fixture find m_frame ready, while the second leaves
// the building to the test, so that settings can be stored beforehand. A test that builds several
// frames must close each one before it stores values for the next.
class MyFrameTest : public qortest::FrameTest
{
};

class UnbuiltFrameTest : public qortest::FrameTest
{
protected:
    // GoogleTest runs the constructor before SetUp, so the flag is already false when SetUp runs
    // and the test can fill pConfig before its own BuildFrame call.
    UnbuiltFrameTest() { m_buildInSetUp = false; }
};

wxAuiToolBar *ToolBar(MyFrame *frame)
{
    // The result is null in two cases: the pane is unknown, when wxAUI hands back an empty pane
    // info without a window, or its window is not a wxAuiToolBar.
    return dynamic_cast<wxAuiToolBar *>(frame->GetAuiManager().GetPane("MainToolBar").window);
}

TEST_F(MyFrameTest, BuiltWithStatusFieldsBarsAndPanes)
{
    wxStatusBar *sb = m_frame->GetStatusBar();
    ASSERT_NE(sb, nullptr);
    // The checks below index fields up to 5, so a wrong count has to end the test here.
    ASSERT_EQ(sb->GetFieldsCount(), 6);
    EXPECT_EQ(sb->GetStatusText(5), "No cal");
    for (int field : {2, 3, 4})
        EXPECT_EQ(sb->GetStatusText(field), "") << field;
    // Every fixed field holds its text whole: inside the field's rectangle less the bar's
    // text margins (2 pixels a side), and for the last field less the size grip, a square
    // as high as the bar.
    const struct
    {
        int field;
        const char *text;
    } fixed[] = {{2, "Camera"}, {3, "Mount"}, {4, "AO"}, {5, "No cal"}, {5, "Cal +"}};
    // Field 5 appears twice because either of its two labels has to fit.
    for (const auto &f : fixed)
    {
        int w = sb->GetTextExtent(f.text).GetWidth();
        // The width given to the field must exceed the text by a fifth: a text 50 pixels wide
        // needs at least 50 * 120 / 100 = 60.
        EXPECT_GE(sb->GetStatusWidth(f.field), w * 120 / 100) << f.text;
        wxRect r;
        ASSERT_TRUE(sb->GetFieldRect(f.field, r));
        // With a bar 24 pixels high, a field 80 wide leaves 80 - 4 - 24 = 52 for the text if it is
        // field 5, and 76 if it is another.
        int room = r.GetWidth() - 4 - (f.field == 5 ? sb->GetSize().GetHeight() : 0);
        EXPECT_GE(room, w) << f.text;
    }

    wxAuiManager &aui = m_frame->GetAuiManager();
    EXPECT_TRUE(aui.GetPane("MainToolBar").IsOk());
    EXPECT_TRUE(aui.GetPane("MainToolBar").IsToolbar());
    EXPECT_EQ(aui.GetPane("MainToolBar").dock_direction, wxAUI_DOCK_BOTTOM);
    EXPECT_TRUE(aui.GetPane("Guider").IsOk());
    EXPECT_EQ(aui.GetPane("Guider").dock_direction, wxAUI_DOCK_CENTER);
    // The display panes start hidden.
    for (const char *hidden : {"GraphLog", "Stats", "AOPosition", "Profile", "Target"})
    {
        // GetPane does not fail on an unknown name but returns an empty info, so IsOk is what
        // tells a missing pane from a hidden one.
        EXPECT_TRUE(aui.GetPane(hidden).IsOk()) << hidden;
        EXPECT_FALSE(aui.GetPane(hidden).IsShown()) << hidden;
    }

    wxAuiToolBar *tb = ToolBar(m_frame);
    ASSERT_NE(tb, nullptr);
    EXPECT_TRUE(tb->GetToolEnabled(BUTTON_GEAR));
    EXPECT_FALSE(tb->GetToolEnabled(BUTTON_LOOP));
    EXPECT_FALSE(tb->GetToolEnabled(BUTTON_GUIDE));
    EXPECT_EQ(m_frame->GetExposureCombo()->GetCount(), 22u);
    // The exposure box shows its widest entry and its arrow whole.
    wxComboBox *combo = m_frame->GetExposureCombo();
    EXPECT_GE(combo->GetSize().GetWidth(), combo->GetBestSize().GetWidth());
    wxAuiToolBarItem *comboItem = tb->FindTool(BUTTON_DURATION);
    ASSERT_NE(comboItem, nullptr);
    // The bar lays out an embedded control from its item's minimum size, so the item must be wide
    // enough as well as the control itself.
    EXPECT_GE(comboItem->GetMinSize().GetWidth(), combo->GetBestSize().GetWidth());

    wxMenuBar *mb = m_frame->GetMenuBar();
    // The labels are read by index below, so the count must hold first. GetMenuLabel keeps the
    // mnemonic ampersand, hence the "&" in the expected texts.
    ASSERT_EQ(mb->GetMenuCount(), 6u);
    const char *menus[] = {"&File", "&Tools", "&View", "&Darks", "&Bookmarks", "&Help"};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(mb->GetMenuLabel(i), menus[i]);
    EXPECT_TRUE(mb->IsChecked(MENU_DEBUG));           // the fixture's debug log is on
    EXPECT_TRUE(mb->IsChecked(MENU_SERVER));          // server mode defaults to on
    EXPECT_TRUE(mb->IsChecked(MENU_SHOW_BOOKMARKS));
    EXPECT_TRUE(mb->IsChecked(MENU_TOOLBAR));
    EXPECT_FALSE(mb->IsChecked(MENU_LOG));
    EXPECT_FALSE(mb->IsChecked(MENU_STICKY_LOCK));

    EXPECT_EQ(m_frame->GetTitle(), "QOR2 Guiding 2.4.0 - " + pConfig->GetCurrentProfile());
    EXPECT_TRUE(m_frame->PrimaryWorker() != nullptr);
    EXPECT_TRUE(m_frame->SecondaryWorker() != nullptr);

    // The guider display has the program's own cursor, pointing with the middle of its gap.
    EXPECT_TRUE(m_frame->pGuider->GetCursor().IsOk());
    wxImage cursor = MyFrame::GuiderCursorImage();
    ASSERT_TRUE(cursor.IsOk());
    EXPECT_EQ(cursor.GetSize(), wxSize(16, 16));
    EXPECT_EQ(cursor.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_X), 8);
    EXPECT_EQ(cursor.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_Y), 8);
    // The hotspot pixel is clear, so the pointer does not cover what it points at, while the pixel
    // at the top edge of the same column is solid, which rules out a wholly blank image.
    EXPECT_TRUE(cursor.IsTransparent(8, 8));
    EXPECT_FALSE(cursor.IsTransparent(8, 0));
}

// Same pixels, so the tool shows the theme's icon and not its stand-in letter.
bool SameImage(const wxBitmap &a, const wxBitmap &b)
{
    wxImage ia = a.ConvertToImage(), ib = b.ConvertToImage();
    // The sizes are compared first because std::equal reads as many bytes from b as a holds. The
    // buffer has 3 bytes per pixel, so a 24 by 24 image compares 24 * 24 * 3 = 1728 bytes;
    // transparency is kept elsewhere and takes no part.
    return ia.GetSize() == ib.GetSize() &&
           std::equal(ia.GetData(), ia.GetData() + ia.GetWidth() * ia.GetHeight() * 3, ib.GetData());
}

TEST_F(MyFrameTest, ToolsShowTheDesktopsIconsAndTheirTips)
{
    // The expected icons are requested at this same size, so the pixel comparison needs no
    // scaling.
    const wxSize size = wxArtProvider::GetSizeHint(wxART_TOOLBAR);
    const struct
    {
        int id;
        const char *label, *tip, *icon;
    } tools[] = {
        {BUTTON_GEAR, "Equipment", "Connect to equipment. Shift-click to reconnect the same equipment last connected.",
         "camera-photo"},
        {BUTTON_LOOP, "Loop Exposure", "Begin looping exposures for frame and focus", "media-playlist-repeat-symbolic"},
        {BUTTON_GUIDE, "Guide", "Begin guiding (QOR). Shift-click to force calibration.", "find-location-symbolic"},
        {BUTTON_STOP, "Stop", "Abort the current action", "process-stop"},
        {BUTTON_ADVANCED, "Advanced parameters", "Advanced parameters", "preferences-system"},
    };
    wxAuiToolBar *tb = ToolBar(m_frame);
    for (const auto &t : tools)
    {
        SCOPED_TRACE(t.label);
        wxAuiToolBarItem *tool = tb->FindTool(t.id);
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->GetLabel(), t.label);
        EXPECT_EQ(tool->GetShortHelp(), t.tip);
        EXPECT_EQ(tool->GetLongHelp(), t.tip);
        ASSERT_TRUE(tool->GetBitmapFor(tb).IsOk());
        EXPECT_EQ(tool->GetBitmapFor(tb).GetSize(), size);
        // The icon theme comes with the program's dependencies.
        wxBitmap themed = wxArtProvider::GetBitmap(t.icon, wxART_TOOLBAR, size);
        // An icon name unknown to the art provider gives an invalid bitmap, which must not reach
        // the conversion in SameImage.
        ASSERT_TRUE(themed.IsOk()) << t.icon;
        EXPECT_TRUE(SameImage(tool->GetBitmapFor(tb), themed)) << t.icon;
    }
    const struct
    {
        wxWindow *control;
        const char *label, *tip;
    } controls[] = {
        {tb->FindWindow(BUTTON_DURATION), "Exposure duration", "Camera exposure duration"},
        {tb->FindWindow(CTRL_GAMMA), "Gamma", "Screen gamma (brightness)"},
    };
    // These two controls are child windows of the bar, so their tips are read from the windows and
    // not from tool items.
    for (const auto &c : controls)
    {
        SCOPED_TRACE(c.label);
        ASSERT_NE(c.control, nullptr);
        EXPECT_EQ(c.control->GetToolTipText(), c.tip);
    }
}

TEST_F(UnbuiltFrameTest, SecondInstanceTitleAndStoredChoices)
{
    // Both values are the opposite of the defaults seen in BuiltWithStatusFieldsBarsAndPanes, so
    // the checks below pass only if the frame reads what is stored. They have to be written before
    // BuildFrame.
    pConfig->Global.SetBoolean("/StickyLockPosition", true);
    pConfig->Global.SetBoolean("/ServerMode", false);
    // The argument is the instance number, which appears in the title as "(#2)"; the first
    // instance has no such mark.
    BuildFrame(2);
    EXPECT_EQ(m_frame->GetTitle(), "QOR2 Guiding(#2) 2.4.0 - " + pConfig->GetCurrentProfile());
    EXPECT_TRUE(m_frame->GetMenuBar()->IsChecked(MENU_STICKY_LOCK));
    EXPECT_FALSE(m_frame->GetMenuBar()->IsChecked(MENU_SERVER));
    EXPECT_FALSE(m_frame->GetServerMode());
}

TEST(FrameGeometryTest, ParseAndFormat)
{
    // The text holds the maximized flag, width, height, x and y, parted by semicolons. A flag of 1
    // makes the rest irrelevant: "1;100;100;5;5" gives the default 800 by 600 and no position.
    // Otherwise exactly five numbers are needed with a positive width and height, while x and y
    // may be negative, as in "0;1024;700;10;-20".
    struct Case
    {
        const char *text;
        bool maximized;
        int width, height, x, y;
        bool hasPosition;
    } cases[] = {
        {"", false, 800, 600, 0, 0, false},
        {"1;100;100;5;5", true, 800, 600, 0, 0, false},
        {"1", true, 800, 600, 0, 0, false},
        {"0;1024;700;10;-20", false, 1024, 700, 10, -20, true},
        // Stored text comes back from a file: anything malformed gives the default.
        {"0;1024;700;10", false, 800, 600, 0, 0, false},
        {"0;1024;700;10;20;30", false, 800, 600, 0, 0, false},
        {"0;abc;700;10;20", false, 800, 600, 0, 0, false},
        {"0;0;700;10;20", false, 800, 600, 0, 0, false},
        {"0;-5;700;10;20", false, 800, 600, 0, 0, false},
        {"x;1024;700;10;20", false, 800, 600, 0, 0, false},
        {"garbage", false, 800, 600, 0, 0, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.text);
        FrameGeometry g = ParseFrameGeometry(c.text);
        EXPECT_EQ(g.maximized, c.maximized);
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
        EXPECT_EQ(g.hasPosition, c.hasPosition);
        // Without a position, x and y carry no meaning, so the zeros in those rows are only
        // fillers and are not compared.
        if (c.hasPosition)
        {
            EXPECT_EQ(g.x, c.x);
            EXPECT_EQ(g.y, c.y);
        }
    }
    EXPECT_EQ(FormatFrameGeometry(false, 1024, 700, 10, -20), "0;1024;700;10;-20");
    EXPECT_EQ(FormatFrameGeometry(true, 800, 600, 0, 0), "1;800;600;0;0");
}

TEST_F(UnbuiltFrameTest, StoredGeometryIsAppliedAndKeptOnScreen)
{
    pConfig->Global.SetString("/geometry", "0;900;700;20;30");
    BuildFrame();
    EXPECT_EQ(m_frame->GetSize(), wxSize(900, 700));
    EXPECT_EQ(m_frame->GetPosition(), wxPoint(20, 30));
    // A window manager places the window where it likes as it maps it, and the frame may hold
    // another size by then: once shown, the frame goes back to its stored place and size.
    m_frame->SetSize(0, 0, 600, 400);
    m_frame->Show();
    // Place and size are tested together because they may be restored by separate events; a moment
    // when only one of them is right does not end the wait.
    EXPECT_TRUE(qortest::PumpUntil(
        [this] { return m_frame->GetPosition() == wxPoint(20, 30) && m_frame->GetSize() == wxSize(900, 700); },
        10000))
        << m_frame->GetPosition().x << "," << m_frame->GetPosition().y << " " << m_frame->GetSize().x << "x"
        << m_frame->GetSize().y;
    // Closing writes "/geometry" itself, so the frame must be gone before the next value is
    // stored, or its own layout would replace that value.
    ASSERT_TRUE(CloseFrame());

    // A place on a display that is gone is brought back where the window can be seen.
    pConfig->Global.SetString("/geometry", "0;900;700;30000;30000");
    BuildFrame();
    wxRect placed(m_frame->GetPosition(), m_frame->GetSize());
    // Some overlap with the first display is enough; the exact place chosen is left open.
    EXPECT_TRUE(wxDisplay(0u).GetGeometry().Intersects(placed));
    ASSERT_TRUE(CloseFrame());

    pConfig->Global.SetString("/geometry", "not a geometry");
    BuildFrame();
    // Text that cannot be parsed ends in the same 800 by 600 default that ParseFrameGeometry gives
    // for it.
    EXPECT_EQ(m_frame->GetSize(), wxSize(800, 600));
}

TEST_F(MyFrameTest, ValidatedSettersStoreDefaultsForRejectedValues)
{
    // The setters return true when they reject a value, so "rejected" is also the expected return
    // value. For each key an accepted value comes first: noise 2 leaves "2", then noise 3 must
    // turn it into "0", which shows that a rejected call overwrites the old value and does not
    // merely leave it alone.
    struct Case
    {
        const char *name;
        std::function<bool()> set;
        const char *key;
        wxString stored;
        bool rejected;
        const char *failure;
    } cases[] = {
        {"noise 2", [&] { return m_frame->SetNoiseReductionMethod(2); }, "/NoiseReductionMethod", "2", false, nullptr},
        {"noise 3", [&] { return m_frame->SetNoiseReductionMethod(3); }, "/NoiseReductionMethod", "0", true,
         "invalid noiseReductionMethod"},
        {"dither 2.5", [&] { return m_frame->SetDitherScaleFactor(2.5); }, "/DitherScaleFactor", "2.5", false, nullptr},
        {"dither 0", [&] { return m_frame->SetDitherScaleFactor(0); }, "/DitherScaleFactor", "1", true,
         "ditherScaleFactor <= 0"},
        {"dither -1", [&] { return m_frame->SetDitherScaleFactor(-1); }, "/DitherScaleFactor", "1", true,
         "ditherScaleFactor <= 0"},
        {"lapse 250", [&] { return m_frame->SetTimeLapse(250); }, "/frame/timeLapse", "250", false, nullptr},
        {"lapse -5", [&] { return m_frame->SetTimeLapse(-5); }, "/frame/timeLapse", "0", true, "timeLapse < 0"},
        {"focal 400", [&] { return m_frame->SetFocalLength(400); }, "/frame/focalLength", "400", false, nullptr},
        {"focal -1", [&] { return m_frame->SetFocalLength(-1); }, "/frame/focalLength", "0", true,
         "focal length < 0"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.set(), c.rejected);
        // Values are compared as the text they are stored as, so 2.5 reads "2.5" and the default
        // scale reads "1". The fallback "missing" equals none of the expected texts, so a key that
        // was never written cannot pass.
        EXPECT_EQ(pConfig->Profile.GetString(c.key, "missing"), c.stored);
        if (c.failure)
        {
            // A rejection is also logged, with the name of the source, an arrow and the reason;
            // accepted cases have a null reason and skip this.
            wxString log = ReadDebugLog();
            EXPECT_TRUE(log.Contains("Error thrown from myframe:"));
            EXPECT_TRUE(log.Contains(wxString("->") + c.failure));
        }
    }
    // What the workers read follows the last (rejected) values.
    EXPECT_EQ(m_frame->GetNoiseReductionMethod(), 0);
    EXPECT_EQ(m_frame->GetTimeLapse(), 0);

    EXPECT_TRUE(m_frame->SetLanguage(-3));
    // An invalid language is stored as 0, which is wxLANGUAGE_DEFAULT; the fallback 99 would
    // reveal a key that was not written.
    EXPECT_EQ(pConfig->Global.GetInt("/wxLanguage", 99), 0);
    EXPECT_FALSE(m_frame->SetLanguage(wxLANGUAGE_GERMAN));
    EXPECT_EQ(m_frame->GetLanguage(), wxLANGUAGE_GERMAN);
}

TEST_F(UnbuiltFrameTest, ProfileSettingsAreLoaded)
{
    // Gamma is stored in hundredths and held between 0.10 and 3.00: 5 would be 0.05 and is raised
    // to 0.10, 500 would be 5.00 and is cut to 3.00, and 150 gives 1.50. "Auto" turns automatic
    // exposure on and yields the longest automatic exposure as the requested duration.
    struct Case
    {
        int gamma;
        double expectGamma;
        const char *exposure;
        bool expectAuto;
        int expectMs;
    } cases[] = {
        {5, 0.10, "2.0 s", false, 2000},
        {500, 3.00, "Auto", true, 4000},
        {150, 1.50, "15.0 s", false, 15000},
        // A label that is not in the table (another language's "Auto") reads as 1 s.
        {100, 1.00, "Automatik", false, 1000},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.exposure);
        pConfig->Profile.SetInt("/Gamma", c.gamma);
        pConfig->Profile.SetString("/ExposureDuration", c.exposure);
        // Only the "Auto" row takes its 4000 from this limit; the 15.0 s row shows that a fixed
        // exposure may exceed it.
        pConfig->Profile.SetInt("/auto_exp/exposure_max", 4000);
        BuildFrame();
        EXPECT_DOUBLE_EQ(m_frame->GetDisplayGamma(), c.expectGamma);
        EXPECT_EQ(m_frame->AutoExposureEnabled(), c.expectAuto);
        EXPECT_EQ(m_frame->RequestedExposureDuration(), c.expectMs);
        // The settings are read while the frame is built, so each round needs a fresh one.
        ASSERT_TRUE(CloseFrame());
    }
    EXPECT_TRUE(ReadDebugLog().Contains("unexpected exposure selection: "));
}

// With an empty history the statistics window shows zeros, whether it is shown from the
// menu or was shown when the program last closed (the frame then tells it while it is built).
TEST_F(UnbuiltFrameTest, StatisticsShowZerosBeforeAnyGuiding)
{
    for (bool shownAtClose : {false, true})
    {
        SCOPED_TRACE(shownAtClose ? "shown at the last close" : "shown from the menu");
        BuildFrame();
        wxCommandEvent show(wxEVT_MENU, MENU_STATS);
        // A checkable menu item puts its new state into the event's integer, so 1 asks for the
        // window to be shown.
        show.SetInt(1);
        m_frame->ProcessWindowEvent(show);
        if (shownAtClose)
        {
            // No menu event follows the rebuild, so in this round the window can only be visible
            // because the layout saved at closing brought it back.
            ASSERT_TRUE(CloseFrame());
            BuildFrame();
        }
        // The pointer is fetched after any rebuild, since the windows of the first frame went with
        // it.
        StatsWindow *stats = m_frame->pStatsWindow;
        ASSERT_TRUE(stats->IsShownPane());
        wxGrid *g1 = stats->Grid1(), *g2 = stats->Grid2();
        for (int row = 1; row <= 3; ++row)
            EXPECT_EQ(g1->GetCellValue(row, 1), " 0.00") << "RMS row " << row;
        EXPECT_EQ(g1->GetCellValue(1, 2), " 0.00");
        EXPECT_EQ(g1->GetCellValue(2, 2), " 0.00");
        EXPECT_EQ(g2->GetCellValue(0, 1), " 0.00");
        // With no samples there is nothing to divide by, and the share must still read 0%.
        EXPECT_EQ(g2->GetCellValue(1, 1), " 0 (0%)");
        EXPECT_EQ(g2->GetCellValue(2, 1), " 0 (0%)");
        EXPECT_EQ(g2->GetCellValue(3, 1), " 0");
        ASSERT_TRUE(CloseFrame());
    }
}

TEST_F(MyFrameTest, CloseSavesLayoutAndEndsWorkers)
{
    m_frame->SetSize(850, 640);
    m_frame->Move(40, 50);
    // False makes this a close that the frame may refuse; with no capture running it has no
    // question to ask.
    ASSERT_TRUE(CloseFrame(false));
    EXPECT_EQ(pFrame, nullptr);
    // The leading 0 says not maximized, followed by the size and place set above.
    EXPECT_EQ(pConfig->Global.GetString("/geometry", ""), "0;850;640;40;50");
    wxString perspective = pConfig->Global.GetString("/perspective", "");
    EXPECT_TRUE(perspective.Contains("name=MainToolBar"));
    EXPECT_TRUE(perspective.Contains("name=Guider"));
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("StopWorkerThread() threadExitCode="));
    EXPECT_FALSE(log.Contains("did not terminate"));
    EXPECT_FALSE(MyFrame::WorkerWasAbandoned());
}

TEST_F(MyFrameTest, CloseWhileCapturingAsks)
{
    // Setting the flag is enough to make the frame believe it is capturing, so no camera is
    // needed.
    m_frame->CaptureActive = true;
    {
        // "No" keeps everything running.
        qortest::DialogAnswerer dialogs([](wxDialog *) { return wxID_CANCEL; });
        // Close is called directly and not through CloseFrame, because here the frame is expected
        // to survive.
        m_frame->Close(false);
        qortest::PumpEvents();
        ASSERT_EQ(dialogs.Count(), 1u);
        EXPECT_EQ(dialogs.Titles()[0], "Confirm Exit");
    }
    EXPECT_FALSE(m_frame->IsClosing());
    EXPECT_NE(m_frame->PrimaryWorker(), nullptr);
    EXPECT_NE(m_frame->SecondaryWorker(), nullptr);

    // A close that cannot be refused is carried out without asking.
    qortest::DialogAnswerer dialogs([](wxDialog *) { return wxID_CANCEL; });
    // The answerer would cancel any question, so a close that succeeds with a count of 0 was
    // neither asked about nor refused.
    EXPECT_TRUE(CloseFrame(true));
    EXPECT_EQ(dialogs.Count(), 0u);
    EXPECT_TRUE(pConfig->Global.HasEntry("/geometry"));
}

TEST_F(MyFrameTest, StoredConfirmationClosesWithoutAsking)
{
    m_frame->CaptureActive = true;
    // This stored answer stands in for the question that CloseWhileCapturingAsks sees under the
    // same conditions.
    pConfig->Global.SetBoolean("/Confirm/quit_when_looping_ok", true);
    qortest::DialogAnswerer dialogs([](wxDialog *) { return wxID_CANCEL; });
    EXPECT_TRUE(CloseFrame(false));
    EXPECT_EQ(dialogs.Count(), 0u);
}

TEST_F(MyFrameTest, RequestsDuringCloseDoNotReenterIt)
{
    m_frame->CaptureActive = true;
    wxMessageBoxProxy proxy;
    // -1 is neither wxOK nor wxCANCEL, so it marks the box as still unanswered. The value is
    // atomic because the device thread writes it while the main thread polls it.
    std::atomic<int> boxResult{-1};
    std::thread device;
    int messageBoxesShown = 0;
    qortest::DialogAnswerer dialogs([&](wxDialog *dlg) {
        // This function is entered again for the device's message box while the exit question is
        // still being answered. The branch tells the two apart; without it the nested call would
        // assign to a std::thread that is still running, which ends the program.
        if (dynamic_cast<wxMessageDialog *>(dlg))
        {
            ++messageBoxesShown;
            return wxID_OK;
        }
        // While the exit is being confirmed: a second close request, which may not ask again
        // nor stop anything, and a device asking the user something, which is asked as usual
        // since the frame is not closing until the answer is yes.
        EXPECT_FALSE(m_frame->IsClosing());
        m_frame->Close(true);
        device = std::thread([&] { boxResult = proxy.wxMessageBox("Keep going?", "Device", wxOK | wxCANCEL); });
        // The main thread has to keep handling events here, because the device's box is shown on
        // it. Joining the thread at this point would leave both waiting for each other.
        EXPECT_TRUE(qortest::PumpUntil([&] { return boxResult != -1; }));
        return wxID_OK;
    });

    EXPECT_TRUE(CloseFrame(false));
    // The thread must be joined before its object is destroyed, as std::thread terminates the
    // program otherwise.
    device.join();
    // The dialog was closed with wxID_OK, but the caller receives wxOK, as the real wxMessageBox
    // would return.
    EXPECT_EQ(boxResult, wxOK);
    EXPECT_EQ(messageBoxesShown, 1);
    // The two dialogs are the exit question and the device's box; a third would mean that the
    // second close request had asked again.
    EXPECT_EQ(dialogs.Count(), 2u);
    // Each worker was stopped once.
    wxString log = ReadDebugLog();
    size_t stops = 0;
    // The search text includes "0x", so it skips the "StopWorkerThread() threadExitCode=" lines.
    // Each search resumes one character past the last match, so no line is counted twice.
    for (size_t at = log.find("StopWorkerThread(0x"); at != wxString::npos; at = log.find("StopWorkerThread(0x", at + 1))
        ++stops;
    EXPECT_EQ(stops, 4u); // "begins" and "ends" for each of the two workers
}

} // namespace
