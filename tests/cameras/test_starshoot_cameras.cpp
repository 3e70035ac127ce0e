// The StarShoot Autoguider, StarShoot PIAG, SAC4-2 and StarShoot DSCI drivers through their
// fake libraries.
#include <cstdlib>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cameras/cam_SSAG.h"
#include "cameras/cam_sac42.h"
#include "cameras/cam_sspiag.h"
#include "cameras/cam_starshootdsci.h"
#include "cameras/camera.h"
#include "cameras/vendor_fixture.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "platform/usb.h"
#include "support/message_box_answerer.h"

namespace {

// The drivers are built and inspected but never connected, so the capabilities checked here are
// the ones the constructors set, before a vendor library is involved.
TEST(StarShootCameras, FactoryBuildsEachDriverWithItsCapabilities)
{
    struct
    {
        // `choice` is the text handed to CameraFactory and `name` is what the driver then calls
        // itself. They differ for two rows: "Orion StarShoot DSCI" becomes "StarShoot DSCI", and
        // the Planetary Imager's long name becomes "StarShoot PIAG".
        const char *choice, *name;
        wxSize size;
        bool guideOutput, workerCapture;
    } cases[] = {
        {"StarShoot Autoguider", "StarShoot Autoguider", wxSize(1280, 1024), true, true},
        {"StarShoot Planetary Imager & Autoguider", "StarShoot PIAG", wxSize(752, 480), true, true},
        {"SAC4-2", "SAC4-2", wxSize(1280, 1024), false, false},
        {"Orion StarShoot DSCI", "StarShoot DSCI", wxSize(782, 582), false, false},
    };
    for (const auto &c : cases)
    {
        std::unique_ptr<GuideCamera> cam(CameraFactory(c.choice));
        // ASSERT rather than EXPECT, because a choice the factory does not know would leave a null
        // pointer for the lines below to dereference.
        ASSERT_TRUE(cam) << c.choice;
        EXPECT_EQ(cam->Name, c.name);
        EXPECT_EQ(cam->FullSize, c.size) << c.choice;
        EXPECT_EQ(cam->HasGuideOutput, c.guideOutput) << c.choice;
        EXPECT_EQ(cam->HasNonGuiCapture(), c.workerCapture) << c.choice;
        EXPECT_TRUE(cam->HasGainControl);
        EXPECT_FALSE(cam->HasSubFrames);
    }
    EXPECT_DOUBLE_EQ(Camera_SSAGClass().PixelSize, 5.2);
}

// Replaces the USB device list with an empty one for the length of a test. The StarShoot
// Autoguider driver picks its library from that list, so without the replacement the result would
// depend on what is plugged into the machine; with an empty list it settles on generation 2.
class StarShootLoadTest : public VendorCameraTest
{
protected:
    void SetUp() override
    {
        VendorCameraTest::SetUp();
        // SetUsbDeviceLister hands back the lister it replaces. It is kept so that TearDown can
        // put it back, even when a test has installed a further lister of its own in between.
        m_lister = qor::SetUsbDeviceLister([]() { return std::vector<qor::UsbPresentDevice>(); });
    }
    void TearDown() override
    {
        qor::SetUsbDeviceLister(m_lister);
        VendorCameraTest::TearDown();
    }

private:
    qor::UsbDeviceLister m_lister;
};

// Walks each driver through a folder without libraries, a library that exports nothing and one
// that lacks a later entry. Whatever stage the load reached, the driver must afterwards refuse
// captures and pulses instead of calling through an entry that was not found.
TEST_F(StarShootLoadTest, LoadFailuresTellTheUserAndLeaveNothingBound)
{
    // The eight boxes the DSCI driver shows for one library, compared word for word and in order.
    // The wording is not uniform: the sendEP1_1BYTE text has no "in DLL", and the last box says
    // OPC_ProcessedBuffer while the log is searched for CAM_ProcessedBuffer.
    const std::vector<wxString> dsciEntries = {
        "Didn't find IsUSB20 in DLL",       "Didn't find CAM_Width in DLL",    "Didn't find CAM_Height in DLL",
        "Didn't find sendEP1_1BYTE",        "Didn't find sendRegister in DLL", "Didn't find CAM_Exposure in DLL",
        "Didn't find CAM_Exposing in DLL", "Didn't find OPC_ProcessedBuffer in DLL"};
    struct
    {
        const char *choice;
        const char *folder; // under the fakes; null: a folder without libraries
        // Exactly the boxes expected, so an empty list demands that none appears. The Autoguider
        // rows use that: their failures show up in the debug log alone.
        std::vector<wxString> boxes;
        // A piece of text to find somewhere in the debug log, not a whole line.
        const char *logged;
    } cases[] = {
        {"StarShoot Autoguider", nullptr, {}, "SSAG LoadLibrary failed"},
        {"StarShoot Autoguider", "empty", {}, "SSAGIF DLL missing _SSAG_openUSB"},
        {"StarShoot Autoguider", "partial", {}, "SSAGIF DLL missing _SSAG_GETBUFFER"},
        {"StarShoot Planetary Imager & Autoguider", nullptr, {"Cannot load astroDLLsspiag.dll"}, "astroDLLsspiag"},
        {"StarShoot Planetary Imager & Autoguider", "empty", {"astroDLLsspiag.dll does not have setDevName"},
         "setDevName"},
        {"StarShoot Planetary Imager & Autoguider", "partial", {"astroDLLsspiag.dll does not have QHY5VInit"},
         "QHY5VInit"},
        {"StarShoot Planetary Imager & Autoguider", "guide_absent", {"Cannot load SSPIAGCAM.dll"}, "SSPIAGCAM"},
        {"StarShoot Planetary Imager & Autoguider", "guide_missing", {"SSPIAGCAM.dll does not have sendGuideCommand"},
         "sendGuideCommand"},
        {"SAC4-2", nullptr, {"Error connecting to SAC4-2"}, "libFcApi.so was not found"},
        {"SAC4-2", "empty", {"Error connecting to SAC4-2"}, "FclInitialize"},
        {"SAC4-2", "partial", {"Error connecting to SAC4-2"}, "FclGetOneFrame"},
        {"Orion StarShoot DSCI", nullptr, {"Can't find DSCI.dll"}, "libDSCI.so was not found"},
        {"Orion StarShoot DSCI", "empty", {"Didn't find openUSB in DLL"}, "openUSB"},
        // Every missing entry is named, in order.
        {"Orion StarShoot DSCI", "partial", dsciEntries, "CAM_ProcessedBuffer"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.choice) + " in " + (c.folder ? c.folder : "(none)"));
        // A null folder becomes the test's temporary directory, where no library file can be
        // found; the other rows point at a prepared folder below the fakes.
        UseLibraries(c.folder ? FAKES + "/" + c.folder : TempDir().ToStdString());
        // Must exist before Connect, which may open modal boxes that would otherwise wait for a
        // user. A new one for each row also starts with an empty message list.
        qortest::MessageBoxAnswerer boxes;
        std::unique_ptr<GuideCamera> cam(CameraFactory(c.choice));
        // Connect, Capture, ST4PulseGuideScope and Disconnect return true for failure, so
        // EXPECT_TRUE here means that the connect failed.
        EXPECT_TRUE(cam->Connect());
        EXPECT_FALSE(cam->Connected);
        EXPECT_EQ(boxes.messages, c.boxes);
        for (const wxString &caption : boxes.captions)
            EXPECT_EQ(caption, "Error");
        EXPECT_TRUE(ReadDebugLog().Contains(c.logged));
        usImage img;
        // The image has not been initialised and no library is bound, so this passes only if the
        // driver turns the capture down before using either.
        EXPECT_TRUE(cam->Capture(100, img, false));
        if (cam->HasGuideOutput)
        {
            EXPECT_TRUE(cam->ST4PulseGuideScope(0, 100));
        }
        // Disconnecting a camera that never connected counts as success and must not call into the
        // missing library.
        EXPECT_FALSE(cam->Disconnect());
    }
}

