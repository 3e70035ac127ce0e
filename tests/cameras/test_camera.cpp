/*
 * Checks the behaviour that camera drivers inherit from the GuideCamera base class, together with
 * the camera list and the factory that turns a list entry into an object. Minimal subclasses stand
 * in for drivers, so the base code runs without hardware. A camera reads its settings from
 * pConfig->Profile when it is constructed, so tests write the profile first and build the camera
 * afterwards. Outcomes are observed through the camera's fields, the stored profile, the debug log
 * and the alerts gathered in g_alerts. Throughout, a bool result of true means failure.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <vector>

#include "cameras/cam_simulator.h"
#include "cameras/camera.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "core/defect_map.h"
#include "core/host_alert.h"
#include "core/image_math.h"
#include "core/usimage.h"
#include "support/assert_capture.h"
#include "support/fixture.h"
#include "support/message_box_answerer.h"

namespace {

// The least a driver must supply. Connecting and disconnecting succeed by returning false and
// setting Connected themselves, as the base expects of a driver. The using-declarations make
// Capture and CaptureSubframe callable directly from the tests.
class BareCamera : public GuideCamera
{
public:
    using GuideCamera::Capture;
    // Reports failure unconditionally, so this class is of no use for a test that needs a captured
    // image.
    bool CaptureFrame(int, usImage &, const wxRect &, bool) override { return true; }
    bool ConnectCamera() override
    {
        Connected = true;
        return false;
    }
    bool DisconnectCamera() override
    {
        Connected = false;
        disconnects++;
        return false;
    }
    using GuideCamera::CaptureSubframe;
    // Counts DisconnectCamera calls, which lets a test see that the base cleaned up after a failed
    // connect.
    int disconnects = 0;
};

// Lives at namespace scope because the alert handler is a plain function with no object to store
// into.
std::vector<wxString> g_alerts;
void RecordAlert(const wxString &msg, int)
{
    g_alerts.push_back(msg);
}

class CameraBaseTest : public qortest::QorTest
{
protected:
    // The alert list outlives a single test, so it is emptied here; tests index it from 0 and
    // check its exact size.
    void SetUp() override
    {
        QorTest::SetUp();
        g_alerts.clear();
        qor::SetAlertHandler(RecordAlert);
    }
};

// Builds a w x h image with the same value in every pixel. The caller owns the result: tests
// either hold it in a unique_ptr or hand it to AddDarkFrame, which takes it over.
usImage *Frame(int exposureMs, unsigned short value, int w = 4, int h = 2)
{
    usImage *img = new usImage;
    img->Init(w, h);
    std::fill(img->Pixels, img->Pixels + img->NPixels, value);
    img->ExposureMs = exposureMs;
    return img;
}

// A rejected value is not merely refused: the default replaces it both in the object and in the
// profile, and the setter returns true. The -1 passed as fallback when reading the profile back
// would expose a key that was never written.
TEST_F(CameraBaseTest, ValidatedSettersStoreTheDefaultForRejectedValues)
{
    BareCamera cam;
    struct
    {
        int gain;
        int stored;
        bool rejected;
    } gains[] = {{0, 95, true}, {-5, 95, true}, {50, 50, false}};
    for (auto g : gains)
    {
        EXPECT_EQ(cam.SetCameraGain(g.gain), g.rejected) << g.gain;
        EXPECT_EQ(cam.GetCameraGain(), g.stored);
        EXPECT_EQ(pConfig->Profile.GetInt("/camera/gain", -1), g.stored);
    }
    EXPECT_TRUE(ReadDebugLog().Contains("Error thrown from camera:") && ReadDebugLog().Contains("->cameraGain <= 0"));

    // 0.0 is the stored form of an unknown pixel size, which SettingsSummary prints as
    // "unspecified".
    EXPECT_TRUE(cam.SetPixelSize(-1));
    EXPECT_EQ(cam.GetPixelSize(), 0.0);
    EXPECT_EQ(pConfig->Profile.GetDouble("/camera/pixelsize", -1), 0.0);
    EXPECT_TRUE(ReadDebugLog().Contains("->pixel_size <= 0"));
    EXPECT_FALSE(cam.SetPixelSize(3.8));
    EXPECT_EQ(pConfig->Profile.GetDouble("/camera/pixelsize", -1), 3.8);

    // 5000 ms is the lowest timeout accepted: 3000 becomes 5000, while 12000 is kept and stored.
    cam.SetTimeoutMs(3000);
    EXPECT_EQ(cam.TimeoutMs, 5000);
    cam.SetTimeoutMs(12000);
    EXPECT_EQ(cam.TimeoutMs, 12000);
    EXPECT_EQ(pConfig->Profile.GetInt("/camera/TimeoutMs", -1), 12000);
}

TEST_F(CameraBaseTest, ProfileSettingsAreReadWithDefaultsAndChecked)
{
    {
        // Nothing has been written to the profile yet, so these are the built-in defaults.
        BareCamera cam;
        EXPECT_EQ(cam.TimeoutMs, 5000);
        EXPECT_EQ(cam.GuideCameraGain, 95);
        EXPECT_EQ(cam.ReadDelay, 150);
        EXPECT_FALSE(cam.UseSubframes);
        EXPECT_EQ(cam.PixelSize, 0.0);
        EXPECT_EQ(cam.Port, 0x378);
        EXPECT_FALSE(cam.Connected);
    }
    // Values an imported profile could hold, which no setter would have stored.
    pConfig->Profile.SetInt("/camera/TimeoutMs", 10);
    // Too large a gain falls back to the default 95 and is not clamped to the upper end of 100.
    pConfig->Profile.SetInt("/camera/gain", 500);
    pConfig->Profile.SetInt("/camera/ReadDelay", -3);
    pConfig->Profile.SetDouble("/camera/pixelsize", -2.5);
    // A valid setting among the bad ones, showing that checks are made per value and one rejection
    // does not reset the rest.
    pConfig->Profile.SetBoolean("/camera/UseSubframes", true);
    {
        BareCamera cam;
        EXPECT_EQ(cam.TimeoutMs, 5000);
        EXPECT_EQ(cam.GuideCameraGain, 95);
        EXPECT_EQ(cam.ReadDelay, 150);
        EXPECT_EQ(cam.PixelSize, 0.0);
        EXPECT_TRUE(cam.UseSubframes);
    }
    pConfig->Profile.SetInt("/camera/TimeoutMs", 7500);
    pConfig->Profile.SetInt("/camera/gain", 40);
    pConfig->Profile.SetDouble("/camera/pixelsize", 5.2);
    BareCamera cam;
    EXPECT_EQ(cam.TimeoutMs, 7500);
    EXPECT_EQ(cam.GuideCameraGain, 40);
    EXPECT_EQ(cam.PixelSize, 5.2);
}

// Each end of the ranges the camera's settings page offers is kept across a restart: gain
// 1..100 %, read delay 0..250 ms, timeout 5..9999 s and pixel size up to 99.9 um.
TEST_F(CameraBaseTest, TheEndsOfTheSettingsPageRangesComeBack)
{
    // Pairs a profile key with the member it is loaded into, so one loop covers several settings.
    // The member pointers can be written through BareCamera because inherited members keep the
    // type of the class that declares them.
    struct IntCase
    {
        const char *key;
        int value;
        int GuideCamera::*field;
    } ints[] = {
        {"/camera/gain", 1, &BareCamera::GuideCameraGain},     {"/camera/gain", 100, &BareCamera::GuideCameraGain},
        {"/camera/ReadDelay", 0, &BareCamera::ReadDelay},      {"/camera/ReadDelay", 250, &BareCamera::ReadDelay},
        {"/camera/TimeoutMs", 5000, &BareCamera::TimeoutMs},   {"/camera/TimeoutMs", 9999000, &BareCamera::TimeoutMs},
    };
    for (const IntCase &c : ints)
    {
        // The write must come before the construction, which plays the part of the restart.
        pConfig->Profile.SetInt(c.key, c.value);
        BareCamera cam;
        EXPECT_EQ(cam.*c.field, c.value) << c.key;
    }
    for (double size : {0.1, 99.9})
    {
        pConfig->Profile.SetDouble("/camera/pixelsize", size);
        BareCamera cam;
        // Compared exactly, so the value must survive the trip through the profile without
        // rounding.
        EXPECT_EQ(cam.PixelSize, size);
    }
}

// A dark qualifies when it is at least as long as the request. With 1000 and 2000 ms in the
// library, a request of 1500 gets the 2000 ms dark, and 3000, which none can satisfy, also gets
// 2000 as the longest. Without any darks the selection is null.
TEST_F(CameraBaseTest, SelectDarkFrameTakesTheFirstLongEnoughElseTheLongest)
{
    BareCamera cam;
    cam.SelectDarkFrame(1000);
    EXPECT_EQ(cam.ActiveDark, nullptr);

    usImage *d1000 = Frame(1000, 1);
    usImage *d2000 = Frame(2000, 2);
    // Added longest first, so the result cannot depend on the order of insertion.
    cam.AddDarkFrame(d2000);
    cam.AddDarkFrame(d1000);
    struct
    {
        int request;
        usImage *expected;
    } cases[] = {{0, d1000}, {500, d1000}, {1000, d1000}, {1500, d2000}, {2000, d2000}, {3000, d2000}};
    for (auto c : cases)
    {
        cam.SelectDarkFrame(c.request);
        EXPECT_EQ(cam.ActiveDark, c.expected) << c.request;
    }

    // A new dark of the active dark's length replaces it and becomes active (ASan catches a
    // dangling pointer here).
    usImage *newer = Frame(2000, 7);
    // The loop's last request, 3000, left d2000 active, which is what this step relies on. The
    // library holds one dark per exposure length, so its size stays 2, and d2000 must not be used
    // from here on.
    cam.AddDarkFrame(newer);
    EXPECT_EQ(cam.ActiveDark, newer);
    EXPECT_EQ(cam.DarkLibrary.size(), 2u);
    cam.AddDarkFrame(newer); // handing it in again keeps it
    EXPECT_EQ(cam.DarkLibrary[2000], newer);
    // Reads the pixel data, not just the pointer: had re-adding freed the old entry before storing
    // it, this would touch freed memory.
    EXPECT_EQ(cam.ActiveDark->Pixels[0], 7);

    cam.ClearDarkLibrary();
    EXPECT_TRUE(cam.DarkLibrary.empty());
    EXPECT_EQ(cam.ActiveDark, nullptr);
}

// With only a dark, its value is subtracted everywhere and the hot pixel stays hot: 9000 - 30 =
// 8970. Once a defect map is attached the dark is ignored, and the listed pixel is rebuilt from
// its neighbours, here all 100.
TEST_F(CameraBaseTest, DarkCorrectionPrefersTheDefectMap)
{
    BareCamera cam;
    cam.AddDarkFrame(Frame(1000, 30));
    cam.SelectDarkFrame(1000);

    std::unique_ptr<usImage> img(Frame(1000, 100));
    img->Pixel(1, 0) = 9000;
    cam.ApplyDarkCorrection(*img);
    EXPECT_EQ(img->Pixel(0, 0), 70);
    EXPECT_EQ(img->Pixel(1, 0), 8970);

    DefectMap *map = new DefectMap(1);
    map->push_back(wxPoint(1, 0));
    // The camera takes ownership of the map, so the test does not delete it.
    cam.AttachDefectMap(map);
    img.reset(Frame(1000, 100));
    img->Pixel(1, 0) = 9000;
    cam.ApplyDarkCorrection(*img);
    EXPECT_EQ(img->Pixel(0, 0), 100); // no dark subtracted
    EXPECT_EQ(img->Pixel(1, 0), 100);

    cam.AttachDefectMap(new DefectMap(1)); // frees the first
    cam.ClearDefectMap();
    EXPECT_EQ(cam.ActiveDefectMap, nullptr);
    EXPECT_TRUE(ReadDebugLog().Contains("Clearing defect map..."));
}

// Negative differences cannot be stored in unsigned pixels, so the whole result is raised until
// the lowest one is 0. Here 100 - 120 = -20 sets the lift to 20, giving 0, 500 - 100 + 20 = 420
// and 7 - 0 + 20 = 27.
TEST_F(CameraBaseTest, SubtractLiftsByTheMostNegativeDifferenceWithinTheSubframe)
{
    std::unique_ptr<usImage> light(Frame(0, 0, 2, 2)), dark(Frame(0, 0, 2, 2));
    light->Pixels[0] = 100, light->Pixels[1] = 500, light->Pixels[2] = 65535, light->Pixels[3] = 7;
    dark->Pixels[0] = 120, dark->Pixels[1] = 100, dark->Pixels[2] = 0, dark->Pixels[3] = 0;
    EXPECT_FALSE(Subtract(*light, *dark));
    EXPECT_EQ(light->Pixels[0], 0);
    EXPECT_EQ(light->Pixels[1], 420);
    EXPECT_EQ(light->Pixels[2], 65535); // 65535 + 20 is limited
    EXPECT_EQ(light->Pixels[3], 27);

    std::unique_ptr<usImage> sub(Frame(0, 50, 2, 2));
    // Column 1 over both rows, which is pixels 1 and 3. Pixel 0 has a difference of 50 - 120 =
    // -70; if it were counted, the lift would be 70 and the two results 20 and 120.
    sub->Subframe = wxRect(1, 0, 1, 2);
    EXPECT_FALSE(Subtract(*sub, *dark));
    EXPECT_EQ(sub->Pixels[0], 50); // outside the subframe
    EXPECT_EQ(sub->Pixels[1], 0);  // 50 - 100 lifted by 50
    EXPECT_EQ(sub->Pixels[3], 100); // 50 - 0 lifted by 50

    // A size mismatch returns true and must leave the light frame untouched.
    std::unique_ptr<usImage> other(Frame(0, 50, 3, 1));
    EXPECT_TRUE(Subtract(*other, *dark));
    EXPECT_EQ(other->Pixels[0], 50);

    // The same pixel count in another shape is no match either.
    std::unique_ptr<usImage> wide(Frame(0, 50, 4, 1));
    EXPECT_TRUE(Subtract(*wide, *dark));
    EXPECT_EQ(wide->Pixels[0], 50);
}

TEST_F(CameraBaseTest, SettingsSummaryNamesEachPart)
{
    BareCamera cam;
    cam.Name = "Test";
    cam.FullSize = wxSize(752, 580);
    EXPECT_EQ(cam.SettingsSummary(), "Camera = Test, gain = 95, full size = 752 x 580, no dark, no defect map, "
                                     "pixel size = unspecified\n");

    // The port and delay parts appear only when the camera declares that it has those settings.
    cam.HasPortChoice = true;
    cam.Port = 0x3BC;
    cam.HasReadDelay = true;
    cam.ReadDelay = 100;
    cam.SetPixelSize(3.75);
    cam.AddDarkFrame(Frame(1500, 0));
    // No 1000 ms dark exists, so the 1500 ms one is chosen, and the summary reports the dark's own
    // length, not the requested one.
    cam.SelectDarkFrame(1000);
    cam.AttachDefectMap(new DefectMap(1));
    EXPECT_EQ(cam.SettingsSummary(), "Camera = Test, gain = 95, port = 0x3bc, delay = 100, full size = 752 x 580, "
                                     "have dark, dark dur = 1500, defect map in use, pixel size = 3.8 um\n");
}

TEST_F(CameraBaseTest, CaptureFailureDisconnectsAndAlerts)
{
    BareCamera cam;
    cam.Connect();
    cam.ReportCaptureFailure(CaptureFailTimeout);
    EXPECT_FALSE(cam.Connected);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0], "Camera timeout during capture\nThe camera has been disconnected. Please resolve the "
                           "problem and re-connect the camera.");
    // The camera is already disconnected by now; a second failure must still reach the user.
    cam.ReportCaptureFailure(CaptureFailMemory);
    EXPECT_TRUE(g_alerts[1].StartsWith("Memory allocation error during capture\n"));
}

// A driver that lets the standard library's exceptions escape each of its calls.
class ThrowingCamera : public BareCamera
{
public:
    bool ConnectCamera() override
    {
        Connected = true; // half way through, as a driver that sized its buffer last
        std::vector<unsigned char> buffer;
        // The cast wraps to a size far beyond max_size(), so resize throws length_error without
        // trying to allocate, and the return is not reached.
        buffer.resize(static_cast<size_t>(-64));
        return false;
    }
    bool DisconnectCamera() override
    {
        // Runs before the throw, so the call is counted and Connected is cleared even when this
        // method fails.
        BareCamera::DisconnectCamera();
        if (throwOnDisconnect)
            throw std::runtime_error("disconnect went wrong");
        return false;
    }
    bool CaptureFrame(int, usImage &, const wxRect &, bool) override
    {
        // Kept apart from other exceptions because the base maps bad_alloc to its own memory
        // alert.
        if (outOfMemory)
            throw std::bad_alloc();
        throw std::length_error("frame size");
    }
    // An int is not derived from std::exception, so only a catch-all handler can stop it, and
    // there is no message text to log.
    bool PulseGuideCamera(int, int) override { throw 7; }
    bool outOfMemory = false;
    bool throwOnDisconnect = false;
};

// Exceptions are turned into the usual true result, with the camera's name and the failed
// operation in the log. A failed connect is reported by message box, a failed capture by alert.
TEST_F(CameraBaseTest, NoExceptionEscapesADriverCall)
{
    ThrowingCamera cam;
    cam.Name = "Thrower";
    {
        qortest::MessageBoxAnswerer boxes;
        EXPECT_TRUE(cam.Connect());
        EXPECT_FALSE(cam.Connected);
        EXPECT_EQ(cam.disconnects, 1); // what the driver had opened is let go
        ASSERT_EQ(boxes.messages.size(), 1u);
        EXPECT_EQ(boxes.messages[0], "Failed to connect to the camera.");
        EXPECT_EQ(boxes.captions[0], "Error");
    }
    // Only the prefix is checked, since the text of the library's own exception differs between
    // implementations.
    EXPECT_TRUE(ReadDebugLog().Contains("Thrower: connect failed: "));

    // Set by hand, because this driver's Connect cannot succeed.
    cam.Connected = true;
    usImage img;
    EXPECT_TRUE(cam.Capture(500, img, true));
    EXPECT_FALSE(cam.Connected);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_TRUE(g_alerts[0].StartsWith("Error capturing data from camera\nThe camera has been disconnected."));
    EXPECT_TRUE(ReadDebugLog().Contains("Thrower: capture failed: frame size"));

    cam.Connected = true;
    cam.outOfMemory = true;
    // The overload that takes a rectangle needs the same protection as the one without.
    EXPECT_TRUE(cam.Capture(500, img, wxRect(), true));
    ASSERT_EQ(g_alerts.size(), 2u);
    EXPECT_TRUE(g_alerts[1].StartsWith("Memory allocation error during capture\n"));

    EXPECT_TRUE(cam.ST4PulseGuideScope(0, 100));
    EXPECT_TRUE(ReadDebugLog().Contains("Thrower: guide pulse failed: unknown exception"));

    cam.Connected = true;
    cam.throwOnDisconnect = true;
    // The driver's failure is passed on as true, yet the camera must not be left marked as
    // connected.
    EXPECT_TRUE(cam.Disconnect());
    EXPECT_FALSE(cam.Connected);
    EXPECT_TRUE(ReadDebugLog().Contains("Thrower: disconnect failed: disconnect went wrong"));
}

// An empty rectangle is the answer whenever no subframe can be used: subframes switched off, a
// request without area, or one wholly off the sensor.
TEST_F(CameraBaseTest, SubframeRuleAndTheWatchdog)
{
    BareCamera cam;
    cam.FullSize = wxSize(100, 80);
    EXPECT_TRUE(cam.CaptureSubframe(wxRect(10, 10, 20, 20)).IsEmpty()); // the user did not allow subframes
    cam.UseSubframes = true;
    EXPECT_EQ(cam.CaptureSubframe(wxRect(10, 10, 20, 20)), wxRect(10, 10, 20, 20));
    EXPECT_TRUE(cam.CaptureSubframe(wxRect(10, 10, 0, 20)).IsEmpty());
    EXPECT_EQ(cam.CaptureSubframe(wxRect(90, 70, 20, 20)), wxRect(90, 70, 10, 10)); // clipped to the sensor
    EXPECT_TRUE(cam.CaptureSubframe(wxRect(200, 10, 5, 5)).IsEmpty());

    qor::ManualClock clock;
    qor::SetClock(&clock);
    // Created after the manual clock is installed, so its time is measured on that clock. The
    // limit is exposure plus timeout, 1000 + 5000 = 6000 ms, and it expires only once that is
    // exceeded: not at 6000, but at 6001.
    ExposureWatchdog watchdog(1000, 5000);
    clock.Advance(6000);
    EXPECT_FALSE(watchdog.Expired());
    clock.Advance(1);
    EXPECT_TRUE(watchdog.Expired());
}

TEST_F(CameraBaseTest, BaseGuidePortOperationsAreProgrammingErrors)
{
    BareCamera cam;
    EXPECT_FALSE(cam.ST4HasGuideOutput());
    EXPECT_FALSE(cam.ST4HostConnected());
    // Installed after the two queries above, so the count of 2 belongs to the two calls below.
    // Both assert and still return true.
    qortest::AssertCapture asserts;
    EXPECT_TRUE(cam.ST4HasNonGuiMove());
    EXPECT_TRUE(cam.ST4PulseGuideScope(0, 100));
    ASSERT_EQ(asserts.Count(), 2u);
    EXPECT_EQ(asserts.Reports()[0].file, "camera");
    EXPECT_EQ(asserts.Reports()[0].condition, "false");
}

// Ignoring case puts "i-Nova" between "Fishcamp" and "Long exposure", and "Starlight" before
// "StarShoot"; a plain byte comparison would move "i-Nova" to the end and swap the other two.
TEST_F(CameraBaseTest, CameraListIsSortedWithoutRegardToCase)
{
    const char *expected[] = {
        "Atik 16 series, color", "Atik 16 series, mono", "Atik Gen3, color", "Atik Gen3, mono", "CCD Labs Q-Guider",
        "Fishcamp Starfish", "i-Nova PLC-M", "Long exposure LXUSB webcam", "Long exposure Parallel webcam",
        "Long exposure Serial webcam", "MagZero MZ-5", "Meade DSI I, II, or III", "None", "OpenCV webcam 1",
        "OpenCV webcam 2", "Orion StarShoot DSCI", "QHY 5-II", "QHY 5L-II", "SAC4-2", "SBIG", "SBIG Rotator",
        "Simulator", "Starlight Xpress SXV", "StarShoot Autoguider", "StarShoot Planetary Imager & Autoguider",
        "Windows WDM-style webcam camera", "ZWO ASI Camera",
    };
    wxArrayString list = CameraList();
    // Must stop the test on a mismatch, as the loop indexes expected by the list's size.
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i], expected[i]);
}

// Walks the real list, so an entry added there without being handled below ends in ADD_FAILURE.
TEST_F(CameraBaseTest, FactoryBuildsACameraForEveryChoice)
{
    // Choices whose capture has to run on the GUI thread; for the others HasNonGuiCapture must be
    // true.
    const std::set<wxString> guiThreadCapture = {"OpenCV webcam 1", "OpenCV webcam 2", "SAC4-2", "SBIG Rotator",
                                                 "Orion StarShoot DSCI"};
    const std::set<wxString> vendorDrivers = {"ZWO ASI Camera", "Atik 16 series, mono", "Atik 16 series, color",
                                              "Atik Gen3, mono", "Atik Gen3, color", "QHY 5-II", "QHY 5L-II",
                                              "StarShoot Autoguider", "StarShoot Planetary Imager & Autoguider",
                                              "SAC4-2", "Orion StarShoot DSCI", "SBIG", "SBIG Rotator", "i-Nova PLC-M",
                                              "CCD Labs Q-Guider", "MagZero MZ-5",
                                              "Fishcamp Starfish", "Starlight Xpress SXV"};
    for (const wxString &choice : CameraList())
    {
        std::unique_ptr<GuideCamera> cam(CameraFactory(choice));
        if (choice == "None")
        {
            EXPECT_EQ(cam, nullptr);
            continue;
        }
        ASSERT_NE(cam, nullptr) << choice;
        EXPECT_EQ(cam->HasNonGuiCapture(), !guiThreadCapture.count(choice)) << choice;
        EXPECT_EQ(AsCameraSimulator(cam.get()) != nullptr, choice == "Simulator") << choice;
        if (choice == "Simulator" || choice.Contains("webcam") || choice.Contains("WDM") ||
            vendorDrivers.count(choice))
            continue; // these have drivers; their own suites connect them to fakes
        if (choice == "Meade DSI I, II, or III")
        {
            // Its driver is built, but this build has no USB transport to find a camera with.
            qortest::MessageBoxAnswerer answerer;
            EXPECT_TRUE(cam->Connect());
            EXPECT_FALSE(cam->Connected);
            ASSERT_EQ(answerer.messages.size(), 1u);
            EXPECT_EQ(answerer.messages[0], "No DSIs found");
            continue;
        }
        ADD_FAILURE() << choice << " has no driver or is not checked here";
    }

    std::unique_ptr<GuideCamera> qguider(CameraFactory("CCD Labs Q-Guider"));
    // The camera's name need not equal the choice it was built from.
    EXPECT_EQ(qguider->Name, "Q-Guider");
    std::unique_ptr<GuideCamera> rotator(CameraFactory("SBIG Rotator"));
    EXPECT_FALSE(rotator->HasNonGuiCapture()); // not taken for the plain SBIG row
}

// These names also contain built-in ones such as "Simulator" and "SBIG Rotator", so a factory that
// tested those first would build the wrong camera. The built-in rotator reports no non-GUI
// capture, which tells the two apart.
TEST_F(CameraBaseTest, FactoryChecksAscomFirstAndRejectsEmptyOrUnknownChoices)
{
    for (const char *ascom : {"Simulator (ASCOM)", "SBIG Rotator (ASCOM)", "ASCOM Camera Chooser"})
    {
        std::unique_ptr<GuideCamera> cam(CameraFactory(ascom));
        ASSERT_NE(cam, nullptr);
        EXPECT_EQ(AsCameraSimulator(cam.get()), nullptr) << ascom;
        EXPECT_TRUE(cam->HasNonGuiCapture()) << ascom;
        EXPECT_EQ(cam->Name, ascom);
    }

    EXPECT_EQ(CameraFactory("None"), nullptr);
    // "None" is a legitimate choice and logs no error. This has to be checked before the calls
    // below, which do add errors to the same log.
    EXPECT_FALSE(ReadDebugLog().Contains("Error thrown"));
    EXPECT_EQ(CameraFactory(""), nullptr);
    EXPECT_TRUE(ReadDebugLog().Contains("->CameraFactory called with choice.IsEmpty()"));
    // The percent signs show that the name is logged as plain text: treated as a format string, it
    // would not come out unchanged.
    EXPECT_EQ(CameraFactory("Nonsense %s%n"), nullptr);
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("CameraFactory(Nonsense %s%n)"));
    EXPECT_TRUE(log.Contains("->CameraFactory: Unknown camera choice"));
}

} // namespace
