// The event server's methods over a real connection: each method's parameter checks, what it
// asks of the program and what it answers.
#include <gtest/gtest.h>

#include <functional>

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include "core/configstore.h"
#include "server/controller.h"
#include "server/server_test_support.h"

using qortest::Call;
using qortest::FakeHost;

namespace {

// Sends JSON requests over one real connection and compares each reply line with the expected one,
// along with the calls that the fake host recorded. A long table covers single requests, each row
// starting from a fresh host state. The tests after it handle what a row cannot express: stored
// profiles, files on disk, a controller operation still running, and a program without its main
// frame. The host and the controller are shared by all requests of a test, so whatever one request
// leaves behind affects the next unless it is reset.
class EventServerMethodsTest : public qortest::EventServerTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because NewClient needs a running server to connect to.
        // TearDown takes the reverse order, ending the controller while the base fixture's server
        // and host still exist.
        qortest::EventServerTest::SetUp();
        QorController::OnAppInit();
        client = NewClient();
    }
    void TearDown() override
    {
        QorController::OnAppExit();
        qortest::EventServerTest::TearDown();
    }

    std::string Reply(const std::string &request) { return Call(*client, request); }

    // One connection serves the whole test. Tests that must also see events use it directly, where
    // Reply would return only the answer.
    std::unique_ptr<qortest::TestClient> client;
};

// One row of the table: a request, the host state it meets, the answer and the calls it causes. An
// empty call list is a check too: the request must be answered without the host being asked to do
// anything.
struct MethodCase
{
    const char *request;
    const char *reply;                      // after {"jsonrpc":"2.0", and before ,"id":1}
    std::function<void(FakeHost &)> setup;  // may be empty
    std::vector<std::string> calls;         // what the host was asked, in order
};

// Puts the fixed parts around a reply body, so "result":0 becomes
// {"jsonrpc":"2.0","result":0,"id":1}. The id is built in, so a request compared this way must
// itself carry id 1.
std::string Expected(const char *body)
{
    return std::string(R"({"jsonrpc":"2.0",)") + body + R"(,"id":1})";
}

// A valid settle object for the guide and dither requests. It is a plain character pointer, so the
// text before it has to be a std::string for + to join them.
const char *const SETTLE = R"({"pixels":1.5,"time":10,"timeout":60})";

} // namespace

