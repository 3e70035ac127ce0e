// The equipment dialog, built hidden on the real main frame and driven by synthesised events:
// the camera simulator and the on-camera mount for the real road, small fakes for what this
// machine has no driver for (a mount that reports its position, an ASCOM mount, an AO unit).
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/tglbtn.h>

#include "cameras/camera.h"
#include "core/configstore.h"
#include "core/defect_map.h"
#include "core/runinbg.h"
#include "frame/frame_test_support.h"
#include "frame/myframe.h"
#include "frame/optionsbutton.h"
#include "mounts/mount_stub.h"
#include "mounts/stepguider.h"
#include "mounts/scope.h"
#include "tools/gear_dialog.h"

namespace {

// Each name serves as the list entry, the key its factory lambda compares against and, for the
// fakes that write to the Ledger, the key there too. One constant for all three keeps the
// spellings from drifting apart.
const char *const FAKE_CAMERA = "Fake Camera";
const char *const PLAIN_MOUNT = "Plain Mount";
const char *const POINTING_MOUNT = "Pointing Mount (ASCOM)";
const char *const NO_PULSE_MOUNT = "No-Pulse Mount (ASCOM)";
const char *const AUX_MOUNT = "Aux Mount (ASCOM)";
const char *const FAKE_AO = "Fake AO";

// What happened to the fake devices, by name, after the dialog let go of them.
struct Ledger
{
    // Reading an absent name through operator[] inserts 0, so a test can ask about a device that
    // was not destroyed yet. The fakes write here from their destructors through a raw pointer, so
    // the ledger has to outlive each of them.
    std::map<std::string, int> deleted;
    // Only FakeScope counts here; the fake camera and the fake AO leave no trace of a disconnect.
    std::map<std::string, int> disconnected;
};

class FakeCamera : public GuideCamera
{
public:
    explicit FakeCamera(Ledger *ledger) : m_ledger(ledger) { Name = FAKE_CAMERA; }
    ~FakeCamera() override { m_ledger->deleted[FAKE_CAMERA]++; }
    // The device calls return false for success and true for an error, the same convention
    // ConnectAll, DisconnectAll and CreateProfile follow in the tests below.
    bool ConnectCamera() override
    {
        Connected = true;
        return false;
    }
    bool DisconnectCamera() override
    {
        Connected = false;
        return false;
    }
    // Returning true reports a failed exposure. The tests connect and disconnect this camera but
    // need no picture from it.
    bool CaptureFrame(int, usImage &, const wxRect &, bool) override { return true; }

private:
    Ledger *m_ledger;
};

class FakeScope : public Scope
{
public:
    // The two flags select the dialog's behaviour: a mount that reports its position shuts out the
    // auxiliary one, and one without pulse guiding must end up disconnected after a connect. The
    // name is assigned in the body because m_Name belongs to a base class and cannot stand in this
    // initialiser list.
    FakeScope(const char *name, bool reportsPosition, bool pulseGuides, Ledger *ledger)
        : m_reportsPosition(reportsPosition), m_pulseGuides(pulseGuides), m_ledger(ledger)
    {
        m_Name = name;
    }
    // The name is still readable here, since base-class members are destroyed only after this body
    // has run.
    ~FakeScope() override { m_ledger->deleted[m_Name.utf8_string()]++; }
    MOVE_RESULT Guide(GUIDE_DIRECTION, int) override { return MOVE_OK; }
    bool CanReportPosition() override { return m_reportsPosition; }
    bool CanPulseGuide() override { return m_pulseGuides; }
    bool Disconnect() override
    {
        // Counted before the base class clears the connected state, so the ledger records the call
        // itself, whatever the base class returns.
        m_ledger->disconnected[m_Name.utf8_string()]++;
        return Scope::Disconnect();
    }

private:
    bool m_reportsPosition;
    bool m_pulseGuides;
    Ledger *m_ledger;
};

// An AO unit with an ST-4 port for the mount behind it.
class FakeAo : public qortest::MountStub, public OnboardST4
{
public:
    explicit FakeAo(Ledger *ledger) : m_ledger(ledger) { m_Name = FAKE_AO; }
    ~FakeAo() override { m_ledger->deleted[FAKE_AO]++; }
    wxString GetMountClassName() const override { return "stepguider"; }
    bool IsStepGuider() const override { return true; }
    bool ST4HasGuideOutput() override { return true; }
    // Ties the guide port to the AO's own connection. That is what keeps an "On-AO" mount from
    // connecting until the AO is connected.
    bool ST4HostConnected() override { return IsConnected(); }
    bool ST4HasNonGuiMove() override { return true; }
    // Reports success at once without waiting out the pulse, so a move through the port costs no
    // test time.
    bool ST4PulseGuideScope(int, int) override { return false; }

private:
    Ledger *m_ledger;
};

class RecordingHost : public GearHost
{
public:
    // Attaching a map to pCamera is the visible result the dialog can act on: with a map attached
    // it leaves the dark library alone, without one it goes on to load it. The recorded call alone
    // would not let a test tell these two paths apart.
    void SetUseDefectMap(bool) override
    {
        calls.push_back("defect map");
        // As the frame does when the profile has a map file.
        if (defectMapFileExists && pCamera)
            pCamera->AttachDefectMap(new DefectMap());
    }
    void SetUseDarkLibrary(bool) override { calls.push_back("dark library"); }
    void UpdateDarksMenuItems() override { calls.push_back("darks menu"); }
    // The tests take this call as the sign that the dialog closed, since the window is hidden and
    // cannot be seen closing. They compare the count before and after an action.
    void RefreshButtonStates() override { ++closes; }

