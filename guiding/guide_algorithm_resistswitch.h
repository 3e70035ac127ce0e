// The resist-switch algorithm: passes offsets through unchanged, but only on one side at a
// time, and changes sides only when the recent history shows a persistent, growing drift the
// other way.
#pragma once

#include <vector>

#include "guiding/guide_algorithm.h"

class GuideAlgorithmResistSwitch : public GuideAlgorithm
{
public:
    class GuideAlgorithmResistSwitchConfigDialogPane;
    class GuideAlgorithmResistSwitchGraphControlPane;

    static constexpr double DefaultMinMove = 0.2;

    GuideAlgorithmResistSwitch(const Owner &owner, GuideAxis axis);

    GuideAlgorithmType Algorithm() const override { return GUIDE_ALGORITHM_RESIST_SWITCH; }
    void Reset() override;
    double Result(double input) override;
    ConfigDialogPane *GetConfigDialogPane(wxWindow *pParent) override;
    GraphControlPane *GetGraphControlPane(wxWindow *pParent, const wxString &label) override;
    wxString GetSettingsSummary() override;
    wxString GetConfigName() const override { return "ResistSwitch"; }

    virtual double GetMinMove();
    // True when the value was rejected (0.2 is then in force). An accepted value, even the
    // same one, forgets the current side.
    virtual bool SetMinMove(double minMove);

private:
    std::vector<double> m_history; // the ten newest inputs, oldest first
    double m_minMove;
    int m_currentSide; // the side on which moves are allowed: +1, -1, or 0 before the first switch
};
