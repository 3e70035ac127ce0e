// The automation camera against a fake driver registered in process.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "cameras/cam_ascomlate.h"
#include "core/clock.h"
#include "core/host_alert.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "support/fake_automation.h"
#include "support/fixture.h"

using namespace qortest;

namespace {

// Alert texts in order of arrival. SetUp empties it, and a test that counts alerts clears it again
// just before the step it checks.
std::vector<wxString> g_alerts;

void RecordAlert(const wxString &text, int)
{
    g_alerts.push_back(text);
}

// Serves the image the camera was asked for: pixel value = 1000 + x + 10 y in sensor terms.
class FakeCamera : public FakeAutomationObject
{
public:
    FakeCamera()
    {
        SetValue(L"Connected", am::Variant::Bool(false));
        SetValue(L"Name", am::Variant::Str(L"Fake Cam"));
        SetValue(L"CanPulseGuide", am::Variant::Bool(true));
        SetValue(L"HasShutter", am::Variant::Bool(true));
        SetValue(L"CameraXSize", am::Variant::I4(64));
        SetValue(L"CameraYSize", am::Variant::I4(48));
        SetValue(L"InterfaceVersion", am::Variant::I2(2));
        SetValue(L"SensorType", am::Variant::I2(0));
        // The two sizes differ so that a test can tell which one the camera reports.
        SetValue(L"PixelSizeX", am::Variant::R8(5.2));
        SetValue(L"PixelSizeY", am::Variant::R8(5.6));
        for (const wchar_t *n : {L"BinX", L"BinY", L"StartX", L"StartY", L"NumX", L"NumY"})
            SetValue(n, am::Variant::I4(0));
        // Members given no handler have no behaviour of their own here; the tests look at the
        // calls recorded for them.
        SetMethod(L"StartExposure", nullptr);
        SetMethod(L"StopExposure", nullptr);
        SetMethod(L"ImageReady", [this](const std::vector<am::Variant> &, am::Variant &r, am::ExcepInfo &) {
            // Counts down the polls that answer "not ready": with 3, three polls say no and the
            // fourth says yes. The counter then stays below 1, so later exposures are ready at
            // their first poll until a test sets it again.
            r = am::Variant::Bool(readyAfterPolls-- <= 0);
            return am::S_OK;
        });
        SetMethod(L"ImageArray", [this](const std::vector<am::Variant> &, am::Variant &r, am::ExcepInfo &) {
            auto arr = std::make_shared<am::SafeArray2D>();
            // The frame is taken from what the camera last wrote to the driver, so a wrong start
            // or size shows up in the pixels returned.
            int x0 = Value(L"StartX").lVal, y0 = Value(L"StartY").lVal;
            arr->width = Value(L"NumX").lVal + extraWidth;
            arr->height = Value(L"NumY").lVal;
            // Elements are laid out row by row with x running fastest: sensor pixel (17, 10) of
            // the pattern is 1000 + 17 + 100 = 1117.
            for (int y = 0; y < arr->height; ++y)
                for (int x = 0; x < arr->width; ++x)
                    arr->data.push_back(flat == 0                      ? 1000 + (x0 + x) + 10 * (y0 + y)
                                        : x0 + x == 5 && y0 + y == 4 ? hot
                                                                     : flat);
            // Element 0 is the upper left corner of the requested frame, not of the sensor: for a
            // subframe at (10, 5) the value lands on that pixel.
            if (!arr->data.empty() && flat == 0)
                arr->data[0] = brightest;
            r = am::Variant::Array(arr);
            // Only the type tag changes; the array and its size stay right, so a refusal can come
            // from the type alone.
            if (wrongType)
                r.vt = am::VT_ARRAY | am::VT_I2;
            return am::S_OK;
        });
        SetMethod(L"PulseGuide", nullptr);
        SetValue(L"IsPulseGuiding", am::Variant::Bool(false));
        SetMethod(L"SetupDialog", nullptr);
    }
    int readyAfterPolls = 0;
    // Columns added to each returned row beyond NumX.
    int extraWidth = 0;
    bool wrongType = false;
    int32_t brightest = 1000;
    // When set: an image of `flat` but for `hot` at sensor (5, 4).
    int32_t flat = 0, hot = 0;
};

// Installs a manual clock, an alert recorder and one registered fake driver around each test. The
// camera is not connected here, so a test can still change the driver before it calls Connect.
class AscomCameraTest : public QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        qor::SetClock(&clock);
        g_alerts.clear();
        previousAlert = qor::SetAlertHandler(RecordAlert);
        driver = new FakeCamera();
        // Keeps the driver object alive for the whole test, so `driver` can still be inspected
        // after the camera has let go of it.
        holder = am::DispatchPtr(driver);
        am::InstallDriverPlatform();
        RegisterFakeDriver(L"Camera", L"Fake.Camera", L"Fake Camera Driver", driver);
    }
    void TearDown() override
    {
        // The camera goes first, while the registry, the alert handler and the manual clock it may
        // use are still in place.
        cam.reset();
        am::ResetRegistry();
        qor::SetAlertHandler(previousAlert);
        qor::SetClock(nullptr);
        QorTest::TearDown();
    }
    // As in the equipment dialog: the list is read (which maps names to drivers) before a
    // choice is built.
    bool Connect()
    {
        CameraList();
        cam.reset(CameraFactory("Fake Camera Driver (ASCOM)"));
        // True means failure, as with the camera's own Connect; a factory that yields no camera
        // counts as a failure too.
        return !cam || cam->Connect();
    }

    qor::ManualClock clock;
    qor::AlertHandler previousAlert = nullptr;
    FakeCamera *driver = nullptr;
    am::DispatchPtr holder;
    std::unique_ptr<GuideCamera> cam;
};