// ---------------------------------------------------------------------------------------------
// StarShoot Autoguider.

TEST_F(StarShootLoadTest, SsagDriverVersionChoosesTheLibraryGeneration)
{
    // Builds an Autoguider entry with a fixed driver key, leaving the id and version to the row. A
    // version of nullopt stands for a property that could not be read, which is logged differently
    // from an empty version.
    auto ssag = [](const char *id, std::optional<std::string> version) {
        return qor::UsbPresentDevice{id, std::string("{36fc9e60}\\0003"), std::move(version)};
    };
    // A device with a foreign id but version 9.0. Had the version been looked at before the id,
    // this one would have selected generation 4.
    const qor::UsbPresentDevice other{"USB\\VID_046D&PID_0825", std::string("k"), std::string("9.0")};
    struct
    {
        std::vector<qor::UsbPresentDevice> devices;
        int generation;
        const char *logged;
    } cases[] = {
        {{}, 2, "No SSAG device was found"},
        {{other}, 2, "No SSAG device was found"},
        {{other, ssag("USB\\VID_1856&PID_0012&REV_0001", "2.1")}, 2, "SSAG driver version is 2.1"},
        {{ssag("USB\\VID_1856&PID_0011", "3")}, 4, "Found SSAG device USB\\VID_1856&PID_0011"},
        {{ssag("USB\\VID_1856&PID_0012", "4.0.0.1")}, 4, "SSAG driver version is 4.0.0.1"},
        {{ssag("USB\\VID_1856&PID_0012", "")}, 2, "SSAG driver version is"},
        {{ssag("USB\\VID_1856&PID_0012", "abc")}, 2, "SSAG driver version is abc"},
        {{ssag("USB\\VID_1856&PID_0012", std::nullopt)}, 2, "SSAG failed to get {36fc9e60}\\0003 driver property value"},
        {{qor::UsbPresentDevice{"USB\\VID_1856&PID_0012", std::nullopt, std::nullopt}}, 2,
         "SSAG failed to get SDRP_DRIVER registry property for SSAG"},
        // Only the first camera found is asked.
        {{ssag("USB\\VID_1856&PID_0012", "2.0"), ssag("USB\\VID_1856&PID_0011", "4.0")}, 2, "version is 2.0"},
    };
    for (const auto &c : cases)
    {
        // The log grows across the rows, and two rows in succession expect "No SSAG device was
        // found". Searching only the text added after this point keeps the second from passing on
        // the line the first one wrote.
        size_t before = ReadDebugLog().length();
        EXPECT_EQ(SsagDriverGeneration(c.devices), c.generation) << c.logged;
        EXPECT_TRUE(ReadDebugLog().Mid(before).Contains(c.logged)) << c.logged;
    }
}

