// The display panes in the main frame: a guided simulator session reaches every view once
// per step in order, and the panes follow the View menu and come back after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <wx/checkbox.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "core/configstore.h"
#include "core/globals.h"
#include "frame/graph.h"
#include "frame/graph_stepguider.h"
#include "frame/myframe.h"
#include "frame/star_profile.h"
#include "frame/statistics.h"
#include "frame/target.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"
#include "mounts/mount.h"
#include "mounts/mount_fakes.h"
#include "mounts/mount_links.h"
#include "frame/optionsbutton.h"

using namespace qortest;

namespace {

// Every step the mounts hand over, as the event server hears it.
struct StepRecorder : MountServerLink
{
    std::vector<Point> steps;
    void NotifyGuideStep(const GuideStepInfo &info) override { steps.push_back(info.mountOffset); }
};

class DisplaySessionTest : public RoadTest
{
protected:
    void ShowAll()
    {
        for (int id : {MENU_GRAPH, MENU_STATS, MENU_AO_GRAPH, MENU_STARPROFILE, MENU_TARGET})
        {
            wxCommandEvent evt(wxEVT_MENU, id);
            evt.SetInt(1);
            m_frame->GetEventHandler()->ProcessEvent(evt);
        }
    }
};

TEST_F(DisplaySessionTest, EveryGuideStepReachesEachViewOnceInOrder)
{
    UseManualClock();
    ConnectEquipment();
    ShowAll();
    EXPECT_TRUE(m_frame->pGraphWindow->IsShownPane());
    EXPECT_TRUE(m_frame->pStatsWindow->IsShownPane());
    EXPECT_TRUE(m_frame->pTargetWindow->IsShownPane());
    EXPECT_TRUE(m_frame->pStarProfileWindow->IsShownPane());

    StepRecorder recorder;
    mountlinks::SetServer(&recorder);
    ASSERT_TRUE(StartGuidingCalibrated());
    size_t before = recorder.steps.size();
    ASSERT_EQ(m_frame->pGraphWindow->Client()->m_history.Size(), before);
    ASSERT_TRUE(WaitForFrames(25));
    m_frame->StopCapturing();
    ASSERT_TRUE(WaitForIdle());
    PumpEvents();
    mountlinks::SetServer(nullptr);

    const GraphHistory &graph = m_frame->pGraphWindow->Client()->m_history;
    const TargetHistory &target = m_frame->pTargetWindow->Client()->m_history;
    size_t n = recorder.steps.size();
    ASSERT_GE(n, 20u);
    ASSERT_EQ(graph.Size(), n);
    ASSERT_EQ(size_t(target.count), n);
    for (size_t i = 0; i < n; ++i)
    {
        EXPECT_EQ(graph.Entry(unsigned(i)).ra, recorder.steps[i].X) << i;
        EXPECT_EQ(graph.Entry(unsigned(i)).dec, recorder.steps[i].Y) << i;
        EXPECT_EQ(target.ra[TargetHistory::SIZE - n + i], recorder.steps[i].X) << i;
    }

    // The statistics window shows the graph's figures over the same window.
    StatsCells cells = ComputeStatsCells(graph.Stats(), graph.WindowCount(), m_frame->GetPixelScale());
    EXPECT_EQ(m_frame->pStatsWindow->Grid1()->GetCellValue(1, 1), cells.raRms);
    EXPECT_EQ(m_frame->pStatsWindow->Grid1()->GetCellValue(2, 2), cells.decPeak);
    EXPECT_GT(graph.Stats().rms_tot, 0.0);
    // ... and they are the steps' own: standard deviations and largest sizes of what the
    // mount was told, over the steps the window covers.
    {
        ASSERT_LE(n, 100u); // the graph's window covers every step
        double sx = 0, sxx = 0, sy = 0, syy = 0, px = 0, py = 0;
        for (const Point &p : recorder.steps)
        {
            sx += p.X;
            sxx += p.X * p.X;
            sy += p.Y;
            syy += p.Y * p.Y;
            px = std::max(px, std::fabs(p.X));
            py = std::max(py, std::fabs(p.Y));
        }
        double rmsRa = std::sqrt(sxx / n - (sx / n) * (sx / n));
        double rmsDec = std::sqrt(syy / n - (sy / n) * (sy / n));
        auto shown = [this](int row, int col) {
            double v = 0;
            EXPECT_TRUE(m_frame->pStatsWindow->Grid1()->GetCellValue(row, col).Strip(wxString::both).BeforeFirst(' ').ToCDouble(&v));
            return v;
        };
        EXPECT_NEAR(shown(1, 1), rmsRa, 0.0051);
        EXPECT_NEAR(shown(2, 1), rmsDec, 0.0051);
        EXPECT_NEAR(shown(3, 1), std::hypot(rmsRa, rmsDec), 0.0051);
        EXPECT_NEAR(shown(1, 2), px, 0.0051);
        EXPECT_NEAR(shown(2, 2), py, 0.0051);
    }

    // The star profile holds the guide star's box, out of the frame the guider measured it in,
    // with the star at its centre. (How wide it reads is the width's own test's business.)
    const StarProfile &profile = m_frame->pStarProfileWindow->Profile();
    EXPECT_GT(ProfileWidth(profile.midRow) + ProfileWidth(profile.colSums), 0.0);
    const Point &star = m_frame->pGuider->CurrentPosition();
    const usImage &shownFrame = *m_frame->pGuider->CurrentImage();
    EXPECT_EQ(profile.left, int(std::floor(star.X + 0.5)) - 10);
    EXPECT_EQ(profile.top, int(std::floor(star.Y + 0.5)) - 10);
    for (int i = 0; i < StarProfile::BOX; ++i)
    {
        EXPECT_EQ(profile.midRow[i], shownFrame.Pixel(profile.left + i, profile.top + 10)) << i;
        int column = 0, row = 0;
        for (int j = 0; j < StarProfile::BOX; ++j)
        {
            column += shownFrame.Pixel(profile.left + i, profile.top + j);
            row += shownFrame.Pixel(profile.left + j, profile.top + i);
        }
        EXPECT_EQ(profile.colSums[i], column) << i;
        EXPECT_EQ(profile.rowSums[i], row) << i;
    }
}

TEST_F(DisplaySessionTest, PanesFollowTheViewMenuAndComeBackAfterARestart)
{
    ShowAll();
    wxAuiManager &aui = m_frame->GetAuiManager();
    EXPECT_TRUE(aui.GetPane("GraphLog").IsShown());
    EXPECT_EQ(aui.GetPane("Profile").dock_direction, wxAUI_DOCK_RIGHT);
    EXPECT_EQ(aui.GetPane("AOPosition").min_size, wxSize(293, 208));

    wxCommandEvent hide(wxEVT_MENU, MENU_AO_GRAPH);
    hide.SetInt(0);
    m_frame->GetEventHandler()->ProcessEvent(hide);
    EXPECT_FALSE(aui.GetPane("AOPosition").IsShown());
    EXPECT_FALSE(m_frame->pAoGraphWindow->IsShownPane());
    EXPECT_FALSE(m_frame->GetMenuBar()->IsChecked(MENU_AO_GRAPH));

    // Closing the target pane by its button unticks the item and tells the window.
    wxAuiManagerEvent close(wxEVT_AUI_PANE_CLOSE);
    close.SetPane(&aui.GetPane("Target"));
    close.SetManager(&aui);
    m_frame->GetEventHandler()->ProcessEvent(close);
    EXPECT_FALSE(m_frame->pTargetWindow->IsShownPane());
    EXPECT_FALSE(m_frame->GetMenuBar()->IsChecked(MENU_TARGET));
    // The View menu brings it back.
    wxCommandEvent reopen(wxEVT_MENU, MENU_TARGET);
    reopen.SetInt(1);
    m_frame->GetEventHandler()->ProcessEvent(reopen);
    EXPECT_TRUE(aui.GetPane("Target").IsShown());
    EXPECT_TRUE(m_frame->pTargetWindow->IsShownPane());
    EXPECT_TRUE(m_frame->GetMenuBar()->IsChecked(MENU_TARGET));
    m_frame->GetEventHandler()->ProcessEvent(close);

    aui.GetPane("Stats").Float();
    aui.Update();
    ASSERT_TRUE(CloseFrame(false));
    BuildFrame();
    wxAuiManager &again = m_frame->GetAuiManager();
    EXPECT_TRUE(again.GetPane("GraphLog").IsShown());
    EXPECT_TRUE(m_frame->pGraphWindow->IsShownPane());
    EXPECT_TRUE(m_frame->GetMenuBar()->IsChecked(MENU_GRAPH));
    EXPECT_TRUE(again.GetPane("Stats").IsFloating());
    EXPECT_TRUE(again.GetPane("Profile").IsShown());
    EXPECT_FALSE(again.GetPane("AOPosition").IsShown());
    EXPECT_FALSE(m_frame->pAoGraphWindow->IsShownPane());
    EXPECT_EQ(again.GetPane("GraphLog").caption, "History");
}

} // namespace

