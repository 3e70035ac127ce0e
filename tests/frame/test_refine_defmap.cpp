// The bad-pixel map dialog against the camera simulator, in process: the first opening takes
// master darks and saves the map the camera then applies; the sliders show the builder's
// counts; pixels are added by hand; it copes with another profile and a lost camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/ffile.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>

#include "core/configstore.h"
#include "core/darks_paths.h"
#include "core/defect_map.h"
#include "core/defect_map_builder.h"
#include "core/globals.h"
#include "frame/darks_dialog.h"
#include "frame/myframe.h"
#include "frame/refine_defmap.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"
#include "guiding/star.h"

using namespace qortest;

namespace {

class RefineDefMapTest : public RoadTest
{
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        UseManualClock();
        ConnectEquipment();
    }

    // Answers the darks dialog by taking a short set of master darks.
    static int TakeMasterDarks(wxDialog *dlg)
    {
        auto *darks = dynamic_cast<DarksDialog *>(dlg);
        if (!darks)
            return wxID_OK;
        darks->DmapExposureCtrl()->SetValue(5);
        darks->FrameCountCtrl()->SetValue(5);
        darks->Start();
        return darks->GetReturnCode();
    }

    RefineDefMap *Open()
    {
        wxCommandEvent evt(wxEVT_MENU, MENU_REFINEDEFECTMAP);
        m_frame->GetEventHandler()->ProcessEvent(evt);
        return m_frame->pDefectMapDialog;
    }

    static void Slide(wxSlider *slider, int value)
    {
        slider->SetValue(value);
        wxCommandEvent evt(wxEVT_SLIDER, slider->GetId());
        evt.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(evt);
    }

    static void Press(RefineDefMap *dlg, const wxString &label)
    {
        auto *button = dynamic_cast<wxButton *>(wxWindow::FindWindowByLabel(label, dlg));
        ASSERT_NE(button, nullptr) << label;
        wxCommandEvent evt(wxEVT_BUTTON, button->GetId());
        evt.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(evt);
    }

    static void Close(RefineDefMap *dlg)
    {
        wxCloseEvent evt(wxEVT_CLOSE_WINDOW, dlg->GetId());
        evt.SetEventObject(dlg);
        evt.SetCanVeto(true);
        dlg->GetEventHandler()->ProcessEvent(evt);
    }

    DefectMap CameraMap()
    {
        wxCriticalSectionLocker lock(m_camera->DarkLibraryLock);
        return m_camera->ActiveDefectMap ? *m_camera->ActiveDefectMap : DefectMap(-1);
    }

    // The builder's own counts on the profile's master darks.
    static std::pair<int, int> BuilderCounts(int profile, int cold, int hot)
    {
        MasterDarks darks;
        EXPECT_FALSE(darks.Load(profile));
        DefectMapBuilder builder;
        builder.Init(darks);
        builder.SetAggressiveness(cold, hot);
        return {builder.GetHotPixelCnt(), builder.GetColdPixelCnt()};
    }

    static wxString FileText(const wxString &path)
    {
        wxString text;
        wxFFile(path).ReadAll(&text);
        return text;
    }
};