// Adds the generation 2 fake to the empty device list of the base fixture. The driver under test
// reaches the same loaded library, so its calls appear in `fake` and the settings made through
// `set` act on it.
class SsagTest : public StarShootLoadTest
{
protected:
    void SetUp() override
    {
        StarShootLoadTest::SetUp();
        fake.Load("SSAGIFv2.dll");
        // Looks up a control function that only the fake exports, so the fake has to be loaded
        // first.
        set = Bind<void(int, int)>(fake.lib, "SSAGIFv2.dll", "fake_ssag_set");
    }
    FakeControl fake;
    // The first argument says whether the camera opens (0: it does not), the second how many polls
    // pass before a frame is ready.
    void (*set)(int, int) = nullptr;
};

TEST_F(SsagTest, ConnectsCapturesPulsesAndDisconnects)
{
    // Lets the code under test see the fixture's `interrupts` as the worker thread's requests; it
    // is zero here, so nothing is interrupted.
    WorkerInterruptScope scope(&interrupts);
    Camera_SSAGClass cam;
    ASSERT_FALSE(cam.Connect());
    // Calls() returns the calls logged since it was last read and empties the log. Each comparison
    // therefore covers just the steps after the previous one.
    EXPECT_EQ(fake.Calls(), "open v2;buffermode 0;");
    EXPECT_TRUE(ReadDebugLog().Contains("Loading SSAG dll SSAGIFv2.dll"));

    cam.PrepareCapture();
    // The default gain of 95 % is scaled to the library's range of 0 to 63: 95 x 63 / 100 = 59.85,
    // cut to 59.
    EXPECT_EQ(fake.Calls(), "program 0,0 1280x1024 gain 59;noise 0;");
    cam.GuideCameraGain = 100;
    usImage img;
    int64_t start = qor::SteadyMs();
    ASSERT_FALSE(cam.Capture(500, img, false));
    // Time is the fixture's manual clock, moved on by the sleeps of the driver. The bound is 400
    // and not 500 because the last part of the exposure is spent polling, and this fake has the
    // frame ready at once.
    EXPECT_GE(qor::SteadyMs() - start, 400);
    // Capture programs the camera again by itself, so the new gain (100 %, sent as 63) arrives
    // without another PrepareCapture. The buffer size is twice the pixel count: 2 x 1280 x 1024 =
    // 2621440.
    EXPECT_EQ(fake.Calls(), "program 0,0 1280x1024 gain 63;expose 500 0;getbuffer 2621440;");
    EXPECT_EQ(img.Size, wxSize(1280, 1024));
    // The fake's pixel at (x, y) is x + 3y, here 5 + 3 x 2 = 11. The far corner below gives 4348,
    // which would not survive being cut to eight bits.
    EXPECT_EQ(img.Pixel(5, 2), 11);
    EXPECT_EQ(img.Pixel(1279, 1023), 1279 + 3 * 1023);

    // The library takes pulse lengths in tens of milliseconds, cut down and held to at most 254:
    // 300 gives 30, 5 gives 0, 2549 gives 254, and 2550 would give 255 but is sent as 254.
    struct
    {
        int direction, ms;
        const char *call;
    } pulses[] = {{0, 300, "guide 64 30;"},   {1, 300, "guide 32 30;"},   {2, 300, "guide 16 30;"},
                  {3, 300, "guide 128 30;"},  {0, 2549, "guide 64 254;"}, {0, 2550, "guide 64 254;"},
                  {0, 9000, "guide 64 254;"}, {0, 5, "guide 64 0;"}};
    for (const auto &p : pulses)
    {
        start = qor::SteadyMs();
        EXPECT_FALSE(cam.ST4PulseGuideScope(p.direction, p.ms));
        EXPECT_EQ(fake.Calls(), p.call);
        // The wait follows the requested length plus 10 ms, not the value sent: the 9000 ms pulse
        // goes out as 254 and still holds the caller for at least 9010 ms.
        EXPECT_GE(qor::SteadyMs() - start, p.ms + 10);
    }
    // Directions run from 0 to 3. Values on either side are refused, and the empty call log below
    // shows that nothing reached the library.
    EXPECT_TRUE(cam.ST4PulseGuideScope(4, 300));
    EXPECT_TRUE(cam.ST4PulseGuideScope(-1, 300));
    EXPECT_EQ(fake.Calls(), "");

    EXPECT_FALSE(cam.Disconnect());
    EXPECT_EQ(fake.Calls(), "close;");
    EXPECT_TRUE(ReadDebugLog().Contains("Unloading SSAG DLL"));
    EXPECT_TRUE(cam.ST4PulseGuideScope(0, 100));
}

