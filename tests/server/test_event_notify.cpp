// The events pushed to every client: each one's header, members, their order and formats.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include <wx/utils.h>

#include "server/event_server.h"
#include "server/server_test_support.h"

namespace {

class EventNotifyTest : public qortest::EventServerTest
{
};

} // namespace

TEST_F(EventNotifyTest, EveryClientGetsEachEventWithItsMembersInOrder)
{
    auto a = NewClient();
    auto b = NewClient();

    ServerHost::MountInfo scope{"On-camera", false, {0, 0}};
    ServerHost::MountInfo ao{"AO \"sim\"", true, {45, -40}};
    struct Case
    {
        std::function<void()> notify;
        const char *members; // after the header
    };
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
            std::string rest = "{" + std::string(c.members) + "}";
            rest.replace(rest.find('@') - 1, 2, m[0].str());
            EXPECT_EQ(line, rest);
        }
    }
    EXPECT_TRUE(a->FramingOk());
}
