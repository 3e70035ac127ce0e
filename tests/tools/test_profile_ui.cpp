// Equipment profiles from the equipment dialog, the new-profile wizard with the camera
// simulator and the on-camera mount, and the first run of an empty settings store.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/spinctrl.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "cameras/camera.h"
#include "core/configstore.h"
#include "core/darks_paths.h"
#include "core/defect_map.h"
#include "core/guidinglog.h"
#include "core/qor.h"
#include "frame/frame_test_support.h"
#include "frame/myframe.h"
#include "mounts/calstep_calc.h"
#include "mounts/mount.h"
#include "mounts/scope.h"
#include "tools/gear_dialog.h"
#include "tools/profile_wizard.h"

namespace {

void Click(wxWindow *button)
{
    // The handler runs before this returns, so the wizard's page and status text can be checked on
    // the next line. A disabled button would still deliver the event.
    wxCommandEvent evt(wxEVT_BUTTON, button->GetId());
    evt.SetEventObject(button);
    button->ProcessWindowEvent(evt);
}

void Pick(wxChoice *choice, const wxString &text)
{
    // Setting the selection sends no event by itself, so one is built to make the dialog or wizard
    // react as it would to a user. A text that is not offered fails here and leaves only this
    // helper.
    ASSERT_TRUE(choice->SetStringSelection(text)) << text;
    wxCommandEvent evt(wxEVT_CHOICE, choice->GetId());
    evt.SetEventObject(choice);
    evt.SetInt(choice->GetSelection());
    choice->ProcessWindowEvent(evt);
}

// Walks the wizard as a user would: camera and optics, mount, no AO, the name.
void WalkWizard(ProfileWizard *w, const wxString &name, double pixel, int focal, bool darks)
{
    // A wizard from the first run starts on the greeting; one that is already on the camera page
    // skips this click.
    if (w->m_page == ProfileWizard::PAGE_INTRO)
        Click(w->m_pNextButton);
    ASSERT_EQ(w->m_page, ProfileWizard::PAGE_CAMERA);
    Click(w->m_pNextButton); // nothing chosen yet
    EXPECT_EQ(w->m_page, ProfileWizard::PAGE_CAMERA);
    EXPECT_EQ(w->m_pStatusBar->GetStatusText(),
              "Please specify camera type, guider focal length, and guide camera pixel size");
    // The whole text has room in the status field.
    wxRect field;
    ASSERT_TRUE(w->m_pStatusBar->GetFieldRect(0, field));
    // Checks the width needed on screen rather than the string: the text's extent plus the border
    // on both sides must fit, or the user would see the message cut short.
    EXPECT_GE(field.width, w->m_pStatusBar->GetTextExtent(w->m_pStatusBar->GetStatusText()).x +
                               2 * w->m_pStatusBar->GetBorderX());
    // The device pages share the one m_pChoice control, refilled on each page. The same pointer
    // offers cameras here and mounts after the next page change.
    Pick(w->m_pChoice, "Simulator");
    EXPECT_TRUE(w->m_pDetectButton->IsEnabled());
    w->m_pPixelSize->SetValue(pixel);
    wxSpinDoubleEvent spin;
    // SetValue sends no event, so the handler is called directly. The event is an empty one, which
    // means the handler has to read the value from the control.
    w->OnPixelSizeChange(spin);
    // A typed fraction is cut off: 123.7 is stored and shown as 123.
    w->m_pFocalLength->SetValue(wxString("123.7"));
    w->OnFocalLengthChange(spin);
    EXPECT_EQ(w->m_focalLength, 123);
    EXPECT_EQ(w->m_pFocalLength->GetTextValue(), "123");
    w->m_pFocalLength->SetValue(focal);
    w->OnFocalLengthChange(spin);
    EXPECT_EQ(w->m_focalLength, focal);
    Click(w->m_pNextButton);
    ASSERT_EQ(w->m_page, ProfileWizard::PAGE_MOUNT);
    Pick(w->m_pChoice, "On-camera");
    Click(w->m_pNextButton);
    // The on-camera mount cannot say where it points: the aux-mount page comes.
    ASSERT_EQ(w->m_page, ProfileWizard::PAGE_AUX_MOUNT);
    Click(w->m_pNextButton);
    ASSERT_EQ(w->m_page, ProfileWizard::PAGE_AO);
    Click(w->m_pNextButton);
    ASSERT_EQ(w->m_page, ProfileWizard::PAGE_FINISH);
    EXPECT_EQ(w->m_pNextButton->GetLabel(), "Finish");
    // The first click on "Finish" is made without a name and must be refused, leaving the wizard
    // on this page with its message.
    Click(w->m_pNextButton);
    EXPECT_EQ(w->m_pStatusBar->GetStatusText(), "Please specify a name for the profile.");
    w->m_pProfileName->SetValue(name);
    w->m_pLaunchDarks->SetValue(darks);
    // No check follows, because the outcome depends on the caller's name: a new one finishes the
    // wizard, one already in use keeps it on the finish page.
    Click(w->m_pNextButton);
}

class ProfileUiTest : public qortest::FrameTest
{
protected:
    void SetUp() override
    {
        m_buildInSetUp = false;
        FrameTest::SetUp();
        // Read while the store is still as it was opened, before InitializeProfile works on it.
        m_newStore = pConfig->m_isNewConfig;
        pConfig->InitializeProfile();
        BuildFrame();
        // Unlike the equipment dialog's own tests, these use the dialog the frame built, with the
        // real device lists and factories.
        m_gear = m_frame->pEquipmentDialog;
    }
    void TearDown() override
    {
        wxString error;
        // Devices are disconnected before the base class takes the frame down. The checks matter
        // when SetUp stopped early and there is no frame or dialog yet.
        if (m_frame && m_frame->pEquipmentDialog)
            m_frame->pEquipmentDialog->DisconnectAll(&error);
        FrameTest::TearDown();
    }

