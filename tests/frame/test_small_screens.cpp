// The main frame on a small screen: display panes squeezed below their size, the panes'
// minimum sizes, and the frame's own minimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/aui/aui.h>
#include <wx/frame.h>
#include <wx/infobar.h>
#include <wx/statusbr.h>

#include "core/configstore.h"
#include "frame/frame_test_support.h"
#include "frame/graph.h"
#include "frame/graph_stepguider.h"
#include "frame/myframe.h"
#include "frame/optionsbutton.h"
#include "frame/star_profile.h"
#include "frame/statistics.h"
#include "frame/target.h"

using namespace qortest;

namespace {

// What the toolkit writes to the standard error while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        fflush(stderr);
        m_file = tmpfile();
        m_saved = dup(STDERR_FILENO);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        Restore();
        fclose(m_file);
    }
    std::string Text()
    {
        Restore();
        std::string text;
        rewind(m_file);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, m_file)) > 0)
            text.append(buf, n);
        return text;
    }

private:
    void Restore()
    {
        if (m_saved < 0)
            return;
        fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    FILE *m_file;
    int m_saved;
};

class SmallScreenTest : public FrameTest
{
};

// Squeezed to no height or width, a pane's windows are left unpainted: a failed draw would
// blank the rest of the frame (the status bar, the other panes).
TEST_F(SmallScreenTest, SqueezedPanesDrawWithoutAFailure)
{
    wxFrame *host = new wxFrame(nullptr, wxID_ANY, "host", wxDefaultPosition, wxSize(600, 600));
    struct
    {
        const char *name;
        wxWindow *window;
    } panes[] = {
        {"options button", new OptionsButton(host, wxID_ANY, "x:100")},
        {"target", new TargetWindow(host)},
        {"AO graph", new GraphStepguiderWindow(host)},
        {"star profile", new ProfileWindow(host)},
        {"statistics", new StatsWindow(host)},
        {"graph", new GraphLogWindow(host)},
    };
    host->Show();
    for (auto &pane : panes)
        pane.window->Hide();
    for (auto &pane : panes)
    {
        pane.window->Show();
        for (wxSize size : {wxSize(293, 50), wxSize(293, 10), wxSize(293, 1), wxSize(293, 0), wxSize(0, 100)})
        {
            SCOPED_TRACE(std::string(pane.name) + " at " + std::to_string(size.x) + "x" + std::to_string(size.y));
            StderrCapture errors;
            pane.window->SetSize(size);
            bool painted = false;
            auto onPaint = [&painted](wxPaintEvent &evt) {
                painted = true;
                evt.Skip();
            };
            host->Bind(wxEVT_PAINT, onPaint);
            host->Refresh();
            // The toolkit reports a failed draw as the frame's draw ends, before the next
            // round of events.
            bool done = PumpUntil([&painted] { return painted; }, 30000);
            PumpEvents();
            host->Unbind(wxEVT_PAINT, onPaint);
            std::string text = errors.Text();
            EXPECT_TRUE(done);
            EXPECT_EQ(text.find("drawing failure"), std::string::npos) << text;
        }
        pane.window->Hide();
    }
    host->Destroy();
}

// Each display pane is docked with its minimum size, also when a stored layout, which
// carries the minimum it was saved with, lays the panes out.
TEST_F(SmallScreenTest, DisplayPanesKeepTheirMinimumSizes)
{
    const struct
    {
        const char *name;
        wxSize minSize;
    } panes[] = {
        {"GraphLog", wxSize(-1, 240)}, {"Stats", wxSize(-1, 240)},     {"AOPosition", wxSize(293, 208)},
        {"Profile", wxSize(115, 85)},  {"Target", wxSize(293, 208)},
    };
    auto check = [&](const char *how) {
        SCOPED_TRACE(how);
        for (const auto &p : panes)
            EXPECT_EQ(m_frame->GetAuiManager().GetPane(p.name).min_size, p.minSize) << p.name;
    };
    check("new layout");

    std::string layout = m_frame->GetAuiManager().SavePerspective().utf8_string();
    layout = std::regex_replace(layout, std::regex("minw=-?[0-9]+;minh=-?[0-9]+"), "minw=1;minh=1");
    ASSERT_TRUE(CloseFrame());
    pConfig->Global.SetString("/perspective", wxString::FromUTF8(layout));
    BuildFrame();
    check("stored layout");
}

