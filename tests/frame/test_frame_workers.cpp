// The frame's side of the worker threads: device work a worker hands to the GUI thread, the
// completion events, and the calibration field that follows the mounts.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <wx/statusbr.h>
#include <wx/thread.h>

#include "mounts/mount_stub.h"
#include "cameras/camera.h"
#include "core/configstore.h"
#include "core/globals.h"
#include "core/usimage.h"
#include "core/worker_thread.h"
#include "frame/frame_test_support.h"
#include "frame/myframe.h"
#include "mounts/mount.h"

namespace {

// A camera that may only be used on the GUI thread.
class GuiOnlyCamera : public GuideCamera
{
public:
    std::atomic<int> captures{0};
    std::atomic<bool> capturedOffGuiThread{false};
    bool disconnected = false;

    bool CaptureFrame(int, usImage &img, const wxRect &, bool) override
    {
        if (!wxThread::IsMain())
            capturedOffGuiThread = true;
        ++captures;
        return img.Init(8, 8);
    }
    bool ConnectCamera() override { return Connected = true, false; }
    bool DisconnectCamera() override
    {
        disconnected = true;
        Connected = false;
        return false;
    }
};

// A mount that may only move on the GUI thread, with settable answers.
class GuiOnlyMount : public qortest::MountStub
{
public:
    MOVE_RESULT result = MOVE_OK;
    bool calibrated = false;
    bool adjusted = false;
    std::atomic<int> moves{0};
    std::atomic<bool> movedOffGuiThread{false};
    GUIDE_DIRECTION lastDirection = NONE;
    int lastAmount = 0;
    bool disconnected = false;

    MOVE_RESULT Move(const Point &, bool) override { return Record(); }
    MOVE_RESULT CalibrationMove(GUIDE_DIRECTION direction, int amount) override
    {
        lastDirection = direction;
        lastAmount = amount;
        return Record();
    }
    wxString GetMountClassName() const override { return "scope"; }
    bool IsCalibrated() override { return calibrated; }
    bool IsCalibrationAdjusted() override { return adjusted; }
    bool IsConnected() override { return m_connected; }
    bool Connect() override { return m_connected = true, false; }
    bool Disconnect() override
    {
        disconnected = true;
        m_connected = false;
        return false;
    }

private:
    MOVE_RESULT Record()
    {
        if (!wxThread::IsMain())
            movedOffGuiThread = true;
        ++moves;
        return result;
    }
};

// A camera that captures on the worker and does not give up until the test lets it go,
// whatever the worker's interrupt word says.
class StuckCamera : public GuideCamera
{
public:
    std::atomic<bool> inCapture{false};
    bool disconnected = false;

    bool HasNonGuiCapture() override { return true; }
    bool CaptureFrame(int, usImage &img, const wxRect &, bool) override
    {
        inCapture = true;
        std::unique_lock<std::mutex> lk(m_lock);
        m_cv.wait(lk, [this] { return m_release; });
        return img.Init(4, 4);
    }
    void Release()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_release = true;
        m_cv.notify_all();
    }
    bool ConnectCamera() override { return Connected = true, false; }
    bool DisconnectCamera() override
    {
        disconnected = true;
        return false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_release = false;
};

class FrameWorkerTest : public qortest::FrameTest
{
};

TEST_F(FrameWorkerTest, GuiThreadServesTheWorkersDeviceRequests)
{
    GuiOnlyCamera camera;
    camera.Connect();
    GuiOnlyMount mount;
    mount.Connect();
    pCamera = &camera;
    pMount = &mount;

    m_frame->PrimaryWorker()->EnqueueExpose(new usImage, 10, wxRect());
    EXPECT_TRUE(qortest::PumpUntil([&] { return ReadDebugLog().Contains("Processing an image"); }));
    EXPECT_EQ(camera.captures, 1);
    EXPECT_FALSE(camera.capturedOffGuiThread);

    mount.IncrementRequestCount();
    m_frame->PrimaryWorker()->EnqueueMove(&mount, Point(1.0, 2.0), true);
    EXPECT_TRUE(qortest::PumpUntil([&] { return !mount.IsBusy(); }));
    EXPECT_EQ(mount.moves, 1);
    EXPECT_FALSE(ReadDebugLog().Contains("Error reported moving"));

    // A failed move is reported; one that asks guiding to stop says so first.
    mount.result = Mount::MOVE_STOP_GUIDING;
    mount.IncrementRequestCount();
    m_frame->SecondaryWorker()->EnqueueCalibrationMove(&mount, WEST, 250);
    EXPECT_TRUE(qortest::PumpUntil([&] { return !mount.IsBusy(); }));
    EXPECT_EQ(mount.lastDirection, WEST);
    EXPECT_EQ(mount.lastAmount, 250);
    EXPECT_FALSE(mount.movedOffGuiThread);
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("OnRequestMountMove() begins"));
    EXPECT_TRUE(log.Contains("mount move error indicates guiding should stop"));
    EXPECT_TRUE(log.Contains("Error thrown from myframe_events:287->Error reported moving"));

