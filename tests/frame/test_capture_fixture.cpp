/*
 * Builds a simulated guiding setup around the main frame, takes it to a wanted state and
 * dismantles it. Tests connect the devices, after switching to the manual clock if they want it,
 * and then loop, select a star and guide. The waits pump the GUI events, since the loop advances
 * through them, and watch the frame's own state. The devices belong to the fixture while the
 * globals only point at them, so teardown closes the frame first, then disconnects, clears the
 * globals and frees the objects.
 */
#include "frame/test_capture_fixture.h"

#include <cmath>

#include "core/configstore.h"
#include "core/globals.h"
#include "frame/myframe.h"
#include "guiding/guider.h"

namespace qortest {

void RoadTest::SetUp()
{
    FrameTest::SetUp();
    // The parameters are shared by the whole process, so a test's changes would otherwise reach
    // the next one.
    SimParams() = SimCamParams();
}

std::unique_ptr<Camera_SimClass> RoadTest::MakeCamera()
{
    return std::make_unique<Camera_SimClass>();
}

void RoadTest::ConnectEquipment()
{
    m_camera = MakeCamera();
    // Connect answers false on success. A failed assertion leaves only this function, not the
    // calling test.
    ASSERT_FALSE(m_camera->Connect());
    pCamera = m_camera.get();
    m_scope = std::make_unique<ScopeOnCamera>();
    ASSERT_FALSE(m_scope->Connect());
    pMount = m_scope.get();
    pPointingSource = m_scope.get();
    if (m_frame)
        m_frame->RefreshButtonStates();
}

void RoadTest::UseManualClock()
{
    m_clock = std::make_unique<qor::ManualClock>();
    qor::SetClock(m_clock.get());
}

bool RoadTest::LoopAndSelectStar()
{
    // StartLooping and AutoSelect answer true on failure. One frame has to arrive first, so that
    // there is an image to pick a star from.
    if (m_frame->StartLooping() || !WaitForFrames(1))
        return false;
    if (m_frame->pGuider->AutoSelect())
        return false;
    return PumpUntil([this] { return m_frame->pGuider->GetState() == STATE_SELECTED; });
}

void RoadTest::CalibrateFromSimulator()
{
    SimCamParams p;
    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        p = SimParams();
    }
    // RA runs against the camera's x axis turned by its angle, Dec a quarter turn back from it.
    double ra = (p.cam_angle + 180.0) * M_PI / 180.0;
    // For a camera angle of 0, ra is 180 degrees and dec 90 degrees, both passed on in radians.
    double dec = (p.cam_angle + 90.0) * M_PI / 180.0;
    double rate = p.guide_rate / 1000.0;
    ASSERT_FALSE(m_scope->SetCalibration(ra, dec, rate, rate, 0.0, PIER_SIDE_UNKNOWN));
}

bool RoadTest::StartGuidingCalibrated()
{
    // Must come before StartGuiding, which would otherwise begin by calibrating.
    CalibrateFromSimulator();
    if (!LoopAndSelectStar() || m_frame->StartGuiding())
        return false;
    return PumpUntil([this] { return m_frame->pGuider->GetState() == STATE_GUIDING; });
}

void RoadTest::TearDown()
{
    // The close waits for the workers in real time.
    if (m_clock)
        qor::SetClock(nullptr);
    // The frame stops the loop and its workers before the devices go.
    if (m_frame && !m_frame->IsClosing())
        CloseFrame(true);
    // The telescope goes before the camera whose port it guides through.
    if (m_scope && m_scope->IsConnected())
        m_scope->Disconnect();
    if (m_camera && m_camera->Connected)
        m_camera->Disconnect();
    pMount = nullptr;
    pPointingSource = nullptr;
    pCamera = nullptr;
    m_scope.reset();
    m_camera.reset();
    FrameTest::TearDown();
}

bool RoadTest::WaitForIdle(int timeoutMs)
{
    return PumpUntil([this] { return !m_frame->CaptureActive; }, timeoutMs);
}

bool RoadTest::WaitForFrames(int count, int timeoutMs)
{
    // Counted from the frame number at the time of the call: at frame 12, a count of 3 waits for
    // frame 15.
    int target = m_frame->m_frameNumber + count;
    return PumpUntil([this, target] { return m_frame->m_frameNumber >= target; }, timeoutMs);
}

size_t RoadTest::LogCount(const wxString &text) const
{
    wxString log = ReadDebugLog();
    size_t n = 0;
    // Moving on by one character counts overlapping matches too.
    for (size_t at = log.find(text); at != wxString::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

} // namespace qortest
