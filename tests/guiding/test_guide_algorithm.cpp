// The guide algorithms' filtering, settings and thread safety.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "core/configstore.h"
#include "guiding/guide_algorithm_hysteresis.h"
#include "guiding/guide_algorithm_identity.h"
#include "guiding/guide_algorithm_lowpass.h"
#include "guiding/guide_algorithm_lowpass2.h"
#include "guiding/guide_algorithm_resistswitch.h"
#include "support/fixture.h"

namespace {

// Feeds fixed sequences of offsets to the guide algorithms and compares the returned moves, the
// stored profile keys and the debug log text with known values. For an algorithm with settings,
// construction itself already reads and writes keys, so some tests prepare the profile first.
// Results depend on earlier offsets, which makes the order of Result, Reset and setter calls part
// of each expectation. Log checks go through NewLog, which returns only text added since its
// previous call; a call whose result is dropped therefore marks a starting point. The last test
// runs steps on a second thread that shares the fixture's lock.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// The search resumes one character after the start of a match, not after its end, so overlapping
// matches count separately: "aa" is found twice in "aaa". The log phrases counted in these tests
// cannot overlap themselves, so a count is the number of times the phrase was logged.
int CountOf(const wxString &text, const wxString &what)
{
    int n = 0;
    for (size_t pos = text.find(what); pos != wxString::npos; pos = text.find(what, pos + 1))
        n++;
    return n;
}

class GuideAlgorithmTest : public qortest::QorTest
{
protected:
    // Every Owner made by one fixture carries the same m_lock, so algorithms built in one test
    // share a single lock. The thread test depends on this. The mount class becomes the first part
    // of the settings path.
    GuideAlgorithm::Owner Owner(const wxString &mountClass = "scope")
    {
        return GuideAlgorithm::Owner{nullptr, mountClass, m_lock};
    }

    // The fallback -999.0 equals none of the expected values, so a key that was never written
    // fails the comparison instead of passing by accident.
    double Stored(const wxString &key) { return pConfig->Profile.GetDouble(key, -999.0); }

    // Text the debug log gained since the last call.
    wxString NewLog()
    {
        // The whole log is read again each time and the part already seen is cut off by length.
        // This holds only while the log grows during a test: after a truncation m_logSeen would
        // point past the new text and hide it.
        wxString all = ReadDebugLog();
        wxString fresh = all.Mid(m_logSeen);
        m_logSeen = all.length();
        return fresh;
    }

    std::shared_ptr<GuideLock> m_lock = std::make_shared<GuideLock>();
    size_t m_logSeen = 0;
};

// Feeds inputs one by one and compares each result.
void ExpectResults(GuideAlgorithm &algo, const std::vector<std::pair<double, double>> &steps, double tol = 1e-9)
{
    // The algorithm is not reset here, so step n is checked against a history made of all earlier
    // inputs, including those given before the call. A mismatch does not stop the loop; later
    // steps build on what the algorithm really kept, so the first failing step is the one to look
    // at.
    for (size_t i = 0; i < steps.size(); i++)
        EXPECT_NEAR(algo.Result(steps[i].first), steps[i].second, tol) << "step " << i + 1;
}

} // namespace