// Neighbouring rows for one method show where its check draws the line. An exposure of 2000 is
// taken but 2000.0 is refused, as the literal must be an integer. Pausing with "full" gives
// SetPaused(2), while "Full" gives SetPaused(1) because case counts. The second parameter 123 is
// ignored when unpausing and refused when pausing. Lock shift units, in contrast, match in either
// case, and leaving out units or axes gives 0 and 1 in the recorded call.
TEST_F(EventServerMethodsTest, ParametersAreCheckedAndTheAnswersAreAsSpecified)
{
    // Kept in a named string because its row stores only the pointer from c_str(), which must stay
    // valid until the loop has finished.
    std::string guide1 = std::string(R"({"method":"guide","params":[)") + SETTLE + R"(],"id":1})";
    // Rows that expect code -32602 have an empty call list, since parameters are checked before
    // the host is asked. Code 1 reports an operation that failed or a part that is missing, so
    // there the list shows whether the host was reached. For dither, -3 is accepted and reaches
    // the host as 3.00, whereas 0 and 100.5 are out of range.
    MethodCase cases[] = {
        {R"({"method":"deselect_star","id":1})", R"("result":0)", nullptr, {"ResetGuider(full)"}},
        {R"({"method":"get_exposure","id":1})", R"("result":1000)", nullptr, {}},
        {R"({"method":"get_exposure","id":1})", R"("result":0)", [](FakeHost &h) { h.cameraConnected = false; }, {}},
        {R"({"method":"set_exposure","params":[2000],"id":1})", R"("result":1)", nullptr,
         {"SetExposureDuration(2000)"}},
        {R"({"method":"set_exposure","params":[2000.0],"id":1})",
         R"("error":{"code":-32602,"message":"expected exposure param"})", nullptr, {}},
        {R"({"method":"set_exposure","id":1})", R"("error":{"code":-32602,"message":"expected exposure param"})",
         nullptr, {}},
        {R"({"method":"set_exposure","params":[1234],"id":1})",
         R"("error":{"code":1,"message":"could not set exposure duration"})", nullptr, {"SetExposureDuration(1234)"}},
        {R"({"method":"get_exposure_durations","id":1})",
         R"("result":[-1,10,20,50,100,200,500,1000,1500,2000,2500,3000,3500,4000,4500,5000,6000,7000,8000,9000,)"
         R"(10000,15000])",
         nullptr, {}},
        {R"({"method":"set_profile","params":[2],"id":1})", R"("result":0)", nullptr, {"SetProfile(2)"}},
        {R"({"method":"set_profile","params":[true],"id":1})",
         R"("error":{"code":-32602,"message":"expected profile id param"})", nullptr, {}},
        {R"({"method":"set_profile","params":[2],"id":1})",
         R"("error":{"code":1,"message":"cannot set profile when equipment is connected"})",
         [](FakeHost &h) {
             // The host's own error text must come back as the message, and SetProfile is still in
             // the call list because the failure comes from that call. When the equipment dialog
             // is missing, as in the next row, the host is not asked and the message is generic.
             h.gearFails = true;
             h.gearError = "cannot set profile when equipment is connected";
         },
         {"SetProfile(2)"}},
        {R"({"method":"set_profile","params":[2],"id":1})", R"("error":{"code":1,"message":"internal error"})",
         [](FakeHost &h) { h.hasEquipmentDialog = false; }, {}},
        {R"({"method":"get_connected","id":1})", R"("result":true)", nullptr, {}},
        {R"({"method":"get_connected","id":1})", R"("result":false)",
         [](FakeHost &h) {
             // The row before gets true from the fake's defaults. One mount that is present but
             // not connected is enough to turn the answer to false.
             h.mounts[0].present = true;
             h.mounts[0].connected = false;
         },
         {}},
        {R"({"method":"set_connected","params":[true],"id":1})", R"("result":0)", nullptr, {"ConnectAll"}},
        {R"({"method":"set_connected","params":[false],"id":1})", R"("result":0)", nullptr, {"DisconnectAll"}},
        {R"({"method":"set_connected","params":[1],"id":1})",
         R"("error":{"code":-32602,"message":"expected connected boolean param"})", nullptr, {}},
        {R"({"method":"set_connected","params":[true],"id":1})",
         R"("error":{"code":1,"message":"equipment failed to connect: camera"})",
         [](FakeHost &h) {
             // The parameter is valid here, so ConnectAll is reached and its error text is passed
             // on. The row above, with 1 in place of a boolean, stops before that call.
             h.gearFails = true;
             h.gearError = "equipment failed to connect: camera";
         },
         {"ConnectAll"}},
        {R"({"method":"get_calibrated","id":1})", R"("result":false)", nullptr, {}},
        {R"({"method":"get_calibrated","id":1})", R"("result":true)",
         [](FakeHost &h) { h.mounts[0].present = h.mounts[0].calibrated = true; }, {}},
        {R"({"method":"get_calibrated","id":1})", R"("result":false)",
         [](FakeHost &h) { h.mounts[0].present = h.mounts[0].calibrated = h.mounts[1].present = true; }, {}},
        {R"({"method":"get_paused","id":1})", R"("result":true)", [](FakeHost &h) { h.pause = FakeHost::PAUSE_FULL; },
         {}},
        {R"({"method":"set_paused","params":[true,"full"],"id":1})", R"("result":0)", nullptr, {"SetPaused(2)"}},
        {R"({"method":"set_paused","params":[true,"Full"],"id":1})", R"("result":0)", nullptr, {"SetPaused(1)"}},
        {R"({"method":"set_paused","params":[true],"id":1})", R"("result":0)", nullptr, {"SetPaused(1)"}},
        {R"({"method":"set_paused","params":[false,123],"id":1})", R"("result":0)", nullptr, {"SetPaused(0)"}},
        {R"({"method":"set_paused","params":[true,123],"id":1})",
         R"("error":{"code":-32602,"message":"expected string param at index 1"})", nullptr, {}},
        {R"({"method":"set_paused","params":["true"],"id":1})",
         R"("error":{"code":-32602,"message":"expected bool param at index 0"})", nullptr, {}},
        {R"({"method":"get_lock_position","id":1})", R"("result":null)", nullptr, {}},
        {R"({"method":"get_lock_position","id":1})", R"("result":[10.50,20.00])",
         [](FakeHost &h) { h.lock = Point(10.5, 20); }, {}},
        {R"({"method":"set_lock_position","params":[10,20.5],"id":1})", R"("result":0)", nullptr,
         {"SetLockPosition(10.00,20.50)"}},
        {R"({"method":"set_lock_position","params":[10,20,false],"id":1})", R"("result":0)", nullptr,
         {"SetLockPositionToStarAt(10.00,20.00)"}},
        {R"({"method":"set_lock_position","params":[10,20,"yes"],"id":1})",
         R"("error":{"code":-32602,"message":"expected boolean param at index 2"})", nullptr, {}},
        {R"({"method":"set_lock_position","params":[10],"id":1})",
         R"("error":{"code":-32602,"message":"expected lock position x, y params"})", nullptr, {}},
        {R"({"method":"loop","id":1})", R"("result":0)", nullptr, {"StartLooping"}},
        {R"({"method":"loop","id":1})", R"("error":{"code":1,"message":"could not start looping"})",
         [](FakeHost &h) { h.startLoopingFails = true; }, {"StartLooping"}},
        {R"({"method":"stop_capture","id":1})", R"("result":0)", nullptr, {"StopCapturing"}},
        {R"({"method":"find_star","id":1})", R"("result":[100.00,120.00])", nullptr, {"AutoSelect"}},
        {R"({"method":"find_star","id":1})", R"("error":{"code":1,"message":"could not find star"})",
         [](FakeHost &h) { h.autoSelectFails = true; }, {"AutoSelect"}},
        {R"({"method":"get_pixel_scale","id":1})", R"("result":null)", nullptr, {}},
        {R"({"method":"get_pixel_scale","id":1})", R"("result":1.34567)",
         [](FakeHost &h) { h.pixelScale = 1.345671; }, {}},
        {R"({"method":"get_app_state","id":1})", R"("result":"Stopped")", nullptr, {}},
        {R"({"method":"get_app_state","id":1})", R"("result":"Looping")",
         [](FakeHost &h) {
             // Both fields matter: the row before leaves them at their defaults and gets
             // "Stopped", while active capture in a selecting state is reported as "Looping".
             h.captureActive = true;
             h.guiderState = FakeHost::STATE_SELECTING;
         },
         {}},
        {R"({"method":"get_app_state","id":1})", R"("result":"LostLock")",
         [](FakeHost &h) {
             // A guiding state alone is not reported as "Guiding". The host's locked flag is not
             // set here, so the answer is "LostLock".
             h.captureActive = true;
             h.guiderState = FakeHost::STATE_GUIDING;
         },
         {}},
        {R"({"method":"get_app_state","id":1})", R"("result":"Unknown")", [](FakeHost &h) { h.exposedOverride = 7; },
         {}},
        {R"({"method":"flip_calibration","id":1})", R"("error":{"code":1,"message":"could not flip calibration"})",
         [](FakeHost &h) { h.flipFails = true; }, {"FlipRACal"}},
        {R"({"method":"get_lock_shift_enabled","id":1})", R"("result":false)", nullptr, {}},
        {R"({"method":"set_lock_shift_enabled","params":[true],"id":1})", R"("result":0)", nullptr,
         {"EnableLockPosShift(1)"}},
        {R"({"method":"set_lock_shift_enabled","params":[true],"id":1})",
         R"("error":{"code":1,"message":"internal error"})", [](FakeHost &h) { h.hasGuider = false; }, {}},
        {R"({"method":"set_lock_shift_enabled","params":[],"id":1})",
         R"("error":{"code":-32602,"message":"expected enabled boolean param"})", nullptr, {}},
        {R"({"method":"get_lock_shift_params","id":1})", R"("result":{"enabled":false})", nullptr, {}},
        {R"({"method":"get_lock_shift_params","id":1})",
         R"("result":{"enabled":true,"rate":[1.25,-3.00],"units":"pixels/hr","axes":"X/Y"})",
         [](FakeHost &h) { h.shift = {true, Point(1.25, -3), 0, false}; }, {}},
        {R"({"method":"set_lock_shift_params","params":[{"rate":[1.5,-2],"units":"arcsec/hr","axes":"RA/Dec"}],)"
         R"("id":1})",
         R"("result":0)", nullptr, {"SetLockPosShiftRate(1.50,-2.00,1,1)"}},
        {R"({"method":"set_lock_shift_params","params":[{"units":"PIXELS/HR"}],"id":1})", R"("result":0)", nullptr,
         {"SetLockPosShiftRate(none,0,1)"}},
        {R"({"method":"set_lock_shift_params","params":[{"axes":"x/y","units":"Arc-Sec/Hr"}],"id":1})",
         R"("result":0)", nullptr, {"SetLockPosShiftRate(none,1,0)"}},
        {R"({"method":"set_lock_shift_params","params":[[1,2]],"id":1})",
         R"("error":{"code":-32602,"message":"expected lock shift object param"})", nullptr, {}},
        {R"({"method":"set_lock_shift_params","params":[{"rate":[1,2,3]}],"id":1})",
         R"("error":{"code":-32602,"message":"expected rate value array"})", nullptr, {}},
        {R"({"method":"set_lock_shift_params","params":[{"rate":[1,"2"]}],"id":1})",
         R"("error":{"code":-32602,"message":"expected rate value array"})", nullptr, {}},
        {R"({"method":"set_lock_shift_params","params":[{"units":5}],"id":1})",
         R"("error":{"code":-32602,"message":"expected units 'arcsec/hr' or 'pixels/hr'"})", nullptr, {}},
        {R"({"method":"set_lock_shift_params","params":[{"axes":"RA"}],"id":1})",
         R"("error":{"code":-32602,"message":"expected axes 'RA/Dec' or 'X/Y'"})", nullptr, {}},
        {R"({"method":"set_lock_shift_params","params":[{"enabled":true}],"id":1})",
         R"("error":{"code":-32602,"message":"unknown lock shift attribute name"})", nullptr, {}},
        {R"({"method":"save_image","id":1})", R"("error":{"code":2,"message":"no image available"})", nullptr, {}},
        {R"({"method":"save_image","id":1})", R"("error":{"code":1,"message":"internal error"})",
         [](FakeHost &h) { h.hasGuider = false; }, {}},
        {R"({"method":"save_image","id":1})", R"("error":{"code":3,"message":"error saving image"})",
         [](FakeHost &h) { h.hasImage = h.saveFails = true; }, {"SaveCurrentImage"}},
        // "guide": the settle object, and the recalibrate flag as a boolean or an integer.
        {guide1.c_str(), R"("result":0)", [](FakeHost &h) { h.cameraConnected = false; }, {}},
        {R"({"method":"guide","params":[5],"id":1})",
         R"("error":{"code":-32602,"message":"expected settle object param"})", nullptr, {}},
        {R"({"method":"guide","params":[{"pixels":1.5,"time":"10","timeout":60}],"id":1})",
         R"("error":{"code":-32602,"message":"invalid settle params"})", nullptr, {}},
        {R"({"method":"guide","params":[{"pixels":1.5,"timeout":60}],"id":1})",
         R"("error":{"code":-32602,"message":"invalid settle params"})", nullptr, {}},
        // "dither": positional members whatever their names, checked in order.
        {R"({"method":"dither","params":{"a":-3,"b":false,"c":{"pixels":1.5,"time":10,"timeout":60}},"id":1})",
         R"("result":0)", nullptr, {"Dither(3.00,0)"}},
        {R"({"method":"dither","params":[3,true,{"pixels":1.5,"time":10,"timeout":60}],"id":1})",
         R"("error":{"code":1,"message":"Dither error"})", [](FakeHost &h) { h.ditherFails = true; },
         {"Dither(3.00,1)"}},
        {R"({"method":"dither","params":["3",true,{}],"id":1})",
         R"("error":{"code":-32602,"message":"expected dither amount param"})", nullptr, {}},
        {R"({"method":"dither","params":[3,1,{}],"id":1})",
         R"("error":{"code":-32602,"message":"expected dither raOnly param"})", nullptr, {}},
        {R"({"method":"dither","params":[3,true],"id":1})",
         R"("error":{"code":-32602,"message":"expected settle object param"})", nullptr, {}},
        {R"({"method":"dither","params":[3,true,{"pixels":1}],"id":1})",
         R"("error":{"code":-32602,"message":"invalid settle params"})", nullptr, {}},
        // Client amounts are bounded: a dither that could never fit would be tried for ever.
        {R"({"method":"dither","params":[0,false,{"pixels":1.5,"time":10,"timeout":60}],"id":1})",
         R"("error":{"code":-32602,"message":"dither amount out of range"})", nullptr, {}},
        {R"({"method":"dither","params":[100.5,false,{"pixels":1.5,"time":10,"timeout":60}],"id":1})",
         R"("error":{"code":-32602,"message":"dither amount out of range"})", nullptr, {}},
        {R"({"method":"dither","params":[1e30,false,{"pixels":1.5,"time":10,"timeout":60}],"id":1})",
         R"("error":{"code":-32602,"message":"dither amount out of range"})", nullptr, {}},
    };
    for (const MethodCase &c : cases)
    {
        // A fresh fake clears the state and the recorded calls of the row before. The data folder
        // is carried over because the fixture chose it, and the new state is assigned into the
        // existing host object, so the server goes on using the same one.
        FakeHost fresh;
        fresh.userDataDir = host.userDataDir;
        host = fresh;
        // A row with nullptr holds an empty std::function, and calling that would throw.
        if (c.setup)
            c.setup(host);
        EXPECT_EQ(Reply(c.request), Expected(c.reply)) << c.request;
        std::vector<std::string> asked;
        // Status texts and auto-exposure resets are left out of the comparison, so a row with an
        // empty list may still cause them. The rfind from position 0 tests for a prefix, which
        // drops SetStatusText whatever its arguments. The remaining calls keep their order.
        for (const std::string &call : host.calls)
            if (call.rfind("SetStatusText", 0) != 0 && call != "ResetAutoExposure")
                asked.push_back(call);
        EXPECT_EQ(asked, c.calls) << c.request;
        // An accepted dither leaves the controller busy, and a later guide or dither row would
        // then be refused. Aborting comes after the comparison, so calls made by the abort are not
        // counted against the row.
        QorController::AbortController("test over");
    }
}

