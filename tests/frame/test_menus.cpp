// The tool bar's and the menus' commands, driven by synthesised events, and which of them are
// enabled in each state.
#include <gtest/gtest.h>

#include <cmath>

#include <wx/aui/auibar.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "core/configstore.h"
#include "core/darks_paths.h"
#include "core/debuglog.h"
#include "core/defect_map.h"
#include "core/globals.h"
#include "core/guidinglog.h"
#include "core/usimage.h"
#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"
#include "mounts/mount_links.h"
#include "tools/gear_dialog.h"
#include "frame/aboutdialog.h"

using namespace qortest;

namespace {

// Sends commands straight to the frame's event handler and reads the result from the tool bar, the
// menu items and the status bar. No real mouse or keyboard input is involved.
class MenuTest : public RoadTest
{
protected:
    // Tool bar buttons and menu items share this event type, so one helper serves both. The int
    // carries the new tick, which a handler reads as IsChecked(); the item itself is not ticked
    // here. ProcessEvent is synchronous, so the handler has returned when Command does.
    void Command(int id, bool checked = false)
    {
        wxCommandEvent evt(wxEVT_MENU, id);
        evt.SetInt(checked ? 1 : 0);
        evt.SetEventObject(m_frame);
        m_frame->GetEventHandler()->ProcessEvent(evt);
    }
    // Looked up by pane name on each call. It is null when there is no such pane, and ToolEnabled
    // relies on the pane being there.
    wxAuiToolBar *ToolBar() const
    {
        return dynamic_cast<wxAuiToolBar *>(m_frame->GetAuiManager().GetPane("MainToolBar").window);
    }
    wxMenuItem *Item(int id) const { return m_frame->GetMenuBar()->FindItem(id); }
    bool ToolEnabled(int id) const { return ToolBar()->GetToolEnabled(id); }
    wxString Status(int field = 0) const { return m_frame->GetStatusBar()->GetStatusText(field); }
    // Takes the first submenu of the second menu, so it depends on the menus' order: another
    // submenu placed ahead of it would be picked instead.
    wxMenuItem *CalibrationSubmenu() const
    {
        wxMenu *tools = m_frame->GetMenuBar()->GetMenu(1);
        for (wxMenuItem *item : tools->GetMenuItems())
            if (item->IsSubMenu())
                return item;
        return nullptr;
    }
};

// Walks one frame through four states and compares the same five controls in each. The equipment
// button and the dark library give way to a running loop, while the calibration submenu stays
// enabled throughout.
TEST_F(MenuTest, EnabledStatesFollowTheEquipmentAndTheLoop)
{
    struct Expect
    {
        bool loop, gear, guide, darkLibrary, calibration;
    };
    auto check = [&](const Expect &e) {
        EXPECT_EQ(ToolEnabled(BUTTON_LOOP), e.loop);
        EXPECT_EQ(ToolEnabled(BUTTON_GEAR), e.gear);
        EXPECT_EQ(ToolEnabled(BUTTON_GUIDE), e.guide);
        EXPECT_EQ(Item(MENU_TAKEDARKS)->IsEnabled(), e.darkLibrary);
        EXPECT_EQ(CalibrationSubmenu()->IsEnabled(), e.calibration);
    };

    m_frame->RefreshButtonStates();
    {
        SCOPED_TRACE("no equipment");
        check({false, true, false, false, true});
    }

    ConnectEquipment();
    // SetExposureDuration returns true on success, whereas StartLooping, ConnectAll and Save in
    // these tests return false on success.
    ASSERT_TRUE(m_frame->SetExposureDuration(10));
    {
        SCOPED_TRACE("connected, no star");
        check({true, true, false, true, true});
    }

    Command(BUTTON_LOOP);
    ASSERT_TRUE(m_frame->CaptureActive);
    {
        SCOPED_TRACE("looping");
        check({false, false, false, false, true});
    }

    Command(BUTTON_STOP);
    // The enabled states are compared only after the capture has wound down, since the stop
    // command alone does not promise that it has ended.
    ASSERT_TRUE(WaitForIdle());
    {
        SCOPED_TRACE("stopped");
        check({true, true, false, true, true});
    }
}

TEST_F(MenuTest, LoopAndGuideRefuseWithoutWhatTheyNeed)
{
    // Answers each modal dialog with OK, without which a message box would block the test, and
    // records the titles.
    DialogAnswerer dialogs([](wxDialog *) { return wxID_OK; });
    Command(BUTTON_LOOP);
    ASSERT_EQ(dialogs.Count(), 1u);
    EXPECT_EQ(dialogs.Titles()[0], "Info");
    EXPECT_TRUE(ReadDebugLog().Contains("->Camera not connected"));
    EXPECT_FALSE(m_frame->CaptureActive);

    ConnectEquipment();
    // Each row passes the check that stopped the row before it, so the order of the rows follows
    // the order of the checks in the guide command. Only the last, where just the star is missing,
    // shows a box.
    struct Case
    {
        bool mount, mountConnected, camera;
        const char *failure;
        size_t messageBoxes;
    } cases[] = {
        {false, false, true, "->pMount == NULL", 0},
        {true, false, true, "->Unable to guide with no scope Connected", 0},
        {true, true, false, "->Unable to guide with no camera Connected", 0},
        {true, true, true, "->Unable to guide with state < STATE_SELECTED", 1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.failure);
        size_t before = dialogs.Count();
        // The globals are pointed at the fixture's own objects or at null. The last row sets both
        // again, so nothing has to be put back after the loop.
        pMount = c.mount ? m_scope.get() : nullptr;
        // Connects or disconnects only on a difference. The first row disconnects the scope
        // although pMount is null; the third connects it again.
        if (c.mountConnected != m_scope->IsConnected())
            c.mountConnected ? m_scope->Connect() : m_scope->Disconnect();
        pCamera = c.camera ? m_camera.get() : nullptr;
        Command(BUTTON_GUIDE);
        EXPECT_TRUE(ReadDebugLog().Contains(c.failure));
        EXPECT_EQ(dialogs.Count() - before, c.messageBoxes);
        EXPECT_FALSE(m_frame->CaptureActive);
    }
    EXPECT_EQ(dialogs.Titles().back(), "Message");
}

// Each switch is driven both ways. The debug log goes off first and on last, so it is running
// again when the test ends.
TEST_F(MenuTest, LogTogglesAndGamma)
{
    Command(MENU_LOGIMAGES, true);
    EXPECT_TRUE(m_frame->GetStarImageLogging());
    Command(MENU_LOGIMAGES, false);
    EXPECT_FALSE(m_frame->GetStarImageLogging());

    Command(MENU_LOG, true);
    EXPECT_TRUE(GuideLog.IsEnabled());
    EXPECT_TRUE(m_frame->GetTitle().EndsWith(" (log active)"));
    EXPECT_TRUE(Item(MENU_LOG)->IsChecked());
    Command(MENU_LOG, false);
    EXPECT_FALSE(GuideLog.IsEnabled());
    EXPECT_FALSE(m_frame->GetTitle().Contains("log active"));
    EXPECT_FALSE(Item(MENU_LOG)->IsChecked());

    Command(MENU_DEBUG, false);
    EXPECT_FALSE(Debug.IsEnabled());
    // The fallback is the opposite of the expected value, so a key that was never written fails
    // the check. The same holds for the later reads.
    EXPECT_FALSE(pConfig->Global.GetBoolean("/EnableDebugLog", true));
    Command(MENU_DEBUG, true);
    EXPECT_TRUE(Debug.IsEnabled());
    EXPECT_TRUE(pConfig->Global.GetBoolean("/EnableDebugLog", false));

    // The slider sends a scroll event rather than a command, so it is built by hand. The position
    // is stored as a whole number and used as hundredths: 150 becomes a gamma of 1.5.
    wxScrollEvent scroll(wxEVT_SCROLL_THUMBTRACK, CTRL_GAMMA, 150);
    scroll.SetEventObject(m_frame);
    m_frame->GetEventHandler()->ProcessEvent(scroll);
    EXPECT_EQ(pConfig->Profile.GetInt("/Gamma", 0), 150);
    EXPECT_DOUBLE_EQ(m_frame->GetDisplayGamma(), 1.5);
}

TEST_F(MenuTest, ToolBarPaneAndRestoringWindows)
{
    wxAuiManager &aui = m_frame->GetAuiManager();
    Command(MENU_TOOLBAR, false);
    EXPECT_FALSE(aui.GetPane("MainToolBar").IsShown());
    EXPECT_FALSE(Item(MENU_TOOLBAR)->IsChecked());

    // Shown again it docks at the bottom, even after it was floated away.
    aui.GetPane("MainToolBar").Float();
    Command(MENU_TOOLBAR, true);
    EXPECT_TRUE(aui.GetPane("MainToolBar").IsShown());
    EXPECT_TRUE(aui.GetPane("MainToolBar").IsDocked());
    EXPECT_EQ(aui.GetPane("MainToolBar").dock_direction, wxAUI_DOCK_BOTTOM);

    // Closed by its own close button: the item follows.
    wxAuiManagerEvent close(wxEVT_AUI_PANE_CLOSE);
    // GetPane returns a reference into the manager, so the event points at the live pane. It goes
    // to the frame and not through the manager, so only the frame's own reaction is tested.
    close.SetPane(&aui.GetPane("MainToolBar"));
    close.SetManager(&aui);
    m_frame->GetEventHandler()->ProcessEvent(close);
    EXPECT_FALSE(Item(MENU_TOOLBAR)->IsChecked());

    // A size other than the default comes first, so that the return to 800 by 600 is a visible
    // change.
    m_frame->SetSize(1000, 700);
    Command(MENU_RESTORE_WINDOWS);
    EXPECT_EQ(m_frame->GetSize(), wxSize(800, 600));
    EXPECT_TRUE(aui.GetPane("MainToolBar").IsDocked());
}

// Needs no frame, as only the name is worked on. In the last case the dot belongs to the directory
// m31.v2, so the file still counts as having no extension.
TEST(SaveImageName, FitExtensionIsAddedOnlyToANameWithout)
{
    EXPECT_EQ(FitsFileName("/tmp/frame1"), "/tmp/frame1.fit");
    EXPECT_EQ(FitsFileName("/tmp/frame1.fit"), "/tmp/frame1.fit");
    EXPECT_EQ(FitsFileName("/tmp/frame1.fits"), "/tmp/frame1.fits");
    EXPECT_EQ(FitsFileName("/tmp/m31.v2/frame"), "/tmp/m31.v2/frame.fit");
}

// Follows the two items from no camera, through no files and a saved map, to the map's file being
// deleted. At each step the tick, the enabled state and the camera's own data have to agree.
TEST_F(MenuTest, DarkLibraryAndBadPixelMapExcludeEachOther)
{
    // Without a camera neither can be used.
    Command(MENU_LOADDARK, true);
    Command(MENU_LOADDEFECTMAP, true);
    EXPECT_FALSE(Item(MENU_LOADDARK)->IsChecked());
    EXPECT_FALSE(Item(MENU_LOADDEFECTMAP)->IsChecked());
    EXPECT_TRUE(ReadDebugLog().Contains("Alert: You must connect a camera before loading a dark library"));
    EXPECT_TRUE(ReadDebugLog().Contains("Alert: You must connect a camera before loading a bad-pixel map"));

    ConnectEquipment();
    // Defect maps are kept per profile, so the map has to be saved under the current profile's id
    // for the menu to find it.
    int profile = pConfig->m_currentProfileId;
    m_frame->UpdateDarksMenuItems();
    EXPECT_FALSE(Item(MENU_LOADDARK)->IsEnabled());
    EXPECT_FALSE(Item(MENU_LOADDEFECTMAP)->IsEnabled());

    DefectMap map(profile);
    map.push_back(wxPoint(3, 4));
    ASSERT_FALSE(map.Save(wxArrayString()));
    m_frame->UpdateDarksMenuItems();
    EXPECT_TRUE(Item(MENU_LOADDEFECTMAP)->IsEnabled());

    // Darks in use; ticking the map unloads them and loads the map.
    usImage *dark = new usImage;
    ASSERT_FALSE(dark->Init(8, 8));
    dark->ExposureMs = 1000;
    // The frame is handed to the camera's dark library here; the test does not delete it.
    m_camera->AddDarkFrame(dark);
    // No dark library file exists, so the item is enabled and ticked by hand to match the dark
    // frame just added.
    Item(MENU_LOADDARK)->Enable(true);
    Item(MENU_LOADDARK)->Check(true);
    Command(MENU_LOADDEFECTMAP, true);
    EXPECT_TRUE(m_camera->DarkLibrary.empty());
    EXPECT_NE(m_camera->ActiveDefectMap, nullptr);
    EXPECT_FALSE(Item(MENU_LOADDARK)->IsChecked());
    EXPECT_TRUE(Item(MENU_LOADDEFECTMAP)->IsChecked());
    EXPECT_EQ(Status(), "Defect map loaded");
    // The choice is also stored for the next automatic load, and there too one setting excludes
    // the other.
    EXPECT_TRUE(pConfig->Profile.GetBoolean("/camera/AutoLoadDefectMap", false));
    EXPECT_FALSE(pConfig->Profile.GetBoolean("/camera/AutoLoadDarks", true));

    Command(MENU_LOADDEFECTMAP, false);
    EXPECT_EQ(m_camera->ActiveDefectMap, nullptr);
    EXPECT_EQ(Status(), "Bad-pixel map unloaded");
    EXPECT_FALSE(Item(MENU_LOADDEFECTMAP)->IsChecked());

    // The map's file gone: its item is disabled and unticked.
    DefectMap::DeleteDefectMap(profile);
    // Ticked by hand, because the unload above had cleared it and the update's unticking would not
    // show.
    Item(MENU_LOADDEFECTMAP)->Check(true);
    m_frame->UpdateDarksMenuItems();
    EXPECT_FALSE(Item(MENU_LOADDEFECTMAP)->IsEnabled());
    EXPECT_FALSE(Item(MENU_LOADDEFECTMAP)->IsChecked());
}

// No equipment is connected, so the request for darks ends in an information box. The titles are
// compared as a whole list, which fixes their order and rules out extra dialogs.
TEST_F(MenuTest, InstructionsAndCameraChecksAsk)
{
    DialogAnswerer dialogs([&](wxDialog *) { return wxID_OK; });
    Command(wxID_HELP_PROCEDURES);
    Command(MENU_TAKEDARKS);
    Command(MENU_MANGUIDE);
    std::vector<std::string> expect = {"Instructions", "Info", "Manual Guide"};
    EXPECT_EQ(dialogs.Titles(), expect);
}

} // namespace

