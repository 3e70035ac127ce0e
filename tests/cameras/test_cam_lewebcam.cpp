#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cameras/cam_LELXUSBWebcam.h"
#include "cameras/cam_LEParallelWebcam.h"
#include "cameras/cam_LESerialWebcam.h"
#include "cameras/fake_vidcap.h"
#include "cameras/le_ports.h"
#include "cameras/le_webcam_dialog.h"
#include "core/configstore.h"
#include "core/usimage.h"
#include "platform/vendor_library.h"
#include "support/fixture.h"

namespace {

using Events = std::vector<std::string>;

// Logs its calls into a list owned by the test, which must outlive the port. The destructor logs
// too, so a test can see when the camera lets go of the port.
class RecordingParallelPort : public LEParallelPort
{
public:
    RecordingParallelPort(Events &events, wxString choice, bool failManipulate)
        : m_events(events), m_choice(std::move(choice)), m_failManipulate(failManipulate)
    {
    }
    ~RecordingParallelPort() override { m_events.push_back("port deleted"); }
    wxString ChooseParallelPort(const wxString &current) override
    {
        m_events.push_back("choose " + std::string(current.utf8_str()));
        return m_choice;
    }
    bool Connect(const wxString &name) override
    {
        m_events.push_back("connect " + std::string(name.utf8_str()));
        return false;
    }
    bool ManipulateByte(unsigned char clearBits, unsigned char setBits) override
    {
        m_events.push_back(wxString::Format("clear %02x set %02x", clearBits, setBits).ToStdString());
        return m_failManipulate;
    }

private:
    Events &m_events;
    wxString m_choice;
    bool m_failManipulate;
};

class RecordingSerialPort : public LESerialPort
{
public:
    RecordingSerialPort(Events &events, std::string failing, wxArrayString ports)
        : m_events(events), m_failing(std::move(failing)), m_ports(std::move(ports))
    {
    }
    ~RecordingSerialPort() override { m_events.push_back("port deleted"); }
    wxArrayString GetSerialPortList() override { return m_ports; }
    bool Connect(const wxString &name, int baud) override
    {
        m_events.push_back(wxString::Format("connect %s %d", name, baud).ToStdString());
        return false;
    }
    bool SetDTR(bool level) override { return Record("DTR", level); }
    bool SetRTS(bool level) override { return Record("RTS", level); }

private:
    // Logs the attempt first and then reports failure (true) for the line named in m_failing, so a
    // failing write still appears in the events.
    bool Record(const std::string &line, bool level)
    {
        m_events.push_back(line + (level ? " high" : " low"));
        return m_failing == line;
    }
    Events &m_events;
    std::string m_failing;
    wxArrayString m_ports;
};

// The make methods copy the public fields into the new port, so a change to failingLine or
// serialPorts reaches a port created later, not one a camera already holds.
class PortHost : public CameraHost
{
public:
    explicit PortHost(Events &events) : m_events(events) {}
    wxWindow *ConnectParent() override { return nullptr; }
    void SetStatusText(const wxString &, int) override {}
    std::unique_ptr<LEParallelPort> MakeLEParallelPort() override
    {
        return std::make_unique<RecordingParallelPort>(m_events, parallelChoice, failManipulate);
    }
    std::unique_ptr<LESerialPort> MakeLESerialPort() override
    {
        return std::make_unique<RecordingSerialPort>(m_events, failingLine, serialPorts);
    }
    wxString parallelChoice = "/dev/parport0";
    bool failManipulate = false;
    std::string failingLine;
    wxArrayString serialPorts;

private:
    Events &m_events;
};

// Records the sleeps beside the port calls, and delivers bright frames every millisecond.
class SleepRecordingClock : public qortest::FrameClock
{
public:
    SleepRecordingClock(qortest::FakeVidCapState &kit, Events &events) : FrameClock(kit), m_events(events)
    {
        frameIntervalMs = 1;
        frameValue = 50;
    }
    void SleepMs(int64_t ms) override
    {
        m_events.push_back("sleep " + std::to_string(ms));
        FrameClock::SleepMs(ms);
    }

private:
    Events &m_events;
};

class LEWebcamTest : public qortest::QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        m_prevHost = SetCameraHost(&host);
        m_prevClock = qor::SetClock(&clock);
    }
    // The clock and host are members of the fixture, so the earlier ones are reinstalled before
    // these are destroyed, in the reverse of the setup order.
    void TearDown() override
    {
        qor::SetClock(m_prevClock);
        SetCameraHost(m_prevHost);
        QorTest::TearDown();
    }

    // Declaration order matters: the clock refers to kit.state and events, and the host to events,
    // so those are built earlier and destroyed later.
    Events events;
    qortest::FakeVidCapKit kit;
    SleepRecordingClock clock{kit.state, events};
    qortest::ChoiceAnswerer answers;
    PortHost host{events};
    CameraHost *m_prevHost = nullptr;
    qor::ClockSource *m_prevClock = nullptr;
};

