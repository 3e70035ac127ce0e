// A stop that cuts the exposure in progress short, in each state of the road, as clients of
// the event server see it: the loop ends as a stop ends it, not as a capture failure does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <wx/statusbr.h>

#include "core/configstore.h"
#include "core/globals.h"
#include "core/worker_thread.h"
#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"
#include "server/controller.h"
#include "server/event_server.h"
#include "server/server_ports.h"
#include "server/server_test_support.h"

using namespace qortest;

namespace {

// The simulator with one exposure held open as a long one is: it waits until the stop comes
// and then gives the exposure up, as the simulator does when it sees the stop.
class HeldSimCamera : public Camera_SimClass
{
public:
    using Camera_SimClass::Capture;

    void HoldNext()
    {
        m_held = false;
        m_hold = true;
    }
    bool Held() const { return m_held; }

    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override
    {
        bool failed = Camera_SimClass::CaptureFrame(duration, img, subframe, recon);
        if (failed || !m_hold.exchange(false))
            return failed;
        m_held = true;
        // Bounded only so that a broken test cannot hang the worker.
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(WorkerThread::PendingInterrupts() & INTERRUPT_STOP) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (loseConnection)
            Connected = false;
        return true;
    }

    std::atomic<bool> loseConnection{false};

private:
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_held{false};
};

class StopMidExposureTest : public RoadTest
{
protected:
    StopMidExposureTest() { m_buildInSetUp = false; }

    void SetUp() override
    {
        RoadTest::SetUp();
        pConfig->Global.SetBoolean("/ServerMode", true);
        serverports::SetTestPorts(0, 0);
        BuildFrame();
        QorController::OnAppInit();
        UseManualClock();
        ConnectEquipment();
        ASSERT_TRUE(m_frame->SetExposureDuration(1000));
        ASSERT_TRUE(events.Connect(EvtServer.ListeningPort()));
        ASSERT_FALSE(events.WaitFor("\"Event\":\"AppState\"").empty());
    }
    void TearDown() override
    {
        events.Close();
        RoadTest::TearDown();
        QorController::OnAppExit();
        serverports::SetTestPorts(-1, -1);
    }

    std::unique_ptr<Camera_SimClass> MakeCamera() override
    {
        auto camera = std::make_unique<HeldSimCamera>();
        m_held = camera.get();
        return camera;
    }

    Guider *guider() const { return m_frame->pGuider; }

    // Sends a request and returns the event lines that came before its reply.
    std::vector<std::string> EventsBefore(const std::string &request)
    {
        std::vector<std::string> lines;
        EXPECT_TRUE(events.Send(request + "\r\n"));
        std::string line;
        while (events.ReadLine(line, 10000) && line.find("\"jsonrpc\"") == std::string::npos)
            lines.push_back(line);
        return lines;
    }

    // Holds the next exposure open, sends "stop_capture" while it is, and keeps what clients
    // heard from then until the loop has ended.
    void StopWhileExposing()
    {
        m_held->HoldNext();
        ASSERT_TRUE(PumpUntil([this] { return m_held->Held(); }));
        EXPECT_TRUE(m_frame->m_exposurePending);
        stateAtStop = guider()->GetState();
        EventsBefore(R"({"method":"get_app_state","id":90})"); // what came before the stop
        logFrom = ReadDebugLog().size();

        heard = EventsBefore(R"({"method":"stop_capture","id":91})");
        ASSERT_TRUE(WaitForIdle());
        std::vector<std::string> rest = EventsBefore(R"({"method":"get_app_state","id":92})");
        heard.insert(heard.end(), rest.begin(), rest.end());
    }

    bool Heard(const std::string &event, const std::string &text = std::string()) const
    {
        return std::any_of(heard.begin(), heard.end(), [&](const std::string &line) {
            return line.find("{\"Event\":\"" + event + "\"") == 0 && line.find(text) != std::string::npos;
        });
    }
    wxString LogSinceStop() const { return ReadDebugLog().Mid(logFrom); }

    // What every stop does, whatever was running.
    void ExpectPlainStop() const
    {
        wxString log = LogSinceStop();
        EXPECT_TRUE(log.Contains("Capture interrupted by a stop"));
        EXPECT_FALSE(log.Contains("Capture failed"));
        EXPECT_FALSE(log.Contains("Error reported capturing image"));
        EXPECT_FALSE(m_frame->CaptureActive);
        EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0), "Stopped.");
        EXPECT_TRUE(guider()->IsForcingFullFrames()) << "the next capture is taken full frame";
        EXPECT_TRUE(m_camera->Connected);
    }

    HeldSimCamera *m_held = nullptr;
    TestClient events;
    std::vector<std::string> heard;
    GUIDER_STATE stateAtStop = STATE_UNINITIALIZED;
    size_t logFrom = 0;
};