// Shows that the version in the device list decides which library is loaded, then that a camera
// which does not open fails with no box and can be tried again.
TEST_F(SsagTest, ANewerDriverLoadsTheFourthGenerationAndNoCameraFailsQuietly)
{
    FakeControl v4;
    v4.Load("SSAGIFv4.dll");
    // Overrides the empty list from SetUp; the fixture's TearDown restores the lister that was
    // there before both.
    qor::SetUsbDeviceLister([]() {
        return std::vector<qor::UsbPresentDevice>{{"USB\\VID_1856&PID_0012", std::string("key"), std::string("4.1")}};
    });
    qortest::MessageBoxAnswerer boxes;
    {
        Camera_SSAGClass cam;
        ASSERT_FALSE(cam.Connect());
        EXPECT_EQ(v4.Calls(), "open v4;buffermode 0;");
        cam.Disconnect();
        EXPECT_EQ(v4.Calls(), "close;");
    }
    // A first argument of 0 makes the fake refuse to open. The expected calls then end at "open
    // v4;", since the buffer mode is set only after a successful open.
    Bind<void(int, int)>(v4.lib, "SSAGIFv4.dll", "fake_ssag_set")(0, 0);
    Camera_SSAGClass cam;
    EXPECT_TRUE(cam.Connect());
    EXPECT_FALSE(cam.Connected);
    EXPECT_EQ(v4.Calls(), "open v4;");
    EXPECT_TRUE(boxes.messages.empty());
    // The library was let go: connecting again loads it again.
    EXPECT_TRUE(cam.Connect());
}

