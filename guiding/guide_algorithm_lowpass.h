// The lowpass algorithm: moves by the median of the recent offsets plus a weighted trend,
// never by more than the current offset, and not at all below a minimum move.
#pragma once

#include <vector>

#include "guiding/guide_algorithm.h"

class GuideAlgorithmLowpass : public GuideAlgorithmWithMinMove
{
public:
    static constexpr double DefaultMinMove = 0.2;
    static constexpr double DefaultSlopeWeight = 5.0;

    GuideAlgorithmLowpass(const Owner &owner, GuideAxis axis);

    GuideAlgorithmType Algorithm() const override { return GUIDE_ALGORITHM_LOWPASS; }
    void Reset() override;
    double Result(double input) override;
    wxString GetSettingsSummary() override;
    wxString GetConfigName() const override { return "Lowpass"; }

    // Each setter returns true when it rejected the value and stored the default instead;
    // either way the value in force is written to the profile. Neither touches the history.
    virtual double GetSlopeWeight();
    virtual bool SetSlopeWeight(double slopeWeight);

protected:
    wxString SettingsHeading() const override;
    std::vector<GuideAlgorithmSetting> Settings() override;
    wxString MinMoveErrorLine() const override;

private:
    std::vector<double> m_history; // the ten newest inputs, oldest first
    double m_slopeWeight;
};
