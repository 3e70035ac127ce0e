// The exposure durations the tool bar and the servers offer, and auto exposure, which
// lengthens or shortens the guide exposure from the guide star's signal-to-noise ratio.
#include <cmath>

#include <wx/combobox.h>

#include "cameras/camera.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/guidinglog.h"
#include "frame/myframe.h"

namespace {

// Profiles store the label itself, so these texts never change ("10 s" has no decimal).
const char *const FIXED_LABELS[] = {"0.01 s", "0.02 s", "0.05 s", "0.1 s", "0.2 s", "0.5 s", "1.0 s",
                                    "1.5 s",  "2.0 s",  "2.5 s",  "3.0 s", "3.5 s", "4.0 s", "4.5 s",
                                    "5.0 s",  "6.0 s",  "7.0 s",  "8.0 s", "9.0 s", "10 s",  "15.0 s"};
// Entry i + 1 belongs to FIXED_LABELS[i], since index 0 holds -1 for "Auto": "1.0 s" is label 6
// and 1000 is duration 7. The other functions here rely on the two tables running in step.
const int DURATIONS[] = {-1,   10,   20,   50,   100,  200,  500,  1000, 1500, 2000,  2500,
                         3000, 3500, 4000, 4500, 5000, 6000, 7000, 8000, 9000, 10000, 15000};
const int DURATION_COUNT = int(sizeof(DURATIONS) / sizeof(DURATIONS[0]));
// Only the counts are compared, so a new duration must go to the matching place in both tables.
static_assert(sizeof(FIXED_LABELS) / sizeof(FIXED_LABELS[0]) + 1 == DURATION_COUNT);

} // namespace

// Matches exactly, without rounding to a neighbour: 1000 gives 7, 1200 gives -1. Passing -1 finds
// "Auto" and gives index 0.
int ExposureDurationIndex(int ms)
{
    for (int i = 0; i < DURATION_COUNT; ++i)
        if (DURATIONS[i] == ms)
            return i;
    return -1;
}

// Appends in the order of DURATIONS, so the array must come in empty if its indexes are to be used
// with that table.
void MyFrame::ExposureDurationLabels(wxArrayString &labels)
{
    labels.Add(_("Auto"));
    for (const char *label : FIXED_LABELS)
        labels.Add(label);
}

void MyFrame::ExposureDurationValues(std::vector<int> &values)
{
    values.assign(DURATIONS, DURATIONS + DURATION_COUNT);
}

// Compares against the "Auto" text of the current translation. A label that matches nothing counts
// as a fixed 1000 ms, not as auto.
int MyFrame::ExposureDurationFromLabel(const wxString &label)
{
    wxArrayString labels;
    ExposureDurationLabels(labels);
    for (size_t i = 0; i < labels.size(); ++i)
        if (labels[i] == label)
            return DURATIONS[i];
    Debug.Write("unexpected exposure selection: " + label + "\n");
    return 1000;
}

void MyFrame::OnExposureDurationSelected(wxCommandEvent &)
{
    wxString sel = m_exposureCombo->GetValue();
    int duration = ExposureDurationFromLabel(sel);
    // Only "Auto" comes out below 1, as -1; the shortest fixed duration is 10.
    if (duration < 1)
    {
        if (!m_autoExposure.enabled)
            Debug.AddLine("AutoExp: enabled");
        // The exposure in force stays until the next adjustment.
        m_autoExposure.enabled = true;
    }
    else
    {
        Debug.AddLine("OnExposureDurationSelected: duration = %d", duration);
        m_exposureMs = duration;
        m_autoExposure.enabled = false;
        if (pCamera)
            pCamera->SelectDarkFrame(duration);
    }
    GuideLog.InfoGuidingParamChange("Exposure", ExposureSettingText());
    pConfig->Profile.SetString("/ExposureDuration", sel);
}

// Returns true on success. SetValue raises no wxEVT_COMBOBOX, so the handler is called directly
// and the change is logged and stored like a choice by the user.
bool MyFrame::SetExposureDuration(int ms)
{
    int index = ExposureDurationIndex(ms);
    if (index < 0)
        return false;
    wxArrayString labels;
    ExposureDurationLabels(labels);
    m_exposureCombo->SetValue(labels[index]);
    wxCommandEvent evt(wxEVT_COMBOBOX, BUTTON_DURATION);
    OnExposureDurationSelected(evt);
    return true;
}

wxString MyFrame::ExposureSettingText() const
{
    if (m_autoExposure.enabled)
        return wxString::Format("Auto (min = %d ms, max = %d ms, SNR = %.2f)", m_autoExposure.minMs,
                                m_autoExposure.maxMs, m_autoExposure.targetSnr);
    return wxString::Format("%d ms", m_exposureMs);
}

// Zero stands for no connected camera, whatever exposure is set.
int MyFrame::EffectiveExposureDuration() const
{
    return pCamera && pCamera->Connected ? m_exposureMs : 0;
}

// Leaves the exposure in force alone; the next adjustment brings it into the new range.
void MyFrame::SetAutoExposureConfig(int minExp, int maxExp, double targetSnr)
{
    Debug.AddLine("AutoExp: config min = %d max = %d snr = %.2f", minExp, maxExp, targetSnr);
    pConfig->Profile.SetInt("/auto_exp/exposure_min", minExp);
    pConfig->Profile.SetInt("/auto_exp/exposure_max", maxExp);
    pConfig->Profile.SetDouble("/auto_exp/target_snr", targetSnr);
    m_autoExposure.minMs = minExp;
    m_autoExposure.maxMs = maxExp;
    m_autoExposure.targetSnr = targetSnr;
}

// Goes part of the way towards current * (target / snr)^2. With 1000 ms, SNR 5 and target 10 the
// goal is 4000, and 20% of the 3000 gap gives 1600. With 2000 ms and SNR 20 the goal is 500, and
// 15% of the gap gives 1775. The negated test on snr also catches NaN.
int NextAutoExposure(int currentMs, double snr, const AutoExposureSettings &settings)
{
    // A star too faint to measure (or no measure at all) starts again from the longest.
    if (!(snr >= 1.0))
        return settings.maxMs;
    double e = currentMs;
    double r = settings.targetSnr / snr;
    // Lengthening reacts a little faster than shortening.
    double gain = snr < settings.targetSnr ? 0.2 : 0.15;
    double next = std::floor(e + (e * r * r - e) * gain + 0.5);
    // The limits are applied while the value is still a double, so a huge result is never
    // converted to int.
    if (next < settings.minMs)
        return settings.minMs;
    if (next > settings.maxMs)
        return settings.maxMs;
    return int(next);
}

void MyFrame::AdjustAutoExposure(double snr)
{
    if (!m_autoExposure.enabled)
        return;
    m_exposureMs = NextAutoExposure(m_exposureMs, snr, m_autoExposure);
    if (!(snr >= 1.0))
        Debug.AddLine("AutoExp: low SNR (%.2f), reset exp to %d", snr, m_exposureMs);
    else
        Debug.AddLine("AutoExp: adjust SNR=%.2f new exposure %d", snr, m_exposureMs);
}

// The longest exposure gives a faint star the best chance; a fixed exposure is left as it is.
void MyFrame::ResetAutoExposure()
{
    if (m_autoExposure.enabled)
    {
        Debug.AddLine("AutoExp: reset exp to %d", m_autoExposure.maxMs);
        m_exposureMs = m_autoExposure.maxMs;
    }
}
