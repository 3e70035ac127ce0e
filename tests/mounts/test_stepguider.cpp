// The AO base: its travel, the bumps of the telescope behind it, centring, its settings, its
// choices and its settings page, with a fake AO whose steps are recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>

#include "core/clock.h"
#include "core/configstore.h"
#include "mounts/mount_fakes.h"
#include "mounts/stepguider.h"
#include "mounts/stepguider_simulator.h"
#include "mounts/stepguider_sxao.h"

using namespace qortest;

namespace {

// Drives the step guider base class through a fixture that installs a manual clock, a fake AO as
// the guiding mount and, for the bump tests, a fake telescope as the secondary mount. A test puts
// the AO somewhere, by real moves or by writing its offsets, then runs guide frames or calls a
// setter. The results are read from the AO, from the steps it recorded and from what the fake
// frame collected: graph limits, positions, bumps, alerts and secondary moves. A telescope has to
// be attached and the AO calibrated before a frame can start a bump. Methods under test that
// return a bool give true for failure.
struct AoStep
{
    GUIDE_DIRECTION direction;
    int steps;
};

// A base class with almost nothing added: the travel is 45 steps in all four directions, and a
// step succeeds unless a test sets the failure flag. Position keeping, limits, smoothing and bumps
// are therefore those of StepGuider itself.
class TestAo : public StepGuider
{
public:
    TestAo() { m_Name = "Test AO"; }
    bool Step(GUIDE_DIRECTION direction, int steps) override
    {
        // A refused step is not recorded, so the list holds successful steps only.
        if (fail)
            return true;
        steps_.push_back({direction, steps});
        return false;
    }
    int MaxPosition(GUIDE_DIRECTION) const override { return 45; }
    // Writes the offsets directly, without going through Step. Nothing is recorded and no limit is
    // applied, so a test can start from an exact position.
    void SetPosition(int x, int y)
    {
        m_xOffset = x;
        m_yOffset = y;
    }

    std::vector<AoStep> steps_;
    bool fail = false;
};

// Sets up and takes down the globals that the mounts use. The clock, the AO and the telescope
// belong to the fixture, while the globals hold plain pointers to them.
class StepGuiderTest : public MountTest
{
protected:
    void SetUp() override
    {
        MountTest::SetUp();
        qor::SetClock(&clock);
        ao = std::make_unique<TestAo>();
        // The AO has to be connected before it becomes the mount. An ASSERT here ends SetUp, and
        // GoogleTest then skips the test body.
        ASSERT_FALSE(ao->Connect());
        pMount = ao.get();
    }
    void TearDown() override
    {
        // The global pointers are cleared before the objects they point to are destroyed, so
        // nothing can reach a deleted mount. The clock is uninstalled here as well, because it is
        // a member that dies with the fixture.
        pMount = nullptr;
        pSecondaryMount = nullptr;
        ao.reset();
        scope.reset();
        qor::SetClock(nullptr);
        MountTest::TearDown();
    }
    // A connected telescope behind the AO and an AO calibration of 0.1 px per step along the
    // camera axes.
    void WithTelescope()
    {
        scope = std::make_unique<TestScope>();
        ASSERT_FALSE(scope->Connect());
        pSecondaryMount = scope.get();
        // The angles 0 and 90 degrees line up the AO axes with the camera axes, so expected
        // vectors can be worked out by hand. A test that needs other rates calibrates again after
        // this call.
        ASSERT_FALSE(ao->SetCalibration(0.0, M_PI / 2, 0.1, 0.1, 0.0, PIER_SIDE_UNKNOWN));
    }
    // One guide frame with the star on the lock position: the AO does not step, but the bump
    // logic runs.
    void Frame(bool normal = true) { EXPECT_EQ(ao->Move(Point(0.0, 0.0), normal), Mount::MOVE_OK); }