    void Menu(int id)
    {
        // Menu events go straight to the dialog, so no popup menu has to be opened.
        wxCommandEvent evt(wxEVT_MENU, id);
        m_gear->ProcessWindowEvent(evt);
    }
    void Switch(const wxString &name)
    {
        Pick(m_gear->ProfileChoice(), name);
    }

    bool m_newStore = false;
    GearDialog *m_gear = nullptr;
};

TEST_F(ProfileUiTest, NewCopyRenameAndDeleteFromTheMenu)
{
    // Written directly to the store, so the open dialog does not know of it and creates no camera
    // yet. The settings take effect once a copy of this profile is loaded below.
    pConfig->Profile.SetString("/camera/LastMenuChoice", "Simulator");
    pConfig->Profile.SetInt("/frame/focalLength", 555);
    wxString first = pConfig->GetCurrentProfile();

    std::vector<wxString> boxes;
    wxString newName, copyFrom, renameTo;
    // One answerer serves the whole test. It picks its reply by dialog type and captures the names
    // by reference, so changing newName, copyFrom or renameTo before a menu call changes the next
    // answer.
    qortest::DialogAnswerer answerer([&](wxDialog *dialog) -> int {
        if (auto *np = dynamic_cast<NewProfileDialog *>(dialog))
        {
            np->m_name->SetValue(newName);
            np->m_copyFrom->SetStringSelection(copyFrom);
            return wxID_OK;
        }
        if (auto *te = dynamic_cast<wxTextEntryDialog *>(dialog))
        {
            te->SetValue(renameTo);
            return wxID_OK;
        }
        auto *box = dynamic_cast<wxMessageDialog *>(dialog);
        boxes.push_back(box ? box->GetMessage() : dialog->GetTitle());
        return wxID_OK;
    });

    // From the defaults: current, every device choice "None".
    newName = "Blank";
    copyFrom = "QOR Defaults";
    Menu(GEAR_PROFILE_NEW);
    EXPECT_EQ(pConfig->GetCurrentProfile(), "Blank");
    EXPECT_EQ(pCamera, nullptr);
    EXPECT_EQ(m_frame->GetFocalLength(), 0);
    EXPECT_EQ(m_gear->ProfileChoice()->GetStringSelection(), "Blank");

    // A copy carries every setting, the equipment included.
    newName = "Copy";
    copyFrom = first;
    Menu(GEAR_PROFILE_NEW);
    EXPECT_EQ(pConfig->GetCurrentProfile(), "Copy");
    ASSERT_NE(pCamera, nullptr);
    EXPECT_EQ(m_frame->GetFocalLength(), 555);

    // A name in use is refused.
    Menu(GEAR_PROFILE_NEW);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot create profile Copy, there is already a profile with that name");

    // Renaming to its own name is refused too; another name sticks and shows in the title.
    renameTo = "Copy";
    Menu(GEAR_PROFILE_RENAME);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "Cannot not rename profile to Copy, there is already a profile with that name");
    renameTo = "Scope Two";
    Menu(GEAR_PROFILE_RENAME);
    EXPECT_EQ(pConfig->GetCurrentProfile(), "Scope Two");
    EXPECT_EQ(m_gear->ProfileChoice()->GetStringSelection(), "Scope Two");
    EXPECT_NE(m_frame->GetTitle().Find("Scope Two"), wxNOT_FOUND);

