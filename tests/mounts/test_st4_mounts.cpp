// The ST-4 mounts: through the camera's or the AO unit's port, through the USB adapter's
// library and through a parallel-port adapter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "cameras/camera.h"
#include "core/clock.h"
#include "fakes/parport/fake_parport.h"
#include "mounts/mount_fakes.h"
#include "mounts/mount_stub.h"
#include "mounts/scope_gpint.h"
#include "mounts/scope_gpusb.h"
#include "mounts/scope_onboard_st4.h"
#include "mounts/scope_onstepguider.h"
#include "platform/vendor_library.h"

using namespace qortest;

namespace {

// Stands in for a camera with a guide port and records each pulse sent to it. Whether it has a
// guide output is left to the test, which needs the refusal as well.
class PortCamera : public GuideCamera
{
public:
    bool CaptureFrame(int, usImage &, const wxRect &, bool) override { return true; }
    // The comma expression sets the flag and then returns false, which means success here.
    bool ConnectCamera() override { return Connected = true, false; }
    bool DisconnectCamera() override { return Connected = false, false; }
    bool ST4HasNonGuiMove() override { return true; }
    bool PulseGuideCamera(int direction, int durationMs) override
    {
        // The pulse is recorded before the result is chosen, so a pulse that is told to fail still
        // counts in the list.
        pulses.push_back({GUIDE_DIRECTION(direction), durationMs});
        return fail;
    }
    std::vector<Pulse> pulses;
    bool fail = false;
};

// Plays two parts at once: the primary mount and the host of an ST-4 port. A plain TestScope has
// only the first, which is why the mount on the AO refuses it.
class FakeAo : public MountStub, public OnboardST4
{
public:
    bool IsStepGuider() const override { return true; }
    bool ST4HasGuideOutput() override { return true; }
    bool ST4HostConnected() override { return true; }
    bool ST4HasNonGuiMove() override { return true; }
    bool ST4PulseGuideScope(int direction, int durationMs) override
    {
        pulses.push_back({GUIDE_DIRECTION(direction), durationMs});
        return false;
    }
    std::vector<Pulse> pulses;
};

class St4MountTest : public MountTest
{
protected:
    void TearDown() override
    {
        // The camera and the clock are locals of the test body and are already gone when this
        // runs, so the globals must not keep pointing at them.
        pCamera = nullptr;
        qor::SetClock(nullptr);
        MountTest::TearDown();
    }
};

TEST_F(St4MountTest, OnCameraMountPulsesThroughTheCamerasPort)
{
    PortCamera camera;
    pCamera = &camera;
    ScopeOnCamera scope;

    // The three attempts peel off one obstacle each: first no guide output, then an output on an
    // unconnected camera, then both conditions met.
    EXPECT_TRUE(scope.Connect());
    camera.HasGuideOutput = true;
    EXPECT_TRUE(scope.Connect());
    camera.Connect();
    ASSERT_FALSE(scope.Connect());
    EXPECT_TRUE(scope.IsConnected());
    EXPECT_TRUE(scope.HasNonGuiMove());
    EXPECT_TRUE(scope.RequiresPrimaryWorker());

    EXPECT_EQ(scope.Guide(NORTH, 250), Mount::MOVE_OK);
    camera.fail = true;
    EXPECT_EQ(scope.Guide(EAST, 100), Mount::MOVE_ERROR);
    ASSERT_EQ(camera.pulses.size(), 2u);
    EXPECT_EQ(camera.pulses[0].direction, NORTH);
    EXPECT_EQ(camera.pulses[0].ms, 250);

    // Reconnecting while connected starts over; a camera that went away stops the pulses.
    EXPECT_FALSE(scope.Connect());
    // Only the camera is disconnected; the mount still counts as connected. That is why the first
    // Disconnect below succeeds and the second is an error.
    camera.Disconnect();
    EXPECT_EQ(scope.Guide(EAST, 100), Mount::MOVE_ERROR);

    wxString text = ReadDebugLog();
    for (const char *line : {"Attempt to Connect Onboard ST4 mount when host does not have guide output",
                             "Attempt to Connect Onboard ST4 mount when host is not connected",
                             "Attempt to Guide On Camera mount when camera is not connected"})
        EXPECT_TRUE(text.Contains(line)) << line;

    EXPECT_FALSE(scope.Disconnect());
    EXPECT_TRUE(scope.Disconnect());
    EXPECT_EQ(scope.Guide(EAST, 100), Mount::MOVE_ERROR);
    EXPECT_TRUE(ReadDebugLog().Contains("Attempt to Disconnect On Camera mount when not connected"));
}

TEST_F(St4MountTest, OnAoMountNeedsTheAoAsPrimaryMount)
{
    ScopeOnStepGuider scope;
    // No secondary mount is set yet, so this attempt ends at the first check.
    EXPECT_TRUE(scope.Connect());
    EXPECT_TRUE(ReadDebugLog().Contains(
        "Error thrown from scope_onstepguider:"));
    EXPECT_TRUE(ReadDebugLog().Contains("ScopeOnStepGuider::ScopeOnStepGuider() called with pSecondaryMount == NULL"));

    TestScope notAnAo;
    pMount = &notAnAo;
    // With the secondary mount set, the next attempt gets past that check and fails on the primary
    // mount, which offers no ST-4 port.
    pSecondaryMount = &scope;
    EXPECT_TRUE(scope.Connect());
    EXPECT_TRUE(ReadDebugLog().Contains("Attempt to Connect OnboardST4 mount with pOnboardHost == NULL"));

    FakeAo ao;
    pMount = &ao;
    ASSERT_FALSE(scope.Connect());
    EXPECT_TRUE(scope.RequiresStepGuider());
    EXPECT_EQ(scope.Guide(SOUTH, 300), Mount::MOVE_OK);
    ASSERT_EQ(ao.pulses.size(), 1u);
    EXPECT_EQ(ao.pulses[0].direction, SOUTH);
}

TEST_F(St4MountTest, ParallelAdapterRaisesOneLineAndKeepsTheLowBits)
{
    qor::ManualClock clock;
    qor::SetClock(&clock);
    FakeParportBackend backend;
    backend.listed = {{"/dev/parport0", 0x378}};
    FakeParportState &port = backend.Device("/dev/parport0");
    // The low four bits belong to whatever else uses the port and must survive: 0xA5 & 0x0F =
    // 0x05, the value written with all guide lines down.
    port.data = 0xA5;

    ScopeGpInt scope(0x378);
    ASSERT_FALSE(scope.Connect());
    EXPECT_EQ(port.writes, std::vector<uint8_t>({0x05}));

    // The high bits are made dirty again, so the pulse must mask them before raising its own line.
    // East adds 0x10 to 0x05 and gives 0x15; without the mask it would give 0xB5.
    port.data = 0xA5;
    port.writes.clear();
    EXPECT_EQ(scope.Guide(EAST, 200), Mount::MOVE_OK);
    EXPECT_EQ(port.writes, std::vector<uint8_t>({0x15, 0x05}));

    struct
    {
        GUIDE_DIRECTION dir;
        // Direction 9 matches no line, so its bit is zero: both writes are 0x05, yet the mount
        // still waits out the pulse.
        uint8_t bit;
    } lines[] = {{NORTH, 0x80}, {SOUTH, 0x40}, {WEST, 0x20}, {GUIDE_DIRECTION(9), 0x00}};
    for (const auto &l : lines)
    {
        port.writes.clear();
        // Time is read from the manual clock, so the wait can be checked to the exact millisecond.
        int64_t before = qor::SteadyMs();
        EXPECT_EQ(scope.Guide(l.dir, 300), Mount::MOVE_OK);
        EXPECT_EQ(port.writes, std::vector<uint8_t>({uint8_t(0x05 | l.bit), 0x05})) << int(l.dir);
        EXPECT_EQ(qor::SteadyMs() - before, 300) << "the pulse lasts its time, line or not";
    }

    // A failing port is reported, not taken for a pulse sent.
    port.writeFailure = "device gone";
    EXPECT_EQ(scope.Guide(EAST, 100), Mount::MOVE_ERROR);
    // The failed pulse leaves the mount connected. Once the port works again, disconnecting must
    // still lower the lines and give up the claim.
    port.writeFailure.clear();
    port.writes.clear();
    EXPECT_FALSE(scope.Disconnect());
    EXPECT_EQ(port.writes, std::vector<uint8_t>({0x05}));
    EXPECT_FALSE(port.claimed);
}

TEST_F(St4MountTest, ParallelAdapterOnlyUsesParallelPorts)
{
    FakeParportBackend backend;
    backend.listed = {{"/dev/parport0", 0x378}};
    FakeParportState &port = backend.Device("/dev/parport0");
    // "GPINT 3BC" on a machine whose port sits at 0x378 must not drive that port.
    for (unsigned long address : {0x3BCul, 0x278ul, 0x1234ul, 0x10378ul})
    {
        ScopeGpInt scope(address);
        EXPECT_TRUE(scope.Connect()) << std::hex << address;
        EXPECT_FALSE(scope.IsConnected());
    }
    EXPECT_TRUE(port.writes.empty());
    // Refusal comes before the device is opened, with one alert for each of the four addresses.
    EXPECT_EQ(port.opens, 0);
    ASSERT_EQ(frame.alerts.size(), 4u);
    EXPECT_TRUE(frame.alerts[0].text.Contains("0x3bc is not the address of a parallel port")) << frame.alerts[0].text;

    // Here the address is right but opening fails, so the alert must carry the system's own
    // reason.
    port.openFailure = "Permission denied";
    ScopeGpInt scope(0x378);
    EXPECT_TRUE(scope.Connect());
    EXPECT_TRUE(frame.alerts.back().text.Contains("Permission denied"));
}

// Loads the fake adapter library next to the mount's own use of it, so that the calls the mount
// makes can be read back through the fake's extra functions. The library folder comes from an
// environment variable, which is saved before each test and put back afterwards.
class GpUsbTest : public St4MountTest
{
protected:
    void SetUp() override
    {
        St4MountTest::SetUp();
        const char *old = getenv("QOR_VENDOR_LIB_DIR");
        // The value is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        m_oldEnv = old ? old : "";
        // Kept apart from the text so that a variable set to nothing is not confused with one that
        // was not set.
        m_hadEnv = old != nullptr;
    }
    void TearDown() override
    {
        // Each test finds the adapter library as it sets it up, whatever ran before it.
        ScopeGpUsb::UnloadLibrary();
        m_lib.Unload();
        if (m_hadEnv)
            setenv("QOR_VENDOR_LIB_DIR", m_oldEnv.c_str(), 1);
        else
            unsetenv("QOR_VENDOR_LIB_DIR");
        St4MountTest::TearDown();
    }
    // The calls the adapter library has seen since the last look.
    std::vector<int> Calls()
    {
        // Works only after UseFake has bound the function pointers. Reading also clears the
        // record, so each comparison covers just the calls since the one before; the presence flag
        // is set again after the reset so the test keeps the adapter it asked for.
        int buf[256];
        int n = m_calls(buf, 256);
        m_reset();
        m_setPresent(m_present);
        return std::vector<int>(buf, buf + n);
    }
    void UseFake(unsigned char present)
    {
        // The folder must be set before either the fixture or the mount loads the library, so
        // tests call this before Connect.
        setenv("QOR_VENDOR_LIB_DIR", QOR_FAKE_GPUSB_DIR, 1);
        wxString reason;
        ASSERT_FALSE(m_lib.Load("ShoestringGPUSB_DLL.dll",
                                {qor::ByName("fake_gpusb_calls", m_calls), qor::ByName("fake_gpusb_reset", m_reset),
                                 qor::ByName("fake_gpusb_set_present", m_setPresent)},
                                reason))
            << reason;
        m_present = present;
        m_reset();
        m_setPresent(present);
    }