TEST_F(GuideAlgorithmTest, TypesNamesAndSettingsPaths)
{
    struct Case
    {
        // A factory instead of a ready object, because the path depends on the owner and axis
        // given to the constructor, and those differ from row to row.
        std::function<GuideAlgorithm *(const GuideAlgorithm::Owner &, GuideAxis)> make;
        GuideAlgorithmType type;
        const char *mountClass;
        GuideAxis axis;
        const char *path;
        const char *axisText;
    };
    const Case cases[] = {
        {[](auto &o, GuideAxis a) { return new GuideAlgorithmIdentity(o, a); }, GUIDE_ALGORITHM_IDENTITY, "scope",
         GUIDE_X, "/scope/GuideAlgorithm/X/Identity", "RA"},
        {[](auto &o, GuideAxis a) { return new GuideAlgorithmHysteresis(o, a); }, GUIDE_ALGORITHM_HYSTERESIS,
         "stepguider", GUIDE_X, "/stepguider/GuideAlgorithm/X/Hysteresis", "RA"},
        {[](auto &o, GuideAxis a) { return new GuideAlgorithmLowpass(o, a); }, GUIDE_ALGORITHM_LOWPASS, "stepguider",
         GUIDE_Y, "/stepguider/GuideAlgorithm/Y/Lowpass", "DEC"},
        {[](auto &o, GuideAxis a) { return new GuideAlgorithmLowpass2(o, a); }, GUIDE_ALGORITHM_LOWPASS2, "scope",
         GUIDE_Y, "/scope/GuideAlgorithm/Y/Lowpass2", "DEC"},
        {[](auto &o, GuideAxis a) { return new GuideAlgorithmResistSwitch(o, a); }, GUIDE_ALGORITHM_RESIST_SWITCH,
         "scope", GUIDE_Y, "/scope/GuideAlgorithm/Y/ResistSwitch", "DEC"},
    };
    for (const Case &c : cases)
    {
        std::unique_ptr<GuideAlgorithm> algo(c.make(Owner(c.mountClass), c.axis));
        EXPECT_EQ(algo->Algorithm(), c.type);
        EXPECT_EQ(algo->GetConfigPath(), c.path);
        // The axis text follows the axis alone: GUIDE_X gives RA and GUIDE_Y gives DEC for the
        // scope and the stepguider alike, while the path keeps the letters X and Y.
        EXPECT_EQ(algo->GetAxis(), c.axisText);
    }

    // The two algorithms without settings say so with a bare line break.
    EXPECT_EQ(GuideAlgorithmIdentity(Owner(), GUIDE_X).GetSettingsSummary(), "\n");
    EXPECT_EQ(GuideAlgorithmLowpass2(Owner(), GUIDE_X).GetSettingsSummary(), "\n");
}

TEST_F(GuideAlgorithmTest, IdentityPassesEveryOffsetThroughSilently)
{
    GuideAlgorithmIdentity algo(Owner(), GUIDE_X);
    NewLog();
    // Compared with EXPECT_EQ and not with a tolerance, since an offset has to come back bit for
    // bit. The value 1e-6 shows that no minimum move is applied.
    for (double v : {0.03, -7.5, 0.0, 1e-6})
        EXPECT_EQ(algo.Result(v), v);
    algo.Reset();
    EXPECT_EQ(algo.Result(0.01), 0.01);
    EXPECT_FALSE(NewLog().Contains("Result()"));
}

TEST_F(GuideAlgorithmTest, AlgorithmsWithoutSettingsWriteNoKeys)
{
    GuideAlgorithmIdentity identity(Owner(), GUIDE_X);
    GuideAlgorithmLowpass2 lowpass2(Owner(), GUIDE_Y);
    EXPECT_FALSE(pConfig->Profile.HasEntry("/scope/GuideAlgorithm/X/Identity"));
    EXPECT_FALSE(pConfig->Profile.HasEntry("/scope/GuideAlgorithm/Y/Lowpass2"));
}

// ---- Hysteresis ---------------------------------------------------------------------------

TEST_F(GuideAlgorithmTest, HysteresisBlendsWithLastMoveAndSuppressesSmallOffsets)
{
    // The defaults in force are hysteresis 0.1, aggression 0.7 and minimum move 0.2. A move is
    // (0.9 * input + 0.1 * last move) * 0.7, where the last move is the previous result and not
    // the previous input. The first step has no last move, hence 0.9 * 0.7 = 0.63. Had the
    // suppressed 0.15 left the history alone, the fourth step would give 0.677 instead of 0.63.
    GuideAlgorithmHysteresis algo(Owner(), GUIDE_X);
    NewLog();
    ExpectResults(algo, {
                            {1.0, 0.63},
                            {1.0, 0.6741},                // (0.9 + 0.063) * 0.7
                            {0.15, 0.0},                  // below the minimum move: history becomes 0
                            {1.0, 0.63},                  // afresh
                            {-1.0, -0.5859},              // (0.9 * -1 + 0.063) * 0.7
                            {0.2, (0.18 - 0.05859) * 0.7}, // exactly the minimum move is not suppressed
                        });
    wxString log = NewLog();
    EXPECT_TRUE(log.Contains("GuideAlgorithmHysteresis::Result() returns 0.63 from input 1.00\n"));
    EXPECT_TRUE(log.Contains("GuideAlgorithmHysteresis::Result() returns 0.00 from input 0.15\n"));
    // One result line for each of the six inputs, so a suppressed offset is logged as well.
    EXPECT_EQ(CountOf(log, "GuideAlgorithmHysteresis::Result()"), 6);

    algo.Reset();
    EXPECT_NEAR(algo.Result(1.0), 0.63, 1e-12);
}

