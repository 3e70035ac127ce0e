// The guide algorithms' settings panes and graph control panes, built hidden and driven by
// synthesised events.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "core/configstore.h"
#include "core/graph_control_pane.h"
#include "guiding/guide_algorithm_hysteresis.h"
#include "guiding/guide_algorithm_identity.h"
#include "guiding/guide_algorithm_lowpass.h"
#include "guiding/guide_algorithm_lowpass2.h"
#include "guiding/guide_algorithm_resistswitch.h"
#include "support/fixture.h"

namespace {

// Builds the real panes on a frame that is never shown and checks what passes between their
// controls, the algorithms and the profile. A settings pane works in two steps: LoadValues fills
// the controls, and UnloadValues hands their contents to the setters. A graph pane applies a
// change as soon as the control's event arrives and also reports it to the parameter sink. The
// fixture installs RecordParamChange as that sink, so reports collect in this vector, which has to
// be cleared before a change whose reports are counted.
std::vector<std::pair<wxString, double>> g_reported;

void RecordParamChange(const wxString &name, double value)
{
    g_reported.emplace_back(name, value);
}

using MakeAlgorithm = std::function<GuideAlgorithm *(const GuideAlgorithm::Owner &)>;

class GuideAlgorithmPaneTest : public qortest::QorTest
{
protected:
    // The base class is set up first and torn down last, so the frame and the algorithms are used
    // only within its lifetime. The previous sink is kept so that TearDown can put it back and no
    // later test reports into g_reported.
    void SetUp() override
    {
        QorTest::SetUp();
        m_frame = new wxFrame(nullptr, wxID_ANY, "test");
        m_page = new wxPanel(m_frame);
        m_page->SetSizer(new wxBoxSizer(wxVERTICAL));
        g_reported.clear();
        m_previousSink = GuideAlgorithm::SetParamChangeSink(RecordParamChange);
    }

    void TearDown() override
    {
        GuideAlgorithm::SetParamChangeSink(m_previousSink);
        // Deleted directly because Destroy on a top-level window waits for idle time, and no event
        // loop runs here. This takes the page and the remaining panes along while m_algorithms, a
        // member of the fixture, still exists.
        delete m_frame;
        QorTest::TearDown();
    }

    // The fixture keeps ownership and returns a borrowed pointer, valid until m_algorithms is
    // cleared. Every algorithm gets a lock of its own, unlike a pair of axes on one mount.
    GuideAlgorithm *Make(const MakeAlgorithm &make)
    {
        m_algorithms.emplace_back(make(GuideAlgorithm::Owner{nullptr, "scope", std::make_shared<GuideLock>()}));
        return m_algorithms.back().get();
    }

    ConfigDialogPane *SettingsPane(GuideAlgorithm *algo)
    {
        ConfigDialogPane *pane = algo->GetConfigDialogPane(m_page);
        m_page->GetSizer()->Add(pane); // the page owns it from here
        m_page->Layout();
        return pane;
    }

    // Searches only below the given parent, which matters because a settings pane and a graph pane
    // use the same control names. EXPECT_NE is used since a fatal assertion cannot stand in a
    // function that returns a value; the caller still receives the null pointer.
    wxSpinCtrlDouble *Spin(const wxString &name, wxWindow *parent)
    {
        auto *spin = dynamic_cast<wxSpinCtrlDouble *>(wxWindow::FindWindowByName(name, parent));
        EXPECT_NE(spin, nullptr) << name;
        return spin;
    }

    // What the user does: a new value in the control, then its value-changed event.
    static void ChangeSpin(wxSpinCtrlDouble *spin, double value)
    {
        // Setting the value in code raises no event, so the event is built by hand. ProcessEvent
        // runs the handler before it returns, and callers can check the effects at once.
        spin->SetValue(value);
        wxSpinDoubleEvent event(wxEVT_SPINCTRLDOUBLE, spin->GetId(), value);
        event.SetEventObject(spin);
        spin->GetEventHandler()->ProcessEvent(event);
    }

    double Stored(const wxString &key) { return pConfig->Profile.GetDouble(key, -999.0); }

