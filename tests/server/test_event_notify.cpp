// The events pushed to every client: each one's header, members, their order and formats.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include <wx/utils.h>

#include "guiding/guider.h"
#include "mounts/mount_stub.h"
#include "server/event_server.h"
#include "server/server_test_support.h"

namespace {

// Checks the exact text of the lines the event server pushes, down to member order, rounding and
// string escaping. One test calls the Notify methods with two clients connected and compares whole
// lines, header included. Another fills guide-step and star-lost records and compares what follows
// the header, and the last sends events through the guider's and mounts' own links. While the
// server runs, each event is read back before the next is sent, so an expected text always meets
// its own event.
class EventNotifyTest : public qortest::EventServerTest
{
protected:
    // The line's members after the header.
    static std::string Members(const std::string &line)
    {
        // The searched text is 8 characters long, so at + 8 is just past the header, and the
        // length, 9 less than what remains from at, also drops the closing brace. A line ending in
        // "Inst":1,"Frame":7} gives ,"Frame":7 with its leading comma, which is why the expected
        // texts start with one. A line with no header comes back whole, so a failed comparison
        // shows it.
        size_t at = line.find("\"Inst\":1");
        return at == std::string::npos ? line : line.substr(at + 8, line.size() - at - 9);
    }
};

// A mount that says it is a step guider and has a travel of 45 by 40, which is what makes
// CalibrationComplete carry a Limit member.
class StubAO : public qortest::MountStub
{
public:
    StubAO() { m_Name = "AO Sim"; }
    bool IsStepGuider() const override { return true; }
    wxPoint GetAoMaxPos() const override { return wxPoint(45, 40); }
};

} // namespace