TEST_F(GuideAlgorithmTest, HysteresisSettersValidateStoreAndWriteTheirKeys)
{
    using H = GuideAlgorithmHysteresis;
    // The member pointers let one loop drive all three settings. The setters return true for a
    // refused value, and inForce then holds the default, not the value set before.
    struct Case
    {
        bool (H::*set)(double);
        double (H::*get)();
        double value;
        bool rejected;
        double inForce;
        const char *key;
        const char *errorLine;
    };
    const char *minMoveErr = "Error thrown from guide_algorithm_hysteresis:108->invalid minMove\n";
    const char *hystErr = "Error thrown from guide_algorithm_hysteresis:139->invalid hysteresis\n";
    const char *aggrErr = "Error thrown from guide_algorithm_hysteresis:170->invalid aggression\n";
    // The rows pin the edges of each range. Minimum move takes 0 and upwards but must be finite,
    // hysteresis takes 0 to 1 with both ends, and aggression takes 1 but not 0. NaN needs rows of
    // its own because each ordered comparison with it is false, so a check written as "value < 0"
    // would let it through.
    const Case cases[] = {
        {&H::SetMinMove, &H::GetMinMove, 0.35, false, 0.35, "minMove", nullptr},
        {&H::SetMinMove, &H::GetMinMove, 0.0, false, 0.0, "minMove", nullptr},
        {&H::SetMinMove, &H::GetMinMove, -0.01, true, 0.2, "minMove", minMoveErr},
        {&H::SetMinMove, &H::GetMinMove, NaN, true, 0.2, "minMove", minMoveErr},
        {&H::SetMinMove, &H::GetMinMove, Inf, true, 0.2, "minMove", minMoveErr},
        {&H::SetHysteresis, &H::GetHysteresis, 0.0, false, 0.0, "hysteresis", nullptr},
        {&H::SetHysteresis, &H::GetHysteresis, 1.0, false, 1.0, "hysteresis", nullptr},
        {&H::SetHysteresis, &H::GetHysteresis, 1.01, true, 0.1, "hysteresis", hystErr},
        {&H::SetHysteresis, &H::GetHysteresis, -0.5, true, 0.1, "hysteresis", hystErr},
        {&H::SetHysteresis, &H::GetHysteresis, NaN, true, 0.1, "hysteresis", hystErr},
        {&H::SetAggression, &H::GetAggression, 1.0, false, 1.0, "aggression", nullptr},
        {&H::SetAggression, &H::GetAggression, 0.05, false, 0.05, "aggression", nullptr},
        {&H::SetAggression, &H::GetAggression, 1.1, true, 0.7, "aggression", aggrErr},
        {&H::SetAggression, &H::GetAggression, 0.0, true, 0.7, "aggression", aggrErr},
        {&H::SetAggression, &H::GetAggression, NaN, true, 0.7, "aggression", aggrErr},
    };
    H algo(Owner(), GUIDE_X);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.key << " = " << c.value);
        (algo.*c.set)(0.5); // a valid value first, so the fallback is visible
        // Drops the text of the valid call above, so that the log examined below belongs to the
        // value under test alone.
        NewLog();
        EXPECT_EQ((algo.*c.set)(c.value), c.rejected);
        EXPECT_EQ((algo.*c.get)(), c.inForce);
        EXPECT_EQ(Stored(wxString("/scope/GuideAlgorithm/X/Hysteresis/") + c.key), c.inForce);
        wxString log = NewLog();
        if (c.errorLine)
            EXPECT_TRUE(log.Contains(c.errorLine)) << log;
        else
            EXPECT_FALSE(log.Contains("Error thrown")) << log;
    }
}