TEST_F(RefineDefMapTest, FirstOpeningBuildsTheMapTheCameraAppliesForTheCurrentProfile)
{
    DialogAnswerer answers(TakeMasterDarks);
    int first = pConfig->m_currentProfileId;
    RefineDefMap *dlg = Open();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->IsShown());
    EXPECT_EQ(m_frame->GetStarFindMode(), Star::FIND_PEAK);
    EXPECT_FALSE(m_frame->GetMenuBar()->IsEnabled(MENU_TAKEDARKS));
    EXPECT_EQ(dlg->StatusText(), "New bad-pixel map now being used");

    // The stored factors (75 when none) give the builder's counts, and that map is in use.
    auto [hot, cold] = BuilderCounts(first, 75, 75);
    EXPECT_GT(hot, 0);
    EXPECT_EQ(dlg->HotCountText(), wxString::Format("%d", hot));
    EXPECT_EQ(dlg->ColdCountText(), wxString::Format("%d", cold));
    DefectMap used = CameraMap();
    EXPECT_EQ(used.size(), static_cast<size_t>(hot + cold));
    std::unique_ptr<DefectMap> saved(DefectMap::Load(first));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(static_cast<std::vector<wxPoint> &>(*saved), static_cast<std::vector<wxPoint> &>(used));
    EXPECT_TRUE(m_frame->GetMenuBar()->FindItem(MENU_LOADDEFECTMAP)->IsChecked());

    // The master dark's hottest pixel is replaced in a captured frame.
    MasterDarks darks;
    ASSERT_FALSE(darks.Load(first));
    const usImage &md = darks.masterDark;
    size_t hottest = std::max_element(md.Pixels, md.Pixels + md.NPixels) - md.Pixels;
    usImage raw, corrected;
    ASSERT_FALSE(m_camera->Capture(1000, raw, false));
    ASSERT_FALSE(m_camera->Capture(1000, corrected, true));
    EXPECT_GT(raw.Pixels[hottest], 3000);
    EXPECT_LT(corrected.Pixels[hottest], raw.Pixels[hottest] / 4);

    // Opening again while shown keeps the mode saved on the way in.
    EXPECT_EQ(Open(), dlg);
    Close(dlg);
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_EQ(m_frame->GetStarFindMode(), Star::FIND_CENTROID);
    EXPECT_EQ(m_frame->pDefectMapDialog, dlg); // kept for the next opening

    // Another profile without a map: its own darks and map, and the first one's file untouched.
    wxString firstFile = FileText(qor::DefectMapFileName(first));
    ASSERT_FALSE(pConfig->CreateProfile("Second"));
    ASSERT_FALSE(pConfig->SetCurrentProfile("Second"));
    int second = pConfig->m_currentProfileId;
    ASSERT_NE(second, first);
    m_camera->ClearDefectMap();
    ASSERT_EQ(Open(), dlg);
    EXPECT_EQ(dlg->ProfileId(), second);
    EXPECT_TRUE(DefectMap::DefectMapExists(second));
    EXPECT_EQ(FileText(qor::DefectMapFileName(first)), firstFile);
    EXPECT_EQ(CameraMap().m_profileId, second);
    Close(dlg);
}

TEST_F(RefineDefMapTest, CancelledDarksShowNothingAndRestoreTheMode)
{
    DialogAnswerer answers([](wxDialog *) { return wxID_CANCEL; });
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(m_frame->GetStarFindMode(), Star::FIND_CENTROID);
    EXPECT_FALSE(DefectMap::DefectMapExists(pConfig->m_currentProfileId));
}

// The information grid, read as the user sees it: the master dark's exposure and frame count,
// the stored factors (hot and cold different), and the master dark's statistics worked out
// here from its pixels: mean, population standard deviation, and the values of rank N / 2 of
// the pixels and of their distances from that median. The first opening builds the map; a
// new dialog on the same profile only loads it.
TEST_F(RefineDefMapTest, TheInformationGridShowsTheMasterDarkAndTheStoredFactors)
{
    DialogAnswerer answers(TakeMasterDarks);
    pConfig->Profile.SetInt("/camera/dmap_hot_factor", 30);
    pConfig->Profile.SetInt("/camera/dmap_cold_factor", 60);
    for (bool firstOpening : {true, false})
    {
        SCOPED_TRACE(firstOpening ? "first opening" : "loaded again");
        RefineDefMap *dlg = Open();
        ASSERT_NE(dlg, nullptr);
        wxGrid *info = nullptr;
        std::function<void(wxWindow *)> find = [&](wxWindow *w) {
            for (wxWindow *child : w->GetChildren())
            {
                if (auto *grid = dynamic_cast<wxGrid *>(child); grid && grid->GetCellValue(0, 0) == "Time:")
                    info = grid;
                find(child);
            }
        };
        find(dlg);
        ASSERT_NE(info, nullptr);

        MasterDarks darks;
        ASSERT_FALSE(darks.Load(pConfig->m_currentProfileId));
        const usImage &md = darks.masterDark;
        const size_t n = size_t(md.NPixels);
        ASSERT_GT(n, 0u);
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += md.Pixels[i];
        const double mean = sum / double(n);
        double squares = 0.0;
        for (size_t i = 0; i < n; ++i)
            squares += (md.Pixels[i] - mean) * (md.Pixels[i] - mean);
        std::vector<int> sorted(md.Pixels, md.Pixels + n);
        std::sort(sorted.begin(), sorted.end());
        const int median = sorted[n / 2];
        std::vector<int> distances;
        for (int v : sorted)
            distances.push_back(std::abs(v - median));
        std::sort(distances.begin(), distances.end());

        struct Cell
        {
            int row, col;
            wxString text;
        } cells[] = {
            {0, 3, m_camera->Name},
            {1, 1, "5.0"}, // TakeMasterDarks: five 5-second frames
            {1, 3, "5"},
            {2, 1, "30"},
            {2, 3, "60"},
            {3, 1, wxString::Format("%.2f", mean)},
            {3, 3, wxString::Format("%.2f", std::sqrt(squares / double(n)))},
            {4, 1, wxString::Format("%d", median)},
            {4, 3, wxString::Format("%d", distances[n / 2])},
        };
        for (const Cell &c : cells)
            EXPECT_EQ(info->GetCellValue(c.row, c.col), c.text) << info->GetCellValue(c.row, c.col - 1);
        EXPECT_FALSE(info->GetCellValue(0, 1).empty()); // the map file's time
        EXPECT_EQ(dlg->HotSlider()->GetValue(), 30);
        EXPECT_EQ(dlg->ColdSlider()->GetValue(), 60);
        // Building the map, as "Generate" does, stores each slider under its own key.
        EXPECT_EQ(pConfig->Profile.GetInt("/camera/dmap_hot_factor", -1), 30);
        EXPECT_EQ(pConfig->Profile.GetInt("/camera/dmap_cold_factor", -1), 60);
        Close(dlg);
        delete dlg;
        ASSERT_EQ(m_frame->pDefectMapDialog, nullptr);
    }
}