const Events kOneGrab = {"sleep 10", "sleep 10"}; // the frame that counts, then the stop answered

Events Concat(std::initializer_list<Events> parts)
{
    Events all;
    for (const Events &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(LEWebcamTest, ParallelConnectAndExposureSequences)
{
    // The saved port is offered as the current choice, but the one chosen is what gets connected
    // and saved: parport9 goes in, parport0 comes out.
    pConfig->Profile.SetString("/camera/parallelLEWebcam/parallelport", "/dev/parport9");
    std::unique_ptr<GuideCamera> cam(CameraFactory("Long exposure Parallel webcam"));
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->Name, "Parallel LE Webcam");
    EXPECT_TRUE(cam->HasReadDelay);
    EXPECT_TRUE(cam->HasNonGuiCapture());
    ASSERT_FALSE(cam->Connect());
    EXPECT_EQ(events, (Events{"choose /dev/parport9", "connect /dev/parport0", "clear 0d set 00"}));
    EXPECT_EQ(pConfig->Profile.GetString("/camera/parallelLEWebcam/parallelport", ""), "/dev/parport0");

    struct Case
    {
        int duration;
        int readDelay;
        Events expected;
    };
    // Up to 400 ms the exposure has just the last phase, with bit 04 cleared. Beyond that, a first
    // phase with 0d set takes the rest: 401 gives 1 + 400, 2000 gives 1600 + 400. Then the lines
    // are released, the read delay is slept (no sleep when it is 0), three frames are grabbed and
    // the lines are released once more.
    const std::vector<Case> cases = {
        {400, 150, Concat({{"clear 04 set 09", "sleep 400", "clear 0d set 00", "sleep 150"}, kOneGrab, kOneGrab, kOneGrab,
                           {"clear 0d set 00"}})},
        {401, 0, Concat({{"clear 00 set 0d", "sleep 1", "clear 04 set 09", "sleep 400", "clear 0d set 00"}, kOneGrab,
                         kOneGrab, kOneGrab, {"clear 0d set 00"}})},
        {2000, 150, Concat({{"clear 00 set 0d", "sleep 1600", "clear 04 set 09", "sleep 400", "clear 0d set 00",
                             "sleep 150"},
                            kOneGrab, kOneGrab, kOneGrab, {"clear 0d set 00"}})},
        // A read delay beyond what the settings allow is bounded.
        {100, 100000, Concat({{"clear 04 set 09", "sleep 100", "clear 0d set 00", "sleep 250"}, kOneGrab, kOneGrab,
                              kOneGrab, {"clear 0d set 00"}})},
    };
    for (const Case &c : cases)
    {
        events.clear();
        cam->ReadDelay = c.readDelay;
        usImage img;
        ASSERT_FALSE(cam->Capture(c.duration, img, false)) << c.duration;
        EXPECT_EQ(events, c.expected) << c.duration;
        EXPECT_EQ(img.Pixels[0], 50);
    }

    events.clear();
    EXPECT_FALSE(cam->Disconnect());
    EXPECT_EQ(events, Events{"port deleted"});
    EXPECT_EQ(kit.state.objects, 0);
    // Released signals after the port is gone fail instead of touching a deleted port.
    EXPECT_TRUE(static_cast<Camera_LEParallelWebcamClass *>(cam.get())->LEControl(Camera_LEWebcamClass::LE_IDLE));
}

// The two failures differ in depth: first no port is chosen, then a port is chosen but the video
// side fails in Init. In both cases the port made for the attempt must be deleted again, and after
// the second no capture object may remain.
TEST_F(LEWebcamTest, ParallelConnectFailuresUndoThemselves)
{
    host.parallelChoice = "";
    Camera_LEParallelWebcamClass cam;
    EXPECT_TRUE(cam.Connect());
    EXPECT_TRUE(ReadDebugLog().Contains("->no parallel port selected"));
    EXPECT_EQ(events.back(), "port deleted");

    host.parallelChoice = "/dev/parport0";
    kit.state.failing = {"Init"};
    events.clear();
    EXPECT_TRUE(cam.Connect());
    EXPECT_TRUE(ReadDebugLog().Contains("->base class Connect() failed"));
    EXPECT_EQ(events.back(), "port deleted");
    EXPECT_EQ(kit.state.objects, 0);
}

TEST_F(LEWebcamTest, TheBrightestOfThreeFramesIsKeptAndTiesKeepTheFirst)
{
    Camera_LEParallelWebcamClass cam;
    ASSERT_FALSE(cam.Connect());
    cam.ReadDelay = 0;
    struct Case
    {
        int a, b, c, expected;
    };
    // Frames count at 101, 121 and 141 ms of each capture of 100 ms (grabs of 2 x 10 ms).
    for (const Case &k : {Case{20, 30, 25, 30}, Case{20, 25, 30, 30}, Case{30, 30, 30, 30}, Case{20, 30, 30, 20},
                          Case{40, 30, 30, 40}})
    {
        int64_t base = clock.SteadyMs();
        // Frames at other instants are black, so taking a frame one tick early or late would show
        // up as 0. For the first frame, 100 ms of exposure and 1 ms to the next frame give 101;
        // two sleeps of 10 ms per grab then give 121 and 141.
        clock.frameValueFn = [&] {
            int64_t t = clock.SteadyMs() - base;
            return t == 101 ? k.a : t == 121 ? k.b : t == 141 ? k.c : 0;
        };
        usImage img;
        ASSERT_FALSE(cam.Capture(100, img, false));
        EXPECT_EQ(img.Pixels[0], k.expected) << k.a << " " << k.b << " " << k.c;
        EXPECT_EQ(img.Size, wxSize(4, 3));
    }
    // The 4 x 3 image has 12 pixels, so the values 20, 30 and 25 of the first case sum to 240, 360
    // and 300.
    EXPECT_TRUE(ReadDebugLog().Contains("sum1=240 sum2=360 sum3=300"));
}

TEST_F(LEWebcamTest, AFailedGrabStillReleasesTheSignalsWithoutAPortAfterDisconnect)
{
    Camera_LEParallelWebcamClass cam;
    ASSERT_FALSE(cam.Connect());
    cam.ReadDelay = 0;
    cam.FullSize = wxSize(1 << 30, 1 << 30); // no image this large can be made
    events.clear();
    usImage img;
    // The failed grab disconnects the camera inside Capture, yet the release of the signals still
    // runs afterwards. LEControl then has to find that the port is gone and log it instead of
    // writing to it.
    EXPECT_TRUE(cam.Capture(100, img, false));
    EXPECT_FALSE(cam.Connected); // the memory failure disconnected it, deleting the port
    EXPECT_EQ(events.back(), "port deleted");
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("->CaptureOneFrame(frame1) failed"));
    EXPECT_TRUE(log.Contains("->LEParallelWebcamClass::LEControl: no parallel port"));
}

