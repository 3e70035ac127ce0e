// The advanced settings dialog on the real main frame: its pages, the Global pane's load and
// store through OK and Cancel, and "Reset Configuration" through a restart of the store.
#include <gtest/gtest.h>

#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "core/configstore.h"
#include "core/confirm_dialog.h"
#include "guiding/guide_algorithm.h"
#include "frame/frame_test_support.h"
#include "frame/graph.h"
#include "frame/test_capture_fixture.h"
#include "frame/myframe.h"
#include "frame/myframe_config_pane.h"
#include "mounts/calstep_calc.h"
#include "mounts/calstep_dialog.h"
#include "mounts/stepguider.h"
#include "tools/advanced_dialog.h"
#include "tools/gear_dialog.h"
#include "tools/manual_guide.h"
#include "tools/profile_wizard.h"

namespace {

// The expected steps are all multiples of 50 ms. The last row takes the 400 mm, 5.2 micron optics
// of the fifth with 6 steps instead of 12 and declination 80: its 1500 ms is exactly twice 750, so
// halving the steps doubles the step while the high declination lengthens it no further.
TEST(CalibrationStep, FollowsTheOpticsAndIsHeldToASixthOfTheLeg)
{
    struct Case
    {
        int focal;
        double pixel, speed;
        int steps;
        double dec;
        int stepMs;
        double minMove; // the wizard's starting minimum move, 0: not checked
    } cases[] = {
        {300, 5.0, 0.5, 12, 0, 1000, 0.19653},  {160, 3.75, 0.5, 12, 0, 1350, 0.1835},
        {50, 20.0, 0.5, 12, 0, 22950, 0.1534},  {3000, 1.0, 0.5, 12, 0, 50, 2.403},
        {400, 5.2, 0.5, 12, 0, 750, 0},         {1000, 3.75, 0.5, 12, 0, 250, 0},
        {400, 5.2, 0.5, 6, 80, 1500, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.focal);
        double scale;
        int step;
        CalculateStepSize(c.focal, c.pixel, c.speed, c.steps, c.dec, &scale, &step);
        // For the first row this is 5.0 * 206.265 / 300, about 3.438 arc-seconds per pixel.
        EXPECT_NEAR(scale, c.pixel * 206.265 / c.focal, 1e-12);
        EXPECT_EQ(step, c.stepMs);
        if (c.minMove > 0)
        {
            EXPECT_NEAR(ProfileWizard::StartingMinMove(scale), c.minMove, 5e-4);
        }
    }
}

// Leading blanks and a sign are accepted and reading stops at the first character that is no
// digit. Text without a leading number gives 0, and a number too large for an int is held at
// 2147483647 instead of wrapping.
TEST(GlobalPane, FocalLengthIsTheTextsLeadingNumber)
{
    struct
    {
        const char *text;
        int value;
    } cases[] = {{"  200", 200}, {"200mm", 200}, {"abc", 0}, {"", 0}, {"+12", 12}, {"-5", -5},
                 {"99999999999999", 2147483647}};
    for (const auto &c : cases)
        EXPECT_EQ(ParseLeadingInt(c.text), c.value) << c.text;
}

TEST(GlobalPane, LanguagesComeFromTheInstalledCataloguesOnly)
{
    std::vector<LanguageEntry> none = BuildLanguageEntries(wxArrayString());
    // Two entries are there whatever is installed, the system default and US English, so catalogue
    // languages start at index 2.
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[0].language, wxLANGUAGE_DEFAULT);
    EXPECT_EQ(none[1].language, wxLANGUAGE_ENGLISH_US);

    // A folder that names no language is passed over; a known one without a catalogue file
    // is listed under the language's own description.
    wxArrayString offered;
    offered.Add("not-a-language");
    offered.Add("fr");
    std::vector<LanguageEntry> entries = BuildLanguageEntries(offered);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].language, wxLANGUAGE_FRENCH);
    EXPECT_EQ(entries[2].label, "French");
}

