// The automation telescope against a fake driver registered in process.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/configstore.h"
#include "mounts/fake_telescope.h"
#include "mounts/mount_fakes.h"
#include "mounts/scope_ascom.h"
#include "support/message_box_answerer.h"

using namespace qortest;

namespace {

// Runs the automation telescope against a fake driver object that the test both scripts and
// inspects. The fixture installs a manual clock, the driver platform and the driver's
// registration; Connect then goes through the mount factory by display name, as a user's choice
// would. Calls travel from the telescope through the dispatch interface into the fake, which
// records them with their arguments. Waiting is measured on the manual clock, so pulse lengths,
// timeouts and slews that begin in mid-pulse can be checked to the millisecond. The last test
// joins the driver to a simulated sky and closes the guiding loop.
const wchar_t *const PROGID = L"Fake.Telescope";
// The description registered in SetUp with " (ASCOM)" added. The two texts must stay in step, or
// the factory's telescope finds no driver.
const char *const CHOICE = "Fake Telescope Driver (ASCOM)";

class ScopeAscomTest : public MountTest
{
protected:
    void SetUp() override
    {
        MountTest::SetUp();
        qor::SetClock(&clock);
        driver = new FakeTelescope();
        // This reference keeps the driver alive for the whole test, so the raw `driver` pointer
        // stays valid after a telescope has let go of it.
        holder = am::DispatchPtr(driver);
        // Provides the device profile that driver listing depends on; without it the list is
        // empty.
        am::InstallDriverPlatform();
        RegisterFakeDriver(L"Telescope", PROGID, L"Fake Telescope Driver", driver);
        list = ScopeASCOM::EnumAscomScopes();
    }
    void TearDown() override
    {
        // The telescope goes first, while its driver, the registry and the clock are all still
        // there.
        scope.reset();
        am::ResetRegistry();
        qor::SetClock(nullptr);
        MountTest::TearDown();
    }
    // A connected telescope for the choice; the boxes shown on the way are kept.
    bool Connect(const wxString &choice = CHOICE)
    {
        scope.reset(static_cast<ScopeASCOM *>(ScopeFactory(choice)));
        if (!scope)
            return true;
        return scope->Connect();
    }
    // Calls since the last ClearCalls.
    std::vector<FakeAutomationObject::Call> Pulses() { return driver->Calls(L"PulseGuide"); }

    qor::ManualClock clock;
    FakeTelescope *driver = nullptr;
    am::DispatchPtr holder;
    wxArrayString list;
    std::unique_ptr<ScopeASCOM> scope;
    // Catches message boxes for the whole test, so that a failed connect cannot wait for a user.
    MessageBoxAnswerer boxes;
};

TEST_F(ScopeAscomTest, ListsRegisteredDriversAfterTheChooserEntry)
{
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], "ASCOM Telescope Chooser");
    EXPECT_EQ(list[1], CHOICE);
    // Registered drivers are offered both as the main mount and as the auxiliary one.
    EXPECT_NE(ScopeList().Index(CHOICE), wxNOT_FOUND);
    EXPECT_NE(AuxScopeList().Index(CHOICE), wxNOT_FOUND);

    // Without the device profile there is nothing to list, not even the chooser.
    am::ResetRegistry();
    EXPECT_TRUE(ScopeASCOM::EnumAscomScopes().empty());
    EXPECT_TRUE(ReadDebugLog().Contains("ASCOM Camera: could not instantiate ASCOM profile class "
                                        "ASCOM.Utilities.Profile. Is ASCOM installed?"));
}

