#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "cameras/cam_wdm.h"
#include "cameras/camera.h"
#include "cameras/fake_vidcap.h"
#include "core/host_alert.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "support/fixture.h"

namespace {

class StatusHost : public CameraHost
{
public:
    wxWindow *ConnectParent() override { return nullptr; }
    void SetStatusText(const wxString &text, int field) override { status.push_back(wxString::Format("%d:%s", field, text)); }
    std::vector<wxString> status;
};

std::vector<wxString> alerts;
void RecordAlert(const wxString &message, int)
{
    alerts.push_back(message);
}

class WdmCameraTest : public qortest::QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        alerts.clear();
        m_prevAlert = qor::SetAlertHandler(RecordAlert);
        m_prevHost = SetCameraHost(&host);
        m_prevClock = qor::SetClock(&clock);
    }
    void TearDown() override
    {
        qor::SetClock(m_prevClock);
        SetCameraHost(m_prevHost);
        qor::SetAlertHandler(m_prevAlert);
        QorTest::TearDown();
    }
    // Connects with one device and one mode of `w` x `h`.
    void ConnectWithMode(Camera_WDMClass &cam, int w, int h)
    {
        kit.state.modes = {{w, h, "GREY"}};
        kit.state.current = {w, h, "GREY"};
        ASSERT_FALSE(cam.Connect());
    }

    qortest::FakeVidCapKit kit;
    qortest::FrameClock clock{kit.state};
    qortest::ChoiceAnswerer answers;
    StatusHost host;
    CameraHost *m_prevHost = nullptr;
    qor::ClockSource *m_prevClock = nullptr;
    qor::AlertHandler m_prevAlert = nullptr;
};

TEST_F(WdmCameraTest, ConnectListsDevicesAndModesAndDisconnectGivesTheKitBack)
{
    kit.state.devices = {"Cam A", "Cam B", "Cam C"};
    kit.state.unreadableDevices = {1};
    kit.state.modes = {{640, 480, "YUYV"}, {320, 240, "MJPG"}, {160, 120, "YUYV"}};
    kit.state.unreadableModes = {1};
    kit.state.current = {160, 120, "YUYV"};
    answers.answers = {1, 1}; // the unreadable device, then the second listed mode (index 2)

    std::unique_ptr<GuideCamera> cam(CameraFactory("Windows WDM-style webcam camera"));
    ASSERT_NE(cam, nullptr);
    EXPECT_TRUE(cam->HasNonGuiCapture());
    EXPECT_EQ(cam->SetupDialogAvailability, 1);
    ASSERT_FALSE(cam->Connect());
    ASSERT_EQ(answers.choiceLists.size(), 2u);
    EXPECT_EQ(answers.choiceLists[0], wxArrayString(3, std::vector<wxString>{"0: Cam A", "1: Not available", "2: Cam C"}.data()));
    EXPECT_EQ(answers.choiceLists[1], wxArrayString(2, std::vector<wxString>{"640x480 (YUYV)", "160x120 (YUYV)"}.data()));
    const std::vector<std::string> expected = {"Init", "GetNumDevices", "GetDeviceInfo", "GetDeviceInfo", "GetDeviceInfo",
                                               "Connect 1", "GetDeviceName", "GetNumSupportedModes", "GetModeInfo",
                                               "GetModeInfo", "GetModeInfo", "SetMode 2", "GetCurrentMode",
                                               "StartImageCap"};
    EXPECT_EQ(kit.state.calls, expected);
    EXPECT_TRUE(cam->Connected);
    EXPECT_EQ(cam->Name, "Cam A"); // the fake's connected-device name
    EXPECT_EQ(cam->FullSize, wxSize(160, 120));
    ASSERT_EQ(host.status.size(), 1u);
    EXPECT_EQ(host.status[0], "1:160 x 120 mode activated");

    kit.state.calls.clear();
    EXPECT_FALSE(cam->Disconnect());
    EXPECT_FALSE(cam->Connected);
    EXPECT_EQ(kit.state.calls, (std::vector<std::string>{"StopImageCap", "Disconnect", "Uninit"}));
    EXPECT_EQ(kit.state.objects, 0);
}