    qor::ManualClock clock;
    std::unique_ptr<TestAo> ao;
    std::unique_ptr<TestScope> scope;
};

TEST_F(StepGuiderTest, MovesStayOneStepInsideTheTravel)
{
    MoveResultInfo info;
    // From 40 a request for 10 would end at 50. The reachable end is 45 - 1 = 44, so 4 steps are
    // made and the move is marked as limited.
    ao->SetPosition(40, 0);
    EXPECT_EQ(ao->Move(RIGHT, 10, true, &info), Mount::MOVE_OK);
    EXPECT_EQ(info.amountMoved, 4);
    EXPECT_TRUE(info.limited);
    EXPECT_EQ(ao->GetAoPos(), wxPoint(44, 0));

    EXPECT_EQ(ao->Move(RIGHT, 1, true, &info), Mount::MOVE_OK);
    EXPECT_EQ(info.amountMoved, 0);
    EXPECT_TRUE(info.limited);
    // Still one entry: the second move had no room left and never reached Step. A limited move of
    // zero steps counts as a success, not as an error.
    ASSERT_EQ(ao->steps_.size(), 1u);
    EXPECT_EQ(ao->steps_[0].direction, RIGHT);

    // The last reachable position, 44 of a travel of 45, is the limit; only on its own side.
    struct LimitCase
    {
        int x, y;
        GUIDE_DIRECTION direction;
        bool atLimit;
    } limits[] = {{44, 0, RIGHT, true}, {44, 0, LEFT, false}, {43, 0, RIGHT, false}, {0, -44, DOWN, true},
                  {0, -44, UP, false},  {-44, 0, LEFT, true}};
    for (const LimitCase &c : limits)
    {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " dir " << int(c.direction));
        ao->SetPosition(c.x, c.y);
        // The result starts as the opposite of what is expected, so a call that returned success
        // without writing it would fail the test.
        bool atLimit = !c.atLimit;
        EXPECT_FALSE(ao->IsAtLimit(c.direction, &atLimit));
        EXPECT_EQ(atLimit, c.atLimit);
    }
    ao->SetPosition(44, 0);

    // A failed step leaves the position as it was.
    ao->fail = true;
    // From y = 0 there is ample room downwards, so the error can only come from the failed step.
    EXPECT_EQ(ao->Move(DOWN, 3, true, &info), Mount::MOVE_ERROR);
    EXPECT_EQ(info.amountMoved, 0);
    EXPECT_EQ(ao->GetAoPos(), wxPoint(44, 0));
    ao->fail = false;

    EXPECT_EQ(ao->Move(GUIDE_DIRECTION(7), 3, true, &info), Mount::MOVE_ERROR);
    EXPECT_TRUE(ReadDebugLog().Contains("StepGuider::Move(): invalid direction"));

    // Guide output off: nothing moves and the requested steps are reported.
    ao->SetGuidingEnabled(false);
    EXPECT_EQ(ao->Move(LEFT, 6, true, &info), Mount::MOVE_OK);
    EXPECT_EQ(info.amountMoved, 6);
    EXPECT_EQ(ao->GetAoPos(), wxPoint(44, 0));
}

