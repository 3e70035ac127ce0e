// The event server seen by real TCP clients: framing, dispatch and its error replies, the
// connect-time events, and clients that misbehave while another one goes on being served.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "frame/frame_test_support.h"
#include "server/event_server.h"
#include "server/server_ports.h"
#include "server/server_test_support.h"

using qortest::Call;
using qortest::PumpUntil;
using qortest::TestClient;

namespace {

class EventServerTest : public qortest::EventServerTest
{
};

// The event's name and what follows its header.
bool SplitEvent(const std::string &line, std::string &name, std::string &rest)
{
    static const std::regex header(R"re(^\{"Event":"(\w+)","Timestamp":\d+\.\d{3},"Host":"[^"]*","Inst":1(.*)\}$)re");
    std::smatch m;
    if (!std::regex_match(line, m, header))
        return false;
    name = m[1];
    rest = m[2];
    return true;
}

} // namespace

TEST_F(EventServerTest, ConnectTimeEventsReplayTheStateToTheNewClientAlone)
{
    auto first = NewClient();

    struct Case
    {
        ServerHost::GuiderStateValue state;
        std::vector<std::string> expected;
    };
    host.captureActive = true;
    host.locked = true;
    host.lock = Point(100.5, 200.25);
    host.star = Point(101, 199);
    host.mounts[ServerHost::PRIMARY_MOUNT].present = true;
    host.mounts[ServerHost::PRIMARY_MOUNT].calibrated = true;
    host.mounts[ServerHost::SECONDARY_MOUNT].present = true;
    Case cases[] = {
        {ServerHost::STATE_GUIDING,
         {"Version:,\"QORVersion\":\"2.4.0\",\"QORSubver\":\"\",\"MsgVersion\":1",
          "LockPositionSet:,\"X\":100.500,\"Y\":200.250", "StarSelected:,\"X\":101.000,\"Y\":199.000",
          "CalibrationComplete:,\"Mount\":\"On-camera\"",
          "CalibrationComplete:,\"Mount\":\"AO Simulator\",\"Limit\":[45,40]", "StartGuiding:",
          "AppState:,\"State\":\"Guiding\""}},
        {ServerHost::STATE_CALIBRATING_SECONDARY,
         {"Version:,\"QORVersion\":\"2.4.0\",\"QORSubver\":\"\",\"MsgVersion\":1",
          "LockPositionSet:,\"X\":100.500,\"Y\":200.250", "StarSelected:,\"X\":101.000,\"Y\":199.000",
          "CalibrationComplete:,\"Mount\":\"On-camera\"",
          "CalibrationComplete:,\"Mount\":\"AO Simulator\",\"Limit\":[45,40]",
          "StartCalibration:,\"Mount\":\"AO Simulator\"", "AppState:,\"State\":\"Calibrating\""}},
    };
    for (const Case &c : cases)
    {
        host.mounts[ServerHost::SECONDARY_MOUNT].calibrated = true;
        host.guiderState = c.state;
        TestClient next;
        ASSERT_TRUE(next.Connect(port));
        for (const std::string &want : c.expected)
        {
            std::string line, name, rest;
            ASSERT_TRUE(next.ReadLine(line)) << want;
            ASSERT_TRUE(SplitEvent(line, name, rest)) << line;
            EXPECT_EQ(name + ":" + rest, want);
        }
        EXPECT_TRUE(next.FramingOk());
    }
    EXPECT_TRUE(first->NothingWithin(100)) << "the connect-time events go to the new client only";
}