TEST_F(LEWebcamTest, SerialLinesFollowTheSignalConfiguration)
{
    std::unique_ptr<GuideCamera> cam(CameraFactory("Long exposure Serial webcam"));
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->Name, "Serial LE Webcam");
    EXPECT_EQ(cam->SetupDialogAvailability, 3);
    pConfig->Profile.SetString("/camera/serialLEWebcam/serialport", "/dev/ttyUSB0");
    ASSERT_FALSE(cam->Connect());
    // Defaults: exposure on RTS, amplifier on DTR, inverted logic (asserting writes high), no amp.
    EXPECT_EQ(events, (Events{"connect /dev/ttyUSB0 2400", "DTR low", "RTS low"}));
    auto *serial = static_cast<Camera_LESerialWebcamClass *>(cam.get());

    struct Case
    {
        int flags;
        Events lines;
    };
    // Under the default inverted logic an asserted exposure goes high and a released line goes
    // low, with the amplifier line written before the exposure line. Switching the amplifier off
    // is written even without the amp option; just the request to switch it on is dropped.
    const std::vector<Case> defaults = {
        {Camera_LEWebcamClass::LE_LONG_PHASE, {"RTS high"}}, // amplifier on is not written without "Use Amp"
        {Camera_LEWebcamClass::LE_LAST_PHASE, {"DTR low", "RTS high"}},
        {Camera_LEWebcamClass::LE_READOUT, {"DTR low", "RTS low"}},
        {Camera_LEWebcamClass::LE_IDLE, {"DTR low", "RTS low"}},
    };
    for (const Case &c : defaults)
    {
        events.clear();
        EXPECT_FALSE(serial->LEControl(c.flags));
        EXPECT_EQ(events, c.lines) << std::hex << c.flags;
    }

    // Amplifier on RTS, exposure on DTR, plain logic, amp used.
    cam->Disconnect();
    pConfig->Profile.SetInt("/camera/serialLEWebcam/SignalConfig", 0x90);
    pConfig->Profile.SetBoolean("/camera/serialLEWebcam/InvertedLogic", false);
    pConfig->Profile.SetBoolean("/camera/serialLEWebcam/UseAmp", true);
    ASSERT_FALSE(cam->Connect());
    events.clear();
    EXPECT_FALSE(serial->LEControl(Camera_LEWebcamClass::LE_LONG_PHASE));
    // Plain logic asserts with low and releases with high, and the amplifier line, now RTS, is
    // still written first.
    EXPECT_EQ(events, (Events{"RTS low", "DTR low"}));
    events.clear();
    EXPECT_FALSE(serial->LEControl(Camera_LEWebcamClass::LE_IDLE));
    EXPECT_EQ(events, (Events{"RTS high", "DTR high"}));

    // No exposure line configured: nothing written, no failure.
    cam->Disconnect();
    pConfig->Profile.SetInt("/camera/serialLEWebcam/SignalConfig", 0x43);
    ASSERT_FALSE(cam->Connect());
    events.clear();
    EXPECT_FALSE(serial->LEControl(Camera_LEWebcamClass::LE_EXPOSURE_START_1));
    EXPECT_TRUE(events.empty());
}