    // Deleting the current profile leaves whichever the store made current, and its darks go.
    int id = pConfig->GetProfileId("Scope Two");
    int other = pConfig->GetProfileId("Copy");
    // A second profile's files are created as well, to show that deletion goes by profile id and
    // leaves other profiles' darks and maps alone.
    std::vector<wxString> doomed = {qor::DarkLibraryFileName(id), qor::DefectMapFileName(id)};
    std::vector<wxString> kept = {qor::DarkLibraryFileName(other), qor::DefectMapFileName(other)};
    for (const auto &files : {doomed, kept})
        for (const wxString &path : files)
            ASSERT_TRUE(wxFile().Create(path, true)) << path;
    Menu(GEAR_PROFILE_DELETE);
    EXPECT_EQ(pConfig->GetProfileId("Scope Two"), 0);
    EXPECT_GT(id, 0);
    EXPECT_EQ(m_gear->ProfileChoice()->GetStringSelection(), pConfig->GetCurrentProfile());
    EXPECT_EQ(m_gear->ProfileChoice()->GetCount(), pConfig->NumProfiles());
    for (const wxString &path : doomed)
        EXPECT_FALSE(wxFileExists(path)) << path;
    for (const wxString &path : kept)
        EXPECT_TRUE(wxFileExists(path)) << path;

    // The next new profile takes the freed id and starts with neither dark library nor map.
    newName = "Fresh";
    copyFrom = "QOR Defaults";
    Menu(GEAR_PROFILE_NEW);
    // The freed id is given out again, and the dark files are named by id. Had the old ones been
    // left on disk, this new profile would have picked up another profile's darks.
    ASSERT_EQ(pConfig->GetProfileId("Fresh"), id);
    EXPECT_FALSE(wxFileExists(qor::DarkLibraryFileName(id)));
    EXPECT_FALSE(DefectMap::DefectMapExists(id));
}