TEST_F(GuideAlgorithmTest, HysteresisOnlyAggressionForgetsTheLastMove)
{
    GuideAlgorithmHysteresis algo(Owner(), GUIDE_X);
    // The second move when the first is remembered: (0.9 + 0.063) * 0.7 = 0.6741. With a cleared
    // history it would be 0.63 again, so the two numbers tell whether a setter kept the last move.
    const double second = (0.9 + 0.1 * 0.63) * 0.7;

    algo.Result(1.0);
    algo.SetHysteresis(0.1);
    algo.SetMinMove(0.2);
    EXPECT_NEAR(algo.Result(1.0), second, 1e-12);

    algo.SetAggression(0.7); // the same value still clears the history
    EXPECT_NEAR(algo.Result(1.0), 0.63, 1e-12);
    // The refused 5.0 puts the default 0.7 in force, which is why the expected move is still 0.63.
    algo.SetAggression(5.0); // and so does a rejected one
    EXPECT_NEAR(algo.Result(1.0), 0.63, 1e-12);

    // Full hysteresis carries only the last move, which starts at 0.
    algo.SetHysteresis(1.0);
    // SetHysteresis keeps the last move, so without this Reset the 0.63 from above would be
    // carried on and the first result would be 0.63 * 0.7 = 0.441 instead of 0.
    algo.Reset();
    ExpectResults(algo, {{1.0, 0.0}, {3.0, 0.0}, {-2.0, 0.0}});
}

TEST_F(GuideAlgorithmTest, HysteresisReadsItsKeysAtConstructionAndWritesBackWhatIsInForce)
{
    const wxString path = "/scope/GuideAlgorithm/X/Hysteresis";
    {
        // Construction alone writes the defaults to the empty profile; no setter is called. The
        // inner scope ends this object before the keys are changed for the next one.
        GuideAlgorithmHysteresis fresh(Owner(), GUIDE_X);
        EXPECT_EQ(Stored(path + "/minMove"), 0.2);
        EXPECT_EQ(Stored(path + "/hysteresis"), 0.1);
        EXPECT_EQ(Stored(path + "/aggression"), 0.7);
        EXPECT_EQ(fresh.GetSettingsSummary(), "Hysteresis = 0.100, Aggression = 0.700, Minimum move = 0.200\n");
    }

    pConfig->Profile.SetDouble(path + "/minMove", 0.35);
    // Out of range on purpose, between two valid values. The constructor must replace only this
    // key with its default 0.1 and keep 0.35 and 0.55, so one bad entry does not discard its
    // neighbours.
    pConfig->Profile.SetDouble(path + "/hysteresis", 1.5);
    pConfig->Profile.SetDouble(path + "/aggression", 0.55);
    GuideAlgorithmHysteresis algo(Owner(), GUIDE_X);
    EXPECT_EQ(algo.GetMinMove(), 0.35);
    EXPECT_EQ(algo.GetHysteresis(), 0.1);
    EXPECT_EQ(Stored(path + "/hysteresis"), 0.1);
    EXPECT_EQ(algo.GetAggression(), 0.55);

    // The other axis and the other mount class keep values of their own.
    GuideAlgorithmHysteresis otherAxis(Owner(), GUIDE_Y);
    GuideAlgorithmHysteresis otherMount(Owner("stepguider"), GUIDE_X);
    EXPECT_EQ(otherAxis.GetMinMove(), 0.2);
    EXPECT_EQ(otherMount.GetMinMove(), 0.2);
    // Constructing the other two wrote their defaults of 0.2, which must not have landed under
    // this path.
    EXPECT_EQ(Stored(path + "/minMove"), 0.35);
}

// ---- Lowpass ------------------------------------------------------------------------------

TEST_F(GuideAlgorithmTest, LowpassRunOfEqualOffsetsBlendsMedianAndTrend)
{
    // The result is the median of the last eleven offsets plus 5.0 times the slope of the newest
    // ten, with zeros standing in for offsets not yet given. For the first 1.0 the slope over
    // positions 0 to 9 is (10 * 9 - 45) / (10 * 285 - 45 * 45) = 45 / 825, and the median is 0.
    // The sixth 1.0 makes ones the majority, so the median jumps to 1. The final -0.9 leaves it at
    // 1 and adds 5 * -1.9 * 45 / 825 = -0.518, giving 0.482.
    GuideAlgorithmLowpass algo(Owner(), GUIDE_Y);
    NewLog();
    // The slope is single precision: 45/825 as a float gives 0.272727273..., not 3/11.
    ExpectResults(algo,
                  {
                      {1.0, 5.0 * double(45.0f / 825.0f)},
                      {1.0, 0.4848484694957733},
                      {1.0, 0.6363636255264282},
                      {1.0, 0.72727270424366},
                      {1.0, 0.7575757801532745},
                      {1.0, 1.0}, // sixth to ninth: median 1.0 plus a trend, capped at the input
                      {1.0, 1.0},
                      {1.0, 1.0},
                      {1.0, 1.0},
                      {1.0, 1.0}, // from the tenth on the trend is 0
                      {1.0, 1.0},
                      {-0.9, 0.48181819170713425}, // median and trend may point against the input
                  },
                  1e-12);
    wxString log = NewLog();
    // Four lines, from steps six to nine, where the trend lifts the sum above the input. From step
    // ten the sum equals the input, which is not counted as exceeding it.
    EXPECT_EQ(CountOf(log, "GuideAlgorithmLowpass::Result() input 1.00 is > calculated value"), 4);
    EXPECT_TRUE(log.Contains("GuideAlgorithmLowpass::Result() returns 0.27 from input 1.00\n"));
    EXPECT_EQ(CountOf(log, "GuideAlgorithmLowpass::Result() returns"), 12);

    algo.Reset();
    EXPECT_NEAR(algo.Result(1.0), 0.27272727340459824, 1e-12);
}

