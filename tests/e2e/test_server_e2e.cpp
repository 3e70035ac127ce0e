// The built program driven from outside as an imaging program drives it: over the event
// server (and the byte server) it connects the simulator camera and the on-camera mount,
// loops, finds a star, guides and settles, dithers and settles again, and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "e2e/qor_process.h"
#include "server/server_test_support.h"
#include "support/fixture.h"

namespace {

using qortest::QorProcess;
using qortest::TestClient;

const char *const SETTINGS = "ConfigVersion=2001\n"
                             "currentProfile=1\n"
                             "[profile]\n"
                             "[profile/1]\n"
                             "name=Simulator rig\n"
                             // Long enough that the guide star stands well clear of the noise:
                             // at 0.2 s its signal-to-noise ratio is close to the star-lost limit.
                             "ExposureDuration=0.5 s\n"
                             "[profile/1/camera]\n"
                             "LastMenuChoice=Simulator\n"
                             "[profile/1/scope]\n"
                             "LastMenuChoice=On-camera\n"
                             // A calm simulated sky, so the run depends on the servers and not
                             // on the weather: no periodic error, drift or backlash, low noise.
                             "[profile/1/SimCam]\n"
                             "nr_stars=12\n"
                             "nr_hot_pixels=0\n"
                             "noise=0.5\n"
                             "use_pe=0\n"
                             "seeing_scale=0.5\n"
                             "dec_drift=0\n"
                             "dec_backlash=0\n"
                             "[profile/1/guider/onestar]\n"
                             "SearchRegion=25\n"
                             "MassChangeThresholdEnabled=0\n";

class ServerEndToEndTest : public qortest::QorTest
{
protected:
    // Connects once the program listens; the limit only keeps a broken start from hanging.
    static bool ConnectWhenUp(TestClient &client, unsigned port)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (client.Connect(port))
                return true;
            client.Close();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The reply to one request; the events that came before it are kept in `seen`.
    std::string Request(TestClient &client, const std::string &request, int timeoutMs = 60000)
    {
        if (!client.Send(request + "\r\n"))
            return "send failed";
        return Next(client, "\"jsonrpc\"", timeoutMs);
    }

    // The next line holding `text`; every event passed on the way is recorded.
    std::string Next(TestClient &client, const std::string &text, int timeoutMs)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string line;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (!client.ReadLine(line, 1000))
                continue;
            std::smatch m;
            if (std::regex_search(line, m, std::regex(R"re(^\{"Event":"(\w+)")re")))
                seen.push_back(m[1]);
            if (line.find(text) != std::string::npos)
                return line;
        }
        return std::string();
    }

    // What went on, for a failure's message: the events seen and the program's log lines.
    std::string Trail(const QorProcess &qor) const
    {
        std::string text = "\nevents:";
        for (const std::string &e : seen)
            text += " " + e;
        std::vector<std::string> logs = qor.DebugLogs();
        if (logs.empty())
            return text;
        std::string log = qortest::ReadFile(logs.back());
        std::regex keep(R"re([^\n]*(QorController|alibrat|Star lost|newstate|Guider state|state =)[^\n]*\n)re");
        std::string picked;
        for (std::sregex_iterator it(log.begin(), log.end(), keep), end; it != end; ++it)
            picked += it->str();
        if (picked.size() > 20000)
            picked = picked.substr(picked.size() - 20000);
        return text + "\nlog:\n" + picked;
    }

    bool Saw(const std::string &event) const
    {
        return std::find(seen.begin(), seen.end(), event) != seen.end();
    }

    std::vector<std::string> seen;
};

} // namespace

