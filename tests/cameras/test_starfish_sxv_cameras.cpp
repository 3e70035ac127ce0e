// The Fishcamp Starfish and Starlight Xpress drivers' own rules, through their fake libraries;
// what they share with the other vendor cameras is in test_vendor_cameras.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "cameras/cam_starfish.h"
#include "cameras/cam_sxv.h"
#include "cameras/camera.h"
#include "cameras/vendor_fixture.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "support/message_box_answerer.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Fishcamp Starfish.

TEST(StarfishGain, ThreeSegmentsCappedAt103)
{
    // The cases sit on the segment edges: 24 gives 32 but 25 jumps to 81, and 56 gives 96 while 57
    // gives 97. Gains 95 and 100 both give 103, which shows the cap.
    const int cases[][2] = {{0, 8}, {24, 32}, {25, 81}, {56, 96}, {57, 97}, {95, 103}, {100, 103}};
    for (const auto &c : cases)
        EXPECT_EQ(StarfishGainRegister(c[0]), c[1]) << c[0];
}

// Drives the Starfish driver against a fake library. `set` chooses the camera the fake presents
// and `fail` chooses which of its calls report an error, 1 for failing and 0 for working; both can
// change while a camera object is in use.
class StarfishTest : public VendorCameraTest
{
protected:
    void SetUp() override
    {
        VendorCameraTest::SetUp();
        // Loading comes first, because Bind looks up the exports in the library handle held by
        // `fake`.
        fake.Load("fcStarfish");
        set = Bind<void(int, int, int)>(fake.lib, "fcStarfish", "fake_starfish_set");
        fail = Bind<void(int, int, int, int, int)>(fake.lib, "fcStarfish", "fake_starfish_fail");
    }
    // Calls() returns the library calls logged since it was last asked and empties the log. A bare
    // fake.Calls() in a test therefore discards the entries of the setup steps.
    FakeControl fake;
    // busyPolls is how many status polls report a running exposure before the camera goes idle; -1
    // means it never does.
    void (*set)(int cameras, int tecPower, int busyPolls) = nullptr;
    // Each call replaces the whole selection, so naming a new failing step also repairs the
    // previous one.
    void (*fail)(int readMode, int roi, int start, int abort, int pulse) = nullptr;
};

TEST_F(StarfishTest, ConnectInitialisesTheLibraryOnceAndCoolsAPoweredCamera)
{
    set(1, 1, 0);
    Camera_StarfishClass cam;
    ASSERT_FALSE(cam.Connect());
    // The temperature call depends on tecPower being 1; the second connect, with 0, lacks it.
    // `init` is missing there too, since the library stays initialised across Disconnect.
    EXPECT_EQ(fake.Calls(), "init;find;readmode 1 0 4;temperature 1 10;");
    cam.Disconnect();
    EXPECT_EQ(fake.Calls(), "close;");

    set(1, 0, 0);
    ASSERT_FALSE(cam.Connect());
    EXPECT_EQ(fake.Calls(), "find;readmode 1 0 4;");
    cam.Disconnect();

    qortest::MessageBoxAnswerer boxes;
    // A refused read mode and then an empty camera list both make Connect return true without a
    // message box or alert. The `close` at the start of the log checked below belongs to the
    // Disconnect above, not to these attempts.
    fail(1, 0, 0, 0, 0);
    EXPECT_TRUE(cam.Connect());
    EXPECT_FALSE(cam.Connected);
    set(0, 0, 0);
    EXPECT_TRUE(cam.Connect());
    EXPECT_EQ(fake.Calls(), "close;find;readmode 1 0 4;find;");
    EXPECT_FALSE(cam.Connected);
    EXPECT_TRUE(boxes.messages.empty());
    EXPECT_TRUE(g_alerts.empty());
}