TEST_F(ProfileUiTest, ExportedProfileImportsWithTheSameValues)
{
    pConfig->Profile.SetString("/camera/LastMenuChoice", "Simulator");
    pConfig->Profile.SetInt("/frame/focalLength", 420);
    pConfig->Profile.SetDouble("/camera/pixelsize", 3.8);
    wxString exported;
    ProfileFileChoosers choosers;
    // The choosers stand in for the file dialogs. The import one reads "exported" only when it is
    // called, so the path can be filled in after the export has run.
    choosers.exportFile = [&](wxWindow *, const wxString &, const wxString &defaultName) {
        EXPECT_EQ(defaultName, pConfig->GetCurrentProfile() + ".qor");
        return TempPath("Rig.QOR");
    };
    choosers.importFiles = [&](wxWindow *, const wxString &) {
        wxArrayString files;
        files.Add(exported);
        return files;
    };
    m_gear->SetProfileFileChoosers(choosers);

    Menu(GEAR_PROFILE_SAVE);
    // An ending that is ".qor" only in other letters gets the extension added.
    exported = TempPath("Rig.QOR.qor");
    ASSERT_TRUE(wxFileName::FileExists(exported));
    EXPECT_EQ(pConfig->Global.GetString("/profileFilePath", ""), TempDir());

    // "On another machine": a fresh store.
    pConfig->DeleteAll();
    // The store was emptied without the dialog's knowledge; this brings its choices and devices
    // back in line before the import.
    m_gear->LoadChoices();
    Menu(GEAR_PROFILE_LOAD);
    // Only the last extension is dropped to form the name: "Rig.QOR.qor" becomes "Rig.QOR".
    EXPECT_EQ(pConfig->GetCurrentProfile(), "Rig.QOR");
    EXPECT_EQ(pConfig->Profile.GetInt("/frame/focalLength", 0), 420);
    EXPECT_DOUBLE_EQ(pConfig->Profile.GetDouble("/camera/pixelsize", 0), 3.8);
    EXPECT_EQ(m_frame->GetFocalLength(), 420);
    ASSERT_NE(pCamera, nullptr);
    EXPECT_EQ(m_gear->ProfileChoice()->GetStringSelection(), "Rig.QOR");
}

TEST_F(ProfileUiTest, ClientSwitchIsRefusedWhileEquipmentIsConnected)
{
    pConfig->Profile.SetString("/camera/LastMenuChoice", "Simulator");
    pConfig->Profile.SetString("/scope/LastMenuChoice", "On-camera");
    m_gear->LoadChoices();
    int firstId = pConfig->m_currentProfileId;
    wxString first = pConfig->GetCurrentProfile();
    {
        qortest::DialogAnswerer answerer([](wxDialog *dialog) -> int {
            if (auto *np = dynamic_cast<NewProfileDialog *>(dialog))
                np->m_name->SetValue("Other");
            return wxID_OK;
        });
        Menu(GEAR_PROFILE_NEW);
    }
    int otherId = pConfig->GetProfileId("Other");
    ASSERT_GT(otherId, 0);
    // Creating a profile also makes it current, so the test has to go back to the first one, which
    // has the equipment to connect.
    Switch(first);
    ASSERT_EQ(pConfig->m_currentProfileId, firstId);

    wxString error;
    ASSERT_FALSE(m_gear->ConnectAll(&error)) << error;
    // Asking for the current profile succeeds even with equipment connected, so that comparison
    // has to come before the connection check. The next call differs only in the id and is
    // refused.
    EXPECT_FALSE(m_gear->SetProfile(firstId, &error)); // the current one: nothing to do
    EXPECT_TRUE(m_gear->SetProfile(otherId, &error));
    EXPECT_EQ(error, "cannot set profile when equipment is connected");
    EXPECT_EQ(pConfig->m_currentProfileId, firstId);

    ASSERT_FALSE(m_gear->DisconnectAll(&error));
    EXPECT_TRUE(m_gear->SetProfile(9999, &error));
    EXPECT_EQ(error, "invalid profile id");
    // The same request that was refused above now passes; only the connection has changed in
    // between.
    EXPECT_FALSE(m_gear->SetProfile(otherId, &error));
    EXPECT_EQ(pConfig->m_currentProfileId, otherId);
    EXPECT_EQ(pCamera, nullptr);
    EXPECT_NE(m_frame->GetTitle().Find("Other"), wxNOT_FOUND);
}

