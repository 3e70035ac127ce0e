// Both servers in the real program: the main frame with its guider and equipment dialog, the
// camera simulator and the on-camera mount, driven by TCP clients.
#include <gtest/gtest.h>

#include "core/configstore.h"
#include "frame/frame_test_support.h"
#include "frame/myframe.h"
#include "guiding/guider.h"
#include "server/event_server.h"
#include "server/server_ports.h"
#include "server/server_test_support.h"
#include "tools/gear_dialog.h"

#include <wx/choice.h>

using qortest::Call;
using qortest::TestClient;

namespace {

// Runs client requests against a fully built frame, with one TCP client on the event server and
// one on the byte server. SetUp stores the server mode and the device choices first, builds the
// frame, and then connects both clients to the ports the servers were given. Reply passes a JSON
// request over the first client and Command a single byte over the second. TearDown disconnects
// the equipment through the event client, so it has to do that while the frame still exists.
class ServerProgramTest : public qortest::FrameTest
{
protected:
    // The base SetUp must not build the frame, because the settings written in SetUp below have to
    // be in place before it.
    ServerProgramTest() { m_buildInSetUp = false; }

    void SetUp() override
    {
        FrameTest::SetUp();
        pConfig->Global.SetBoolean("/ServerMode", true);
        pConfig->Profile.SetString("/camera/LastMenuChoice", "Simulator");
        pConfig->Profile.SetString("/scope/LastMenuChoice", "On-camera");
        // Port 0 lets the system pick free ports, so the real numbers are asked back from the
        // servers below.
        serverports::SetTestPorts(0, 0);
        BuildFrame();
        ASSERT_NE(m_frame->SocketServer, nullptr);
        ASSERT_TRUE(events.Connect(EvtServer.ListeningPort()));
        // Taking in the greeting here shows that the server has accepted this client before a test
        // sends its first request.
        ASSERT_FALSE(events.WaitFor("AppState").empty());
        ASSERT_TRUE(bytes.Connect(serverports::BoundPort(*m_frame->SocketServer)));
    }
    void TearDown() override
    {
        // The profile test ends with equipment connected. The frame is null if SetUp never got as
        // far as building it.
        if (m_frame)
            Call(events, R"({"method":"set_connected","params":[false],"id":0})");
        FrameTest::TearDown();
        // -1 ends the override, so later tests get the ports worked out from the instance number.
        serverports::SetTestPorts(-1, -1);
    }

    std::string Reply(const std::string &request) { return Call(events, request); }
    // Returns the reply as 0 to 255, or -1 if nothing could be sent or read.
    int Command(int byte)
    {
        std::string out;
        if (!bytes.Send(std::string(1, static_cast<char>(byte))) || !bytes.ReadBytes(1, out))
            return -1;
        // Where char is signed, a reply of 255 would turn into -1 without this cast and look like
        // a failure.
        return static_cast<unsigned char>(out[0]);
    }

    TestClient events;
    TestClient bytes;
};

} // namespace