TEST_F(EventServerTest, OneRequestLinePerBurstInPiecesOrNot)
{
    auto client = NewClient();
    const std::string paused = R"({"jsonrpc":"2.0","result":false,"id":1})";

    // A line that arrives in pieces is handled once its end comes.
    ASSERT_TRUE(client->Send(R"({"method":"get_pa)"));
    EXPECT_TRUE(client->NothingWithin(100));
    ASSERT_TRUE(client->Send("used\",\"id\":1}\r\n"));
    EXPECT_EQ(client->WaitFor("jsonrpc"), paused);

    // Two lines in one burst: the second is thrown away with the rest of the burst.
    ASSERT_TRUE(client->Send(R"({"method":"get_paused","id":1})"
                             "\n"
                             R"({"method":"get_paused","id":2})"
                             "\n"));
    EXPECT_EQ(client->WaitFor("jsonrpc"), paused);
    EXPECT_TRUE(client->NothingWithin(150));

    EXPECT_EQ(Call(*client, R"({"method":"get_exposure","id":3})"), R"({"jsonrpc":"2.0","result":1000,"id":3})");
    EXPECT_TRUE(client->FramingOk());
}

TEST_F(EventServerTest, LinesUpTo1023BytesAreTakenLongerOnesAreTooBig)
{
    auto client = NewClient();
    std::string request = R"({"method":"get_paused","id":4,"pad":")";
    request += std::string(1023 - request.size() - 2, 'x') + "\"}";
    ASSERT_EQ(request.size(), 1023u);
    EXPECT_EQ(Call(*client, request.substr(0, 1023)), R"({"jsonrpc":"2.0","result":false,"id":4})");

    // 1024 bytes with no line end: refused at once and forgotten.
    ASSERT_TRUE(client->Send(std::string(1024, 'y')));
    EXPECT_EQ(client->WaitFor("jsonrpc"), R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"too big"},"id":null})");
    // A line end that comes later ends an empty line.
    EXPECT_EQ(Call(*client, ""), R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"invalid JSON request: )"
                                 R"(empty string on line 1 at \"...\""},"id":null})");
    EXPECT_EQ(Call(*client, R"({"method":"get_paused","id":5})"), R"({"jsonrpc":"2.0","result":false,"id":5})");
}

TEST_F(EventServerTest, DispatchRulesAndErrorReplies)
{
    auto client = NewClient();
    host.setLockFails = true;
    struct Case
    {
        std::string request;
        std::string reply;
    };
    Case cases[] = {
        {" {}", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"invalid JSON request: Unexpected character )"
                R"(on line 1 at \" {}...\""},"id":null})"},
        // The excerpt never ends inside a character.
        {"[@aaaaaaaaaa\xC3\xA9]", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"invalid JSON request: )"
                                  R"(Unexpected character on line 1 at \"@aaaaaaaaaa...\""},"id":null})"},
        {R"({"method":"get_paused","params":[1e99],"id":1})",
         R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"invalid JSON request: Bad float number on line 1 )"
         R"(at \"1e99],\"id\":1...\""},"id":null})"},
        {R"({"id":5})", R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"invalid request"},"id":null})"},
        {R"({"method":5,"id":6})",
         R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"invalid request"},"id":null})"},
        {R"({"method":"nope","id":"a"})",
         R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"method not found"},"id":"a"})"},
        {R"({"method":"Get_Paused","id":7})",
         R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"method not found"},"id":7})"},
        {R"({"method":"set_exposure","params":["2000"],"id":8})",
         R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"expected exposure param"},"id":8})"},
        {R"({"method":"set_lock_position","params":[10,20],"id":9})",
         R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"could not set lock position"},"id":9})"},
        {R"({"method":"flip_calibration","id":10})", R"({"jsonrpc":"2.0","result":0,"id":10})"},
        // Ids come back exactly as they came, and a reply stays one line.
        {R"({"method":"get_paused","id":null})", R"({"jsonrpc":"2.0","result":false,"id":null})"},
        {R"({"method":"get_paused","id":2.5})", R"({"jsonrpc":"2.0","result":false,"id":2.5})"},
        {R"({"method":"get_paused","id":1700000000000})", R"({"jsonrpc":"2.0","result":false,"id":1700000000000})"},
        {R"({"method":"get_paused","id":"a\nb\u0007"})", R"({"jsonrpc":"2.0","result":false,"id":"a\nb\u0007"})"},
        {R"({"method":"get_paused","id":1,"id":[2,{"x":3}]})", R"({"jsonrpc":"2.0","result":false,"id":[2,{"x":3}]})"},
        // A batch answers in request order; an element that is no request gets its own error.
        {R"([{"method":"get_paused","id":1},{"method":"get_exposure"},5,{"method":"get_exposure","id":2}])",
         R"([{"jsonrpc":"2.0","result":false,"id":1},)"
         R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"invalid request"},"id":null},)"
         R"({"jsonrpc":"2.0","result":1000,"id":2}])"},
    };
    for (const Case &c : cases)
    {
        ASSERT_TRUE(client->Send(c.request + "\r\n"));
        std::string line;
        ASSERT_TRUE(client->ReadLine(line)) << c.request;
        EXPECT_EQ(line, c.reply) << c.request;
    }
    EXPECT_TRUE(client->FramingOk());

    // Requests without an id act and get no reply; so do a batch of them and an empty batch.
    for (const char *silent : {R"({"method":"stop_capture"})", R"({"method":"nope"})", "[]",
                               R"([{"method":"loop"},{"method":"nope"}])"})
    {
        ASSERT_TRUE(client->Send(std::string(silent) + "\n"));
        EXPECT_TRUE(client->NothingWithin(100)) << silent;
    }
    EXPECT_TRUE(host.Called("StopCapturing"));
    EXPECT_TRUE(host.Called("StartLooping"));

    // What a client sends reaches the debug log with its control characters escaped.
    wxString log = ReadDebugLog();
    EXPECT_TRUE(log.Contains(R"(request: {"method":"get_paused","id":"a\nb\u0007"})"));
    EXPECT_FALSE(log.Contains("a\nb"));
    EXPECT_TRUE(log.Contains(R"(response: {"jsonrpc":"2.0","result":false,"id":2.5})"));
}

