/*
 * Checks the camera settings pane against camera objects: which controls it builds for a camera's
 * abilities, how values travel into the controls and back, and what stays untouched on cancel. A
 * test makes a camera, builds its pane through Pane(), and where values matter calls LoadValues(),
 * edits the controls and finishes with UnloadValues() or Undo(). The fixture installs a host whose
 * capture flag decides, at load time, whether some controls are locked.
 */
#include <gtest/gtest.h>

#include <memory>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>

#include "cameras/cam_simulator.h"
#include "cameras/camera.h"
#include "cameras/camera_config_pane.h"
#include "core/configstore.h"
#include "support/fixture.h"

namespace {

class PaneCamera : public GuideCamera
{
public:
    using GuideCamera::Capture;
    // True means failure in this interface, so this camera connects without error but a capture
    // would report one.
    bool CaptureFrame(int, usImage &, const wxRect &, bool) override { return true; }
    bool ConnectCamera() override { return false; }
    bool DisconnectCamera() override { return false; }
};

class TestHost : public CameraHost
{
public:
    bool capturing = false;
    bool CaptureActive() override { return capturing; }
};

class CameraPaneTest : public qortest::QorTest
{
protected:
    TestHost host;
    wxFrame *frame = nullptr;
    wxPanel *panel = nullptr;

    void SetUp() override
    {
        QorTest::SetUp();
        SetCameraHost(&host);
        frame = new wxFrame(nullptr, wxID_ANY, "pane");
        panel = new wxPanel(frame);
    }
    void TearDown() override
    {
        // Takes the panel and its controls along. For a top-level window wxWidgets may put the
        // actual deletion off until idle time.
        frame->Destroy();
        SetCameraHost(nullptr);
        QorTest::TearDown();
    }