TEST_F(StepGuiderTest, BumpLimitsFollowTheBumpPercentage)
{
    // The figures fit whole-number division on a travel of 45. For 80 percent the bump limit is 45
    // * 80 / 100 = 36 and the far limit lies halfway to the end, (45 + 36) / 2 = 40. For 1 percent
    // they are 0 and 22. The centre radius is 9 whatever the percentage.
    struct Case
    {
        int percentage, bump, far, radius;
    } cases[] = {{80, 36, 40, 9}, {1, 0, 22, 9}, {50, 22, 33, 9}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.percentage);
        // Cleared for each case, so that the size check below proves one graph update per call.
        frame.aoLimits.clear();
        EXPECT_FALSE(ao->SetBumpPercentage(c.percentage, true));
        EXPECT_EQ(ao->XBumpLimit(), c.bump);
        EXPECT_EQ(ao->YBumpLimit(), c.bump);
        EXPECT_EQ(ao->XFarLimit(), c.far);
        EXPECT_EQ(ao->YFarLimit(), c.far);
        EXPECT_EQ(ao->BumpCenterRadius(), c.radius);
        ASSERT_EQ(frame.aoLimits.size(), 1u);
        EXPECT_EQ(frame.aoLimits[0], (std::array<int, 4>{45, 45, c.bump, c.bump}));
    }
    // Without the graph update nothing is recomputed.
    EXPECT_FALSE(ao->SetBumpPercentage(80, false));
    // 22 is left over from the last case, 50 percent. Had the limits been recomputed for 80
    // percent, this would be 36.
    EXPECT_EQ(ao->XBumpLimit(), 22);

    frame.aoLimits.clear();
    EXPECT_FALSE(ao->Disconnect());
    // Disconnecting sends zero limits, which takes the old travel and bump lines off the graph.
    EXPECT_EQ(frame.aoLimits.back(), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(StepGuiderTest, BumpsStartGrowAndEndOnTheSmoothedPosition)
{
    WithTelescope();
    MoveResultInfo info;
    // 37 is chosen to lie just past the bump limit of 36 but short of the far limit of 40, so the
    // weight first grows at its slow rate.
    ao->Move(RIGHT, 37, true, &info);

    // First frame outside: the bump starts and is sent at its base size, toward the centre.
    Frame();
    EXPECT_TRUE(ao->BumpInProgress());
    EXPECT_DOUBLE_EQ(ao->BumpWeight(), 1.0);
    ASSERT_EQ(frame.secondaryMoves.size(), 1u);
    EXPECT_EQ(frame.secondaryMoves[0].mount, scope.get());
    EXPECT_FALSE(frame.secondaryMoves[0].normalMove);
    Point expected;
    // Only the direction of this vector counts, since it is divided by its length below. The
    // bump's own length is one step per cycle at 0.1 px per step, that is 0.1 px.
    ASSERT_FALSE(ao->MountToCamera(Point(-0.1 * 37, 0.0), expected));
    double len = expected.Distance();
    EXPECT_NEAR(frame.secondaryMoves[0].vector.X, 0.1 * expected.X / len, 1e-9);
    EXPECT_NEAR(frame.secondaryMoves[0].vector.Y, 0.1 * expected.Y / len, 1e-9);

    Frame();
    // Between the bump limit and the far limit the weight gains a sixth per frame, and the bump
    // sent is longer by the same factor.
    EXPECT_NEAR(ao->BumpWeight(), 1.0 + 1.0 / 6.0, 1e-12);
    EXPECT_NEAR(frame.secondaryMoves[1].vector.Distance(), 0.1 * (1.0 + 1.0 / 6.0), 1e-9);

    // 37 + 4 = 41 is past the far limit of 40, where the weight gains a whole 1.0 per frame
    // instead of a sixth.
    ao->Move(RIGHT, 4, true, &info); // beyond the far limit
    Frame();
    EXPECT_NEAR(ao->BumpWeight(), 2.0 + 1.0 / 6.0, 1e-12);

    // A busy telescope gets no new bump, but the bump goes on.
    scope->IncrementRequestCount();
    size_t sent = frame.secondaryMoves.size();
    Frame();
    EXPECT_EQ(frame.secondaryMoves.size(), sent);
    EXPECT_TRUE(ao->BumpInProgress());
    scope->DecrementRequestCount();

    // Back at the centre: the weight halves down to 1.0 and the bump ends only once the
    // smoothed position is inside the centre radius.
    ao->Move(LEFT, 41, true, &info);
    ASSERT_EQ(ao->GetAoPos(), wxPoint(0, 0));
    Frame();
    EXPECT_NEAR(ao->BumpWeight(), (3.0 + 1.0 / 6.0) / 2.0, 1e-12);
    Frame();
    // Half of about 1.583 would be 0.79, so the weight is held at its floor of 1.0.
    EXPECT_DOUBLE_EQ(ao->BumpWeight(), 1.0);
    int frames = 0;
    // The AO already stands at 0, but the smoothed x lags behind: about 21.8 here, then 16.4,
    // 12.3, 9.2 and 6.9. The bump thus ends on the fourth pass, the first value within the radius
    // of 9. The cap of 20 frames keeps a bump that never ends from hanging the test.
    while (ao->BumpInProgress() && frames < 20)
    {
        const Point s = ao->SmoothedPosition();
        EXPECT_GT(s.X * s.X + s.Y * s.Y, 81.0) << "still bumping inside the centre radius";
        Frame();
        ++frames;
    }
    EXPECT_FALSE(ao->BumpInProgress());
    const Point s = ao->SmoothedPosition();
    EXPECT_LE(s.X * s.X + s.Y * s.Y, 81.0);
    ASSERT_FALSE(frame.aoBumps.empty());
    // An invalid point is how the graph learns that no bump is in progress any more.
    EXPECT_FALSE(frame.aoBumps.back().IsValid());
    EXPECT_EQ(frame.aoPositions.back().x, 0);
}

TEST_F(StepGuiderTest, TheSmoothedPositionGoesAQuarterOfTheWayEachFrame)
{
    // Positions the AO holds on successive frames; the first frame takes the position as it is.
    const wxPoint positions[] = {{4, -8}, {12, 0}, {12, 0}, {-20, 16}, {0, 0}};
    // A second, independent calculation of the filter. For x it gives 4, then 4 + (12 - 4) / 4 =
    // 6, then 7.5, then 0.625. The second round would go wrong at once if the old average survived
    // the end of guiding.
    double sx = 0.0, sy = 0.0;
    bool valid = false;
    for (int round = 0; round < 2; ++round)
    {
        for (const wxPoint &p : positions)
        {
            SCOPED_TRACE(::testing::Message() << "round " << round << " at " << p.x << "," << p.y);
            ao->SetPosition(p.x, p.y);
            if (valid)
            {
                sx += (p.x - sx) / 4.0;
                sy += (p.y - sy) / 4.0;
            }
            else
            {
                sx = p.x;
                sy = p.y;
                valid = true;
            }
            Frame();
            ASSERT_FALSE(frame.aoPositions.empty());
            EXPECT_EQ(frame.aoPositions.back().x, p.x);
            EXPECT_EQ(frame.aoPositions.back().y, p.y);
            EXPECT_NEAR(frame.aoPositions.back().smoothed.X, sx, 1e-12);
            EXPECT_NEAR(frame.aoPositions.back().smoothed.Y, sy, 1e-12);
        }
        // Once guiding ceases the next frame starts the smoothing afresh.
        EXPECT_FALSE(ao->GuidingCeases());
        valid = false;
    }
}

TEST_F(StepGuiderTest, ABumpPointsBackToTheCentreOnBothAxesAtEachAxisRate)
{
    WithTelescope();
    // The camera axes are the AO axes here, with y moving the star twice as far per step as x.
    ASSERT_FALSE(ao->SetCalibration(0.0, M_PI / 2, 0.1, 0.2, 0.0, PIER_SIDE_UNKNOWN));
    struct Case
    {
        int x, y;
    } cases[] = {{30, -40}, {-40, 30}, {-38, -38}, {41, 2}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        // Ends the bump of the previous case and drops its smoothed position. Each case then
        // starts a fresh bump at weight 1.0, which the expected lengths below rely on.
        EXPECT_FALSE(ao->GuidingCeases());
        ao->SetPosition(c.x, c.y);
        frame.secondaryMoves.clear();
        Frame();
        ASSERT_TRUE(ao->BumpInProgress());
        ASSERT_EQ(frame.secondaryMoves.size(), 1u);
        const Point bump = frame.secondaryMoves[0].vector;
        // The telescope takes the star the way the AO would have to step back to its centre, in
        // pixels (-0.1 x, -0.2 y) on these axes; each axis of the unit vector is then scaled by
        // the pixels one AO step of that axis moves the star.
        const double toX = -0.1 * c.x, toY = -0.2 * c.y;
        const double len = std::hypot(toX, toY);
        EXPECT_LT(bump.X * c.x, 0.0);
        EXPECT_LT(bump.Y * c.y, 0.0);
        EXPECT_NEAR(bump.X, 0.1 * toX / len, 1e-9);
        EXPECT_NEAR(bump.Y, 0.2 * toY / len, 1e-9);
    }
    // Guiding ceasing ends the bump and lets its weight fall back.
    Frame();
    EXPECT_GT(ao->BumpWeight(), 1.0);
    EXPECT_FALSE(ao->GuidingCeases());
    EXPECT_FALSE(ao->BumpInProgress());
    EXPECT_DOUBLE_EQ(ao->BumpWeight(), 1.0);
    EXPECT_FALSE(ao->SmoothedPosition().IsValid());
    ASSERT_FALSE(frame.aoBumps.empty());
    EXPECT_FALSE(frame.aoBumps.back().IsValid());
}

TEST_F(StepGuiderTest, ASlowBumpAlertsOncePerBump)
{
    WithTelescope();
    MoveResultInfo info;
    ao->Move(UP, 38, true, &info);
    Frame();
    ASSERT_TRUE(ao->BumpInProgress());
    // The clock is manual, so the bump's age is exactly what is added here. At 240 s there is no
    // alert yet; one more second brings it, and the further frame shows that it is not repeated.
    clock.Advance(240 * 1000);
    Frame();
    EXPECT_TRUE(frame.alerts.empty());
    clock.Advance(1000);
    Frame();
    Frame();
    ASSERT_EQ(frame.alerts.size(), 1u);
    EXPECT_TRUE(frame.alerts[0].text.StartsWith("A mount \"bump\" was needed"));

    // A new bump may alert again.
    EXPECT_FALSE(ao->GuidingCeases());
    // Guiding ceasing has centred the AO, so the same 38 steps upwards fit again and start a
    // second bump, whose age counts from its own first frame.
    EXPECT_EQ(ao->GetAoPos(), wxPoint(0, 0));
    ao->Move(UP, 38, true, &info);
    Frame();
    clock.Advance(241 * 1000);
    Frame();
    EXPECT_EQ(frame.alerts.size(), 2u);
}

TEST_F(StepGuiderTest, NoBumpWithoutATelescopeOrOutsideNormalMoves)
{
    MoveResultInfo info;
    // Calibrated and at 40, well past the bump limit, so the absent telescope is the only thing
    // that holds the bump back.
    ASSERT_FALSE(ao->SetCalibration(0.0, M_PI / 2, 0.1, 0.1, 0.0, PIER_SIDE_UNKNOWN));
    ao->Move(RIGHT, 40, true, &info);
    Frame();
    EXPECT_FALSE(ao->BumpInProgress());

    WithTelescope();
    Frame(false);
    EXPECT_FALSE(ao->BumpInProgress());
    EXPECT_TRUE(frame.secondaryMoves.empty());
    // Both frames reached the graph: the position is reported even when the bump logic does not
    // act.
    EXPECT_EQ(frame.aoPositions.size(), 2u);
}

TEST_F(StepGuiderTest, CentringMovesYThenXAlsoWithGuideOutputOff)
{
    for (bool enabled : {true, false})
    {
        SCOPED_TRACE(enabled);
        ao->steps_.clear();
        ao->SetGuidingEnabled(enabled);
        // Up raises y and left lowers x, so (5, -7) needs 7 steps up and then 5 left. Centring has
        // to work with guide output off too, although an ordinary move then leaves the position
        // alone.
        ao->SetPosition(5, -7);
        EXPECT_FALSE(ao->GuidingCeases());
        ASSERT_EQ(ao->steps_.size(), 2u);
        EXPECT_EQ(ao->steps_[0].direction, UP);
        EXPECT_EQ(ao->steps_[0].steps, 7);
        EXPECT_EQ(ao->steps_[1].direction, LEFT);
        EXPECT_EQ(ao->steps_[1].steps, 5);
        EXPECT_EQ(ao->GetAoPos(), wxPoint(0, 0));
    }

    // With y = 2 the first step is downwards. It fails, so the position must stay as it was on
    // both axes.
    ao->SetPosition(-3, 2);
    ao->fail = true;
    EXPECT_TRUE(ao->MoveToCenter());
    EXPECT_TRUE(ReadDebugLog().Contains("MoveToCenter() failed to step DOWN"));
    EXPECT_EQ(ao->GetAoPos(), wxPoint(-3, 2));
}

TEST_F(StepGuiderTest, SettersStoreTheDefaultForABadValue)
{
    // One row per setting, with all values passed as double so that whole-number and fractional
    // settings share a table. The good value differs from the default, which makes the fall back
    // to the default visible.
    struct Case
    {
        std::function<bool(double)> set;
        std::function<double()> get;
        const char *key;
        double good, bad, fallback;
        const char *failure;
    } cases[] = {
        {[&](double v) { return ao->SetSamplesToAverage(int(v)); }, [&] { return double(ao->GetSamplesToAverage()); },
         "/stepguider/SamplesToAverage", 5, 0, 3, "invalid samplesToAverage"},
        {[&](double v) { return ao->SetBumpPercentage(int(v)); }, [&] { return double(ao->GetBumpPercentage()); },
         "/stepguider/BumpPercentage", 60, -4, 80, "invalid bumpPercentage"},
        {[&](double v) { return ao->SetBumpMaxStepsPerCycle(v); }, [&] { return ao->GetBumpMaxStepsPerCycle(); },
         "/stepguider/BumpMaxStepsPerCycle", 0.01, 0.0, 1.0, "invalid bumpStepsPerCycle"},
        {[&](double v) { return ao->SetCalibrationStepsPerIteration(int(v)); },
         [&] { return double(ao->GetCalibrationStepsPerIteration()); }, "/stepguider/CalibrationStepsPerIteration", 7,
         0, 4, "invalid calibrationStepsPerIteration"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(c.set(c.good));
        EXPECT_DOUBLE_EQ(c.get(), c.good);
        EXPECT_DOUBLE_EQ(pConfig->Profile.GetDouble(c.key, -1), c.good);
        // A bad value is reported as a failure but still changes things: the default replaces the
        // good value both in the AO and in the profile.
        EXPECT_TRUE(c.set(c.bad));
        EXPECT_DOUBLE_EQ(c.get(), c.fallback);
        EXPECT_DOUBLE_EQ(pConfig->Profile.GetDouble(c.key, -1), c.fallback);
        EXPECT_TRUE(ReadDebugLog().Contains(c.failure));
    }
    // A new AO reads them back.
    pConfig->Profile.SetInt("/stepguider/CalibrationStepsPerIteration", 6);
    // The constructor alone loads the settings; this AO is never connected.
    TestAo other;
    EXPECT_EQ(other.GetCalibrationStepsPerIteration(), 6);
    EXPECT_EQ(other.GetCalibrationStep(), 6);
}

TEST_F(StepGuiderTest, NamesAndSummaries)
{
    EXPECT_EQ(ao->GetMountClassName(), "stepguider");
    EXPECT_TRUE(ao->IsStepGuider());
    EXPECT_EQ(ao->GetCalibrationDistance(), 25.0);
    EXPECT_EQ(ao->GetAoMaxPos(), wxPoint(45, 45));
    // The three arrays run in parallel. The last direction is outside the enum and has to give a
    // question mark in both forms.
    const GUIDE_DIRECTION dirs[] = {NONE, UP, DOWN, RIGHT, LEFT, GUIDE_DIRECTION(7)};
    const char *names[] = {"None", "Up", "Down", "Right", "Left", "?"};
    const char *chars[] = {"-", "U", "D", "R", "L", "?"};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(ao->DirectionStr(dirs[i]), names[i]);
        EXPECT_EQ(ao->DirectionChar(dirs[i]), chars[i]);
    }
    EXPECT_TRUE(ao->GetSettingsSummary().EndsWith("Bump percentage = 80, Bump step = 1.00\n"));
    EXPECT_EQ(ao->CalibrationSettingsSummary(), "Calibration steps = 4, Samples to average = 3");
    EXPECT_FALSE(ao->ST4HasGuideOutput());
}

TEST_F(StepGuiderTest, ChoicesMakeTheirAo)
{
    wxArrayString list = StepGuiderList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], _("None"));
    EXPECT_EQ(list[1], "sxAO");
    EXPECT_EQ(list[2], "Simulator");

    // The factory hands over ownership, hence the unique_ptr. A null result would also fail the
    // cast check, so it covers both creation and type.
    std::unique_ptr<StepGuider> sx(StepGuiderFactory("sxAO"));
    EXPECT_NE(dynamic_cast<StepGuiderSxAO *>(sx.get()), nullptr);
    std::unique_ptr<StepGuider> sim(StepGuiderFactory("Simulator"));
    EXPECT_NE(dynamic_cast<StepGuiderSimulator *>(sim.get()), nullptr);
    EXPECT_EQ(StepGuiderFactory(_("None")), nullptr);
    EXPECT_EQ(StepGuiderFactory("Adaptive thing"), nullptr);
    // An empty choice gives no AO, like an unknown name, but leaves its own line in the debug log.
    EXPECT_EQ(StepGuiderFactory(""), nullptr);
    EXPECT_TRUE(ReadDebugLog().Contains("StepGuiderFactory called with choice.IsEmpty()"));
}