// The frame's "Advanced parameters" command, with `edit` run on the dialog as the user would
// before pressing `button`; every other dialog is answered by `other`.
void RunAdvanced(MyFrame *frame, const std::function<void(AdvancedDialog *)> &edit, int button,
                 const std::function<int(wxDialog *)> &other)
{
    // The answerer stays in place until the command has returned, so boxes raised after the dialog
    // closes, such as a restart message, reach `other` as well. The edit runs while the dialog is
    // being opened, which lets it check the loaded values before changing them.
    qortest::DialogAnswerer answerer([&](wxDialog *dialog) -> int {
        if (auto *adv = dynamic_cast<AdvancedDialog *>(dialog))
        {
            edit(adv);
            adv->EndModal(button);
            return button;
        }
        return other(dialog);
    });
    // The event is handled before ProcessWindowEvent returns, so callers can check the stored
    // values straight away.
    wxCommandEvent evt(wxEVT_MENU, BUTTON_ADVANCED);
    frame->ProcessWindowEvent(evt);
}

// Runs the dialog on a frame without chosen equipment. Tests either call the pages directly
// through m_dlg or go through RunAdvanced, which takes the whole path of load, edit and store or
// cancel.
class AdvancedDialogTest : public qortest::FrameTest
{
protected:
    void SetUp() override
    {
        // The remembered page is static and outlives the frame, so it is dropped before the base
        // class builds a new one; otherwise a test could open on the page an earlier test left.
        AdvancedDialog::ForgetSavedPage();
        FrameTest::SetUp();
        m_dlg = m_frame->pSettingsDialog;
        ASSERT_NE(m_dlg, nullptr);
    }
    void TearDown() override
    {
        // A reset request is static too. It is taken here whatever the test did, so that one left
        // pending doesn't reach the next test.
        MyFrame::TakeConfigReset();
        FrameTest::TearDown();
    }

    // The frame's "Advanced parameters" command, with `edit` run on the dialog as the user
    // would before pressing `button`; message boxes answered with `boxAnswer`.
    void RunAdvanced(const std::function<void(AdvancedDialog *)> &edit, int button, int boxAnswer = wxID_OK)
    {
        ::RunAdvanced(m_frame, edit, button, [&](wxDialog *dialog) {
            m_boxes.push_back(dialog->GetTitle());
            return boxAnswer;
        });
    }

    MyFrameConfigDialogPane *Global() { return m_dlg->GlobalPane(); }

    AdvancedDialog *m_dlg = nullptr;
    // Titles of the dialogs other than the advanced one, in the order they came up. An empty list
    // proves that the user was asked and told nothing.
    std::vector<wxString> m_boxes;
};

