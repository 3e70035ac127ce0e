#include "guiding/guide_algorithm_lowpass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <wx/intl.h>
#include <wx/spinctrl.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/image_math.h"
#include "core/numfmt.h"

GuideAlgorithmLowpass::GuideAlgorithmLowpass(const Owner &owner, GuideAxis axis)
    : GuideAlgorithm(owner, axis), m_slopeWeight(DefaultSlopeWeight), m_minMove(DefaultMinMove)
{
    m_history.reserve(11); // Result adds one before it drops the oldest: no allocation per step
    SetMinMove(pConfig->Profile.GetDouble(GetConfigPath() + "/minMove", DefaultMinMove));
    SetSlopeWeight(pConfig->Profile.GetDouble(GetConfigPath() + "/SlopeWeight", DefaultSlopeWeight));
    Reset();
}

void GuideAlgorithmLowpass::Reset()
{
    Lock lock(AlgorithmLock());
    ResetHistory(m_history);
}

double GuideAlgorithmLowpass::Result(double input)
{
    double value;
    {
        Lock lock(AlgorithmLock());
        m_history.push_back(input);
        double sorted[11];
        std::copy(m_history.begin(), m_history.end(), sorted);
        std::qsort(sorted, m_history.size(), sizeof(double), CompareDoubles);
        m_history.erase(m_history.begin());

        double median = sorted[11 / 2];
        double slope = LeastSquaresSlope(m_history.data(), int(m_history.size()));
        value = m_slopeWeight * slope + median;
        if (std::fabs(value) > std::fabs(input))
        {
            Debug.AddLine("GuideAlgorithmLowpass::Result() input %.2f is > calculated value %.2f, using input", input,
                          value);
            value = input;
        }
        if (std::fabs(input) < m_minMove)
            value = 0.0;
    }
    Debug.AddLine("GuideAlgorithmLowpass::Result() returns %.2f from input %.2f", value, input);
    return value;
}

double GuideAlgorithmLowpass::GetMinMove()
{
    Lock lock(AlgorithmLock());
    return m_minMove;
}

bool GuideAlgorithmLowpass::SetMinMove(double minMove)
{
    // Written so that NaN and infinities from a hand-edited profile are rejected too.
    return StoreSetting(m_minMove, minMove, minMove >= 0.0 && std::isfinite(minMove), DefaultMinMove, "/minMove",
                        ERROR_INFO_AT(124, "invalid minMove"));
}

double GuideAlgorithmLowpass::GetSlopeWeight()
{
    Lock lock(AlgorithmLock());
    return m_slopeWeight;
}

bool GuideAlgorithmLowpass::SetSlopeWeight(double slopeWeight)
{
    return StoreSetting(m_slopeWeight, slopeWeight, slopeWeight >= 0.0 && std::isfinite(slopeWeight),
                        DefaultSlopeWeight, "/SlopeWeight", ERROR_INFO_AT(155, "invalid slopeWeight"));
}

wxString GuideAlgorithmLowpass::GetSettingsSummary()
{
    Lock lock(AlgorithmLock());
    return qor::WxFormat("Slope weight = %.3f, Minimum move = %.3f\n", m_slopeWeight, m_minMove);
}

class GuideAlgorithmLowpass::GuideAlgorithmLowpassConfigDialogPane : public GuideAlgorithmSettingsPane
{
public:
    GuideAlgorithmLowpassConfigDialogPane(wxWindow *pParent, GuideAlgorithmLowpass *pAlgorithm)
        : GuideAlgorithmSettingsPane(_("Lowpass Guide Algorithm"), pParent), m_pAlgorithm(pAlgorithm)
    {
        m_pSlopeWeight = AddSpin(_("Slope Weight"), _("Weighting of slope parameter in lowpass auto-dec"),
                                 "SlopeWeight", 0.0, 20.0, 0.5, 2);
        m_pMinMove = AddMinMoveSpin();
    }

    void LoadValues() override
    {
        m_pSlopeWeight->SetValue(m_pAlgorithm->GetSlopeWeight());
        m_pMinMove->SetValue(m_pAlgorithm->GetMinMove());
    }

    void UnloadValues() override
    {
        m_pAlgorithm->SetSlopeWeight(m_pSlopeWeight->GetValue());
        m_pAlgorithm->SetMinMove(m_pMinMove->GetValue());
    }

private:
    GuideAlgorithmLowpass *m_pAlgorithm;
    wxSpinCtrlDouble *m_pSlopeWeight;
    wxSpinCtrlDouble *m_pMinMove;
};

class GuideAlgorithmLowpass::GuideAlgorithmLowpassGraphControlPane : public GuideAlgorithmGraphPane
{
public:
    GuideAlgorithmLowpassGraphControlPane(wxWindow *pParent, GuideAlgorithmLowpass *pAlgorithm, const wxString &label)
        : GuideAlgorithmGraphPane(pParent, label, pAlgorithm)
    {
        AddSpin(_("Sl W"), "SlopeWeight", 0.0, 20.0, 0.5, 2, 0, pAlgorithm->GetSlopeWeight(),
                [pAlgorithm](double v) { pAlgorithm->SetSlopeWeight(v); }, " Low-pass slope weight");
        AddSpin(_("Min mo"), "MinMove", 0.0, 20.0, 0.05, 2, 0, pAlgorithm->GetMinMove(),
                [pAlgorithm](double v) { pAlgorithm->SetMinMove(v); }, " Low-pass minimum move");
    }
};

ConfigDialogPane *GuideAlgorithmLowpass::GetConfigDialogPane(wxWindow *pParent)
{
    return new GuideAlgorithmLowpassConfigDialogPane(pParent, this);
}

GraphControlPane *GuideAlgorithmLowpass::GetGraphControlPane(wxWindow *pParent, const wxString &label)
{
    return new GuideAlgorithmLowpassGraphControlPane(pParent, this, label);
}