TEST_F(GuideAlgorithmTest, LowpassSmallOffsetEntersHistoryButDoesNotMove)
{
    // With 0.1 at position 8 and 1.0 at position 9 the slope is (10 * 9.8 - 45 * 1.1) / 825 = 48.5
    // / 825, and five times that is 0.2939.
    GuideAlgorithmLowpass algo(Owner(), GUIDE_Y);
    // 0.1 is below the minimum move, yet it shifts the next trend (0.2727 without it).
    ExpectResults(algo, {{0.1, 0.0}, {1.0, 0.29393939301371574}}, 1e-12);

    // With no trend weight the result is the median of the last eleven inputs.
    algo.SetSlopeWeight(0.0);
    // Needed because SetSlopeWeight keeps the history. The 0.1 and 1.0 from above would otherwise
    // fill the window sooner, and the median would leave 0 at the fourth input. From empty, five
    // inputs still leave six zeros among eleven; the sixth makes the smallest input, 0.3, the
    // middle value.
    algo.Reset();
    ExpectResults(algo, {{0.5, 0.0}, {0.8, 0.0}, {0.3, 0.0}, {0.9, 0.0}, {0.6, 0.0}, {0.7, 0.3}});
}

TEST_F(GuideAlgorithmTest, LowpassSettersValidateAndKeysAreWritten)
{
    const wxString path = "/scope/GuideAlgorithm/Y/Lowpass";
    // Stored before construction, so the refusal happens inside the constructor. The first NewLog
    // call below therefore sees its error line.
    pConfig->Profile.SetDouble(path + "/SlopeWeight", -3.0);
    GuideAlgorithmLowpass algo(Owner(), GUIDE_Y);
    EXPECT_EQ(algo.GetSlopeWeight(), 5.0);
    EXPECT_EQ(Stored(path + "/SlopeWeight"), 5.0);
    EXPECT_EQ(Stored(path + "/minMove"), 0.2);
    EXPECT_TRUE(NewLog().Contains("Error thrown from guide_algorithm_lowpass:155->invalid slopeWeight\n"));

    struct Case
    {
        // Chooses the setting under test: true for the slope weight, false for the minimum move.
        bool slope;
        double value;
        bool rejected;
        double inForce;
    };
    // The rows share one algorithm and their order matters: an accepted 1.5 or 12.5 stands right
    // before the first refused value, so a fall back to 0.2 or 5.0 can be told from a value left
    // unchanged.
    for (const Case &c : {Case{false, 0.0, false, 0.0}, Case{false, 1.5, false, 1.5}, Case{false, -0.1, true, 0.2},
                          Case{false, NaN, true, 0.2}, Case{true, 0.0, false, 0.0}, Case{true, 12.5, false, 12.5},
                          Case{true, -1.0, true, 5.0}, Case{true, Inf, true, 5.0}})
    {
        SCOPED_TRACE(testing::Message() << (c.slope ? "slope weight " : "min move ") << c.value);
        NewLog();
        bool r = c.slope ? algo.SetSlopeWeight(c.value) : algo.SetMinMove(c.value);
        EXPECT_EQ(r, c.rejected);
        EXPECT_EQ(c.slope ? algo.GetSlopeWeight() : algo.GetMinMove(), c.inForce);
        EXPECT_EQ(Stored(path + (c.slope ? "/SlopeWeight" : "/minMove")), c.inForce);
        wxString log = NewLog();
        EXPECT_EQ(log.Contains(c.slope ? "guide_algorithm_lowpass:155->invalid slopeWeight\n"
                                       : "guide_algorithm_lowpass:124->invalid minMove\n"),
                  c.rejected);
    }
    algo.SetSlopeWeight(2.5);
    algo.SetMinMove(0.125);
    EXPECT_EQ(algo.GetSettingsSummary(), "Slope weight = 2.500, Minimum move = 0.125\n");
}