TEST_F(EventNotifyTest, EveryClientGetsEachEventWithItsMembersInOrder)
{
    auto a = NewClient();
    auto b = NewClient();

    ServerHost::MountInfo scope{"On-camera", false, {0, 0}};
    // The quotes in the name check the escaping and the negative limit checks that the sign is
    // kept. The flag makes Limit appear in CalibrationComplete, yet StartCalibration for the same
    // mount carries the name alone.
    ServerHost::MountInfo ao{"AO \"sim\"", true, {45, -40}};
    struct Case
    {
        std::function<void()> notify;
        const char *members; // after the header
    };
    // In each expected text @ stands for the Timestamp, Host and Inst members, whose values are
    // known only when the event is sent. Numbers are chosen to show the rounding: dx 1.23456 is
    // sent as 1.235 and a settle distance of 0.456 as 0.46.
    Case cases[] = {
        {[] { EvtServer.NotifyAlert("line one\nline two", wxICON_ERROR); },
         R"("Event":"Alert",@,"Msg":"line one\nline two","Type":"error")"},
        {[] { EvtServer.NotifyAlert("w", wxICON_WARNING); }, R"("Event":"Alert",@,"Msg":"w","Type":"warning")"},
        {[] { EvtServer.NotifyAlert("q", wxICON_QUESTION); }, R"("Event":"Alert",@,"Msg":"q","Type":"question")"},
        {[] { EvtServer.NotifyAlert("i", wxICON_INFORMATION); }, R"("Event":"Alert",@,"Msg":"i","Type":"info")"},
        {[] { EvtServer.NotifyAlert("n", 0); }, R"("Event":"Alert",@,"Msg":"n","Type":"info")"},
        {[&] { EvtServer.NotifyCalibrationComplete(scope); },
         R"("Event":"CalibrationComplete",@,"Mount":"On-camera")"},
        {[&] { EvtServer.NotifyCalibrationComplete(ao); },
         R"("Event":"CalibrationComplete",@,"Mount":"AO \"sim\"","Limit":[45,-40])"},
        {[&] { EvtServer.NotifyCalibrationDataFlipped(scope); },
         R"("Event":"CalibrationDataFlipped",@,"Mount":"On-camera")"},
        {[&] { EvtServer.NotifyCalibrationFailed(scope, "RA Calibration Failed: star did not move enough"); },
         R"("Event":"CalibrationFailed",@,"Mount":"On-camera",)"
         R"("Reason":"RA Calibration Failed: star did not move enough")"},
        {[] { EvtServer.NotifyGuidingDithered(1.23456, -0.5); },
         R"("Event":"GuidingDithered",@,"dx":1.235,"dy":-0.500)"},
        {[] { EvtServer.NotifyGuidingStopped(); }, R"("Event":"GuidingStopped",@)"},
        {[] { EvtServer.NotifyLockPositionLost(); }, R"("Event":"LockPositionLost",@)"},
        {[] { EvtServer.NotifyLoopingExposures(42); }, R"("Event":"LoopingExposures",@,"Frame":42)"},
        {[] { EvtServer.NotifyLoopingExposuresStopped(); }, R"("Event":"LoopingExposuresStopped",@)"},
        {[] { EvtServer.NotifyPaused(); }, R"("Event":"Paused",@)"},
        {[] { EvtServer.NotifyResumed(); }, R"("Event":"Resumed",@)"},
        {[] { EvtServer.NotifyLockPositionSet(Point(10.12345, 20)); },
         R"("Event":"LockPositionSet",@,"X":10.123,"Y":20.000)"},
        {[] { EvtServer.NotifySettleDone(""); }, R"("Event":"SettleDone",@,"Status":0)"},
        {[] { EvtServer.NotifySettleDone("Stopped capturing"); },
         R"("Event":"SettleDone",@,"Status":1,"Error":"Stopped capturing")"},
        {[] { EvtServer.NotifySettling(0.456, 2.0, 10); },
         R"("Event":"Settling",@,"Distance":0.46,"Time":2.0,"SettleTime":10.0)"},
        {[] { EvtServer.NotifyStarSelected(Point(1, 2.5)); }, R"("Event":"StarSelected",@,"X":1.000,"Y":2.500)"},
        {[&] { EvtServer.NotifyStartCalibration(ao); }, R"("Event":"StartCalibration",@,"Mount":"AO \"sim\"")"},
        {[] { EvtServer.NotifyStartGuiding(); }, R"("Event":"StartGuiding",@)"},
    };

    // The header: the event, the time (UTC seconds, 3 decimals), this computer and instance.
    std::string host = wxGetHostName().utf8_string();
    // The match begins with the comma after the event's name, and the only group captures the host
    // name for its own comparison.
    std::regex stamp(R"re(,"Timestamp":\d{10}\.\d{3},"Host":"([^"]*)","Inst":1)re");
    for (const Case &c : cases)
    {
        c.notify();
        for (auto *client : {a.get(), b.get()})
        {
            std::string line;
            ASSERT_TRUE(client->ReadLine(line)) << c.members;
            std::smatch m;
            ASSERT_TRUE(std::regex_search(line, m, stamp)) << line;
            EXPECT_EQ(m[1].str(), host);
            std::string rest = std::string("{").append(c.members).append("}");
            // Replaces two characters, the @ and the comma before it, because the matched header
            // brings its own leading comma. Using the header from the received line keeps the
            // clock out of the comparison, while the regex has already checked its form.
            rest.replace(rest.find('@') - 1, 2, m[0].str());
            EXPECT_EQ(line, rest);
        }
    }
    EXPECT_TRUE(a->FramingOk());
}

TEST_F(EventNotifyTest, GuideStepsAndLostStarsCarryWhatHappened)
{
    auto client = NewClient();
    // A step with no pulse, error or limit set. Each case below changes a copy of it, so a field
    // left alone here must add no optional member to the line.
    GuideStepInfo base;
    base.mountName = "On-camera";
    base.frameNumber = 12;
    base.time = 3.14159;
    base.cameraOffset = Point(0.1234, -0.5);
    base.mountOffset = Point(0.2, -0.3);
    base.guideDistanceRA = 0.15;
    base.guideDistanceDec = -0.25;
    base.starMass = 12345.6;
    base.starSNR = 23.456;
    base.avgDist = 0.321;
    // The expected line is split where optional members go: pulses and the AO position come
    // between head and tail, while error and limit flags follow the tail.
    const std::string head = R"(,"Frame":12,"Time":3.142,"Mount":"On-camera","dx":0.123,"dy":-0.500,)"
                             R"("RADistanceRaw":0.200,"DECDistanceRaw":-0.300,"RADistanceGuide":0.150,)"
                             R"("DECDistanceGuide":-0.250)";
    const std::string tail = R"(,"StarMass":12346,"SNR":23.46,"AvgDist":0.32)";

    struct Case
    {
        std::function<void(GuideStepInfo &)> change;
        std::string members;
    };
    Case cases[] = {
        // No pulse, no error, no limit: the sixteen members and nothing else.
        {nullptr, head + tail},
        {[](GuideStepInfo &s) {
             s.durationRA = 120;
             s.directionNameRA = "West";
             s.durationDec = 80;
             s.directionNameDec = "North";
         },
         head + R"(,"RADuration":120,"RADirection":"West","DECDuration":80,"DECDirection":"North")" + tail},
        {[](GuideStepInfo &s) {
             // Only the declination pulse is set, so the RA duration and direction must be absent.
             // RALimited is still sent, which shows that the limit flags do not depend on a pulse.
             s.durationDec = 5;
             s.directionNameDec = "South";
             s.starError = 3;
             s.raLimited = s.decLimited = true;
         },
         head + R"(,"DECDuration":5,"DECDirection":"South")" + tail + R"(,"ErrorCode":3,"RALimited":true,"DecLimited":true)"},
        {[](GuideStepInfo &s) {
             // The mount's name sits inside head, so the expected text writes the first members
             // anew and takes the rest of head from "dx" onwards.
             s.mountName = "AO";
             s.mountIsStepGuider = true;
             s.aoPos = wxPoint(-3, 7);
         },
         std::string(R"(,"Frame":12,"Time":3.142,"Mount":"AO")") + head.substr(head.find(",\"dx\"")) +
             R"(,"Pos":[-3,7])" + tail},
    };
    for (const Case &c : cases)
    {
        GuideStepInfo step = base;
        if (c.change)
            c.change(step);
        EvtServer.NotifyGuideStep(step);
        std::string line = client->WaitFor("GuideStep");
        EXPECT_EQ(Members(line), c.members);
    }

    // With starError and status left alone, the line ends at AvgDist. The star mass is sent
    // without decimals, so 99.5 becomes 100.
    FrameDroppedInfo lost;
    lost.frameNumber = 7;
    lost.time = 1.5;
    lost.starMass = 99.5;
    lost.starSNR = 2.345;
    lost.avgDist = 4.0;
    EvtServer.NotifyStarLost(lost);
    EXPECT_EQ(Members(client->WaitFor("StarLost")), R"(,"Frame":7,"Time":1.500,"StarMass":100,"SNR":2.35,"AvgDist":4.00)");
    lost.starError = 2;
    lost.status = "Star lost - low SNR";
    EvtServer.NotifyStarLost(lost);
    EXPECT_EQ(Members(client->WaitFor("StarLost")), R"(,"Frame":7,"Time":1.500,"StarMass":100,"SNR":2.35,)"
                                                    R"("AvgDist":4.00,"ErrorCode":2,"Status":"Star lost - low SNR")");
}

TEST_F(EventNotifyTest, TheGuiderAndTheMountsReachClientsWhileTheServerRuns)
{
    auto client = NewClient();
    StubAO ao;
    qortest::MountStub scope;
    // This link takes the mount itself, not a MountInfo, so the expected name and limits show that
    // they were read from the stub's m_Name and GetAoMaxPos.
    mountlinks::Server().NotifyCalibrationComplete(&ao);
    EXPECT_EQ(Members(client->WaitFor("CalibrationComplete")), R"(,"Mount":"AO Sim","Limit":[45,40])");
    mountlinks::Server().NotifyCalibrationDataFlipped(&scope);
    EXPECT_FALSE(client->WaitFor("CalibrationDataFlipped").empty());
    guiderlinks::Server().NotifyCalibrationFailed(&ao, "Calibration manually stopped");
    EXPECT_EQ(Members(client->WaitFor("CalibrationFailed")),
              R"(,"Mount":"AO Sim","Reason":"Calibration manually stopped")");
    guiderlinks::Server().NotifyStartCalibration(&ao);
    EXPECT_FALSE(client->WaitFor("StartCalibration").empty());
    guiderlinks::Server().NotifyLockPositionSet(Point(5, 6));
    EXPECT_FALSE(client->WaitFor("LockPositionSet").empty());

    // Stopped, the server hears nothing more from them.
    EvtServer.EventServerStop();
    EXPECT_TRUE(client->ClosedByServer());
    // With the connection closed there is no line to read, so these two calls only have to return
    // normally.
    guiderlinks::Server().NotifyStartGuiding();
    mountlinks::Server().NotifyCalibrationComplete(&ao);
}