TEST_F(AdvancedDialogTest, PagesShowPlaceholdersWithoutEquipmentAndPanesWithIt)
{
    wxNotebook *book = m_dlg->Notebook();
    ASSERT_EQ(book->GetPageCount(), 5u);
    const char *tabs[] = {"Global", "Guiding", "Camera", "Mount", "AO"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(book->GetPageText(i), tabs[i]);
    EXPECT_NE(m_dlg->Pane(AdvancedDialog::PAGE_GLOBAL), nullptr);
    EXPECT_NE(m_dlg->Pane(AdvancedDialog::PAGE_GUIDING), nullptr);
    for (int page : {2, 3, 4})
        EXPECT_EQ(m_dlg->Pane(page), nullptr) << page;
    // Without a camera pane there is nowhere to keep a pixel size: setting 7.5 has no effect and
    // reading still gives 0. The same call is repeated below once the pane exists.
    EXPECT_EQ(m_dlg->GetPixelSize(), 0.0);
    m_dlg->SetPixelSize(7.5);
    EXPECT_EQ(m_dlg->GetPixelSize(), 0.0);

    // Choosing a camera and a mount in the equipment dialog rebuilds those two pages.
    GearDialog *gear = m_frame->pEquipmentDialog;
    // Selecting an entry from code sends no event in wx, so the choice event is made by hand for
    // the equipment dialog to react as it would to a click.
    for (auto [kind, name] : {std::pair{GearDialog::KIND_CAMERA, "Simulator"}, {GearDialog::KIND_MOUNT, "On-camera"}})
    {
        ASSERT_TRUE(gear->Choice(kind)->SetStringSelection(name));
        wxCommandEvent evt(wxEVT_CHOICE, gear->Choice(kind)->GetId());
        evt.SetEventObject(gear->Choice(kind));
        gear->Choice(kind)->ProcessWindowEvent(evt);
    }
    gear->RefreshAdvancedDialog();
    // Still five, so the pages were replaced in their places and not added behind the old ones.
    EXPECT_EQ(book->GetPageCount(), 5u);
    EXPECT_EQ(book->GetPageText(2), "Camera");
    EXPECT_NE(m_dlg->Pane(AdvancedDialog::PAGE_CAMERA), nullptr);
    EXPECT_NE(m_dlg->Pane(AdvancedDialog::PAGE_MOUNT), nullptr);
    EXPECT_EQ(m_dlg->Pane(AdvancedDialog::PAGE_AO), nullptr);
    m_dlg->SetPixelSize(7.5);
    EXPECT_DOUBLE_EQ(m_dlg->GetPixelSize(), 7.5);

    // An AO in front of the telescope gets the AO page; the mount page stays the telescope's.
    ASSERT_TRUE(gear->Choice(GearDialog::KIND_AO)->SetStringSelection("Simulator"));
    wxCommandEvent chooseAo(wxEVT_CHOICE, gear->Choice(GearDialog::KIND_AO)->GetId());
    chooseAo.SetEventObject(gear->Choice(GearDialog::KIND_AO));
    gear->Choice(GearDialog::KIND_AO)->ProcessWindowEvent(chooseAo);
    gear->RefreshAdvancedDialog();
    ASSERT_EQ(book->GetPageCount(), 5u);
    EXPECT_EQ(book->GetPageText(4), "AO");
    EXPECT_NE(dynamic_cast<StepGuider::StepGuiderConfigDialogPane *>(m_dlg->Pane(AdvancedDialog::PAGE_AO)), nullptr);
    EXPECT_NE(book->GetPage(4)->FindWindow("Bump_Percentage"), nullptr);
    ASSERT_NE(m_dlg->Pane(AdvancedDialog::PAGE_MOUNT), nullptr);
    // With both an AO and a telescope chosen, the bump control has to be on the AO page alone;
    // finding it here would mean the mount page had been given the AO's pane.
    EXPECT_EQ(book->GetPage(3)->FindWindow("Bump_Percentage"), nullptr);
    // The page loads the AO's values and stores them back.
    m_dlg->LoadValues();
    auto *bump = dynamic_cast<wxSpinCtrl *>(book->GetPage(4)->FindWindow("Bump_Percentage"));
    ASSERT_NE(bump, nullptr);
    EXPECT_EQ(bump->GetValue(), 80);
    bump->SetValue(60);
    m_dlg->UnloadValues();
    // The fallback of 0 differs from both the loaded 80 and the typed 60, so a value that was
    // never stored can't pass.
    EXPECT_EQ(pConfig->Profile.GetInt("/stepguider/BumpPercentage", 0), 60);
}

TEST_F(AdvancedDialogTest, OkStoresTheGlobalPaneAndCancelLeavesEverythingAsItWas)
{
    // The choices can show listed durations only, so 777 ms and 123456 ms come up as 1.0 s and 5.0
    // s, which the edit checks before it changes anything.
    m_frame->SetAutoExposureConfig(777, 123456, 8.0); // neither is a listed duration
    RunAdvanced(
        [](AdvancedDialog *adv) {
            MyFrameConfigDialogPane *g = adv->GlobalPane();
            EXPECT_EQ(g->m_pAutoExpMin->GetValue(), "1.0 s");
            EXPECT_EQ(g->m_pAutoExpMax->GetValue(), "5.0 s");
            g->m_pLoggedImageFormat->SetSelection(2);
            g->m_pNoiseReduction->SetSelection(1);
            g->m_pDitherRaOnly->SetValue(true);
            g->m_pDitherScaleFactor->SetValue(2.5);
            g->m_pTimeLapse->SetValue(300);
            g->m_pFocalLength->SetValue("  480mm");
            g->m_pAutoLoadCalibration->SetValue(true);
            // Minimum and maximum are entered the wrong way round on purpose. The store keeps the
            // minimum of 5000 ms and raises the maximum from 1000 to meet it, so both read 5000
            // below.
            g->m_pAutoExpMin->SetValue("5.0 s");
            g->m_pAutoExpMax->SetValue("1.0 s");
            g->m_pServerListenAll->SetValue(true);
            adv->Notebook()->SetSelection(AdvancedDialog::PAGE_CAMERA);
        },
        wxID_OK);
    EXPECT_EQ(m_frame->GetLoggedImageFormat(), 2);
    EXPECT_EQ(m_frame->GetNoiseReductionMethod(), 1);
    EXPECT_TRUE(m_frame->GetDitherRaOnly());
    EXPECT_DOUBLE_EQ(m_frame->GetDitherScaleFactor(), 2.5);
    EXPECT_EQ(m_frame->GetTimeLapse(), 300);
    EXPECT_EQ(m_frame->GetFocalLength(), 480);
    EXPECT_TRUE(m_frame->GetAutoLoadCalibration());
    EXPECT_EQ(m_frame->GetAutoExposureConfig().minMs, 5000);
    EXPECT_EQ(m_frame->GetAutoExposureConfig().maxMs, 5000);
    EXPECT_TRUE(pConfig->Global.GetBoolean("/ServerListenAll", false));
    // The language stayed as it was: no restart message.
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(AdvancedDialog::SavedPage(), AdvancedDialog::PAGE_CAMERA);

    // Cancel: every value typed is dropped, and the dialog reopens on the page it was left on.
    RunAdvanced(
        [](AdvancedDialog *adv) {
            EXPECT_EQ(adv->Notebook()->GetSelection(), AdvancedDialog::PAGE_CAMERA);
            MyFrameConfigDialogPane *g = adv->GlobalPane();
            EXPECT_EQ(g->m_pFocalLength->GetValue(), "480");
            g->m_pFocalLength->SetValue("90");
            g->m_pTimeLapse->SetValue(5);
            g->m_pServerListenAll->SetValue(false);
            // Picks whichever of the first two languages isn't selected, so this is a real change.
            // Cancel must drop it without the restart message that OK would bring.
            g->m_pLanguage->SetSelection(0 == g->m_pLanguage->GetSelection() ? 1 : 0);
        },
        wxID_CANCEL);
    EXPECT_EQ(m_frame->GetFocalLength(), 480);
    EXPECT_EQ(m_frame->GetTimeLapse(), 300);
    EXPECT_TRUE(pConfig->Global.GetBoolean("/ServerListenAll", false));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(AdvancedDialogTest, OkReloadsAnOpenManualGuideWindow)
{
    auto *manual = static_cast<TestGuideDialog *>(CreateManualGuideWindow());
    m_frame->pManualGuideDialog = manual;
    manual->Show();
    // The box has to start clear, or finding it ticked later would not prove that the window was
    // reloaded.
    ASSERT_FALSE(manual->RaOnlyBox()->GetValue());
    RunAdvanced(
        [](AdvancedDialog *adv) {
            adv->GlobalPane()->m_pDitherRaOnly->SetValue(true);
            adv->GlobalPane()->m_pDitherScaleFactor->SetValue(3.5);
        },
        wxID_OK);
    // Events are pumped for up to 5 seconds so that a reload that arrives through the event loop
    // is seen. The scale is then read without a second wait.
    EXPECT_TRUE(qortest::PumpUntil([&] { return manual->RaOnlyBox()->GetValue(); }, 5000));
    EXPECT_DOUBLE_EQ(manual->DitherScaleSpin()->GetValue(), 3.5);
    manual->Destroy();
}

TEST_F(AdvancedDialogTest, LanguageChangeAsksForARestartOnceAndResetsTheDontAskAnswers)
{
    // Stored as true first, so the false read back at the end can come only from the reset. That
    // read falls back to false, which lets a removed entry pass as well as one stored as false.
    pConfig->Global.SetBoolean(ConfirmDialog::ConfigPath("/some_question_ok"), true);
    RunAdvanced(
        [](AdvancedDialog *adv) {
            MyFrameConfigDialogPane *g = adv->GlobalPane();
            EXPECT_EQ(g->m_pLanguage->GetSelection(), 0);
            g->m_pLanguage->SetSelection(1);
            g->m_pResetDontAskAgain->SetValue(true);
        },
        wxID_OK);
    EXPECT_EQ(m_frame->GetLanguage(), wxLANGUAGE_ENGLISH_US);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], "Info");
    EXPECT_FALSE(pConfig->Global.GetBoolean(ConfirmDialog::ConfigPath("/some_question_ok"), false));
}

