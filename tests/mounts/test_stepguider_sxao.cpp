// The SX AO driver against a fake unit on the other end of a pseudo-terminal, byte for byte,
// and against scripted ports for what a line cannot show (timeouts asked for, two threads).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/configstore.h"
#include "mounts/mount_fakes.h"
#include "mounts/serialport_posix.h"
#include "mounts/stepguider_sxao.h"
#include "support/message_box_answerer.h"
#include "support/pty_pair.h"

using namespace qortest;

namespace {

// The unit: reads each command from the line (seven bytes for "G" and "M", else one), records
// it and writes what the current answer function says (nothing: the unit stays silent).
class FakeSxAo
{
public:
    using Answer = std::function<std::string(const std::string &command)>;

    explicit FakeSxAo(PtyPair &pty) : m_pty(pty)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~FakeSxAo()
    {
        m_stop = true;
        m_thread.join();
    }
    void SetAnswer(Answer answer)
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_answer = std::move(answer);
    }
    std::vector<std::string> Commands()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_commands;
    }
    // Waits until `n` commands have arrived.
    bool WaitForCommands(size_t n)
    {
        std::unique_lock<std::mutex> lk(m_lock);
        return m_cv.wait_for(lk, std::chrono::seconds(10), [&] { return m_commands.size() >= n; });
    }

    // The unit's usual answers: its echo, firmware 101, no limit reached.
    static std::string Echo(const std::string &cmd)
    {
        switch (cmd[0])
        {
        case 'V':
            return "V101";
        case 'L':
            return "\x30";
        default:
            return cmd.substr(0, 1);
        }
    }

private:
    void Run()
    {
        while (!m_stop)
        {
            std::string first = m_pty.Read(1, 50);
            if (first.empty())
                continue;
            std::string cmd = first;
            if (first == "G" || first == "M")
                cmd += m_pty.Read(6);
            Answer answer;
            {
                std::lock_guard<std::mutex> lk(m_lock);
                m_commands.push_back(cmd);
                answer = m_answer;
            }
            m_cv.notify_all();
            std::string reply = answer ? answer(cmd) : Echo(cmd);
            if (!reply.empty())
                m_pty.Write(reply);
        }
    }

    PtyPair &m_pty;
    std::mutex m_lock;
    std::condition_variable m_cv;
    Answer m_answer;
    std::vector<std::string> m_commands;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class SxAoPtyTest : public MountTest
{
protected:
    void SetUp() override
    {
        MountTest::SetUp();
        ASSERT_TRUE(pty.Ok());
        port = new SerialPortPosix([](const wxString &) { return true; });
        ao = std::make_unique<StepGuiderSxAO>(port);
        ao->SetSerialPortName(pty.SlaveName());
        unit = std::make_unique<FakeSxAo>(pty);
    }
    void TearDown() override
    {
        ao.reset();
        unit.reset();
        EXPECT_TRUE(strayBoxes.messages.empty()) << "a box no test expected: " << strayBoxes.messages[0];
        MountTest::TearDown();
    }
    void Connect()
    {
        ASSERT_FALSE(ao->Connect());
        ASSERT_TRUE(ao->IsConnected());
    }
    std::string LastCommand()
    {
        auto commands = unit->Commands();
        return commands.empty() ? std::string() : commands.back();
    }

    // A box that a test does not answer itself fails that test instead of hanging the run.
    MessageBoxAnswerer strayBoxes;
    PtyPair pty;
    SerialPortPosix *port = nullptr; // owned by the AO
    std::unique_ptr<StepGuiderSxAO> ao;
    std::unique_ptr<FakeSxAo> unit;
};