TEST_F(ServerProgramTest, RequestsReachTheFrameTheGuiderAndTheEquipment)
{
    EXPECT_EQ(Reply(R"({"method":"get_connected","id":1})"), R"({"jsonrpc":"2.0","result":false,"id":1})");
    EXPECT_EQ(Reply(R"({"method":"get_exposure","id":2})"), R"({"jsonrpc":"2.0","result":0,"id":2})");
    EXPECT_EQ(Reply(R"({"method":"set_connected","params":[true],"id":3})"), R"({"jsonrpc":"2.0","result":0,"id":3})");
    EXPECT_EQ(Reply(R"({"method":"get_connected","id":4})"), R"({"jsonrpc":"2.0","result":true,"id":4})");
    // The same request gave 0 before the camera was connected.
    EXPECT_EQ(Reply(R"({"method":"get_exposure","id":5})"), R"({"jsonrpc":"2.0","result":1000,"id":5})");
    EXPECT_EQ(Reply(R"({"method":"get_calibrated","id":6})"), R"({"jsonrpc":"2.0","result":false,"id":6})");
    EXPECT_EQ(Reply(R"({"method":"get_app_state","id":7})"), R"({"jsonrpc":"2.0","result":"Stopped","id":7})");
    EXPECT_EQ(Reply(R"({"method":"get_paused","id":8})"), R"({"jsonrpc":"2.0","result":false,"id":8})");

    // The guider's lock shift, as a client sets and reads it.
    EXPECT_EQ(Reply(R"({"method":"set_lock_shift_params","params":[{"rate":[1.5,-2],"units":"pixels/hr",)"
                    R"("axes":"X/Y"}],"id":9})"),
              R"({"jsonrpc":"2.0","result":0,"id":9})");
    EXPECT_EQ(Reply(R"({"method":"set_lock_shift_enabled","params":[true],"id":10})"),
              R"({"jsonrpc":"2.0","result":0,"id":10})");
    // Rates come back with two decimals, so the 1.5 that was sent reads 1.50.
    EXPECT_EQ(Reply(R"({"method":"get_lock_shift_params","id":11})"),
              R"({"jsonrpc":"2.0","result":{"enabled":true,"rate":[1.50,-2.00],"units":"pixels/hr","axes":"X/Y"},)"
              R"("id":11})");
    // Looks past the server at the guider itself; "X/Y" has to arrive there as not being mount
    // coordinates.
    const LockPosShiftParams &shift = m_frame->pGuider->GetLockPosShiftParams();
    EXPECT_EQ(shift.shiftUnits, LockPosShiftParams::UNITS_PIXELS);
    EXPECT_FALSE(shift.shiftIsMountCoords);

    // No frame has come yet: nothing to find a star in or to save.
    EXPECT_EQ(Reply(R"({"method":"find_star","id":12})"),
              R"({"jsonrpc":"2.0","error":{"code":1,"message":"could not find star"},"id":12})");
    EXPECT_EQ(Reply(R"({"method":"save_image","id":13})"),
              R"({"jsonrpc":"2.0","error":{"code":2,"message":"no image available"},"id":13})");
    // Having no lock position is a null result, not an error.
    EXPECT_EQ(Reply(R"({"method":"get_lock_position","id":14})"), R"({"jsonrpc":"2.0","result":null,"id":14})");
    EXPECT_EQ(Reply(R"({"method":"deselect_star","id":15})"), R"({"jsonrpc":"2.0","result":0,"id":15})");

    // The byte server reaches the same program.
    EXPECT_EQ(Command(17), 0);
    // 22 clears calibrations and 23 flips the simulator's pier side; 21 gives the frame count, 0
    // while nothing is looping.
    EXPECT_EQ(Command(22), 0);
    EXPECT_EQ(Command(23), 0);
    EXPECT_EQ(Command(21), 0);

    // What the frame shows in its alert bar, clients hear of.
    m_frame->Alert("Camera lost:\nreconnect it", wxICON_ERROR);
    std::string alert = events.WaitFor("\"Alert\"");
    // In this raw string the \n is a backslash and a letter: the line break must travel escaped
    // inside the JSON text.
    EXPECT_NE(alert.find(R"("Msg":"Camera lost:\nreconnect it","Type":"error"})"), std::string::npos) << alert;

    EXPECT_EQ(Reply(R"({"method":"set_connected","params":[false],"id":16})"),
              R"({"jsonrpc":"2.0","result":0,"id":16})");
    EXPECT_EQ(Reply(R"({"method":"get_connected","id":17})"), R"({"jsonrpc":"2.0","result":false,"id":17})");
    EXPECT_TRUE(events.FramingOk());
}

TEST_F(ServerProgramTest, SetProfileSwitchesAndGetProfileAgrees)
{
    // False means success here.
    ASSERT_FALSE(pConfig->CreateProfile("Second"));
    int id = pConfig->GetProfileId("Second");
    // As the equipment dialog lists a profile created through it.
    m_frame->pEquipmentDialog->ProfileChoice()->Append("Second");
    std::string set = R"({"method":"set_profile","params":[)" + std::to_string(id) + R"(],"id":1})";
    EXPECT_EQ(Reply(set), R"({"jsonrpc":"2.0","result":0,"id":1})");
    EXPECT_EQ(Reply(R"({"method":"get_profile","id":2})"),
              R"({"jsonrpc":"2.0","result":{"id":)" + std::to_string(id) + R"(,"name":"Second"},"id":2})");

    // Not while equipment is connected.
    pConfig->Profile.SetString("/camera/LastMenuChoice", "Simulator");
    // Written again because SetUp stored its choices in the profile that was current then, not in
    // "Second".
    pConfig->Profile.SetString("/scope/LastMenuChoice", "On-camera");
    // The dialog has to take up the choices just stored before a client asks it to connect.
    m_frame->pEquipmentDialog->LoadChoices();
    EXPECT_EQ(Reply(R"({"method":"set_connected","params":[true],"id":3})"), R"({"jsonrpc":"2.0","result":0,"id":3})");
    ASSERT_FALSE(pConfig->CreateProfile("Third"));
    // Creating a profile is still possible while connected. The id is a real one, so the refusal
    // comes from the connection and not from an unknown profile.
    std::string third = std::to_string(pConfig->GetProfileId("Third"));
    EXPECT_EQ(Reply(R"({"method":"set_profile","params":[)" + third + R"(],"id":4})"),
              R"({"jsonrpc":"2.0","error":{"code":1,"message":"cannot set profile when equipment is connected"},)"
              R"("id":4})");
}