TEST_F(RefineDefMapTest, SlidersPreviewAndManualPixelsAreAdded)
{
    DialogAnswerer answers(TakeMasterDarks);
    int profile = pConfig->m_currentProfileId;
    // Mild factors: a small map, in which the star's pixel is hardly ever already listed.
    pConfig->Profile.SetInt("/camera/dmap_hot_factor", 10);
    pConfig->Profile.SetInt("/camera/dmap_cold_factor", 10);
    RefineDefMap *dlg = Open();
    ASSERT_NE(dlg, nullptr);
    wxString fileBefore = FileText(qor::DefectMapFileName(profile));

    // The sliders change the counts and the preview, not the camera's map, file or keys.
    struct Case
    {
        int hot, cold;
    };
    for (Case c : {Case{100, 75}, Case{10, 0}, Case{60, 100}})
    {
        Slide(dlg->HotSlider(), c.hot);
        Slide(dlg->ColdSlider(), c.cold);
        auto [hot, cold] = BuilderCounts(profile, c.cold, c.hot);
        EXPECT_EQ(dlg->HotCountText(), wxString::Format("%d", hot)) << c.hot;
        EXPECT_EQ(dlg->ColdCountText(), wxString::Format("%d", cold)) << c.cold;
        EXPECT_EQ(dlg->PreviewMap().size(), static_cast<size_t>(hot + cold));
    }
    EXPECT_EQ(FileText(qor::DefectMapFileName(profile)), fileBefore);
    EXPECT_EQ(pConfig->Profile.GetInt("/camera/dmap_hot_factor", -1), 10);

    // Reset returns to the factors loaded from the profile.
    Press(dlg, "Reset");
    EXPECT_EQ(dlg->HotSlider()->GetValue(), 10);
    EXPECT_EQ(dlg->ColdSlider()->GetValue(), 10);
    EXPECT_EQ(dlg->StatusText(), "Settings restored to original values");

    // No star: nothing is added.
    Press(dlg, "Add Bad Pixel");
    EXPECT_EQ(dlg->StatusText(), "Pixel position not added - no star-like object recognized there");
    EXPECT_EQ(dlg->ManualCountText(), "0");

    // Locked on something: its pixel, rounded, goes into the camera's map and the file once.
    // As a click would: the guider finds the peak near the frame's brightest inner pixel.
    usImage frame;
    ASSERT_FALSE(m_camera->Capture(1000, frame, true));
    const int w = frame.Size.GetWidth(), h = frame.Size.GetHeight();
    int bx = w / 2, by = h / 2;
    for (int y = 50; y < h - 50; y++)
        for (int x = 50; x < w - 50; x++)
            if (frame.Pixel(x, y) > frame.Pixel(bx, by))
                bx = x, by = y;
    ASSERT_FALSE(m_frame->pGuider->SetCurrentPosition(&frame, Point(bx, by))) << ReadDebugLog();
    ASSERT_TRUE(m_frame->pGuider->IsLocked());
    const Point &pos = m_frame->pGuider->CurrentPosition();
    wxPoint pt(static_cast<int>(pos.X + 0.5), static_cast<int>(pos.Y + 0.5));
    {
        // Listed already by chance: the case of an unchanged count is checked below.
        wxCriticalSectionLocker lock(m_camera->DarkLibraryLock);
        auto &map = *m_camera->ActiveDefectMap;
        map.erase(std::remove(map.begin(), map.end(), pt), map.end());
    }
    DefectMap before = CameraMap();
    Press(dlg, "Add Bad Pixel");
    EXPECT_EQ(dlg->StatusText(), wxString::Format("Bad pixel marked at %d,%d", pt.x, pt.y));
    EXPECT_EQ(dlg->ManualCountText(), "1");
    EXPECT_TRUE(CameraMap().FindDefect(pt));
    std::unique_ptr<DefectMap> reread(DefectMap::Load(profile));
    ASSERT_NE(reread, nullptr);
    EXPECT_TRUE(reread->FindDefect(pt));
    Press(dlg, "Add Bad Pixel");
    EXPECT_EQ(dlg->ManualCountText(), "1");
    EXPECT_EQ(CameraMap().size(), before.size() + 1);
    EXPECT_EQ(dlg->PreviewMap().size(), before.size() + 1);

    // Generate replaces the hand-added pixels and stores the factors.
    Slide(dlg->HotSlider(), 90);
    Press(dlg, "Generate");
    EXPECT_EQ(dlg->ManualCountText(), "0");
    EXPECT_EQ(pConfig->Profile.GetInt("/camera/dmap_hot_factor", -1), 90);
    auto [hot, cold] = BuilderCounts(profile, 10, 90);
    EXPECT_EQ(CameraMap().size(), static_cast<size_t>(hot + cold));
    Close(dlg);
}