    wxFrame *m_frame = nullptr;
    wxPanel *m_page = nullptr;
    std::vector<std::unique_ptr<GuideAlgorithm>> m_algorithms;
    GuideAlgorithm::ParamChangeSink m_previousSink = nullptr;
};

// Shown and stored values differ in scale for some controls. Hysteresis and aggression appear as
// percentages, so 25 in the control is stored as 0.25, while minimum move and slope weight are
// stored as shown.
struct ControlCase
{
    const char *name;
    double min, max;
    int digits;
    double shown;    // after the pane is filled from the defaults
    double newValue; // typed by the user
    const char *key;
    double stored; // what the algorithm keeps and writes for newValue
};

struct PaneCase
{
    MakeAlgorithm make;
    const char *heading;
    std::vector<ControlCase> controls;
};

const std::vector<PaneCase> &SettingsPaneCases()
{
    static const std::vector<PaneCase> cases = {
        {[](auto &o) { return new GuideAlgorithmHysteresis(o, GUIDE_X); },
         "Hysteresis Guide Algorithm",
         {{"Hysteresis", 0, 100, 2, 10, 25, "/scope/GuideAlgorithm/X/Hysteresis/hysteresis", 0.25},
          {"Aggression", 0, 120, 1, 70, 85, "/scope/GuideAlgorithm/X/Hysteresis/aggression", 0.85},
          {"MinMove", 0, 20, 2, 0.2, 0.35, "/scope/GuideAlgorithm/X/Hysteresis/minMove", 0.35}}},
        {[](auto &o) { return new GuideAlgorithmLowpass(o, GUIDE_X); },
         "Lowpass Guide Algorithm",
         {{"SlopeWeight", 0, 20, 2, 5, 7.5, "/scope/GuideAlgorithm/X/Lowpass/SlopeWeight", 7.5},
          {"MinMove", 0, 20, 2, 0.2, 0.1, "/scope/GuideAlgorithm/X/Lowpass/minMove", 0.1}}},
        {[](auto &o) { return new GuideAlgorithmResistSwitch(o, GUIDE_X); },
         "ResistSwitch Guide Algorithm",
         {{"MinMove", 0, 20, 2, 0.2, 0.4, "/scope/GuideAlgorithm/X/ResistSwitch/minMove", 0.4}}},
    };
    return cases;
}

} // namespace

TEST_F(GuideAlgorithmPaneTest, SettingsPanesShowAndStoreTheAlgorithmsValues)
{
    for (const PaneCase &c : SettingsPaneCases())
    {
        SCOPED_TRACE(c.heading);
        GuideAlgorithm *algo = Make(c.make);
        ConfigDialogPane *pane = SettingsPane(algo);
        EXPECT_EQ(pane->GetStaticBox()->GetLabel(), c.heading);

        pane->LoadValues();
        // Checks the loaded value and then overwrites it, so all controls of the pane hold new
        // contents before the single UnloadValues call.
        for (const ControlCase &cc : c.controls)
        {
            SCOPED_TRACE(cc.name);
            wxSpinCtrlDouble *spin = Spin(cc.name, m_page);
            ASSERT_NE(spin, nullptr);
            EXPECT_EQ(spin->GetMin(), cc.min);
            EXPECT_EQ(spin->GetMax(), cc.max);
            EXPECT_EQ(int(spin->GetDigits()), cc.digits);
            EXPECT_NEAR(spin->GetValue(), cc.shown, 1e-9);
            EXPECT_FALSE(spin->GetToolTipText().empty());
            spin->SetValue(cc.newValue);
        }
        // Typing alone changes nothing; OK does.
        EXPECT_NE(Stored(c.controls[0].key), c.controls[0].stored);
        pane->UnloadValues();
        for (const ControlCase &cc : c.controls)
            EXPECT_NEAR(Stored(cc.key), cc.stored, 1e-12) << cc.key;

        // Cancel reverts nothing of its own: the stored values stay.
        pane->Undo();
        for (const ControlCase &cc : c.controls)
            EXPECT_NEAR(Stored(cc.key), cc.stored, 1e-12) << cc.key;

        // The next algorithm's controls are created on the same page and MinMove occurs in every
        // case, so a leftover control could be found in place of the new one. Setting a new sizer
        // also deletes the old one together with the pane it holds.
        m_page->DestroyChildren();
        m_page->SetSizer(new wxBoxSizer(wxVERTICAL));
    }
}

TEST_F(GuideAlgorithmPaneTest, SettingsPaneOutOfRangeValueFallsBackToDefault)
{
    auto *algo = static_cast<GuideAlgorithmHysteresis *>(Make([](auto &o) { return new GuideAlgorithmHysteresis(o, GUIDE_X); }));
    ConfigDialogPane *pane = SettingsPane(algo);
    pane->LoadValues();
    // 110 percent becomes an aggression of 1.1. The control goes up to 120, but the setter ends at
    // 1.0, so the default 0.7 comes into force.
    Spin("Aggression", m_page)->SetValue(110.0); // the control allows it, the setter does not
    pane->UnloadValues();
    EXPECT_EQ(algo->GetAggression(), 0.7);
    EXPECT_EQ(Stored("/scope/GuideAlgorithm/X/Hysteresis/aggression"), 0.7);
    EXPECT_TRUE(ReadDebugLog().Contains("guide_algorithm_hysteresis:170->invalid aggression"));
    EXPECT_EQ(Spin("Aggression", m_page)->GetValue(), 110.0); // until the pane is loaded again
    pane->LoadValues();
    EXPECT_EQ(Spin("Aggression", m_page)->GetValue(), 70.0);
}