TEST_F(SxAoPtyTest, ConnectsCentresAndSpeaksTheProtocol)
{
    MessageBoxAnswerer boxes;
    Connect();
    EXPECT_TRUE(boxes.messages.empty());
    EXPECT_EQ(unit->Commands(), (std::vector<std::string>{"V", "K"}));
    EXPECT_EQ(ao->FirmwareVersion(), 101u);
    EXPECT_EQ(pConfig->Profile.GetString("/stepguider/sxao/serialport", ""), wxString(pty.SlaveName()));
    EXPECT_EQ(ao->GetAoPos(), wxPoint(0, 0));

    MoveResultInfo info;
    EXPECT_EQ(ao->Move(LEFT, 5, true, &info), Mount::MOVE_OK);
    EXPECT_EQ(LastCommand(), "GW00005");
    EXPECT_EQ(ao->GetAoPos(), wxPoint(-5, 0));
    for (auto [dir, cmd] : {std::pair{UP, "GN00012"}, {DOWN, "GS00012"}, {RIGHT, "GT00012"}})
    {
        EXPECT_FALSE(ao->Step(dir, 12));
        EXPECT_EQ(LastCommand(), cmd);
    }

    EXPECT_FALSE(ao->ST4PulseGuideScope(EAST, 250));
    EXPECT_EQ(LastCommand(), "MT00250");

    // "W" first, then the real answer.
    unit->SetAnswer([](const std::string &cmd) { return "W" + cmd.substr(0, 1); });
    EXPECT_FALSE(ao->Step(UP, 1));
    // A limit reply refuses the step and the position stays.
    unit->SetAnswer([](const std::string &cmd) { return cmd[0] == 'G' ? "L" : FakeSxAo::Echo(cmd); });
    EXPECT_EQ(ao->Move(LEFT, 3, true, &info), Mount::MOVE_ERROR);
    EXPECT_EQ(ao->GetAoPos(), wxPoint(-5, 0));
    EXPECT_TRUE(ReadDebugLog().Contains("StepGuiderSxAO::step: step: at limit"));

    // A count the long form cannot carry is refused before anything is sent.
    size_t before = unit->Commands().size();
    EXPECT_TRUE(ao->Step(LEFT, 100000));
    EXPECT_TRUE(ao->Step(LEFT, -1));
    EXPECT_TRUE(ReadDebugLog().Contains("StepGuiderSxAO::SendLongCommand invalid count"));
    unit->SetAnswer(nullptr);
    EXPECT_FALSE(ao->Step(LEFT, 99999));
    ASSERT_TRUE(unit->WaitForCommands(before + 1));
    EXPECT_EQ(unit->Commands()[before], "GW99999");

    EXPECT_FALSE(ao->Disconnect());
    EXPECT_FALSE(port->IsOpen());
}

TEST_F(SxAoPtyTest, LimitRepliesAreDecodedBitByBit)
{
    Connect();
    unit->SetAnswer([](const std::string &cmd) { return cmd == "L" ? std::string("\x35") : FakeSxAo::Echo(cmd); });
    const std::pair<GUIDE_DIRECTION, bool> expected[] = {{UP, true}, {DOWN, false}, {RIGHT, true}, {LEFT, false}};
    for (auto [dir, atLimit] : expected)
    {
        bool result = !atLimit;
        EXPECT_FALSE(ao->IsAtLimit(dir, &result));
        EXPECT_EQ(result, atLimit) << dir;
    }
    unit->SetAnswer([](const std::string &cmd) { return cmd == "L" ? std::string("\x45") : FakeSxAo::Echo(cmd); });
    bool result;
    EXPECT_TRUE(ao->IsAtLimit(UP, &result));
    EXPECT_TRUE(ReadDebugLog().Contains("StepGuiderSxAO::IsAtLimit: invalid response "));
}

TEST_F(SxAoPtyTest, NewerFirmwareWarnsWithTheAddressAsText)
{
    unit->SetAnswer([](const std::string &cmd) { return cmd == "V" ? "V102" : FakeSxAo::Echo(cmd); });
    MessageBoxAnswerer boxes;
    Connect();
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_TRUE(boxes.messages[0].StartsWith("This version of AO firmware (102) limits the travel range"));
    EXPECT_TRUE(boxes.messages[0].Contains("https://"));
    EXPECT_EQ(boxes.captions[0], _("Warning"));
}

TEST_F(SxAoPtyTest, AFailedCentreIsUnjammedAndAFailedConnectClosesThePort)
{
    unit->SetAnswer([](const std::string &cmd) { return cmd == "K" ? "?" : FakeSxAo::Echo(cmd); });
    Connect();
    EXPECT_EQ(unit->Commands(), (std::vector<std::string>{"V", "K", "R"}));
    EXPECT_TRUE(ReadDebugLog().Contains("StepGuiderSxAO::center response != cmd"));
    ASSERT_FALSE(ao->Disconnect());

    unit->SetAnswer([](const std::string &cmd) { return cmd == "K" || cmd == "R" ? "?" : FakeSxAo::Echo(cmd); });
    EXPECT_TRUE(ao->Connect());
    EXPECT_FALSE(ao->IsConnected());
    EXPECT_TRUE(ReadDebugLog().Contains("StepGuiderSxAO::Connect: unable to center or Unjam"));
    // The port was let go, so the unit can be tried again once it answers.
    EXPECT_FALSE(port->IsOpen());
    unit->SetAnswer(nullptr);
    Connect();
}