TEST_F(StarfishTest, CaptureSetsGainRegionAndTimeAndPollsUntilIdle)
{
    WorkerInterruptScope scope(&interrupts);
    set(1, 0, 4);
    Camera_StarfishClass cam;
    ASSERT_FALSE(cam.Connect());
    fake.Calls();
    // Gain 40 falls in the middle segment, so its register value of 88 lies between 81 at gain 25
    // and 96 at gain 56.
    cam.GuideCameraGain = 40;
    cam.PrepareCapture();
    EXPECT_EQ(fake.Calls(), "register 1 53 88;");

    usImage img;
    int64_t start = qor::SteadyMs();
    ASSERT_FALSE(cam.Capture(500, img, false));
    // The driver waits 400 ms of the 500 ms exposure before it starts polling, then spends 50 ms
    // on each of the four busy polls: 600 ms in all.
    EXPECT_EQ(qor::SteadyMs() - start, 400 + 4 * 50);
    // The region is given by inclusive corners, so 0,0-1279,1023 covers 1280 x 1024 pixels.
    EXPECT_EQ(fake.Calls(), "roi 1 0,0-1279,1023;integration 1 500;start 1;frame 1 1280x1024;");
    EXPECT_EQ(img.Size, wxSize(1280, 1024));
    // The fake frame holds x + 3 * y, so a wrong row length or a short copy would show in the last
    // pixel.
    EXPECT_EQ(img.Pixel(1279, 1023), 1279 + 3 * 1023);
    EXPECT_EQ(img.ExposureMs, 500);
}

TEST_F(StarfishTest, FailuresAndStops)
{
    WorkerInterruptScope scope(&interrupts);
    Camera_StarfishClass cam;
    ASSERT_FALSE(cam.Connect());
    fake.Calls();
    usImage img;

    // The failing step decides the alert: a refused region gives Err 1, a refused start Err 2.
    fail(0, 1, 0, 0, 0);
    EXPECT_TRUE(cam.Capture(500, img, false));
    fail(0, 0, 1, 0, 0);
    EXPECT_TRUE(cam.Capture(500, img, false));
    EXPECT_EQ(g_alerts, (std::vector<wxString>{"Starfish Err 1", "Starfish Err 2"}));
    fake.Calls();

    // A stop ends the capture when the abort is taken; a refused abort lets the exposure finish.
    fail(0, 0, 0, 0, 0);
    // The flag stays set until it is assigned again, so the capture with the refused abort sees
    // the same stop request.
    interrupts = INTERRUPT_STOP;
    EXPECT_TRUE(cam.Capture(500, img, false));
    EXPECT_EQ(fake.Calls(), "roi 1 0,0-1279,1023;integration 1 500;start 1;abort 1;");
    EXPECT_TRUE(ReadDebugLog().Contains("Starfish: StopExposure"));
    fail(0, 0, 0, 1, 0);
    set(1, 0, 1);
    EXPECT_FALSE(cam.Capture(500, img, false));
    // The refused abort is tried again while the stop is pending, three times here. Once the
    // camera is idle the frame is read, and the capture counts as a success.
    EXPECT_EQ(fake.Calls(), "roi 1 0,0-1279,1023;integration 1 500;start 1;abort 1;abort 1;abort 1;"
                            "frame 1 1280x1024;");
    // A terminate ends it without asking the camera.
    interrupts = INTERRUPT_TERMINATE;
    EXPECT_TRUE(cam.Capture(500, img, false));
    EXPECT_EQ(fake.Calls(), "roi 1 0,0-1279,1023;integration 1 500;start 1;");

    fail(0, 0, 0, 0, 1);
    // Without clearing the flag, the pending terminate would end the timeout capture below before
    // it could time out.
    interrupts = 0;
    EXPECT_TRUE(cam.ST4PulseGuideScope(0, 300));
    EXPECT_EQ(fake.Calls(), "pulse 1 0 300 0 0;");

    // A camera that never goes idle times out and is disconnected.
    set(1, 0, -1);
    cam.SetTimeoutMs(5000);
    int64_t start = qor::SteadyMs();
    EXPECT_TRUE(cam.Capture(500, img, false));
    // The timeout counts on top of the exposure: 500 + 5000 = 5500 ms at the least.
    EXPECT_GE(qor::SteadyMs() - start, 5500);
    EXPECT_FALSE(cam.Connected);
    // The first two alerts are those of the refused region and start. The stops, the terminate and
    // the failed pulse added none.
    ASSERT_EQ(g_alerts.size(), 3u);
    EXPECT_TRUE(g_alerts[2].StartsWith("Camera timeout during capture"));
}