    // Kept as one ordered list rather than as counters, because the order of map, darks and menu
    // update is what the camera-connect test compares.
    std::vector<std::string> calls;
    bool defectMapFileExists = false;
    int closes = 0;
};

class GearDialogTest : public qortest::FrameTest
{
protected:
    void SetUp() override
    {
        // As at start-up: a current profile exists before the frame is built.
        m_buildInSetUp = false;
        // The flag above has to be cleared before this call, so that the frame is not built until
        // BuildFrame runs with a profile in place. Rebuild comes last because it replaces the
        // dialog of a finished frame.
        FrameTest::SetUp();
        pConfig->InitializeProfile();
        BuildFrame();
        Rebuild();
    }

    // The frame's dialog replaced by one that also offers the fakes.
    void Rebuild()
    {
        // The old dialog goes first. Its destructor clears the global equipment pointers, so
        // deleting it after the new one was built could wipe what the new one had just set from
        // the profile.
        delete m_frame->pEquipmentDialog;
        m_dlg = new GearDialog(m_frame, Factories(), &m_host);
        // The frame's pointer and m_dlg must name the same dialog. A test that deletes the dialog
        // itself has to reset both, or the frame would be left with a dangling pointer.
        m_frame->pEquipmentDialog = m_dlg;
    }

    GearFactories Factories()
    {
        GearFactories f = GearFactories::Default();
        // The lambdas capture this plain pointer by value instead of the fixture, as they are
        // stored in the dialog and called long after this function has returned.
        Ledger *ledger = &m_ledger;
        f.cameraList = [] {
            wxArrayString list = CameraList();
            list.Add(FAKE_CAMERA);
            return list;
        };
        // A name other than the fake's falls through to the real factory, so "Simulator", "SBIG"
        // and "None" behave as they do in the program.
        f.cameraFactory = [ledger](const wxString &choice) -> GuideCamera * {
            return choice == FAKE_CAMERA ? new FakeCamera(ledger) : CameraFactory(choice);
        };
        f.scopeList = [] {
            wxArrayString list = ScopeList();
            for (const char *name : {PLAIN_MOUNT, POINTING_MOUNT, NO_PULSE_MOUNT})
                list.Add(name);
            return list;
        };
        // The mount list and the auxiliary list are both served by the one scopeFactory below.
        // AUX_MOUNT therefore has a branch there although the main mount list does not offer it.
        f.auxScopeList = [] {
            wxArrayString list = AuxScopeList();
            list.Add(AUX_MOUNT);
            return list;
        };
        // The return type must be spelled out: the branches return FakeScope pointers and the last
        // line a Scope pointer, and a lambda cannot deduce one type from both.
        f.scopeFactory = [ledger](const wxString &choice) -> Scope * {
            if (choice == PLAIN_MOUNT)
                return new FakeScope(PLAIN_MOUNT, false, true, ledger);
            if (choice == POINTING_MOUNT)
                return new FakeScope(POINTING_MOUNT, true, true, ledger);
            if (choice == NO_PULSE_MOUNT)
                return new FakeScope(NO_PULSE_MOUNT, true, false, ledger);
            if (choice == AUX_MOUNT)
                return new FakeScope(AUX_MOUNT, true, true, ledger);
            return ScopeFactory(choice);
        };
        f.stepGuiderList = [] {
            wxArrayString list = StepGuiderList();
            list.Add(FAKE_AO);
            return list;
        };
        f.stepGuiderFactory = [ledger](const wxString &choice) -> Mount * {
            if (choice == FAKE_AO)
                return new FakeAo(ledger);
            return StepGuiderFactory(choice);
        };
        return f;
    }

    void Choose(GearDialog::Kind kind, const wxString &text)
    {
        // SetStringSelection changes the control without sending an event, so the event a user's
        // pick would cause is built by hand. ProcessWindowEvent runs the handlers before it
        // returns, and the caller can check the result at once. A text that is not in the list
        // fails the assertion, which leaves only this helper; the test goes on.
        wxChoice *choice = m_dlg->Choice(kind);
        ASSERT_TRUE(choice->SetStringSelection(text)) << text;
        wxCommandEvent evt(wxEVT_CHOICE, choice->GetId());
        evt.SetEventObject(choice);
        evt.SetInt(choice->GetSelection());
        evt.SetString(text);
        choice->ProcessWindowEvent(evt);
    }

    // A click on the kind's toggle: it flips by itself and reports the id it carries now.
    void ClickToggle(GearDialog::Kind kind)
    {
        wxToggleButton *toggle = m_dlg->Toggle(kind);
        // The value is flipped before the event goes out, because a real toggle already shows its
        // new state when its handler runs. The id is read at each click since it changes with the
        // connection: the camera's toggle is 141 while disconnected and 142 while connected.
        toggle->SetValue(!toggle->GetValue());
        wxCommandEvent evt(wxEVT_TOGGLEBUTTON, toggle->GetId());
        evt.SetEventObject(toggle);
        evt.SetInt(toggle->GetValue());
        toggle->ProcessWindowEvent(evt);
    }