TEST_F(EventServerMethodsTest, ProfilesAreListedWithTheCurrentOneMarked)
{
    pConfig->InitializeProfile();
    // CreateProfile returns true on failure, hence ASSERT_FALSE. The quotes in the name check that
    // the listing escapes them.
    ASSERT_FALSE(pConfig->CreateProfile("Second \"rig\""));
    // The ids are read from the store, so the test does not depend on how they are numbered.
    int current = pConfig->m_currentProfileId;
    int second = pConfig->GetProfileId("Second \"rig\"");
    std::string first = pConfig->GetCurrentProfile().utf8_string();
    // Only the current profile has a "selected" member; for the other one it is absent, not false.
    // The current name is inserted as it stands, so this comparison needs a name with nothing to
    // escape. The temporary string behind c_str() lives until the end of the statement, long
    // enough for Expected to copy it.
    EXPECT_EQ(Reply(R"({"method":"get_profiles","id":1})"),
              Expected((R"("result":[{"id":)" + std::to_string(current) + R"(,"name":")" + first +
                        R"(","selected":true},{"id":)" + std::to_string(second) + R"(,"name":"Second \"rig\""}])")
                           .c_str()));
    // The single-profile answer has the id and name only, without the "selected" member of the
    // list.
    EXPECT_EQ(Reply(R"({"method":"get_profile","id":1})"),
              Expected((R"("result":{"id":)" + std::to_string(current) + R"(,"name":")" + first + "\"}").c_str()));
}