TEST_F(SsagTest, StopEndsTheExposureWithoutCallingTheLibraryAndTheDeadlineDisconnects)
{
    WorkerInterruptScope scope(&interrupts);
    Camera_SSAGClass cam;
    ASSERT_FALSE(cam.Connect());
    fake.Calls();
    usImage img;

    // The stop is already pending when Capture starts. The camera is still programmed and the
    // exposure begun, but no getbuffer follows and no abort call is made.
    interrupts = INTERRUPT_STOP;
    EXPECT_TRUE(cam.Capture(500, img, false));
    EXPECT_EQ(fake.Calls(), "program 0,0 1280x1024 gain 59;expose 500 0;");
    EXPECT_TRUE(ReadDebugLog().Contains("SSAG: StopExposure"));
    // A short exposure has no long sleep: the stop is seen while polling.
    set(1, 3);
    EXPECT_TRUE(cam.Capture(50, img, false));
    EXPECT_EQ(fake.Calls(), "program 0,0 1280x1024 gain 59;expose 50 0;");
    // A stop leaves the camera connected, unlike the missed deadline tested next.
    EXPECT_TRUE(cam.Connected);

    interrupts = 0;
    set(1, 1000000);
    // The deadline is the exposure plus this timeout, 500 + 5000 ms, which is where the 5500 below
    // comes from. The million polls set above keep the frame from arriving earlier.
    cam.SetTimeoutMs(5000);
    int64_t start = qor::SteadyMs();
    EXPECT_TRUE(cam.Capture(500, img, false));
    EXPECT_GE(qor::SteadyMs() - start, 5500);
    EXPECT_FALSE(cam.Connected);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_TRUE(g_alerts[0].StartsWith("Camera timeout during capture"));
}

// ---------------------------------------------------------------------------------------------
// StarShoot Planetary Imager & Autoguider.

class SspiagTest : public VendorCameraTest
{
protected:
    // The driver uses two libraries, one for the image and one for the guide port, so each gets
    // its own call log.
    void SetUp() override
    {
        VendorCameraTest::SetUp();
        fake.Load("astroDLLsspiag");
        guide.Load("SSPIAGCAM.dll");
    }
    FakeControl fake, guide;
};

// Each image pixel is the mean of a 10/30 checkerboard: 20, except the last corner, which has
// no neighbours to be smoothed with.
void ExpectSmoothedImageArea(const usImage &img)
{
    // A failed ASSERT returns from this helper only. The calling test carries on, which is
    // harmless as it reads nothing more from the image contents.
    ASSERT_EQ(img.Size, wxSize(752, 480));
    // Counts the mismatches so that a broken filter yields one failure with a number in it, not up
    // to 360959 separate ones.
    int wrong = 0;
    for (int i = 0; i < img.NPixels - 1; ++i)
        wrong += img.Pixels[i] != 20;
    EXPECT_EQ(wrong, 0);
}

TEST_F(SspiagTest, ConnectSendsItsSettingsEachWithAFrame)
{
    int64_t start = qor::SteadyMs();
    Camera_SSPIAGClass cam;
    ASSERT_FALSE(cam.Connect());
    // Each setting, and each of the two inits, is followed by reading a frame. The string pins the
    // order as well as the values, so moving one setting makes this fail.
    EXPECT_EQ(fake.Calls(), "devname SSPIA-0;open;init;frame;init;frame;ReadMode 0,0,1,1;frame;BlackOffset 5;frame;"
                            "BlackCalibration 0;frame;RowNoiseConstant 10;frame;RowNoiseReductionMethod 1;frame;"
                            "AEC_enable 0;frame;AGC_enable 0;frame;LongExpMode 1;frame;setQHY5VGlobalGain 60;frame;");
    // An exact figure, possible because the manual clock moves only by what the driver and its
    // library wait.
    EXPECT_EQ(qor::SteadyMs() - start, 100);
    cam.Disconnect();

    // An argument of 0 makes the fake's open fail; unlike the Autoguider, this driver reports that
    // in a box.
    Bind<void(int)>(fake.lib, "astroDLLsspiag", "fake_sspiag_set")(0);
    qortest::MessageBoxAnswerer boxes;
    EXPECT_TRUE(cam.Connect());
    EXPECT_FALSE(cam.Connected);
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0], "Failed to open the camera");
    EXPECT_EQ(boxes.captions[0], "Error");
}

