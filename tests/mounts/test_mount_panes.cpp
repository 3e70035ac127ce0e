// The mount's settings page and the telescope's graph controls, built hidden and driven by
// the events a user's clicks send.
#include <gtest/gtest.h>

#include <memory>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>

#include "core/configstore.h"
#include "mounts/mount_fakes.h"

using namespace qortest;

namespace {

// The frame is never shown; tests look controls up among the page's children and send them the
// events a click would. The frame owns the pages and through them the panes, while the fixture
// owns the scope.
class MountPaneTest : public MountTest
{
protected:
    void SetUp() override
    {
        MountTest::SetUp();
        m_frame = new wxFrame(nullptr, wxID_ANY, "test");
        m_page = new wxPanel(m_frame);
        scope = std::make_unique<TestScope>();
    }
    void TearDown() override
    {
        // Deleting the frame destroys the panes first, while the mount they refer to still exists.
        delete m_frame;
        scope.reset();
        MountTest::TearDown();
    }
    // A new page holding a new settings pane; the page owns both.
    ConfigDialogPane *SettingsPane()
    {
        // An earlier page stays under the frame until teardown, but m_page moves on, so the
        // lookups below see only the newest page.
        m_page = new wxPanel(m_frame);
        m_page->SetSizer(new wxBoxSizer(wxVERTICAL));
        ConfigDialogPane *pane = scope->GetConfigDialogPane(m_page);
        m_page->GetSizer()->Add(pane);
        m_page->Layout();
        pane->LoadValues();
        return pane;
    }
    // The RA and Dec algorithm choices, in that order.
    std::vector<wxChoice *> AlgorithmChoices()
    {
        std::vector<wxChoice *> out;
        // The algorithm lists are recognised by their five entries, so adding an algorithm means
        // changing this count. Children are kept in creation order, which puts RA first.
        for (wxWindow *w : m_page->GetChildren())
            if (auto *c = dynamic_cast<wxChoice *>(w); c && c->GetCount() == 5)
                out.push_back(c);
        return out;
    }
    int BoxesLabelled(const wxString &label)
    {
        int n = 0;
        // A replaced box may stay among the children until its delayed deletion, so boxes already
        // marked for it are not counted.
        for (wxWindow *w : m_page->GetChildren())
            if (auto *b = dynamic_cast<wxStaticBox *>(w); b && b->GetLabel() == label && !b->IsBeingDeleted())
                ++n;
        return n;
    }
    static void Choose(wxChoice *choice, int selection)
    {
        // SetSelection sends no event, so the event is built by hand. ProcessEvent runs the
        // handler before returning, so the effects can be checked at once.
        choice->SetSelection(selection);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetEventObject(choice);
        event.SetInt(selection);
        choice->GetEventHandler()->ProcessEvent(event);
    }
    // The Dec guide mode choice: the one with four items.
    static wxChoice *ModeChoice(wxWindow *parent)
    {
        // Relies on the guide mode list being the one with four entries, against five for the
        // algorithms. Only direct children are searched.
        for (wxWindow *w : parent->GetChildren())
            if (auto *c = dynamic_cast<wxChoice *>(w); c && c->GetCount() == 4)
                return c;
        return nullptr;
    }

