// The hysteresis algorithm: blends each offset with the previous move, applies a share of
// the blend (the aggression) and ignores offsets below a minimum move.
#pragma once

#include "guiding/guide_algorithm.h"

class GuideAlgorithmHysteresis : public GuideAlgorithmWithMinMove
{
public:
    static constexpr double DefaultMinMove = 0.2;
    static constexpr double DefaultHysteresis = 0.1;
    static constexpr double DefaultAggression = 0.7;

    GuideAlgorithmHysteresis(const Owner &owner, GuideAxis axis);

    GuideAlgorithmType Algorithm() const override { return GUIDE_ALGORITHM_HYSTERESIS; }
    void Reset() override;
    double Result(double input) override;
    wxString GetSettingsSummary() override;
    wxString GetConfigName() const override { return "Hysteresis"; }

    // Each setter returns true when it rejected the value and stored the default instead;
    // either way the value in force is written to the profile.
    virtual double GetHysteresis();
    virtual bool SetHysteresis(double hysteresis);
    virtual double GetAggression();
    // Also forgets the previous move.
    virtual bool SetAggression(double aggression);

protected:
    wxString SettingsHeading() const override;
    std::vector<GuideAlgorithmSetting> Settings() override;
    wxString MinMoveErrorLine() const override;

private:
    double m_hysteresis;
    double m_aggression;
    double m_lastMove;
};