TEST_F(AscomCameraTest, ListedAndConnectedWithTheDriversCapabilities)
{
    wxArrayString list = CameraList();
    EXPECT_NE(list.Index("ASCOM Camera Chooser"), wxNOT_FOUND);
    EXPECT_NE(list.Index("Fake Camera Driver (ASCOM)"), wxNOT_FOUND);

    ASSERT_FALSE(Connect()) << (g_alerts.empty() ? wxString() : g_alerts.back());
    EXPECT_TRUE(cam->Connected);
    EXPECT_EQ(cam->Name, "Fake Cam");
    EXPECT_EQ(cam->FullSize, wxSize(64, 48));
    // The driver reports 5.2 by 5.6, and the larger is expected.
    EXPECT_DOUBLE_EQ(cam->PixelSize, 5.6);
    EXPECT_TRUE(cam->HasGuideOutput);
    EXPECT_TRUE(cam->HasShutter);
    EXPECT_EQ(driver->Value(L"Connected").boolVal, VARIANT_TRUE);
    // The fake starts BinX as a 32-bit value, so the 16-bit argument checked here can only be what
    // the camera sent. NumX starts as a 32-bit 0, so there the value 64 is the proof of a write.
    auto bin = driver->Calls(L"BinX");
    ASSERT_EQ(bin.size(), 1u);
    EXPECT_EQ(bin[0].args[0].vt, am::VT_I2);
    EXPECT_EQ(driver->Value(L"NumX").vt, am::VT_I4);
    EXPECT_EQ(driver->Value(L"NumX").lVal, 64);

    EXPECT_FALSE(cam->Disconnect());
    EXPECT_FALSE(cam->Connected);
    EXPECT_EQ(driver->Value(L"Connected").boolVal, VARIANT_FALSE);
}

TEST_F(AscomCameraTest, MissingMembersAndAThrowingConnectFailWithTheirAlerts)
{
    for (auto [member, alert] : {std::pair{L"CanPulseGuide", "ASCOM driver missing the CanPulseGuide property"},
                                 {L"CameraYSize", "ASCOM driver missing the CameraYSize property"},
                                 {L"PixelSizeX", "ASCOM driver missing the PixelSizeX property"},
                                 {L"ImageArray", "ASCOM Camera Driver missing required property ImageArray"}})
    {
        FakeCamera *broken = new FakeCamera();
        am::DispatchPtr keep(broken);
        broken->Remove(member);
        // Registering the same ProgID again puts this driver in place of the earlier one. The
        // creator hands out a reference that the camera will release, so it adds one first;
        // otherwise that release would use up the one held by `keep`.
        am::RegisterProgId(L"Fake.Camera", [broken] {
            broken->AddRef();
            return static_cast<am::IDispatch *>(broken);
        });
        g_alerts.clear();
        EXPECT_TRUE(Connect());
        EXPECT_FALSE(cam->Connected);
        ASSERT_FALSE(g_alerts.empty());
        EXPECT_EQ(g_alerts.back(), alert);
        cam.reset();
    }

    // Puts the complete driver back before the next Connect: the creator left by the last pass
    // holds a bare pointer to an object whose `keep` has gone out of scope.
    RegisterFakeDriver(L"Camera", L"Fake.Camera", L"Fake Camera Driver", driver);
    driver->Fail(L"Connected", L"Fake.Camera", L"no USB device");
    g_alerts.clear();
    EXPECT_TRUE(Connect());
    // Comparing the whole list also checks that a single alert was raised, with the driver's
    // source and text inside it.
    EXPECT_EQ(g_alerts, std::vector<wxString>{"ASCOM driver problem: Connect:\n(Fake.Camera) no USB device"});

    g_alerts.clear();
    // The factory accepts a name that no driver stands behind; the failure is expected from
    // Connect, when the object has to be created.
    cam.reset(CameraFactory("Unregistered Cam (ASCOM)"));
    EXPECT_TRUE(cam->Connect());
    EXPECT_EQ(g_alerts, std::vector<wxString>{"Could not create ASCOM camera object"});
}