namespace {

// Collects the mounts reported as flipped, in order. It keeps plain pointers for comparison and
// owns none of them.
class FlipRecorder : public MountServerLink
{
public:
    std::vector<const Mount *> flipped;
    void NotifyCalibrationDataFlipped(Mount *mount) override { flipped.push_back(mount); }
};

TEST_F(MenuTest, FlipRACalTurnsTheTelescopeAndSaysSo)
{
    FlipRecorder recorder;
    // The link is global and the recorder is local, so it has to be taken out again before the
    // test returns.
    mountlinks::SetServer(&recorder);
    // FlipRACal returns true when nothing was flipped and false on success.
    EXPECT_TRUE(m_frame->FlipRACal()) << "no mount, nothing flipped";

    ConnectEquipment();
    EXPECT_TRUE(m_frame->FlipRACal()) << "not calibrated";
    EXPECT_TRUE(recorder.flipped.empty());

    // Behind an AO it is the telescope that turns, not the AO.
    ScopeOnCamera ao;
    ASSERT_FALSE(ao.SetCalibration(0.1, 1.7, 0.5, 0.5, 0.0, PIER_SIDE_EAST));
    ASSERT_FALSE(m_scope->SetCalibration(0.2, 1.8, 0.5, 0.5, 0.0, PIER_SIDE_EAST));
    // With an AO in use it takes the primary place and the telescope moves to the secondary one.
    pMount = &ao;
    pSecondaryMount = m_scope.get();
    double aoAngle = ao.GetXAngle();
    EXPECT_FALSE(m_frame->FlipRACal());
    // Half a turn can come back as 0.2 + pi or 0.2 - pi, the same direction. The remainder brings
    // the difference to the nearest multiple of a full turn, so both give 0.
    EXPECT_NEAR(std::remainder(m_scope->GetXAngle() - (0.2 + M_PI), 2 * M_PI), 0.0, 1e-9);
    // The AO must not be touched at all, hence the comparison without a tolerance.
    EXPECT_EQ(ao.GetXAngle(), aoAngle);
    ASSERT_EQ(recorder.flipped.size(), 1u);
    EXPECT_EQ(recorder.flipped[0], m_scope.get());

    // The AO lives on this function's stack, so the globals must stop pointing at it before it
    // goes out of scope.
    pSecondaryMount = nullptr;
    pMount = m_scope.get();
    mountlinks::SetServer(nullptr);
}

} // namespace