TEST_F(SspiagTest, CaptureSendsExposureOrGainAndSmoothsTheCorrectedImageArea)
{
    WorkerInterruptScope scope(&interrupts);
    Camera_SSPIAGClass cam;
    ASSERT_FALSE(cam.Connect());
    // Discards the calls made by the connect so that the next comparison holds the capture alone.
    fake.Calls();
    usImage img;

    // The first capture sends only the exposure; the gain (95 %, not 60) waits for the next. A
    // frame taken without correction (a dark) is kept as read: the checkerboard.
    ASSERT_FALSE(cam.Capture(500, img, false));
    EXPECT_EQ(fake.Calls(), "setLongExpTime 500;frame;");
    ASSERT_EQ(img.Size, wxSize(752, 480));
    // Neighbours of the untouched checkerboard are 10 and 30, hence a difference of 20. The
    // absolute value leaves open which of the two comes first.
    EXPECT_EQ(std::abs(img.Pixels[0] - img.Pixels[1]), 20);
    ASSERT_FALSE(cam.Capture(500, img, true));
    // The duration is unchanged, so the capture has room for the gain: 95 % becomes 59, replacing
    // the 60 from the connect.
    EXPECT_EQ(fake.Calls(), "setQHY5VGlobalGain 59;frame;");
    ExpectSmoothedImageArea(img);
    ASSERT_FALSE(cam.Capture(500, img, false));
    // With duration and gain both up to date, only the frame read remains.
    EXPECT_EQ(fake.Calls(), "frame;");
    EXPECT_EQ(img.ExposureMs, 500);
}

TEST_F(SspiagTest, PulsesGoToTheGuidePortLibrary)
{
    WorkerInterruptScope scope(&interrupts);
    Camera_SSPIAGClass cam;
    ASSERT_FALSE(cam.Connect());
    // Indexed by direction 0 to 3. Lengths are in tens of milliseconds as for the Autoguider, and
    // the 3000 ms pulse further down is held to 254.
    const char *calls[] = {"guide QHY5V-0 64 30;", "guide QHY5V-0 32 30;", "guide QHY5V-0 16 30;",
                           "guide QHY5V-0 128 30;"};
    for (int d = 0; d < 4; ++d)
    {
        int64_t start = qor::SteadyMs();
        EXPECT_FALSE(cam.ST4PulseGuideScope(d, 300));
        EXPECT_EQ(guide.Calls(), calls[d]);
        EXPECT_GE(qor::SteadyMs() - start, 310);
    }
    EXPECT_FALSE(cam.ST4PulseGuideScope(1, 3000));
    EXPECT_EQ(guide.Calls(), "guide QHY5V-0 32 254;");
    EXPECT_TRUE(cam.ST4PulseGuideScope(4, 300));
    EXPECT_EQ(guide.Calls(), "");
    cam.Disconnect();
    EXPECT_TRUE(cam.ST4PulseGuideScope(0, 300));
}

// ---------------------------------------------------------------------------------------------
// SAC4-2.

class Sac42Test : public VendorCameraTest
{
protected:
    void SetUp() override
    {
        VendorCameraTest::SetUp();
        fake.Load("FcApi.dll");
        set = Bind<void(int, int)>(fake.lib, "FcApi.dll", "fake_fcapi_set");
    }
    FakeControl fake;
    // The first argument is the result of the library's start (nonzero fails), the second the
    // number of the frame that fails, counted from 1; 0 lets them all succeed.
    void (*set)(int, int) = nullptr;
};

TEST_F(Sac42Test, LongExposuresAreSummedFromFramesOfTwoSeconds)
{
    Camera_SAC42Class cam;
    ASSERT_FALSE(cam.Connect());
    // Connecting starts with gain 60. PrepareCapture later turns 50 % into 31 without a library
    // call of its own; the value travels with the next frames.
    EXPECT_EQ(fake.Calls(), "init SAC4-2 camera gain 60,60,60;bw 1;stopview;");
    cam.GuideCameraGain = 50;
    cam.PrepareCapture();

    usImage img;
    ASSERT_FALSE(cam.Capture(4500, img, false));
    // 4500 ms is split into 2000 + 2000 + 500, so the last frame only covers what is left.
    EXPECT_EQ(fake.Calls(), "frame 2000 1280x1024 gain 31;frame 2000 1280x1024 gain 31;frame 500 1280x1024 gain 31;");
    // Frames of 1, 2 and 3.
    EXPECT_EQ(*std::min_element(img.Pixels, img.Pixels + img.NPixels), 6);
    // With the minimum and the maximum both 6, every pixel is the sum 1 + 2 + 3.
    EXPECT_EQ(*std::max_element(img.Pixels, img.Pixels + img.NPixels), 6);
    EXPECT_EQ(img.ExposureMs, 4500);

    // No exposure takes no frame and gives a black image.
    ASSERT_FALSE(cam.Capture(0, img, false));
    EXPECT_EQ(fake.Calls(), "");
    EXPECT_EQ(*std::max_element(img.Pixels, img.Pixels + img.NPixels), 0);

    cam.Disconnect();
    EXPECT_EQ(fake.Calls(), "uninit;");
}