TEST_F(ServerEndToEndTest, GuideAndDitherWithSettlingOverTheEventServer)
{
    qortest::InstanceReservation instance;
    ASSERT_NE(instance.Number(), 0) << "no free instance number";
    const int INSTANCE = instance.Number();
    QorProcess qor(TempPath("child").utf8_string(), {"-i", std::to_string(INSTANCE)});
    qortest::WriteFile(qor.ConfigFile(INSTANCE), SETTINGS);
    ASSERT_TRUE(qor.Start());

    TestClient client;
    ASSERT_TRUE(ConnectWhenUp(client, instance.EventPort())) << qor.Stderr();
    std::string version = Next(client, "\"Event\":\"Version\"", 60000);
    EXPECT_NE(version.find(R"("QORVersion":"2.4.0","QORSubver":"","MsgVersion":1})"), std::string::npos) << version;
    EXPECT_NE(version.find(",\"Inst\":" + std::to_string(INSTANCE) + ","), std::string::npos) << version;
    EXPECT_NE(Next(client, "\"Event\":\"AppState\"", 60000).find(R"("State":"Stopped")"), std::string::npos);

    EXPECT_EQ(Request(client, R"({"method":"set_connected","params":[true],"id":1})", 60000),
              R"({"jsonrpc":"2.0","result":0,"id":1})");
    EXPECT_EQ(Request(client, R"({"method":"get_connected","id":2})"), R"({"jsonrpc":"2.0","result":true,"id":2})");
    EXPECT_EQ(Request(client, R"({"method":"get_exposure","id":3})"), R"({"jsonrpc":"2.0","result":500,"id":3})");

    // Looping, and a star found in the frames that come.
    EXPECT_EQ(Request(client, R"({"method":"loop","id":4})"), R"({"jsonrpc":"2.0","result":0,"id":4})");
    ASSERT_FALSE(Next(client, "\"Event\":\"LoopingExposures\"", 60000).empty());
    std::string star;
    for (int i = 0; i < 10 && star.find("\"result\":[") == std::string::npos; i++)
    {
        Next(client, "\"Event\":\"LoopingExposures\"", 60000);
        star = Request(client, R"({"method":"find_star","id":5})");
    }
    ASSERT_NE(star.find("\"result\":["), std::string::npos) << star;

    // Guide: calibrate first, then settle within 1.5 px for 2 s.
    EXPECT_EQ(Request(client, R"({"method":"guide","params":[{"pixels":1.5,"time":2,"timeout":120}],"id":6})"),
              R"({"jsonrpc":"2.0","result":0,"id":6})");
    std::string done = Next(client, "\"Event\":\"SettleDone\"", 120000);
    EXPECT_NE(done.find(R"("Status":0})"), std::string::npos) << done << "\n" << qor.Stderr() << Trail(qor);
    for (const char *event : {"StartCalibration", "CalibrationComplete", "StartGuiding", "GuideStep", "Settling"})
        EXPECT_TRUE(Saw(event)) << event;
    EXPECT_EQ(Request(client, R"({"method":"get_app_state","id":7})"),
              R"({"jsonrpc":"2.0","result":"Guiding","id":7})");
    EXPECT_EQ(Request(client, R"({"method":"get_calibrated","id":8})"), R"({"jsonrpc":"2.0","result":true,"id":8})");

    // The byte server sees the same state.
    TestClient bytes;
    ASSERT_TRUE(bytes.Connect(instance.SocketPort()));
    std::string status;
    ASSERT_TRUE(bytes.Send(std::string(1, '\x11')));
    ASSERT_TRUE(bytes.ReadBytes(1, status, 60000));
    EXPECT_TRUE(status[0] == 3 || status[0] == 4) << int(status[0]);

    // Dither, and settle again.
    seen.clear();
    EXPECT_EQ(Request(client, R"({"method":"dither","params":[2,false,{"pixels":1.5,"time":2,"timeout":120}],"id":9})"),
              R"({"jsonrpc":"2.0","result":0,"id":9})");
    EXPECT_TRUE(Saw("GuidingDithered"));
    done = Next(client, "\"Event\":\"SettleDone\"", 120000);
    EXPECT_NE(done.find(R"("Status":0})"), std::string::npos) << done;

    // Stop.
    EXPECT_EQ(Request(client, R"({"method":"stop_capture","id":10})"), R"({"jsonrpc":"2.0","result":0,"id":10})");
    EXPECT_FALSE(Next(client, "\"Event\":\"GuidingStopped\"", 60000).empty());
    // The loop ends with the exposure still out, which raises no event of its own: ask until
    // the state says so.
    bool stopped = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!stopped && std::chrono::steady_clock::now() < deadline)
    {
        stopped = Request(client, R"({"method":"get_app_state","id":11})") ==
                  R"({"jsonrpc":"2.0","result":"Stopped","id":11})";
        if (!stopped)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(client.FramingOk());

    qor.Terminate();
    ASSERT_TRUE(qor.WaitExit());
    EXPECT_EQ(qor.ExitCode(), 0) << qor.Stderr();

    // The stop cut an exposure short, which is no capture error.
    std::vector<std::string> logs = qor.DebugLogs();
    ASSERT_FALSE(logs.empty());
    std::string log = qortest::ReadFile(logs.back());
    EXPECT_EQ(log.find("Error reported capturing image"), std::string::npos);
    EXPECT_EQ(log.find("->Capture failed"), std::string::npos);
}