TEST_F(WdmCameraTest, EachConnectFailureExplainsAndReleasesTheKit)
{
    struct Case
    {
        std::string failing;
        std::vector<int> answers;
        const char *message; // empty: no message box
        const char *reason;
    };
    const std::vector<Case> cases = {
        {"Init", {}, "Error initializing WDM services", "CVFAILED(VidCap->Init())"},
        {"GetNumDevices", {}, "Error detecting WDM devices", "CVFAILED(m_pVidCap->GetNumDevices(nDevices))"},
        {"", {-1}, "", "m_deviceNumber == -1"},
        {"Connect 0", {}, "Error connecting to WDM device #0", "Error connecting to WDM device"},
        {"", {0, -1}, "", "user did not choose a mode"},
        {"SetMode 0", {}, "Error activating video mode 0", "setmode() failed"},
        {"GetCurrentMode", {}, "Error probing video mode 0", "GetCurrentMode() failed"},
        {"StartImageCap", {}, "Failed to start image capture!", "StartImageCap() failed"},
    };
    for (const Case &c : cases)
    {
        kit.state.failing = {c.failing};
        answers.answers = c.answers;
        answers.messages.clear();
        Camera_WDMClass cam(-1);
        EXPECT_TRUE(cam.Connect()) << c.reason;
        EXPECT_FALSE(cam.Connected);
        EXPECT_EQ(kit.state.objects, 0) << c.reason;
        if (*c.message)
        {
            ASSERT_EQ(answers.messages.size(), 1u) << c.reason;
            EXPECT_EQ(answers.messages[0], c.message);
        }
        else
            EXPECT_TRUE(answers.messages.empty()) << c.reason;
        EXPECT_TRUE(ReadDebugLog().Contains(wxString("->") + c.reason)) << c.reason;
    }
}

TEST_F(WdmCameraTest, StacksTheFramesOfTheExposureAndSaturates)
{
    Camera_WDMClass cam(-1);
    ConnectWithMode(cam, 4, 3);
    clock.frameIntervalMs = 40;
    clock.frameValue = 10;
    usImage img;
    ASSERT_FALSE(cam.Capture(400, img, false));
    // Frames at 40, 80, ..., 400 ms are stacked; the one at 440 answers the stop.
    EXPECT_EQ(cam.StackedFrames(), 10);
    EXPECT_EQ(img.Size, wxSize(4, 3));
    for (int i = 0; i < img.NPixels; i++)
        ASSERT_EQ(img.Pixels[i], 100) << i;
    EXPECT_EQ(host.status.back(), "1:10 frames");

    // 300 frames of 255 would be 76500: clamps at 65535 instead of wrapping.
    clock.frameIntervalMs = 1;
    clock.frameValue = 255;
    ASSERT_FALSE(cam.Capture(300, img, false));
    EXPECT_EQ(img.Pixels[0], 65535);
    EXPECT_EQ(img.Pixels[img.NPixels - 1], 65535);
}

TEST_F(WdmCameraTest, FramesOfAnotherSizeOrWithAnErrorAreNotAddedAndLeaveNoImage)
{
    struct Case
    {
        const char *what;
        qor::VidCapMode delivered;
        int status;
    };
    // The device switched to a larger geometry (its frames are ignored, never written past the
    // image), or it reports an error for every frame.
    for (const Case &c : {Case{"another size", {64, 64, "GREY"}, 0}, Case{"device error", {4, 3, "GREY"}, -1}})
    {
        alerts.clear();
        Camera_WDMClass cam(-1);
        ConnectWithMode(cam, 4, 3);
        kit.state.current = c.delivered;
        clock.frameIntervalMs = 20;
        clock.frameValue = 200;
        clock.frameStatus = c.status;
        usImage img;
        EXPECT_TRUE(cam.Capture(100, img, false)) << c.what;
        EXPECT_EQ(img.NPixels, 12) << c.what;
        EXPECT_EQ(cam.StackedFrames(), 0) << c.what;
        EXPECT_EQ(img.Pixels[0], 0) << c.what;
        // Not an image of zeros passed off as an exposure: the user hears of it.
        ASSERT_EQ(alerts.size(), 1u) << c.what;
        EXPECT_TRUE(alerts[0].StartsWith("Camera timeout during capture\n")) << alerts[0];
        EXPECT_FALSE(cam.Connected) << c.what;
    }
}