TEST_F(GuideAlgorithmTest, LowpassSettersKeepTheHistory)
{
    GuideAlgorithmLowpass algo(Owner(), GUIDE_Y);
    algo.Result(1.0);
    // The value already in force, so only a cleared history could alter the next result: 0.2727
    // instead of 0.4848.
    algo.SetSlopeWeight(5.0);
    algo.SetMinMove(0.2);
    EXPECT_NEAR(algo.Result(1.0), 0.4848484694957733, 1e-12);
}

// ---- Lowpass2 -----------------------------------------------------------------------------

TEST_F(GuideAlgorithmTest, Lowpass2MovesByTheTrendOfElevenOffsets)
{
    // Here the move is the bare slope over eleven offsets, with no median and no weight. The first
    // 1.0 sits at position 10, so the slope is (11 * 10 - 55) / (11 * 385 - 55 * 55) = 55 / 1210.
    // It peaks at the fifth and sixth step, when about half the window is filled, and falls to 0
    // once all eleven are equal.
    GuideAlgorithmLowpass2 algo(Owner(), GUIDE_X);
    NewLog();
    ExpectResults(algo,
                  {
                      {1.0, double(55.0f / 1210.0f)},
                      {1.0, 0.08181817829608917},
                      {1.0, 0.1090909093618393},
                      {1.0, 0.12727272510528564},
                      {1.0, 0.13636364042758942},
                      {1.0, 0.13636364042758942},
                      {1.0, 0.12727272510528564},
                      {1.0, 0.1090909093618393},
                      {1.0, 0.08181817829608917},
                      {1.0, 0.04545454680919647},
                      {1.0, 0.0}, // eleven equal values have no trend, however large
                      {1.0, 0.0},
                  },
                  1e-12);
    EXPECT_FALSE(NewLog().Contains("using input"));

    struct Case
    {
        std::vector<std::pair<double, double>> steps;
    };
    // In the last row the window holds nine zeros, 5.0 and 0.01. Its slope is 220.55 / 1210 =
    // 0.18, larger than the offset, so 0.01 is returned instead.
    for (const Case &c : {
             Case{{{-1.0, -0.04545454680919647}}},
             Case{{{0.01, 0.00045454545761458576}}}, // no minimum move at all
             Case{{{5.0, 0.22727273404598236}, {0.01, 0.01}}}, // capped at the input
         })
    {
        algo.Reset();
        ExpectResults(algo, c.steps, 1e-12);
    }
    EXPECT_TRUE(NewLog().Contains(
        "GuideAlgorithmLowpass2::Result() input 0.01 is > calculated value 0.18, using input\n"
        ));
}

// ---- Resist switch ------------------------------------------------------------------------

