// The guiding road as the GUI thread sees it: a 1280 x 960 frame from the camera simulator
// arrives from the worker and the frame's handler hands it to the guider, which finds the star,
// and schedules the guide move and the next exposure. The real main frame, workers, simulator
// and on-camera telescope run; only the GUI thread's share of each frame is timed.
//
// BM_GuidedFrame/0: the handler with the frame hidden; /1: with the guider display shown and
// painted as well. Both on a test clock, so the worker's exposures and pulses take no time.
//
// BM_GuidedSoak runs only when QOR_SOAK_FRAMES is set: that many guided frames of 0.01 s on the
// real clock, with the frame hidden (/0) or shown and painted (/1), reporting over the first,
// middle and last thousand frames the interval between frames, the guide-pulse time within it,
// the interval less that pulse time, and the memory the process holds; its debug log
// (QOR_SOAK_LOGDIR, else a temporary folder) keeps a time stamp for every frame. Run it under
// heaptrack to see the heap over time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/window.h>

#include "bench_gui.h"
#include "cameras/cam_simulator.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/globals.h"
#include "frame/myframe.h"
#include "guiding/guider.h"
#include "mounts/scope_onboard_st4.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// The telescope on the camera's port, noting when each guide pulse began and how long it
// took, so that the soak can take pulse time out of the frame interval.
class TimedScope : public ScopeOnCamera
{
public:
    MOVE_RESULT Guide(GUIDE_DIRECTION direction, int durationMs) override
    {
        auto t0 = SteadyClock::now();
        MOVE_RESULT r = ScopeOnCamera::Guide(direction, durationMs);
        auto t1 = SteadyClock::now();
        std::lock_guard<std::mutex> lk(m_lock);
        m_pulses.push_back({std::chrono::duration<double>(t0.time_since_epoch()).count(),
                            std::chrono::duration<double>(t1 - t0).count()});
        return r;
    }

    // (start, seconds) of every pulse so far, in order.
    std::vector<std::pair<double, double>> Pulses()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_pulses;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<double, double>> m_pulses;
};

// The main frame guiding the simulated sky with the telescope on the camera's port.
class Road
{
public:
    Road(int sensorWidth, int sensorHeight, int exposureMs, bool show)
    {
        SimParams() = SimCamParams();
        // A real star to guide on: at 10 ms the stars sink into the default sky noise and a
        // hot pixel outshines them.
        pConfig->Profile.SetInt("/SimCam/nr_hot_pixels", 0);
        pConfig->Profile.SetDouble("/SimCam/noise", exposureMs < 100 ? 0.05 : 2.0);
        frame = new MyFrame(1, nullptr);
        pFrame = frame;
        if (show)
        {
            frame->Show();
            qorbench::PumpUntil([] { return false; }, 0.3);
        }
        camera = std::make_unique<Camera_SimClass>();
        if (camera->Connect())
            return;
        {
            std::lock_guard<std::mutex> lk(SimulatorLock());
            camera->State().Reset(SimParams(), sensorWidth, sensorHeight);
        }
        pCamera = camera.get();
        scope = std::make_unique<TimedScope>();
        if (scope->Connect())
            return;
        pMount = scope.get();
        pPointingSource = scope.get();

        // The sky's own calibration, so guiding starts at once.
        double ra = (SimParams().cam_angle + 180.0) * M_PI / 180.0;
        double dec = (SimParams().cam_angle + 90.0) * M_PI / 180.0;
        scope->SetCalibration(ra, dec, SimParams().guide_rate / 1000.0, SimParams().guide_rate / 1000.0, 0.0,
                              PIER_SIDE_UNKNOWN);
        frame->SetExposureDuration(exposureMs);
        frame->RefreshButtonStates();
        Guider *guider = frame->pGuider;
        if (frame->StartLooping())
            return;
        // Short exposures show faint stars: a frame may offer none worth taking.
        for (int attempt = 0; attempt < 50 && guider->GetState() != STATE_SELECTED; ++attempt)
        {
            int seen = frame->m_frameNumber;
            if (!qorbench::PumpUntil([&] { return frame->m_frameNumber > seen; }))
                return;
            if (!guider->AutoSelect())
                qorbench::PumpUntil([&] { return guider->GetState() == STATE_SELECTED; }, 5.0);
        }
        if (frame->StartGuiding() || !qorbench::PumpUntil([&] { return guider->GetState() == STATE_GUIDING; }))
            return;
        guiding = true;
    }

    ~Road()
    {
        frame->StopCapturing();
        qorbench::PumpUntil([this] { return !frame->CaptureActive; });
        frame->Close(true);
        qorbench::PumpUntil([this] {
            wxTheApp->ProcessIdle();
            return !wxTopLevelWindows.Find(frame);
        });
        pMount = nullptr;
        pPointingSource = nullptr;
        pCamera = nullptr;
        pFrame = nullptr;
        if (scope && scope->IsConnected())
            scope->Disconnect();
        if (camera && camera->Connected)
            camera->Disconnect();
    }

    MyFrame *frame = nullptr;
    std::unique_ptr<Camera_SimClass> camera;
    std::unique_ptr<TimedScope> scope;
    bool guiding = false;
};

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        if (key == "VmRSS:")
        {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

// Every window of the program: idle events visit each of them on every pass of the loop.
size_t WindowCount(const wxWindowList &list)
{
    size_t n = 0;
    for (wxWindow *w : list)
        n += 1 + WindowCount(w->GetChildren());
    return n;
}

size_t WindowCount()
{
    size_t n = 0;
    for (wxWindow *w : wxTopLevelWindows)
        n += 1 + WindowCount(w->GetChildren());
    return n;
}

double Mean(const std::vector<double> &v, size_t from, size_t to)
{
    to = std::min(to, v.size());
    if (from >= to)
        return 0.0;
    return std::accumulate(v.begin() + long(from), v.begin() + long(to), 0.0) / double(to - from);
}

} // namespace