    void Press(wxWindow *button)
    {
        // An event sent this way reaches the handler even if the button is disabled. A test that
        // cares whether the user could press it has to check IsEnabled separately.
        wxCommandEvent evt(wxEVT_BUTTON, button->GetId());
        evt.SetEventObject(button);
        button->ProcessWindowEvent(evt);
    }

    void PressKey(int key, bool ctrl)
    {
        // The key goes to the dialog itself as a char hook, the event wxWidgets offers to the
        // top-level window before the focused control gets the key.
        wxKeyEvent evt(wxEVT_CHAR_HOOK);
        evt.m_keyCode = key;
        evt.m_controlDown = ctrl;
        evt.SetEventObject(m_dlg);
        m_dlg->ProcessWindowEvent(evt);
    }

    // Field 0 holds the last message, field 2 the camera indicator and field 3 the mount
    // indicator; an indicator is empty while its device is disconnected.
    wxString Status(int field) { return m_frame->GetStatusBar()->GetStatusText(field); }
    // The default differs from anything the dialog stores, so an absent key cannot pass for a
    // stored "None". The read goes to whichever profile is current at that moment.
    wxString Stored(const char *key) { return pConfig->Profile.GetString(key, "(missing)"); }

    // Checks the parts that must change together: label, pressed state and id follow the
    // connection, and the choice is locked while the device is connected. Whether the toggle is
    // enabled is passed separately, because a disconnected device may still be unable to connect,
    // such as an on-camera mount whose camera is off.
    void ExpectToggle(GearDialog::Kind kind, bool connected, int id, bool enabled)
    {
        wxToggleButton *toggle = m_dlg->Toggle(kind);
        EXPECT_EQ(toggle->GetLabel(), connected ? "Disconnect" : "Connect");
        EXPECT_EQ(toggle->GetValue(), connected);
        EXPECT_EQ(toggle->GetId(), id);
        EXPECT_EQ(toggle->IsEnabled(), enabled);
        EXPECT_EQ(m_dlg->Choice(kind)->IsEnabled(), !connected);
    }

    Ledger m_ledger;
    RecordingHost m_host;
    GearDialog *m_dlg = nullptr;
};

using K = GearDialog;

TEST_F(GearDialogTest, NothingChosenLeavesOnlyTheChoicesAndProfilesUsable)
{
    EXPECT_FALSE(m_dlg->IsShown());
    EXPECT_EQ(m_dlg->GetTitle(), "Connect Equipment");
    // Indexed by the Kind value: entry 0, 141, is the camera's connect id and entry 1, 145, the
    // mount's, the same ids the later tests pass to ExpectToggle.
    const int connectIds[] = {141, 145, 149, 153};
    for (int k = 0; k < K::KIND_COUNT; ++k)
    {
        SCOPED_TRACE(k);
        auto kind = static_cast<K::Kind>(k);
        EXPECT_EQ(m_dlg->Choice(kind)->GetStringSelection(), "None");
        EXPECT_FALSE(m_dlg->SetupButton(kind)->IsEnabled());
        ExpectToggle(kind, false, connectIds[k], false);
    }
    EXPECT_FALSE(m_dlg->ConnectAllButton()->IsEnabled());
    EXPECT_FALSE(m_dlg->DisconnectAllButton()->IsEnabled());
    EXPECT_TRUE(m_dlg->ProfileChoice()->IsEnabled());
    EXPECT_TRUE(m_dlg->ManageProfilesButton()->IsEnabled());
    EXPECT_EQ(m_dlg->ProfileChoice()->GetStringSelection(), pConfig->GetCurrentProfile());
    EXPECT_EQ(pCamera, nullptr);
    EXPECT_EQ(pMount, nullptr);
    EXPECT_EQ(pSecondaryMount, nullptr);
    EXPECT_EQ(pPointingSource, nullptr);

    // The profile menu, in its order.
    std::vector<int> ids;
    for (wxMenuItem *item : m_dlg->ProfileMenu()->GetMenuItems())
        ids.push_back(item->GetId());
    // Comparing whole vectors pins the order and the number of entries. A separator is a menu item
    // too and would show up here as an extra id.
    EXPECT_EQ(ids, (std::vector<int>{133, 138, 134, 135, 136, 137, 126}));
}

TEST_F(GearDialogTest, SimulatorCameraAndOnCameraMountConnectAndDisconnect)
{
    Choose(K::KIND_CAMERA, "Simulator");
    ASSERT_NE(m_dlg->Camera(), nullptr);
    EXPECT_EQ(pCamera, m_dlg->Camera());
    EXPECT_EQ(Stored("/camera/LastMenuChoice"), "Simulator");
    EXPECT_TRUE(ReadDebugLog().Contains("Created new camera of type Simulator = "));

    // The on-camera mount cannot connect before its camera has.
    Choose(K::KIND_MOUNT, "On-camera");
    ASSERT_NE(m_dlg->Telescope(), nullptr);
    EXPECT_EQ(Stored("/scope/LastMenuChoice"), "On-camera");
    ExpectToggle(K::KIND_MOUNT, false, 145, false);
    // One device that can connect is enough for this button: the camera is ready even though the
    // mount still waits for it.
    EXPECT_TRUE(m_dlg->ConnectAllButton()->IsEnabled());

    ClickToggle(K::KIND_CAMERA);
    ASSERT_TRUE(m_dlg->Camera()->Connected);
    EXPECT_EQ(Status(0), "Camera Connected");
    EXPECT_EQ(Status(2), "Camera");
    ExpectToggle(K::KIND_CAMERA, true, 142, true);
    ExpectToggle(K::KIND_MOUNT, false, 145, true);
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("Connected Camera:Simulator\n"));
    EXPECT_TRUE(log.Contains("FullSize=(752,580)"));
    EXPECT_TRUE(log.Contains("ST4HasGuideOutput=1"));
    EXPECT_FALSE(m_dlg->ProfileChoice()->IsEnabled());
    EXPECT_FALSE(m_dlg->ManageProfilesButton()->IsEnabled());
    EXPECT_TRUE(m_dlg->DisconnectAllButton()->IsEnabled());

