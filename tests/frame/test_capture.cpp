// The capture loop with the real workers, the camera simulator and the on-camera telescope.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <utility>

#include <wx/combobox.h>
#include <wx/spinctrl.h>
#include <wx/statusbr.h>

#include "core/globals.h"
#include "core/usimage.h"
#include "frame/darks_dialog.h"
#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"
#include "server/controller.h"
#include "server/event_server_methods.h"

using namespace qortest;

namespace {

class CaptureTest : public RoadTest
{
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        ConnectEquipment();
        ASSERT_TRUE(m_frame->SetExposureDuration(10));
    }
    wxString Status(int field = 0) const { return m_frame->GetStatusBar()->GetStatusText(field); }
};

// A camera whose every capture fails, optionally losing its connection as a timeout does.
class FailingCamera : public GuideCamera
{
public:
    bool dropConnection = false;
    std::atomic<int> captures{0};

    bool HasNonGuiCapture() override { return true; }
    bool CaptureFrame(int, usImage &, const wxRect &, bool) override
    {
        ++captures;
        if (dropConnection)
            Connected = false;
        return true;
    }
    bool ConnectCamera() override { return Connected = true, false; }
    bool DisconnectCamera() override { return Connected = false, false; }
};

TEST_F(CaptureTest, LoopsOneExposureAtATimeAndStops)
{
    ASSERT_FALSE(m_frame->StartLooping());
    EXPECT_TRUE(m_frame->CaptureActive);
    // Asking again while looping queues nothing more (a second exposure would assert).
    m_frame->StartCapturing();
    EXPECT_TRUE(m_frame->StartLooping()) << "looping while looping is refused";

    ASSERT_TRUE(WaitForFrames(10));
    m_frame->StopCapturing();
    m_frame->StopCapturing(); // the second returns at once
    ASSERT_TRUE(WaitForIdle());
    EXPECT_FALSE(m_frame->m_continueCapturing);
    EXPECT_FALSE(m_frame->m_exposurePending);
    EXPECT_EQ(Status(), "Stopped.");

    wxString log = ReadDebugLog();
    EXPECT_FALSE(log.Contains(") exposurePending=1")) << "an exposure was scheduled while one was outstanding";
    EXPECT_TRUE(log.Contains("cannot start looping when capture active"));
    EXPECT_EQ(LogCount("Waiting for devices..."), 1u);
    EXPECT_EQ(LogCount("Processing an image"), LogCount("Enqueuing Expose request"));
}

TEST_F(CaptureTest, StopDuringALongExposureIsPrompt)
{
    ASSERT_TRUE(m_frame->SetExposureDuration(15000));
    ASSERT_FALSE(m_frame->StartLooping());
    ASSERT_TRUE(PumpUntil([this] { return ReadDebugLog().Contains("Handling exposure in thread"); }));
    m_frame->StopCapturing();
    EXPECT_TRUE(m_frame->CaptureActive) << "the loop ends when the exposure comes back";
    // Far less than the exposure: the simulator gives up as soon as it sees the stop.
    ASSERT_TRUE(WaitForIdle(5000));
    EXPECT_EQ(Status(), "Stopped.");
    EXPECT_TRUE(m_camera->Connected);
}

TEST_F(CaptureTest, StartWhileStoppingResumesTheLoop)
{
    ASSERT_TRUE(m_frame->SetExposureDuration(2000));
    ASSERT_FALSE(m_frame->StartLooping());
    ASSERT_TRUE(PumpUntil([this] { return ReadDebugLog().Contains("Handling exposure in thread"); }));
    m_frame->StopCapturing();
    ASSERT_TRUE(m_frame->CaptureActive);

    // Taken back before the interrupted frame returned: capture simply goes on.
    ASSERT_TRUE(m_frame->SetExposureDuration(10));
    EXPECT_FALSE(m_frame->StartLooping());
    EXPECT_TRUE(m_frame->m_continueCapturing);
    ASSERT_TRUE(WaitForFrames(3));
    EXPECT_TRUE(m_frame->CaptureActive);
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("discarding the frame of an exposure interrupted by a stop"));
    EXPECT_FALSE(log.Contains("Error reported capturing image"));

    m_frame->StopCapturing();
    ASSERT_TRUE(WaitForIdle());
}

TEST_F(CaptureTest, CaptureFailureEndsTheLoop)
{
    for (bool dropConnection : {false, true})
    {
        SCOPED_TRACE(dropConnection);
        FailingCamera camera;
        camera.Connect();
        camera.dropConnection = dropConnection;
        pCamera = &camera;
        m_frame->SetStatusText("Camera", 2);

        ASSERT_FALSE(m_frame->StartLooping());
        ASSERT_TRUE(WaitForIdle());
        EXPECT_EQ(camera.captures, 1) << "nothing is scheduled after a failure";
        EXPECT_FALSE(m_frame->m_continueCapturing);
        EXPECT_EQ(Status(), "Stopped.");
        // The camera field goes blank only for a camera that is gone.
        EXPECT_EQ(Status(2), dropConnection ? "" : "Camera");
        EXPECT_TRUE(ReadDebugLog().Contains("->Error reported capturing image"));
        pCamera = m_camera.get();
    }
}