TEST_F(LEWebcamTest, SerialLineFailuresNameTheStepAndLine)
{
    host.failingLine = "RTS";
    Camera_LESerialWebcamClass cam;
    ASSERT_FALSE(cam.Connect()); // the release after connect fails, but does not fail the connect
    EXPECT_TRUE(cam.LEControl(Camera_LEWebcamClass::LE_EXPOSURE_START_1));
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("->LESerialWebcamClass::LEControl: Exposure start, SetRTS failed"));
    EXPECT_TRUE(log.Contains("->LESerialWebcamClass::LEControl: Exposure stop, SetRTS failed"));
    // The port in use keeps RTS as its failing line, so a reconnect is needed to get a port that
    // fails on DTR.
    host.failingLine = "DTR";
    cam.Disconnect();
    ASSERT_FALSE(cam.Connect());
    EXPECT_TRUE(cam.LEControl(Camera_LEWebcamClass::LE_AMP_OFF));
    EXPECT_TRUE(ReadDebugLog().Contains("->LESerialWebcamClass::LEControl: Exposure Amp OFF, SetDTR failed"));
    cam.Disconnect();
    EXPECT_TRUE(cam.LEControl(Camera_LEWebcamClass::LE_IDLE)); // no port: fails, no crash
}

// The machine's serial port opens only serial device names (the saved name may come from an
// imported profile), and line changes on a port that is not open fail rather than crash.
TEST_F(LEWebcamTest, TheSystemSerialPortOpensOnlySerialDevices)
{
    std::unique_ptr<LESerialPort> port = NewSystemLESerialPort();
    for (const wxString &name : port->GetSerialPortList())
        EXPECT_TRUE(name.StartsWith("/dev/tty")) << name;
    // The last name starts like a serial device but leads elsewhere through its .. step, so a
    // check of the prefix alone would accept it.
    for (const char *name : {"", "/tmp/not-a-port", "/dev/pts/0", "/dev/ttyUSB0/../sda"})
    {
        EXPECT_TRUE(port->Connect(name, 2400)) << name;
        EXPECT_TRUE(ReadDebugLog().Contains(wxString::Format("->%s is not a serial port, not opened", name)));
    }
    EXPECT_TRUE(port->SetDTR(true));
    EXPECT_TRUE(port->SetRTS(false));
    EXPECT_TRUE(ReadDebugLog().Contains("serial port: not open"));
}

