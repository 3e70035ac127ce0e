// The resist-switch algorithm: passes offsets through unchanged, but only on one side at a
// time, and changes sides only when the recent history shows a persistent, growing drift the
// other way.
#pragma once

#include <vector>

#include "guiding/guide_algorithm.h"

class GuideAlgorithmResistSwitch : public GuideAlgorithmWithMinMove
{
public:
    static constexpr double DefaultMinMove = 0.2;

    GuideAlgorithmResistSwitch(const Owner &owner, GuideAxis axis);

    GuideAlgorithmType Algorithm() const override { return GUIDE_ALGORITHM_RESIST_SWITCH; }
    void Reset() override;
    double Result(double input) override;
    wxString GetSettingsSummary() override;
    wxString GetConfigName() const override { return "ResistSwitch"; }

    // True when the value was rejected (0.2 is then in force). An accepted value, even the
    // same one, forgets the current side.
    bool SetMinMove(double minMove) override;

protected:
    wxString SettingsHeading() const override;
    std::vector<GuideAlgorithmSetting> Settings() override;
    wxString MinMoveErrorLine() const override;
    // Zero is no minimum here: it is refused.
    bool MinMoveValid(double minMove) const override;
    void MinMoveAccepted() override { m_currentSide = 0; }

private:
    std::vector<double> m_history; // the ten newest inputs, oldest first
    int m_currentSide; // the side on which moves are allowed: +1, -1, or 0 before the first switch
};