TEST_F(Sac42Test, AFailedFrameDisconnectsAndAFailedStartIsReported)
{
    set(0, 2);
    Camera_SAC42Class cam;
    ASSERT_FALSE(cam.Connect());
    fake.Calls();
    usImage img;
    EXPECT_TRUE(cam.Capture(4500, img, false));
    // The second frame fails, so the third is never asked for, and the uninit comes from the
    // driver disconnecting itself. The gain is still the connect's 60 because PrepareCapture was
    // not called.
    EXPECT_EQ(fake.Calls(), "frame 2000 1280x1024 gain 60;frame 2000 1280x1024 gain 60;uninit;");
    EXPECT_FALSE(cam.Connected);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_TRUE(g_alerts[0].StartsWith("Error capturing data from camera\n"));

    set(3, 0);
    qortest::MessageBoxAnswerer boxes;
    EXPECT_TRUE(cam.Connect());
    EXPECT_FALSE(cam.Connected);
    // A failed start is still followed by an uninit, which the fake logs as "uninit none".
    EXPECT_EQ(fake.Calls(), "init SAC4-2 camera gain 60,60,60;uninit none;");
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0], "Error connecting to SAC4-2");
}

// ---------------------------------------------------------------------------------------------
// StarShoot DSCI.

class DsciTest : public VendorCameraTest
{
protected:
    void SetUp() override
    {
        VendorCameraTest::SetUp();
        fake.Load("DSCI");
        set = Bind<void(int, int, int, int)>(fake.lib, "DSCI", "fake_dsci_set");
        fail = Bind<void(int, int, int)>(fake.lib, "DSCI", "fake_dsci_fail");
    }
    FakeControl fake;
    // Arguments are whether the camera opens, its frame width and height, and the polls before an
    // exposure is finished.
    void (*set)(int, int, int, int) = nullptr;
    // Nonzero arguments fail, in order, the register, the start of the exposure and a later step
    // of the capture.
    void (*fail)(int, int, int) = nullptr;
};

TEST_F(DsciTest, TheRegisterIsSentWhenTheDurationChanges)
{
    Camera_StarShootDSCIClass cam;
    ASSERT_FALSE(cam.Connect());
    EXPECT_EQ(fake.Calls(), "open;");
    usImage img;
    ASSERT_FALSE(cam.Capture(999, img, false));
    // The first value is the duration and the third the scaled gain. The twelfth is 0 at 999 ms
    // and 1 at 1000 ms, which is why the test uses those two durations.
    EXPECT_EQ(fake.Calls(), "register 999,0,59,120,1,0,0,0,0,0,0,0,0,0;expose 1;");
    ASSERT_FALSE(cam.Capture(999, img, false));
    EXPECT_EQ(fake.Calls(), "expose 1;");
    cam.GuideCameraGain = 100;
    ASSERT_FALSE(cam.Capture(1000, img, false));
    EXPECT_EQ(fake.Calls(), "register 1000,0,63,120,1,0,0,0,0,0,0,1,0,0;expose 1;");
    EXPECT_TRUE(g_alerts.empty());
}

TEST_F(DsciTest, ASizeNoSensorHasFailsTheConnect)
{
    // One side is impossible in each size while the other is plausible, so a check that looked at
    // a single side would let one of them through.
    for (wxSize size : {wxSize(0, 582), wxSize(752, -1), wxSize(32769, 582)})
    {
        set(1, size.GetWidth(), size.GetHeight(), 0);
        qortest::MessageBoxAnswerer boxes;
        Camera_StarShootDSCIClass cam;
        EXPECT_TRUE(cam.Connect());
        EXPECT_FALSE(cam.Connected);
        EXPECT_FALSE(cam.LibraryLoaded());
        EXPECT_EQ(boxes.messages, std::vector<wxString>{"The camera reported a frame size it cannot have."});
    }
}