namespace {

// The same calm sky drifting steadily in declination, seen through the AO simulator: the AO
// takes the corrections and the telescope has to be bumped before long.
const char *const AO_SETTINGS = "ConfigVersion=2001\n"
                                "currentProfile=1\n"
                                "[profile]\n"
                                "[profile/1]\n"
                                "name=AO rig\n"
                                // As above: at 0.2 s the star sits at the star-lost limit.
                                "ExposureDuration=0.5 s\n"
                                "[profile/1/camera]\n"
                                "LastMenuChoice=Simulator\n"
                                "[profile/1/scope]\n"
                                "LastMenuChoice=On-camera\n"
                                "[profile/1/stepguider]\n"
                                "LastMenuChoice=Simulator\n"
                                "[profile/1/SimCam]\n"
                                "nr_stars=12\n"
                                "nr_hot_pixels=0\n"
                                "noise=0.5\n"
                                "use_pe=0\n"
                                "seeing_scale=0.5\n"
                                "dec_drift=10\n"
                                "dec_backlash=0\n"
                                "[profile/1/guider/onestar]\n"
                                "SearchRegion=25\n"
                                "MassChangeThresholdEnabled=0\n";

} // namespace

// The program is found by its instance number alone: one no other test run on this machine
// holds, or this test ends up driving another run's program (and that run this one's).
TEST_F(ServerEndToEndTest, AnAoSessionCalibratesBothMountsAndBumpsTheTelescope)
{
    qortest::InstanceReservation instance;
    ASSERT_NE(instance.Number(), 0) << "no free instance number";
    QorProcess qor(TempPath("child").utf8_string(), {"-i", std::to_string(instance.Number())});
    qortest::WriteFile(qor.ConfigFile(instance.Number()), AO_SETTINGS);
    ASSERT_TRUE(qor.Start());

    TestClient client;
    ASSERT_TRUE(ConnectWhenUp(client, instance.EventPort())) << qor.Stderr();
    EXPECT_EQ(Request(client, R"({"method":"set_connected","params":[true],"id":1})", 60000),
              R"({"jsonrpc":"2.0","result":0,"id":1})");
    EXPECT_EQ(Request(client, R"({"method":"loop","id":2})"), R"({"jsonrpc":"2.0","result":0,"id":2})");
    std::string star;
    for (int i = 0; i < 10 && star.find("\"result\":[") == std::string::npos; i++)
    {
        Next(client, "\"Event\":\"LoopingExposures\"", 10000);
        star = Request(client, R"({"method":"find_star","id":3})");
    }
    ASSERT_NE(star.find("\"result\":["), std::string::npos) << star;

    // The AO calibrates first, then the telescope behind it; then the AO guides.
    EXPECT_EQ(Request(client, R"({"method":"guide","params":[{"pixels":1.5,"time":2,"timeout":200}],"id":4})"),
              R"({"jsonrpc":"2.0","result":0,"id":4})");
    std::string aoDone = Next(client, "\"Event\":\"CalibrationComplete\"", 120000);
    EXPECT_NE(aoDone.find("\"Mount\":\"AO-Simulator\""), std::string::npos) << aoDone << Trail(qor);
    std::string scopeDone = Next(client, "\"Event\":\"CalibrationComplete\"", 120000);
    EXPECT_NE(scopeDone.find("\"Mount\":\"On Camera\""), std::string::npos) << scopeDone << Trail(qor);
    std::string done = Next(client, "\"Event\":\"SettleDone\"", 120000);
    EXPECT_NE(done.find(R"("Status":0})"), std::string::npos) << done << Trail(qor);
    ASSERT_FALSE(Next(client, "\"Mount\":\"AO-Simulator\"", 30000).empty());

    // The drift takes the AO toward its limit and the telescope is bumped while guiding goes on.
    std::vector<std::string> logs = qor.DebugLogs();
    ASSERT_FALSE(logs.empty());
    bool bumped = false;
    for (int i = 0; i < 1200 && !bumped; i++)
    {
        bumped = qortest::ReadFile(logs.back()).find("Scheduling Mount bump") != std::string::npos;
        if (!bumped)
        {
            client.ReadLine(star, 100);
        }
    }
    EXPECT_TRUE(bumped) << Trail(qor);
    EXPECT_EQ(Request(client, R"({"method":"get_app_state","id":5})"), R"({"jsonrpc":"2.0","result":"Guiding","id":5})");

    EXPECT_EQ(Request(client, R"({"method":"stop_capture","id":6})"), R"({"jsonrpc":"2.0","result":0,"id":6})");
    EXPECT_FALSE(Next(client, "\"Event\":\"GuidingStopped\"", 30000).empty());
    qor.Terminate();
    ASSERT_TRUE(qor.WaitExit());
    EXPECT_EQ(qor.ExitCode(), 0) << qor.Stderr();
}

