// The one-byte socket server in the real main frame, driven by TCP clients: each command's
// reply byte, how the bytes of a burst are taken, clients that misbehave, and the start and
// stop of both servers together.
#include <gtest/gtest.h>

#include <functional>

#include <wx/menu.h>
#include <wx/socket.h>
#include <wx/statusbr.h>

#include "core/clock.h"
#include "core/configstore.h"
#include "frame/frame_test_support.h"
#include "frame/myframe.h"
#include "server/event_server.h"
#include "server/server_ports.h"
#include "server/server_test_support.h"
#include "server/socket_server.h"

using qortest::FakeHost;
using qortest::PumpUntil;
using qortest::TestClient;

namespace {

// Drives the byte server with TCP clients and checks three things: the reply bytes, the calls
// recorded by a fake host, and how connections end. The fixture installs the fake host and free
// ports, StartFrame builds the frame and starts the servers, and NewClient hands back a client
// that has already been answered once. Exchange then sends bytes, made with Bytes from plain
// numbers including 0, and reads a given number of replies. Tests of starting and stopping the
// servers build the frame or set the ports themselves.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

class SocketServerTest : public qortest::FrameTest
{
protected:
    // Each test builds the frame itself, after choosing its own mode and ports.
    SocketServerTest() { m_buildInSetUp = false; }

    void SetUp() override
    {
        FrameTest::SetUp();
        // Commands end up as text in host.calls, where a test can compare them, instead of acting
        // on the frame.
        SetServerHost(&host);
        serverports::SetTestPorts(0, 0);
    }
    void TearDown() override
    {
        // The manual clock is also a member of this fixture, so the global pointer to it must not
        // outlive the test.
        qor::SetClock(nullptr); // the frame's close waits on the real clock
        FrameTest::TearDown();
        // Taken away only after the frame is closed, since the servers use the host for as long as
        // they run.
        SetServerHost(nullptr);
        serverports::SetTestPorts(-1, -1);
    }