TEST_F(ProfileUiTest, WizardFromTheMenuBuildsAProfileTheDialogConnects)
{
    wxString before = pConfig->GetCurrentProfile();
    // Counts the times a wizard was answered. If none had appeared, the checks inside the answerer
    // would never have run and could not fail.
    int pages = 0;
    qortest::DialogAnswerer answerer([&](wxDialog *dialog) -> int {
        auto *w = dynamic_cast<ProfileWizard *>(dialog);
        if (!w)
            return wxID_OK;
        ++pages;
        // From the menu the wizard opens on the camera page; back still reaches the greeting.
        EXPECT_EQ(w->m_page, ProfileWizard::PAGE_CAMERA);
        Click(w->m_pPrevButton);
        EXPECT_EQ(w->m_page, ProfileWizard::PAGE_INTRO);
        EXPECT_FALSE(w->m_pPrevButton->IsEnabled());
        Click(w->m_pNextButton);
        // An existing name keeps the wizard on its last page.
        WalkWizard(w, before, 3.75, 160, false);
        EXPECT_EQ(w->m_page, ProfileWizard::PAGE_FINISH);
        EXPECT_EQ(w->m_pStatusBar->GetStatusText(),
                  "There is already a profile with that name. Please choose a different name.");
        // Back from the finish page gives the AO page its choice and "Next >" again.
        Click(w->m_pPrevButton);
        EXPECT_EQ(w->m_page, ProfileWizard::PAGE_AO);
        EXPECT_EQ(w->m_pNextButton->GetLabel(), "Next >");
        EXPECT_TRUE(w->m_pChoice->IsShown());
        Click(w->m_pNextButton);
        w->m_pProfileName->SetValue("Refractor");
        Click(w->m_pNextButton);
        // Hands back the code the wizard set when it finished, so the dialog that opened it sees
        // the same result as from a real user.
        return w->GetReturnCode();
    });
    Menu(GEAR_PROFILE_WIZARD);
    EXPECT_EQ(pages, 1);

    EXPECT_EQ(pConfig->GetCurrentProfile(), "Refractor");
    EXPECT_EQ(pConfig->Profile.GetString("/camera/LastMenuChoice", ""), "Simulator");
    EXPECT_EQ(pConfig->Profile.GetString("/scope/LastMenuChoice", ""), "On-camera");
    EXPECT_EQ(pConfig->Profile.GetString("/scope/LastAuxMenuChoice", ""), "None");
    EXPECT_EQ(pConfig->Profile.GetString("/stepguider/LastMenuChoice", ""), "None");
    EXPECT_EQ(pConfig->Profile.GetInt("/frame/focalLength", 0), 160);
    EXPECT_DOUBLE_EQ(pConfig->Profile.GetDouble("/camera/pixelsize", 0), 3.75);
    // Follows from the optics entered: 206.265 * 3.75 / 160 is about 4.83 arcseconds per pixel.
    // The first-run test has 206.265 * 5.0 / 300, about 3.44, and gets the shorter step of 1000.
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/CalibrationDuration", 0), 1350);
    EXPECT_NEAR(pConfig->Profile.GetDouble("/scope/GuideAlgorithm/X/Hysteresis/minMove", 0), 0.1835, 5e-4);
    EXPECT_NEAR(pConfig->Profile.GetDouble("/scope/GuideAlgorithm/Y/ResistSwitch/minMove", 0), 0.1835, 5e-4);
    EXPECT_TRUE(GuideLog.IsEnabled());
    // The dialog has already created the devices of the new profile, without a call to LoadChoices
    // from the test.
    ASSERT_NE(pCamera, nullptr);
    ASSERT_NE(pMount, nullptr);
    EXPECT_EQ(m_gear->ProfileChoice()->GetStringSelection(), "Refractor");
}

// A mount that says where it points; the wizard only asks it that.
class PointingScope : public Scope
{
public:
    MOVE_RESULT Guide(GUIDE_DIRECTION, int) override { return MOVE_OK; }
    bool CanReportPosition() override { return true; }
};

