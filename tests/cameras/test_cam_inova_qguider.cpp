/*
 * Tests two guide-camera drivers, the i-Nova PLC-M and the Q-Guider, against fake vendor libraries
 * loaded under DLL names. A test sets knobs on the fake, calls the driver, and compares the log of
 * library calls, the pixels, the alerts and the elapsed clock time with expected values. Reading
 * the log with Calls() also empties it, so a bare fake.Calls() drops the connect sequence before
 * the calls under test. The drivers' bool results mean failure when true, so
 * ASSERT_FALSE(cam.Connect()) asks for a successful connect.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cameras/cam_inovaplc.h"
#include "cameras/cam_qguider.h"
#include "cameras/camera.h"
#include "cameras/vendor_fixture.h"
#include "core/clock.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "support/message_box_answerer.h"

namespace {

TEST(QGuiderFactory, TheMagZeroIsAQGuiderUnderItsOwnName)
{
    std::unique_ptr<GuideCamera> qguider(CameraFactory("CCD Labs Q-Guider"));
    std::unique_ptr<GuideCamera> magzero(CameraFactory("MagZero MZ-5"));
    ASSERT_TRUE(dynamic_cast<Camera_QGuiderClass *>(qguider.get()));
    ASSERT_TRUE(dynamic_cast<Camera_QGuiderClass *>(magzero.get()));
    EXPECT_EQ(qguider->Name, "Q-Guider");
    EXPECT_EQ(magzero->Name, "MagZero MZ-5");
    std::unique_ptr<GuideCamera> inova(CameraFactory("i-Nova PLC-M"));
    EXPECT_EQ(inova->Name, "i-Nova PLC-M");
    for (GuideCamera *cam : {qguider.get(), inova.get()})
    {
        EXPECT_TRUE(cam->HasGainControl);
        EXPECT_FALSE(cam->HasSubFrames);
    }
}

// ---------------------------------------------------------------------------------------------
// i-Nova PLC-M.

// The main frame's exposure, as the camera asks for it.
class ExposureHost : public CameraHost
{
public:
    int EffectiveExposureDuration() override { return exposureMs; }
    int exposureMs = 1500;
};

// The driver takes its exposure from the installed CameraHost, so the fixture swaps in its own
// host. The earlier one is put back in TearDown, before the host member is destroyed.
class INovaTest : public VendorCameraTest
{
protected:
    void SetUp() override
    {
        VendorCameraTest::SetUp();
        fake.Load("DICAMSDK.dll");
        m_previousHost = SetCameraHost(&host);
    }
    void TearDown() override
    {
        SetCameraHost(m_previousHost);
        VendorCameraTest::TearDown();
    }

    FakeControl fake;
    ExposureHost host;

private:
    CameraHost *m_previousHost = nullptr;
};

TEST_F(INovaTest, ConnectNeedsTheCameraAndAUsableExposureUnit)
{
    {
        Camera_INovaPLCClass cam;
        ASSERT_FALSE(cam.Connect());
        EXPECT_EQ(fake.Calls(), "init 0;cfg46 1;cfg13 0;");
        cam.Disconnect();
        EXPECT_EQ(fake.Calls(), "close;");
    }
    // An init failure leaves nothing open, so no close is expected. A unit of zero or below is
    // found after the open, so the library must be closed again.
    struct
    {
        const char *knob;
        int value;
        const char *message;
        bool closes; // what was opened
    } cases[] = {{"init", 7, "Error on connection: 7", false},
                 {"unit", 0, "The camera reported an exposure unit of 0", true},
                 {"unit", -5, "The camera reported an exposure unit of -5", true}};
    for (const auto &c : cases)
    {
        // Drops the knob of the previous case; otherwise the init value 7 would still fail the
        // connect when the unit is being tested.
        fake.reset();
        fake.Knob(c.knob, c.value);
        qortest::MessageBoxAnswerer boxes;
        Camera_INovaPLCClass cam;
        EXPECT_TRUE(cam.Connect());
        EXPECT_FALSE(cam.Connected);
        ASSERT_EQ(boxes.messages.size(), 1u);
        EXPECT_EQ(boxes.messages[0], c.message);
        EXPECT_EQ(boxes.captions[0], "Error");
        EXPECT_EQ(fake.Calls().find("close;") != std::string::npos, c.closes) << c.message;
        // Nothing divides by the unit now.
        cam.PrepareCapture();
        usImage img;
        EXPECT_TRUE(cam.Capture(1500, img, false));
    }
}

TEST_F(INovaTest, ExposuresFollowTheMainFrameInTheLibrarysUnit)
{
    // With a unit of 3, 1500 ms becomes 1500 * 1000 / 3 = 500000 in the exposure call.
    fake.Knob("unit", 3);
    WorkerInterruptScope scope(&interrupts);
    Camera_INovaPLCClass cam;
    cam.GuideCameraGain = 80;
    ASSERT_FALSE(cam.Connect());
    fake.Calls();

    int64_t start = qor::SteadyMs();
    cam.PrepareCapture();
    EXPECT_EQ(fake.Calls(), "exposure 500000;gain 80;");
    EXPECT_EQ(qor::SteadyMs() - start, 200);

    usImage img;
    ASSERT_FALSE(cam.Capture(1500, img, false));
    EXPECT_EQ(fake.Calls(), "grab;");
    // The camera keeps the frame's exposure, also for a dark asked at another one.
    ASSERT_FALSE(cam.Capture(700, img, false));
    // The requested 700 ms would have given 233333; 500000 is again the host's 1500 ms.
    EXPECT_EQ(fake.Calls(), "exposure 500000;grab;");

    // The library's words come big-endian.
    EXPECT_EQ(img.Pixel(0, 0), 0);
    // A swapped byte order would turn this 1 into 256; the 0 checked before it cannot tell the two
    // orders apart.
    EXPECT_EQ(img.Pixel(1, 0), 1);
    EXPECT_EQ(img.Pixel(1279, 1023), 1279 + 3 * 1023);
    EXPECT_TRUE(img.Subframe.IsEmpty());

    // For these two library calls a result of 0 means failure. The gain is still attempted after
    // the exposure fails, so both alerts appear.
    fake.Knob("exposure_result", 0);
    fake.Knob("gain_result", 0);
    cam.PrepareCapture();
    ASSERT_EQ(g_alerts.size(), 2u);
    EXPECT_EQ(g_alerts[0], "Error setting exposure duration");
    EXPECT_EQ(g_alerts[1], "Error setting gain");
}

TEST_F(INovaTest, ThirtyFailedGrabsInARowFailTheCapture)
{
    Camera_INovaPLCClass cam;
    ASSERT_FALSE(cam.Connect());
    usImage img;
    // 29 bad grabs followed by a good one stay below the limit and raise no alert. The 30th
    // failure in a row ends the capture, yet leaves the camera connected.
    fake.Knob("grab_failures", 29);
    EXPECT_FALSE(cam.Capture(1500, img, false));
    EXPECT_TRUE(g_alerts.empty());
    fake.Knob("grab_failures", 30);
    EXPECT_TRUE(cam.Capture(1500, img, false));
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0], "Timeout capturing frames - >30 bad in a row");
    EXPECT_TRUE(cam.Connected);
}

TEST_F(INovaTest, APulseIsCutShortOnlyByATerminate)
{
    WorkerInterruptScope scope(&interrupts);
    Camera_INovaPLCClass cam;
    ASSERT_FALSE(cam.Connect());
    fake.Calls();
    // A stop request lets the pulse run its full 400 ms, while a terminate ends the wait early.
    // Both count as success, and the log shows the relays cleared after either pulse.
    interrupts = INTERRUPT_STOP;
    int64_t start = qor::SteadyMs();
    EXPECT_FALSE(cam.ST4PulseGuideScope(0, 400));
    EXPECT_EQ(qor::SteadyMs() - start, 400);
    interrupts = INTERRUPT_TERMINATE;
    start = qor::SteadyMs();
    EXPECT_FALSE(cam.ST4PulseGuideScope(1, 400));
    EXPECT_LT(qor::SteadyMs() - start, 400);
    EXPECT_EQ(fake.Calls(), "relays 0x2;relays 0;relays 0x4;relays 0;");
}

// ---------------------------------------------------------------------------------------------
// Q-Guider.

class QGuiderTest : public VendorCameraTest
{
protected:
    void SetUp() override
    {
        VendorCameraTest::SetUp();
        fake.Load("CMOSDLL.dll");
    }
    FakeControl fake;
};

TEST_F(QGuiderTest, ConnectOpensTheCameraOrSaysThereIsNone)
{
    {
        Camera_QGuiderClass cam;
        ASSERT_FALSE(cam.Connect());
        EXPECT_EQ(fake.Calls(), "open 0;buffermode 0;");
        cam.Disconnect();
        EXPECT_EQ(fake.Calls(), "close;");
    }
    fake.Knob("present", 0);
    qortest::MessageBoxAnswerer boxes;
    Camera_QGuiderClass cam;
    EXPECT_TRUE(cam.Connect());
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0], "No camera");
    EXPECT_EQ(boxes.captions[0], "Message");
    // A camera that did not open is not closed: the log holds just the failed open, even after
    // Disconnect.
    cam.Disconnect();
    EXPECT_EQ(fake.Calls(), "open 0;");
}

TEST_F(QGuiderTest, CaptureProgramsTheSensorSleepsAndPolls)
{
    WorkerInterruptScope scope(&interrupts);
    Camera_QGuiderClass cam;
    ASSERT_FALSE(cam.Connect());
    fake.Calls();
    cam.PrepareCapture();
    EXPECT_EQ(fake.Calls(), "program 0,0 1280x1024 gain 59;");

    // The 500 ms exposure sleeps 500 + 100 ms before polling, and each busy answer costs 200 ms:
    // 600 + 2 * 200 = 1000. The 100 ms exposure goes straight to polling, so with no busy answer
    // no time passes.
    struct
    {
        int duration, busyPolls;
        int64_t waited;
    } cases[] = {{500, 2, 600 + 2 * 200}, {100, 2, 2 * 200}, {100, 0, 0}};
    usImage img;
    for (const auto &c : cases)
    {
        fake.Knob("busy_polls", c.busyPolls);
        int64_t start = qor::SteadyMs();
        ASSERT_FALSE(cam.Capture(c.duration, img, false));
        EXPECT_EQ(qor::SteadyMs() - start, c.waited) << c.duration;
        // The buffer size is 1280 * 1024 pixels of 2 bytes = 2621440.
        EXPECT_EQ(fake.Calls(), "program 0,0 1280x1024 gain 59;expose " + std::to_string(c.duration) +
                                    " 0;getbuffer 2621440;");
    }
    EXPECT_EQ(img.Pixel(1279, 1023), 1279 + 3 * 1023);
    EXPECT_EQ(img.ExposureMs, 100);
}

TEST_F(QGuiderTest, InterruptsAndTheDeadline)
{
    WorkerInterruptScope scope(&interrupts);
    Camera_QGuiderClass cam;
    cam.SetTimeoutMs(5000);
    ASSERT_FALSE(cam.Connect());
    fake.Calls();
    usImage img;

    // A stop does not cut the exposure's sleep; the polling sees it and cancels.
    fake.Knob("busy_polls", 5);
    interrupts = INTERRUPT_STOP;
    int64_t start = qor::SteadyMs();
    EXPECT_TRUE(cam.Capture(1000, img, false));
    EXPECT_EQ(qor::SteadyMs() - start, 1100);
    EXPECT_EQ(fake.Calls(), "program 0,0 1280x1024 gain 59;expose 1000 0;cancel;");
    EXPECT_TRUE(ReadDebugLog().Contains("QGuide: stop exposure"));
    // A terminate also fails the capture, but sends no cancel to the library. Neither interrupt
    // disconnects the camera.
    interrupts = INTERRUPT_TERMINATE;
    EXPECT_TRUE(cam.Capture(1000, img, false));
    EXPECT_EQ(fake.Calls(), "program 0,0 1280x1024 gain 59;expose 1000 0;");
    EXPECT_TRUE(cam.Connected);

    interrupts = 0;
    // With -1 the fake stays busy until the driver gives up. More than 1000 + 1000 + 5000 = 7000
    // ms must pass first, and unlike an interrupt the deadline disconnects the camera.
    fake.Knob("busy_polls", -1);
    start = qor::SteadyMs();
    EXPECT_TRUE(cam.Capture(1000, img, false));
    EXPECT_GT(qor::SteadyMs() - start, 1000 + 1000 + 5000);
    EXPECT_FALSE(cam.Connected);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_TRUE(g_alerts[0].StartsWith("Camera timeout during capture"));
}

TEST_F(QGuiderTest, PulseCountsAreCappedAt254)
{
    WorkerInterruptScope scope(&interrupts);
    Camera_QGuiderClass cam;
    ASSERT_FALSE(cam.Connect());
    fake.Calls();
    // The library takes the pulse in steps of 10 ms, rounded down: 2530 / 10 = 253, 2550 / 10 =
    // 255 is capped to 254, and 5 ms gives 0.
    const int cases[][2] = {{2550, 254}, {2540, 254}, {2530, 253}, {9999, 254}, {5, 0}};
    for (const auto &c : cases)
    {
        int64_t start = qor::SteadyMs();
        EXPECT_FALSE(cam.ST4PulseGuideScope(3, c[0]));
        EXPECT_EQ(fake.Calls(), "guide 0x80 " + std::to_string(c[1]) + ";");
        // The wait follows the requested milliseconds plus 10 and not the capped count, so 9999 ms
        // takes 10009 ms.
        EXPECT_EQ(qor::SteadyMs() - start, c[0] + 10);
    }
}

} // namespace