TEST_F(LEWebcamTest, LxUsbWritesTheFiveControlsFromTheFlags)
{
    Events calls;
    // SetAllControls does not store what it is given, so each read returns five 7s, and a 7 in a
    // written set marks a control that the flags left alone.
    int values[5] = {7, 7, 7, 7, 7};
    bool openOk = true;
    LXUSBApi api;
    api.Open = [&] {
        calls.push_back("open");
        return openOk;
    };
    api.Close = [&] { calls.push_back("close"); };
    api.Reset = [&] { calls.push_back("reset"); };
    api.GetAllControls = [&](int &a, int &b, int &c, int &d, int &e) {
        a = values[0], b = values[1], c = values[2], d = values[3], e = values[4];
    };
    api.SetAllControls = [&](int a, int b, int c, int d, int e) {
        calls.push_back(wxString::Format("set %d %d %d %d %d", a, b, c, d, e).ToStdString());
    };
    // The table's lambdas refer to locals of this test, so the previous table is kept here and put
    // back at the end.
    LXUSBApi previous = SetLXUSBApi(api);

    std::unique_ptr<GuideCamera> cam(CameraFactory("Long exposure LXUSB webcam"));
    ASSERT_FALSE(cam->Connect());
    EXPECT_EQ(calls, (Events{"open", "reset", "set 1 1 1 1 2"}));
    auto *lx = static_cast<Camera_LELxUsbWebcamClass *>(cam.get());
    struct Case
    {
        int flags;
        const char *written;
    };
    // The fourth control drops from 2 to 1 when the amplifier goes off for the last phase. The
    // fifth shows the LED state: 3 in the long phase, 4 in the last one, 2 when idle. If the idle
    // and long-phase LED flags are both given, idle wins. Read-out leaves the LED alone, hence its
    // 7.
    for (const Case &c : {Case{Camera_LEWebcamClass::LE_LONG_PHASE, "set 2 2 2 2 3"},
                          Case{Camera_LEWebcamClass::LE_LAST_PHASE, "set 2 2 2 1 4"},
                          Case{Camera_LEWebcamClass::LE_READOUT, "set 1 1 1 1 7"},
                          Case{Camera_LEWebcamClass::LE_EXPOSURE_START_2, "set 7 2 7 7 7"},
                          Case{Camera_LEWebcamClass::LE_LED_IDLE | Camera_LEWebcamClass::LE_LED_LONG_PHASE,
                               "set 7 7 7 7 2"}})
    {
        calls.clear();
        EXPECT_FALSE(lx->LEControl(c.flags));
        EXPECT_EQ(calls, Events{c.written}) << std::hex << c.flags;
    }
    calls.clear();
    cam->Disconnect();
    EXPECT_EQ(calls, (Events{"reset", "close"}));
    EXPECT_TRUE(lx->LEControl(Camera_LEWebcamClass::LE_IDLE)); // closed adapter: not written
    EXPECT_EQ(calls.size(), 2u);

    // A failed open ends the connect at once: one message is shown, and neither a reset nor a
    // close follows.
    openOk = false;
    calls.clear();
    EXPECT_TRUE(cam->Connect());
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0], "Unable to open LXUSB device");
    EXPECT_TRUE(ReadDebugLog().Contains("->LXUSB_Open failed"));
    EXPECT_EQ(calls, Events{"open"});
    SetLXUSBApi(previous);
}