TEST_F(StepGuiderTest, SettingsPageLoadsAndStoresTheFourSettings)
{
    auto *top = new wxFrame(nullptr, wxID_ANY, "test");
    auto *page = new wxPanel(top);
    page->SetSizer(new wxBoxSizer(wxVERTICAL));
    ConfigDialogPane *pane = ao->GetConfigDialogPane(page);
    page->GetSizer()->Add(pane);
    pane->LoadValues();

    // The controls are looked up by window name, so renaming one on the settings page breaks this
    // test. The cast gives null for a missing window as well as for one of the wrong type.
    auto *cal = dynamic_cast<wxSpinCtrl *>(wxWindow::FindWindowByName("Cal_Steps", page));
    auto *samples = dynamic_cast<wxSpinCtrl *>(wxWindow::FindWindowByName("Samples_To_Average", page));
    auto *bump = dynamic_cast<wxSpinCtrl *>(wxWindow::FindWindowByName("Bump_Percentage", page));
    auto *step = dynamic_cast<wxSpinCtrlDouble *>(wxWindow::FindWindowByName("Bump_steps", page));
    ASSERT_TRUE(cal && samples && bump && step);
    EXPECT_EQ(cal->GetValue(), 4);
    EXPECT_EQ(samples->GetValue(), 3);
    EXPECT_EQ(bump->GetValue(), 80);
    EXPECT_DOUBLE_EQ(step->GetValue(), 1.0);
    EXPECT_EQ(cal->GetMax(), 10);
    EXPECT_EQ(samples->GetMax(), 9);
    EXPECT_EQ(bump->GetMax(), 99);
    EXPECT_DOUBLE_EQ(step->GetMin(), 0.01);

    cal->SetValue(6);
    samples->SetValue(0); // below what the setter takes: the default is stored
    bump->SetValue(50);
    step->SetValue(0.01);
    // Drops earlier updates, so the single entry expected below must come from storing the page.
    frame.aoLimits.clear();
    pane->UnloadValues();
    EXPECT_EQ(ao->GetCalibrationStepsPerIteration(), 6);
    EXPECT_EQ(ao->GetSamplesToAverage(), 3);
    EXPECT_EQ(ao->GetBumpPercentage(), 50);
    EXPECT_DOUBLE_EQ(ao->GetBumpMaxStepsPerCycle(), 0.01);
    // The bump limits reach the graph at once.
    ASSERT_EQ(frame.aoLimits.size(), 1u);
    EXPECT_EQ(frame.aoLimits[0], (std::array<int, 4>{45, 45, 22, 22}));
    // The frame owns the page, and the page owns its sizer with the pane in it, so this one delete
    // frees them all.
    delete top;
}

} // namespace