    ClickToggle(K::KIND_MOUNT);
    ASSERT_TRUE(m_dlg->Telescope()->IsConnected());
    EXPECT_EQ(Status(0), "Mount Connected");
    EXPECT_EQ(Status(3), "Mount");
    EXPECT_TRUE(ReadDebugLog().Contains("Connected Scope:" + m_dlg->Telescope()->Name() + "\n"));
    ExpectToggle(K::KIND_MOUNT, true, 146, true);
    // Both chosen devices are connected and the other two kinds are "None", so there is nothing
    // left to connect.
    EXPECT_FALSE(m_dlg->ConnectAllButton()->IsEnabled());
    EXPECT_EQ(pMount, m_dlg->Telescope());
    EXPECT_EQ(pSecondaryMount, nullptr);
    // With no auxiliary mount chosen, the guide mount itself is the pointing source, even if it
    // cannot report a position.
    EXPECT_EQ(pPointingSource, m_dlg->Telescope());

    // Without its camera the mount cannot guide: it goes too.
    ClickToggle(K::KIND_CAMERA);
    EXPECT_FALSE(m_dlg->Camera()->Connected);
    EXPECT_FALSE(m_dlg->Telescope()->IsConnected());
    // One click disconnected two devices, yet the message that remains is the camera's, the device
    // the user acted on.
    EXPECT_EQ(Status(0), "Camera Disconnected");
    EXPECT_EQ(Status(2), "");
    EXPECT_EQ(Status(3), "");
    ExpectToggle(K::KIND_CAMERA, false, 141, true);
    ExpectToggle(K::KIND_MOUNT, false, 145, false);
    EXPECT_TRUE(m_dlg->ProfileChoice()->IsEnabled());
}

TEST_F(GearDialogTest, EquipmentPointersFollowTheChoices)
{
    enum Who
    {
        NOBODY,
        SCOPE,
        AUX,
        AO
    };
    // The expected pointers are given as roles, not addresses, because each choice may create a
    // new device. The lambda in the loop turns a role into the dialog's current device after all
    // three choices are made.
    struct Case
    {
        const char *ao;
        const char *mount;
        const char *aux;
        Who primary, secondary, pointing;
    } cases[] = {
        {"None", "None", "None", NOBODY, NOBODY, NOBODY},
        {"None", PLAIN_MOUNT, "None", SCOPE, NOBODY, SCOPE},
        {"None", PLAIN_MOUNT, AUX_MOUNT, SCOPE, NOBODY, AUX},
        {"None", POINTING_MOUNT, "None", SCOPE, NOBODY, SCOPE},
        {"None", POINTING_MOUNT, AUX_MOUNT, SCOPE, NOBODY, SCOPE},
        // With no mount at all the auxiliary mount still says where the telescope points.
        {"None", "None", AUX_MOUNT, NOBODY, NOBODY, AUX},
        {FAKE_AO, "None", "None", AO, NOBODY, NOBODY},
        {FAKE_AO, PLAIN_MOUNT, "None", AO, SCOPE, SCOPE},
        {FAKE_AO, PLAIN_MOUNT, AUX_MOUNT, AO, SCOPE, AUX},
        {FAKE_AO, POINTING_MOUNT, AUX_MOUNT, AO, SCOPE, SCOPE},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ao << " / " << c.mount << " / " << c.aux);
        Choose(K::KIND_AO, c.ao);
        Choose(K::KIND_MOUNT, c.mount);
        // Chosen last, after the mount has decided whether the auxiliary choice is open. In the
        // row with the pointing mount and AUX_MOUNT the control is already disabled, but the
        // synthesised event still arrives, so the dialog itself must refuse it and put the
        // selection back to "None".
        Choose(K::KIND_AUX_MOUNT, c.aux);
        auto pointer = [this](Who who) -> const void * {
            switch (who)
            {
            case SCOPE:
                return m_dlg->Telescope();
            case AUX:
                return m_dlg->AuxScope();
            case AO:
                return m_dlg->StepGuider();
            default:
                return nullptr;
            }
        };
        // Without this check a device that was never created would give nullptr on both sides of
        // the first comparison below, and the row would pass.
        ASSERT_TRUE(c.primary == NOBODY || pointer(c.primary));
        EXPECT_EQ(pMount, pointer(c.primary));
        EXPECT_EQ(pSecondaryMount, pointer(c.secondary));
        EXPECT_EQ(pPointingSource, pointer(c.pointing));

        // A mount that reports its position leaves no room for an auxiliary one.
        bool pointingMount = c.mount == POINTING_MOUNT;
        EXPECT_EQ(m_dlg->Choice(K::KIND_AUX_MOUNT)->IsEnabled(), !pointingMount);
        if (pointingMount)
        {
            EXPECT_EQ(m_dlg->AuxScope(), nullptr);
            EXPECT_EQ(m_dlg->Choice(K::KIND_AUX_MOUNT)->GetStringSelection(), "None");
            EXPECT_FALSE(m_dlg->Toggle(K::KIND_AUX_MOUNT)->IsEnabled());
        }
    }

    // Going, the dialog frees its devices and leaves no pointer behind.
    m_ledger.deleted.clear();
    delete m_dlg;
    m_frame->pEquipmentDialog = m_dlg = nullptr;
    EXPECT_EQ(m_ledger.deleted[POINTING_MOUNT], 1);
    EXPECT_EQ(m_ledger.deleted[FAKE_AO], 1);
    EXPECT_EQ(pMount, nullptr);
    EXPECT_EQ(pSecondaryMount, nullptr);
    EXPECT_EQ(pPointingSource, nullptr);
}