TEST_F(GuideAlgorithmTest, ResistSwitchChangesSidesOnlyOnGrowingPersistentDrift)
{
    GuideAlgorithmResistSwitch algo(Owner(), GUIDE_Y);
    struct Step
    {
        double input;
        double result;
        const char *line; // the step's distinctive log line
    };
    // The history holds ten offsets. decHistory is the number of positive minus negative ones
    // beyond the minimum move; oldest and newest are the sums of the three at either end. On side
    // 1, steps four to six bring decHistory from 2 to 0, so it does not yet oppose the side and
    // the offset is vetoed. At -1 and -2 it opposes but stays short of three. Step nine reaches -3
    // with 1.50 against 1.00, and the side changes.
    const Step steps[] = {
        {0.5, 0.0, "Throw from guide_algorithm_resistswitch:121->not compelling enough\n"},
        {0.5, 0.0, "Throw from guide_algorithm_resistswitch:121->not compelling enough\n"},
        {0.5, 0.5, "switching direction from 0 to 1 - decHistory=3 oldest=0.00 newest=1.50\n"},
        {-0.5, 0.0, "Throw from guide_algorithm_resistswitch:142->must have overshot -- vetoing move\n"},
        {-0.5, 0.0, "Throw from guide_algorithm_resistswitch:142->must have overshot -- vetoing move\n"},
        {-0.5, 0.0, "Throw from guide_algorithm_resistswitch:142->must have overshot -- vetoing move\n"},
        {-0.5, 0.0, "Throw from guide_algorithm_resistswitch:121->not compelling enough\n"},
        {-0.5, 0.0, "Throw from guide_algorithm_resistswitch:121->not compelling enough\n"},
        {-0.5, -0.5, "switching direction from 1 to -1 - decHistory=-3 oldest=1.00 newest=-1.50\n"},
        {0.1, 0.0, "Throw from guide_algorithm_resistswitch:103->input < m_minMove\n"},
        {0.5, 0.0, "Throw from guide_algorithm_resistswitch:142->must have overshot -- vetoing move\n"},
    };
    NewLog();
    for (size_t i = 0; i < std::size(steps); i++)
    {
        SCOPED_TRACE(testing::Message() << "step " << i + 1);
        EXPECT_EQ(algo.Result(steps[i].input), steps[i].result);
        wxString log = NewLog();
        EXPECT_TRUE(log.Contains(steps[i].line)) << log;
        EXPECT_TRUE(log.Contains(wxString::Format("GuideAlgorithmResistSwitch::Result() returns %.2f from input %.2f\n",
                                                  steps[i].result, steps[i].input)));
        // Each step must end in exactly one of these outcomes, so a step that logs a second reason
        // fails too.
        EXPECT_EQ(CountOf(log, "Throw from") + CountOf(log, "switching direction"), 1) << log;
    }

    // Reset forgets the side and the history.
    algo.Reset();
    EXPECT_EQ(algo.Result(-0.5), 0.0);
    EXPECT_TRUE(NewLog().Contains("not compelling enough"));
}

TEST_F(GuideAlgorithmTest, ResistSwitchOffsetAtTheMinimumMovePassesButDoesNotVote)
{
    GuideAlgorithmResistSwitch algo(Owner(), GUIDE_Y);
    NewLog();
    // An offset equal to the minimum move is not refused as too small, but only a larger one
    // counts towards decHistory. The count stays 0 however often 0.2 is repeated, so no side is
    // ever chosen.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(algo.Result(0.2), 0.0);
    wxString log = NewLog();
    EXPECT_EQ(CountOf(log, "not compelling enough"), 5);
    EXPECT_FALSE(log.Contains("input < m_minMove"));
}

TEST_F(GuideAlgorithmTest, ResistSwitchShrinkingDriftNeverStartsGuiding)
{
    GuideAlgorithmResistSwitch algo(Owner(), GUIDE_Y);
    // The third 3.0 already selects a side, and the rest fill the ten places with falling values.
    // After the setter clears the side, 0.6 leaves 3.0 + 3.0 + 2.0 = 8.0 at the old end against
    // 2.1 at the new one, so a switch is refused although all ten offsets agree.
    for (double v : {3.0, 3.0, 3.0, 2.0, 1.5, 1.2, 1.0, 0.9, 0.8, 0.7})
        algo.Result(v);
    algo.SetMinMove(0.2); // no side any more, but the shrinking history stays
    NewLog();
    for (double v : {0.6, 0.5, 0.4})
        EXPECT_EQ(algo.Result(v), 0.0);
    EXPECT_EQ(CountOf(NewLog(), "Throw from guide_algorithm_resistswitch:132->Not getting worse\n"), 3);
}

