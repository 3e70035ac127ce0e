#include "guiding/guide_algorithm_resistswitch.h"

#include <cmath>
#include <cstdlib>

#include <wx/intl.h>
#include <wx/spinctrl.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/numfmt.h"

namespace {

int Sign(double v)
{
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

} // namespace

GuideAlgorithmResistSwitch::GuideAlgorithmResistSwitch(const Owner &owner, GuideAxis axis)
    : GuideAlgorithm(owner, axis), m_minMove(DefaultMinMove), m_currentSide(0)
{
    m_history.reserve(11); // Result adds one before it drops the oldest: no allocation per step
    SetMinMove(pConfig->Profile.GetDouble(GetConfigPath() + "/minMove", DefaultMinMove));
    Reset();
}

void GuideAlgorithmResistSwitch::Reset()
{
    Lock lock(AlgorithmLock());
    ResetHistory(m_history);
    m_currentSide = 0;
}

double GuideAlgorithmResistSwitch::Result(double input)
{
    double result = 0.0;
    {
        Lock lock(AlgorithmLock());
        m_history.push_back(input);
        m_history.erase(m_history.begin());

        // Each early exit is no fault: the step simply makes no move.
        auto noMove = [](int line, const char *reason) { Debug.AddLine("%s", qor::ThrowText(__FILE__, line, reason)); };

        if (std::fabs(input) < m_minMove)
            noMove(103, "input < m_minMove");
        else
        {
            int decHistory = 0;
            for (double v : m_history)
                if (std::fabs(v) > m_minMove)
                    decHistory += Sign(v);

            bool allowed = true;
            if (m_currentSide == 0 || Sign(decHistory) == -m_currentSide)
            {
                // No side yet, or the votes point the other way: switch only on compelling,
                // growing evidence.
                double oldest = m_history[0] + m_history[1] + m_history[2];
                double newest = m_history[9] + m_history[8] + m_history[7];
                if (std::abs(decHistory) < 3)
                {
                    noMove(121, "not compelling enough");
                    allowed = false;
                }
                else if (std::fabs(oldest) >= std::fabs(newest))
                {
                    noMove(132, "Not getting worse");
                    allowed = false;
                }
                else
                {
                    Debug.AddLine("switching direction from %d to %d - decHistory=%d oldest=%.2f newest=%.2f",
                                  m_currentSide, Sign(decHistory), decHistory, oldest, newest);
                    m_currentSide = Sign(decHistory);
                }
            }

            if (allowed)
            {
                if (Sign(input) != m_currentSide)
                    noMove(142, "must have overshot -- vetoing move");
                else
                    result = input;
            }
        }
    }
    Debug.AddLine("GuideAlgorithmResistSwitch::Result() returns %.2f from input %.2f", result, input);
    return result;
}

double GuideAlgorithmResistSwitch::GetMinMove()
{
    Lock lock(AlgorithmLock());
    return m_minMove;
}

bool GuideAlgorithmResistSwitch::SetMinMove(double minMove)
{
    // Written so that NaN and infinities from a hand-edited profile are rejected too.
    bool rejected = StoreSetting(m_minMove, minMove, minMove > 0.0 && std::isfinite(minMove), DefaultMinMove,
                                 "/minMove", ERROR_INFO_AT(169, "invalid minMove"), [this](bool accepted) {
                                     if (accepted)
                                         m_currentSide = 0;
                                 });
    Debug.AddLine("GuideAlgorithmResistSwitch::SetParms() returns %d, m_minMove=%.2f", rejected ? 1 : 0, GetMinMove());
    return rejected;
}

wxString GuideAlgorithmResistSwitch::GetSettingsSummary()
{
    Lock lock(AlgorithmLock());
    return qor::WxFormat("Minimum move = %.3f\n", m_minMove);
}

class GuideAlgorithmResistSwitch::GuideAlgorithmResistSwitchConfigDialogPane : public GuideAlgorithmSettingsPane
{
public:
    GuideAlgorithmResistSwitchConfigDialogPane(wxWindow *pParent, GuideAlgorithmResistSwitch *pAlgorithm)
        : GuideAlgorithmSettingsPane(_("ResistSwitch Guide Algorithm"), pParent), m_pAlgorithm(pAlgorithm)
    {
        m_pMinMove = AddMinMoveSpin();
    }

    void LoadValues() override { m_pMinMove->SetValue(m_pAlgorithm->GetMinMove()); }
    void UnloadValues() override { m_pAlgorithm->SetMinMove(m_pMinMove->GetValue()); }

private:
    GuideAlgorithmResistSwitch *m_pAlgorithm;
    wxSpinCtrlDouble *m_pMinMove;
};

class GuideAlgorithmResistSwitch::GuideAlgorithmResistSwitchGraphControlPane : public GuideAlgorithmGraphPane
{
public:
    GuideAlgorithmResistSwitchGraphControlPane(wxWindow *pParent, GuideAlgorithmResistSwitch *pAlgorithm,
                                               const wxString &label)
        : GuideAlgorithmGraphPane(pParent, label, pAlgorithm)
    {
        // This label is shown as written, not through the catalog.
        AddSpin("Min mo", "MinMove", 0.0, 20.0, 0.05, 2, 0, pAlgorithm->GetMinMove(),
                [pAlgorithm](double v) { pAlgorithm->SetMinMove(v); }, " Resist switch minimum motion");
    }
};

ConfigDialogPane *GuideAlgorithmResistSwitch::GetConfigDialogPane(wxWindow *pParent)
{
    return new GuideAlgorithmResistSwitchConfigDialogPane(pParent, this);
}

GraphControlPane *GuideAlgorithmResistSwitch::GetGraphControlPane(wxWindow *pParent, const wxString &label)
{
    return new GuideAlgorithmResistSwitchGraphControlPane(pParent, this, label);
}