TEST_F(GearDialogTest, AoSetupIsOfferedOnlyForAnAoWithSomethingToSetUp)
{
    // The SX AO lets the user pick its port; the simulator and the fake have no setup at all.
    for (auto [choice, setup] : {std::pair{"sxAO", true}, {"Simulator", false}, {FAKE_AO, false}, {"None", false}})
    {
        SCOPED_TRACE(choice);
        Choose(K::KIND_AO, choice);
        EXPECT_EQ(m_dlg->SetupButton(K::KIND_AO)->IsEnabled(), setup);
        EXPECT_EQ(m_dlg->Toggle(K::KIND_AO)->IsEnabled(), std::string(choice) != "None");
    }

    // Once connected the AO's setup is closed, whatever the AO.
    Choose(K::KIND_AO, "Simulator");
    ClickToggle(K::KIND_AO);
    ASSERT_TRUE(m_dlg->StepGuider()->IsConnected());
    EXPECT_FALSE(m_dlg->SetupButton(K::KIND_AO)->IsEnabled());
    ClickToggle(K::KIND_AO);
    ASSERT_FALSE(m_dlg->StepGuider()->IsConnected());
    // Disconnecting does not open the button here, because the simulator has no setup to offer in
    // the first place.
    EXPECT_FALSE(m_dlg->SetupButton(K::KIND_AO)->IsEnabled());
}

TEST_F(GearDialogTest, ConnectAllConnectsTheGuidePortHostsFirst)
{
    // The on-AO mount needs its AO connected, the AO nothing else.
    Choose(K::KIND_CAMERA, "Simulator");
    Choose(K::KIND_AO, FAKE_AO);
    Choose(K::KIND_MOUNT, "On-AO");
    ExpectToggle(K::KIND_MOUNT, false, 145, false);

    // The mount's toggle was still disabled a moment ago. One pass can connect all three only if
    // the AO is connected before the mount is tried, since the mount asks its host for the
    // connection.
    Press(m_dlg->ConnectAllButton());
    EXPECT_TRUE(m_dlg->Camera()->Connected);
    EXPECT_TRUE(m_dlg->StepGuider()->IsConnected());
    EXPECT_TRUE(m_dlg->Telescope()->IsConnected());
    EXPECT_EQ(pMount, m_dlg->StepGuider());
    EXPECT_EQ(pSecondaryMount, m_dlg->Telescope());
    // Everything connected: the dialog closed.
    EXPECT_EQ(m_host.closes, 1);
    EXPECT_FALSE(m_dlg->ConnectAllButton()->IsEnabled());

    // Disconnecting the AO takes the mount behind it along.
    ClickToggle(K::KIND_AO);
    EXPECT_FALSE(m_dlg->StepGuider()->IsConnected());
    EXPECT_FALSE(m_dlg->Telescope()->IsConnected());
    EXPECT_EQ(Status(0), "AO Disconnected");

    Press(m_dlg->DisconnectAllButton());
    EXPECT_FALSE(m_dlg->Camera()->Connected);
    EXPECT_FALSE(m_dlg->DisconnectAllButton()->IsEnabled());
    // Disconnecting leaves the dialog open: the count is still the 1 from the connect above.
    EXPECT_EQ(m_host.closes, 1);
}