TEST_F(ScopeAscomTest, ConnectsReadsPositionAndDisconnects)
{
    ASSERT_FALSE(Connect());
    EXPECT_TRUE(boxes.messages.empty());
    EXPECT_TRUE(scope->IsConnected());
    EXPECT_EQ(scope->Name(), "Fake Mount");
    EXPECT_EQ(frame.LastStatus(0), "Fake Mount connected");
    auto puts = driver->Calls(L"Connected");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].flags, am::DISPATCH_PROPERTYPUT);
    EXPECT_EQ(puts[0].args[0].vt, am::VT_BOOL);
    // Automation's true is -1, with all bits set, not 1.
    EXPECT_EQ(puts[0].args[0].boolVal, -1);

    // The driver reports degrees. GetDeclination converts 30 to about 0.5236 radians, while
    // GetCoordinates below hands the 30.0 on unchanged.
    EXPECT_NEAR(scope->GetDeclination(), 30.0 * M_PI / 180.0, 1e-12);
    double ra = 0, dec = 0, st = 0;
    ASSERT_FALSE(scope->GetCoordinates(&ra, &dec, &st));
    EXPECT_EQ(ra, 5.5);
    EXPECT_EQ(dec, 30.0);
    EXPECT_EQ(st, 7.25);
    double raRate = 0, decRate = 0;
    ASSERT_FALSE(scope->GetGuideRates(&raRate, &decRate));
    EXPECT_EQ(raRate, 0.0042);
    EXPECT_EQ(decRate, 0.0021);
    double lat = 0, lon = 0;
    ASSERT_FALSE(scope->GetSiteLatLong(&lat, &lon));
    EXPECT_EQ(lat, 48.1);
    EXPECT_EQ(lon, 11.6);
    EXPECT_TRUE(scope->CanSlew());
    EXPECT_TRUE(scope->CanPulseGuide());
    ASSERT_FALSE(scope->SlewToCoordinates(6.0, -12.5));
    auto slew = driver->Calls(L"SlewToCoordinates");
    ASSERT_EQ(slew.size(), 1u);
    // Right ascension comes first, then declination, both without conversion.
    EXPECT_EQ(slew[0].args[0].dblVal, 6.0);
    EXPECT_EQ(slew[0].args[1].dblVal, -12.5);
    EXPECT_FALSE(scope->Slewing());
    // The clock time from which the driver reports a slew. Time 0 is already reached, so it is
    // slewing now.
    driver->slewingFrom = 0;
    EXPECT_TRUE(scope->Slewing());

    // 0 is east and 1 is west; the 2, which is neither, must become "unknown" rather than one of
    // the sides.
    for (auto [value, side] : {std::pair{0, PIER_SIDE_EAST}, {1, PIER_SIDE_WEST}, {2, PIER_SIDE_UNKNOWN}})
    {
        driver->SetValue(L"SideOfPier", am::Variant::I2(short(value)));
        EXPECT_EQ(scope->SideOfPier(), side) << value;
    }

    EXPECT_FALSE(scope->Disconnect());
    EXPECT_FALSE(scope->IsConnected());
    EXPECT_EQ(driver->Value(L"Connected").boolVal, VARIANT_FALSE);
}

TEST_F(ScopeAscomTest, QueriesOfATelescopeNeverConnectedFailAndSayWhy)
{
    scope.reset(static_cast<ScopeASCOM *>(ScopeFactory(CHOICE)));
    ASSERT_NE(scope, nullptr);
    // Marker values, checked at the end to show that a failed query writes nothing.
    double a = 1, b = 2, c = 3;
    struct Case
    {
        const char *log;
        // Wraps the query; as with the telescope's other calls, true means failure.
        std::function<bool()> failed;
    };
    const std::vector<Case> cases = {
        {"cannot get site latitude/longitude when not connected", [&] { return scope->GetSiteLatLong(&a, &b); }},
        {"cannot get coordinates when not connected", [&] { return scope->GetCoordinates(&a, &b, &c); }},
        {"cannot get guide rates when not connected", [&] { return scope->GetGuideRates(&a, &b); }},
        {"cannot slew when not connected", [&] { return scope->SlewToCoordinates(1.0, 2.0); }},
    };
    for (const Case &q : cases)
    {
        EXPECT_TRUE(q.failed()) << q.log;
        EXPECT_TRUE(ReadDebugLog().Contains(wxString("ASCOM Scope: ") + q.log)) << q.log;
    }
    // Nothing was written into the caller's values, and the driver was never asked.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_TRUE(driver->Calls(L"SiteLatitude").empty());
}

