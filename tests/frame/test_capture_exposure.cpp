// The exposure durations on offer and auto exposure.
#include <gtest/gtest.h>

#include <wx/combobox.h>

#include "core/configstore.h"
#include "frame/myframe.h"
#include "frame/test_capture_fixture.h"

using namespace qortest;

namespace {

class ExposureTest : public RoadTest
{
protected:
    // Acts as a user's choice in the combo box. SetValue does not send wxEVT_COMBOBOX, so the
    // event is built and processed by hand; ProcessEvent returns after the handlers ran, so the
    // result can be checked straight away.
    void Choose(const wxString &label)
    {
        m_frame->GetExposureCombo()->SetValue(label);
        wxCommandEvent evt(wxEVT_COMBOBOX, BUTTON_DURATION);
        evt.SetEventObject(m_frame->GetExposureCombo());
        m_frame->GetExposureCombo()->GetEventHandler()->ProcessEvent(evt);
    }
};

TEST(ExposureTableTest, LabelsValuesAndIndex)
{
    wxArrayString labels;
    MyFrame::ExposureDurationLabels(labels);
    // The leftover 99 shows that the list is replaced: if values were appended, the size below
    // would be 23.
    std::vector<int> values{99};
    MyFrame::ExposureDurationValues(values);
    ASSERT_EQ(labels.size(), 22u);
    ASSERT_EQ(values.size(), 22u);
    EXPECT_EQ(labels[0], "Auto");
    EXPECT_EQ(values[0], -1);
    EXPECT_EQ(labels[20], "10 s");
    EXPECT_EQ(labels[21], "15.0 s");
    for (size_t i = 0; i < values.size(); ++i)
    {
        // Each entry must survive the round trip from value to index and from label to value,
        // "Auto" with its -1 included.
        EXPECT_EQ(ExposureDurationIndex(values[i]), int(i));
        EXPECT_EQ(MyFrame::ExposureDurationFromLabel(labels[i]), values[i]);
    }
    // As an index, -1 means the duration is not on offer; as a duration it means Auto, which sits
    // at index 0.
    EXPECT_EQ(ExposureDurationIndex(1200), -1);
}

TEST(AutoExposureTest, StepsTowardsTheTargetWithinLimits)
{
    AutoExposureSettings s{true, 1000, 5000, 6.0};
    // With r = 6 / SNR, the worked cases move from the current exposure towards current x r
    // squared, by 0.2 of the gap upwards and 0.15 downwards. For 1100 at SNR 60, r = 0.1, the aim
    // is 11 and the step gives about 937, which the minimum lifts to 1000. An SNR of 0 has to give
    // the maximum as well.
    struct Case
    {
        int current;
        double snr;
        int expect;
    } cases[] = {
        {2000, 3.0, 3200},  // r = 2: 2000 + 6000 x 0.2
        {4000, 12.0, 3550}, // r = 0.5: 4000 - 3000 x 0.15
        {4000, 6.0, 4000},  // on target
        {1100, 60.0, 1000}, // held at the minimum
        {4900, 2.0, 5000},  // held at the maximum
        {2000, 0.5, 5000},  // too faint: the longest at once
        {2000, 0.0, 5000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NextAutoExposure(c.current, c.snr, s), c.expect) << c.current << " " << c.snr;
}

// The steps build on one another: the 2000 ms chosen first is what Auto later starts from, so
// their order matters.
TEST_F(ExposureTest, ChoosingADurationAndAuto)
{
    ConnectEquipment();
    m_frame->SetAutoExposureConfig(1000, 5000, 6.0);

    Choose("2.0 s");
    EXPECT_FALSE(m_frame->AutoExposureEnabled());
    EXPECT_EQ(m_frame->EffectiveExposureDuration(), 2000);
    // The profile keeps the label, not the milliseconds.
    EXPECT_EQ(pConfig->Profile.GetString("/ExposureDuration", ""), "2.0 s");
    EXPECT_EQ(m_frame->ExposureSettingText(), "2000 ms");
    // A fixed duration takes no notice of the star.
    m_frame->AdjustAutoExposure(3.0);
    EXPECT_EQ(m_frame->RequestedExposureDuration(), 2000);

    // Auto keeps the duration in force until the first step.
    Choose("Auto");
    EXPECT_TRUE(m_frame->AutoExposureEnabled());
    EXPECT_EQ(m_frame->RequestedExposureDuration(), 2000);
    EXPECT_EQ(m_frame->ExposureSettingText(), "Auto (min = 1000 ms, max = 5000 ms, SNR = 6.00)");
    m_frame->AdjustAutoExposure(3.0);
    // The same step as the first case of the table above: 2000 at SNR 3 gives 3200.
    EXPECT_EQ(m_frame->RequestedExposureDuration(), 3200);
    m_frame->ResetAutoExposure();
    // A reset goes to the configured maximum, not back to the 2000 in force before.
    EXPECT_EQ(m_frame->RequestedExposureDuration(), 5000);

    // True means success here, unlike Connect or StartLooping, where true means failure.
    EXPECT_FALSE(m_frame->SetExposureDuration(1200));
    EXPECT_TRUE(m_frame->AutoExposureEnabled()) << "an unknown duration changes nothing";
    EXPECT_TRUE(m_frame->SetExposureDuration(1000));
    EXPECT_EQ(m_frame->GetExposureCombo()->GetValue(), "1.0 s");
    EXPECT_FALSE(m_frame->AutoExposureEnabled());
    EXPECT_TRUE(m_frame->SetExposureDuration(-1));
    EXPECT_TRUE(m_frame->AutoExposureEnabled());
    EXPECT_EQ(pConfig->Profile.GetString("/ExposureDuration", ""), "Auto");

    // Without a connected camera no exposure is asked for, whatever is chosen.
    m_camera->Disconnect();
    // pCamera still points to the camera, so the 0 comes from its lost connection and not from a
    // null pointer.
    EXPECT_EQ(m_frame->EffectiveExposureDuration(), 0);
}

} // namespace