TEST_F(AdvancedDialogTest, WhileCapturingTheStartUpSettingsAreGreyed)
{
    // Only the flag is set and no capture runs. The controls are enabled or greyed when values are
    // loaded, hence the LoadValues after it, and the flag is cleared again before the frame is
    // torn down.
    m_frame->CaptureActive = true;
    m_dlg->LoadValues();
    MyFrameConfigDialogPane *g = Global();
    EXPECT_FALSE(g->m_pResetConfiguration->IsEnabled());
    EXPECT_FALSE(g->m_pFocalLength->IsEnabled());
    EXPECT_FALSE(g->m_pLanguage->IsEnabled());
    EXPECT_FALSE(g->m_pLogDir->IsEnabled());
    EXPECT_FALSE(g->m_pSelectDir->IsEnabled());
    EXPECT_TRUE(g->m_pTimeLapse->IsEnabled());
    m_frame->CaptureActive = false;
}

// Refusing the confirmation cancels the reset alone: OK still stores the other values, here the
// time lapse of 42.
TEST_F(AdvancedDialogTest, ResetAnsweredNoStoresTheRest)
{
    RunAdvanced(
        [](AdvancedDialog *adv) {
            adv->GlobalPane()->m_pResetConfiguration->SetValue(true);
            adv->GlobalPane()->m_pTimeLapse->SetValue(42);
        },
        wxID_OK, wxID_NO);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], "Confirmation");
    EXPECT_FALSE(MyFrame::ConfigResetRequested());
    EXPECT_EQ(m_frame->GetTimeLapse(), 42);
}