TEST_F(DsciTest, TheImageIsTheCamerasFrameStretchedToSquarePixels)
{
    set(1, 752, 582, 5);
    Camera_StarShootDSCIClass cam;
    ASSERT_FALSE(cam.Connect());
    usImage img;
    int64_t start = qor::SteadyMs();
    ASSERT_FALSE(cam.Capture(500, img, false));
    // The sleep through the exposure, then five polls.
    EXPECT_EQ(qor::SteadyMs() - start, 400 + 5 * 20);
    // The width grows by about 4 % and the height stays: 752 becomes 782, and 640 in the second
    // half becomes 666.
    EXPECT_EQ(img.Size, wxSize(782, 582));
    EXPECT_EQ(cam.FullSize, wxSize(782, 582));
    cam.Disconnect();

    set(1, 640, 480, 0);
    ASSERT_FALSE(cam.Connect());
    ASSERT_FALSE(cam.Capture(500, img, false));
    EXPECT_EQ(img.Size, wxSize(666, 480));
    // FullSize keeps the nominal 782 x 582 even though the image just captured is 666 x 480.
    EXPECT_EQ(cam.FullSize, wxSize(782, 582));
}

TEST_F(DsciTest, DarkIsSubtractedOnlyWhenAskedAndOnTheStretchedImage)
{
    Camera_StarShootDSCIClass cam;
    ASSERT_FALSE(cam.Connect());
    usImage plain;
    ASSERT_FALSE(cam.Capture(500, plain, false));

    // The dark has the stretched size, 782 x 582, and a hot pixel of 300 at (10, 10). A dark
    // applied before stretching would meet a frame of another width.
    AddHotPixelDark(cam, wxSize(782, 582), wxPoint(10, 10), 300);

    usImage img;
    ASSERT_FALSE(cam.Capture(500, img, false));
    EXPECT_EQ(img.Pixel(10, 10), plain.Pixel(10, 10));
    ASSERT_FALSE(cam.Capture(500, img, true));
    EXPECT_LT(img.Pixel(10, 10), plain.Pixel(10, 10));
}

TEST_F(DsciTest, FailuresOfTheCameraEndTheCapture)
{
    Camera_StarShootDSCIClass cam;
    ASSERT_FALSE(cam.Connect());
    fake.Calls();
    usImage img;

    fail(1, 0, 0);
    EXPECT_TRUE(cam.Capture(500, img, false));
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0], "Problem sending register to StarShoot");
    // The failed duration is sent again rather than taken as programmed.
    fail(0, 0, 0);
    ASSERT_FALSE(cam.Capture(500, img, false));
    // The log was not read after the failed capture, so it holds both attempts: two registers but
    // only one exposure.
    EXPECT_EQ(fake.Calls(), "register 500,0,59,120,1,0,0,0,0,0,0,0,0,0;register 500,0,59,120,1,0,0,0,0,0,0,0,0,0;"
                            "expose 1;");

    fail(0, 1, 0);
    EXPECT_TRUE(cam.Capture(500, img, false));
    ASSERT_EQ(g_alerts.size(), 2u);
    EXPECT_EQ(g_alerts[1], "Error starting exposure");

    fail(0, 0, 1);
    EXPECT_TRUE(cam.Capture(500, img, false));
    // A failure in the later step ends the capture without an alert and without disconnecting. The
    // count of three further down confirms it, the third being the timeout.
    EXPECT_TRUE(cam.Connected);
    cam.Disconnect();

    // A camera that never finishes its exposure fails the capture by the deadline.
    ASSERT_FALSE(cam.Connect());
    set(1, 752, 582, 1 << 30);
    cam.SetTimeoutMs(5000);
    int64_t start = qor::SteadyMs();
    EXPECT_TRUE(cam.Capture(500, img, false));
    EXPECT_GE(qor::SteadyMs() - start, 5500);
    EXPECT_FALSE(cam.Connected);
    ASSERT_EQ(g_alerts.size(), 3u);
    EXPECT_TRUE(g_alerts[2].StartsWith("Camera timeout during capture"));

    // A camera that does not open fails without a message.
    set(0, 752, 582, 0);
    qortest::MessageBoxAnswerer boxes;
    EXPECT_TRUE(cam.Connect());
    EXPECT_FALSE(cam.Connected);
    EXPECT_TRUE(boxes.messages.empty());
}

} // namespace