TEST_F(SxAoPtyTest, ALateOrGarbledReplyIsNotTakenForTheNextOne)
{
    Connect();
    // The unit answers a step only after the driver gave up waiting.
    unit->SetAnswer([](const std::string &cmd) { return cmd[0] == 'G' ? "" : FakeSxAo::Echo(cmd); });
    EXPECT_TRUE(ao->Step(UP, 2));
    EXPECT_TRUE(ReadDebugLog().Contains("StepGuiderSxAO::SendThenReceive serial receive failed"));
    ASSERT_TRUE(pty.Write("G"));
    ASSERT_TRUE(pty.WaitUntilPending());

    unit->SetAnswer([](const std::string &cmd) { return cmd == "L" ? std::string("\x31") : FakeSxAo::Echo(cmd); });
    bool atLimit = false;
    EXPECT_FALSE(ao->IsAtLimit(UP, &atLimit));
    EXPECT_TRUE(atLimit);

    // A stray byte after the answer is dropped before the next request.
    unit->SetAnswer([](const std::string &cmd) { return cmd[0] == 'G' ? "GG" : FakeSxAo::Echo(cmd); });
    EXPECT_FALSE(ao->Step(UP, 2));
    ASSERT_TRUE(pty.WaitUntilPending());
    unit->SetAnswer([](const std::string &cmd) { return cmd == "L" ? std::string("\x30") : FakeSxAo::Echo(cmd); });
    EXPECT_FALSE(ao->IsAtLimit(UP, &atLimit));
    EXPECT_FALSE(atLimit);
}

// A port that answers from a script and records the timeouts asked for.
class ScriptedPort : public SerialPort
{
public:
    wxArrayString GetSerialPortList() override { return wxArrayString(); }
    bool Connect(const wxString &, int, int, int, int, bool, bool) override { return false; }
    bool Disconnect() override { return false; }
    bool Send(const unsigned char *data, unsigned count) override
    {
        sent.emplace_back(reinterpret_cast<const char *>(data), count);
        return false;
    }
    bool SetReceiveTimeout(int ms) override
    {
        timeouts.push_back(ms);
        return false;
    }
    bool Receive(unsigned char *data, unsigned count) override
    {
        for (unsigned i = 0; i < count; ++i)
        {
            // An empty script is the unit staying silent until the timeout.
            if (replies.empty())
                return true;
            data[i] = replies.front();
            replies.pop_front();
        }
        return false;
    }
    bool SetRTS(bool) override { return false; }
    bool SetDTR(bool) override { return false; }
    bool DiscardInput() override { return false; }

    std::vector<std::string> sent;
    std::vector<int> timeouts;
    std::deque<char> replies;
};

TEST_F(MountTest, CentringWaitsLongAndThenGoesBackToTheShortTimeout)
{
    auto *port = new ScriptedPort;
    StepGuiderSxAO ao(port);
    port->replies = {'K'};
    EXPECT_FALSE(ao.Center());
    EXPECT_EQ(port->timeouts, (std::vector<int>{45000, 1000}));

    // A centre that is not answered in time is followed by an unjam with the same long wait;
    // a silent unjam leaves the long timeout in force.
    port->timeouts.clear();
    port->replies.clear();
    port->replies = {};
    EXPECT_TRUE(ao.Center());
    EXPECT_TRUE(ao.Unjam());
    EXPECT_EQ(port->timeouts, (std::vector<int>{45000, 45000}));
    EXPECT_EQ(port->sent, (std::vector<std::string>{"K", "K", "R"}));
}

// A port on which an exchange is a Send followed by a Receive: it notes when a Send arrives
// while another exchange is still open. The first exchange waits a while for another thread's
// request to arrive; with the driver's lock none can.
class InterleaveProbe : public ScriptedPort
{
public:
    bool Send(const unsigned char *data, unsigned) override
    {
        std::unique_lock<std::mutex> lk(m_lock);
        if (m_open)
            interleaved = true;
        m_open = true;
        ++m_sends;
        m_cv.notify_all();
        m_last = char(data[0]);
        if (m_sends == 1)
            m_cv.wait_for(lk, std::chrono::milliseconds(500), [&] { return m_sends >= 2; });
        return false;
    }
    bool Receive(unsigned char *data, unsigned) override
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_open = false;
        data[0] = m_last;
        return false;
    }
    void WaitForFirstSend()
    {
        std::unique_lock<std::mutex> lk(m_lock);
        m_cv.wait(lk, [&] { return m_sends >= 1; });
    }

    bool interleaved = false;

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_open = false;
    int m_sends = 0;
    char m_last = 0;
};

TEST_F(MountTest, AoStepsAndTelescopePulsesFromTwoThreadsNeverInterleave)
{
    auto *port = new InterleaveProbe;
    StepGuiderSxAO ao(port);
    bool pulseFailed = true;
    std::thread worker([&] {
        port->WaitForFirstSend();
        pulseFailed = ao.ST4PulseGuideScope(EAST, 1);
    });
    EXPECT_FALSE(ao.Step(LEFT, 5));
    worker.join();
    EXPECT_FALSE(pulseFailed);
    EXPECT_FALSE(port->interleaved);
}

} // namespace