TEST_F(GearDialogTest, ConnectAllForAClientReportsWhatDidNotConnect)
{
    // Each row fails at one kind at most, and the error must name just that kind. In the fourth
    // row the camera connects, the mount lacks pulse guiding, and the text ends in "mount".
    struct Case
    {
        const char *camera;
        const char *mount;
        const char *ao;
        const char *error; // empty: success
    } cases[] = {
        {"None", PLAIN_MOUNT, "None", "equipment failed to connect: camera"},
        {"SBIG", PLAIN_MOUNT, "None", "equipment failed to connect: camera"},
        {"Simulator", PLAIN_MOUNT, "sxAO", "equipment failed to connect: AO"},
        {"Simulator", NO_PULSE_MOUNT, "None", "equipment failed to connect: mount"},
        {"Simulator", PLAIN_MOUNT, "None", ""},
    };
    // Answers the message boxes that failing devices raise; without it the test would wait for a
    // user.
    qortest::DialogAnswerer boxes([](wxDialog *) { return wxID_OK; });
    // The SX AO's port is one that is never opened, so no device of the machine is touched.
    pConfig->Profile.SetString("/stepguider/sxao/serialport", "not-a-serial-port");
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.camera << " / " << c.mount << " / " << c.ao);
        wxString error;
        // Frees the choices that the previous row's connections had locked. In the first row
        // nothing is connected, and that counts as success too.
        EXPECT_FALSE(m_dlg->DisconnectAll(&error));
        Choose(K::KIND_CAMERA, c.camera);
        Choose(K::KIND_MOUNT, c.mount);
        Choose(K::KIND_AO, c.ao);
        int closes = m_host.closes;
        // True means failure, so the expected value is whether the row's error text is non-empty.
        // The last row has an empty one and must return false.
        EXPECT_EQ(m_dlg->ConnectAll(&error), *c.error != 0);
        EXPECT_EQ(error, c.error);
        EXPECT_GT(m_host.closes, closes);
        // What could connect did, whatever else failed.
        EXPECT_EQ(m_dlg->Camera() && m_dlg->Camera()->Connected, wxString(c.camera) == "Simulator");
        EXPECT_EQ(m_dlg->Telescope()->IsConnected(), wxString(c.mount) == PLAIN_MOUNT);
    }
    EXPECT_TRUE(ReadDebugLog().Contains("OnButtonConnectCamera called with m_pCamera == NULL"));
    EXPECT_TRUE(ReadDebugLog().Contains("StepGuiderSxAO::Connect: serial port connect failed"));

    // Everything is connected now: nothing to do, nothing reported.
    wxString error;
    EXPECT_FALSE(m_dlg->ConnectAll(&error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(m_dlg->DisconnectAll(&error));
    EXPECT_FALSE(m_dlg->Camera()->Connected);
    EXPECT_FALSE(m_dlg->Telescope()->IsConnected());
}

TEST_F(GearDialogTest, ConnectAllSkipsWhatIsConnectedAndRefusesWhileCapturing)
{
    Choose(K::KIND_CAMERA, "Simulator");
    Choose(K::KIND_MOUNT, PLAIN_MOUNT);
    ClickToggle(K::KIND_CAMERA);

    // The camera is no failure just because it was connected already.
    Press(m_dlg->ConnectAllButton());
    EXPECT_TRUE(m_dlg->Telescope()->IsConnected());
    EXPECT_EQ(Status(0), "Mount Connected");
    // Shows that the connected camera was skipped before its connect handler was entered, rather
    // than tried and turned away there.
    EXPECT_FALSE(ReadDebugLog().Contains("OnButtonConnectCamera: called when connected"));

    // Only the flag is set and no capture runs. It is enough, because the dialog's refusal depends
    // on the flag; it has to be cleared again before the next DisconnectAll can succeed.
    m_frame->CaptureActive = true;
    wxString error;
    EXPECT_TRUE(m_dlg->DisconnectAll(&error));
    EXPECT_EQ(error, "cannot disconnect equipment while capture active");
    EXPECT_TRUE(m_dlg->Camera()->Connected);
    m_frame->CaptureActive = false;
    EXPECT_FALSE(m_dlg->DisconnectAll(&error));

    m_frame->CaptureActive = true;
    EXPECT_TRUE(m_dlg->ConnectAll(&error));
    EXPECT_EQ(error, "cannot connect equipment when capture is active");
    EXPECT_FALSE(m_dlg->Camera()->Connected);
    m_frame->CaptureActive = false;
}

TEST_F(GearDialogTest, EachProfileKeepsItsOwnChoices)
{
    ASSERT_FALSE(pConfig->CreateProfile("Second"));
    const wxString first = pConfig->GetCurrentProfile();
    // The profile was added through the store, behind the dialog's back. A new dialog is needed
    // for "Second" to appear in its profile list.
    Rebuild();

    Choose(K::KIND_CAMERA, "Simulator");
    Choose(K::KIND_MOUNT, "On-camera");

    // An assertion that fails in this lambda ends only the lambda. The checks after each call then
    // show whether the switch took effect.
    auto switchTo = [this](const wxString &name) {
        wxChoice *profiles = m_dlg->ProfileChoice();
        ASSERT_TRUE(profiles->SetStringSelection(name));
        wxCommandEvent evt(wxEVT_CHOICE, profiles->GetId());
        evt.SetEventObject(profiles);
        profiles->ProcessWindowEvent(evt);
        ASSERT_EQ(pConfig->GetCurrentProfile(), name);
        EXPECT_TRUE(m_frame->GetTitle().EndsWith(" - " + name));
    };

    switchTo("Second");
    EXPECT_EQ(pCamera, nullptr);
    EXPECT_EQ(pMount, nullptr);
    EXPECT_EQ(m_dlg->Choice(K::KIND_CAMERA)->GetStringSelection(), "None");
    Choose(K::KIND_MOUNT, PLAIN_MOUNT);

    switchTo(first);
    EXPECT_EQ(m_dlg->Choice(K::KIND_CAMERA)->GetStringSelection(), "Simulator");
    ASSERT_NE(pCamera, nullptr);
    ASSERT_NE(pMount, nullptr);
    EXPECT_TRUE(pMount->Name() != PLAIN_MOUNT);
    EXPECT_EQ(Stored("/scope/LastMenuChoice"), "On-camera");

    switchTo("Second");
    EXPECT_EQ(m_dlg->Choice(K::KIND_MOUNT)->GetStringSelection(), PLAIN_MOUNT);
    // The key holds "None", not Stored's "(missing)", although no camera was picked by hand while
    // this profile was current.
    EXPECT_EQ(Stored("/camera/LastMenuChoice"), "None");
}

TEST_F(GearDialogTest, ChoiceNotOfferedHereIsKeptInTheProfile)
{
    ASSERT_FALSE(pConfig->CreateProfile("Elsewhere"));
    const wxString first = pConfig->GetCurrentProfile();
    pConfig->Profile.SetString("/camera/LastMenuChoice", "Gone Camera");
    // A known mount stands next to the unknown camera to show that one choice that cannot be
    // restored does not stop the others from loading.
    pConfig->Profile.SetString("/scope/LastMenuChoice", PLAIN_MOUNT);

    // At construction.
    Rebuild();
    EXPECT_EQ(m_dlg->Choice(K::KIND_CAMERA)->GetStringSelection(), "None");
    EXPECT_EQ(m_dlg->Camera(), nullptr);
    EXPECT_NE(m_dlg->Telescope(), nullptr);
    EXPECT_EQ(Stored("/camera/LastMenuChoice"), "Gone Camera");

    // And on a profile switch: the other profile's device is not carried over into it.
    pConfig->SetCurrentProfile("Elsewhere");
    pConfig->Profile.SetString("/camera/LastMenuChoice", "Gone Camera");
    pConfig->SetCurrentProfile(first);
    Rebuild();
    Choose(K::KIND_CAMERA, "Simulator");
    wxChoice *profiles = m_dlg->ProfileChoice();
    ASSERT_TRUE(profiles->SetStringSelection("Elsewhere"));
    wxCommandEvent evt(wxEVT_CHOICE, profiles->GetId());
    profiles->ProcessWindowEvent(evt);
    EXPECT_EQ(m_dlg->Choice(K::KIND_CAMERA)->GetStringSelection(), "None");
    EXPECT_EQ(pCamera, nullptr);
    // Showing "None" must not write "None": the stored name stays for a machine that does offer
    // this camera.
    EXPECT_EQ(Stored("/camera/LastMenuChoice"), "Gone Camera");
}

TEST_F(GearDialogTest, AscomMountWithoutPulseGuidingEndsDisconnected)
{
    wxString message;
    qortest::DialogAnswerer boxes([&message](wxDialog *dlg) {
        // Message boxes have their text recorded and all dialogs get OK, so the dialog's connect
        // handler can run to its end.
        if (auto *box = dynamic_cast<wxMessageDialog *>(dlg))
            message = box->GetMessage();
        return wxID_OK;
    });
    Choose(K::KIND_MOUNT, NO_PULSE_MOUNT);
    ClickToggle(K::KIND_MOUNT);

    EXPECT_FALSE(m_dlg->Telescope()->IsConnected());
    EXPECT_EQ(boxes.Titles(), std::vector<std::string>{"Error"});
    EXPECT_EQ(message, "Mount does not support the required PulseGuide interface");
    EXPECT_EQ(Status(0), "Mount Connect Failed");
    EXPECT_TRUE(ReadDebugLog().Contains("->OnButtonConnectScope: PulseGuide commands not supported"));
    // The failed connect puts the toggle back to its connect id and label and leaves it enabled,
    // so the user can try again.
    ExpectToggle(K::KIND_MOUNT, false, 145, true);
}

TEST_F(GearDialogTest, CameraConnectLoadsTheBadPixelMapBeforeTheDarkLibrary)
{
    // The second row is the telling one: the map is asked for, no file exists, nothing gets
    // attached, and the dark library is loaded instead. In the first row the same flags stop after
    // the map. The third row has a file but does not ask for it, so the map is not tried.
    struct Case
    {
        bool autoDefectMap;
        bool autoDarks;
        bool mapFileExists;
        std::vector<std::string> expect;
    } cases[] = {
        {true, true, true, {"defect map", "darks menu"}},
        {true, true, false, {"defect map", "dark library", "darks menu"}},
        {false, true, true, {"dark library", "darks menu"}},
        {false, false, true, {"darks menu"}},
    };
    Choose(K::KIND_CAMERA, FAKE_CAMERA);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.autoDefectMap << c.autoDarks << c.mapFileExists);
        pConfig->Profile.SetBoolean("/camera/AutoLoadDefectMap", c.autoDefectMap);
        pConfig->Profile.SetBoolean("/camera/AutoLoadDarks", c.autoDarks);
        m_host.defectMapFileExists = c.mapFileExists;
        m_host.calls.clear();
        // The rows share one camera object. A map attached in the first row would otherwise still
        // be there in the second and suppress its dark library.
        m_dlg->Camera()->ClearDefectMap();
        ClickToggle(K::KIND_CAMERA);
        EXPECT_EQ(m_host.calls, c.expect);
        ClickToggle(K::KIND_CAMERA);
    }
}

