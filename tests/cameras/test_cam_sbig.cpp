/*
 * Runs the SBIG camera and its rotator wrapper against a fake driver library, from connecting
 * through capture, guide pulses and disconnecting. Knobs on the fake set device counts, error
 * codes and busy polls, and the fake logs each driver call as text for the tests to compare.
 * Reading that log with Calls() also empties it, so a check sees just what happened since the last
 * read. Dialog answers are queued in the order the camera asks, before Connect() runs, and the
 * dialogs shown are kept for checking. Connect, Capture and the pulse call return true on failure,
 * hence EXPECT_FALSE for success.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cameras/cam_sbig.h"
#include "cameras/cam_sbigrotator.h"
#include "cameras/camera.h"
#include "cameras/vendor_fixture.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "support/dialog_script.h"

namespace {

using qortest::DialogScript;

const char LIBRARY[] = "SBIGUDrv.dll";
// Starts with a newline because it is appended to the specific failure text; a capture failure
// that drops the camera gives both in one alert.
const wxString DISCONNECTED = "\nThe camera has been disconnected. Please resolve the problem and re-connect the camera.";

// Overlapping matches count too, since the search resumes one character after the last hit: "aa"
// is found twice in "aaa".
int Count(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Used where other calls may surround the expected ones. Tests that must rule out extra calls
// compare the whole log with EXPECT_EQ instead.
bool Has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(SbigNumbers, DecimalDigitsAndIpAddresses)
{
    // Each hex digit stands for one decimal digit, so 0x1125 reads as 1125 and not as its binary
    // value 4389.
    EXPECT_EQ(SbigDecodeBcd(0x00001125), 1125u);
    EXPECT_EQ(SbigDecodeBcd(0x12345678), 12345678u);
    EXPECT_EQ(SbigDecodeBcd(0), 0u);

    // The 7 is a marker: the rejected texts below must leave the output as it was, so a caller's
    // earlier address survives a bad entry.
    uint32_t address = 7;
    EXPECT_FALSE(SbigParseIpAddress("192.168.0.2", address));
    EXPECT_EQ(address, (192u << 24) + (168u << 16) + 2u);
    EXPECT_FALSE(SbigParseIpAddress("255.255.255.255", address));
    EXPECT_EQ(address, 0xFFFFFFFFu);
    // Covers too few and too many parts, a part over 255, empty parts, letters, signs, a trailing
    // space and a part of four digits.
    for (const char *bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "a.b.c.d", "1.2.3.-4", "1.2.3.+4",
                            "1.2.3.4 ", "0001.2.3.4"})
    {
        address = 7;
        EXPECT_TRUE(SbigParseIpAddress(bad, address)) << bad;
        EXPECT_EQ(address, 7u) << bad;
    }
}

class SbigTest : public VendorCameraTest
{
protected:
    void SetUp() override
    {
        VendorCameraTest::SetUp();
        // The fake has to be loaded before a test connects, because Connect() opens the driver
        // library by this name.
        fake.Load(LIBRARY);
    }

    // Connects through USB to the one camera's main CCD.
    void ConnectMain(Camera_SBIGClass &cam)
    {
        DialogScript dialogs;
        // Answer 0 picks USB in the interface list, and No declines the tracking CCD, which the
        // fake has unless the "tracking" knob is 0.
        dialogs.Choose(0).Press(wxID_NO);
        ASSERT_FALSE(cam.Connect());
        // Throws away the calls made while connecting, so exact log comparisons in the tests start
        // at their own first action.
        fake.Calls();
    }

    FakeControl fake;
};

TEST_F(SbigTest, EachInterfaceOpensItsDevice)
{
    // With one camera, none or a failed list, USB opens the general device 0x7f00. With several,
    // the chosen row is added to 0x7f02, so choice 2 opens 0x7f04. Ethernet passes the address as
    // the last number, and the parallel ports pass their port address in the middle.
    struct
    {
        int interface;
        int usbCount;
        int usbFail;
        int usbChoice; // -2: no camera choice is offered
        const char *ip;
        const char *open;
    } cases[] = {
        {0, 1, 0, -2, nullptr, "open device 0x7f00 0 0;"},
        {0, 0, 0, -2, nullptr, "open device 0x7f00 0 0;"},
        {0, 3, 1, -2, nullptr, "open device 0x7f00 0 0;"}, // a failed list finds no camera
        {0, 2, 0, 0, nullptr, "open device 0x7f02 0 0;"},
        {0, 3, 0, 2, nullptr, "open device 0x7f04 0 0;"},
        {0, 4, 0, 3, nullptr, "open device 0x7f05 0 0;"},
        {0, 9, 0, 3, nullptr, "open device 0x7f05 0 0;"}, // more than the list can hold
        {1, 1, 0, -2, "192.168.0.2", "open device 0x7f01 0 0xc0a80002;"},
        {2, 1, 0, -2, nullptr, "open device 0x1 0x378 0;"},
        {3, 1, 0, -2, nullptr, "open device 0x2 0x278 0;"},
        {4, 1, 0, -2, nullptr, "open device 0x3 0x3bc 0;"},
    };
    for (const auto &c : cases)
    {
        fake.reset();
        fake.Knob("usb_count", c.usbCount);
        fake.Knob("usb_fail", c.usbFail);
        // The answers must follow the order of the questions: interface, then camera or address if
        // this row has one, then the CCD question.
        DialogScript dialogs;
        dialogs.Choose(c.interface);
        if (c.usbChoice >= 0)
            dialogs.Choose(c.usbChoice);
        if (c.ip)
            dialogs.Type(c.ip);
        dialogs.Press(wxID_NO);
        Camera_SBIGClass cam;
        ASSERT_FALSE(cam.Connect()) << c.open;
        EXPECT_TRUE(cam.Connected);
        EXPECT_TRUE(Has(fake.Calls(), c.open)) << c.open;

        ASSERT_GE(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[0].caption, "Interface");
        EXPECT_EQ(dialogs.shown[0].choices.size(), 5u);
        EXPECT_EQ(dialogs.shown[0].choices[4], "LPT 0x3BC");
        // The choice is written to the profile, which is what lets the end of this test find it
        // preselected.
        EXPECT_EQ(pConfig->Profile.GetInt("/camera/sbig/interface", -1), c.interface);
        if (c.usbChoice >= 0)
        {
            const auto &list = dialogs.shown[1];
            EXPECT_EQ(list.caption, "Camera name");
            EXPECT_EQ(list.message, "Select USB camera");
            // Nine cameras reported still give four choices, as the list holds no more than that.
            ASSERT_EQ((int)list.choices.size(), std::min(c.usbCount, 4)) << c.open;
            EXPECT_EQ(list.choices[0], "ST-i #1");
            EXPECT_EQ(list.selection, 0);
            if (c.usbCount == 4) // a name with no terminator ends with its field
            {
                EXPECT_EQ(list.choices[3], wxString('N', 74));
            }
        }
        if (c.ip)
        {
            EXPECT_EQ(dialogs.shown[1].caption, "Enter IP address");
            EXPECT_EQ(dialogs.shown[1].message, "IP address");
            EXPECT_EQ(pConfig->Profile.GetString("/camera/sbig/ipaddr", ""), c.ip);
        }
        cam.Disconnect();
        // The check of the open call above already emptied the log, so just the closing calls
        // remain, device before driver.
        EXPECT_EQ(fake.Calls(), "close device;close driver;");
    }

    // The last interface and address are offered the next time.
    DialogScript dialogs;
    // Choosing -1 cancels the dialog, so Connect() fails, but the dialog was shown and its
    // preselected row can be checked: 4, from the last table row.
    dialogs.Choose(-1);
    Camera_SBIGClass cam;
    EXPECT_TRUE(cam.Connect());
    EXPECT_EQ(dialogs.shown[0].selection, 4);
}

TEST_F(SbigTest, TheTrackingCcdIsUsedWhenTheUserSaysSo)
{
    {
        DialogScript dialogs;
        dialogs.Choose(0).Press(wxID_YES);
        Camera_SBIGClass cam;
        ASSERT_FALSE(cam.Connect());
        EXPECT_EQ(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[1].caption, "CCD Choice");
        EXPECT_EQ(dialogs.shown[1].message, "Tracking CCD found, use it?\n\nNo = use main image CCD");
        EXPECT_TRUE(dialogs.shown[1].style & wxICON_QUESTION);
        // Info is requested for CCD 1, the tracking one, and not for CCD 0, so the frame size and
        // pixel size below come from the tracking CCD.
        EXPECT_EQ(fake.Calls(), "open driver;list usb;open device 0x7f00 0 0;link;info 1;");
        EXPECT_EQ(cam.FullSize, wxSize(64, 48));
        EXPECT_DOUBLE_EQ(cam.PixelSize, 9.0);
        EXPECT_EQ(cam.Name, "SBIG ST-402 Tracking CCD");

        // Its state sits two bits higher: 8 is still exposing, 12 is done.
        WorkerInterruptScope scope(&interrupts);
        fake.Knob("busy_polls", 2);
        usImage img;
        ASSERT_FALSE(cam.Capture(1500, img, false));
        std::string calls = fake.Calls();
        // The driver takes time in hundredths of a second, so 1500 ms is sent as 150. The abg
        // value is 1 here, while the main CCD gets 0.
        EXPECT_TRUE(Has(calls, "start ccd 1 time 150 abg 1 shutter 1 mode 0 at 0,0 64x48;end 1;")) << calls;
        // One read per line: 48 lines of 64 pixels.
        EXPECT_EQ(Count(calls, "read 1 0+64;"), 48);
        cam.Disconnect();
    }

    // No tracking CCD: the main one, without asking.
    fake.Knob("tracking", 0);
    // No answer is queued for a CCD question, and the count of one dialog below proves that it was
    // not asked.
    DialogScript dialogs;
    dialogs.Choose(0);
    Camera_SBIGClass cam;
    ASSERT_FALSE(cam.Connect());
    EXPECT_EQ(dialogs.shown.size(), 1u);
    // The log still begins with the closing calls of the first camera, so a fragment is looked
    // for. The tracking CCD is queried first, and the main one follows when there is none.
    EXPECT_TRUE(Has(fake.Calls(), "info 1;info 0;"));
    EXPECT_EQ(cam.FullSize, wxSize(200, 150));
    EXPECT_DOUBLE_EQ(cam.PixelSize, 11.25);
    EXPECT_EQ(cam.Name, "SBIG ST-402 Main CCD");
}

TEST_F(SbigTest, ConnectFailuresCloseWhatWasOpenedAndSayWhy)
{
    // A "fail_N" knob makes driver command N return the given code, which some messages repeat: 5
    // for command 27 gives "Code 5". Only the first row expects no closing calls, because there
    // opening the driver itself fails.
    struct
    {
        const char *knob;
        int value;
        int ipAnswer; // 1: answer the address "300.1.2.3", 2: answer nothing
        const char *message;
        const char *caption;
        bool closes;
    } cases[] = {
        {"fail_17", 1, 0, "Error loading SBIG driver and/or DLL", "Message", false},
        {"fail_27", 5, 0, "Cannot open SBIG camera: Code 5", "Error", true},
        {"fail_9", 6, 0, "Link to SBIG camera failed: Code 6", "Error", true},
        {"fail_11", 3, 0, "Error getting info on main CCD", "Error", true},
        // Sides no sensor has.
        {"main_width", 0, 0, "The camera reported a frame size it cannot have.", "Error", true},
        {"main_height", 40000, 0, "The camera reported a frame size it cannot have.", "Error", true},
        {"", 0, 1, "Invalid IP address 300.1.2.3", "Error", true},
        {"", 0, 2, nullptr, nullptr, true},
    };
    for (const auto &c : cases)
    {
        fake.reset();
        // The two address rows have an empty knob name and leave the driver working; their failure
        // comes from the typed answer.
        if (*c.knob)
            fake.Knob(c.knob, c.value);
        // Without a tracking CCD no second question comes up, so Connect() goes straight on to the
        // main CCD's info, which several rows need to reach.
        fake.Knob("tracking", 0);
        DialogScript dialogs;
        if (c.ipAnswer)
            dialogs.Choose(1).Type(c.ipAnswer == 1 ? "300.1.2.3" : "");
        else
            dialogs.Choose(0);
        Camera_SBIGClass cam;
        EXPECT_TRUE(cam.Connect()) << c.knob;
        EXPECT_FALSE(cam.Connected);
        // Failure messages are recorded like the questions, so the last dialog is the message, or
        // the address prompt itself when an empty answer ends the attempt without one.
        const auto &last = dialogs.shown.back();
        if (c.message)
        {
            EXPECT_EQ(last.message, c.message);
            EXPECT_EQ(last.caption, c.caption);
            // The message must be a plain notice, with no Yes/No or Cancel to answer.
            EXPECT_EQ(last.style & (wxYES_NO | wxCANCEL), 0);
        }
        else
            EXPECT_EQ(last.caption, "Enter IP address");
        std::string calls = fake.Calls();
        EXPECT_EQ(Has(calls, "close device;close driver;"), c.closes) << calls;
        usImage img;
        EXPECT_TRUE(cam.Capture(100, img, false));
    }

    // Cancelling the interface choice closes the driver quietly.
    fake.reset();
    DialogScript dialogs;
    dialogs.Choose(-1);
    Camera_SBIGClass cam;
    EXPECT_TRUE(cam.Connect());
    EXPECT_EQ(dialogs.shown.size(), 1u);
    // The closing sequence is the same whether or not a device was opened, so "close device"
    // appears although no open call came before it.
    EXPECT_EQ(fake.Calls(), "open driver;close device;close driver;");
}

// Without the fake loaded, which the system's search would find again by its name.
class SbigWithoutLibraryTest : public VendorCameraTest
{
};

TEST_F(SbigWithoutLibraryTest, ConnectSaysTheDriverCannotLoad)
{
    // Points the library search at the test's temporary directory, where this test puts no driver.
    UseLibraries(TempDir().ToStdString());
    // Has no answers queued; it is there to record the message.
    DialogScript none;
    Camera_SBIGClass lost;
    EXPECT_TRUE(lost.Connect());
    ASSERT_EQ(none.shown.size(), 1u);
    EXPECT_EQ(none.shown[0].message, "Error loading SBIG driver and/or DLL");
    EXPECT_EQ(none.shown[0].caption, "Message");
    // A pulse on a camera whose driver did not load must report failure rather than call into the
    // library.
    EXPECT_TRUE(lost.ST4PulseGuideScope(0, 100));
}

TEST_F(SbigTest, CaptureSendsTheExposureAndReadsTheFrameOrSubframe)
{
    WorkerInterruptScope scope(&interrupts);
    Camera_SBIGClass cam;
    ConnectMain(cam);
    EXPECT_TRUE(cam.HasNonGuiCapture());
    usImage img;

    int64_t start = qor::SteadyMs();
    fake.Knob("busy_polls", 3);
    ASSERT_FALSE(cam.Capture(1500, img, false));
    // 1400 ms asleep, then polls every 20 ms.
    EXPECT_EQ(qor::SteadyMs() - start, 1400 + 20 + 3 * 20);
    std::string calls = fake.Calls();
    EXPECT_TRUE(Has(calls, "start ccd 0 time 150 abg 0 shutter 1 mode 0 at 0,0 200x150;end 0;read 0 0+200;")) << calls;
    EXPECT_EQ(Count(calls, "read 0 0+200;"), 150);
    EXPECT_TRUE(img.Subframe.IsEmpty());
    EXPECT_EQ(img.Pixel(0, 0), 0);
    // The fake gives each pixel the value x + 3 * y, here 199 + 447 = 646, so swapped axes or a
    // shifted line would show.
    EXPECT_EQ(img.Pixel(199, 149), 199 + 3 * 149);
    EXPECT_EQ(img.ExposureMs, 1500);

    // Darks close the shutter; a very short exposure is 0 hundredths.
    cam.ShutterClosed = true;
    ASSERT_FALSE(cam.Capture(5, img, false));
    EXPECT_TRUE(Has(fake.Calls(), "start ccd 0 time 0 abg 0 shutter 2 "));
    cam.ShutterClosed = false;

    // A subframe: skip to its first line, read its lines from its first column.
    cam.UseSubframes = true;
    ASSERT_FALSE(cam.Capture(500, img, wxRect(100, 50, 40, 30), false));
    calls = fake.Calls();
    // Lines leave the sensor from the top, so the 50 above the subframe must be skipped before its
    // own 30 are read.
    EXPECT_TRUE(Has(calls, "at 100,50 40x30;end 0;skip 0 50;read 0 100+40;")) << calls;
    EXPECT_EQ(Count(calls, "read 0 100+40;"), 30);
    // Counting reads of any kind shows that no line outside the subframe was read.
    EXPECT_EQ(Count(calls, "read "), 30);
    EXPECT_EQ(img.Subframe, wxRect(100, 50, 40, 30));
    EXPECT_EQ(img.Pixel(100, 50), 100 + 150);
    EXPECT_EQ(img.Pixel(139, 79), 139 + 3 * 79);
    // The image keeps the full sensor size: the neighbours to the left, below and above the
    // subframe stay zero.
    EXPECT_EQ(img.Pixel(99, 50), 0);
    EXPECT_EQ(img.Pixel(100, 80), 0);
    EXPECT_EQ(img.Pixel(100, 49), 0);
    EXPECT_TRUE(cam.Connected);
}

TEST_F(SbigTest, CaptureFailuresDisconnectWithTheirMessages)
{
    struct
    {
        const char *knob;
        int value;
        wxString alert;
        const char *calls; // seen before the camera is closed
    } cases[] = {
        {"fail_50", 2, "Cannot start exposure" + DISCONNECTED, "start ccd 0"},
        {"fail_12", 2, "Cannot poll exposure" + DISCONNECTED, "start ccd 0"},
        {"fail_2", 2, "Cannot stop exposure" + DISCONNECTED, "end 0;close device;"},
        {"read_fail_line", 3, "Error downloading data" + DISCONNECTED, "read 0 0+200;read 0 0+200;read 0 0+200;read 0 0+200;close"},
        {"busy_polls", -1, "Camera timeout during capture" + DISCONNECTED, "end 0;close device;"},
    };
    WorkerInterruptScope scope(&interrupts);
    for (const auto &c : cases)
    {
        fake.reset();
        g_alerts.clear();
        Camera_SBIGClass cam;
        // Shortens the wait that the never-ending exposure in the last row has to run through.
        cam.SetTimeoutMs(5000);
        ConnectMain(cam);
        // Set after connecting, so that the failure hits the capture and not the connect.
        fake.Knob(c.knob, c.value);
        usImage img;
        EXPECT_TRUE(cam.Capture(500, img, false)) << c.knob;
        EXPECT_FALSE(cam.Connected);
        // One failure must give exactly one alert, already including the notice that the camera
        // was disconnected.
        ASSERT_EQ(g_alerts.size(), 1u) << c.knob;
        EXPECT_EQ(g_alerts[0], c.alert);
        std::string calls = fake.Calls();
        EXPECT_TRUE(Has(calls, c.calls)) << calls;
        EXPECT_TRUE(Has(calls, "close device;close driver;")) << calls;
    }
}

TEST_F(SbigTest, StopEndsTheExposureAndTerminateLeavesAtOnce)
{
    WorkerInterruptScope scope(&interrupts);
    Camera_SBIGClass cam;
    ConnectMain(cam);
    usImage img;

    // Set before the capture starts, so the first check during the wait sees it.
    interrupts = INTERRUPT_STOP;
    int64_t start = qor::SteadyMs();
    EXPECT_TRUE(cam.Capture(3000, img, false));
    EXPECT_LT(qor::SteadyMs() - start, 3000);
    // The exposure is started and ended but no line is read, and the camera stays connected and
    // usable for the next capture.
    EXPECT_EQ(fake.Calls(), "start ccd 0 time 300 abg 0 shutter 1 mode 0 at 0,0 200x150;end 0;");
    EXPECT_TRUE(cam.Connected);

    interrupts = INTERRUPT_TERMINATE;
    EXPECT_TRUE(cam.Capture(3000, img, false));
    // Unlike a stop, a terminate sends no "end 0;": the capture returns without another driver
    // call.
    EXPECT_EQ(fake.Calls(), "start ccd 0 time 300 abg 0 shutter 1 mode 0 at 0,0 200x150;");
    EXPECT_TRUE(g_alerts.empty());
}

TEST_F(SbigTest, PulsesDriveTheRelaysAndWaitForTheirEnd)
{
    WorkerInterruptScope scope(&interrupts);
    Camera_SBIGClass cam;
    ConnectMain(cam);

    // The numbers are relay times in hundredths of a second, so 555 ms is cut to 55. Each
    // direction from 0 to 3 has its own slot; 4 matches none, and sends four zeros and still
    // succeeds.
    const char *relays[] = {"relay 0 0 0 55;", "relay 0 0 55 0;", "relay 55 0 0 0;", "relay 0 55 0 0;",
                            "relay 0 0 0 0;"};
    for (int d = 0; d < 5; ++d)
    {
        EXPECT_FALSE(cam.ST4PulseGuideScope(d, 555)) << d;
        EXPECT_EQ(fake.Calls(), relays[d]);
    }
    // A short pulse is polled at once; a long one after all but its last 50 ms.
    struct
    {
        // The polls are 10 ms apart. 55 ms leaves nothing worth sleeping, so one poll gives 10;
        // 1000 ms sleeps 950 and one poll gives 960; three busy polls more give 990.
        int duration, busyPolls;
        const char *relay;
        int64_t waited;
    } timings[] = {{55, 0, "relay 0 0 0 5;", 10}, {1000, 0, "relay 0 0 0 100;", 960}, {1000, 3, "relay 0 0 0 100;", 990}};
    for (const auto &t : timings)
    {
        fake.Knob("relay_busy_polls", t.busyPolls);
        int64_t start = qor::SteadyMs();
        EXPECT_FALSE(cam.ST4PulseGuideScope(0, t.duration));
        EXPECT_EQ(qor::SteadyMs() - start, t.waited) << t.duration;
        EXPECT_EQ(fake.Calls(), t.relay);
    }
    EXPECT_TRUE(g_alerts.empty());

    // A relay that never ends is given up after the pulse and 5 s.
    fake.Knob("relay_busy_polls", -1);
    int64_t start = qor::SteadyMs();
    EXPECT_TRUE(cam.ST4PulseGuideScope(0, 1000));
    // The limit of 1000 + 5000 ms counts from the end of the 950 ms sleep, so the call lasts more
    // than 6950 ms.
    EXPECT_GT(qor::SteadyMs() - start, 950 + 6000);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0], "Timeout expired waiting for guide pulse to complete.");

    // Command 12 answers both exposure and relay polls, so the same knob that breaks a capture
    // elsewhere gives the relay message here.
    fake.Knob("fail_12", 1);
    EXPECT_TRUE(cam.ST4PulseGuideScope(0, 100));
    ASSERT_EQ(g_alerts.size(), 2u);
    EXPECT_EQ(g_alerts[1], "Cannot check SBIG relay status");
    // A refused pulse command reports failure through the return value alone: the alert count
    // stays at 2.
    fake.Knob("fail_7", 1);
    EXPECT_TRUE(cam.ST4PulseGuideScope(0, 100));
    EXPECT_EQ(g_alerts.size(), 2u);
    // Failed pulses leave the camera connected, unlike failed captures.
    EXPECT_TRUE(cam.Connected);
}

// ---------------------------------------------------------------------------------------------
// The rotator.

class SbigRotatorTest : public SbigTest
{
protected:
    // Angle, mirror choice, then the camera's USB main CCD.
    void ConnectRotator(Camera_SBIGRotatorClass &cam, const char *angle, int mirror)
    {
        DialogScript dialogs;
        // The rotator asks its own two questions before it connects the wrapped camera, whose
        // interface and CCD questions come last.
        dialogs.Type(angle).Choose(mirror).Choose(0).Press(wxID_NO);
        ASSERT_FALSE(cam.Connect());
        // Copied out because the script is destroyed when this helper returns.
        shown = dialogs.shown;
        fake.Calls();
    }
    std::vector<DialogScript::Shown> shown;
};

TEST_F(SbigRotatorTest, ConnectAsksTheAnglesAndFollowsItsCamera)
{
    Camera_SBIGRotatorClass cam;
    EXPECT_EQ(cam.Name, "SBIG Rotator Camera");
    EXPECT_FALSE(cam.HasNonGuiCapture());
    ConnectRotator(cam, "30", 1);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "RA angle");
    EXPECT_EQ(shown[0].message, "Enter RA Angle (in degrees)");
    EXPECT_EQ(shown[0].text, "0.0");
    EXPECT_EQ(shown[1].caption, "Dec Angle");
    ASSERT_EQ(shown[1].choices.size(), 2u);
    // The Dec angle offered is the RA angle minus 90 degrees, or plus 90 when mirrored: 30 gives
    // -60 and 120.
    EXPECT_EQ(shown[1].choices[0], "Unmirrored (-60.00)");
    EXPECT_EQ(shown[1].choices[1], "Mirrored (120.00)");
    EXPECT_TRUE(cam.Connected);
    EXPECT_TRUE(cam.ST4HostConnected());
    EXPECT_EQ(cam.FullSize, wxSize(200, 150));
    EXPECT_TRUE(cam.HasGuideOutput);
    EXPECT_TRUE(cam.ST4HasNonGuiMove());

    EXPECT_FALSE(cam.ST4PulseGuideScope(2, 100));
    // Pulses pass through unturned: direction 2 uses the same first slot as on the plain camera,
    // and 100 ms becomes 10 hundredths.
    EXPECT_EQ(fake.Calls(), "relay 10 0 0 0;");

    // A second connect replaces the first camera.
    ConnectRotator(cam, "0", 0);
    EXPECT_TRUE(cam.Connected);
    cam.Disconnect();
    // A single closing pair is left, since anything logged while the second connect replaced the
    // first camera was discarded by the helper.
    EXPECT_EQ(fake.Calls(), "close device;close driver;");
    EXPECT_FALSE(cam.Connected);
}

TEST_F(SbigRotatorTest, AnAngleThatIsNotANumberFails)
{
    // "30deg" begins with a valid number but is refused as well, so the whole text has to parse.
    for (const char *angle : {"abc", "30deg"})
    {
        DialogScript dialogs;
        dialogs.Type(angle);
        Camera_SBIGRotatorClass cam;
        EXPECT_TRUE(cam.Connect());
        EXPECT_EQ(dialogs.shown.size(), 1u);
        EXPECT_FALSE(cam.Connected);
    }
    EXPECT_TRUE(ReadDebugLog().Contains("invalid raAngle"));
    // The angle is checked before the camera is touched, so a bad one causes no driver call.
    EXPECT_EQ(fake.Calls(), "");
}

TEST_F(SbigRotatorTest, FramesAreTurnedWholeAndDarkenedAfterTheTurn)
{
    Camera_SBIGRotatorClass cam;
    cam.UseSubframes = true;
    ConnectRotator(cam, "90", 0);
    usImage img;
    ASSERT_FALSE(cam.Capture(500, img, wxRect(10, 10, 20, 20), false));
    // The camera read the whole sensor, whatever subframe was asked for in turned coordinates.
    std::string calls = fake.Calls();
    EXPECT_TRUE(Has(calls, "at 0,0 200x150;")) << calls;
    EXPECT_FALSE(Has(calls, "skip"));
    // The 200x150 sensor turned by 90 degrees comes out taller than wide.
    EXPECT_LT(img.Size.GetWidth(), img.Size.GetHeight());
    EXPECT_EQ(img.ExposureMs, 500);

    // The dark was taken through the rotator, so it is a turned frame: it cancels a new one.
    auto *dark = new usImage;
    ASSERT_FALSE(dark->CopyFrom(img));
    // Must match the time passed to SelectDarkFrame() below, which picks the dark by exposure.
    dark->ExposureMs = 500;
    cam.AddDarkFrame(dark);
    cam.SelectDarkFrame(500);
    // The fake delivers the same picture each time, so subtracting the turned dark after the turn
    // leaves zero everywhere. Applied before the turn, its width and height would not fit the
    // frame.
    ASSERT_FALSE(cam.Capture(500, img, true));
    int highest = 0;
    for (int i = 0; i < img.NPixels; ++i)
        highest = std::max(highest, (int)img.Pixels[i]);
    EXPECT_EQ(highest, 0);

    // Darks close the camera's shutter.
    cam.ShutterClosed = true;
    ASSERT_FALSE(cam.Capture(500, img, false));
    EXPECT_TRUE(Has(fake.Calls(), "shutter 2"));
}

TEST_F(SbigRotatorTest, ACameraThatDisconnectedItselfIsNoLongerConnected)
{
    Camera_SBIGRotatorClass cam;
    ConnectRotator(cam, "0", 0);
    // The failed poll makes the wrapped camera disconnect itself, and the rotator must then report
    // the same state.
    fake.Knob("fail_12", 1);
    usImage img;
    EXPECT_TRUE(cam.Capture(500, img, false));
    EXPECT_FALSE(cam.Connected);
    EXPECT_FALSE(cam.ST4HostConnected());
    // The rotator passes the failure on without raising a second alert of its own.
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0], "Cannot poll exposure" + DISCONNECTED);
}

} // namespace