TEST_F(EventServerMethodsTest, SaveImageWritesAFreshFileInTheDataFolder)
{
    // Without an image the request would end with code 2, "no image available", before any file is
    // written.
    host.hasImage = true;
    std::string reply = Reply(R"({"method":"save_image","id":1})");
    std::string prefix = R"({"jsonrpc":"2.0","result":{"filename":")";
    // The file name differs from run to run, so only the fixed start of the reply is compared. The
    // path is then cut out up to the next quote, as it stands in the JSON, and would be wrong if
    // it held escaped characters.
    ASSERT_EQ(reply.rfind(prefix, 0), 0u) << reply;
    std::string path = reply.substr(prefix.size(), reply.find('"', prefix.size()) - prefix.size());
    wxFileName name(wxString::FromUTF8(path));
    EXPECT_EQ(name.GetPath(), host.userDataDir);
    EXPECT_TRUE(name.GetFullName().StartsWith("save_image_"));
    EXPECT_TRUE(wxFileExists(name.GetFullPath()));

    // Another one never reuses the name; a failed save leaves no file behind.
    std::string again = Reply(R"({"method":"save_image","id":1})");
    // Both requests have the same id, so the replies can differ only in the file name.
    EXPECT_NE(again, reply);
    host.saveFails = true;
    wxArrayString before;
    // GetAllFiles adds to the array it is given and looks into subfolders too, so the count after
    // the failed save needs an array of its own. Equal counts mean that no partly written file
    // stayed behind.
    wxDir::GetAllFiles(host.userDataDir, &before);
    EXPECT_EQ(Reply(R"({"method":"save_image","id":1})"),
              Expected(R"("error":{"code":3,"message":"error saving image"})"));
    wxArrayString after;
    wxDir::GetAllFiles(host.userDataDir, &after);
    EXPECT_EQ(after.size(), before.size());
}