// A client's guide request waiting on the loop hears why capture ended, not just that it did.
TEST_F(CaptureTest, ControllerHearsTheCaptureErrorRatherThanTheStop)
{
    QorController::OnAppInit();
    FailingCamera camera;
    camera.Connect();
    pCamera = &camera;
    wxString error;
    SettleParams settle{1.5, 1, 30};
    ASSERT_TRUE(QorController::Guide(false, settle, &error)) << error;
    ASSERT_TRUE(PumpUntil([] { return !QorController::IsBusy(); }));
    EXPECT_FALSE(m_frame->CaptureActive);
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("QorController failed: Error reported capturing image"));
    EXPECT_FALSE(log.Contains("QorController failed: Stopped capturing"));
    pCamera = m_camera.get();
    QorController::OnAppExit();
}

TEST_F(CaptureTest, StartingWithoutAWorkingSetupIsRefused)
{
    pCamera = nullptr;
    EXPECT_TRUE(m_frame->StartLooping());
    EXPECT_TRUE(m_frame->StartGuiding());
    EXPECT_EQ(m_frame->EffectiveExposureDuration(), 0);
    pCamera = m_camera.get();
    // No star is selected yet: guiding starts nothing.
    EXPECT_TRUE(m_frame->StartGuiding());
    EXPECT_FALSE(m_frame->CaptureActive);
    EXPECT_TRUE(ReadDebugLog().Contains("Camera not connected"));
}

class CaptureRefusedTest : public RoadTest
{
protected:
    // The test clock is in force before the simulator starts its own clock from it: switched
    // under a running simulator, the time since the machine started reads as the time since
    // its last frame, and the sky drifts by that much.
    void SetUp() override
    {
        RoadTest::SetUp();
        // Exposures long enough for a star that stands clear of the noise, on the test clock.
        UseManualClock();
        ConnectEquipment();
        ASSERT_TRUE(m_frame->SetExposureDuration(1000));
    }
    std::unique_ptr<Camera_SimClass> MakeCamera() override
    {
        auto camera = std::make_unique<HookedSimCamera>();
        m_hooked = camera.get();
        return camera;
    }
    HookedSimCamera *m_hooked = nullptr;
};

// What the event server answers a method with no parameters, through the program's own host.
std::string MethodReply(const char *method)
{
    for (const EventServerMethod &m : EventServerMethodTable)
    {
        if (strcmp(m.name, method) == 0)
        {
            JsonObjectBuilder reply;
            m.handler(reply, nullptr);
            return reply.Close();
        }
    }
    return "no such method";
}

// While the darks dialog has the camera, nothing may start a loop, and whoever asked hears so.
TEST_F(CaptureRefusedTest, LoopAndGuideAreRefusedWhileDarksAreTaken)
{
    ASSERT_TRUE(LoopAndSelectStar());
    m_frame->StopCapturing();
    ASSERT_TRUE(WaitForIdle());
    ASSERT_EQ(m_frame->pGuider->GetState(), STATE_SELECTED);

    bool inRun = false, loopFailed = false, guideFailed = false, captureFailed = false;
    GUIDER_STATE stateAfterGuide = STATE_UNINITIALIZED;
    std::string loopReply;
    // Runs inside the next capture, the darks run's first: requests that arrive while a dark is taken.
    bool hooked = false;
    m_hooked->hook = [&](int) {
        if (std::exchange(hooked, true))
            return false;
        inRun = DarksDialog::RunInProgress();
        loopFailed = m_frame->StartLooping();
        guideFailed = m_frame->StartGuiding();
        stateAfterGuide = m_frame->pGuider->GetState();
        captureFailed = m_frame->StartCapturing();
        loopReply = MethodReply("loop");
        return false;
    };
    {
        DialogAnswerer answers([](wxDialog *) { return wxID_OK; });
        DarksDialog dlg(m_frame, true);
        dlg.MinExposureCombo()->SetValue("0.5 s");
        dlg.MaxExposureCombo()->SetValue("0.5 s");
        dlg.FrameCountCtrl()->SetValue(1);
        dlg.Start();
    }
    ASSERT_TRUE(inRun) << "the hook ran outside the darks run";
    EXPECT_TRUE(loopFailed);
    EXPECT_TRUE(guideFailed);
    EXPECT_TRUE(captureFailed);
    EXPECT_EQ(stateAfterGuide, STATE_SELECTED) << "a refused guide leaves the guider as it was";
    EXPECT_EQ(loopReply, R"({"error":{"code":1,"message":"could not start looping"}})");
    EXPECT_FALSE(m_frame->CaptureActive);
    EXPECT_TRUE(ReadDebugLog().Contains("cannot start capturing while dark frames are taken"));

    // Once the darks are done the same requests work again.
    EXPECT_EQ(MethodReply("loop"), R"({"result":0})");
    EXPECT_TRUE(m_frame->CaptureActive);
    m_frame->StopCapturing();
    ASSERT_TRUE(WaitForIdle());
}

} // namespace