    wxFrame *m_frame = nullptr;
    wxPanel *m_page = nullptr;
    std::unique_ptr<TestScope> scope;
};

TEST_F(MountPaneTest, AlgorithmChoiceSwapsAtOnceAndCancelTakesItBack)
{
    ConfigDialogPane *pane = SettingsPane();
    auto choices = AlgorithmChoices();
    ASSERT_EQ(choices.size(), 2u);
    // The position in the list equals the algorithm's type number, so the selection can be
    // compared with the constant.
    EXPECT_EQ(choices[0]->GetSelection(), GUIDE_ALGORITHM_HYSTERESIS);
    EXPECT_EQ(BoxesLabelled("Hysteresis Guide Algorithm"), 1);

    Choose(choices[0], GUIDE_ALGORITHM_LOWPASS);
    // The choice takes effect and is saved without waiting for OK. This is why cancelling has to
    // put the old algorithm back, in the mount, in the profile and on the page.
    EXPECT_EQ(scope->GetXGuideAlgorithm(), GUIDE_ALGORITHM_LOWPASS);
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/XGuideAlgorithm", -5), 2);
    EXPECT_EQ(BoxesLabelled("Lowpass Guide Algorithm"), 1);
    EXPECT_EQ(BoxesLabelled("Hysteresis Guide Algorithm"), 0);

    pane->Undo();
    EXPECT_EQ(scope->GetXGuideAlgorithm(), GUIDE_ALGORITHM_HYSTERESIS);
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/XGuideAlgorithm", -5), 1);
    // The pane shown is the new algorithm's, so loading it again reads a live object.
    EXPECT_EQ(BoxesLabelled("Hysteresis Guide Algorithm"), 1);
    EXPECT_EQ(BoxesLabelled("Lowpass Guide Algorithm"), 0);
    pane->LoadValues();
    // Writing the reloaded values back must keep the restored algorithm, so the choice control has
    // to have returned to it as well.
    pane->UnloadValues();
    EXPECT_EQ(scope->GetXGuideAlgorithm(), GUIDE_ALGORITHM_HYSTERESIS);
}

TEST_F(MountPaneTest, MountWideBoxes)
{
    ConfigDialogPane *pane = SettingsPane();
    auto *clear = dynamic_cast<wxCheckBox *>(wxWindow::FindWindowByLabel("Clear calibration", m_page));
    auto *enable = dynamic_cast<wxCheckBox *>(wxWindow::FindWindowByLabel("Enable Guide Output", m_page));
    ASSERT_TRUE(clear && enable);
    EXPECT_FALSE(clear->IsEnabled()) << "nothing to clear";
    EXPECT_GE(enable->GetMinSize().GetWidth(), enable->GetBestSize().GetWidth()) << "clipped";

    scope->Connect();
    scope->SetCalibration(0, M_PI / 2, 0.005, 0.005, 0, PIER_SIDE_UNKNOWN);
    // The box is enabled or disabled when values are loaded, so the new calibration shows only
    // after this call.
    pane->LoadValues();
    EXPECT_TRUE(clear->IsEnabled());
    clear->SetValue(true);
    enable->SetValue(false);
    // Unticking and clearing take effect here, as on OK, and not when the boxes change.
    pane->UnloadValues();
    EXPECT_FALSE(scope->IsCalibrated());
    EXPECT_FALSE(scope->GetGuidingEnabled());
    EXPECT_TRUE(ReadDebugLog().Contains("User cleared Mount calibration"));
    pane->LoadValues();
    // The tick must not outlast one use, or the next OK would clear a newer calibration.
    EXPECT_FALSE(clear->GetValue());

    frame.capturing = true;
    // During capture the algorithm choices are locked, so an algorithm is not swapped from this
    // page while frames are coming in.
    pane->LoadValues();
    for (wxChoice *c : AlgorithmChoices())
        EXPECT_FALSE(c->IsEnabled());
}

TEST_F(MountPaneTest, TelescopeValuesSurviveOkUnchanged)
{
    scope->SetMaxRaDuration(2500);
    scope->SetMaxDecDuration(4000);
    scope->SetCalibrationDuration(12000);
    scope->SetDecGuideMode(DEC_GUIDE_SOUTH);
    ConfigDialogPane *pane = SettingsPane();
    EXPECT_EQ(ModeChoice(m_page)->GetSelection(), int(DEC_GUIDE_SOUTH));
    // Nothing was touched since loading, so every value must come back as it was. A control with
    // too narrow a range would clip 4000 or 12000 and save the clipped number.
    pane->UnloadValues();
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/MaxRaDuration", 0), 2500);
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/MaxDecDuration", 0), 4000);
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/CalibrationDuration", 0), 12000);
    EXPECT_EQ(scope->GetDecGuideMode(), DEC_GUIDE_SOUTH);
}

TEST_F(MountPaneTest, SlewBoxOnlyForTelescopesThatCanTell)
{
    ConfigDialogPane *pane = SettingsPane();
    EXPECT_EQ(wxWindow::FindWindowByLabel("Stop guiding when mount slews", m_page), nullptr);

    scope->canCheckSlewing = true;
    // The box is decided on when the pane is built, so the changed ability needs a new pane.
    pane = SettingsPane();
    auto *box = dynamic_cast<wxCheckBox *>(wxWindow::FindWindowByLabel("Stop guiding when mount slews", m_page));
    ASSERT_NE(box, nullptr);
    box->SetValue(true);
    pane->UnloadValues();
    EXPECT_TRUE(scope->GetStopGuidingOnSlew());
}

TEST_F(MountPaneTest, GraphControlsApplyAtOnce)
{
    scope->SetMaxRaDuration(2500);
    auto *pane = scope->GetGraphControlPane(m_page, "Scope:");
    std::vector<wxSpinCtrl *> spins;
    for (wxWindow *w : pane->GetChildren())
        if (auto *s = dynamic_cast<wxSpinCtrl *>(w))
            spins.push_back(s);
    // RA duration comes first and Dec duration second, in the order the controls were created.
    ASSERT_EQ(spins.size(), 2u);
    EXPECT_EQ(spins[0]->GetValue(), 2500) << "a stored value past the old range is shown as it is";

    spins[0]->SetValue(1800);
    // Setting the value from code sends no event, so the spin event is sent by hand. The new limit
    // must reach the profile from it alone, without an OK.
    wxSpinEvent spin(wxEVT_SPINCTRL, spins[0]->GetId());
    spin.SetEventObject(spins[0]);
    spins[0]->GetEventHandler()->ProcessEvent(spin);
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/MaxRaDuration", 0), 1800);

    auto *mode = ModeChoice(pane);
    ASSERT_NE(mode, nullptr);
    Choose(mode, DEC_GUIDE_NORTH);
    EXPECT_EQ(scope->GetDecGuideMode(), DEC_GUIDE_NORTH);
    // The comparison covers the whole list, so the direct setter call at the top must have logged
    // nothing; the two entries come from the controls.
    EXPECT_EQ(log.params, std::vector<wxString>({"Max RA duration = 1800", "DEC guide mode = North"}));

    // Suspending shows the mode as off and locks the control, but the chosen mode is remembered
    // and comes back on restore.
    scope->SuspendDecGuiding();
    EXPECT_FALSE(mode->IsEnabled());
    EXPECT_EQ(mode->GetSelection(), int(DEC_GUIDE_OFF));
    scope->RestoreDecGuiding();
    EXPECT_TRUE(mode->IsEnabled());
    EXPECT_EQ(mode->GetSelection(), int(DEC_GUIDE_NORTH));

    // The telescope may go first; the pane then stays quiet.
    scope.reset();
    Choose(mode, DEC_GUIDE_AUTO);
    // The handler still runs, but with the mount gone it must neither use it nor log a change, so
    // the count stays at two.
    EXPECT_EQ(log.params.size(), 2u);
}

} // namespace