namespace {

class GraphWindowTest : public qortest::FrameTest
{
};

TEST_F(GraphWindowTest, StoredLengthAndMenusReachTheGraph)
{
    GraphLogWindow *graph = m_frame->pGraphWindow;
    EXPECT_EQ(graph->GetLength(), 100u);
    EXPECT_EQ(graph->Client()->m_history.Capacity(), 400u);
    wxMenu *menu = graph->GetLengthMenu();
    ASSERT_EQ(menu->GetMenuItemCount(), 4u);
    EXPECT_TRUE(menu->IsChecked(214));
    delete menu;

    // A length chosen from the statistics window's menu changes the graph and its label.
    m_frame->pStatsWindow->SetState(true);
    wxCommandEvent choose(wxEVT_MENU, 215);
    m_frame->pStatsWindow->GetEventHandler()->ProcessEvent(choose);
    EXPECT_EQ(graph->GetLength(), 200u);
    EXPECT_EQ(pConfig->Global.GetInt("/graph/length", 0), 200);

    EXPECT_EQ(graph->SetUnits(1), 0);
    EXPECT_EQ(graph->Legend1()->GetLabel(), "dx");
    // Without a connected mount the control-pane area is empty.
    graph->UpdateControls();
    EXPECT_EQ(graph->ControlPaneCount(), 0);
}

// The statistics window over the graph's window: standard deviations and peaks worked out by
// hand, and the limited rows each counting their own axis as the window slides.
TEST_F(GraphWindowTest, StatisticsWindowShowsTheGraphWindowsFigures)
{
    GraphLogWindow *graph = m_frame->pGraphWindow;
    StatsWindow *stats = m_frame->pStatsWindow;
    stats->SetState(true);
    ASSERT_EQ(m_frame->GetPixelScale(), 1.0);
    ASSERT_EQ(graph->GetLength(), 100u);
    auto step = [graph](int i) {
        GuideStepInfo s;
        // ra: +0.5, -0.5, ... (mean 0, deviation 0.5); dec: 0, 0.3, ... (deviation 0.15).
        s.mountOffset = Point(i % 2 ? -0.5 : 0.5, i % 2 ? 0.3 : 0.0);
        s.decLimited = i < 20 && i % 4 == 3; // 3, 7, 11, 15, 19
        graph->AppendData(s);
    };
    for (int i = 0; i < 20; ++i)
        step(i);
    wxGrid *g1 = stats->Grid1(), *g2 = stats->Grid2();
    const wxColour red(185, 20, 0);
    EXPECT_EQ(g1->GetCellValue(1, 1), " 0.50");
    EXPECT_EQ(g1->GetCellValue(2, 1), " 0.15");
    EXPECT_EQ(g1->GetCellValue(3, 1), " 0.52"); // sqrt(0.25 + 0.0225)
    EXPECT_EQ(g1->GetCellValue(1, 2), " 0.50");
    EXPECT_EQ(g1->GetCellValue(2, 2), " 0.30");
    EXPECT_EQ(g2->GetCellValue(1, 1), " 0 (0%)");
    EXPECT_EQ(g2->GetCellTextColour(1, 1), *wxLIGHT_GREY);
    EXPECT_EQ(g2->GetCellValue(2, 1), " 5 (25%)");
    EXPECT_EQ(g2->GetCellTextColour(2, 1), red);
    // ra changes sign at every step: index 1 - 0 / 19, an alert.
    EXPECT_EQ(g2->GetCellValue(0, 1), " 1.00");
    EXPECT_EQ(g2->GetCellTextColour(0, 1), red);

    // A window of 50 over 60 steps covers steps 10 to 59: three Dec-limited ones remain.
    graph->SetLength(50);
    for (int i = 20; i < 60; ++i)
        step(i);
    EXPECT_EQ(g2->GetCellValue(1, 1), " 0 (0%)");
    EXPECT_EQ(g2->GetCellValue(2, 1), " 3 (6%)");
    EXPECT_EQ(g2->GetCellTextColour(2, 1), red);

    // Cleared: nothing limited, nothing red.
    graph->ClearData();
    EXPECT_EQ(g2->GetCellValue(2, 1), " 0 (0%)");
    EXPECT_EQ(g2->GetCellTextColour(2, 1), *wxLIGHT_GREY);
}

// The pane's default dock height (240) and a lower one: every control of the graph's left
// column and every statistics cell row stays inside its window or can be scrolled to.
TEST_F(GraphWindowTest, ColumnAndTablesFitALowPane)
{
    GraphLogWindow *graph = m_frame->pGraphWindow;
    for (int height : {240, 180})
    {
        SCOPED_TRACE(height);
        graph->SetSize(900, height);
        graph->Layout();
        wxRect client(graph->GetClientSize());
        for (wxWindow *child : graph->GetChildren())
        {
            if (child == graph->Client())
                continue;
            EXPECT_TRUE(client.Contains(child->GetRect())) << child->GetClassInfo()->GetClassName() << " "
                                                           << child->GetLabel() << " at " << child->GetRect().y;
        }
    }

    StatsWindow *stats = m_frame->pStatsWindow;
    for (wxSize size : {wxSize(600, 240), wxSize(250, 150)})
    {
        stats->SetSize(size);
        stats->Layout();
        wxSize virt = stats->GetVirtualSize();
        for (wxGrid *grid : {stats->Grid1(), stats->Grid2()})
        {
            wxRect r = grid->GetRect();
            int x0, y0;
            stats->CalcUnscrolledPosition(r.x, r.y, &x0, &y0);
            EXPECT_LE(y0 + r.height, virt.y) << size.x;
            EXPECT_LE(x0 + r.width, virt.x) << size.x;
            EXPECT_GE(r.height, grid->GetBestSize().y) << size.x; // no row cut off
        }
    }
}

// What a user does on the graph: Ctrl-click drops the history left of the click, a plain
// click drops nothing, the x and y menus set the range and the buttons' labels.
TEST_F(GraphWindowTest, CtrlClickAndRangeMenusActOnTheShownGraph)
{
    GraphLogWindow *graph = m_frame->pGraphWindow;
    graph->SetSize(1000, 300);
    graph->Layout();
    GraphLogClientWindow *client = graph->Client();
    for (int i = 0; i < 120; ++i)
    {
        GuideStepInfo step;
        step.mountOffset = Point(i % 2 ? 0.5 : -0.5, 0.1 * (i % 7));
        graph->AppendData(step);
    }
    const GraphHistory &h = client->m_history;
    ASSERT_EQ(h.Size(), 120u);
    wxSize size = client->GetClientSize();
    auto click = [&](int x, bool ctrl) {
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.m_x = x;
        down.m_y = size.y / 2;
        down.m_controlDown = ctrl;
        down.SetEventObject(client);
        client->GetEventHandler()->ProcessEvent(down);
    };
    click(size.x / 2, false);
    EXPECT_EQ(h.Size(), 120u);
    int p = PartialClearCount(size.x / 2, size.y / 2, size.x, size.y, 120, 100);
    ASSERT_GT(p, 20); // the 20 entries before the window, and half the window
    click(size.x / 2, true);
    EXPECT_EQ(h.Size(), 120u - unsigned(p));
    GraphHistory same(400, 50, 100);
    for (unsigned i = 0; i < h.Size(); ++i)
        same.Append(h.Entry(i));
    EXPECT_DOUBLE_EQ(graph->Stats().rms_ra, same.Stats().rms_ra);

    wxCommandEvent y8(wxEVT_MENU, 227); // 1, 2, 4, 8
    graph->GetEventHandler()->ProcessEvent(y8);
    EXPECT_EQ(graph->GetHeight(), 8u);
    EXPECT_EQ(graph->HeightButton()->GetLabel(), "y:+/-8"); // no pixel scale: pixels
    EXPECT_EQ(pConfig->Global.GetInt("/graph/height", 0), 8);
    wxCommandEvent x50(wxEVT_MENU, 213);
    graph->GetEventHandler()->ProcessEvent(x50);
    EXPECT_EQ(graph->GetLength(), 50u);
    EXPECT_EQ(graph->LengthButton()->GetLabel(), "x: 50");
    EXPECT_EQ(graph->GetHistoryCount(), std::min(50u, h.Size()));
}

// The target and AO windows' own controls change what is drawn and store it under their keys.
TEST_F(GraphWindowTest, TargetAndAoWindowControlsActAndStore)
{
    TargetWindow *target = m_frame->pTargetWindow;
    TargetHistory &t = target->Client()->m_history;
    auto press = [](wxWindow *window, int id) {
        wxCommandEvent evt(wxEVT_BUTTON, id);
        window->GetEventHandler()->ProcessEvent(evt);
    };
    auto menu = [](wxWindow *window, int id) {
        wxCommandEvent evt(wxEVT_MENU, id);
        window->GetEventHandler()->ProcessEvent(evt);
    };

    // Zoom: 1 -> 2 -> 4, no further; down to 0.25, no further. Each change is stored.
    ASSERT_EQ(t.zoom, 1.0);
    for (double want : {2.0, 4.0, 4.0})
    {
        press(target, 237);
        EXPECT_EQ(t.zoom, want);
        EXPECT_EQ(pConfig->Global.GetDouble("/target/zoom", 0), want);
    }
    for (double want : {2.0, 1.0, 0.5, 0.25, 0.25})
    {
        press(target, 238);
        EXPECT_EQ(t.zoom, want);
        EXPECT_EQ(pConfig->Global.GetDouble("/target/zoom", 0), want);
    }

    // Length: 50 doubled (id - 213) times.
    for (const auto &c : {std::pair<int, int>{213, 50}, {216, 400}, {215, 200}})
    {
        menu(target, c.first);
        EXPECT_EQ(t.length, c.second);
        EXPECT_EQ(pConfig->Global.GetInt("/target/length", 0), c.second);
        EXPECT_EQ(target->LengthButton()->GetLabel(), wxString::Format("%3d", c.second));
    }

    for (int i = 0; i < 7; ++i)
    {
        GuideStepInfo step;
        step.mountOffset = Point(0.1 * i, -0.2 * i);
        target->AppendData(step);
    }
    EXPECT_EQ(t.count, 7);
    EXPECT_EQ(t.ra[TargetHistory::SIZE - 1], 0.1 * 6);
    EXPECT_EQ(t.dec[TargetHistory::SIZE - 1], -0.2 * 6);
    press(target, 210);
    EXPECT_EQ(t.count, 0);

    // Reference circle: ticked, the disc takes the spin's radius; a new radius is stored and,
    // while ticked, drawn; unticked, the radius is kept but nothing is drawn.
    wxCheckBox *box = target->ReferenceCircleBox();
    wxSpinCtrlDouble *spin = target->RadiusSpin();
    auto tick = [box](bool on) {
        box->SetValue(on);
        wxCommandEvent evt(wxEVT_CHECKBOX, box->GetId());
        evt.SetInt(on ? 1 : 0);
        evt.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(evt);
    };
    auto radius = [spin](double value) {
        spin->SetValue(value);
        wxSpinDoubleEvent evt(wxEVT_SPINCTRLDOUBLE, spin->GetId(), value);
        evt.SetEventObject(spin);
        spin->GetEventHandler()->ProcessEvent(evt);
    };
    tick(true);
    EXPECT_EQ(t.refCircleRadius, spin->GetValue());
    EXPECT_TRUE(pConfig->Profile.GetBoolean("/target/refCircleEnabled", false));
    radius(3.5);
    EXPECT_EQ(t.refCircleRadius, 3.5);
    EXPECT_EQ(pConfig->Profile.GetDouble("/target/refCircleRadius", 0), 3.5);
    tick(false);
    EXPECT_EQ(t.refCircleRadius, 0.0);
    EXPECT_FALSE(pConfig->Profile.GetBoolean("/target/refCircleEnabled", true));
    radius(1.5);
    EXPECT_EQ(t.refCircleRadius, 0.0);
    EXPECT_EQ(pConfig->Profile.GetDouble("/target/refCircleRadius", 0), 1.5);
    // What another profile holds comes in through UpdateControls.
    pConfig->Profile.SetBoolean("/target/refCircleEnabled", true);
    pConfig->Profile.SetDouble("/target/refCircleRadius", 4.2);
    target->UpdateControls();
    EXPECT_TRUE(box->GetValue());
    EXPECT_EQ(t.refCircleRadius, 4.2);

    // AO window: lengths 4 to the power (id - 213); Clear empties the trail.
    GraphStepguiderWindow *ao = m_frame->pAoGraphWindow;
    AoTrail &trail = ao->Client()->m_trail;
    for (const auto &c : {std::pair<int, int>{215, 16}, {213, 1}, {216, 64}, {214, 4}})
    {
        menu(ao, c.first);
        EXPECT_EQ(trail.length, c.second);
        EXPECT_EQ(pConfig->Global.GetInt("/graph_stepguider/length", 0), c.second);
        EXPECT_EQ(ao->LengthButton()->GetLabel(), wxString::Format("%3d", c.second));
    }
    for (int i = 0; i < 5; ++i)
        ao->AppendData(i, -i, Point(0.5, 0.5));
    EXPECT_EQ(trail.count, 5);
    EXPECT_EQ(trail.history[AoTrail::SIZE - 1].x, 4);
    EXPECT_EQ(trail.history[AoTrail::SIZE - 1].y, -4);
    press(ao, 210);
    EXPECT_EQ(trail.count, 0);
}

// The graph's plot-mode, units and trace choices and its "Corrections" box each change their own setting,
// stores it under its own key and is still there after a restart.
TEST_F(GraphWindowTest, GraphSettingsEachKeepTheirOwnKeyAcrossARestart)
{
    GraphLogWindow *graph = m_frame->pGraphWindow;
    auto item = [&graph](int id, bool checked) {
        wxCommandEvent evt(wxEVT_MENU, id);
        evt.SetInt(checked ? 1 : 0);
        graph->GetEventHandler()->ProcessEvent(evt);
    };
    const GraphSettings before = graph->Client()->m_settings;
    ASSERT_EQ(before.mode, 0);
    ASSERT_EQ(before.heightUnits, 1);
    ASSERT_FALSE(before.showStarMass || before.showStarSNR);
    ASSERT_TRUE(before.showCorrections);

    item(203, false); // dx / dy
    item(205, false); // pixels
    item(206, true);  // star mass on and off again
    item(206, false);
    item(207, true);  // star SNR
    wxCheckBox *corrections = dynamic_cast<wxCheckBox *>(graph->FindWindow(236));
    ASSERT_TRUE(corrections);
    corrections->SetValue(false);
    wxCommandEvent box(wxEVT_CHECKBOX, 236);
    box.SetEventObject(corrections);
    graph->GetEventHandler()->ProcessEvent(box);

    auto check = [](const GraphSettings &st) {
        EXPECT_EQ(st.mode, 1);
        EXPECT_EQ(st.heightUnits, 0);
        EXPECT_FALSE(st.showStarMass);
        EXPECT_TRUE(st.showStarSNR);
        EXPECT_FALSE(st.showCorrections);
    };
    {
        SCOPED_TRACE("as set");
        check(graph->Client()->m_settings);
    }
    EXPECT_EQ(pConfig->Global.GetInt("/graph/ScopeOrCameraUnits", -1), 1);
    EXPECT_EQ(pConfig->Global.GetInt("/graph/HeightUnits", -1), 0);
    EXPECT_FALSE(pConfig->Global.GetBoolean("/graph/showStarMass", true));
    EXPECT_TRUE(pConfig->Global.GetBoolean("/graph/showStarSNR", false));
    EXPECT_FALSE(pConfig->Global.GetBoolean("/graph/showCorrections", true));

    ASSERT_TRUE(CloseFrame(false));
    BuildFrame();
    SCOPED_TRACE("after a restart");
    check(m_frame->pGraphWindow->Client()->m_settings);
    EXPECT_FALSE(dynamic_cast<wxCheckBox *>(m_frame->pGraphWindow->FindWindow(236))->GetValue());
}

// A click on the star profile shows the next of its three profiles, and after the third the
// first again.
TEST_F(GraphWindowTest, ClicksOnTheStarProfileCycleThroughItsThreeProfiles)
{
    ProfileWindow *profile = m_frame->pStarProfileWindow;
    ASSERT_EQ(profile->Mode(), 0);
    for (int want : {1, 2, 0, 1})
    {
        wxMouseEvent click(wxEVT_LEFT_DOWN);
        click.SetEventObject(profile);
        profile->GetEventHandler()->ProcessEvent(click);
        EXPECT_EQ(profile->Mode(), want);
    }
}

// The statistics window's pointing rows: the pointing source's declination in degrees and
// its side of the pier.
TEST_F(GraphWindowTest, StatisticsShowThePointingSourcesDeclinationAndPierSide)
{
    struct Pointing : TestScope
    {
        double GetDeclination() override { return dec; }
        PierSide SideOfPier() override { return side; }
        double dec = -0.5; // radians
        PierSide side = PIER_SIDE_WEST;
    } pointing;
    struct Source
    {
        explicit Source(Scope *s) { pPointingSource = s; }
        ~Source() { pPointingSource = nullptr; }
    } source(&pointing);
    StatsWindow *stats = m_frame->pStatsWindow;

    stats->RefreshPointingCells();
    EXPECT_EQ(stats->Grid2()->GetCellValue(4, 1), "-28.6 deg"); // -0.5 x 57.2958
    EXPECT_EQ(stats->Grid2()->GetCellValue(5, 1), "West");
    pointing.dec = 0.25;
    pointing.side = PIER_SIDE_EAST;
    stats->RefreshPointingCells();
    EXPECT_EQ(stats->Grid2()->GetCellValue(4, 1), " 14.3 deg"); // 0.25 x 57.2958
    EXPECT_EQ(stats->Grid2()->GetCellValue(5, 1), "East");
}

TEST_F(GraphWindowTest, TargetRadiusSpinHasRoomForItsArrows)
{
    wxSpinCtrlDouble *spin = m_frame->pTargetWindow->RadiusSpin();
    EXPECT_GE(spin->GetSize().GetWidth(), spin->GetBestSize().GetWidth());
    EXPECT_GE(spin->GetMinSize().GetWidth(), spin->GetBestSize().GetWidth());
    // Its 40-pixel length button centres its label.
    EXPECT_TRUE(m_frame->pTargetWindow->LengthButton()->IsCentered());
}

} // namespace