TEST_F(EventServerMethodsTest, GuideAndDitherAnswerOnceTheControllerAccepts)
{
    // Equipment missing: the operation ends at once, and its outcome may come before the reply.
    host.cameraConnected = false;
    // The 1 after the settle object is the recalibrate flag given as an integer. Reply is not used
    // because the test needs the event as well as the answer. The missing equipment is reported in
    // SettleDone with status 1, while the reply is still result 0: it says only that the
    // controller accepted the request.
    ASSERT_TRUE(client->Send(std::string(R"({"method":"guide","params":[)") + SETTLE + R"(,1],"id":1})" + "\n"));
    std::string done = client->WaitFor("SettleDone");
    EXPECT_NE(done.find(R"("Status":1,"Error":"all equipment must be connected first")"), std::string::npos) << done;
    EXPECT_EQ(client->WaitFor("jsonrpc"), Expected(R"("result":0)"));

    // A dither while a guide is settling is refused with the running operation named.
    host.cameraConnected = true;
    // With capture active and the guider already guiding, an accepted guide request goes straight
    // to settling. The dither that follows needs exactly that state, so it is checked before the
    // dither is sent.
    host.captureActive = true;
    host.guiderState = FakeHost::STATE_GUIDING;
    EXPECT_EQ(Reply(std::string(R"({"method":"guide","params":[)") + SETTLE + R"(],"id":1})"),
              Expected(R"("result":0)"));
    EXPECT_EQ(QorController::State(), QorController::STATE_SETTLE_WAIT);
    EXPECT_EQ(Reply(std::string(R"({"method":"dither","params":[1,false,)") + SETTLE + R"(],"id":1})"),
              Expected(R"("error":{"code":1,"message":"Cannot initiate dither while guide is in progress"})"));
    // The dither's parameters are valid, so its refusal comes from the busy controller. An amount
    // of 1 with raOnly false would have been recorded as Dither(1.00,0), and its absence shows
    // that the host was never asked.
    EXPECT_FALSE(host.Called("Dither(1.00,0)"));
}

TEST_F(EventServerMethodsTest, AMissingPartOfTheProgramIsSaidPlainly)
{
    SetServerHost(nullptr); // the program's own host, with no frame at all
    EXPECT_EQ(Reply(R"({"method":"loop","id":1})"),
              Expected(R"("error":{"code":1,"message":"main frame not available"})"));
    // A state query still has an answer without a frame, so it returns "Stopped", whereas loop and
    // set_profile, which need a part that is absent, return code 1.
    EXPECT_EQ(Reply(R"({"method":"get_app_state","id":1})"), Expected(R"("result":"Stopped")"));
    EXPECT_EQ(Reply(R"({"method":"set_profile","params":[1],"id":1})"),
              Expected(R"("error":{"code":1,"message":"internal error"})"));
}