    // With both workers ended normally, closing disconnects the mount and the camera.
    ASSERT_TRUE(CloseFrame());
    EXPECT_TRUE(mount.disconnected);
    EXPECT_TRUE(camera.disconnected);
    pCamera = nullptr;
    pMount = nullptr;
}

TEST_F(FrameWorkerTest, WorkerThatWillNotEndIsLeftRunningWithTheDevicesConnected)
{
    StuckCamera camera;
    camera.Connect();
    pCamera = &camera;
    m_frame->PrimaryWorker()->EnqueueExpose(new usImage, 10, wxRect());
    ASSERT_TRUE(qortest::PumpUntil([&] { return camera.inCapture.load(); }));

    m_frame->Close(true);
    EXPECT_TRUE(MyFrame::WorkerWasAbandoned());
    EXPECT_TRUE(ReadDebugLog().Contains("thread did not terminate"));
    // The stuck worker may still be using the camera: it stays connected, and the frame
    // (which the worker could still reach) is left standing; the layout is saved all the same.
    EXPECT_FALSE(camera.disconnected);
    EXPECT_TRUE(wxTopLevelWindows.Find(m_frame));
    EXPECT_TRUE(pConfig->Global.HasEntry("/geometry"));

    // Let it finish so nothing outlives the test.
    camera.Release();
    EXPECT_TRUE(qortest::PumpUntil([] { return ReapAbandonedWorkers() == 0; }));
    pCamera = nullptr;
}

TEST_F(FrameWorkerTest, CalibrationFieldFollowsTheMounts)
{
    GuiOnlyMount telescope, ao;
    struct Case
    {
        Mount *primary;
        Mount *secondary;
        bool telescopeCal, aoCal, telescopeAdjusted;
        const char *expect;
    } cases[] = {
        {nullptr, nullptr, true, true, false, "No cal"},
        {&telescope, nullptr, false, false, false, "No cal"},
        {&telescope, nullptr, true, false, false, "Cal"},
        {&telescope, nullptr, true, false, true, "Cal +"},
        // An AO with its telescope behind it needs both calibrated.
        {&ao, &telescope, true, false, false, "No cal"},
        {&ao, &telescope, false, true, false, "No cal"},
        {&ao, &telescope, true, true, false, "Cal"},
        {&ao, &telescope, true, true, true, "Cal +"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.expect);
        telescope.calibrated = c.telescopeCal;
        telescope.adjusted = c.telescopeAdjusted;
        ao.calibrated = c.aoCal;
        pMount = c.primary;
        pSecondaryMount = c.secondary;
        m_frame->RefreshCalibrationField();
        EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(5), c.expect);
    }
    pMount = nullptr;
    pSecondaryMount = nullptr;
}

} // namespace