// ---------------------------------------------------------------------------------------------
// Starlight Xpress.

TEST(SxModelName, FromTheModelCode)
{
    const struct
    {
        int model;
        const char *name;
    } cases[] = {{0x09, "SXV-H9"}, {0x49, "SXV-M9"}, {0x59, "SXV-M25"}, {0xC9, "SXV-M9C"}, {0x89, "SXV-H9C"},
                 {70, "SXV-Lodestar"}};
    for (const auto &c : cases)
        EXPECT_EQ(SxModelName(c.model), c.name) << c.model;
}

// Drives the Starlight Xpress driver against a fake SXUSB library. `add` puts one more camera on
// the fake's list, so a test that wants a different single camera calls fake.reset() first.
class SxvTest : public VendorCameraTest
{
protected:
    void SetUp() override
    {
        VendorCameraTest::SetUp();
        fake.Load("SXUSB.dll");
        add = Bind<void(int, int, int, float, float, int)>(fake.lib, "SXUSB.dll", "fake_sxusb_add_camera");
        setFrame = Bind<void(const uint16_t *, int)>(fake.lib, "SXUSB.dll", "fake_sxusb_set_frame");
    }
    FakeControl fake;
    // Width and height are what the camera reports, which for an interlaced model is one field. An
    // extraCaps of 0x20 gives the camera a shutter.
    void (*add)(int model, int width, int height, float pixelWidth, float pixelHeight, int extraCaps) = nullptr;
    // Sets the raw values the next read-out delivers, row after row; count is the number of
    // values, not bytes.
    void (*setFrame)(const uint16_t *values, int count) = nullptr;
};

