// The guiding road in process: the real main frame and its workers, the camera simulator and
// the telescope guided through the camera's own port.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "cameras/cam_simulator.h"
#include "core/clock.h"
#include "frame/frame_test_support.h"
#include "mounts/scope_onboard_st4.h"

namespace qortest {

class RoadTest : public FrameTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs every sleep of the road (exposures, pulses, settle waits) on a test clock, so a
    // 1 s exposure costs only its rendering. Until TearDown.
    void UseManualClock();
    // Loops, picks a star automatically and waits until the guider holds it.
    bool LoopAndSelectStar();
    // Gives the telescope the calibration the simulator's sky has (its camera angle and guide
    // rate), so guiding starts without calibrating first.
    void CalibrateFromSimulator();
    // Loops, selects a star and starts guiding; true once the guider guides.
    bool StartGuidingCalibrated();
    // Connects the simulator as pCamera and the on-camera telescope as pMount.
    void ConnectEquipment();
    // The simulator ConnectEquipment connects; a test may bring one of its own.
    virtual std::unique_ptr<Camera_SimClass> MakeCamera();
    // Waits until the loop has ended (CaptureActive false).
    bool WaitForIdle(int timeoutMs = 60000);
    // Waits until `count` more frames went through the loop.
    bool WaitForFrames(int count, int timeoutMs = 60000);
    // How often the debug log holds `text` so far.
    size_t LogCount(const wxString &text) const;

    std::unique_ptr<qor::ManualClock> m_clock;
    std::unique_ptr<Camera_SimClass> m_camera;
    std::unique_ptr<ScopeOnCamera> m_scope;
};

// The simulator taking its frames on the GUI thread or on a thread of its own, with a hook
// that sees each capture (counted from 1 over the whole run) and may make it fail.
class HookedSimCamera : public Camera_SimClass
{
public:
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override
    {
        int n = ++captures;
        if (hook && hook(n))
            return true;
        return Camera_SimClass::CaptureFrame(duration, img, subframe, recon);
    }
    bool HasNonGuiCapture() override { return !onGuiThread; }

    bool onGuiThread = false;
    std::atomic<int> captures{0};
    std::function<bool(int)> hook;
};

} // namespace qortest