    // The frame with its servers started on free ports.
    void StartFrame()
    {
        // With the mode off the frame does not start the servers while it is built, so the
        // explicit StartServer call below is the one being checked.
        pConfig->Global.SetBoolean("/ServerMode", false);
        BuildFrame();
        // StartServer returns true on failure.
        ASSERT_FALSE(m_frame->StartServer(true));
        port = serverports::BoundPort(*m_frame->SocketServer);
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a client comes
    // back even when connecting failed.
    std::unique_ptr<TestClient> NewClient()
    {
        auto client = std::make_unique<TestClient>();
        EXPECT_TRUE(client->Connect(port));
        // Served once a command is answered (0 is no command: it answers 1 and does nothing).
        EXPECT_EQ(Exchange(*client, Bytes({0})), Bytes({1}));
        return client;
    }

    // Sends the bytes and reads `replies` reply bytes.
    static std::string Exchange(TestClient &client, const std::string &bytes, size_t replies = 1)
    {
        // The failure text is ten characters long, so it cannot match a reply of one byte and
        // shows up readably in the test output.
        std::string out;
        if (!client.Send(bytes) || !client.ReadBytes(replies, out))
            return "(no reply)";
        return out;
    }

    FakeHost host;
    unsigned port = 0;
    qor::ManualClock clock;
};

} // namespace

TEST_F(SocketServerTest, EachCommandAnswersWithItsByte)
{
    StartFrame();
    auto client = NewClient();
    struct Case
    {
        std::string bytes;
        // Changes the fresh host before the command is sent; null leaves it at its defaults.
        std::function<void(FakeHost &)> setup;
        // Values too large for a byte are held at 255: frame 300 answers 255, and so does a
        // distance of 2.56, which would be 256 hundredths.
        int reply;
        // The exact calls in order. For the flip this shows the earlier pause state being put back
        // even on failure: a full pause ends with SetGuiderPaused(2).
        std::vector<std::string> calls;
    };
    // Command 10 needs both of these. The case that has only captureActive answers 0 although a
    // distance is set.
    auto guiding = [](FakeHost &h) {
        h.captureActive = true;
        h.guiderState = FakeHost::STATE_GUIDING;
    };
    // Dither replies are the exposure in seconds: 2000 ms gives 2, while 500 ms gives 1 because 0
    // means failure. 256000 ms is 256 seconds, whose low byte would be 0, and 1 is expected there
    // too. Distances are hundredths, cut and not rounded: 1.234 gives 123, and 2.55, stored as
    // slightly less, gives 254. For command 15 the bytes 0x34 0x12 make 0x1234, which is 4660.
    Case cases[] = {
        {Bytes({1}), nullptr, 0, {"SetPaused(1)"}},
        {Bytes({112}), nullptr, 0, {"SetPaused(1)"}},
        {Bytes({2}), nullptr, 0, {"SetPaused(0)"}},
        {Bytes({114}), nullptr, 0, {"SetPaused(0)"}},
        // A dither answers with about one exposure in whole seconds, never 0 when it went.
        {Bytes({3}), [](FakeHost &h) { h.exposureMs = 2000; }, 2, {"Dither(0.50,0)"}},
        {Bytes({4}), [](FakeHost &h) { h.exposureMs = 500; }, 1, {"Dither(1.00,0)"}},
        {Bytes({5}), [](FakeHost &h) { h.exposureMs = 256000; }, 1, {"Dither(2.00,0)"}},
        {Bytes({12}), [](FakeHost &h) { h.exposureMs = 4000; }, 4, {"Dither(3.00,0)"}},
        {Bytes({13}), [](FakeHost &h) { h.ditherRaOnly = true; }, 1, {"Dither(5.00,1)"}},
        {Bytes({3}), [](FakeHost &h) { h.ditherFails = true; }, 0, {"Dither(0.50,0)"}},
        {Bytes({10}), [&](FakeHost &h) { guiding(h), h.avgDistance = 1.234; }, 123, {}},
        {Bytes({10}), [&](FakeHost &h) { guiding(h), h.avgDistance = 2.55; }, 254, {}},
        {Bytes({10}), [&](FakeHost &h) { guiding(h), h.avgDistance = 2.56; }, 255, {}},
        {Bytes({10}), [](FakeHost &h) { h.captureActive = true, h.avgDistance = 1.0; }, 0, {}},
        {Bytes({14}), nullptr, 1, {"AutoSelect", "StartLooping"}},
        {Bytes({14}), [](FakeHost &h) { h.autoSelectFails = true; }, 0, {"AutoSelect"}},
        {Bytes({16}), nullptr, 1, {"SetGuiderPaused(1)", "FlipRACal", "SetGuiderPaused(0)"}},
        {Bytes({16}), [](FakeHost &h) { h.flipFails = true, h.pause = FakeHost::PAUSE_FULL; }, 0,
         {"SetGuiderPaused(1)", "FlipRACal", "SetGuiderPaused(2)"}},
        {Bytes({17}), nullptr, 0, {}},
        {Bytes({17}), [](FakeHost &h) { h.pause = FakeHost::PAUSE_GUIDING; }, 100, {}},
        {Bytes({17}), [&](FakeHost &h) { guiding(h), h.locked = true; }, 3, {}},
        {Bytes({17}), [](FakeHost &h) { h.captureActive = true; }, 101, {}},
        {Bytes({18}), nullptr, 0, {"StopCapturing"}},
        {Bytes({19}), nullptr, 0, {"StartLooping"}},
        {Bytes({20}), [](FakeHost &h) { h.startGuidingFails = true; }, 0, {"StartGuiding"}},
        {Bytes({21}), [](FakeHost &h) { h.captureActive = true, h.frameNumber = 300; }, 255, {}},
        {Bytes({21}), [](FakeHost &h) { h.captureActive = true, h.frameNumber = 42; }, 42, {}},
        {Bytes({21}), [](FakeHost &h) { h.frameNumber = 42; }, 0, {}},
        {Bytes({22}), [](FakeHost &h) { h.mounts[0].present = h.mounts[1].present = true; }, 0,
         {"ClearCalibration(primary)", "ClearCalibration(secondary)"}},
        {Bytes({22}), nullptr, 0, {}},
        {Bytes({23}), nullptr, 0, {"FlipSimulatorPierSide"}},
        {Bytes({24}), nullptr, 0, {"ResetGuider(full)"}},
        {Bytes({0}), nullptr, 1, {}},
        {Bytes({6}), nullptr, 1, {}},
        {Bytes({255}), nullptr, 1, {}},
        // x then y, little-endian; the answer is 0 whether or not a star was there.
        {Bytes({15, 0x64, 0x00, 0xC8, 0x00}), nullptr, 0,
         {"SetLockPositionToStarAt(100.00,200.00)", "SetStatusText(Lock set to 100,200,0)"}},
        {Bytes({15, 0x34, 0x12, 0xFF, 0xFF}), [](FakeHost &h) { h.setLockFails = true; }, 0,
         {"SetLockPositionToStarAt(4660.00,65535.00)"}},
    };
    for (const Case &c : cases)
    {
        FakeHost fresh;
        // Assigned over rather than swapped for another object, because the server was given the
        // address of host. This also empties the list of calls.
        host = fresh;
        if (c.setup)
            c.setup(host);
        // All cases share one connection, so a surplus reply byte would be read as the answer to
        // the next case, or be caught by the check after the loop.
        std::string reply = Exchange(*client, c.bytes);
        ASSERT_EQ(reply.size(), 1u) << int(static_cast<unsigned char>(c.bytes[0]));
        EXPECT_EQ(static_cast<unsigned char>(reply[0]), c.reply) << int(static_cast<unsigned char>(c.bytes[0]));
        EXPECT_EQ(host.calls, c.calls) << int(static_cast<unsigned char>(c.bytes[0]));
    }
    EXPECT_TRUE(client->NothingWithin(100)) << "one byte per command";
    // These lines stem from single cases above: 1.23 from the distance 1.234, the refusal from
    // capturing without guiding, and the unknown command from byte 6.
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains("processing socket request SETLOCKPOSITION for (100, 200) succeeded"));
    EXPECT_TRUE(log.Contains("SOCKSVR: Sending pixel error of 1.23"));
    EXPECT_TRUE(log.Contains("cannot request distance if not guiding"));
    EXPECT_TRUE(log.Contains("SOCKSVR: Unknown command char received from client: 6"));
}