TEST_F(EventServerTest, MisbehavingClientsDoNotStopTheOthersBeingServed)
{
    auto good = NewClient();

    // Garbage with and without line ends, binary included.
    auto garbage = NewClient();
    std::string junk;
    for (int i = 0; i < 5000; i++)
        junk += static_cast<char>((i * 37) & 0xFF);
    ASSERT_TRUE(garbage->Send(junk));
    EXPECT_EQ(Call(*good, R"({"method":"get_paused","id":1})"), R"({"jsonrpc":"2.0","result":false,"id":1})");

    // Half a request, then gone.
    {
        auto half = NewClient();
        ASSERT_TRUE(half->Send(R"({"method":"get_pau)"));
    }
    // A request, and gone before the reply is written.
    {
        TestClient rude;
        ASSERT_TRUE(rude.Connect(port));
        ASSERT_TRUE(rude.Send(R"({"method":"get_profiles","id":1})"
                              "\n"));
    }
    PumpUntil([] { return EvtServer.ClientCount() == 2; });
    EXPECT_EQ(Call(*good, R"({"method":"get_paused","id":2})"), R"({"jsonrpc":"2.0","result":false,"id":2})");

    // A client that reads nothing while events pour out is let go; the good one reads on.
    garbage.reset();
    auto deaf = NewClient();
    size_t clients = EvtServer.ClientCount();
    std::string big(8000, 'm');
    for (int i = 0; i < 2000 && EvtServer.ClientCount() == clients; i++)
    {
        EvtServer.NotifyAlert(big, wxICON_INFORMATION);
        std::string line;
        ASSERT_TRUE(good->ReadLine(line));
    }
    EXPECT_LT(EvtServer.ClientCount(), clients) << "the deaf client was kept";
    EXPECT_TRUE(ReadDebugLog().Contains("dropped: output backed up"));
    EXPECT_TRUE(deaf->ClosedByServer(60000));
    EXPECT_EQ(Call(*good, R"({"method":"get_paused","id":3})"), R"({"jsonrpc":"2.0","result":false,"id":3})");
    EXPECT_TRUE(good->FramingOk());
}

TEST_F(EventServerTest, ClientsAreBoundedAndStopClosesThemAndTheListenerComesBack)
{
    std::vector<std::unique_ptr<TestClient>> clients;
    for (size_t i = 0; i < EventServer::MaxClients; i++)
        clients.push_back(NewClient());
    EXPECT_EQ(EvtServer.ClientCount(), EventServer::MaxClients);
    TestClient extra;
    ASSERT_TRUE(extra.Connect(port));
    EXPECT_TRUE(extra.ClosedByServer());
    EXPECT_EQ(EvtServer.ClientCount(), EventServer::MaxClients);

    EvtServer.EventServerStop();
    EXPECT_FALSE(EvtServer.IsStarted());
    for (auto &c : clients)
        EXPECT_TRUE(c->ClosedByServer());

    // The same port again at once, although the closed connections are still winding down.
    serverports::SetTestPorts(0, static_cast<int>(port));
    ASSERT_FALSE(EvtServer.EventServerStart(1));
    EXPECT_EQ(EvtServer.ListeningPort(), port);
    auto again = NewClient();
    EXPECT_EQ(Call(*again, R"({"method":"get_paused","id":1})"), R"({"jsonrpc":"2.0","result":false,"id":1})");

    // A second start while running changes nothing.
    EXPECT_FALSE(EvtServer.EventServerStart(1));
    EXPECT_TRUE(ReadDebugLog().Contains("attempt to start event server when it is already started?"));
}

TEST_F(EventServerTest, AClientLimitOfClientsConnectingAtOnceAreAllTaken)
{
    // Without room for them all, handshakes beyond the queue are dropped and each such
    // client connects only when its retry comes, a second or more later.
    ASSERT_GE(qortest::ListenBacklog(port), int(EventServer::MaxClients));

    // Every handshake completes before the server runs at all: all of them wait in its queue.
    std::vector<std::unique_ptr<TestClient>> clients;
    for (size_t i = 0; i < EventServer::MaxClients; i++)
    {
        clients.push_back(std::make_unique<TestClient>());
        ASSERT_TRUE(clients.back()->Connect(port));
    }
    for (auto &c : clients)
        EXPECT_FALSE(c->WaitFor("\"Event\":\"AppState\"").empty());
    EXPECT_EQ(EvtServer.ClientCount(), EventServer::MaxClients);
}

TEST_F(EventServerTest, RepliesAreSentAtOnceNotHeldBehindAnUnacknowledgedEvent)
{
    // With the small-packet delay on, a reply written while an event is still unacknowledged
    // waits for the client's delayed acknowledgement, some 40 ms.
    auto a = NewClient();
    auto b = NewClient();
    EXPECT_EQ(qortest::AcceptedNoDelay(port), (std::vector<int>{1, 1}));
}

TEST_F(EventServerTest, AnOccupiedPortFailsTheStart)
{
    EvtServer.EventServerStop();
    wxIPV4address addr = serverports::ListenAddress(0);
    wxSocketServer holder(addr);
    ASSERT_TRUE(holder.IsOk());
    serverports::SetTestPorts(0, static_cast<int>(serverports::BoundPort(holder)));
    EXPECT_TRUE(EvtServer.EventServerStart(1));
    EXPECT_FALSE(EvtServer.IsStarted());
    EXPECT_TRUE(ReadDebugLog().Contains("Event server failed to start - Could not listen at port"));
}

TEST_F(EventServerTest, NotificationsFromAnotherThreadArriveInOrder)
{
    auto client = NewClient();
    std::thread worker([] {
        for (int i = 0; i < 200; i++)
            EvtServer.NotifyLoopingExposures(i);
        EvtServer.NotifyStarSelected(Point(1, 2));
    });
    worker.join();
    for (int i = 0; i < 200; i++)
    {
        std::string line, name, rest;
        ASSERT_TRUE(client->ReadLine(line));
        ASSERT_TRUE(SplitEvent(line, name, rest)) << line;
        ASSERT_EQ(rest, ",\"Frame\":" + std::to_string(i));
    }
    EXPECT_FALSE(client->WaitFor("\"StarSelected\"").empty());
}

TEST_F(EventServerTest, WithoutClientsNothingIsBuiltOrLogged)
{
    EvtServer.NotifySettling(1.0, 2.0, 3.0);
    EvtServer.NotifySettleDone("timed-out waiting for guider to settle");
    EXPECT_FALSE(ReadDebugLog().Contains("evsrv:"));

    auto client = NewClient();
    EvtServer.NotifySettleDone("timed-out waiting for guider to settle");
    EXPECT_FALSE(client->WaitFor("SettleDone").empty());
    EXPECT_TRUE(ReadDebugLog().Contains("evsrv: {\"Event\":\"SettleDone\""));
}
