// The event server while the program loops short exposures with the guider display shown:
// ten clients each send a request every few milliseconds and time its reply. A request that
// arrives while the GUI thread handles a frame waits for it, so the frame's share of the GUI
// thread shows in the tail of the round trips. The frame handler's own time (display painted)
// is reported beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <wx/app.h>

#include "bench_gui.h"
#include "bench_net.h"
#include "cameras/cam_simulator.h"
#include "core/configstore.h"
#include "core/globals.h"
#include "frame/myframe.h"
#include "guiding/guider.h"
#include "server/event_server.h"
#include "server/server_ports.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double Ms(SteadyClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// A reply (not an event) carrying this id, and not a longer one that starts the same.
bool IsReplyTo(const std::string &line, const std::string &id)
{
    size_t at = line.find(id);
    if (line.find("\"jsonrpc\"") == std::string::npos || at == std::string::npos)
        return false;
    size_t after = at + id.size();
    return after >= line.size() || line[after] < '0' || line[after] > '9';
}

// One imaging program: a request, its reply, a short pause, again, until told to stop.
void Client(int fd, int index, std::atomic<bool> &stop, std::mutex &lock, std::vector<double> &roundTrips,
            std::atomic<int> &failures)
{
    std::string pending;
    char buf[65536];
    std::vector<double> mine;
    for (int n = 1; !stop.load(); n++)
    {
        const std::string id = "\"id\":" + std::to_string(n);
        const std::string request = "{\"method\":\"get_exposure\"," + id + "}\r\n";
        auto t0 = SteadyClock::now();
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        {
            failures++;
            break;
        }
        bool answered = false;
        while (!answered && !stop.load())
        {
            size_t nl;
            while (!answered && (nl = pending.find('\n')) != std::string::npos)
            {
                answered = IsReplyTo(pending.substr(0, nl), id);
                pending.erase(0, nl + 1);
            }
            if (answered)
                break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            ssize_t got = recv(fd, buf, sizeof(buf), 0);
            if (got <= 0)
            {
                failures++;
                stop = true;
                break;
            }
            pending.append(buf, size_t(got));
        }
        if (answered)
            mine.push_back(Ms(SteadyClock::now() - t0));
        // Clients out of step with each other, a request every 2 to 4 ms each.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + 200 * index));
    }
    std::lock_guard<std::mutex> lk(lock);
    roundTrips.insert(roundTrips.end(), mine.begin(), mine.end());
}

} // namespace

// Argument: exposure in ms.
static void BM_RequestsWhileLoopingShown(benchmark::State &state)
{
    if (!qorbench::GuiReady())
    {
        state.SkipWithError("no display for the main frame");
        return;
    }
    const int exposureMs = int(state.range(0));
    SimParams() = SimCamParams();
    MyFrame *frame = new MyFrame(1, nullptr);
    pFrame = frame;
    frame->Show();
    qorbench::PumpFor(0.3);
    auto camera = std::make_unique<Camera_SimClass>();
    if (camera->Connect())
    {
        state.SkipWithError("simulator did not connect");
        return;
    }
    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        camera->State().Reset(SimParams(), 1280, 960);
    }
    pCamera = camera.get();
    serverports::SetTestPorts(0, 0);
    if (EvtServer.EventServerStart(1))
    {
        state.SkipWithError("no event server");
        return;
    }
    frame->SetExposureDuration(exposureMs);
    frame->RefreshButtonStates();

    for (auto _ : state)
    {
        qorbench::FrameTimer timer(frame);
        if (frame->StartLooping() || !qorbench::PumpUntil([&] { return timer.seconds.size() >= 3; }))
        {
            state.SkipWithError("looping did not start");
            break;
        }
        timer.seconds.clear();

        std::atomic<bool> stop{false};
        std::atomic<int> failures{0};
        std::mutex lock;
        std::vector<double> roundTrips;
        std::vector<std::thread> clients;
        // Connected one at a time while the loop runs: a burst may not fit the listener's queue.
        std::vector<int> fds;
        for (int i = 0; i < 10; i++)
        {
            fds.push_back(qorbench::ConnectTo(EvtServer.ListeningPort()));
            qorbench::PumpUntil([i] { return EvtServer.ClientCount() == size_t(i + 1); }, 10.0);
        }
        for (int i = 0; i < 10; i++)
            clients.emplace_back(Client, fds[size_t(i)], i, std::ref(stop), std::ref(lock), std::ref(roundTrips),
                                 std::ref(failures));
        qorbench::RunLoopFor(8.0);
        stop = true;
        // The clients' last replies need the loop.
        qorbench::PumpFor(0.3);
        for (auto &t : clients)
            t.join();
        for (int fd : fds)
            close(fd);

        frame->StopCapturing();
        qorbench::PumpUntil([&] { return !frame->CaptureActive; });
        if (failures.load())
            state.SkipWithError("a client lost its connection");
        state.counters["requests"] = double(roundTrips.size());
        state.counters["request_p50_ms"] = Percentile(roundTrips, 0.50);
        state.counters["request_p99_ms"] = Percentile(roundTrips, 0.99);
        state.counters["request_max_ms"] = Percentile(roundTrips, 1.0);
        std::vector<double> frameMs;
        for (double s : timer.seconds)
            frameMs.push_back(s * 1000.0);
        state.counters["frames"] = double(frameMs.size());
        state.counters["frame_min_ms"] = Percentile(frameMs, 0.0);
        state.counters["frame_median_ms"] = Percentile(frameMs, 0.5);
        state.SetIterationTime(Percentile(roundTrips, 0.99) / 1000.0);
    }

    EvtServer.EventServerStop();
    frame->Close(true);
    qorbench::PumpUntil([frame] {
        wxTheApp->ProcessIdle();
        return !wxTopLevelWindows.Find(frame);
    });
    pCamera = nullptr;
    pFrame = nullptr;
    if (camera->Connected)
        camera->Disconnect();
}
BENCHMARK(BM_RequestsWhileLoopingShown)
    ->Arg(10)
    ->Arg(100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
