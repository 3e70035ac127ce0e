#include "frame/test_capture_fixture.h"

#include "core/configstore.h"
#include "core/globals.h"
#include "frame/myframe.h"

namespace qortest {

void RoadTest::SetUp()
{
    FrameTest::SetUp();
    SimParams() = SimCamParams();
}

void RoadTest::ConnectEquipment()
{
    m_camera = std::make_unique<Camera_SimClass>();
    ASSERT_FALSE(m_camera->Connect());
    pCamera = m_camera.get();
    m_scope = std::make_unique<ScopeOnCamera>();
    ASSERT_FALSE(m_scope->Connect());
    pMount = m_scope.get();
    pPointingSource = m_scope.get();
    if (m_frame)
        m_frame->RefreshButtonStates();
}

void RoadTest::TearDown()
{
    // The frame stops the loop and its workers before the devices go.
    if (m_frame && !m_frame->IsClosing())
        CloseFrame(true);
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
    int target = m_frame->m_frameNumber + count;
    return PumpUntil([this, target] { return m_frame->m_frameNumber >= target; }, timeoutMs);
}

size_t RoadTest::LogCount(const wxString &text) const
{
    wxString log = ReadDebugLog();
    size_t n = 0;
    for (size_t at = log.find(text); at != wxString::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

} // namespace qortest