TEST_F(RefineDefMapTest, WithoutMasterDarksOrCameraTheControlsSaySo)
{
    // A map file but no master darks: nothing to count in, and the map is not overwritten.
    int profile = pConfig->m_currentProfileId;
    DefectMap map(profile);
    map.push_back(wxPoint(3, 4));
    ASSERT_FALSE(map.Save(wxArrayString()));
    wxString file = FileText(qor::DefectMapFileName(profile));
    DialogAnswerer answers([](wxDialog *) { return wxID_CANCEL; });
    RefineDefMap *dlg = Open();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->HotCountText(), "");
    Slide(dlg->HotSlider(), 20);
    EXPECT_EQ(dlg->StatusText(), "No master dark frames: check \"Rebuild Master Dark Frame\" and click \"Generate\"");
    Press(dlg, "Generate");
    EXPECT_EQ(dlg->StatusText(), "No master dark frames: check \"Rebuild Master Dark Frame\" and click \"Generate\"");
    EXPECT_EQ(FileText(qor::DefectMapFileName(profile)), file);
    dlg->RebuildCheckBox()->SetValue(true);
    Press(dlg, "Generate"); // the darks dialog is cancelled
    EXPECT_EQ(dlg->StatusText(), "Master dark frames NOT rebuilt");
    EXPECT_TRUE(dlg->RebuildCheckBox()->GetValue());

    // The camera goes away while the dialog is open.
    m_camera->Disconnect();
    pCamera = nullptr;
    dlg->RebuildCheckBox()->SetValue(false);
    Press(dlg, "Generate");
    EXPECT_EQ(dlg->StatusText(), "Please connect to a camera first");
    Press(dlg, "Add Bad Pixel");
    EXPECT_EQ(dlg->StatusText(), "Please connect to a camera first");
    Close(dlg);
    EXPECT_EQ(FileText(qor::DefectMapFileName(profile)), file);
}

} // namespace