TEST_F(AdvancedDialogTest, ResetConfigurationLeavesFreshSettingsAfterARestart)
{
    pConfig->Global.SetString("/Marker", "old");
    // Differs from the 42 typed below, so that the check after OK tells an untouched value from a
    // stored one.
    m_frame->SetTimeLapse(7);
    // Kept to show that the store opened after the wipe uses the same file; with a different file
    // the missing entries would prove nothing.
    wxString file = pConfig->FilePath();

    RunAdvanced(
        [](AdvancedDialog *adv) {
            adv->GlobalPane()->m_pResetConfiguration->SetValue(true);
            adv->GlobalPane()->m_pTimeLapse->SetValue(42);
        },
        wxID_OK, wxID_YES);
    EXPECT_TRUE(MyFrame::ConfigResetRequested());
    // Nothing of the pane (nor of the later panes) was stored.
    EXPECT_EQ(m_frame->GetTimeLapse(), 7);

    // The queued exit closes the frame; the close saves nothing.
    EXPECT_TRUE(qortest::PumpUntil([] {
        // Idle processing is driven from the wait itself, because the exit is only queued when OK
        // returns. A null pFrame is the sign that the frame has gone.
        wxTheApp->ProcessIdle();
        return pFrame == nullptr;
    }));
    // The frame no longer exists, so the fixture's pointer is cleared before the teardown could
    // use it.
    m_frame = nullptr;
    EXPECT_FALSE(pConfig->Global.HasEntry("/perspective"));

    // As the program ends: the store is wiped last. Then a new start reads it.
    ASSERT_TRUE(MyFrame::TakeConfigReset());
    // The wipe comes after the frame has closed, so nothing the closing frame does can put entries
    // back, and before the store is deleted and opened again on the same file.
    pConfig->DeleteAll();
    delete pConfig;
    pConfig = new ConfigStore("QORGuidingV2", 1);
    ASSERT_EQ(pConfig->FilePath(), file);
    pConfig->InitializeProfile();
    EXPECT_FALSE(pConfig->Global.HasEntry("/Marker"));
    // The fallback of -1 comes back only when the entry is missing, so neither 7 nor 42 survived.
    EXPECT_EQ(pConfig->Profile.GetInt("/frame/timeLapse", -1), -1);
    EXPECT_EQ(pConfig->ProfileNames().size(), 1u);
}

} // namespace