// Each of the four choices lands under its own key, whatever else was chosen and unchosen on
// the way; a mount that reports its position skips the aux-mount page both ways and stores
// "None" for it.
TEST_F(ProfileUiTest, WizardStoresEachChoiceUnderItsOwnKey)
{
    // Starting from the defaults leaves cameras and AOs as they are; only the mount lists and the
    // scope factory are extended.
    GearFactories factories = GearFactories::Default();
    factories.scopeList = [] {
        wxArrayString list = ScopeList();
        list.Add("Pointing Mount");
        return list;
    };
    factories.auxScopeList = [] {
        wxArrayString list = AuxScopeList();
        list.Add("Aux Scope");
        return list;
    };
    factories.scopeFactory = [](const wxString &choice) -> Scope * {
        return choice == "Pointing Mount" ? new PointingScope : ScopeFactory(choice);
    };
    // Reads the four keys in the order camera, mount, auxiliary mount, AO. An absent key shows as
    // "?", so it cannot be mistaken for a stored "None".
    auto keys = [] {
        return std::vector<wxString>{pConfig->Profile.GetString("/camera/LastMenuChoice", "?"),
                                     pConfig->Profile.GetString("/scope/LastMenuChoice", "?"),
                                     pConfig->Profile.GetString("/scope/LastAuxMenuChoice", "?"),
                                     pConfig->Profile.GetString("/stepguider/LastMenuChoice", "?")};
    };
    // These wizards are not run modally; the tests click through them directly, so the outcome is
    // read from the return code the wizard has set.
    auto finish = [](ProfileWizard *w, const wxString &name) {
        ASSERT_EQ(w->m_page, ProfileWizard::PAGE_FINISH);
        w->m_pProfileName->SetValue(name);
        Click(w->m_pNextButton);
        EXPECT_EQ(w->GetReturnCode(), int(ProfileWizard::FINISHED));
    };
    // A wizard past its camera page, on the mount page.
    auto start = [&] {
        // The caller owns the wizard and must call Destroy on it. Passing false opens it on the
        // camera page, without the greeting.
        auto *w = new ProfileWizard(m_frame, false, factories);
        EXPECT_EQ(w->m_page, ProfileWizard::PAGE_CAMERA);
        Pick(w->m_pChoice, "Simulator");
        // Only the focal length is entered. The pixel size is also required on this page, so it
        // must already hold a usable value when Next is clicked.
        w->m_pFocalLength->SetValue(400);
        wxSpinDoubleEvent spin;
        w->OnFocalLengthChange(spin);
        Click(w->m_pNextButton);
        EXPECT_EQ(w->m_page, ProfileWizard::PAGE_MOUNT);
        return w;
    };

    {
        ProfileWizard *w = start();
        Pick(w->m_pChoice, "Pointing Mount");
        Click(w->m_pNextButton);
        EXPECT_EQ(w->m_page, ProfileWizard::PAGE_AO);
        // Back from the AO page must land on the mount page, skipping the auxiliary page just as
        // the way forward did.
        Click(w->m_pPrevButton);
        EXPECT_EQ(w->m_page, ProfileWizard::PAGE_MOUNT);
        Pick(w->m_pChoice, "On-camera");
        Click(w->m_pNextButton);
        ASSERT_EQ(w->m_page, ProfileWizard::PAGE_AUX_MOUNT);
        Pick(w->m_pChoice, "Aux Scope");
        Click(w->m_pNextButton);
        ASSERT_EQ(w->m_page, ProfileWizard::PAGE_AO);
        Pick(w->m_pChoice, "sxAO");
        // Back and forth keeps what was chosen on each page.
        Click(w->m_pPrevButton);
        EXPECT_EQ(w->m_pChoice->GetStringSelection(), "Aux Scope");
        Click(w->m_pPrevButton);
        EXPECT_EQ(w->m_pChoice->GetStringSelection(), "On-camera");
        // Two clicks go from the mount page over the auxiliary page to the AO page, where the
        // earlier pick must still be selected.
        Click(w->m_pNextButton);
        Click(w->m_pNextButton);
        EXPECT_EQ(w->m_pChoice->GetStringSelection(), "sxAO");
        Click(w->m_pNextButton);
        finish(w, "Four Choices");
        w->Destroy();
    }
    EXPECT_EQ(pConfig->GetCurrentProfile(), "Four Choices");
    EXPECT_EQ(keys(), (std::vector<wxString>{"Simulator", "On-camera", "Aux Scope", "sxAO"}));

    // The aux mount chosen first is dropped when the mount turns out to report its position.
    {
        ProfileWizard *w = start();
        Pick(w->m_pChoice, "On-camera");
        Click(w->m_pNextButton);
        Pick(w->m_pChoice, "Aux Scope");
        // Leaves the auxiliary page backwards, so "Aux Scope" was picked but not confirmed with
        // Next. The pointing mount chosen next makes that page disappear, and the stored value
        // must end up as "None".
        Click(w->m_pPrevButton);
        Pick(w->m_pChoice, "Pointing Mount");
        Click(w->m_pNextButton);
        ASSERT_EQ(w->m_page, ProfileWizard::PAGE_AO);
        // The same text as the camera's choice, so the final comparison also shows that equal
        // names under two keys do not get mixed up.
        Pick(w->m_pChoice, "Simulator");
        Click(w->m_pNextButton);
        finish(w, "Pointing");
        w->Destroy();
    }
    EXPECT_EQ(pConfig->GetCurrentProfile(), "Pointing");
    EXPECT_EQ(keys(), (std::vector<wxString>{"Simulator", "Pointing Mount", "None", "Simulator"}));
}

