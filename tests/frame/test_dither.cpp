// Dithering while guiding on the simulated sky: the lock position jumps by a random offset
// and the guider brings the star back to it.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include <wx/statusbr.h>

#include "core/configstore.h"
#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"
#include "guiding/guider.h"

using namespace qortest;

namespace {

// Runs dithers on a frame connected to simulated equipment and checks them through the guider's
// lock position, status field 0 and the debug log. SetUp switches to the manual clock before
// connecting the equipment, and leaves each test connected but not yet guiding. Offsets() parses
// the log, which is how the tests learn the random offsets Dither chose. Dither and StartGuiding
// return true on failure, while the fixture's helpers return true on success, so ASSERT_FALSE
// around a Dither means it was accepted.
class DitherTest : public RoadTest
{
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        UseManualClock();
        ConnectEquipment();
        ASSERT_TRUE(m_frame->SetExposureDuration(1000));
    }
    Guider *guider() const { return m_frame->pGuider; }

    struct Offset
    {
        double ra, dec;
    };
    // Every offset the debug log shows a dither trying.
    std::vector<Offset> Offsets() const
    {
        // The regex iterator and its matches refer into this string and the pattern below, so both
        // must be named locals that outlive the loop.
        std::string log = ReadDebugLog().utf8_string();
        std::regex line(R"(dither: size=[-0-9.]+, dRA=([-0-9.]+) dDec=([-0-9.]+))");
        std::vector<Offset> out;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
            out.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
        return out;
    }
};

TEST_F(DitherTest, MovesTheLockPositionAndTheStarFollows)
{
    CalibrateFromSimulator();
    ASSERT_TRUE(LoopAndSelectStar());
    Point selected = guider()->LockPosition();
    EXPECT_TRUE(m_frame->Dither(3.0, false)) << "only while guiding";
    EXPECT_TRUE(ReadDebugLog().Contains("cannot dither if not guiding"));
    EXPECT_EQ(guider()->LockPosition().X, selected.X);

    ASSERT_FALSE(m_frame->StartGuiding());
    ASSERT_TRUE(PumpUntil([this] { return guider()->GetState() == STATE_GUIDING; }));
    ASSERT_TRUE(WaitForFrames(3));

    Point before = guider()->LockPosition();
    ASSERT_FALSE(m_frame->Dither(3.0, false));
    Point after = guider()->LockPosition();
    std::vector<Offset> offsets = Offsets();
    ASSERT_EQ(offsets.size(), 1u);
    // Only the length of the move is compared, so the camera's angle to the mount axes does not
    // matter: offsets 1.20 and -1.60 must move the lock by 2.00, within 0.02.
    EXPECT_NEAR(before.Distance(after), std::hypot(offsets[0].ra, offsets[0].dec), 0.02);
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0),
              wxString::Format("Dither by %.2f,%.2f", offsets[0].ra, offsets[0].dec));
    EXPECT_TRUE(ReadDebugLog().Contains("dither: clearing mount guide algorithm history"));

    // The guider returns the star to the new lock position within a few frames.
    ASSERT_TRUE(PumpUntil([this] {
        return guider()->IsLocked() && !guider()->DitherRecenterRemaining().IsValid() &&
               guider()->CurrentPosition().Distance(guider()->LockPosition()) < 1.0;
    }));
    EXPECT_EQ(guider()->GetState(), STATE_GUIDING);
}

TEST_F(DitherTest, OffsetsStayWithinTheScaledAmount)
{
    ASSERT_TRUE(StartGuidingCalibrated());
    m_frame->SetDitherScaleFactor(2.0);
    // Entries 0 to 3 use both axes, 4 to 7 pass the RA-only argument, and the last is kept for the
    // RA-only setting below.
    const double amounts[] = {1, 2, 1, 2, 1, 2, 1, 2, 2};
    for (int i = 0; i < 8; ++i)
        ASSERT_FALSE(m_frame->Dither(amounts[i], i >= 4)) << i;
    // Held to RA by the setting as well as by the argument.
    m_frame->SetDitherRaOnly(true);
    ASSERT_FALSE(m_frame->Dither(amounts[8], false));

    std::vector<Offset> offsets = Offsets();
    ASSERT_EQ(offsets.size(), 9u);
    bool raMoved = false;
    for (size_t i = 0; i < offsets.size(); ++i)
    {
        // Scale 2 and amount 2 allow 4 on each axis; the extra 0.005 leaves room for a value
        // rounded at its second decimal.
        double limit = 2.0 * amounts[i] + 0.005;
        EXPECT_LE(std::fabs(offsets[i].ra), limit) << i;
        EXPECT_LE(std::fabs(offsets[i].dec), limit) << i;
        if (i >= 4)
        {
            EXPECT_EQ(offsets[i].dec, 0.0) << i;
        }
        raMoved = raMoved || offsets[i].ra != 0.0;
    }
    // Offsets that were all zero would meet every limit above, so at least one must differ.
    EXPECT_TRUE(raMoved);
    EXPECT_TRUE(m_frame->GetStatusBar()->GetStatusText(0).EndsWith(",0.00"));
}

TEST_F(DitherTest, RefusesAmountsItCannotUse)
{
    ASSERT_TRUE(StartGuidingCalibrated());
    Point lock = guider()->LockPosition();
    // NaN compares false with everything, so a plain range test alone can let it through.
    const double refused[] = {0.0, -1.0, std::nan(""), HUGE_VAL, MyFrame::MAX_DITHER_AMOUNT + 1};
    for (double amount : refused)
        EXPECT_TRUE(m_frame->Dither(amount, false)) << amount;
    // Must come before the scaled dither below, whose attempts get past the amount check.
    EXPECT_TRUE(Offsets().empty());
    EXPECT_EQ(LogCount("invalid dither amount"), 5u);

    // An offset far larger than the frame is tried a bounded number of times, then refused.
    m_frame->SetDitherScaleFactor(100.0);
    EXPECT_TRUE(m_frame->Dither(MyFrame::MAX_DITHER_AMOUNT, false));
    EXPECT_EQ(LogCount("dither lock pos rejected, try again"), size_t(MyFrame::MAX_DITHER_ATTEMPTS));
    EXPECT_TRUE(ReadDebugLog().Contains("->dither lock pos rejected\n"));
    EXPECT_EQ(guider()->LockPosition().X, lock.X);
    EXPECT_EQ(guider()->LockPosition().Y, lock.Y);
    EXPECT_EQ(guider()->GetState(), STATE_GUIDING);
}

} // namespace