namespace {

// Replaces the real key state, so that a test can hold Shift without a keyboard.
bool ShiftHeld(wxKeyCode key)
{
    return key == WXK_SHIFT;
}

TEST_F(MenuTest, EquipmentAndAboutOpenTheirDialogs)
{
    std::vector<wxString> kinds;
    DialogAnswerer dialogs([&](wxDialog *dlg) {
        // The type is found while the dialog is still open, and only its name is kept.
        kinds.push_back(dynamic_cast<GearDialog *>(dlg)    ? "GearDialog"
                        : dynamic_cast<AboutDialog *>(dlg) ? "AboutDialog"
                                                           : "other");
        return wxID_CANCEL;
    });
    Command(BUTTON_GEAR);
    Command(wxID_ABOUT);
    ASSERT_EQ(dialogs.Count(), 2u);
    EXPECT_EQ(kinds[0], "GearDialog");
    EXPECT_EQ(kinds[1], "AboutDialog");

    // Shift reconnects the chosen equipment at once; with nothing chosen the dialog shows.
    MyFrame::KeyStateFn previous = MyFrame::SetKeyStateFn(&ShiftHeld);
    Command(BUTTON_GEAR);
    // The key function is shared by all frames, so the previous one returns right after the single
    // command that needs it.
    MyFrame::SetKeyStateFn(previous);
    EXPECT_EQ(dialogs.Count(), 3u);

    // Not while capturing.
    ConnectEquipment();
    ASSERT_TRUE(m_frame->SetExposureDuration(10));
    ASSERT_FALSE(m_frame->StartLooping());
    // The count stays at 3 because the command is turned down during capture, and the log line
    // shows that it did arrive.
    Command(BUTTON_GEAR);
    EXPECT_EQ(dialogs.Count(), 3u);
    EXPECT_TRUE(ReadDebugLog().Contains("OnSelectGear called while CaptureActive"));
    m_frame->StopCapturing();
    ASSERT_TRUE(WaitForIdle());
}

} // namespace

