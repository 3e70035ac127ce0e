// The event server on loopback: a request's round trip, and what one guide step's event costs
// the GUI thread with ten clients connected. The server runs on this thread's event loop, as
// in the program; the clients are plain sockets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/socket.h>

#include "bench_net.h"
#include "mounts/mount.h"
#include "server/event_server.h"
#include "server/server_ports.h"

namespace {

// wx without a display: a console application with an event loop of its own.
wxEventLoopBase &Loop()
{
    static wxEventLoopBase *loop = [] {
        static int argc = 1;
        static char name[] = "qor_bench";
        static char *argv[] = {name, nullptr};
        // Another benchmark of this program may have set wx up already (with the GUI). The
        // console application is reached as what it is: `wxTheApp` casts to the GUI class.
        if (!wxAppConsole::GetInstance())
        {
            wxAppConsole::SetInstance(new wxAppConsole);
            wxEntryStart(argc, argv);
            wxAppConsole::GetInstance()->CallOnInit();
        }
        wxSocketBase::Initialize();
        wxEventLoopBase *l = wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop();
        wxEventLoopBase::SetActive(l);
        return l;
    }();
    return *loop;
}

void Pump()
{
    Loop().DispatchTimeout(0);
    wxAppConsole::GetInstance()->ProcessPendingEvents();
}

// Reads until `count` line ends have come, letting the server run meanwhile.
bool ReadLines(int fd, int count, std::string &pending)
{
    char buf[4096];
    while (count > 0)
    {
        size_t nl;
        while (count > 0 && (nl = pending.find('\n')) != std::string::npos)
        {
            pending.erase(0, nl + 1);
            count--;
        }
        if (count == 0)
            break;
        Pump();
        ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n > 0)
            pending.append(buf, static_cast<size_t>(n));
        else if (n == 0)
            return false;
    }
    return true;
}

struct RunningServer
{
    RunningServer()
    {
        Loop();
        serverports::SetTestPorts(0, 0);
        ok = !EvtServer.EventServerStart(1);
    }
    ~RunningServer()
    {
        EvtServer.EventServerStop();
        Pump();
    }
    bool ok = false;
};

} // namespace

static void BM_RequestRoundTrip(benchmark::State &state)
{
    RunningServer server;
    int fd = server.ok ? qorbench::ConnectTo(EvtServer.ListeningPort()) : -1;
    std::string pending;
    // "Version" and "AppState" first.
    if (fd < 0 || !ReadLines(fd, 2, pending))
    {
        state.SkipWithError("no event server");
        return;
    }
    const std::string request = "{\"method\":\"get_exposure_durations\",\"id\":1}\r\n";
    for (auto _ : state)
    {
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        if (!ReadLines(fd, 1, pending))
        {
            state.SkipWithError("connection lost");
            break;
        }
    }
    close(fd);
}
BENCHMARK(BM_RequestRoundTrip)->Unit(benchmark::kMicrosecond);

// The GUI thread's share of one guide step: the event built once and handed to every client.
static void BM_GuideStepFanOut(benchmark::State &state)
{
    RunningServer server;
    const int clients = static_cast<int>(state.range(0));
    std::vector<int> fds;
    std::vector<std::string> pending(static_cast<size_t>(clients));
    for (int i = 0; i < clients && server.ok; i++)
    {
        int fd = qorbench::ConnectTo(EvtServer.ListeningPort());
        if (fd < 0 || !ReadLines(fd, 2, pending[static_cast<size_t>(i)]))
        {
            state.SkipWithError("no event server");
            return;
        }
        fds.push_back(fd);
    }

    // Readers keep up as imaging programs do, so no queue builds behind them.
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int fd : fds)
        readers.emplace_back([fd, &stop] {
            char buf[65536];
            while (!stop.load())
                if (recv(fd, buf, sizeof(buf), 0) <= 0)
                    break;
        });

    GuideStepInfo step;
    step.mountName = "On-camera";
    step.time = 123.456;
    step.cameraOffset = Point(0.123, -0.456);
    step.mountOffset = Point(0.2, -0.3);
    step.guideDistanceRA = 0.1;
    step.guideDistanceDec = -0.2;
    step.durationRA = 120;
    step.directionNameRA = "East";
    step.starMass = 45678.9;
    step.starSNR = 23.45;
    step.avgDist = 0.31;
    for (auto _ : state)
    {
        step.frameNumber++;
        EvtServer.NotifyGuideStep(step);
        // Between frames the event loop runs and flushes whatever a socket did not take.
        if ((step.frameNumber & 63) == 0)
            Pump();
    }
    state.SetItemsProcessed(state.iterations() * clients);
    if (EvtServer.ClientCount() != static_cast<size_t>(clients))
        state.SkipWithError("a client was dropped");

    stop = true;
    for (int fd : fds)
        shutdown(fd, SHUT_RDWR);
    for (auto &t : readers)
        t.join();
    for (int fd : fds)
        close(fd);
}
BENCHMARK(BM_GuideStepFanOut)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// A client limit's worth of imaging programs connecting at once: from the moment all start
// until the server has taken every one. Each round is timed; min, median and max are reported.
static void BM_ConnectBurst32(benchmark::State &state)
{
    RunningServer server;
    if (!server.ok)
    {
        state.SkipWithError("no event server");
        return;
    }
    const unsigned port = EvtServer.ListeningPort();
    const size_t clients = EventServer::MaxClients;
    std::vector<double> ms;
    for (auto _ : state)
    {
        for (int round = 0; round < 10; round++)
        {
            std::atomic<bool> go{false};
            std::vector<int> fds(clients, -1);
            std::vector<std::thread> threads;
            for (size_t i = 0; i < clients; i++)
                threads.emplace_back([&, i] {
                    while (!go.load())
                        std::this_thread::yield();
                    fds[i] = qorbench::ConnectTo(port);
                });
            auto t0 = std::chrono::steady_clock::now();
            go = true;
            auto deadline = t0 + std::chrono::seconds(30);
            while (EvtServer.ClientCount() < clients && std::chrono::steady_clock::now() < deadline)
                Pump();
            auto t1 = std::chrono::steady_clock::now();
            for (auto &t : threads)
                t.join();
            bool all = EvtServer.ClientCount() == clients;
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            for (int fd : fds)
                if (fd >= 0)
                    close(fd);
            while (EvtServer.ClientCount() > 0 && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(5))
                Pump();
            if (!all)
            {
                state.SkipWithError("not every client was taken");
                return;
            }
        }
        std::sort(ms.begin(), ms.end());
        state.SetIterationTime(ms[ms.size() / 2] / 1000.0);
    }
    state.counters["accepted_min_ms"] = ms.front();
    state.counters["accepted_median_ms"] = ms[ms.size() / 2];
    state.counters["accepted_max_ms"] = ms.back();
}
BENCHMARK(BM_ConnectBurst32)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
