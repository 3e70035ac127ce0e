// The darks dialog against the camera simulator, in process: a dark library is built, saved,
// turned on and applied to the frames; the bad-pixel mode writes the master darks.
#include <gtest/gtest.h>

#include <algorithm>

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
#include "frame/darks_dialog.h"
#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"
#include "tools/gear_devices.h"

using namespace qortest;

namespace {

class DarksDialogTest : public RoadTest
{
protected:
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

} // namespace
