// The darks dialog against the camera simulator, in process: a dark library is built, saved,
// turned on and applied to the frames; the bad-pixel mode writes the master darks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filefn.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/menuitem.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "core/configstore.h"
#include "core/darks_paths.h"
#include "core/defect_map_builder.h"
#include "core/globals.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "frame/darks_dialog.h"
#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"
#include "tools/gear_devices.h"

using namespace qortest;

namespace {

class DarksDialogTest : public RoadTest
{
protected:
    std::unique_ptr<Camera_SimClass> MakeCamera() override
    {
        auto camera = std::make_unique<HookedSimCamera>();
        m_hooked = camera.get();
        return camera;
    }

    HookedSimCamera *m_hooked = nullptr;

    void SetUp() override
    {
        RoadTest::SetUp();
        // The frames cost only their rendering, except where a test runs the loop in real time.
        if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("Loop") ==
            std::string::npos)
            UseManualClock();
        ConnectEquipment();
    }
    bool Ticked(int id) const { return m_frame->GetMenuBar()->FindItem(id)->IsChecked(); }
};

// The brightest pixel of a dark taken with the shutter closed: one of the sensor's hot pixels.
size_t HottestPixel(const usImage &dark)
{
    return static_cast<size_t>(std::max_element(dark.Pixels, dark.Pixels + dark.NPixels) - dark.Pixels);
}

TEST_F(DarksDialogTest, BuildsALibraryThatIsSavedUsedAndReloaded)
{
    DialogAnswerer answers([](wxDialog *) { return wxID_OK; });
    int profile = pConfig->m_currentProfileId;
    {
        DarksDialog dlg(m_frame, true);
        dlg.MinExposureCombo()->SetValue("0.5 s");
        dlg.MaxExposureCombo()->SetValue("2.0 s");
        dlg.FrameCountCtrl()->SetValue(3);
        dlg.NoteCtrl()->SetValue("test darks");
        dlg.Start();
        EXPECT_EQ(dlg.GetReturnCode(), DARKS_DIALOG_COMPLETE);
        EXPECT_EQ(dlg.GetReturnCode(), 4);
        EXPECT_EQ(dlg.StatusText(), "dark library built");
        EXPECT_EQ(dlg.Gauge()->GetRange(), 12); // 4 durations x 3 frames
    }
    EXPECT_FALSE(DarksDialog::RunInProgress());
    EXPECT_FALSE(m_camera->ShutterClosed);
    EXPECT_EQ(pConfig->Profile.GetString("/camera/darks_min_exptime", ""), "0.5 s");
    EXPECT_EQ(pConfig->Profile.GetInt("/camera/darks_num_frames", 0), 3);
    ASSERT_TRUE(wxFileExists(qor::DarkLibraryFileName(profile)));
    EXPECT_TRUE(Ticked(MENU_LOADDARK));
    std::vector<int> held;
    for (auto &e : m_camera->DarkLibrary)
        held.push_back(e.first);
    EXPECT_EQ(held, (std::vector<int>{500, 1000, 1500, 2000}));
    std::vector<std::string> titles = answers.Titles();
    EXPECT_EQ(titles, std::vector<std::string>{"Message"}); // only "Operation complete"

    // The simulator's hot pixel vanishes from a dark-subtracted frame.
    m_camera->SelectDarkFrame(1000);
    const usImage &dark = *m_camera->DarkLibrary[1000];
    size_t hot = HottestPixel(dark);
    ASSERT_GT(dark.Pixels[hot], 3000);
    usImage raw, corrected;
    ASSERT_FALSE(m_camera->Capture(1000, raw, false));
    ASSERT_FALSE(m_camera->Capture(1000, corrected, true));
    EXPECT_GT(raw.Pixels[hot], 3000);
    EXPECT_LT(corrected.Pixels[hot], raw.Pixels[hot] / 4);

    // After a restart the library comes back from the file.
    m_camera->ClearDarkLibrary();
    m_frame->SetUseDarkLibrary(true);
    EXPECT_EQ(m_camera->DarkLibrary.size(), 4u);
    EXPECT_TRUE(Ticked(MENU_LOADDARK));
    EXPECT_NE(m_camera->ActiveDark, nullptr);
}

// A new profile that asked for darks: when the equipment dialog closes, the dark-library dialog
// opens straight away (not the bad-pixel mode, and no hint in the status bar instead).
TEST_F(DarksDialogTest, NewProfileThatAskedForDarksOpensTheDarkLibraryDialog)
{
    DialogAnswerer answers([](wxDialog *) { return wxID_CANCEL; });
    GearHost host;
    host.OpenDarkLibrary();
    EXPECT_EQ(answers.Titles(), std::vector<std::string>{"Build Dark Library"});
    EXPECT_TRUE(m_camera->DarkLibrary.empty());
}