TEST_F(GearDialogTest, EscapeClosesUnlessCtrlIsHeld)
{
    // The count is never reset in this test, so both keys that must not close the dialog come
    // before the one that does.
    PressKey(WXK_ESCAPE, true);
    EXPECT_EQ(m_host.closes, 0);
    PressKey('A', false);
    EXPECT_EQ(m_host.closes, 0);
    PressKey(WXK_ESCAPE, false);
    EXPECT_EQ(m_host.closes, 1);
    EXPECT_EQ(m_dlg->GetReturnCode(), 0);
}

TEST_F(GearDialogTest, ShowGearDialogWithAutoConnect)
{
    qortest::DialogAnswerer shown([](wxDialog *) { return wxID_CANCEL; });

    // Everything connects: the window never shows.
    Choose(K::KIND_CAMERA, "Simulator");
    EXPECT_EQ(m_dlg->ShowGearDialog(true), wxID_OK);
    // Had the window been shown, the answerer would have counted it and returned wxID_CANCEL, so
    // the count and the wxID_OK above confirm each other.
    EXPECT_EQ(shown.Count(), 0u);
    EXPECT_TRUE(m_dlg->Camera()->Connected);

    // Something fails (here the SBIG camera, whose library is not installed, says so): the
    // user gets the window to put it right.
    ClickToggle(K::KIND_CAMERA);
    Choose(K::KIND_CAMERA, "SBIG");
    EXPECT_EQ(m_dlg->ShowGearDialog(true), wxID_CANCEL);
    // The order matters: first the camera's own message box, then the dialog, whose cancelled
    // answer becomes the return value.
    EXPECT_EQ(shown.Titles(), (std::vector<std::string>{"Message", "Connect Equipment"}));
}