// Each round registers a driver that lacks one required member. Connecting has to stop there with
// exactly one box that names the problem, and leave the telescope disconnected.
TEST_F(ScopeAscomTest, ConnectFailuresExplainThemselves)
{
    struct Case
    {
        const wchar_t *missing;
        const char *box;
        const char *log;
    };
    for (const Case &c : {Case{L"Connected", "ASCOM driver problem -- cannot connect",
                               "Could not get the dispatch id for the Connected property"},
                          Case{L"Slewing", "ASCOM driver missing the Slewing property",
                               "Could not get the dispatch id for the Slewing property"},
                          Case{L"PulseGuide", "ASCOM driver missing the PulseGuide property",
                               "Could not get the dispatch id for the PulseGuide property"}})
    {
        FakeTelescope *broken = new FakeTelescope();
        // Holds the broken driver for this round, because the creation callback below keeps only a
        // raw pointer.
        am::DispatchPtr keep(broken);
        broken->Remove(c.missing);
        am::RegisterProgId(PROGID, [broken] {
            // Whoever creates the object receives a reference of its own and releases it later, so
            // one is added for each creation.
            broken->AddRef();
            return static_cast<am::IDispatch *>(broken);
        });
        boxes.messages.clear();
        EXPECT_TRUE(Connect());
        EXPECT_FALSE(scope->IsConnected());
        EXPECT_EQ(boxes.messages, std::vector<wxString>{c.box});
        EXPECT_TRUE(ReadDebugLog().Contains(c.log));
        scope.reset();
    }

    // The driver throws when asked to connect.
    RegisterFakeDriver(L"Telescope", PROGID, L"Fake Telescope Driver", driver);
    // From here on, using Connected raises an error with this source and text. The box shows them
    // as "(source) text".
    driver->Fail(L"Connected", L"Fake.Telescope", L"serial port busy");
    boxes.messages.clear();
    EXPECT_TRUE(Connect());
    EXPECT_EQ(boxes.messages,
              std::vector<wxString>{"ASCOM driver problem during connection: (Fake.Telescope) serial port busy"});
    EXPECT_FALSE(scope->IsConnected());

    // A name that no longer maps to a registered driver.
    boxes.messages.clear();
    EXPECT_TRUE(Connect("Gone Driver (ASCOM)"));
    EXPECT_EQ(boxes.messages, std::vector<wxString>{"Could not establish instance of Gone Driver (ASCOM)"});
}

TEST_F(ScopeAscomTest, ChooserPicksARegisteredDriverAndRemembersIt)
{
    std::wstring asked;
    // Stands in for the user's choice and notes what the chooser was given: the device type and
    // the driver chosen last time.
    am::SetChooserAnswer([&](const std::wstring &type, const std::wstring &previous) {
        asked = type + L"|" + previous;
        return std::wstring(PROGID);
    });
    pConfig->Global.SetString("/scope/ascom/ScopeID", "Old.Telescope");
    ASSERT_FALSE(Connect("ASCOM Telescope Chooser"));
    EXPECT_EQ(asked, L"Telescope|Old.Telescope");
    // The new choice replaces the old one, so it is what the chooser will be offered next time.
    EXPECT_EQ(pConfig->Global.GetString("/scope/ascom/ScopeID", ""), "Fake.Telescope");
    EXPECT_FALSE(scope->HasSetupDialog());
}