TEST_F(DarksDialogTest, RefusesBadRangesAndStopsTheLoopBeforeTakingDarks)
{
    DialogAnswerer answers([](wxDialog *) { return wxID_OK; });
    pConfig->Profile.SetString("/camera/darks_min_exptime", "1,0 s"); // not a label: the default
    DarksDialog dlg(m_frame, true);
    EXPECT_EQ(dlg.MinExposureCombo()->GetValue(), "1.0 s");

    dlg.MinExposureCombo()->SetValue("2.0 s");
    dlg.MaxExposureCombo()->SetValue("1.0 s");
    dlg.Start();
    EXPECT_EQ(dlg.StatusText(), "Choose a minimum exposure time no longer than the maximum");
    EXPECT_TRUE(m_camera->DarkLibrary.empty());

    // While looping the loop is stopped first, so the camera is never used twice at once.
    dlg.MinExposureCombo()->SetValue("0.5 s");
    dlg.MaxExposureCombo()->SetValue("0.5 s");
    dlg.FrameCountCtrl()->SetValue(1);
    ASSERT_FALSE(m_frame->StartLooping());
    ASSERT_TRUE(WaitForFrames(1));
    dlg.Start();
    EXPECT_FALSE(m_frame->CaptureActive);
    EXPECT_EQ(dlg.StatusText(), "dark library built");
    EXPECT_EQ(m_camera->DarkLibrary.size(), 1u);
}

TEST_F(DarksDialogTest, BadPixelModeSavesTheMasterDarks)
{
    DialogAnswerer answers([](wxDialog *) { return wxID_OK; });
    int profile = pConfig->m_currentProfileId;
    DarksDialog dlg(m_frame, false);
    EXPECT_EQ(dlg.GetTitle(), "Acquire Master Dark Frames for Bad Pixel Map Calculation");
    for (wxSpinCtrl *spin : {dlg.DmapExposureCtrl(), dlg.FrameCountCtrl()})
        EXPECT_GE(spin->GetMinSize().GetWidth(), spin->GetBestSize().GetWidth()) << "clipped";
    dlg.DmapExposureCtrl()->SetValue(5);
    dlg.FrameCountCtrl()->SetValue(5);
    dlg.NoteCtrl()->SetValue("kept?");
    dlg.Reset();
    EXPECT_EQ(dlg.NoteCtrl()->GetValue(), "");
    EXPECT_EQ(dlg.FrameCountCtrl()->GetValue(), 25);
    dlg.DmapExposureCtrl()->SetValue(5);
    dlg.FrameCountCtrl()->SetValue(5);
    dlg.Start();
    EXPECT_EQ(dlg.GetReturnCode(), DARKS_DIALOG_COMPLETE);
    EXPECT_EQ(dlg.StatusText(), "Master dark data files built");

    MasterDarks darks;
    ASSERT_FALSE(darks.Load(profile)) << ReadDebugLog();
    EXPECT_TRUE(darks.Usable());
    EXPECT_EQ(darks.masterDark.ExposureMs, 5000);
    EXPECT_EQ(darks.masterDark.StackCount, 5);
    EXPECT_TRUE(m_camera->DarkLibrary.empty()); // the library is not touched
}

// Every setting of each mode has its own key, and the next dialog shows what the last one
// stored: values that differ from each other and from the defaults. The note is shared.
TEST_F(DarksDialogTest, EachSettingKeepsItsOwnKeyAndComesBack)
{
    DialogAnswerer answers([](wxDialog *) { return wxID_OK; });
    {
        DarksDialog dlg(m_frame, true);
        dlg.MinExposureCombo()->SetValue("0.2 s");
        dlg.MaxExposureCombo()->SetValue("0.5 s");
        dlg.FrameCountCtrl()->SetValue(2);
        dlg.NoteCtrl()->SetValue("library note");
        dlg.Start();
        ASSERT_EQ(dlg.GetReturnCode(), DARKS_DIALOG_COMPLETE);
    }
    {
        DarksDialog dlg(m_frame, false);
        dlg.DmapExposureCtrl()->SetValue(6);
        dlg.FrameCountCtrl()->SetValue(7);
        dlg.NoteCtrl()->SetValue("map note");
        dlg.Start();
        ASSERT_EQ(dlg.GetReturnCode(), DARKS_DIALOG_COMPLETE);
    }
    ConfigSection &profile = pConfig->Profile;
    EXPECT_EQ(profile.GetString("/camera/darks_min_exptime", ""), "0.2 s");
    EXPECT_EQ(profile.GetString("/camera/darks_max_exptime", ""), "0.5 s");
    EXPECT_EQ(profile.GetInt("/camera/darks_num_frames", 0), 2);
    EXPECT_EQ(profile.GetInt("/camera/dmap_exptime", 0), 6);
    EXPECT_EQ(profile.GetInt("/camera/dmap_num_frames", 0), 7);
    EXPECT_EQ(profile.GetString("/camera/darks_note", ""), "map note");

    DarksDialog library(m_frame, true);
    EXPECT_EQ(library.MinExposureCombo()->GetValue(), "0.2 s");
    EXPECT_EQ(library.MaxExposureCombo()->GetValue(), "0.5 s");
    EXPECT_EQ(library.FrameCountCtrl()->GetValue(), 2);
    EXPECT_EQ(library.NoteCtrl()->GetValue(), "map note");
    DarksDialog map(m_frame, false);
    EXPECT_EQ(map.DmapExposureCtrl()->GetValue(), 6);
    EXPECT_EQ(map.FrameCountCtrl()->GetValue(), 7);
}

