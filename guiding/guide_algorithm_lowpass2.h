// The lowpass2 algorithm: moves by the least-squares trend of the last eleven offsets, never
// by more than the current offset. It has no settings.
#pragma once

#include <vector>

#include <wx/intl.h>

#include "guiding/guide_algorithm.h"

class GuideAlgorithmLowpass2 : public GuideAlgorithm
{
public:
    GuideAlgorithmLowpass2(const Owner &owner, GuideAxis axis);

    GuideAlgorithmType Algorithm() const override { return GUIDE_ALGORITHM_LOWPASS2; }
    void Reset() override;
    double Result(double input) override;
    wxString GetSettingsSummary() override { return "\n"; }
    wxString GetConfigName() const override { return "Lowpass2"; }

protected:
    wxString SettingsHeading() const override { return _("Lowpass2 Guide Algorithm"); }

private:
    std::vector<double> m_history; // the ten newest inputs, oldest first
};