TEST_F(GuideAlgorithmTest, ResistSwitchMinMoveSetterClearsSideOnlyWhenAccepted)
{
    const wxString key = "/scope/GuideAlgorithm/Y/ResistSwitch/minMove";
    GuideAlgorithmResistSwitch algo(Owner(), GUIDE_Y);
    EXPECT_EQ(Stored(key), 0.2);
    EXPECT_EQ(algo.GetSettingsSummary(), "Minimum move = 0.200\n");

    // A side of +1 with a flat history: only the kept side lets the next offset move, since
    // a fresh switch would find the drift "Not getting worse".
    auto sidePlusFlatHistory = [&] {
        algo.Reset();
        // Ten offsets fill the history, so thirteen leave it flat with 1.5 at either end. The side
        // was taken at the third, when the old end was still 0.
        for (int i = 0; i < 13; i++)
            algo.Result(0.5);
    };

    for (double bad : {0.0, -1.0, NaN})
    {
        SCOPED_TRACE(testing::Message() << "min move " << bad);
        // Something other than the default, so that the return to 0.2 after the refused value is
        // visible.
        algo.SetMinMove(0.3);
        sidePlusFlatHistory();
        NewLog();
        EXPECT_TRUE(algo.SetMinMove(bad));
        EXPECT_EQ(algo.GetMinMove(), 0.2);
        EXPECT_EQ(Stored(key), 0.2);
        wxString log = NewLog();
        EXPECT_TRUE(log.Contains("Error thrown from guide_algorithm_resistswitch:169->invalid minMove\n"));
        EXPECT_TRUE(log.Contains("GuideAlgorithmResistSwitch::SetParms() returns 1, m_minMove=0.20\n"));
        // Passing this offset proves that the refused call kept the side.
        EXPECT_EQ(algo.Result(0.5), 0.5);
    }

    // Accepted, even the same value: the side is forgotten.
    sidePlusFlatHistory();
    NewLog();
    EXPECT_FALSE(algo.SetMinMove(0.2));
    EXPECT_TRUE(NewLog().Contains("GuideAlgorithmResistSwitch::SetParms() returns 0, m_minMove=0.20\n"));
    EXPECT_EQ(algo.Result(0.5), 0.0);
    EXPECT_TRUE(NewLog().Contains("Not getting worse"));

    EXPECT_FALSE(algo.SetMinMove(0.45));
    EXPECT_EQ(Stored(key), 0.45);
}

// ---- Threads ------------------------------------------------------------------------------

// A worker runs guide steps (holding the owner's lock, as the mount does, including while
// the algorithm is replaced) while this thread resets, retunes and replaces the algorithms.
TEST_F(GuideAlgorithmTest, SettingsResetsAndReplacementWhileStepsRunElsewhere)
{
    // Replaced during the test, so the worker may touch it only under m_lock. The other two
    // algorithms live until the end and are never exchanged.
    std::unique_ptr<GuideAlgorithm> yAxis(new GuideAlgorithmResistSwitch(Owner(), GUIDE_Y));
    GuideAlgorithmHysteresis xAxis(Owner(), GUIDE_X);
    GuideAlgorithmLowpass lowpass(Owner("stepguider"), GUIDE_X);
    std::atomic<bool> stop{false};
    std::atomic<int> steps{0};

    std::thread worker([&] {
        for (int i = 0; !stop.load(); i++)
        {
            double offset = (i % 7 - 3) * 0.3;
            {
                // Covers both reading the yAxis pointer and the call through it, so the object
                // cannot be exchanged between the two.
                std::lock_guard<GuideLock> lock(*m_lock);
                xAxis.Result(offset);
                yAxis->Result(-offset);
            }
            lowpass.Result(offset); // the algorithm's own locking, without the owner's hold
            steps++;
        }
    });

    // Runs until both threads have done at least 200 rounds, so a worker that starts late still
    // overlaps with the changes made here.
    for (int i = 0; i < 200 || steps.load() < 200; i++)
    {
        xAxis.SetAggression(0.5 + (i % 5) * 0.1);
        xAxis.SetHysteresis((i % 3) * 0.2);
        xAxis.Reset();
        lowpass.SetSlopeWeight(i % 10);
        lowpass.Reset();
        // Null while a Lowpass2 is installed, which has no minimum move to set. This thread alone
        // changes yAxis, so it can read the pointer without the lock.
        if (auto *rs = dynamic_cast<GuideAlgorithmResistSwitch *>(yAxis.get()))
            rs->SetMinMove(0.1 + (i % 4) * 0.1);
        yAxis->Reset();
        if (i % 20 == 0)
        {
            std::unique_ptr<GuideAlgorithm> next;
            if (yAxis->Algorithm() == GUIDE_ALGORITHM_RESIST_SWITCH)
                next.reset(new GuideAlgorithmLowpass2(Owner(), GUIDE_Y));
            else
                next.reset(new GuideAlgorithmResistSwitch(Owner(), GUIDE_Y));
            // Taken after the new algorithm is built, so the worker is held up only for the swap.
            // The old object then belongs to next, where the worker can no longer reach it.
            std::lock_guard<GuideLock> lock(*m_lock);
            yAxis.swap(next); // the old one goes while the lock is held
        }
    }
    stop = true;
    // The worker refers to local variables of this test, so it has to finish before they are
    // destroyed.
    worker.join();
    EXPECT_GE(steps.load(), 200);
}