// GTK draws a spin control's buttons only in the room its best size asks for.
TEST_F(DarksDialogTest, SpinControlsAreNotClipped)
{
    for (bool darkLibraryMode : {true, false})
    {
        DarksDialog dlg(m_frame, darkLibraryMode);
        std::vector<wxSpinCtrl *> spins{dlg.FrameCountCtrl()};
        if (!darkLibraryMode)
            spins.push_back(dlg.DmapExposureCtrl());
        for (wxSpinCtrl *spin : spins)
            EXPECT_GE(spin->GetSize().GetWidth(), spin->GetBestSize().GetWidth())
                << (darkLibraryMode ? "dark library" : "bad-pixel map") << ": " << spin->GetToolTipText();
    }
}

// Presses the dialog's Stop button from within a capture: directly when the frames are taken
// on the GUI thread, else through the GUI thread, waiting until the run has heard it.
void PressStop(DarksDialog &dlg, bool onGuiThread)
{
    auto press = [&dlg] {
        wxCommandEvent click(wxEVT_BUTTON, dlg.StopButton()->GetId());
        click.SetEventObject(dlg.StopButton());
        dlg.StopButton()->GetEventHandler()->ProcessEvent(click);
    };
    if (onGuiThread)
    {
        press();
        return;
    }
    dlg.CallAfter(press);
    // Bounded only so that a broken test cannot hang the run.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(WorkerThread::PendingInterrupts() & INTERRUPT_STOP) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The status names the frame being taken, from the first frame of each series on.
TEST_F(DarksDialogTest, StatusNamesTheFrameBeingTaken)
{
    DialogAnswerer answers([](wxDialog *) { return wxID_OK; });
    m_hooked->onGuiThread = true; // the status is then set before each capture, in step with it
    DarksDialog dlg(m_frame, true);
    dlg.MinExposureCombo()->SetValue("0.5 s");
    dlg.MaxExposureCombo()->SetValue("1.0 s");
    dlg.FrameCountCtrl()->SetValue(3);
    std::vector<std::string> shown;
    m_hooked->hook = [&](int) {
        shown.push_back(dlg.StatusText().ToStdString());
        return false;
    };
    dlg.Start();
    EXPECT_EQ(dlg.StatusText(), "dark library built");
    std::vector<std::string> expected{"Building master dark at 500 mSec: Taking dark frame #1",
                                   "Building master dark at 500 mSec: Taking dark frame #2",
                                   "Building master dark at 500 mSec: Taking dark frame #3",
                                   "Building master dark at 1.0 sec: Taking dark frame #1",
                                   "Building master dark at 1.0 sec: Taking dark frame #2",
                                   "Building master dark at 1.0 sec: Taking dark frame #3"};
    EXPECT_EQ(shown, expected);
}

// A stop or a failed capture in the second series drops only that series: the first one's
// dark is in the camera already, whichever thread takes the frames.
TEST_F(DarksDialogTest, KeepsTheFinishedSeriesWhenStoppedOrFailed)
{
    DialogAnswerer answers([](wxDialog *) { return wxID_OK; });
    struct Case
    {
        bool onGuiThread;
        bool stop; // else the first capture of the second series fails
    };
    for (Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}})
    {
        SCOPED_TRACE(testing::Message() << (c.onGuiThread ? "GUI thread, " : "own thread, ")
                                        << (c.stop ? "stopped" : "failed"));
        m_camera->ClearDarkLibrary();
        m_hooked->onGuiThread = c.onGuiThread;
        m_hooked->captures = 0;
        DarksDialog dlg(m_frame, true);
        dlg.MinExposureCombo()->SetValue("1.0 s");
        dlg.MaxExposureCombo()->SetValue("2.0 s");
        dlg.FrameCountCtrl()->SetValue(3);
        m_hooked->hook = [&](int n) {
            if (c.stop && n == 5)
                PressStop(dlg, c.onGuiThread);
            return !c.stop && n == 4;
        };
        dlg.Start();
        m_hooked->hook = nullptr;
        if (c.stop)
        {
            EXPECT_EQ(dlg.StatusText(), "Operation cancelled");
            EXPECT_EQ(m_hooked->captures, 5); // no frame after the stop
        }
        else
        {
            EXPECT_EQ(dlg.StatusText(), "Building master dark at 1.5 sec: 1.5 s dark FAILED");
            EXPECT_EQ(m_hooked->captures, 4);
        }
        EXPECT_NE(dlg.GetReturnCode(), DARKS_DIALOG_COMPLETE);
        EXPECT_EQ(dlg.StopButton()->GetLabel(), "Cancel");
        EXPECT_FALSE(m_camera->ShutterClosed);
        ASSERT_EQ(m_camera->DarkLibrary.size(), 1u);
        const usImage &kept = *m_camera->DarkLibrary.begin()->second;
        EXPECT_EQ(kept.ExposureMs, 1000);
        EXPECT_EQ(kept.StackCount, 3);
    }
}

} // namespace