    qor::VendorLibrary m_lib;
    int (*m_calls)(int *, int) = nullptr;
    void (*m_reset)() = nullptr;
    void (*m_setPresent)(unsigned char) = nullptr;
    unsigned char m_present = 1;
    std::string m_oldEnv;
    bool m_hadEnv = false;
};

// Every pulse has the same frame of calls, 12 and 16 before and 12 and 15 after, with the
// direction's own call between them. For north the whole list is 12, 16, 10, 12, 15.
TEST_F(GpUsbTest, AdapterCallsFollowTheirOrder)
{
    qor::ManualClock clock;
    qor::SetClock(&clock);
    UseFake(1);
    ScopeGpUsb scope;
    ASSERT_FALSE(scope.Connect());
    EXPECT_EQ(Calls(), std::vector<int>({1, 12, 13, 15}));

    struct
    {
        GUIDE_DIRECTION dir;
        int line;
    } lines[] = {{NORTH, 10}, {SOUTH, 8}, {EAST, 4}, {WEST, 6}};
    for (const auto &l : lines)
    {
        EXPECT_EQ(scope.Guide(l.dir, 500), Mount::MOVE_OK);
        EXPECT_EQ(Calls(), std::vector<int>({12, 16, l.line, 12, 15}));
    }
    int64_t before = qor::SteadyMs();
    // With no direction the middle call drops out, but the pulse still takes its full 400 ms.
    EXPECT_EQ(scope.Guide(NONE, 400), Mount::MOVE_OK);
    EXPECT_EQ(Calls(), std::vector<int>({12, 16, 12, 15}));
    EXPECT_EQ(qor::SteadyMs() - before, 400);

    EXPECT_FALSE(scope.Disconnect());
    EXPECT_EQ(Calls(), std::vector<int>({14, 2}));
}

TEST_F(GpUsbTest, AbsentAdapterFailsQuietly)
{
    // The library loads but reports no adapter, so connecting stops after the first call and
    // raises no alert, unlike a library that cannot be loaded.
    UseFake(0);
    ScopeGpUsb scope;
    EXPECT_TRUE(scope.Connect());
    EXPECT_EQ(Calls(), std::vector<int>({1}));
    EXPECT_TRUE(frame.alerts.empty());
}

TEST_F(GpUsbTest, MissingLibraryFailsWithAMessage)
{
    // The folder is pointed at the test's temporary directory, where the library is not found.
    // UseFake is not called, so the fake's functions stay unbound and the test relies on the alert
    // and the return values alone.
    setenv("QOR_VENDOR_LIB_DIR", TempDir().utf8_str(), 1);
    ScopeGpUsb scope;
    EXPECT_TRUE(scope.Connect());
    EXPECT_FALSE(scope.IsConnected());
    ASSERT_EQ(frame.alerts.size(), 1u);
    EXPECT_TRUE(frame.alerts[0].text.StartsWith("The GPUSB adapter library could not be loaded"));
    EXPECT_EQ(scope.Guide(NORTH, 100), Mount::MOVE_ERROR);
}

} // namespace
