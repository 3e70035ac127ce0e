/*
 * Tests the helpers that vendor camera drivers share, then the drivers themselves against fake
 * libraries that log the calls they receive. A test loads a fake, sets it up through extra
 * functions that only the fake exports, and connects the driver, in that order, because the driver
 * asks for its cameras while connecting. The fake's log is then compared as text, and reading it
 * empties it, so each comparison covers the steps since the last one. Time comes from a manual
 * clock that sleeping advances, which lets long exposures and deadlines be checked in exact
 * milliseconds. The driver operations return true for failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cameras/cam_atik.h"
#include "cameras/cam_qhy5ii.h"
#include "cameras/cam_zwo.h"
#include "cameras/camera.h"
#include "cameras/vendor_camera.h"
#include "core/clock.h"
#include "core/host_alert.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "platform/vendor_library.h"
#include "support/fixture.h"
#include "support/message_box_answerer.h"
#include "cameras/vendor_fixture.h"

namespace {

// The pattern's helpers, reached through a driver without a library.
class PatternCamera : public VendorCamera
{
public:
    using VendorCamera::CopyFrame;
    using VendorCamera::SleepThroughExposure;
    using VendorCamera::WaitForFrame;
    using VendorCamera::WaitResult;
    using GuideCamera::Capture;
    // Reports failure, since this class exists for its helpers and has no frame to give.
    bool CaptureFrame(int, usImage &, const wxRect &, bool) override { return true; }
    // Sets Connected without a library, so that the tests can see whether a helper leaves it alone
    // or disconnects the camera.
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
};

TEST(VendorPattern, GainAndDirectionMapping)
{
    // Percentages are scaled by 63/100 and cut, not rounded: 95 gives 59.85 and so 59, 50 gives
    // 31.5 and so 31, and 1 gives 0.
    const int gains[][2] = {{95, 59}, {100, 63}, {1, 0}, {50, 31}};
    for (const auto &g : gains)
        EXPECT_EQ(GainPercentTo63(g[0]), g[1]) << g[0];

    // The table is indexed by direction and swaps its last two entries, so returning the direction
    // itself instead of its code would be noticed.
    const int codes[4] = {0, 1, 3, 2};
    // A value that is not in the table. An invalid direction has to leave the output as it was,
    // which the last check can only tell with such a marker.
    int code = -7;
    for (int d = 0; d < 4; ++d)
    {
        EXPECT_FALSE(LibraryDirection(d, codes, code));
        EXPECT_EQ(code, codes[d]);
    }
    code = -7;
    EXPECT_TRUE(LibraryDirection(-1, codes, code));
    EXPECT_TRUE(LibraryDirection(4, codes, code));
    EXPECT_EQ(code, -7);
}

// Pins how the two interrupts differ during the sleep: a stop cancels the exposure, while a
// terminate ends the sleep without calling the driver's cancel.
TEST_F(VendorCameraTest, ExposureSleepCancelsOnStopButNotOnTerminate)
{
    PatternCamera cam;
    WorkerInterruptScope scope(&interrupts);
    int cancels = 0;
    auto cancel = [&]() { ++cancels; };

    int64_t start = qor::SteadyMs();
    EXPECT_FALSE(cam.SleepThroughExposure(900, cancel));
    EXPECT_EQ(qor::SteadyMs() - start, 900);
    // Sleeping for zero returns at once and successfully, as the unchanged clock reading shows.
    EXPECT_FALSE(cam.SleepThroughExposure(0, cancel));
    EXPECT_EQ(qor::SteadyMs() - start, 900);

    interrupts = INTERRUPT_STOP;
    EXPECT_TRUE(cam.SleepThroughExposure(900, cancel));
    EXPECT_EQ(cancels, 1);
    // With both requests set the terminate wins: the sleep is still reported as interrupted, but
    // the cancel count stays at 1.
    interrupts = INTERRUPT_STOP | INTERRUPT_TERMINATE;
    EXPECT_TRUE(cam.SleepThroughExposure(900, cancel));
    EXPECT_EQ(cancels, 1);
}

// Covers each way out of the polling loop. Only the missed deadline disconnects the camera and
// raises an alert; the other failures leave both to the caller.
TEST_F(VendorCameraTest, FrameWaitEndsOnReadyErrorInterruptAndDeadline)
{
    PatternCamera cam;
    cam.Connect();
    WorkerInterruptScope scope(&interrupts);
    using R = PatternCamera::WaitResult;

    int polls = 0;
    // The poll's answer follows one convention: 0 is ready, a positive value means not yet, and a
    // negative one is an error. Here the third poll is the first to give 0.
    auto readyAfter3 = [&]() { return ++polls < 3 ? 1 : 0; };
    // The answer to a stop request: false goes on waiting, true gives up.
    auto keepWaiting = []() { return false; };
    EXPECT_EQ(cam.WaitForFrame(ExposureWatchdog(0, 5000), 100, readyAfter3, keepWaiting), R::Ready);
    EXPECT_EQ(polls, 3);

    // A library error is a failure, never a ready frame.
    EXPECT_EQ(cam.WaitForFrame(ExposureWatchdog(0, 5000), 100, []() { return -1; }, keepWaiting), R::Failed);

    // A stop goes to the driver, which may go on waiting; a terminate ends at once.
    interrupts = INTERRUPT_STOP;
    int cancels = 0;
    polls = 0;
    EXPECT_EQ(cam.WaitForFrame(ExposureWatchdog(0, 5000), 100, readyAfter3, [&]() { return ++cancels > 5; }),
              R::Ready);
    // Three polls and three questions about the stop: the interrupt is looked at before every
    // poll, including the one that finds the frame.
    EXPECT_EQ(cancels, 3);
    EXPECT_EQ(cam.WaitForFrame(ExposureWatchdog(0, 5000), 100, []() { return 1; }, []() { return true; }), R::Failed);
    interrupts = INTERRUPT_TERMINATE;
    // `polls` already stands at 3, so the next poll would report a ready frame. The wait fails
    // nevertheless, because the terminate is seen before the library is asked.
    EXPECT_EQ(cam.WaitForFrame(ExposureWatchdog(0, 5000), 100, readyAfter3, []() { return true; }), R::Failed);
    EXPECT_TRUE(cam.Connected);
    EXPECT_TRUE(g_alerts.empty());

    interrupts = 0;
    bool before = false;
    // The poll never becomes ready, so only the deadline can end this. The extra callback runs on
    // a timeout, giving a driver the chance to act on it.
    EXPECT_EQ(cam.WaitForFrame(ExposureWatchdog(1000, 5000), 100, []() { return 1; }, keepWaiting,
                               [&]() { before = true; }),
              R::TimedOut);
    EXPECT_TRUE(before);
    EXPECT_FALSE(cam.Connected);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_TRUE(g_alerts[0].StartsWith("Camera timeout during capture"));
}

TEST(VendorPattern, FrameCopyPlacesTheSubframe)
{
    usImage img;
    ASSERT_FALSE(img.Init(6, 4));
    // Three rows of eight bytes. Filled with index + 1, the byte at column x and row y is 8y + x +
    // 1, so (1, 1) holds 10 and (2, 2) holds 19.
    std::vector<unsigned char> buffer(8 * 3);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = (unsigned char)(i + 1);
    // A value that occurs nowhere in the buffer, so that the zeros expected outside the subframe
    // prove that the copy cleared the image.
    std::fill(img.Pixels, img.Pixels + img.NPixels, 999);
    // A 2 x 2 subframe at (3, 1) read from column 1, row 1 of an 8-wide buffer.
    PatternCamera::CopyFrame(img, wxRect(3, 1, 2, 2), buffer.data(), 8, wxPoint(1, 1));
    EXPECT_EQ(img.Subframe, wxRect(3, 1, 2, 2));
    EXPECT_EQ(img.Pixel(3, 1), 10);
    EXPECT_EQ(img.Pixel(4, 1), 11);
    EXPECT_EQ(img.Pixel(3, 2), 18);
    EXPECT_EQ(img.Pixel(4, 2), 19);
    EXPECT_EQ(img.Pixel(0, 0), 0);
    EXPECT_EQ(img.Pixel(5, 3), 0);

    std::vector<unsigned short> words(24);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = (unsigned short)(1000 + i);
    // The same call with 16-bit data and an empty rectangle, which means the whole frame. It must
    // also reset the Subframe left by the copy before; the last pixel is 1000 + 23.
    PatternCamera::CopyFrame(img, wxRect(), words.data(), 6, wxPoint());
    EXPECT_TRUE(img.Subframe.IsEmpty());
    EXPECT_EQ(img.Pixel(0, 0), 1000);
    EXPECT_EQ(img.Pixel(5, 3), 1023);
}

// ---------------------------------------------------------------------------------------------
// What every driver promises, through its fake library.

struct DriverCase
{
    // The text given to CameraFactory, and what a failing test prints for its row.
    const char *choice;
    // The library name as the driver asks for it, with or without an extension. The test names are
    // made from it too, so no two rows may share one.
    const char *library;
    // Makes the fake offer one camera, of this size.
    std::function<void(qor::VendorLibrary &)> oneCamera;
    wxSize size;
    const char *caption;
    // The messages shown; null where the driver fails without one.
    const char *cannotLoad;
    const char *firstEntryMissing; // with a library that exports nothing
    const char *laterEntryMissing; // with one that lacks a later entry,
    // Checked in the debug log even for rows without a message, so that a silent failure still
    // leaves a trace naming the entry.
    const char *laterEntry;        // this one, which the debug log names
    // The calls of a pulse in each direction north, south, east, west.
    std::vector<std::string> pulses;
    bool pulseWaits; // the driver waits for the pulse's end
    // A pulse in an invalid direction: refused without a call, or these calls and success.
    const char *invalidPulse = nullptr;
};

// Returns a setup function for either Atik library. The name is captured by value, since the
// function is stored in the table and runs long after this call has returned.
std::function<void(qor::VendorLibrary &)> AtikCamera(const std::string &library)
{
    return [library](qor::VendorLibrary &lib) {
        Bind<void(int, const char *, int)>(lib, library, "fake_artemis_add_device")(3, "Atik 16IC", 1);
    };
}

// The length is in tens of milliseconds and goes into the third number for north and south and
// into the second for east and west; the other one is -1.
std::vector<std::string> QhyPulses()
{
    return {"guide 32 -1 30;", "guide 64 -1 30;", "guide 16 30 -1;", "guide 128 30 -1;"};
}

const std::vector<DriverCase> &DriverCases()
{
    // Built on first use and kept for the whole run, so the reference returned stays valid. The
    // pulse texts show how the libraries differ: some are told a length, 300 or 30 for the same
    // 300 ms, while others get an on call and an off call and depend on the driver to time the
    // gap.
    static const std::vector<DriverCase> cases = {
        {"ZWO ASI Camera", "ASICamera2.dll",
         [](qor::VendorLibrary &lib) {
             // The last argument is 0 for a camera whose properties can be read.
             Bind<void(const char *, int, int, int)>(lib, "ASICamera2.dll", "fake_asi_add_camera")("ASI120MM", 1000,
                                                                                                 750, 0);
         },
         wxSize(1000, 750), "Error", "Could not load DLL ASICamera2.dll",
         "Function ASIGetNumOfConnectedCameras was not found in ASICamera2.dll",
         "Function ASIPulseGuideOff was not found in ASICamera2.dll", "ASIPulseGuideOff",
         {"on 0;off 0;", "on 1;off 1;", "on 2;off 2;", "on 3;off 3;"}, true},
        {"Atik 16 series, mono", "ArtemisCCD.dll", AtikCamera("ArtemisCCD.dll"), wxSize(1000, 750),
         "DLL error",
         "Cannot load Artemis DLL", "Cannot load Artemis DLL", "Cannot load Artemis DLL", "ArtemisSetCooling",
         {"pulse 0 300;", "pulse 1 300;", "pulse 3 300;", "pulse 2 300;"}, false},
        {"Atik Gen3, color", "ArtemisHSC.dll", AtikCamera("ArtemisHSC.dll"), wxSize(1000, 750),
         "DLL error",
         "Cannot load Artemis DLL", "Cannot load Artemis DLL", "Cannot load Artemis DLL", "ArtemisSetCooling",
         {"pulse 0 300;", "pulse 1 300;", "pulse 3 300;", "pulse 2 300;"}, false},
        {"QHY 5-II", "qhy5IIdll", [](qor::VendorLibrary &) {}, wxSize(1280, 1024), "Error",
         "Cannot load camera dll qhy5IIdll.dll", "Camera DLL missing entry openUSB",
         "Camera DLL missing entry GuideCommand", "GuideCommand", QhyPulses(), true},
        {"QHY 5L-II", "qhy5LIIdll", [](qor::VendorLibrary &) {}, wxSize(1280, 960), "Error",
         "Cannot load camera dll qhy5LIIdll.dll", "Camera DLL missing entry openUSB",
         "Camera DLL missing entry GuideCommand", "GuideCommand", QhyPulses(), true},
        {"i-Nova PLC-M", "DICAMSDK.dll", [](qor::VendorLibrary &) {}, wxSize(1280, 1024), "Error",
         "Could not load DLL DICAMSDK.dll", "Function ordinal 4 was not found in DICAMSDK.dll",
         "Function DSCameraGrabFrame was not found in DICAMSDK.dll", "DSCameraGrabFrame",
         {"relays 0x2;relays 0;", "relays 0x4;relays 0;", "relays 0x8;relays 0;", "relays 0x1;relays 0;"}, true},
        {"CCD Labs Q-Guider", "CMOSDLL.dll", [](qor::VendorLibrary &) {}, wxSize(1280, 1024), "Error",
         "Could not load DLL CMOSDLL.dll", "Function openUSB was not found in CMOSDLL.dll",
         "Function GuideCommand was not found in CMOSDLL.dll", "GuideCommand",
         {"guide 0x40 30;", "guide 0x20 30;", "guide 0x10 30;", "guide 0x80 30;"}, true},
        {"Fishcamp Starfish", "fcStarfish", [](qor::VendorLibrary &) {}, wxSize(1280, 1024), "Error",
         nullptr, nullptr, nullptr, "fcUsb_cmd_pulseRelay",
         {"pulse 1 0 300 0 0;", "pulse 1 1 300 0 0;", "pulse 1 3 300 0 0;", "pulse 1 2 300 0 0;"}, false},
        {"Starlight Xpress SXV", "SXUSB.dll",
         [](qor::VendorLibrary &lib) {
             Bind<void(int, int, int, float, float, int)>(lib, "SXUSB.dll", "fake_sxusb_add_camera")(9, 1000, 750,
                                                                                                     6.45f, 6.45f, 0);
         },
         wxSize(1000, 750), "Error", nullptr, nullptr, nullptr, "sxSetSTAR2000",
         {"star2000 2;star2000 0;", "star2000 4;star2000 0;", "star2000 8;star2000 0;", "star2000 1;star2000 0;"},
         true, "star2000 0;star2000 0;"},
    };
    return cases;
}

// GoogleTest finds this by its argument type and uses it to print a row; otherwise it would show
// the bytes of the struct.
void PrintTo(const DriverCase &c, std::ostream *os)
{
    *os << c.choice;
}

// Joins the vendor fixture with a table row, so each TEST_P below runs once for each driver.
class VendorDriverTest : public VendorCameraTest, public ::testing::WithParamInterface<DriverCase>
{
};

TEST_P(VendorDriverTest, LoadFailuresNameTheLibraryOrItsFirstMissingEntry)
{
    const DriverCase &c = GetParam();
    struct
    {
        std::string folder;
        const char *message;
    } loads[] = {{TempDir().ToStdString(), c.cannotLoad},
                 {FAKES + "/empty", c.firstEntryMissing},
                 {FAKES + "/partial", c.laterEntryMissing}};
    // The log must not hold the entry's name yet, or the same search at the end would prove
    // nothing.
    EXPECT_FALSE(ReadDebugLog().Contains(c.laterEntry));
    for (const auto &l : loads)
    {
        UseLibraries(l.folder);
        qortest::MessageBoxAnswerer boxes;
        std::unique_ptr<GuideCamera> cam(CameraFactory(c.choice));
        EXPECT_TRUE(cam->Connect()) << l.folder;
        EXPECT_FALSE(cam->Connected);
        // A driver without a message has to be silent in both ways, with neither a box nor an
        // alert.
        if (!l.message)
        {
            EXPECT_TRUE(boxes.messages.empty()) << l.folder;
            EXPECT_TRUE(g_alerts.empty()) << l.folder;
        }
        else
        {
            ASSERT_EQ(boxes.messages.size(), 1u) << l.folder;
            EXPECT_EQ(boxes.messages[0], l.message);
            EXPECT_EQ(boxes.captions[0], c.caption);
        }
        // Nothing is left bound: a pulse or capture is refused, not sent.
        usImage img;
        EXPECT_TRUE(cam->ST4PulseGuideScope(0, 100));
        EXPECT_TRUE(cam->Capture(100, img, false));
        EXPECT_FALSE(cam->Disconnect());
    }
    EXPECT_TRUE(ReadDebugLog().Contains(c.laterEntry));
}

TEST_P(VendorDriverTest, ConnectsCapturesPulsesAndDisconnects)
{
    const DriverCase &c = GetParam();
    FakeControl fake;
    fake.Load(c.library);
    // Has to come before Connect, which looks for cameras; for fakes that offer a camera by
    // themselves it does nothing.
    c.oneCamera(fake.lib);
    WorkerInterruptScope scope(&interrupts);

    std::unique_ptr<GuideCamera> cam(CameraFactory(c.choice));
    ASSERT_FALSE(cam->Connect());
    EXPECT_TRUE(cam->Connected);
    EXPECT_EQ(cam->FullSize, c.size);
    EXPECT_TRUE(cam->HasGuideOutput);
    EXPECT_TRUE(cam->ST4HasNonGuiMove());
    EXPECT_TRUE(cam->HasNonGuiCapture());

    usImage img;
    ASSERT_FALSE(cam->Capture(500, img, true));
    EXPECT_EQ(img.Size, c.size);
    EXPECT_EQ(img.ExposureMs, 500);
    EXPECT_TRUE(cam->Connected);

    // Drops the calls of connect and capture, which differ by driver, so that the pulse
    // comparisons start from an empty log.
    fake.Calls();
    for (int d = 0; d < 4; ++d)
    {
        int64_t start = qor::SteadyMs();
        EXPECT_FALSE(cam->ST4PulseGuideScope(d, 300)) << d;
        EXPECT_EQ(fake.Calls(), c.pulses[(size_t)d]) << d;
        // Compares two truths, so it fails in both directions: for a driver that should wait and
        // does not, and for one that should return at once but blocks.
        EXPECT_EQ(qor::SteadyMs() - start >= 300, c.pulseWaits);
    }
    // Both sides of the valid range 0 to 3. Most rows refuse without a call; the row with an
    // invalidPulse text must instead succeed, send those calls and wait out the pulse.
    for (int invalid : {-1, 4})
    {
        int64_t start = qor::SteadyMs();
        EXPECT_EQ(cam->ST4PulseGuideScope(invalid, 300), c.invalidPulse == nullptr) << invalid;
        EXPECT_EQ(fake.Calls(), c.invalidPulse ? c.invalidPulse : "") << invalid;
        EXPECT_EQ(qor::SteadyMs() - start >= 300, c.invalidPulse != nullptr) << invalid;
    }

    EXPECT_FALSE(cam->Disconnect());
    EXPECT_FALSE(cam->Connected);
    // After the disconnect a valid direction is refused as well, since there is no library left to
    // send it to.
    EXPECT_TRUE(cam->ST4PulseGuideScope(0, 100));
    EXPECT_TRUE(g_alerts.empty());
}

INSTANTIATE_TEST_SUITE_P(Drivers, VendorDriverTest, ::testing::ValuesIn(DriverCases()),
                         [](const ::testing::TestParamInfo<DriverCase> &info) {
                             // Names the test after the library up to the first dot, as GoogleTest
                             // allows no dots in names: "ASICamera2.dll" becomes "ASICamera2".
                             // Without a dot, find gives npos and the whole name is kept.
                             std::string name = info.param.library;
                             return name.substr(0, name.find('.'));
                         });

// ---------------------------------------------------------------------------------------------
// ZWO's own rules.

TEST(ZwoRegion, AlignedToThirtyTwoAndKeptInsideTheSensor)
{
    struct
    {
        // One axis at a time: the wanted stretch, the sensor's length, and the region to be read.
        // Starts go down and ends go up to a multiple of 32, so 40 + 20 covers 32 to 64. In the
        // last row, 10 + 985 would need 0 to 1024, more than the 1000 there are.
        int start, size, sensor, wantStart, wantSize;
    } cases[] = {
        {40, 20, 1000, 32, 32},   // 32..64, read from offset 8
        {64, 32, 1000, 64, 32},   // already aligned
        {980, 20, 1000, 936, 64}, // aligned end 1024 passes the edge: moved back to end at 1000
        {0, 1000, 1000, 0, 1000}, // no aligned region fits: the whole axis
        {10, 985, 1000, 0, 1000},
    };
    for (const auto &c : cases)
    {
        AsiAxis a = AsiRegionAxis(c.start, c.size, c.sensor);
        EXPECT_EQ(a.start, c.wantStart) << c.start << "+" << c.size;
        EXPECT_EQ(a.size, c.wantSize) << c.start << "+" << c.size;
        // These three hold for every row whatever the exact numbers: the region stays on the
        // sensor, and it covers all that was asked for.
        EXPECT_LE(a.start + a.size, c.sensor);
        EXPECT_LE(a.start, c.start);
        EXPECT_GE(a.start + a.size, c.start + c.size);
    }
}

// Besides loading the fake, this ties its waiting to the manual clock, so that time spent inside
// the library counts towards the driver's deadline.
class ZwoTest : public VendorCameraTest
{
protected:
    void SetUp() override
    {
        VendorCameraTest::SetUp();
        fake.Load("ASICamera2.dll");
        addCamera = Bind<void(const char *, int, int, int)>(fake.lib, "ASICamera2.dll", "fake_asi_add_camera");
        setGain = Bind<void(long, long, int)>(fake.lib, "ASICamera2.dll", "fake_asi_set_gain");
        delayFrames = Bind<void(int)>(fake.lib, "ASICamera2.dll", "fake_asi_delay_frames");
        // Set before the hook is installed, because PassTime uses it without a check.
        s_clock = &clock;
        Bind<void(void (*)(int))>(fake.lib, "ASICamera2.dll", "fake_asi_set_wait_hook")(&PassTime);
    }
    void TearDown() override
    {
        // The hook goes first and the pointer after it. In the other order, a wait in between
        // would go through a null pointer, and leaving the hook in place would keep a path to a
        // clock that ends with this fixture.
        Bind<void(void (*)(int))>(fake.lib, "ASICamera2.dll", "fake_asi_set_wait_hook")(nullptr);
        s_clock = nullptr;
        VendorCameraTest::TearDown();
    }
    // Static because the fake takes a plain function pointer, which cannot carry an object; the
    // clock is therefore reached through a static pointer.
    static void PassTime(int ms) { s_clock->Advance(ms); }
    static qor::ManualClock *s_clock;

    // The fake's frame byte at a sensor position.
    static unsigned short Pattern(int x, int y) { return (unsigned short)((x + 3 * y) & 0xFF); }

    FakeControl fake;
    // Name, width, height, and whether reading the camera's properties fails (nonzero: it does).
    // Cameras get their index in the order they are added.
    void (*addCamera)(const char *, int, int, int) = nullptr;
    // The first two arguments are the lowest and highest gain of the control.
    void (*setGain)(long, long, int) = nullptr;
    // How many waits pass without a frame; -1 means that none ever comes.
    void (*delayFrames)(int) = nullptr;
};

qor::ManualClock *ZwoTest::s_clock = nullptr;

TEST_F(ZwoTest, ChoiceOpensTheSdkIndexOfTheListedCamera)
{
    // Takes index 0 but cannot be read, so the list offered has one camera whose SDK index is 1.
    // Using the position in that list would open the wrong one.
    addCamera("broken", 1000, 750, 1);
    addCamera("ASI290MM", 1936, 1096, 0);
    Camera_ZWO cam;
    ASSERT_FALSE(cam.Connect());
    EXPECT_EQ(cam.Name, "ASI290MM");
    EXPECT_EQ(cam.FullSize, wxSize(1936, 1096));
    EXPECT_DOUBLE_EQ(cam.PixelSize, 3.75);
    // Stored because reading the log empties it, and two checks need the same text.
    std::string calls = fake.Calls();
    EXPECT_NE(calls.find("open 1;"), std::string::npos) << calls;
    // Bandwidth at its minimum, then the full frame.
    EXPECT_NE(calls.find("set 6=40;start 0,0;format 1936x1096 bin 1 type 3;"), std::string::npos) << calls;
    cam.Disconnect();
    // Closed by the same index it was opened with.
    EXPECT_EQ(fake.Calls(), "close 1;");
}

TEST_F(ZwoTest, SeveralCamerasAreOfferedInAChoiceDialog)
{
    // Two readable cameras, so unlike the test before, the driver has to ask which one is meant.
    addCamera("ASI120MM", 1280, 960, 0);
    addCamera("ASI290MM", 1936, 1096, 0);
    qortest::MessageBoxAnswerer dialogs; // answers OK with the first entry chosen
    Camera_ZWO cam;
    ASSERT_FALSE(cam.Connect());
    ASSERT_EQ(dialogs.captions.size(), 1u);
    EXPECT_EQ(dialogs.captions[0], "Camera name");
    EXPECT_EQ(cam.Name, "ASI120MM");
    EXPECT_NE(fake.Calls().find("open 0;"), std::string::npos);
}

TEST_F(ZwoTest, EveryFailedConnectStepFailsWithItsMessageAndLetsTheLibraryGo)
{
    const char *noProperties = "Failed to get camera properties for ZWO ASI Camera.";
    struct
    {
        const char *name;
        // One number for each camera to add, nonzero if its properties cannot be read. An empty
        // list adds none.
        std::vector<int> propertiesFail;
        // The "huge" row uses 46341 because it is the smallest side whose square, 2147488281, no
        // longer fits a 32-bit signed integer. Each side looks harmless; only the product goes
        // wrong.
        wxSize size;
        const char *knob;
        const char *message;
        const char *calls; // after the connect's last call
    } cases[] = {
        {"no camera", {}, wxSize(640, 480), nullptr, "No ZWO cameras detected.", ""},
        {"unreadable", {1}, wxSize(640, 480), nullptr, noProperties, ""},
        // Sizes no sensor has are the library's fault: nothing is sized from them.
        {"negative width", {0}, wxSize(-64, 480), nullptr, noProperties, ""},
        {"zero height", {0}, wxSize(640, 0), nullptr, noProperties, ""},
        {"huge", {0}, wxSize(46341, 46341), nullptr, noProperties, ""},
        {"open fails", {0}, wxSize(640, 480), "open_fails", "Failed to open ZWO ASI Camera.", "open 0;"},
        {"no control count", {0}, wxSize(640, 480), "controls_fail", noProperties, "open 0;close 0;"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the fake between rows; cameras left from an earlier row would bring up the choice
        // dialog.
        fake.reset();
        for (int fails : c.propertiesFail)
            addCamera("x", c.size.GetWidth(), c.size.GetHeight(), fails);
        if (c.knob)
            fake.Knob(c.knob, 1);
        qortest::MessageBoxAnswerer boxes;
        Camera_ZWO cam;
        EXPECT_TRUE(cam.Connect());
        EXPECT_FALSE(cam.Connected);
        EXPECT_FALSE(cam.LibraryLoaded());
        // Shows that cleaning up matches what was achieved: a camera that failed to open is not
        // closed, while one that opened and then failed is.
        EXPECT_EQ(fake.Calls(), c.calls);
        ASSERT_EQ(boxes.messages.size(), 1u);
        EXPECT_EQ(boxes.messages[0], c.message);
        EXPECT_EQ(boxes.captions[0], "Error");
    }
}

TEST_F(ZwoTest, UnreadableControlsLeaveTheGainAloneAndLargerRecordsOverwriteNothing)
{
    addCamera("ASI120MM", 1280, 960, 0);
    // The controls cannot be read, yet the connect succeeds. The gain is an extra that the driver
    // gives up, not a condition for using the camera.
    fake.Knob("caps_fail", 1);
    {
        Camera_ZWO cam;
        ASSERT_FALSE(cam.Connect());
        EXPECT_FALSE(cam.HasGainControl);
        cam.Disconnect();
        EXPECT_FALSE(cam.LibraryLoaded());
    }
    // Switched off again so that the second half tests the record size alone.
    fake.Knob("caps_fail", 0);
    // A library whose records are larger fills 4 KB for each one it is given.
    fake.Knob("big_records", 1);
    Camera_ZWO cam;
    ASSERT_FALSE(cam.Connect());
    EXPECT_EQ(cam.Name, "ASI120MM");
    EXPECT_EQ(cam.FullSize, wxSize(1280, 960));
    EXPECT_TRUE(cam.HasGainControl);
    EXPECT_DOUBLE_EQ(cam.PixelSize, 3.75);
    cam.Disconnect();
}

TEST_F(ZwoTest, SubframeRegionGainAndExposure)
{
    addCamera("ASI120MM", 1000, 750, 0);
    // A gain range that does not start at zero: 95 % of the span from 10 to 110 is 10 + 95 = 105,
    // where scaling the maximum alone would give 104.
    setGain(10, 110, 1);
    WorkerInterruptScope scope(&interrupts);
    Camera_ZWO cam;
    // Without this, a capture would not be limited to the rectangle passed in.
    cam.UseSubframes = true;
    cam.GuideCameraGain = 95;
    ASSERT_FALSE(cam.Connect());
    fake.Calls();

    usImage img;
    ASSERT_FALSE(cam.Capture(500, img, wxRect(40, 100, 20, 10), false));
    std::string calls = fake.Calls();
    // The exposure goes to the library in microseconds: 500 ms is 500000.
    EXPECT_NE(calls.find("set 1=500000;"), std::string::npos) << calls;
    EXPECT_NE(calls.find("set 0=105;"), std::string::npos) << calls;
    // Columns 40 to 60 widen to 32 to 64 and rows 100 to 110 to 96 to 128, giving 32 x 32 at (32,
    // 96).
    EXPECT_NE(calls.find("format 32x32 bin 1 type 3;start 32,96;startvideo;"), std::string::npos) << calls;
    // The image reports the rectangle asked for, not the wider region read. The pixel checks below
    // then show that the offset of 8 columns and 4 rows is taken off again.
    EXPECT_EQ(img.Subframe, wxRect(40, 100, 20, 10));
    for (int y : {100, 109})
        for (int x : {40, 59})
            EXPECT_EQ(img.Pixel(x, y), Pattern(x, y)) << x << "," << y;
    EXPECT_EQ(img.Pixel(39, 100), 0);
    EXPECT_EQ(img.Pixel(40, 110), 0);

    // The same region and settings: video keeps running, nothing is programmed again.
    ASSERT_FALSE(cam.Capture(500, img, wxRect(40, 100, 20, 10), false));
    EXPECT_EQ(fake.Calls(), "");
    // Another start of the same size moves the region without a restart.
    ASSERT_FALSE(cam.Capture(500, img, wxRect(70, 100, 20, 10), false));
    // Columns 70 to 90 need 64 to 96: the size stays 32 x 32 and just the start differs, so the
    // video can keep running.
    EXPECT_EQ(fake.Calls(), "start 64,96;");
    // A star at the sensor's edge: the region stays inside it and the frame still comes.
    ASSERT_FALSE(cam.Capture(500, img, wxRect(985, 740, 15, 10), false));
    calls = fake.Calls();
    // Columns 985 to 1000 widen to 960 to 1024, which is 64 wide and is moved back to start at
    // 936. Rows 740 to 750 widen to 736 to 768 and move back to 718. A change of size needs the
    // video stopped first.
    EXPECT_EQ(calls, "stopvideo;format 64x32 bin 1 type 3;start 936,718;startvideo;");
    EXPECT_EQ(img.Pixel(999, 749), Pattern(999, 749));
    EXPECT_TRUE(cam.Connected);
    // The full frame again.
    ASSERT_FALSE(cam.Capture(500, img, false));
    EXPECT_EQ(fake.Calls(), "stopvideo;format 1000x750 bin 1 type 3;start 0,0;startvideo;");
    EXPECT_TRUE(img.Subframe.IsEmpty());
    EXPECT_EQ(img.Pixel(999, 749), Pattern(999, 749));
}

TEST_F(ZwoTest, StopDuringTheExposureStopsVideoAndTheNextCaptureRestartsIt)
{
    addCamera("ASI120MM", 1000, 750, 0);
    WorkerInterruptScope scope(&interrupts);
    Camera_ZWO cam;
    ASSERT_FALSE(cam.Connect());
    usImage img;
    ASSERT_FALSE(cam.Capture(500, img, false));
    fake.Calls();

    interrupts = INTERRUPT_STOP;
    EXPECT_TRUE(cam.Capture(500, img, false));
    // The settings were in place and the video running from the first capture, so stopping it is
    // the only call.
    EXPECT_EQ(fake.Calls(), "stopvideo;");
    EXPECT_TRUE(cam.Connected);
    interrupts = 0;
    ASSERT_FALSE(cam.Capture(500, img, false));
    // The region and exposure are remembered across the stop; only the video has to be started
    // again.
    EXPECT_EQ(fake.Calls(), "startvideo;");
}

TEST_F(ZwoTest, NoFrameByTheDeadlineDisconnectsWithATimeout)
{
    addCamera("ASI120MM", 1000, 750, 0);
    // With no frame ever coming, the wait can end only at the deadline.
    delayFrames(-1);
    WorkerInterruptScope scope(&interrupts);
    Camera_ZWO cam;
    cam.SetTimeoutMs(5000);
    ASSERT_FALSE(cam.Connect());
    usImage img;
    int64_t start = qor::SteadyMs();
    EXPECT_TRUE(cam.Capture(1000, img, false));
    // 5000 + 2 x 1000 + 10000 ms.
    EXPECT_GE(qor::SteadyMs() - start, 17000);
    EXPECT_FALSE(cam.Connected);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_TRUE(g_alerts[0].StartsWith("Camera timeout during capture"));
    EXPECT_TRUE(ReadDebugLog().Contains("ZWO: getimagedata ret 3"));
}

TEST_F(ZwoTest, DarkIsSubtractedOnlyWhenReconIsAsked)
{
    addCamera("ASI120MM", 1000, 750, 0);
    WorkerInterruptScope scope(&interrupts);
    Camera_ZWO cam;
    ASSERT_FALSE(cam.Connect());
    auto *dark = new usImage;
    ASSERT_FALSE(dark->Init(1000, 750));
    std::fill(dark->Pixels, dark->Pixels + dark->NPixels, 0);
    // The fake's own value at (10, 10) is 10 + 3 x 10 = 40, so a dark of 30 there makes a visible
    // difference.
    dark->Pixel(10, 10) = 30;
    dark->ExposureMs = 500;
    // The dark is handed to the camera here, and the test does not delete it.
    cam.AddDarkFrame(dark);
    // Chosen by the duration that was just stored in the dark, which is why ExposureMs has to be
    // set before this.
    cam.SelectDarkFrame(500);

    usImage img;
    ASSERT_FALSE(cam.Capture(500, img, false));
    EXPECT_EQ(img.Pixel(10, 10), Pattern(10, 10));
    ASSERT_FALSE(cam.Capture(500, img, true));
    // Asks only that the value changed, which leaves the subtraction free to add an offset.
    EXPECT_NE(img.Pixel(10, 10), Pattern(10, 10));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Atik's own rules.

namespace {

// Holds the control functions of the Artemis fake. They share its loaded library with the driver,
// so a setting can be changed between two captures of a connected camera.
class AtikTest : public VendorCameraTest
{
protected:
    void SetUp() override
    {
        VendorCameraTest::SetUp();
        fake.Load("ArtemisCCD.dll");
        addDevice = Bind<void(int, const char *, int)>(fake.lib, "ArtemisCCD.dll", "fake_artemis_add_device");
        setCamera = Bind<void(int, int, int, int, int)>(fake.lib, "ArtemisCCD.dll", "fake_artemis_set_camera");
        setExposure = Bind<void(int, int, int)>(fake.lib, "ArtemisCCD.dll", "fake_artemis_set_exposure");
        setExtraWidth = Bind<void(int)>(fake.lib, "ArtemisCCD.dll", "fake_artemis_set_extra_width");
    }

    FakeControl fake;
    // Device index, name, and whether the device is a camera (0: it is not).
    void (*addDevice)(int, const char *, int) = nullptr;
    // Width, height, camera flags, cooling flags, and whether the connect fails. In these tests
    // flag 0x10 is what gives the camera a shutter.
    void (*setCamera)(int, int, int, int, int) = nullptr;
    // Polls until the frame is ready, the state reported (negative for an error), and the result
    // of an abort, where nonzero means that it failed.
    void (*setExposure)(int, int, int) = nullptr;
    // Columns by which the delivered frame is wider than the one requested.
    void (*setExtraWidth)(int) = nullptr;
};

TEST_F(AtikTest, ConnectOpensTheListedDeviceAndReadsItsProperties)
{
    // Fills index 0 with something that is not a camera. It must be left out of the list, so one
    // camera remains, no dialog opens, and index 3 is connected.
    addDevice(0, "not a camera", 0);
    addDevice(3, "Atik 314L", 1);
    setCamera(1392, 1040, 0x10, 0, 0);
    qortest::MessageBoxAnswerer boxes;
    Camera_Atik16Class cam(false, false);
    ASSERT_FALSE(cam.Connect());
    EXPECT_EQ(fake.Calls(), "connect 3;bin 1,1;subframe 0,0 1392x1040;");
    EXPECT_EQ(cam.Name, "Atik 314L");
    EXPECT_EQ(cam.FullSize, wxSize(1392, 1040));
    EXPECT_TRUE(cam.HasShutter);

    // A second connect returns success and only tells the user. The disconnect further down finds
    // no additional library call in the log.
    EXPECT_FALSE(cam.Connect());
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0], "Already connected");
    EXPECT_EQ(boxes.captions[0], "Message");

    cam.Disconnect();
    EXPECT_EQ(fake.Calls(), "disconnect;");
    EXPECT_FALSE(cam.Connected);
}

TEST_F(AtikTest, NoCameraFailsQuietlyAndAFailedConnectGivesTheDriverVersion)
{
    // One answerer serves the whole test, so the messages are cleared by hand before each later
    // step.
    qortest::MessageBoxAnswerer boxes;
    {
        Camera_Atik16Class cam(false, false);
        EXPECT_TRUE(cam.Connect());
        EXPECT_TRUE(boxes.messages.empty());
    }
    addDevice(1, "Atik 16IC", 1);
    setCamera(1000, 750, 0, 0, 1);
    Camera_Atik16Class cam(false, false);
    EXPECT_TRUE(cam.Connect());
    EXPECT_FALSE(cam.Connected);
    ASSERT_EQ(boxes.messages.size(), 1u);
    // The number 42 is what the fake gives as its driver version.
    EXPECT_EQ(boxes.messages[0], "Connection routine failed - Driver version 42");
    EXPECT_EQ(boxes.captions[0], "Message");
    EXPECT_FALSE(cam.LibraryLoaded());

    // Sides no sensor has: the camera is let go again.
    for (wxSize size : {wxSize(-1, 750), wxSize(1000, 0), wxSize(40000, 750)})
    {
        boxes.messages.clear();
        fake.Calls();
        setCamera(size.GetWidth(), size.GetHeight(), 0, 0, 0);
        EXPECT_TRUE(cam.Connect());
        EXPECT_FALSE(cam.Connected);
        EXPECT_FALSE(cam.LibraryLoaded());
        // The size is known only after connecting, so the refusal has to include a disconnect.
        EXPECT_EQ(fake.Calls(), "connect 1;disconnect;");
        ASSERT_EQ(boxes.messages.size(), 1u);
        EXPECT_EQ(boxes.messages[0], "The camera reported a frame size it cannot have.");
    }
}

TEST_F(AtikTest, SeveralCamerasAreOfferedByName)
{
    // Indices 2 and 5 are neither consecutive nor start at zero, so the first entry of the dialog
    // has to be turned back into device 2.
    addDevice(2, "Atik 16IC", 1);
    addDevice(5, "Atik 314L", 1);
    setCamera(1000, 750, 0, 0, 0);
    ChoiceAnswerer dialogs; // answers OK with the first entry chosen
    Camera_Atik16Class cam(false, false);
    ASSERT_FALSE(cam.Connect());
    EXPECT_EQ(dialogs.captions, std::vector<wxString>{"Camera name"});
    EXPECT_EQ(dialogs.choiceMessages, std::vector<wxString>{"Select camera"});
    ASSERT_EQ(dialogs.choices.size(), 1u);
    EXPECT_EQ(dialogs.choices[0], wxArrayString(2, std::array<wxString, 2>{"Atik 16IC", "Atik 314L"}.data()));
    EXPECT_EQ(fake.Calls(), "connect 2;bin 1,1;subframe 0,0 1000x750;");
}

// Pins the flag logic by its results: 1 is sent only with 0x02 and 0x04 set and 0x08 clear, 1000
// for the other combinations that have 0x02, and nothing without 0x02.
TEST(AtikGen3, CoolingSetPointFollowsTheFlags)
{
    struct
    {
        int flags;
        const char *calls;
    } cases[] = {
        {0x00, "preview 1;"},             // no cooling control: nothing sent
        {0x02, "cooling 1000;preview 1;"}, // bit 0x04 clear
        {0x06, "cooling 1;preview 1;"},
        {0x0E, "cooling 1000;preview 1;"}, // bit 0x08 set
    };
    for (const auto &c : cases)
    {
        // This test runs without the vendor fixture and so looks after the library folder variable
        // itself.
        const char *old = getenv("QOR_VENDOR_LIB_DIR");
        // A copy, because the pointer from getenv need not stay valid once the environment is
        // changed.
        std::string saved = old ? old : "";
        FakeControl fake;
        fake.Load("ArtemisHSC.dll");
        Bind<void(int, const char *, int)>(fake.lib, "ArtemisHSC.dll", "fake_artemis_add_device")(0, "Atik 414EX", 1);
        Bind<void(int, int, int, int, int)>(fake.lib, "ArtemisHSC.dll", "fake_artemis_set_camera")(1000, 750, 0,
                                                                                                 c.flags, 0);
        // The first argument selects the library: true uses ArtemisHSC.dll, false, as in the other
        // Atik tests, ArtemisCCD.dll.
        Camera_Atik16Class cam(true, false);
        ASSERT_FALSE(cam.Connect());
        EXPECT_EQ(fake.Calls(), std::string("connect 0;bin 1,1;subframe 0,0 1000x750;") + c.calls) << c.flags;
        cam.Disconnect();
        // A variable that was not set is removed again, not left behind as an empty one, which is
        // a different state.
        if (old)
            setenv("QOR_VENDOR_LIB_DIR", saved.c_str(), 1);
        else
            unsetenv("QOR_VENDOR_LIB_DIR");
    }
}

TEST_F(AtikTest, CaptureProgramsTheCameraAndPlacesTheSubframe)
{
    addDevice(0, "Atik 16IC", 1);
    setCamera(1000, 750, 0x10, 0, 0);
    setExposure(3, 0, 0);
    WorkerInterruptScope scope(&interrupts);
    Camera_Atik16Class cam(false, false);
    cam.UseSubframes = true;
    ASSERT_FALSE(cam.Connect());
    fake.Calls();

    usImage img;
    ASSERT_FALSE(cam.Capture(2500, img, wxRect(40, 100, 20, 10), false));
    // The exposure is given in seconds with three decimals. The rectangle goes out unchanged,
    // without the alignment the ZWO driver needs.
    EXPECT_EQ(fake.Calls(), "dark 0;subframe 40,100 20x10;amp 0;start 2.500;");
    EXPECT_EQ(img.Subframe, wxRect(40, 100, 20, 10));
    // The fake's pixel is x + 3y in sensor coordinates, so a subframe put in the wrong place gives
    // a wrong value.
    EXPECT_EQ(img.Pixel(40, 100), 40 + 300);
    EXPECT_EQ(img.Pixel(59, 109), 59 + 327);
    EXPECT_EQ(img.Pixel(39, 100), 0);

    // A subframe without width is the full frame; dark frames close the shutter.
    cam.ShutterClosed = true;
    ASSERT_FALSE(cam.Capture(2501, img, wxRect(40, 100, 0, 10), false));
    // One millisecond more than before turns "amp 0" into "amp 1": 2500 ms is still on the low
    // side of the limit.
    EXPECT_EQ(fake.Calls(), "dark 1;subframe 0,0 1000x750;amp 1;start 2.501;");
    EXPECT_TRUE(img.Subframe.IsEmpty());
    EXPECT_EQ(img.Pixel(999, 749), 999 + 3 * 749);
}

TEST_F(AtikTest, NegativeStateOrAMisSizedFrameIsAFailureNotAFrame)
{
    addDevice(0, "Atik 16IC", 1);
    setCamera(1000, 750, 0, 0, 0);
    WorkerInterruptScope scope(&interrupts);
    Camera_Atik16Class cam(false, false);
    ASSERT_FALSE(cam.Connect());
    fake.Calls();
    usImage img;

    // A state of -1 is an error. A driver that tested only for "not busy" could mistake it for a
    // finished frame.
    setExposure(2, -1, 0);
    EXPECT_TRUE(cam.Capture(500, img, false));
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0], "The camera reported an error during the exposure - aborting");
    // There is no "dark" call here, since this camera was set up without the shutter flag.
    EXPECT_EQ(fake.Calls(), "subframe 0,0 1000x750;amp 0;start 0.500;");

    // A frame of another size than asked for, no frame at all, or an exposure that would not
    // start: each is told to the user.
    setExposure(0, 0, 0);
    const struct
    {
        const char *knob;
        const char *alert;
    } failures[] = {
        {nullptr, "The camera reported an error during the exposure - aborting"}, // 8 px wider
        {"no_buffer", "The camera reported an error during the exposure - aborting"},
        {"start_fails", "Couldn't start exposure - aborting"},
    };
    for (const auto &f : failures)
    {
        SCOPED_TRACE(f.knob ? f.knob : "wider");
        g_alerts.clear();
        // The row without a knob is the wider frame, 1008 columns where 1000 were asked for. The
        // knob rows use the right width, so that only their own fault is tested.
        setExtraWidth(f.knob ? 0 : 8);
        if (f.knob)
            fake.Knob(f.knob, 1);
        EXPECT_TRUE(cam.Capture(500, img, false));
        EXPECT_EQ(g_alerts, std::vector<wxString>{f.alert});
        if (f.knob)
            fake.Knob(f.knob, 0);
    }
    setExtraWidth(0);
    g_alerts.clear();
    // None of the failures may leave something behind: once the faults are off, the same connected
    // camera delivers a frame.
    EXPECT_FALSE(cam.Capture(500, img, false));
    EXPECT_TRUE(g_alerts.empty());
    EXPECT_TRUE(cam.Connected);
}

TEST_F(AtikTest, StopAbortsAndEndsTheWaitOnlyWhenTheAbortWorked)
{
    addDevice(0, "Atik 16IC", 1);
    setCamera(1000, 750, 0, 0, 0);
    WorkerInterruptScope scope(&interrupts);
    Camera_Atik16Class cam(false, false);
    ASSERT_FALSE(cam.Connect());
    fake.Calls();
    usImage img;

    // The abort fails: the exposure goes on to its end.
    setExposure(3, 0, 1);
    interrupts = INTERRUPT_STOP;
    EXPECT_FALSE(cam.Capture(500, img, false));
    // The stop stays pending and the abort is tried again each time it is noticed, four times
    // here, until the frame arrives and the capture succeeds.
    EXPECT_EQ(fake.Calls(), "subframe 0,0 1000x750;amp 0;start 0.500;abort;abort;abort;abort;");
    setExposure(3, 0, 0);
    EXPECT_TRUE(cam.Capture(500, img, false));
    // An abort that works is sent once and ends the capture.
    EXPECT_EQ(fake.Calls(), "subframe 0,0 1000x750;amp 0;start 0.500;abort;");
    EXPECT_TRUE(ReadDebugLog().Contains("Atik16: cancel exposure"));

    interrupts = 0;
    // With the interrupt cleared, so many polls are needed that the deadline comes first, which
    // disconnects the camera.
    setExposure(1000, 0, 0);
    cam.SetTimeoutMs(5000);
    EXPECT_TRUE(cam.Capture(500, img, false));
    EXPECT_FALSE(cam.Connected);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_TRUE(g_alerts[0].StartsWith("Camera timeout during capture"));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// QHY 5-II's own rules.

namespace {

class Qhy5Test : public VendorCameraTest
{
protected:
    void SetUp() override
    {
        VendorCameraTest::SetUp();
        fake.Load("qhy5IIdll");
        set = Bind<void(int, int)>(fake.lib, "qhy5IIdll", "fake_qhy5_set");
    }
    FakeControl fake;
    // The first argument says whether there is a camera (0: none), the second how many polls pass
    // before a frame is ready.
    void (*set)(int, int) = nullptr;
};

// The last exposure and gain sent outlive the camera object: a second object, freshly connected,
// skips both when they are unchanged.
TEST_F(Qhy5Test, ExposureAndGainAreSentOnlyWhenChangedAlsoAcrossReconnects)
{
    WorkerInterruptScope scope(&interrupts);
    usImage img;
    {
        Camera_QHY5IIClass cam;
        ASSERT_FALSE(cam.Connect());
        EXPECT_EQ(fake.Calls(), "open;black 1;speed 0;");
        cam.GuideCameraGain = 61;
        ASSERT_FALSE(cam.Capture(1234, img, false));
        // The gain of 61 is passed on as it is, not scaled to 63 as in other drivers of this
        // pattern.
        EXPECT_EQ(fake.Calls(), "exposure 1234;gain 61;expose;");
        ASSERT_FALSE(cam.Capture(1234, img, false));
        EXPECT_EQ(fake.Calls(), "expose;");
        cam.PrepareCapture();
        // PrepareCapture sends the gain even when it has not changed; only Capture skips it.
        EXPECT_EQ(fake.Calls(), "gain 61;");
        cam.Disconnect();
        EXPECT_EQ(fake.Calls(), "close;");
    }
    Camera_QHY5IIClass cam;
    cam.GuideCameraGain = 61;
    ASSERT_FALSE(cam.Connect());
    fake.Calls();
    ASSERT_FALSE(cam.Capture(1234, img, false));
    EXPECT_EQ(fake.Calls(), "expose;");

    // 8-bit pixels arrive unchanged.
    int highest = 0;
    for (int i = 0; i < img.NPixels; ++i)
        highest = std::max(highest, (int)img.Pixels[i]);
    // The fake's pattern reaches 255, so a shift or scaling on the way into the 16-bit image would
    // show here.
    EXPECT_EQ(highest, 255);
    EXPECT_EQ(img.Pixel(5, 2), 11);
}

TEST_F(Qhy5Test, NoCameraAndInterruptedExposures)
{
    set(0, 0);
    {
        qortest::MessageBoxAnswerer boxes;
        Camera_QHY5IIClass cam;
        EXPECT_TRUE(cam.Connect());
        ASSERT_EQ(boxes.messages.size(), 1u);
        EXPECT_EQ(boxes.messages[0], "No camera");
        EXPECT_EQ(boxes.captions[0], "Message");
    }
    set(1, 3);
    WorkerInterruptScope scope(&interrupts);
    Camera_QHY5IIClass cam;
    ASSERT_FALSE(cam.Connect());
    usImage img;
    fake.Calls();
    // Short exposures sleep too, so a stop is seen during them.
    interrupts = INTERRUPT_STOP;
    EXPECT_TRUE(cam.Capture(50, img, false));
    // Only the tail is searched for, because exposure and gain calls come first when they differ
    // from the last ones sent.
    EXPECT_NE(fake.Calls().find("expose;cancel;"), std::string::npos);
    EXPECT_TRUE(ReadDebugLog().Contains("Q5II: cancel exposure"));
    interrupts = INTERRUPT_TERMINATE;
    EXPECT_TRUE(cam.Capture(50, img, false));
    // A terminate ends the capture without the cancel call, the difference from a stop that the
    // shared sleep helper makes.
    EXPECT_EQ(fake.Calls().find("cancel"), std::string::npos);

    interrupts = 0;
    set(1, 1000000);
    cam.SetTimeoutMs(5000);
    // 500 ms is far below the deadline, but the million polls set above keep the frame away until
    // it passes; the driver then disconnects and raises an alert.
    EXPECT_TRUE(cam.Capture(500, img, false));
    EXPECT_FALSE(cam.Connected);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_TRUE(g_alerts[0].StartsWith("Camera timeout during capture"));
}

} // namespace