TEST_F(SocketServerTest, BytesOfABurstAreCommandsAndCoordinatesMayComeLater)
{
    StartFrame();
    // From here time moves only through Advance, so the short waits below cannot make a partial
    // command expire.
    qor::SetClock(&clock);
    auto client = NewClient();

    // Commands sent back to back are answered one after another.
    EXPECT_EQ(Exchange(*client, Bytes({17, 0, 17, 2}), 4), Bytes({0, 1, 0, 0}));
    // A burst larger than one read is answered in full.
    EXPECT_EQ(Exchange(*client, std::string(1000, 17), 1000), std::string(1000, 0));

    // What follows the coordinates is thrown away.
    host.ClearCalls();
    // x is 1 and y is 2. Each 17 would earn a reply as a command, so a single reply shows that
    // they were dropped.
    EXPECT_EQ(Exchange(*client, Bytes({15, 1, 0, 2, 0, 17, 17, 17})), Bytes({0}));
    EXPECT_TRUE(client->NothingWithin(150));
    // Only the first call matters here; a status text may follow it.
    EXPECT_EQ(host.calls.front(), "SetLockPositionToStarAt(1.00,2.00)");

    // Coordinates may arrive in pieces.
    ASSERT_TRUE(client->Send(Bytes({15, 0x64})));
    EXPECT_TRUE(client->NothingWithin(100));
    // Completes x as 0x0064 and y as 0x00C8. The leading 0 is taken as a coordinate byte; as a
    // command it would have answered 1.
    EXPECT_EQ(Exchange(*client, Bytes({0, 0xC8, 0})), Bytes({0}));

    // A command left half sent is dropped after a while: the next byte is a command again.
    ASSERT_TRUE(client->Send(Bytes({15, 7})));
    EXPECT_TRUE(client->NothingWithin(100));
    // One millisecond past the limit.
    clock.Advance(socketserver::PartialCommandTimeoutMs + 1);
    // Were the old command still open, 6 would be its third byte of five and nothing would come
    // back. The 1 is the answer to an unknown command.
    EXPECT_EQ(Exchange(*client, Bytes({6})), Bytes({1}));
    EXPECT_TRUE(ReadDebugLog().Contains("SOCKSVR: dropping an incomplete command"));
}