namespace {

class GuiderMenuTest : public MenuTest
{
protected:
    // The base set-up comes first because the later steps use its frame. The clock is switched
    // before anything can be captured.
    void SetUp() override
    {
        MenuTest::SetUp();
        UseManualClock();
        ConnectEquipment();
        ASSERT_TRUE(m_frame->SetExposureDuration(1000));
    }
    // Sends a key as the hook event that a frame sees before the focused control does. The event
    // object tells the frame where the key was typed, by default the guider. Only Control and
    // Shift are passed on; other modifiers are ignored.
    void Key(int key, int modifiers, wxObject *from = nullptr)
    {
        wxKeyEvent evt(wxEVT_CHAR_HOOK);
        evt.m_keyCode = key;
        evt.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
        evt.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
        evt.SetEventObject(from ? from : m_frame->pGuider);
        m_frame->GetEventHandler()->ProcessEvent(evt);
    }
    Guider *guider() const { return m_frame->pGuider; }
};

TEST_F(GuiderMenuTest, StarSelectionOverlaysAndBookmarks)
{
    Command(BUTTON_LOOP);
    ASSERT_TRUE(WaitForFrames(1));
    // Frames are arriving but no star is selected yet, and guiding needs both.
    EXPECT_FALSE(ToolEnabled(BUTTON_GUIDE));
    Command(MENU_AUTOSTAR);
    ASSERT_TRUE(PumpUntil([this] { return guider()->GetState() == STATE_SELECTED; }));
    // A selected star and a connected mount: guiding may start.
    EXPECT_TRUE(ToolEnabled(BUTTON_GUIDE));

    // Relies on the five ids being consecutive and in the order of the overlay modes, so that the
    // distance from the first id is the mode's number.
    for (int id = MENU_XHAIR0; id <= MENU_XHAIR4; ++id)
    {
        Command(id, true);
        EXPECT_EQ(int(guider()->GetOverlayMode()), id - MENU_XHAIR0);
    }

    Command(MENU_BOOKMARKS_SET_AT_STAR);
    EXPECT_EQ(guider()->Bookmarks().size(), 1u);
    Command(MENU_SHOW_BOOKMARKS, false);
    EXPECT_FALSE(guider()->GetBookmarksShown());

    // 'b' shows them again and ticks the item; Ctrl-B deletes all; from a text field the
    // key is only a letter.
    Key('B', wxMOD_NONE);
    EXPECT_TRUE(guider()->GetBookmarksShown());
    EXPECT_TRUE(Item(MENU_SHOW_BOOKMARKS)->IsChecked());
    wxTextCtrl notes(m_frame, wxID_ANY);
    Key('B', wxMOD_NONE, &notes);
    // Had the letter worked as a shortcut, it would have switched the bookmarks off again.
    EXPECT_TRUE(guider()->GetBookmarksShown());
    // Stores the user's consent beforehand, so the deletion goes ahead without a question.
    pConfig->Global.SetBoolean("/Confirm/delete_all_bookmarks_ok", true);
    Key('B', wxMOD_CONTROL);
    EXPECT_TRUE(guider()->Bookmarks().empty());
    // With Shift the key sets a bookmark, so the emptied list grows to one.
    Key('B', wxMOD_SHIFT);
    EXPECT_EQ(guider()->Bookmarks().size(), 1u);

    m_frame->StopCapturing();
    ASSERT_TRUE(WaitForIdle());
}

// Two answerers are alive at once here; the later one takes the dialogs shown after it is created.
TEST_F(GuiderMenuTest, SaveImageAsksOnlyWithAFrame)
{
    DialogAnswerer none([](wxDialog *) { return wxID_CANCEL; });
    Command(wxID_SAVE);
    EXPECT_EQ(none.Count(), 0u) << "no frame yet, nothing to save";

    Command(BUTTON_LOOP);
    ASSERT_TRUE(WaitForFrames(1));
    // The loop is stopped before saving, so the status text has settled and a change made by the
    // save command would show.
    m_frame->StopCapturing();
    ASSERT_TRUE(WaitForIdle());

    wxString asked;
    DialogAnswerer dialogs([&](wxDialog *dlg) {
        // Only a file dialog fills in the message, so a plain message box would leave it empty and
        // fail the comparison below.
        if (auto *file = dynamic_cast<wxFileDialog *>(dlg))
            asked = file->GetMessage();
        return wxID_CANCEL;
    });
    Command(wxID_SAVE);
    ASSERT_EQ(dialogs.Count(), 1u);
    EXPECT_EQ(asked, "Save FITS Image");
    EXPECT_EQ(Status(), "Stopped.") << "cancelled: nothing saved";
}

} // namespace