namespace {

// The dialog with the simulator and the on-camera telescope connected and the guide graph
// showing the telescope's algorithm panes.
class AdvancedDialogMountTest : public qortest::RoadTest
{
protected:
    // The order matters: the equipment is connected first, then the camera and mount pages are
    // rebuilt for it, and last the graph is switched on, so that its panes belong to the connected
    // mount's algorithms.
    void SetUp() override
    {
        AdvancedDialog::ForgetSavedPage();
        RoadTest::SetUp();
        ConnectEquipment();
        m_frame->pSettingsDialog->UpdateCameraPage();
        m_frame->pSettingsDialog->UpdateMountPage();
        m_frame->pGraphWindow->SetState(true);
    }

    wxWindow *MountPage() { return m_frame->pSettingsDialog->Notebook()->GetPage(AdvancedDialog::PAGE_MOUNT); }

    // The mount page's RA algorithm choice: the first of the two algorithm choices.
    wxChoice *RaAlgorithmChoice()
    {
        // Recognised by its contents, five entries with Hysteresis second, and the first match in
        // child order is taken. The tests look it up inside each edit instead of keeping the
        // pointer, since the page's controls can be rebuilt.
        for (wxWindow *child : MountPage()->GetChildren())
            if (auto *choice = dynamic_cast<wxChoice *>(child))
                if (choice->GetCount() == 5 && choice->GetString(1) == "Hysteresis")
                    return choice;
        return nullptr;
    }

    static void Choose(wxChoice *choice, int selection)
    {
        // Setting the selection sends no event, so the page would not notice it; the event made
        // here carries the new index as a user's choice would.
        choice->SetSelection(selection);
        wxCommandEvent evt(wxEVT_CHOICE, choice->GetId());
        evt.SetEventObject(choice);
        evt.SetInt(selection);
        choice->ProcessWindowEvent(evt);
    }

    wxSpinCtrlDouble *GraphSpin(const wxString &name)
    {
        // Null when the graph has no control of that name. The tests rely on this to tell which
        // algorithm's pane is showing.
        return dynamic_cast<wxSpinCtrlDouble *>(m_frame->pGraphWindow->FindWindow(name));
    }

    // What "+" on a graph control does: the next value and its change event.
    static void PressPlus(wxSpinCtrlDouble *spin)
    {
        // The control takes the new value first, without an event of its own, and the event then
        // reports that value. The slope weight goes from 5.0 to 5.5 this way, its increment being
        // 0.5.
        spin->SetValue(spin->GetValue() + spin->GetIncrement());
        wxSpinDoubleEvent evt(wxEVT_SPINCTRLDOUBLE, spin->GetId(), spin->GetValue());
        evt.SetEventObject(spin);
        spin->ProcessWindowEvent(evt);
    }