TEST_F(ScopeAscomTest, PulsesCarryDirectionAndDurationAndLastTheirFullLength)
{
    ASSERT_FALSE(Connect());
    for (GUIDE_DIRECTION dir : {NORTH, SOUTH, EAST, WEST})
    {
        driver->ClearCalls();
        int64_t start = qor::SteadyMs();
        EXPECT_EQ(scope->Guide(dir, 300), Mount::MOVE_OK);
        auto p = Pulses();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].args[0].vt, am::VT_I2);
        // The direction is sent as its plain enum value, so the order of GUIDE_DIRECTION is part
        // of what the driver relies on and must not change.
        EXPECT_EQ(p[0].args[0].iVal, int(dir));
        EXPECT_EQ(p[0].args[1].vt, am::VT_I4);
        EXPECT_EQ(p[0].args[1].lVal, 300);
        // The driver returned at once: the rest of the pulse and 10 ms are waited here.
        EXPECT_EQ(qor::SteadyMs() - start, 310);
    }
    // Now the driver itself uses up the pulse time. Nothing is left to wait for, so the total is
    // 250 ms without the extra 10.
    driver->pulseBlocks = true;
    int64_t start = qor::SteadyMs();
    EXPECT_EQ(scope->Guide(EAST, 250), Mount::MOVE_OK);
    EXPECT_EQ(qor::SteadyMs() - start, 250);
}

TEST_F(ScopeAscomTest, PulseThatNeverEndsTimesOutAndAStuckGeminiIsAbortedOnce)
{
    ASSERT_FALSE(Connect());
    driver->pulseBlocks = true;
    // The driver goes on reporting a pulse for far longer than Guide is willing to wait.
    driver->stuckMs = 1000000;
    EXPECT_EQ(scope->Guide(NORTH, 200), Mount::MOVE_ERROR);
    EXPECT_TRUE(ReadDebugLog().Contains("timeout exceeded waiting for guiding pulse to complete"));
    // The abort is kept for mounts whose name marks them as a Gemini; this one only times out.
    EXPECT_EQ(driver->aborts, 0);

    // The old telescope is released before the name changes, and the new connection then picks up
    // the Gemini name.
    scope.reset();
    driver->SetValue(L"Name", am::Variant::Str(L"Gemini Telescope .NET"));
    ASSERT_FALSE(Connect());
    // Clears the stuck pulse left by the first half; otherwise the driver would already be guiding
    // when the next pulse starts.
    driver->guidingUntil = 0;
    EXPECT_EQ(scope->Guide(NORTH, 200), Mount::MOVE_ERROR);
    // The abort does not rescue the pulse: Guide still returns an error, and it aborts once rather
    // than on every poll.
    EXPECT_EQ(driver->aborts, 1);
}

TEST_F(ScopeAscomTest, SlewingStopsGuidingBeforeOrAfterThePulse)
{
    ASSERT_FALSE(Connect());
    // Slews are only acted on with this setting on.
    scope->SetStopGuidingOnSlew(true);
    driver->slewingFrom = 0;
    EXPECT_EQ(scope->Guide(WEST, 100), Mount::MOVE_STOP_GUIDING);
    // A slew already under way is noticed before the pulse, so nothing is sent.
    EXPECT_TRUE(Pulses().empty());
    ASSERT_FALSE(frame.alerts.empty());
    EXPECT_EQ(frame.alerts.back().text, "Guiding stopped: the scope started slewing.");

    // The slew begins while the mount still reports the pulse.
    driver->slewingFrom = qor::SteadyMs() + 150;
    driver->pulseBlocks = true;
    driver->stuckMs = 5000;
    EXPECT_EQ(scope->Guide(WEST, 100), Mount::MOVE_STOP_GUIDING);
    EXPECT_EQ(Pulses().size(), 1u);
}