TEST_F(SocketServerTest, MisbehavingClientsDoNotStopTheOthersBeingServed)
{
    StartFrame();
    auto good = NewClient();
    auto half = NewClient();
    ASSERT_TRUE(half->Send(Bytes({15, 1})));
    // One client stuck in the middle of a command must neither block another nor mix its bytes
    // into the other's commands.
    EXPECT_EQ(Exchange(*good, Bytes({17})), Bytes({0}));

    // Gone in the middle of a command, and gone without reading its replies.
    half.reset();
    {
        auto rude = NewClient();
        ASSERT_TRUE(rude->Send(std::string(500, 17)));
    }
    // The server learns of a closed connection through the event loop, so the loop has to run
    // before the count can fall to the one good client.
    PumpUntil([] { return socketserver::ClientCount() == 1; });
    EXPECT_EQ(socketserver::ClientCount(), 1u);
    EXPECT_EQ(Exchange(*good, Bytes({14})), Bytes({1}));
    EXPECT_TRUE(ReadDebugLog().Contains("SOCKSVR: Client disconnected, deleting socket"));

    // The number of clients is bounded; one too many is turned away.
    std::vector<std::unique_ptr<TestClient>> more;
    // NewClient returns only after an answer, so the new client is already counted when the
    // condition is tested again.
    while (socketserver::ClientCount() < socketserver::MaxClients)
        more.push_back(NewClient());
    TestClient extra;
    // Connecting succeeds because the system completes it for a listening port; the refusal shows
    // only when the server closes the connection.
    ASSERT_TRUE(extra.Connect(port));
    EXPECT_TRUE(extra.ClosedByServer());
    EXPECT_EQ(Exchange(*good, Bytes({6})), Bytes({1}));
}

TEST_F(SocketServerTest, AClientLimitOfClientsConnectingAtOnceAreAllTaken)
{
    StartFrame();
    // No client waits for an answer before the next one connects, so the listen queue must have
    // room for all of them.
    ASSERT_GE(qortest::ListenBacklog(port), int(socketserver::MaxClients));

    std::vector<std::unique_ptr<TestClient>> clients;
    for (size_t i = 0; i < socketserver::MaxClients; i++)
    {
        clients.push_back(std::make_unique<TestClient>());
        ASSERT_TRUE(clients.back()->Connect(port));
    }
    // Commands start only after the last connection is made; an answer to each shows that none was
    // lost in the queue.
    for (auto &c : clients)
        EXPECT_EQ(Exchange(*c, Bytes({0})), Bytes({1}));
    EXPECT_EQ(socketserver::ClientCount(), socketserver::MaxClients);
}

TEST_F(SocketServerTest, RepliesAreSentAtOnce)
{
    StartFrame();
    auto a = NewClient();
    auto b = NewClient();
    // One entry for each accepted connection, where 1 means no-delay is on. Without it a one-byte
    // reply could be held back to be joined with later data.
    EXPECT_EQ(qortest::AcceptedNoDelay(port), (std::vector<int>{1, 1}));
}