// At its minimum size, with an alert of two lines and its buttons shown, the frame keeps the
// whole tool bar, the alert bar above the display and the status bar; display panes docked
// beside or below the display raise the minimum so that they take nothing from those. Even with
// every display pane shown the minimum fits a 1280 x 720 screen.
TEST_F(SmallScreenTest, MinimumFrameKeepsTheBarsUsable)
{
    m_frame->AlertWithButton("For best results, use a Dark Library or a Bad-pixel Map while guiding.",
                             "Don't show\nthis again", [](long) {}, 0, wxICON_WARNING);
    m_frame->Show();
    wxAuiManager &aui = m_frame->GetAuiManager();
    wxWindow *toolBar = aui.GetPane("MainToolBar").window;
    wxWindow *panel = aui.GetPane("Guider").window;
    wxWindow *bar = m_frame->GetInfoBar();
    wxWindow *status = m_frame->GetStatusBar();
    auto showPanes = [&](const std::vector<int> &items, bool show) {
        for (int item : items)
        {
            wxCommandEvent evt(wxEVT_MENU, item);
            evt.SetInt(show);
            m_frame->ProcessWindowEvent(evt);
        }
    };
    const int allPanes[] = {MENU_GRAPH, MENU_STATS, MENU_AO_GRAPH, MENU_STARPROFILE, MENU_TARGET};
    const struct
    {
        const char *what;
        std::vector<int> items;
    } layouts[] = {
        {"no display pane", {}},
        {"history below", {MENU_GRAPH}},
        {"target beside", {MENU_TARGET}},
        {"all five display panes", std::vector<int>(std::begin(allPanes), std::end(allPanes))},
    };
    wxSize bare;
    wxSize guiderAtBare;
    for (const auto &layout : layouts)
    {
        SCOPED_TRACE(layout.what);
        showPanes(layout.items, true);
        wxSize minimum = m_frame->GetMinSize();
        EXPECT_GE(minimum.GetWidth(), 400);
        EXPECT_GE(minimum.GetHeight(), 300);
        // Below a title bar on a 1280 x 720 screen.
        EXPECT_LE(minimum.GetWidth(), 1280);
        EXPECT_LE(minimum.GetHeight(), 720 - 40);
        m_frame->SetSize(minimum);
        auto laidOut = [&] {
            wxRect client(wxPoint(0, 0), m_frame->GetClientSize());
            wxRect tools = toolBar->GetRect();
            wxRect guider = panel->GetRect();
            return m_frame->GetSize() == minimum && toolBar->IsShown() && client.Contains(tools) &&
                   tools.GetWidth() >= toolBar->GetBestSize().GetWidth() && client.Contains(guider) &&
                   !guider.Intersects(tools) && bar->IsShown() &&
                   guider.GetHeight() > bar->GetSize().GetHeight() + 20 &&
                   bar->GetSize().GetHeight() >= bar->GetBestSize().GetHeight() && status->IsShown() &&
                   // The panes take no room the display had at the bare minimum.
                   (layout.items.empty() ||
                    (guider.GetWidth() >= guiderAtBare.GetWidth() - 4 &&
                     guider.GetHeight() >= guiderAtBare.GetHeight() - 4));
        };
        EXPECT_TRUE(PumpUntil(laidOut, 30000))
            << "frame " << m_frame->GetSize().x << "x" << m_frame->GetSize().y << ", tool bar " << toolBar->IsShown()
            << " at " << toolBar->GetRect().x << "," << toolBar->GetRect().y << " " << toolBar->GetRect().width << "x"
            << toolBar->GetRect().height << ", guider " << panel->GetRect().width << "x" << panel->GetRect().height
            << " (bare " << guiderAtBare.x << "x" << guiderAtBare.y << "), alert " << bar->GetSize().GetHeight();
        if (layout.items.empty())
        {
            bare = minimum;
            guiderAtBare = panel->GetSize();
        }
        else
        {
            EXPECT_GT(minimum.GetWidth() + minimum.GetHeight(), bare.GetWidth() + bare.GetHeight());
        }
        showPanes(layout.items, false);
        EXPECT_EQ(m_frame->GetMinSize(), bare);
    }

    // A pane closed by its own close button gives its room back too.
    showPanes({MENU_TARGET}, true);
    ASSERT_NE(m_frame->GetMinSize(), bare);
    wxAuiManagerEvent close(wxEVT_AUI_PANE_CLOSE);
    close.SetManager(&aui);
    close.SetPane(&aui.GetPane("Target"));
    m_frame->GetEventHandler()->ProcessEvent(close);
    aui.GetPane("Target").Hide();
    aui.Update();
    EXPECT_TRUE(PumpUntil([&] { return m_frame->GetMinSize() == bare; }, 30000));
}