TEST_F(SxvTest, TheModelDecidesNameSizeAndReadOut)
{
    // fullSize is what the driver announces and image what a capture delivers. All cases report 40
    // x 30, so all read 1200 values. Interlaced models double the height to 60, and the CMOS
    // guider loses 40 - 16 = 24 columns' worth of references from its image only.
    const struct
    {
        int model;
        const char *name;
        wxSize fullSize, image;
        const char *readOut;
    } cases[] = {
        {0x09, "SXV-H9", wxSize(40, 30), wxSize(40, 30), "clear 0 0;latch 3 0 0,0 40x30 1x1;read 1200;"},
        // Interlaced: one field of half the height is read.
        {0x49, "SXV-M9", wxSize(40, 60), wxSize(40, 60), "clear 0 0;latch 3 0 0,0 40x30 1x1;read 1200;"},
        {0x59, "SXV-M25", wxSize(40, 30), wxSize(40, 30), "clear 0 0;latch 3 0 0,0 40x30 1x1;read 1200;"},
        {0xC9, "SXV-M9C", wxSize(40, 60), wxSize(40, 60), "clear 0 0;latch 3 0 0,0 40x30 1x1;read 1200;"},
        {70, "SXV-Lodestar", wxSize(40, 60), wxSize(40, 60), "clear 0 0;latch 3 0 0,0 40x30 1x1;read 1200;"},
        {57, "Superstar guider", wxSize(40, 30), wxSize(40, 30), "clear 0 0;latch 3 0 0,0 40x30 1x1;read 1200;"},
        // The CMOS guider times its own exposure, and its rows begin with 16 references.
        {39, "CMOS Guider", wxSize(40, 30), wxSize(24, 30), "clear 8 0;expose 1 0 0,0 40x30 1x1 500;read 1200;"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the camera of the previous case; with two on the list, Connect would ask which
        // one to use.
        fake.reset();
        // Equal pixel sides keep the image at the sensor's proportions, so the sizes in the table
        // hold without resampling.
        add(c.model, 40, 30, 5.0f, 5.0f, 0);
        Camera_SXVClass cam;
        ASSERT_FALSE(cam.Connect());
        EXPECT_EQ(fake.Calls(), "params 0 0;");
        EXPECT_EQ(cam.Name, c.name);
        EXPECT_EQ(cam.FullSize, c.fullSize);
        EXPECT_FALSE(cam.HasShutter);
        usImage img;
        ASSERT_FALSE(cam.Capture(500, img, false));
        EXPECT_EQ(fake.Calls(), c.readOut);
        EXPECT_EQ(img.Size, c.image);
        cam.Disconnect();
        EXPECT_EQ(fake.Calls(), "reset 0;close 0;");
    }
}

TEST_F(SxvTest, InterlacedFieldRowsAreSpreadAndAveraged)
{
    add(0x49, 2, 3, 5.0f, 5.0f, 0);
    // Field rows land on the even image rows and each odd row is the mean of its neighbours,
    // rounded down: (20 + 41) / 2 = 30 and (41 + 200) / 2 = 120. The last row has no neighbour
    // below and repeats the one above.
    const uint16_t field[] = {10, 20, 30, 41, 100, 200};
    setFrame(field, 6);
    Camera_SXVClass cam;
    ASSERT_FALSE(cam.Connect());
    usImage img;
    ASSERT_FALSE(cam.Capture(100, img, false));
    ASSERT_EQ(img.Size, wxSize(2, 6));
    const unsigned short expected[] = {10, 20, 20, 30, 30, 41, 65, 120, 100, 200, 100, 200};
    EXPECT_EQ(std::vector<unsigned short>(img.Pixels, img.Pixels + 12),
              std::vector<unsigned short>(expected, expected + 12));
}

TEST_F(SxvTest, CmosGuiderRowsAreLevelledByTheirBlackReferences)
{
    add(39, 20, 2, 5.0f, 5.0f, 0);
    std::vector<uint16_t> raw;
    // Row 0: even references 1200, odd 0. Row 1: both 1203 on average (integer mean 1203).
    for (int c = 0; c < 16; ++c)
        raw.push_back(c % 2 ? 0 : 1200);
    // Each pixel loses the mean reference of its own column parity and gains 1000: 1200 - 1200 +
    // 1000 = 1000 and 150 - 0 + 1000 = 1150. The other two leave the 16-bit range and are clamped:
    // 150 - 1200 + 1000 = -50 to 0, and 65000 + 1000 to 65535.
    for (uint16_t v : {1200, 150, 150, 65000})
        raw.push_back(v);
    // For either parity the mean is (1210 + 7 * 1202) / 8 = 1203, so a pixel of 2203 becomes 2000.
    for (int c = 0; c < 16; ++c)
        raw.push_back(c < 2 ? 1210 : 1202);
    for (uint16_t v : {1203, 1203, 0, 2203})
        raw.push_back(v);
    setFrame(raw.data(), (int)raw.size());
    Camera_SXVClass cam;
    ASSERT_FALSE(cam.Connect());
    usImage img;
    ASSERT_FALSE(cam.Capture(100, img, false));
    ASSERT_EQ(img.Size, wxSize(4, 2));
    const unsigned short expected[] = {1000, 1150, 0, 65535, 1000, 1000, 0, 2000};
    EXPECT_EQ(std::vector<unsigned short>(img.Pixels, img.Pixels + 8),
              std::vector<unsigned short>(expected, expected + 8));
}

TEST_F(SxvTest, DarksCloseTheShutterAndAreSubtractedFromTheSquaredImage)
{
    WorkerInterruptScope scope(&interrupts);
    add(0x09, 100, 80, 8.6f, 8.3f, 0x20);
    Camera_SXVClass cam;
    ASSERT_FALSE(cam.Connect());
    EXPECT_TRUE(cam.HasShutter);
    EXPECT_FALSE(cam.HasGainControl);
    fake.Calls();

    cam.ShutterClosed = true;
    usImage plain;
    int64_t start = qor::SteadyMs();
    ASSERT_FALSE(cam.Capture(500, plain, false));
    // Closing and opening the shutter each add 200 ms around the 500 ms exposure.
    EXPECT_EQ(qor::SteadyMs() - start, 200 + 500 + 200);
    EXPECT_EQ(fake.Calls(), "shutter 1;clear 0 0;latch 3 0 0,0 100x80 1x1;read 8000;shutter 0;");
    cam.ShutterClosed = false;
    // Pixels of 8.6 x 8.3 are not square, so the image is resampled and differs in size from the
    // sensor.
    ASSERT_NE(plain.Size, wxSize(100, 80));

    // The dark has to match the resampled image, which is why its size comes from a capture
    // instead of the sensor.
    AddHotPixelDark(cam, plain.Size, wxPoint(50, 40), 100);

    usImage img;
    ASSERT_FALSE(cam.Capture(500, img, false));
    EXPECT_EQ(fake.Calls(), "clear 0 0;latch 3 0 0,0 100x80 1x1;read 8000;");
    EXPECT_EQ(img.Pixel(50, 40), plain.Pixel(50, 40));
    // The last argument of Capture turns dark subtraction on; with false, the same pixel came out
    // unchanged although a dark was present.
    ASSERT_FALSE(cam.Capture(500, img, true));
    EXPECT_EQ(img.Size, plain.Size);
    EXPECT_LT(img.Pixel(50, 40), plain.Pixel(50, 40));
}

TEST_F(SxvTest, ConnectFailuresAndTheCameraChoice)
{
    ChoiceAnswerer dialogs; // answers OK with the first entry chosen
    Camera_SXVClass cam;
    // An empty camera list fails quietly, with neither a choice dialog nor an alert.
    EXPECT_TRUE(cam.Connect());
    EXPECT_TRUE(dialogs.captions.empty());
    EXPECT_TRUE(g_alerts.empty());

    add(0x00, 0, 0, 5.0f, 5.0f, 0);
    EXPECT_TRUE(cam.Connect());
    EXPECT_FALSE(cam.Connected);
    EXPECT_EQ(g_alerts, std::vector<wxString>{"Connect failed: could not retrieve camera parameters."});
    usImage img;
    EXPECT_TRUE(cam.Capture(100, img, false));
    EXPECT_TRUE(cam.ST4PulseGuideScope(0, 100));

    // Sides no sensor has, or one that doubles past the bound when the camera is interlaced, are
    // refused before anything is sized from them.
    const struct
    {
        // 46341 * 46341 is just above the largest 32-bit signed integer. The second case has only
        // 327690 pixels but one side that is too long, and in the third, interlacing turns 20000
        // rows into 40000.
        int model, width, height;
    } huge[] = {{0x09, 46341, 46341}, {0x09, 32769, 10}, {0x49, 100, 20000}};
    for (const auto &h : huge)
    {
        fake.reset();
        g_alerts.clear();
        add(h.model, h.width, h.height, 5.0f, 5.0f, 0);
        EXPECT_TRUE(cam.Connect());
        EXPECT_FALSE(cam.Connected);
        // A refused camera must also release the library, and the same object must still be able
        // to connect afterwards, as it does below.
        EXPECT_FALSE(cam.LibraryLoaded());
        EXPECT_EQ(g_alerts, std::vector<wxString>{"Connect failed: could not retrieve camera parameters."});
    }

    fake.reset();
    add(70, 752, 580, 8.6f, 8.3f, 0);
    add(0x49, 500, 290, 9.8f, 12.6f, 0);
    ASSERT_FALSE(cam.Connect());
    // A single caption in total also shows that none of the attempts above, with at most one
    // camera listed, opened the choice dialog.
    ASSERT_EQ(dialogs.captions.size(), 1u);
    EXPECT_EQ(dialogs.captions[0], "Camera choice");
    EXPECT_EQ(dialogs.choiceMessages, std::vector<wxString>{"Select SX camera"});
    ASSERT_EQ(dialogs.choices.size(), 1u);
    EXPECT_EQ(dialogs.choices[0], wxArrayString(2, std::array<wxString, 2>{"SXV-Lodestar", "SXV-M9"}.data()));
    EXPECT_EQ(cam.Name, "SXV-Lodestar"); // the first camera listed
    // The chosen model is interlaced, so the 580 reported rows become 1160.
    EXPECT_EQ(cam.FullSize, wxSize(752, 1160));
}

} // namespace