TEST_F(GuideAlgorithmPaneTest, AlgorithmsWithoutSettingsHaveAnEmptyPaneAndNoGraphPane)
{
    struct Case
    {
        MakeAlgorithm make;
        const char *heading;
    };
    for (const Case &c : {Case{[](auto &o) { return new GuideAlgorithmIdentity(o, GUIDE_X); }, "Guide Algorithm"},
                          Case{[](auto &o) { return new GuideAlgorithmLowpass2(o, GUIDE_Y); },
                               "Lowpass2 Guide Algorithm"}})
    {
        GuideAlgorithm *algo = Make(c.make);
        ConfigDialogPane *pane = SettingsPane(algo);
        EXPECT_EQ(pane->GetStaticBox()->GetLabel(), c.heading);
        ASSERT_EQ(pane->GetItemCount(), 1u);
        // The cast to size_t is needed because a plain 0 could also mean a null window or sizer
        // pointer in the overloads of GetItem.
        auto *text = dynamic_cast<wxStaticText *>(pane->GetItem(size_t(0))->GetWindow());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetLabel(), "Nothing to Configure");
        pane->LoadValues();
        pane->UnloadValues();
        // An algorithm without settings answers with a null pointer, so code asking for a graph
        // pane has to allow for none.
        EXPECT_EQ(algo->GetGraphControlPane(m_frame, "RA:"), nullptr);
    }
}

namespace {

// The label is the visible text, the name is what the control is looked up by, and reportedName is
// what the sink receives. The latter starts with the axis and names the algorithm as well as the
// setting.
struct GraphControlCase
{
    const char *label;
    const char *name;
    double shown;
    double newValue;
    const char *key;
    double stored;
    const char *reportedName;
};

struct GraphPaneCase
{
    MakeAlgorithm make;
    const char *paneLabel;
    std::vector<GraphControlCase> controls; // left to right
};

} // namespace

TEST_F(GuideAlgorithmPaneTest, GraphPanesApplyEachChangeAtOnceAndReportIt)
{
    // The last row enters 0, which the control accepts and the setter refuses. It is expected to
    // store the default 0.2 and yet report 0.
    const std::vector<GraphPaneCase> cases = {
        {[](auto &o) { return new GuideAlgorithmHysteresis(o, GUIDE_X); },
         "RA:",
         {{"Agr", "Aggression", 70, 90, "/scope/GuideAlgorithm/X/Hysteresis/aggression", 0.9, "RA Hysteresis aggression"},
          {"Hys", "Hysteresis", 10, 30, "/scope/GuideAlgorithm/X/Hysteresis/hysteresis", 0.3, "RA Hysteresis hysteresis"},
          {"Min mo", "MinMove", 0.2, 0.45, "/scope/GuideAlgorithm/X/Hysteresis/minMove", 0.45,
           "RA Hysteresis minimum move"}}},
        {[](auto &o) { return new GuideAlgorithmLowpass(o, GUIDE_Y); },
         "DEC:",
         {{"Sl W", "SlopeWeight", 5, 3.5, "/scope/GuideAlgorithm/Y/Lowpass/SlopeWeight", 3.5, "DEC Low-pass slope weight"},
          {"Min mo", "MinMove", 0.2, 0.15, "/scope/GuideAlgorithm/Y/Lowpass/minMove", 0.15, "DEC Low-pass minimum move"}}},
        {[](auto &o) { return new GuideAlgorithmResistSwitch(o, GUIDE_Y); },
         "DEC:",
         {{"Min mo", "MinMove", 0.2, 0.0, "/scope/GuideAlgorithm/Y/ResistSwitch/minMove", 0.2, // 0 is rejected
           "DEC Resist switch minimum motion"}}},
    };

    for (const GraphPaneCase &c : cases)
    {
        GuideAlgorithm *algo = Make(c.make);
        SCOPED_TRACE(algo->GetConfigName());
        GraphControlPane *pane = algo->GetGraphControlPane(m_frame, c.paneLabel);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->GetName(), "panel");
        EXPECT_EQ(pane->GetBackgroundColour(), *wxBLACK);

        // The sizer holds the bold pane label, then label, gap, control, gap for each control.
        wxSizer *sizer = pane->GetSizer();
        // With three controls this makes 13 items. Control i has its label at 1 + 4i, a gap at 2 +
        // 4i, the spin control at 3 + 4i and a closing gap at 4 + 4i, so the second label sits at
        // index 5.
        ASSERT_EQ(sizer->GetItemCount(), 1 + 4 * c.controls.size());
        auto *title = dynamic_cast<wxStaticText *>(sizer->GetItem(size_t(0))->GetWindow());
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->GetLabel(), c.paneLabel);
        EXPECT_EQ(title->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        // Room for the whole label in its bold font, and a gap before the first control.
        EXPECT_GE(title->GetMinSize().x, title->GetTextExtent(c.paneLabel).x + 5);
        for (size_t i = 0; i < c.controls.size(); i++)
        {
            auto *label = dynamic_cast<wxStaticText *>(sizer->GetItem(1 + 4 * i)->GetWindow());
            auto *spin = dynamic_cast<wxSpinCtrlDouble *>(sizer->GetItem(3 + 4 * i)->GetWindow());
            ASSERT_TRUE(label && spin);
            EXPECT_EQ(label->GetLabel(), c.controls[i].label);
            EXPECT_EQ(spin->GetName(), c.controls[i].name);
            EXPECT_TRUE(sizer->GetItem(2 + 4 * i)->IsSpacer());
            EXPECT_NEAR(spin->GetValue(), c.controls[i].shown, 1e-9);
        }

        for (const GraphControlCase &cc : c.controls)
        {
            SCOPED_TRACE(cc.name);
            // Cleared before every change, so the size check below proves that one event causes
            // exactly one report.
            g_reported.clear();
            ChangeSpin(Spin(cc.name, pane), cc.newValue);
            EXPECT_NEAR(Stored(cc.key), cc.stored, 1e-12);
            ASSERT_EQ(g_reported.size(), 1u);
            EXPECT_EQ(g_reported[0].first, cc.reportedName);
            // The report is in the control's units: 90 for an aggression stored as 0.9.
            EXPECT_EQ(g_reported[0].second, cc.newValue); // as shown, even when rejected
        }
        pane->Destroy();
    }
}