TEST_F(AscomCameraTest, CapturesTheSubframeItAskedFor)
{
    ASSERT_FALSE(Connect());
    cam->UseSubframes = true;
    cam->ShutterClosed = true;
    // Drops the calls made while connecting, so the counts below belong to this capture.
    driver->ClearCalls();
    driver->readyAfterPolls = 3;
    // More than 16 bits can hold. Wrapped it would read 70000 - 65536 = 4464, which the check on
    // pixel (10, 5) would catch.
    driver->brightest = 70000;
    usImage img;
    const wxRect sub(10, 5, 8, 6);
    ASSERT_FALSE(cam->Capture(1500, img, sub, false));

    auto start = driver->Calls(L"StartExposure");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].args[0].vt, am::VT_R8);
    // Milliseconds become seconds for the driver: 1500 is sent as 1.5.
    EXPECT_EQ(start[0].args[0].dblVal, 1.5);
    EXPECT_EQ(start[0].args[1].vt, am::VT_BOOL);
    EXPECT_EQ(start[0].args[1].boolVal, VARIANT_FALSE); // a dark through the shutter
    EXPECT_EQ(driver->Value(L"StartX").lVal, 10);
    EXPECT_EQ(driver->Value(L"NumY").lVal, 6);

    EXPECT_EQ(img.Size, wxSize(64, 48));
    EXPECT_EQ(img.Subframe, sub);
    // Pixels outside the subframe are expected to be 0, while the image keeps the full sensor
    // size.
    EXPECT_EQ(img.Pixel(0, 0), 0);
    EXPECT_EQ(img.Pixel(10, 5), 65535); // clamped, not wrapped
    // The last pixel of the subframe (10 + 8 - 1, 5 + 6 - 1), so a shifted or transposed copy
    // would show here.
    EXPECT_EQ(img.Pixel(17, 10), 1000 + 17 + 100);

    // Without a subframe the whole sensor comes back, element i in pixel i.
    cam->ShutterClosed = false;
    ASSERT_FALSE(cam->Capture(50, img, wxRect(), false));
    EXPECT_EQ(img.Subframe, wxRect());
    EXPECT_EQ(img.Pixel(63, 47), 1000 + 63 + 470);
    EXPECT_EQ(driver->Calls(L"StartExposure").back().args[1].boolVal, VARIANT_TRUE);
}

TEST_F(AscomCameraTest, AnImageOfTheWrongSizeOrTypeIsRefused)
{
    ASSERT_FALSE(Connect());
    usImage img;
    // The driver now returns 65 by 48 elements for a 64 by 48 frame.
    driver->extraWidth = 1;
    g_alerts.clear();
    EXPECT_TRUE(cam->Capture(50, img, wxRect(), false));
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_TRUE(g_alerts[0].StartsWith("Error reading image:\n"));

    driver->extraWidth = 0;
    driver->wrongType = true;
    EXPECT_TRUE(cam->Capture(50, img, wxRect(), false));
    // The list was not cleared after the first refusal, so 2 means one alert for each. Neither
    // refusal costs the connection.
    EXPECT_EQ(g_alerts.size(), 2u);
    EXPECT_TRUE(cam->Connected);
}