TEST_F(WdmCameraTest, ADroppedFrameDoesNotEndTheDelivery)
{
    Camera_WDMClass cam(-1);
    ConnectWithMode(cam, 4, 3);
    // The kit stops for good when the callback asks for no more; a dropped frame must not.
    EXPECT_TRUE(kit.state.Deliver(0, -1));
    clock.frameIntervalMs = 40;
    clock.frameValue = 10;
    usImage img;
    ASSERT_FALSE(cam.Capture(400, img, false));
    EXPECT_EQ(cam.StackedFrames(), 10);
    EXPECT_EQ(img.Pixels[0], 100);

    // A frame dropped in the middle of an exposure is only left out.
    const int before = clock.delivered;
    clock.frameStatusFn = [&] { return clock.delivered - before == 2 ? -1 : 0; };
    ASSERT_FALSE(cam.Capture(400, img, false));
    EXPECT_EQ(cam.StackedFrames(), 9);
    EXPECT_EQ(img.Pixels[0], 90);
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(cam.Connected);
}

TEST_F(WdmCameraTest, OneFrameCountsOnlyAboveATotalOf100)
{
    struct Case
    {
        int width;
        int stacked;
    };
    for (const Case &c : {Case{100, 0}, Case{101, 1}})
    {
        Camera_WDMClass cam(-1);
        ConnectWithMode(cam, c.width, 1);
        clock.frameIntervalMs = 10; // one frame per 10 ms wait
        clock.frameValue = 1; // total = width
        usImage img;
        ASSERT_FALSE(cam.CaptureOneFrame(img, wxRect(), false));
        EXPECT_EQ(cam.StackedFrames(), c.stacked) << c.width;
        // A frame that does not count is still added; without one, the wait ends after 3 frames.
        EXPECT_EQ(img.Pixels[0], c.stacked ? 1 : 3) << c.width;
        cam.Disconnect();
    }
}

TEST_F(WdmCameraTest, WithoutFramesTheWaitGivesUpAndFails)
{
    Camera_WDMClass cam(-1);
    ConnectWithMode(cam, 4, 3);
    usImage img;
    int64_t start = clock.SteadyMs();
    EXPECT_TRUE(cam.Capture(50, img, false));
    EXPECT_TRUE(ReadDebugLog().Contains("breaking out of lower loop"));
    EXPECT_LE(clock.SteadyMs() - start, 50 + 2 * 1010 + 20);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].StartsWith("Camera timeout during capture\n")) << alerts[0];
    EXPECT_FALSE(cam.Connected);

    // The single grab of the long-exposure webcams fails the same way.
    alerts.clear();
    ConnectWithMode(cam, 4, 3);
    EXPECT_TRUE(cam.CaptureOneFrame(img, wxRect(), false));
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(cam.Connected);

    // A stop request ends the first wait at once, and the capture without a frame just ends: no
    // alert, still connected.
    alerts.clear();
    ConnectWithMode(cam, 4, 3);
    std::atomic<int> word{INTERRUPT_STOP};
    WorkerInterruptScope scope(&word);
    start = clock.SteadyMs();
    EXPECT_TRUE(cam.CaptureOneFrame(img, wxRect(), false));
    EXPECT_LE(clock.SteadyMs() - start, 1010 + 10);
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(cam.Connected);
}

TEST_F(WdmCameraTest, ADeviceThatStallsKeepsItsFramesAndLateFramesNeverReachTheImage)
{
    Camera_WDMClass cam(-1);
    ConnectWithMode(cam, 4, 3);
    clock.frameIntervalMs = 40;
    clock.frameValue = 10;
    clock.stallAtMs = clock.SteadyMs() + 100; // frames at 40 and 80 ms, then none
    usImage img;
    ASSERT_FALSE(cam.Capture(100, img, false));
    EXPECT_TRUE(ReadDebugLog().Contains("breaking out of lower loop")); // the stop was never answered
    EXPECT_EQ(cam.StackedFrames(), 2);
    EXPECT_EQ(img.Pixels[0], 20);
    // The device wakes up after the capture gave up on it: the image handed on stays as it was.
    for (int i = 0; i < 5; i++)
        kit.state.Deliver(50);
    EXPECT_EQ(img.Pixels[0], 20);
    EXPECT_TRUE(alerts.empty());
}

} // namespace