TEST_F(StopMidExposureTest, WhileLoopingTheStarStaysSelected)
{
    m_frame->SetAutoExposureConfig(1000, 5000, 6.0);
    ASSERT_TRUE(m_frame->SetExposureDuration(-1));
    ASSERT_TRUE(LoopAndSelectStar());
    Point lock = guider()->LockPosition();
    m_frame->AdjustAutoExposure(60.0); // a bright star: auto exposure steps down
    ASSERT_LT(m_frame->RequestedExposureDuration(), 5000);

    ASSERT_NO_FATAL_FAILURE(StopWhileExposing());
    EXPECT_EQ(stateAtStop, STATE_SELECTED);
    ExpectPlainStop();
    EXPECT_TRUE(Heard("LoopingExposuresStopped"));
    EXPECT_FALSE(Heard("LockPositionLost"));
    EXPECT_EQ(guider()->GetState(), STATE_SELECTED);
    EXPECT_TRUE(guider()->LockPosition().IsValid());
    EXPECT_DOUBLE_EQ(guider()->LockPosition().X, lock.X);
    EXPECT_EQ(m_frame->RequestedExposureDuration(), 5000) << "auto exposure starts again from its longest";
}

TEST_F(StopMidExposureTest, WhileCalibratingTheCalibrationIsStopped)
{
    ASSERT_TRUE(LoopAndSelectStar());
    ASSERT_FALSE(m_frame->StartGuiding());
    ASSERT_NO_FATAL_FAILURE(StopWhileExposing());
    EXPECT_EQ(stateAtStop, STATE_CALIBRATING_PRIMARY);
    ExpectPlainStop();
    EXPECT_TRUE(Heard("CalibrationFailed", R"("Reason":"Calibration manually stopped")"));
    EXPECT_FALSE(guider()->IsCalibratingOrGuiding());
}

TEST_F(StopMidExposureTest, WhileGuidingGuidingStopsAndTheStarStaysSelected)
{
    ASSERT_TRUE(StartGuidingCalibrated());
    ASSERT_TRUE(WaitForFrames(3));
    ASSERT_NO_FATAL_FAILURE(StopWhileExposing());
    EXPECT_EQ(stateAtStop, STATE_GUIDING);
    ExpectPlainStop();
    EXPECT_TRUE(Heard("GuidingStopped"));
    EXPECT_FALSE(Heard("LockPositionLost"));
    EXPECT_EQ(guider()->GetState(), STATE_SELECTED);
}

TEST_F(StopMidExposureTest, WhileSettlingTheOperationEndsWithStoppedCapturing)
{
    CalibrateFromSimulator();
    ASSERT_TRUE(LoopAndSelectStar());
    // Settling that cannot finish on its own: 1000 s in range, within a day.
    ASSERT_EQ(Call(events, R"({"method":"guide","params":[{"pixels":1.5,"time":1000,"timeout":86400}],"id":1})"),
              R"({"jsonrpc":"2.0","result":0,"id":1})");
    ASSERT_FALSE(events.WaitFor("\"Event\":\"Settling\"", 30000).empty());

    ASSERT_NO_FATAL_FAILURE(StopWhileExposing());
    ExpectPlainStop();
    EXPECT_TRUE(Heard("GuidingStopped"));
    EXPECT_TRUE(Heard("SettleDone", R"("Status":1,"Error":"Stopped capturing")")) << ::testing::PrintToString(heard);
    EXPECT_FALSE(Heard("Settling")) << "no frame came back to settle on";
    EXPECT_FALSE(QorController::IsBusy());
}

// A camera that went away while the stop cut its exposure short is still a failure the user
// must hear of.
TEST_F(StopMidExposureTest, ACameraLostDuringTheStopIsStillAFailure)
{
    ASSERT_TRUE(LoopAndSelectStar());
    m_frame->SetStatusText("Camera", 2);
    m_held->loseConnection = true;
    ASSERT_NO_FATAL_FAILURE(StopWhileExposing());
    wxString log = LogSinceStop();
    EXPECT_TRUE(log.Contains("->Error reported capturing image"));
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0), "Stopped.");
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(2), "");
}

} // namespace