TEST_F(SocketServerTest, BothServersStartAndStopTogether)
{
    StartFrame();
    EXPECT_TRUE(EvtServer.IsStarted());
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0), "Server started");
    auto a = NewClient();
    auto b = NewClient();
    // Kept so that the restart below can ask for the same number.
    unsigned eventPort = EvtServer.ListeningPort();
    TestClient events;
    ASSERT_TRUE(events.Connect(eventPort));
    EXPECT_FALSE(events.WaitFor("AppState").empty());

    // The menu toggle stores the mode and stops both; every client is let go.
    wxCommandEvent off(wxEVT_MENU, MENU_SERVER);
    // The event carries the new check state of the menu item: 0 is off, 1 is on.
    off.SetInt(0);
    m_frame->ProcessWindowEvent(off);
    // The default is the opposite of what is expected, so a setting that was never stored fails
    // the check.
    EXPECT_FALSE(pConfig->Global.GetBoolean("/ServerMode", true));
    EXPECT_EQ(m_frame->SocketServer, nullptr);
    EXPECT_FALSE(EvtServer.IsStarted());
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0), "Server stopped");
    EXPECT_TRUE(a->ClosedByServer());
    EXPECT_TRUE(b->ClosedByServer());
    EXPECT_TRUE(events.ClosedByServer());
    EXPECT_EQ(socketserver::ClientCount(), 0u);

    // On again, on the same ports at once.
    serverports::SetTestPorts(static_cast<int>(port), static_cast<int>(eventPort));
    wxCommandEvent on(wxEVT_MENU, MENU_SERVER);
    on.SetInt(1);
    m_frame->ProcessWindowEvent(on);
    EXPECT_TRUE(pConfig->Global.GetBoolean("/ServerMode", false));
    ASSERT_NE(m_frame->SocketServer, nullptr);
    // The system may still hold remains of the connections just closed, and the port must be
    // available again regardless.
    EXPECT_EQ(serverports::BoundPort(*m_frame->SocketServer), port);
    EXPECT_EQ(EvtServer.ListeningPort(), eventPort);
    auto c = NewClient();
    EXPECT_EQ(Exchange(*c, Bytes({17})), Bytes({0}));

    // A port that cannot be had leaves both servers off.
    m_frame->StartServer(false);
    wxIPV4address addr = serverports::ListenAddress(0);
    // Occupies a port for as long as it lives, so that a server told to use it cannot listen.
    wxSocketServer holder(addr);
    ASSERT_TRUE(holder.IsOk());
    // Only the event server gets the occupied port. The byte server could start by itself, so
    // finding it null shows that both are given up together.
    serverports::SetTestPorts(0, static_cast<int>(serverports::BoundPort(holder)));
    EXPECT_TRUE(m_frame->StartServer(true));
    EXPECT_EQ(m_frame->SocketServer, nullptr);
    EXPECT_FALSE(EvtServer.IsStarted());
}

TEST_F(SocketServerTest, TheFrameStartsTheServersInServerModeAndSaysWhenItCannot)
{
    pConfig->Global.SetBoolean("/ServerMode", true);
    wxIPV4address addr = serverports::ListenAddress(0);
    wxSocketServer holder(addr);
    ASSERT_TRUE(holder.IsOk());
    // This time it is the byte server's port that is taken.
    serverports::SetTestPorts(static_cast<int>(serverports::BoundPort(holder)), 0);
    // A failed start does not keep the frame from being built; it only shows in the status bar and
    // the log.
    BuildFrame();
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0), "Server start failed");
    EXPECT_EQ(m_frame->SocketServer, nullptr);
    EXPECT_TRUE(ReadDebugLog().Contains("Socket server failed to start - Could not listen at port"));
    CloseFrame();

    // The holder still has its port, so the second frame must be given free ones.
    serverports::SetTestPorts(0, 0);
    BuildFrame();
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0), "Server started");
    EXPECT_TRUE(m_frame->GetMenuBar()->IsChecked(MENU_SERVER));
    EXPECT_TRUE(EvtServer.IsStarted());
    CloseFrame();
    EXPECT_FALSE(EvtServer.IsStarted()) << "closing the frame stops the servers";
}

TEST_F(SocketServerTest, ListenersAreOnThisMachineUnlessAllInterfacesAreChosen)
{
    wxIPV4address local = serverports::ListenAddress(4300);
    EXPECT_EQ(local.IPAddress(), "127.0.0.1");
    EXPECT_EQ(local.Service(), 4300);
    pConfig->Global.SetBoolean("/ServerListenAll", true);
    // The setting is read on each call, so the change counts at once.
    EXPECT_EQ(serverports::ListenAddress(4300).IPAddress(), "0.0.0.0");
    serverports::SetTestPorts(-1, -1);
    // With the override off, the port follows the instance number: instance 3 gets 4302, two above
    // 4300, and the event server is 100 higher.
    EXPECT_EQ(serverports::SocketServerPort(3), 4302u);
    EXPECT_EQ(serverports::EventServerPort(3), 4402u);
    EXPECT_EQ(GetDitherAmount(1), 0.5);
    EXPECT_EQ(GetDitherAmount(5), 5.0);
    // Steps outside 1 to 5 fall back to 1.0, the same amount as step 2.
    EXPECT_EQ(GetDitherAmount(0), 1.0);
    EXPECT_EQ(GetDitherAmount(6), 1.0);
}