    // The pane as the settings dialog builds it: the page owns it.
    CameraConfigDialogPane *Pane(GuideCamera &cam)
    {
        auto *pane = static_cast<CameraConfigDialogPane *>(cam.GetConfigDialogPane(panel));
        // The second argument deletes the sizer set before, so a pane from an earlier call dangles
        // once Pane() runs again.
        panel->SetSizer(pane, true);
        return pane;
    }
};

TEST_F(CameraPaneTest, ShowsOnlyWhatTheCameraSupports)
{
    PaneCamera bare;
    CameraConfigDialogPane *pane = Pane(bare);
    EXPECT_EQ(pane->m_pUseSubframes, nullptr);
    EXPECT_EQ(pane->m_pCameraGain, nullptr);
    EXPECT_EQ(pane->m_pDelay, nullptr);
    EXPECT_EQ(pane->m_pPortNum, nullptr);
    ASSERT_NE(pane->m_pPixelSize, nullptr);
    ASSERT_NE(pane->m_timeoutVal, nullptr);
    EXPECT_EQ(pane->m_timeoutVal->GetMin(), 5);

    Camera_SimClass sim;
    pane = Pane(sim);
    EXPECT_NE(pane->m_pUseSubframes, nullptr);
    ASSERT_NE(pane->m_pCameraGain, nullptr);
    EXPECT_EQ(pane->m_pCameraGain->GetMin(), 1); // 0 would be refused and stored as 95
    EXPECT_EQ(pane->m_pCameraGain->GetMax(), 100);
    EXPECT_EQ(pane->m_pDelay, nullptr);

    PaneCamera le;
    // The abilities decide which controls get built, so they must be set before Pane() is called.
    le.HasReadDelay = true;
    le.HasPortChoice = true;
    pane = Pane(le);
    EXPECT_NE(pane->m_pDelay, nullptr);
    ASSERT_NE(pane->m_pPortNum, nullptr);
    // Three parallel port addresses and COM1 to COM16 make 19 entries, which puts COM16 at index
    // 18.
    ASSERT_EQ(pane->m_pPortNum->GetCount(), 19u);
    EXPECT_EQ(pane->m_pPortNum->GetString(1), "Port 3BC");
    EXPECT_EQ(pane->m_pPortNum->GetString(18), "COM16");
}

TEST_F(CameraPaneTest, LoadAndUnloadCarryTheSettings)
{
    pConfig->Profile.SetInt("/camera/TimeoutMs", 7500);
    Camera_SimClass cam;
    cam.HasReadDelay = true;
    cam.HasPortChoice = true;
    CameraConfigDialogPane *pane = Pane(cam);
    pane->LoadValues();
    // The control counts whole seconds: 7500 ms shows as 7, and unloading writes 7 * 1000 = 7000.
    // A load and unload thus drops the half second even if nobody edits the field.
    EXPECT_EQ(pane->m_timeoutVal->GetValue(), 7);
    EXPECT_EQ(pane->m_pCameraGain->GetValue(), 95);
    EXPECT_EQ(pane->m_pDelay->GetValue(), 150);
    EXPECT_FALSE(pane->m_pUseSubframes->GetValue());
    EXPECT_EQ(pane->GetPixelSize(), 0.0);

    pane->m_pUseSubframes->SetValue(true);
    pane->m_pCameraGain->SetValue(60);
    pane->m_pDelay->SetValue(200);
    pane->SetPixelSize(5.2);
    pane->UnloadValues();
    EXPECT_EQ(cam.TimeoutMs, 7000);
    EXPECT_EQ(pConfig->Profile.GetInt("/camera/TimeoutMs", 0), 7000);
    EXPECT_TRUE(cam.UseSubframes);
    EXPECT_TRUE(pConfig->Profile.GetBoolean("/camera/UseSubframes", false));
    EXPECT_EQ(pConfig->Profile.GetInt("/camera/gain", 0), 60);
    EXPECT_EQ(pConfig->Profile.GetInt("/camera/ReadDelay", 0), 200);
    EXPECT_DOUBLE_EQ(pConfig->Profile.GetDouble("/camera/pixelsize", 0), 5.2);

    // The spin cannot go below 5 seconds; a pixel size of 0 stays unspecified.
    pane->m_timeoutVal->SetValue(2);
    pane->SetPixelSize(0);
    pane->UnloadValues();
    EXPECT_EQ(cam.TimeoutMs, 5000);
    EXPECT_EQ(cam.PixelSize, 0.0);

    struct
    {
        unsigned short port;
        const char *shown;
        unsigned short stored;
    } ports[] = {{0x3BC, "Port 3BC", 0x3BC}, {0x278, "Port 278", 0x278}, {5, "COM5", 5},
                 {16, "COM16", 16},       {0x999, "Port 378", 0x378}};
    // A port missing from the list does not survive the round trip: 0x999 selects Port 378 on
    // load, and unloading then stores 0x378 in the camera.
    for (auto p : ports)
    {
        cam.Port = p.port;
        pane->LoadValues();
        EXPECT_EQ(pane->m_pPortNum->GetStringSelection(), p.shown);
        pane->UnloadValues();
        EXPECT_EQ(cam.Port, p.stored);
    }
}

TEST_F(CameraPaneTest, WhileCapturingThePixelSizeAndPortAreLocked)
{
    PaneCamera cam;
    cam.HasPortChoice = true;
    CameraConfigDialogPane *pane = Pane(cam);
    host.capturing = true;
    pane->LoadValues();
    EXPECT_FALSE(pane->m_pPixelSize->IsEnabled());
    EXPECT_FALSE(pane->m_pPortNum->IsEnabled());
    host.capturing = false;
    // The lock is decided inside LoadValues(), so the controls follow a change of capture state
    // only after another load.
    pane->LoadValues();
    EXPECT_TRUE(pane->m_pPixelSize->IsEnabled());
    EXPECT_TRUE(pane->m_pPortNum->IsEnabled());
}

TEST_F(CameraPaneTest, CancelLeavesTheCameraAndTheProfileAlone)
{
    Camera_SimClass cam;
    CameraConfigDialogPane *pane = Pane(cam);
    pane->LoadValues();
    pane->m_pCameraGain->SetValue(10);
    pane->m_timeoutVal->SetValue(60);
    pane->m_pUseSubframes->SetValue(true);
    pane->Undo();
    EXPECT_EQ(cam.GuideCameraGain, 95);
    EXPECT_EQ(cam.TimeoutMs, 5000);
    EXPECT_FALSE(cam.UseSubframes);
    // The entry is absent rather than equal to 95, so loading the pane has not written the default
    // either.
    EXPECT_FALSE(pConfig->Profile.HasEntry("/camera/gain"));
    EXPECT_FALSE(pConfig->Profile.HasEntry("/camera/TimeoutMs"));
}

} // namespace
