// The calibration step calculator: the formula against worked cases, and the dialog driven as
// a user would, with its inputs, warnings, the mount's own guide speed and the results taken.
#include <gtest/gtest.h>

#include <cmath>

#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/configstore.h"
#include "mounts/calstep_calc.h"
#include "mounts/calstep_dialog.h"
#include "mounts/mount_fakes.h"

using namespace qortest;

namespace {

// The worked cases fix image scale and step for known inputs. The scale follows the usual
// arc-second formula: 206.265 * 5.2 / 400 = 2.68 and 206.265 * 3.75 / 1000 = 0.77. The steps
// expected are multiples of 50. The last row has the first row's optics at 60 degrees, where 1 /
// cos doubles the step from 750 to 1500.
TEST(CalculateStepSize, WorkedCases)
{
    struct Case
    {
        int focal;
        double pixel, speed;
        int steps;
        double dec, scale;
        int step;
    } cases[] = {
        {400, 5.2, 0.5, 12, 0.0, 2.68, 750},
        {1000, 3.75, 0.5, 12, 0.0, 0.77, 250},
        // At 80 degrees the one-sixth bound (about 1489.7 ms) applies.
        {400, 5.2, 0.5, 6, 80.0, 2.68, 1500},
        {400, 5.2, 0.5, 12, 60.0, 2.68, 1500},
    };
    for (const Case &c : cases)
    {
        // All rows but one share the focal length 400, so a failure trace narrows the row down but
        // does not name it alone.
        SCOPED_TRACE(c.focal);
        double scale = 0.0;
        int step = 0;
        CalculateStepSize(c.focal, c.pixel, c.speed, c.steps, c.dec, &scale, &step);
        // Both sides are formatted to two decimals, so the table can hold 2.68 for a scale that
        // has more digits.
        EXPECT_EQ(wxString::Format("%.2f", scale), wxString::Format("%.2f", c.scale));
        EXPECT_EQ(step, c.step);
    }
}

// The first two calls swap which axis is faster and expect the same speed. The divisor is pinned
// too: 0.0041781 / 1.0054 is about 0.0041557, so a rate of 0.0001 would come to 0.024 and is
// raised to 0.1. NAN compares false with everything, so the lower bound has to hold for it as
// well.
TEST(GuideSpeedFromRates, TakesTheFasterAxisAndNeverLessThanATenth)
{
    EXPECT_NEAR(GuideSpeedFromRates(0.0041781, 0.002), 1.0054, 1e-4);
    EXPECT_NEAR(GuideSpeedFromRates(0.001, 0.0041781), 1.0054, 1e-4);
    EXPECT_DOUBLE_EQ(GuideSpeedFromRates(0.0001, 0.0001), 0.1);
    EXPECT_DOUBLE_EQ(GuideSpeedFromRates(NAN, NAN), 0.1);
}

// Counts as connected from construction and reports fixed rates and declination, which a test can
// change between two openings of the dialog.
class PointingScope : public TestScope
{
public:
    PointingScope() { m_connected = true; }
    bool GetGuideRates(double *ra, double *dec) override
    {
        *ra = raRate;
        *dec = decRate;
        // False means success here, as in the other mount calls that report errors by returning
        // true.
        return false;
    }
    bool GetCoordinates(double *ra, double *dec, double *st) override
    {
        *ra = 1.0;
        *dec = declination;
        *st = 2.0;
        return false;
    }
    double raRate = 0.0041781, decRate = 0.002, declination = 35.0;
};

class CalstepDialogTest : public MountTest
{
protected:
    std::unique_ptr<CalstepDialog> Open(int focal, double pixel)
    {
        return std::make_unique<CalstepDialog>(nullptr, focal, pixel);
    }
};

TEST_F(CalstepDialogTest, ComputesFromTheInputsAndSavesWhatWasTaken)
{
    // The step count goes into the profile before the dialog opens, because the dialog takes its
    // starting values from there.
    pConfig->Profile.SetInt("/CalStepCalc/NumSteps", 12);
    auto dialog = Open(400, 5.2);
    EXPECT_EQ(dialog->ImageScaleText()->GetValue(), "2.68");
    EXPECT_EQ(dialog->StepText()->GetValue().Strip(wxString::both), "750");
    EXPECT_FALSE(dialog->ImageScaleText()->IsEnabled());

    // A negative declination is used and kept as its absolute value.
    dialog->DeclinationSpin()->SetValue(-40);
    dialog->Recalculate();
    double scale = 0.0;
    int expected = 0;
    // The expected step comes from the calculator with +40, so the check covers the sign handling
    // and not the formula. The 0.5 is the guide speed the dialog holds, as the value saved below
    // confirms.
    CalculateStepSize(400, 5.2, 0.5, 12, 40.0, &scale, &expected);
    EXPECT_EQ(dialog->StepText()->GetValue().Strip(wxString::both), wxString::Format("%d", expected));

    int focal = 0, step = 0;
    double pixel = 0.0;
    // Taking the results also writes the inputs to the profile. The reads below use a default of
    // 0, so an entry that was not written fails the comparison.
    ASSERT_TRUE(dialog->TakeResults(&focal, &pixel, &step));
    EXPECT_EQ(focal, 400);
    EXPECT_DOUBLE_EQ(pixel, 5.2);
    EXPECT_EQ(step, expected);
    EXPECT_DOUBLE_EQ(pConfig->Profile.GetDouble("/CalStepCalc/CalDeclination", 0.0), 40.0);
    EXPECT_DOUBLE_EQ(pConfig->Profile.GetDouble("/CalStepCalc/GuideSpeed", 0.0), 0.5);
    EXPECT_EQ(pConfig->Profile.GetInt("/CalStepCalc/NumSteps", 0), 12);
}

TEST_F(CalstepDialogTest, ShortFocalLengthGivesNoResultAndChangesNothing)
{
    auto dialog = Open(400, 5.2);
    // The status keeps the dialog's width whatever it says, so its text stays centred.
    wxRect statusRect = dialog->StatusText()->GetRect();
    EXPECT_GT(statusRect.width, dialog->GetClientSize().x / 2);
    // 49 is the largest whole number under the limit of 50, so this checks the edge itself.
    dialog->FocalLengthText()->SetValue("49"); // the text event recalculates
    EXPECT_EQ(dialog->StatusText()->GetLabel(), "Please enter a focal length of at least 50");
    EXPECT_EQ(dialog->StatusText()->GetRect(), statusRect);
    EXPECT_TRUE(dialog->StepText()->GetValue().empty());
    EXPECT_TRUE(dialog->ImageScaleText()->GetValue().empty());
    // The -1 values are markers: a refused TakeResults must leave the caller's variables as they
    // were and write no profile entry.
    int focal = -1, step = -1;
    double pixel = -1.0;
    EXPECT_FALSE(dialog->TakeResults(&focal, &pixel, &step));
    EXPECT_EQ(focal, -1);
    EXPECT_FALSE(pConfig->Profile.HasEntry("/CalStepCalc/NumSteps"));

    dialog->FocalLengthText()->SetValue("1000");
    dialog->PixelSizeSpin()->SetValue(3.75);
    // Setting a spin control from code sends no event, so the new pixel size needs this explicit
    // call.
    dialog->Recalculate();
    EXPECT_TRUE(dialog->StatusText()->GetLabel().empty());
    EXPECT_EQ(dialog->StatusText()->GetRect(), statusRect);
    EXPECT_EQ(dialog->ImageScaleText()->GetValue(), "0.77");
    EXPECT_EQ(dialog->StepText()->GetValue().Strip(wxString::both), "250");
}

TEST_F(CalstepDialogTest, TypedStepWinsOverTheComputedOne)
{
    auto dialog = Open(400, 5.2);
    // ChangeValue sends no text event, unlike SetValue, so nothing recalculates and overwrites the
    // typed number.
    dialog->StepText()->ChangeValue("900");
    int focal = 0, step = 0;
    double pixel = 0.0;
    ASSERT_TRUE(dialog->TakeResults(&focal, &pixel, &step));
    EXPECT_EQ(step, 900);

    // Text that is not a number falls back to the computed step instead of failing. No step count
    // was stored, so 750 also depends on the dialog's default.
    dialog->StepText()->ChangeValue("abc");
    ASSERT_TRUE(dialog->TakeResults(&focal, &pixel, &step));
    EXPECT_EQ(step, 750);
}

TEST_F(CalstepDialogTest, ConnectedMountGivesGuideSpeedAndDeclination)
{
    // Declared before the dialog, so the scope is still there when the dialog is destroyed at the
    // end.
    PointingScope scope;
    pPointingSource = &scope;
    auto dialog = Open(400, 5.2);
    EXPECT_NEAR(dialog->GuideSpeedSpin()->GetValue(), 1.005, 0.01);
    EXPECT_DOUBLE_EQ(dialog->DeclinationSpin()->GetValue(), 35.0);
    dialog.reset();

    // The rates are read when a dialog opens, so the change needs a second one. 0.0001 is far
    // below a tenth of the sidereal rate and shows as the lower bound.
    scope.raRate = scope.decRate = 0.0001;
    dialog = Open(400, 5.2);
    EXPECT_DOUBLE_EQ(dialog->GuideSpeedSpin()->GetValue(), 0.1);
}

TEST_F(CalstepDialogTest, InputsFollowTheCaptureLoop)
{
    // Set before opening, since the test relies on the state the controls get while the dialog is
    // built. Focal length and pixel size are locked during capture, while guide speed stays
    // editable.
    frame.capturing = true;
    auto dialog = Open(400, 5.2);
    EXPECT_FALSE(dialog->FocalLengthText()->IsEnabled());
    EXPECT_FALSE(dialog->PixelSizeSpin()->IsEnabled());
    EXPECT_TRUE(dialog->GuideSpeedSpin()->IsEnabled());
}

} // namespace