TEST_F(GearDialogTest, AuxMountIsDisconnectedBeforeAPointingMountReplacesIt)
{
    Choose(K::KIND_MOUNT, PLAIN_MOUNT);
    Choose(K::KIND_AUX_MOUNT, AUX_MOUNT);
    ClickToggle(K::KIND_AUX_MOUNT);
    ASSERT_TRUE(m_dlg->AuxScope()->IsConnected());
    EXPECT_EQ(pPointingSource, m_dlg->AuxScope());
    // The mount choice stays open while only the auxiliary mount is connected.
    ASSERT_TRUE(m_dlg->Choice(K::KIND_MOUNT)->IsEnabled());

    // This one choice must disconnect the auxiliary mount, delete it and move pPointingSource to
    // the new mount. If the pointer were left behind it would refer to a deleted device.
    Choose(K::KIND_MOUNT, POINTING_MOUNT);
    EXPECT_EQ(m_ledger.disconnected[AUX_MOUNT], 1);
    EXPECT_EQ(m_ledger.deleted[AUX_MOUNT], 1);
    EXPECT_EQ(m_dlg->AuxScope(), nullptr);
    EXPECT_EQ(pPointingSource, m_dlg->Telescope());
    // The profile keeps the auxiliary choice for a mount that needs it.
    EXPECT_EQ(Stored("/scope/LastAuxMenuChoice"), AUX_MOUNT);
}

// A connect task that runs until it is let go.
class HeldTask : public RunInBg
{
public:
    HeldTask() : RunInBg(nullptr, "Connect", "Connecting to Test...") {}
    bool Entry() override
    {
        std::unique_lock<std::mutex> lk(m_lock);
        // The predicate is tested before the first wait, so a Release that comes before the task
        // gets here is not lost, and a spurious wake-up does not end the task early.
        m_cv.wait(lk, [this] { return m_released; });
        return false;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_released = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_released = false;
};

TEST_F(GearDialogTest, DeviceIsNotFreedWhileABackgroundTaskRuns)
{
    Choose(K::KIND_CAMERA, FAKE_CAMERA);
    auto task = std::make_shared<HeldTask>();
    // Starts at -1 so that a callback that never ran cannot be mistaken for a count of 0.
    int deletedDuringTask = -1;
    // While the GUI thread waits for the task, the camera is replaced.
    wxTheApp->CallAfter([&] {
        Choose(K::KIND_CAMERA, "None");
        deletedDuringTask = m_ledger.deleted[FAKE_CAMERA];
        EXPECT_EQ(pCamera, nullptr);
        task->Release();
    });
    EXPECT_FALSE(task->Run());
    EXPECT_EQ(deletedDuringTask, 0);

    // Freed at the next change, once no task runs.
    Choose(K::KIND_CAMERA, FAKE_CAMERA);
    // Choosing "None" removed the camera from use but only set it aside. This next choice finds no
    // task running and frees it, while the newly created camera stays alive, hence exactly 1.
    EXPECT_EQ(m_ledger.deleted[FAKE_CAMERA], 1);
}

} // namespace