TEST_F(ProfileUiTest, FirstRunOfAnEmptyStoreRunsTheWizardAndConnects)
{
    ASSERT_TRUE(m_newStore);
    std::vector<std::string> titles;
    qortest::DialogAnswerer answerer([&](wxDialog *dialog) -> int {
        auto *w = dynamic_cast<ProfileWizard *>(dialog);
        if (!w)
        {
            titles.push_back(dialog->GetTitle().ToStdString());
            return wxID_CANCEL;
        }
        // The first run greets the user first.
        EXPECT_EQ(w->m_page, ProfileWizard::PAGE_INTRO);
        WalkWizard(w, "My Rig", 5.0, 300, true);
        return w->GetReturnCode();
    });
    qor::RunFirstRunPath();

    EXPECT_EQ(pConfig->GetCurrentProfile(), "My Rig");
    double scale;
    int step;
    // Uses the focal length and pixel size given to WalkWizard, so the stored value is checked
    // against the calculator. The literal 1000 below pins the calculator itself, in case both
    // should change together.
    CalculateStepSize(300, 5.0, 0.5, 12, 0.0, &scale, &step);
    EXPECT_EQ(pConfig->Profile.GetInt("/scope/CalibrationDuration", 0), step);
    EXPECT_EQ(step, 1000);
    // "Build dark library" asked for everything to be connected.
    ASSERT_NE(pCamera, nullptr);
    EXPECT_TRUE(pCamera->Connected);
    ASSERT_NE(pMount, nullptr);
    EXPECT_TRUE(pMount->IsConnected());
    // ... and then the dark-library dialog opened.
    EXPECT_EQ(answerer.Count(), 2u);
    EXPECT_EQ(titles, std::vector<std::string>{"Build Dark Library"});
}

TEST_F(ProfileUiTest, FirstRunCancelledKeepsTheDefaultProfile)
{
    wxString before = pConfig->GetCurrentProfile();
    qortest::DialogAnswerer answerer([](wxDialog *) { return wxID_CANCEL; });
    qor::RunFirstRunPath();
    // Exactly one dialog: after the cancelled wizard neither the dark-library dialog nor a second
    // wizard may follow.
    EXPECT_EQ(answerer.Count(), 1u);
    EXPECT_EQ(pConfig->GetCurrentProfile(), before);
    EXPECT_EQ(pConfig->NumProfiles(), 1u);
    EXPECT_EQ(pCamera, nullptr);
}

} // namespace