    static int NoOtherDialog(wxDialog *dialog)
    {
        // Records the failure and still answers, so an unexpected dialog fails the test without
        // leaving the run waiting for a click.
        ADD_FAILURE() << "unexpected dialog " << dialog->GetTitle();
        return wxID_CANCEL;
    }
};

TEST_F(AdvancedDialogMountTest, AlgorithmReplacedByOkOrCancelLeavesTheGraphPanesOnTheNewOne)
{
    ASSERT_EQ(pMount->GetXGuideAlgorithm(), GUIDE_ALGORITHM_HYSTERESIS);
    ASSERT_NE(GraphSpin("Aggression"), nullptr);

    // OK after choosing Lowpass for RA: the graph's RA pane is the lowpass one, and "+" on it
    // changes the algorithm now in force.
    RunAdvanced(
        m_frame, [&](AdvancedDialog *) { Choose(RaAlgorithmChoice(), GUIDE_ALGORITHM_LOWPASS); }, wxID_OK,
        NoOtherDialog);
    ASSERT_EQ(pMount->GetXGuideAlgorithm(), GUIDE_ALGORITHM_LOWPASS);
    // The aggression control belonged to the hysteresis pane; its absence shows that the old pane
    // went with the old algorithm.
    EXPECT_EQ(GraphSpin("Aggression"), nullptr);
    wxSpinCtrlDouble *slope = GraphSpin("SlopeWeight");
    ASSERT_NE(slope, nullptr);
    PressPlus(slope);
    EXPECT_DOUBLE_EQ(pConfig->Profile.GetDouble("/scope/GuideAlgorithm/X/Lowpass/SlopeWeight", 0.0), 5.5);

    // Cancel after choosing another: the lowpass algorithm is built anew, and so is its pane.
    RunAdvanced(
        m_frame, [&](AdvancedDialog *) { Choose(RaAlgorithmChoice(), GUIDE_ALGORITHM_RESIST_SWITCH); }, wxID_CANCEL,
        NoOtherDialog);
    ASSERT_EQ(pMount->GetXGuideAlgorithm(), GUIDE_ALGORITHM_LOWPASS);
    // Looked up afresh, because the Cancel rebuilt the pane and the earlier pointer belongs to the
    // old one. The 5.5 below shows that the new algorithm took its value from the profile, and the
    // step to 6.0 that the new control acts on it.
    slope = GraphSpin("SlopeWeight");
    ASSERT_NE(slope, nullptr);
    EXPECT_DOUBLE_EQ(slope->GetValue(), 5.5);
    PressPlus(slope);
    EXPECT_DOUBLE_EQ(pConfig->Profile.GetDouble("/scope/GuideAlgorithm/X/Lowpass/SlopeWeight", 0.0), 6.0);
}

TEST_F(AdvancedDialogMountTest, StepCalculatorHandsFocalLengthAndPixelSizeToThePagesUntilOk)
{
    // Starts from zero so that a focal length of 400 can come only from the calculator.
    m_frame->SetFocalLength(0);
    double pixelBefore = pCamera->GetPixelSize();
    wxButton *calculate = nullptr;
    for (wxWindow *child : MountPage()->GetChildren())
        if (auto *button = dynamic_cast<wxButton *>(child); button && button->GetLabel() == "Calculate...")
            calculate = button;
    ASSERT_NE(calculate, nullptr);

    auto calculator = [](wxDialog *dialog) {
        auto *calc = dynamic_cast<CalstepDialog *>(dialog);
        if (!calc)
            return NoOtherDialog(dialog);
        // ChangeValue sends no text event, so Recalculate is called outright to bring the result
        // in line with both inputs.
        calc->FocalLengthText()->ChangeValue("400");
        calc->PixelSizeSpin()->SetValue(5.2);
        calc->Recalculate();
        // The cast gives both returns of the lambda the type int, which its deduced return type
        // requires.
        return int(wxID_OK);
    };
    int shownStep = 0;
    RunAdvanced(
        m_frame,
        [&](AdvancedDialog *adv) {
            // The calculator opens while the advanced dialog is still being answered, so it is
            // nested in this call and goes to the same answerer, which passes it to `calculator`.
            // When ProcessWindowEvent returns, its results are already on the pages.
            wxCommandEvent press(wxEVT_BUTTON, calculate->GetId());
            press.SetEventObject(calculate);
            calculate->ProcessWindowEvent(press);
            // The pages hold the new values; the profile does not yet.
            EXPECT_EQ(adv->GetFocalLength(), 400);
            EXPECT_DOUBLE_EQ(adv->GetPixelSize(), 5.2);
            EXPECT_EQ(m_frame->GetFocalLength(), 0);
            EXPECT_DOUBLE_EQ(pCamera->GetPixelSize(), pixelBefore);
            auto *step = dynamic_cast<wxSpinCtrl *>(MountPage()->FindWindow("Cal_Dur"));
            ASSERT_NE(step, nullptr);
            // Read here and compared after OK, which shows that the mount stores the very step the
            // page displayed.
            shownStep = step->GetValue();
        },
        wxID_OK, calculator);
    EXPECT_EQ(m_frame->GetFocalLength(), 400);
    EXPECT_DOUBLE_EQ(pCamera->GetPixelSize(), 5.2);
    // 206.265 * 5.2 / 400 is about 2.68 arc-seconds per pixel, so both new values have reached the
    // frame's scale.
    EXPECT_NEAR(m_frame->GetPixelScale(), 206.265 * 5.2 / 400.0, 0.01);
    EXPECT_GT(shownStep, 0);
    EXPECT_EQ(pMount->GetCalibrationStep(), shownStep);
}

// On a screen smaller than the dialog the dialog keeps to the screen, OK and Cancel in sight,
// and the pages scroll.
TEST_F(AdvancedDialogMountTest, OnASmallScreenThePagesScroll)
{
    AdvancedDialog *adv = m_frame->pSettingsDialog;
    // With far more room than needed the dialog takes its natural size. The small screen is
    // derived from that, 200 pixels lower, so the test holds for any font or theme.
    adv->FitWithin(wxSize(4000, 4000));
    wxSize best = adv->GetSize();
    wxSize small(best.x, best.y - 200);
    adv->Notebook()->ChangeSelection(AdvancedDialog::PAGE_GLOBAL);
    adv->FitWithin(small);
    adv->Show();
    // The window system may apply a size late, so the test waits until the dialog is both on
    // screen and within the limit before it measures.
    EXPECT_TRUE(qortest::PumpUntil([&] { return adv->IsShownOnScreen() && adv->GetSize().y <= small.y; }, 10000));
    qortest::PumpEvents();
    EXPECT_LE(adv->GetSize().y, small.y);
    wxWindow *ok = adv->FindWindow(wxID_OK);
    ASSERT_NE(ok, nullptr);
    // The button's position goes through screen coordinates, because its own position is relative
    // to its parent, which need not be the dialog.
    wxRect okRect(adv->ScreenToClient(ok->GetScreenPosition()), ok->GetSize());
    EXPECT_TRUE(wxRect(adv->GetClientSize()).Contains(okRect));
    // Each page scrolls what no longer fits.
    for (size_t i = 0; i < adv->Notebook()->GetPageCount(); ++i)
    {
        auto *page = dynamic_cast<wxScrolledWindow *>(adv->Notebook()->GetPage(i));
        ASSERT_NE(page, nullptr) << i;
        int x = 0, y = 0;
        page->GetScrollPixelsPerUnit(&x, &y);
        // A vertical scroll unit above zero means the page can scroll, and this is asked of every
        // page, not only the one on show.
        EXPECT_GT(y, 0) << i;
    }
    adv->Hide();
    // Given the room again, the dialog must return to its first size, so that one fit to a small
    // screen doesn't shrink it for good.
    adv->FitWithin(wxSize(4000, 4000));
    EXPECT_EQ(adv->GetSize(), best);
}

} // namespace