// The LXUSB webcam over the stand-in adapter library, found through the vendor-library loader.
class LxUsbLibraryTest : public LEWebcamTest
{
protected:
    void SetUp() override
    {
        LEWebcamTest::SetUp();
        // A later setenv may invalidate the pointer from getenv, so the value is copied. Whether
        // the variable was set is kept apart, since an unset variable and an empty one are
        // restored differently.
        const char *old = getenv("QOR_VENDOR_LIB_DIR");
        m_hadEnv = old != nullptr;
        m_oldEnv = old ? old : "";
    }
    void TearDown() override
    {
        // Each test finds the library where it puts it, whatever ran before.
        UnloadLXUSBLibrary();
        m_fake.Unload();
        if (m_hadEnv)
            setenv("QOR_VENDOR_LIB_DIR", m_oldEnv.c_str(), 1);
        else
            unsetenv("QOR_VENDOR_LIB_DIR");
        LEWebcamTest::TearDown();
    }
    // Points the loader at `folder`; holds the fake found there (when there is one) so its log
    // outlives the camera's hold on it.
    void UseFolder(const std::string &folder, bool withFake)
    {
        setenv("QOR_VENDOR_LIB_DIR", folder.c_str(), 1);
        if (!withFake)
            return;
        wxString reason;
        // The test looks up just the two helper entries, so this load also succeeds for the
        // partial library that the camera itself refuses.
        ASSERT_FALSE(m_fake.Load("ShoestringLXUSB_DLL.dll",
                                 {qor::ByName("fake_lxusb_reset", m_reset), qor::ByName("fake_lxusb_log", m_log)},
                                 reason))
            << reason;
        m_reset(1);
    }
    // The adapter calls since the last look.
    std::string Calls()
    {
        // The text belongs to the library, so it is copied before the reset can change it.
        std::string calls = m_log();
        m_reset(1);
        return calls;
    }

    qor::VendorLibrary m_fake;
    // Both pointers lead into the library held by m_fake and are usable while it stays loaded;
    // UseFolder sets them again after an unload.
    void (*m_reset)(int) = nullptr;
    const char *(*m_log)() = nullptr;
    bool m_hadEnv = false;
    std::string m_oldEnv;
};

TEST_F(LxUsbLibraryTest, AnExposureSwitchesAmplifierAndReadOutInOrder)
{
    UseFolder(std::string(QOR_FAKE_LXUSB_DIR) + "/lib", true);
    std::unique_ptr<GuideCamera> cam(CameraFactory("Long exposure LXUSB webcam"));
    ASSERT_FALSE(cam->Connect());
    EXPECT_EQ(Calls(), "open;reset;get;set 1 1 1 1 2;"); // signals released once connected

    usImage img;
    // The driver reads the five controls before it writes them, which is why the fifth keeps its 4
    // through the read-out until the idle write sets it to 2.
    ASSERT_FALSE(cam->Capture(1000, img, false));
    // Integrate with the amplifier on, switch it off for the last 400 ms, release for the
    // read-out, then idle.
    EXPECT_EQ(Calls(), "get;set 2 2 2 2 3;get;set 2 2 2 1 4;get;set 1 1 1 1 4;get;set 1 1 1 1 2;");
    // The 1000 ms split into 600 + 400, followed by a read delay of 150 ms and three grabs.
    // Library calls and sleeps are in separate logs here, so their order relative to one another
    // is not compared.
    EXPECT_EQ(Concat({{"sleep 600", "sleep 400", "sleep 150"}, kOneGrab, kOneGrab, kOneGrab}), events);
    EXPECT_EQ(img.Pixels[0], 50);

    EXPECT_FALSE(cam->Disconnect());
    EXPECT_EQ(Calls(), "reset;close;");
}

TEST_F(LxUsbLibraryTest, AMissingLibraryOrEntryFailsTheConnectWithTheAdapterMessage)
{
    struct Case
    {
        std::string folder;
        bool withFake;
        wxString loaderReason;
    };
    // The first folder has no adapter library; in the second one the library loads but lacks an
    // entry. The message box is the same for both, and the debug log tells the causes apart.
    const Case cases[] = {
        {std::string(TempDir().utf8_str()), false, "ShoestringLXUSB_DLL.dll: libShoestringLXUSB_DLL.so was not found"},
        {std::string(QOR_FAKE_LXUSB_DIR) + "/partial", true,
         "ShoestringLXUSB_DLL.dll: entry ShoestringLXUSB_DLL_ord17 is missing from"},
    };
    for (const Case &c : cases)
    {
        UseFolder(c.folder, c.withFake);
        answers.messages.clear();
        Camera_LELxUsbWebcamClass cam;
        EXPECT_TRUE(cam.Connect()) << c.folder;
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0], "Unable to open LXUSB device");
        wxString log = ReadDebugLog();
        EXPECT_TRUE(log.Contains(c.loaderReason)) << c.loaderReason;
        EXPECT_TRUE(log.Contains("->LXUSB_Open failed"));
        EXPECT_FALSE(cam.Connected);
        EXPECT_TRUE(cam.LEControl(Camera_LEWebcamClass::LE_IDLE)); // nothing is called through a missing entry
        if (c.withFake)
        {
            // Not even open was called: the connect fails on the missing entry before the adapter
            // is touched.
            EXPECT_EQ(Calls(), "");
        }
        // Comes after Calls(), whose function pointers would otherwise lead into a library the
        // test no longer holds.
        m_fake.Unload();
    }
}