TEST_F(GuideAlgorithmPaneTest, GraphPaneChangeIsInForceForTheNextStep)
{
    auto *algo = static_cast<GuideAlgorithmHysteresis *>(Make([](auto &o) { return new GuideAlgorithmHysteresis(o, GUIDE_X); }));
    GraphControlPane *pane = algo->GetGraphControlPane(m_frame, "RA:");
    EXPECT_NEAR(algo->Result(1.0), 0.63, 1e-12);
    // With aggression 1.0 and no last move the next result is 0.9 * 1.0 = 0.9. Had the earlier
    // 0.63 been kept, it would be 0.963.
    ChangeSpin(Spin("Aggression", pane), 100.0); // also forgets the last move
    EXPECT_NEAR(algo->Result(1.0), 0.9, 1e-12);
    // The next offset of 1.0 is now below the minimum move, so it gives 0.
    ChangeSpin(Spin("MinMove", pane), 1.5);
    EXPECT_EQ(algo->Result(1.0), 0.0);
    EXPECT_EQ(algo->GetSettingsSummary(), "Hysteresis = 0.100, Aggression = 1.000, Minimum move = 1.500\n");
}

// A pane still shown after its algorithm was replaced (a profile switch, a disconnect) reaches
// nothing: its controls change no setting and report nothing.
TEST_F(GuideAlgorithmPaneTest, GraphPaneOfADeletedAlgorithmDoesNothing)
{
    auto *algo = Make([](auto &o) { return new GuideAlgorithmLowpass(o, GUIDE_X); });
    GraphControlPane *pane = algo->GetGraphControlPane(m_frame, "RA:");
    ConfigDialogPane *settings = SettingsPane(algo);
    // Destroys the algorithm while both of its panes still exist, which is the situation under
    // test. The algo pointer must not be used after this.
    m_algorithms.clear();
    g_reported.clear();
    // The lookup is limited to the graph pane because the settings pane on the page has a
    // SlopeWeight control too. 9.0 is a valid weight, so a stored 5.0 means that the change never
    // reached a setter.
    ChangeSpin(Spin("SlopeWeight", pane), 9.0);
    EXPECT_TRUE(g_reported.empty());
    EXPECT_EQ(Stored("/scope/GuideAlgorithm/X/Lowpass/SlopeWeight"), 5.0);
    // Neither call may reach the deleted algorithm; both have to return without touching the
    // stored weight.
    settings->LoadValues();
    settings->UnloadValues();
    EXPECT_EQ(Stored("/scope/GuideAlgorithm/X/Lowpass/SlopeWeight"), 5.0);
    EXPECT_TRUE(ReadDebugLog().Contains("Change of RA Low-pass slope weight ignored: its algorithm was replaced"));
    pane->Destroy();
}