// A client asked to connect a camera that is not there, and the program asks the user about
// it in a message box: a SIGTERM then still closes the program as Exit does.
TEST_F(ServerEndToEndTest, SigtermClosesThroughAnOpenMessageBox)
{
    qortest::InstanceReservation instance;
    ASSERT_NE(instance.Number(), 0) << "no free instance number";
    QorProcess qor(TempPath("child").utf8_string(), {"-i", std::to_string(instance.Number())});
    qortest::WriteFile(qor.ConfigFile(instance.Number()), "ConfigVersion=2001\n"
                                                          "currentProfile=1\n"
                                                          "[profile]\n"
                                                          "[profile/1]\n"
                                                          "name=DSI rig\n"
                                                          "[profile/1/camera]\n"
                                                          "LastMenuChoice=Meade DSI I, II, or III\n");
    ASSERT_TRUE(qor.Start());
    TestClient client;
    ASSERT_TRUE(ConnectWhenUp(client, instance.EventPort())) << qor.Stderr();
    ASSERT_TRUE(client.Send("{\"method\":\"set_connected\",\"params\":[true],\"id\":1}\r\n"));

    // The limit only keeps a broken run from hanging; the test waits for the box itself.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool boxShown = false;
    while (!boxShown && std::chrono::steady_clock::now() < deadline)
    {
        std::vector<std::string> logs = qor.DebugLogs();
        boxShown = !logs.empty() && qortest::ReadFile(logs.back()).find("modal dialog shown") != std::string::npos;
        if (!boxShown)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(boxShown) << qor.Stderr();

    qor.Terminate();
    ASSERT_TRUE(qor.WaitExit()) << "the message box held the program open";
    EXPECT_EQ(qor.ExitCode(), 0) << qor.Stderr();
    std::string conf = qortest::ReadFile(qor.ConfigFile(instance.Number()));
    EXPECT_NE(conf.find("\ngeometry="), std::string::npos) << conf;
    std::string log = qortest::ReadFile(qor.DebugLogs().back());
    EXPECT_NE(log.find("StopWorkerThread() threadExitCode=0"), std::string::npos);
}