TEST_F(ScopeAscomTest, DriverErrorsGiveTheirTextsAndLeaveTheMountUsable)
{
    ASSERT_FALSE(Connect());
    driver->Fail(L"PulseGuide", L"Fake.Telescope", L"mount parked");
    EXPECT_EQ(scope->Guide(SOUTH, 100), Mount::MOVE_ERROR);
    EXPECT_TRUE(ReadDebugLog().Contains("ASCOM Scope: pulseguide command failed: (Fake.Telescope) mount parked"));
    // One failed pulse must not be taken to mean that the mount cannot pulse guide; the next one
    // works without a reconnect.
    EXPECT_TRUE(scope->CanPulseGuide());
    driver->Recover(L"PulseGuide");
    EXPECT_EQ(scope->Guide(SOUTH, 100), Mount::MOVE_OK);

    // A failed declination read falls back and stops asking until the next connect.
    driver->Fail(L"Declination", L"Fake.Telescope", L"no position");
    EXPECT_EQ(scope->GetDeclination(), 0.0);
    driver->Recover(L"Declination");
    size_t reads = driver->Calls(L"Declination").size();
    // The driver could answer with 30 degrees again, so both the 0.0 and the unchanged number of
    // reads show that it is no longer asked.
    EXPECT_EQ(scope->GetDeclination(), 0.0);
    EXPECT_EQ(driver->Calls(L"Declination").size(), reads);

    // A refused disconnect still leaves the mount disconnected.
    driver->Fail(L"Connected", L"Fake.Telescope", L"busy");
    // The failure is returned and shown as an alert, yet the telescope's own state is disconnected
    // all the same.
    EXPECT_TRUE(scope->Disconnect());
    EXPECT_FALSE(scope->IsConnected());
    EXPECT_EQ(frame.alerts.back().text, "ASCOM driver problem during disconnect");
}

// Unlike a driver without a PulseGuide member, one that merely reports that it cannot pulse guide
// still connects. The refusal comes with the pulse, before the driver is called.
TEST_F(ScopeAscomTest, MountThatCannotPulseGuideConnectsButRefusesPulses)
{
    driver->SetValue(L"CanPulseGuide", am::Variant::Bool(false));
    ASSERT_FALSE(Connect());
    EXPECT_FALSE(scope->CanPulseGuide());
    EXPECT_EQ(scope->Guide(NORTH, 100), Mount::MOVE_ERROR);
    EXPECT_TRUE(Pulses().empty());
    EXPECT_EQ(frame.alerts.back().text, "ASCOM driver does not support PulseGuide");
}

TEST_F(ScopeAscomTest, CalibratesAndGuidesThroughTheDriver)
{
    SimulatedSky sky;
    sky.raAngle = 0.3;
    sky.decAngle = 0.3 + M_PI / 2;
    // Closes the loop: each pulse the driver receives moves the simulated star. The callback
    // refers to the local `sky`, so no pulse may be sent after this test's body ends.
    driver->onPulse = [&](GUIDE_DIRECTION dir, int ms) { sky.Apply(dir, ms); };
    // At declination 0 the cosine is 1, so the calibrated RA rate can be compared directly with
    // the sky's.
    driver->SetValue(L"Declination", am::Variant::R8(0.0));
    ASSERT_FALSE(Connect());
    pMount = scope.get();
    pPointingSource = scope.get();

    ASSERT_FALSE(scope->BeginCalibration(sky.star));
    int frames = 0;
    // The star's position is fed back after each step. The limit of 400 frames ends a calibration
    // that never finishes, and the assertion after the loop reports it.
    while (!scope->IsCalibrated() && frames++ < 400)
        ASSERT_FALSE(scope->UpdateCalibrationState(sky.star));
    ASSERT_TRUE(scope->IsCalibrated());
    EXPECT_NEAR(scope->GetXAngle(), 0.3, 1e-6);
    EXPECT_NEAR(scope->GetXRate(), sky.raRate, 1e-9);

    // A drift of the star is guided back towards the lock position.
    Point lock = sky.star;
    // The star moves 3 right and 2 down in value, about 3.6 pixels from the lock position.
    sky.star.SetXY(lock.X + 3.0, lock.Y - 2.0);
    double before = sky.star.Distance(lock);
    driver->ClearCalls();
    // Move takes the star's offset from the lock position, not its place in the frame. One move
    // only has to bring the star closer, not all the way back.
    EXPECT_EQ(scope->Move(Point(sky.star.X - lock.X, sky.star.Y - lock.Y)), Mount::MOVE_OK);
    EXPECT_FALSE(Pulses().empty());
    EXPECT_LT(sky.star.Distance(lock), before);
}

} // namespace