namespace {

// The user's way in: equipment chosen and connected in the dialog, which the Equipment tool
// opens; once it closes, looping is offered and runs.
TEST_F(MenuTest, EquipmentConnectedInTheDialogOffersTheLoop)
{
    GearDialog *gear = m_frame->pEquipmentDialog;
    DialogAnswerer dialogs([gear](wxDialog *dlg) {
        // Only the equipment dialog is operated; a message box that appears on the way is just
        // confirmed.
        if (dlg != gear)
            return wxID_OK;
        const std::pair<GearDialog::Kind, const char *> choices[] = {{GearDialog::KIND_CAMERA, "Simulator"},
                                                                     {GearDialog::KIND_MOUNT, "On-camera"}};
        for (auto [kind, text] : choices)
        {
            wxChoice *choice = gear->Choice(kind);
            // Selecting from code sends no event, so the choice event is built by hand below.
            // Without it the dialog would not learn of the selection.
            EXPECT_TRUE(choice->SetStringSelection(text));
            wxCommandEvent evt(wxEVT_CHOICE, choice->GetId());
            evt.SetEventObject(choice);
            evt.SetInt(choice->GetSelection());
            evt.SetString(text);
            choice->ProcessWindowEvent(evt);
        }
        wxString error;
        // Connects while the dialog is still open, as a user would. A true result means failure,
        // and the text then says why.
        EXPECT_FALSE(gear->ConnectAll(&error)) << error;
        return wxID_OK;
    });
    EXPECT_FALSE(ToolEnabled(BUTTON_LOOP));
    Command(BUTTON_GEAR);
    ASSERT_NE(pCamera, nullptr);
    ASSERT_TRUE(pCamera->Connected);
    // No refresh is called here: closing the dialog has to update the button by itself.
    EXPECT_TRUE(ToolEnabled(BUTTON_LOOP));

    ASSERT_TRUE(m_frame->SetExposureDuration(10));
    Command(BUTTON_LOOP);
    ASSERT_TRUE(WaitForFrames(3));
    Command(BUTTON_STOP);
    ASSERT_TRUE(WaitForIdle());
}

} // namespace