// Presses "Defaults", picks the second port and ticks "Use Amp" in the serial webcam's dialog, then OK.
class DialogDriver : public wxModalDialogHook
{
public:
    // The hook is active for the lifetime of the object, so a test encloses it in a block to limit
    // it to one dialog.
    DialogDriver() { Register(); }
    ~DialogDriver() override { Unregister(); }
    bool hadWebcamButton = false;
    bool hadPortChoice = false;

protected:
    // wxWidgets calls this as a modal dialog is about to open. A result other than wxID_NONE
    // becomes the result of ShowModal and the dialog is not shown, so the test needs no user;
    // wxID_NONE lets other dialogs proceed as usual.
    int Enter(wxDialog *dialog) override
    {
        auto *le = dynamic_cast<LEWebcamDialog *>(dialog);
        if (!le)
            return wxID_NONE;
        hadWebcamButton = le->FindWindow(LEWebcamDialog::ID_WEBCAM_SETTINGS) != nullptr;
        hadPortChoice = le->m_pPortNum != nullptr;
        // Defaults goes first, so that its handler cannot overwrite the port and amp choices made
        // below. ProcessWindowEvent runs the handler before it returns.
        wxCommandEvent press(wxEVT_BUTTON, LEWebcamDialog::ID_DEFAULTS);
        le->ProcessWindowEvent(press);
        if (le->m_pPortNum)
            le->m_pPortNum->SetSelection(1);
        le->m_pUseAmp->SetValue(true);
        return wxID_OK;
    }
    void Exit(wxDialog *) override {}
};

TEST_F(LEWebcamTest, SerialSetupDialogStoresThePortAndLines)
{
    pConfig->Profile.SetInt("/camera/serialLEWebcam/SignalConfig", 0x90);
    pConfig->Profile.SetBoolean("/camera/serialLEWebcam/InvertedLogic", false);
    // The array constructor copies the two strings, so the temporary vector may go at the end of
    // the statement.
    host.serialPorts = wxArrayString(2, std::vector<wxString>{"/dev/ttyS0", "/dev/ttyUSB0"}.data());
    Camera_LESerialWebcamClass cam;
    {
        DialogDriver driver;
        cam.ShowSetupDialog(); // while disconnected: no webcam settings button
        EXPECT_TRUE(driver.hadPortChoice);
        EXPECT_FALSE(driver.hadWebcamButton);
    }
    EXPECT_EQ(pConfig->Profile.GetString("/camera/serialLEWebcam/serialport", ""), "/dev/ttyUSB0");
    // Defaults replaced the 0x90 and the plain logic stored above with 99 and inverted logic; the
    // amp tick came afterwards and is stored as well.
    EXPECT_EQ(pConfig->Profile.GetInt("/camera/serialLEWebcam/SignalConfig", 0), 99);
    EXPECT_TRUE(pConfig->Profile.GetBoolean("/camera/serialLEWebcam/InvertedLogic", false));
    EXPECT_TRUE(pConfig->Profile.GetBoolean("/camera/serialLEWebcam/UseAmp", false));
    EXPECT_EQ(cam.SignalConfig(), 99);

    // No ports: the dialog says so and leaves the saved port alone.
    host.serialPorts.clear();
    // The connect succeeds with the saved port name although no ports are listed. Being connected
    // is what brings up the webcam settings button in the dialog below.
    ASSERT_FALSE(cam.Connect());
    {
        DialogDriver driver;
        cam.ShowSetupDialog();
        EXPECT_FALSE(driver.hadPortChoice);
        EXPECT_TRUE(driver.hadWebcamButton);
    }
    ASSERT_FALSE(answers.messages.empty());
    EXPECT_EQ(answers.messages.back(), "No serial ports found");
    EXPECT_EQ(pConfig->Profile.GetString("/camera/serialLEWebcam/serialport", ""), "/dev/ttyUSB0");
}

} // namespace