TEST_F(AscomCameraTest, DriverThatThrowsMidExposureGivesItsTextAndStaysConnected)
{
    ASSERT_FALSE(Connect());
    // The failure lasts until Recover, so the capture after it shows that the same connection
    // works again without a new Connect.
    driver->Fail(L"ImageReady", L"Fake.Camera", L"cooler fault");
    usImage img;
    EXPECT_TRUE(cam->Capture(500, img, wxRect(), false));
    EXPECT_EQ(g_alerts.back(), "Exception thrown polling camera:\n(Fake.Camera) cooler fault");
    EXPECT_TRUE(cam->Connected);
    driver->Recover(L"ImageReady");
    EXPECT_FALSE(cam->Capture(500, img, wxRect(), false));

    driver->Fail(L"StartExposure", L"Fake.Camera", L"bad duration");
    EXPECT_TRUE(cam->Capture(500, img, wxRect(), false));
    EXPECT_EQ(g_alerts.back(), "ASCOM error -- Cannot start exposure with given parameters:\n(Fake.Camera) bad duration");
}

TEST_F(AscomCameraTest, StopAndTerminateDuringTheExposure)
{
    ASSERT_FALSE(Connect());
    // The stop request is already there when the capture starts, so no second thread is needed to
    // raise it.
    std::atomic<int> word{INTERRUPT_STOP};
    WorkerInterruptScope worker(&word);
    usImage img;
    // A driver that refuses to stop keeps the capture waiting for its image.
    driver->Fail(L"StopExposure", L"Fake.Camera", L"cannot stop");
    driver->readyAfterPolls = 2;
    EXPECT_FALSE(cam->Capture(1000, img, wxRect(), false));
    driver->Recover(L"StopExposure");
    // So many polls that the image cannot be what ends the capture; the accepted stop has to.
    driver->readyAfterPolls = 1000;
    EXPECT_TRUE(cam->Capture(1000, img, wxRect(), false));
    EXPECT_FALSE(driver->Calls(L"StopExposure").empty());

    word = INTERRUPT_TERMINATE;
    driver->ClearCalls();
    // Terminate is expected to abandon the exposure without calling the driver's StopExposure,
    // unlike a stop.
    EXPECT_TRUE(cam->Capture(1000, img, wxRect(), false));
    EXPECT_TRUE(driver->Calls(L"StopExposure").empty());
}

TEST_F(AscomCameraTest, AColourSensorIsSmoothedAfterItsDarkIsSubtracted)
{
    // Changed before Connect, so the camera meets the colour sensor from the start.
    driver->SetValue(L"SensorType", am::Variant::I2(2));
    ASSERT_FALSE(Connect());
    driver->flat = 100;
    driver->hot = 2100;
    auto *dark = new usImage;
    ASSERT_FALSE(cam->Capture(500, *dark, false));
    EXPECT_EQ(dark->Pixel(5, 4), 2100); // darks are kept as read
    // The camera takes over the frame: it was made with new and the test does not delete it.
    cam->AddDarkFrame(dark);
    cam->SelectDarkFrame(500);

    // Light minus dark is 1000 at each pixel: 1100 - 100, and 3100 - 2100 at (5, 4). Smoothing the
    // light first would spread the hot pixel over its neighbours, and subtracting the unsmoothed
    // dark would then leave values other than 1000.
    driver->flat = 1100;
    driver->hot = 3100;
    usImage light;
    ASSERT_FALSE(cam->Capture(500, light, true));
    int wrong = 0;
    for (int i = 0; i < light.NPixels; ++i)
        wrong += light.Pixels[i] != 1000;
    EXPECT_EQ(wrong, 0) << "pixel (5, 4) is " << light.Pixel(5, 4);
}

TEST_F(AscomCameraTest, PulsesThroughTheCameraPort)
{
    ASSERT_FALSE(Connect());
    EXPECT_FALSE(cam->ST4PulseGuideScope(WEST, 300));
    auto p = driver->Calls(L"PulseGuide");
    ASSERT_EQ(p.size(), 1u);
    // The direction is expected as a 16-bit argument and the duration as a 32-bit one.
    EXPECT_EQ(p[0].args[0].vt, am::VT_I2);
    EXPECT_EQ(p[0].args[0].iVal, int(WEST));
    EXPECT_EQ(p[0].args[1].vt, am::VT_I4);
    EXPECT_EQ(p[0].args[1].lVal, 300);
    // No connected primary mount: nothing waits for the driver's pulse to end.
    EXPECT_TRUE(driver->Calls(L"IsPulseGuiding").empty());
}

} // namespace
