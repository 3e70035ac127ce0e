// The display panes in the main frame: a guided simulator session reaches every view once
// per step in order, and the panes follow the View menu and come back after a restart.
#include <gtest/gtest.h>

#include <vector>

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

    // The star profile holds the guide star's box.
    const StarProfile &profile = m_frame->pStarProfileWindow->Profile();
    EXPECT_GT(ProfileWidth(profile.midRow) + ProfileWidth(profile.colSums), 0.0);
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

TEST_F(GraphWindowTest, TargetRadiusSpinHasRoomForItsArrows)
{
    wxSpinCtrlDouble *spin = m_frame->pTargetWindow->RadiusSpin();
    EXPECT_GE(spin->GetSize().GetWidth(), spin->GetBestSize().GetWidth());
    EXPECT_GE(spin->GetMinSize().GetWidth(), spin->GetBestSize().GetWidth());
    // Its 40-pixel length button centres its label.
    EXPECT_TRUE(m_frame->pTargetWindow->LengthButton()->IsCentered());
}

} // namespace