// Where the side of the display is too short for every pane stacked there (three on a 1280 x
// 720 screen), each keeps a share of it instead of the last being squeezed to nothing; where it
// is long enough each has its own height again.
TEST_F(SmallScreenTest, PanesBesideTheDisplayShareASideTooShortForThem)
{
    m_frame->Show();
    wxAuiManager &aui = m_frame->GetAuiManager();
    auto showPane = [&](int item, bool show) {
        wxCommandEvent evt(wxEVT_MENU, item);
        evt.SetInt(show);
        m_frame->ProcessWindowEvent(evt);
    };
    for (int item : {MENU_GRAPH, MENU_STATS, MENU_AO_GRAPH, MENU_STARPROFILE, MENU_TARGET})
        showPane(item, true);
    const struct
    {
        const char *name;
        int ownHeight;
    } beside[] = {{"AOPosition", 208}, {"Profile", 85}, {"Target", 208}};
    auto describe = [&] {
        std::string text = "guider " + std::to_string(aui.GetPane("Guider").window->GetRect().height) + " high;";
        for (const auto &b : beside)
        {
            wxRect r = aui.GetPane(b.name).window->GetRect();
            text += std::string(" ") + b.name + " at " + std::to_string(r.y) + " " + std::to_string(r.height) +
                    " high (min " + std::to_string(aui.GetPane(b.name).min_size.y) + ")";
        }
        return text;
    };
    // Every shown pane beside the display lies along it, none over another, each at least
    // `floor` high, or its own height when `floor` is 0.
    auto laidOut = [&](wxSize frame, int floor, const char *hidden) {
        if (m_frame->GetSize() != frame)
            return false;
        wxRect guider = aui.GetPane("Guider").window->GetRect();
        std::vector<wxRect> stacked;
        for (const auto &b : beside)
        {
            if (hidden && std::string(b.name) == hidden)
                continue;
            const wxAuiPaneInfo &pane = aui.GetPane(b.name);
            wxRect r = pane.window->GetRect();
            int least = floor ? floor : b.ownHeight;
            if (r.GetTop() < guider.GetTop() || r.GetBottom() > guider.GetBottom() || r.GetHeight() < least ||
                (!floor && pane.min_size.y != b.ownHeight))
                return false;
            stacked.push_back(r);
        }
        std::sort(stacked.begin(), stacked.end(), [](const wxRect &a, const wxRect &b) { return a.y < b.y; });
        for (size_t i = 1; i < stacked.size(); ++i)
            if (stacked[i].GetTop() <= stacked[i - 1].GetBottom())
                return false;
        return true;
    };

    // Maximised on a 1280 x 720 screen, below its title bar.
    const wxSize small(1280, 701), large(1600, 981);
    m_frame->SetSize(small);
    EXPECT_TRUE(PumpUntil([&] { return laidOut(small, 60, nullptr); }, 30000)) << describe();
    m_frame->SetSize(large);
    EXPECT_TRUE(PumpUntil([&] { return laidOut(large, 0, nullptr); }, 30000)) << describe();
    m_frame->SetSize(small);
    EXPECT_TRUE(PumpUntil([&] { return laidOut(small, 60, nullptr); }, 30000)) << describe();
    // Two panes fit there with their own heights.
    showPane(MENU_AO_GRAPH, false);
    EXPECT_TRUE(PumpUntil([&] { return laidOut(small, 0, "AOPosition"); }, 30000)) << describe();
    // A drag of the sash above the history shortens the side as a smaller frame does.
    showPane(MENU_AO_GRAPH, true);
    std::string layout = aui.SavePerspective().utf8_string();
    layout = std::regex_replace(layout, std::regex("dock_size\\(3,0,0\\)=[0-9]+"), "dock_size(3,0,0)=400");
    aui.LoadPerspective(wxString::FromUTF8(layout), true);
    EXPECT_TRUE(PumpUntil([&] { return laidOut(small, 40, nullptr); }, 30000)) << describe();
}

} // namespace