static void BM_GuidedFrame(benchmark::State &state)
{
    if (!qorbench::GuiReady())
    {
        state.SkipWithError("no display for the main frame");
        return;
    }
    bool paint = state.range(0) != 0;
    qor::ManualClock clock;
    qor::SetClock(&clock);
    {
        Road road(1280, 960, 1000, paint);
        if (!road.guiding)
        {
            qor::SetClock(nullptr);
            state.SkipWithError("the road did not reach guiding");
            return;
        }
        qorbench::FrameTimer timer(road.frame);
        for (auto _ : state)
        {
            size_t before = timer.seconds.size();
            if (!qorbench::PumpUntil([&] { return timer.seconds.size() > before; }))
            {
                state.SkipWithError("no frame arrived");
                break;
            }
            state.SetIterationTime(timer.seconds.back());
        }
        if (road.frame->pGuider->GetState() != STATE_GUIDING)
            state.SkipWithError("guiding stopped during the run");
        // The real clock again before the frame waits for its workers.
        qor::SetClock(nullptr);
    }
    qor::SetClock(nullptr);
    state.counters["pct_of_1s_exposure"] =
        benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GuidedFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Each frame's interval to the next less the guide pulses begun in it: the time the road
// itself takes, which must not grow over the run.
std::vector<double> IntervalsLessPulses(const std::vector<double> &starts,
                                        const std::vector<std::pair<double, double>> &pulses)
{
    std::vector<double> out;
    size_t p = 0;
    for (size_t i = 1; i < starts.size(); ++i)
    {
        double pulse = 0.0;
        while (p < pulses.size() && pulses[p].first < starts[i])
        {
            if (pulses[p].first >= starts[i - 1])
                pulse += pulses[p].second;
            ++p;
        }
        out.push_back(starts[i] - starts[i - 1] - pulse);
    }
    return out;
}

// The first, middle and last thousand of `v`, in milliseconds, as counters.
void ThreeWindows(benchmark::State &state, const std::string &name, const std::vector<double> &v)
{
    const size_t n = v.size(), w = std::min<size_t>(1000, n / 3);
    state.counters[name + "_start_ms"] = Mean(v, 0, w) * 1000.0;
    state.counters[name + "_middle_ms"] = Mean(v, n / 2 - w / 2, n / 2 - w / 2 + w) * 1000.0;
    state.counters[name + "_end_ms"] = Mean(v, n - w, n) * 1000.0;
}

// Arg 0: the frame hidden; 1: shown, with the guider display painted every frame.
static void BM_GuidedSoak(benchmark::State &state)
{
    const char *framesText = getenv("QOR_SOAK_FRAMES");
    if (!framesText)
    {
        state.SkipWithError("set QOR_SOAK_FRAMES to run the soak");
        return;
    }
    if (!qorbench::GuiReady())
    {
        state.SkipWithError("no display for the main frame");
        return;
    }
    const bool shown = state.range(0) != 0;
    const size_t frames = size_t(std::max(3000, atoi(framesText)));
    for (auto _ : state)
    {
        Road road(1280, 960, 10, shown);
        if (!road.guiding)
        {
            state.SkipWithError("the road did not reach guiding");
            return;
        }
        qorbench::FrameTimer timer(road.frame);
        long rss[3] = {0, 0, 0};
        size_t windows[2] = {0, 0};
        bool ok = qorbench::PumpUntil(
            [&] {
                const size_t n = timer.seconds.size();
                if (n == 1000 && !rss[0])
                {
                    rss[0] = ResidentKiB();
                    windows[0] = WindowCount();
                }
                else if (n == frames / 2 && !rss[1])
                    rss[1] = ResidentKiB();
                return n >= frames;
            },
            3600.0);
        rss[2] = ResidentKiB();
        windows[1] = WindowCount();
        if (!ok || road.frame->pGuider->GetState() != STATE_GUIDING)
        {
            state.SkipWithError("guiding did not last the soak");
            return;
        }
        state.counters["frames_star_lost"] = double(timer.lost);
        // A star lost now and then (a mass change at short exposures) is part of guiding; one
        // that stays lost takes the guide road off the frames, and the figures would not be
        // the road's.
        if (timer.lost > frames / 10)
        {
            state.SkipWithError("the guide star was lost during the soak");
            return;
        }
        std::vector<double> intervals;
        for (size_t i = 1; i < timer.starts.size(); ++i)
            intervals.push_back(timer.starts[i] - timer.starts[i - 1]);
        const auto pulses = road.scope->Pulses();
        std::vector<double> pulsePerFrame(intervals.size());
        const std::vector<double> lessPulses = IntervalsLessPulses(timer.starts, pulses);
        for (size_t i = 0; i < intervals.size(); ++i)
            pulsePerFrame[i] = intervals[i] - lessPulses[i];
        state.counters["frames"] = double(timer.seconds.size());
        ThreeWindows(state, "interval", intervals);
        ThreeWindows(state, "pulses", pulsePerFrame);
        ThreeWindows(state, "less_pulses", lessPulses);
        ThreeWindows(state, "handler", timer.seconds);
        state.counters["windows_1000"] = double(windows[0]);
        state.counters["windows_end"] = double(windows[1]);
        state.counters["rss_1000_MB"] = double(rss[0]) / 1024.0;
        state.counters["rss_middle_MB"] = double(rss[1]) / 1024.0;
        state.counters["rss_end_MB"] = double(rss[2]) / 1024.0;
        state.SetIterationTime(1.0);
    }
}
BENCHMARK(BM_GuidedSoak)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
