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
#include "frame/graph_control_pane.h"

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
    bool rejected = !(minMove >= 0.0 && std::isfinite(minMove));
    double inForce;
    {
        Lock lock(AlgorithmLock());
        m_minMove = rejected ? DefaultMinMove : minMove;
        inForce = m_minMove;
    }
    if (rejected)
        Debug.AddLine("%s", ERROR_INFO_AT(124, "invalid minMove"));
    pConfig->Profile.SetDouble(GetConfigPath() + "/minMove", inForce);
    return rejected;
}

double GuideAlgorithmLowpass::GetSlopeWeight()
{
    Lock lock(AlgorithmLock());
    return m_slopeWeight;
}

bool GuideAlgorithmLowpass::SetSlopeWeight(double slopeWeight)
{
    bool rejected = !(slopeWeight >= 0.0 && std::isfinite(slopeWeight));
    double inForce;
    {
        Lock lock(AlgorithmLock());
        m_slopeWeight = rejected ? DefaultSlopeWeight : slopeWeight;
        inForce = m_slopeWeight;
    }
    if (rejected)
        Debug.AddLine("%s", ERROR_INFO_AT(155, "invalid slopeWeight"));
    pConfig->Profile.SetDouble(GetConfigPath() + "/SlopeWeight", inForce);
    return rejected;
}

wxString GuideAlgorithmLowpass::GetSettingsSummary()
{
    Lock lock(AlgorithmLock());
    return qor::WxFormat("Slope weight = %.3f, Minimum move = %.3f\n", m_slopeWeight, m_minMove);
}

class GuideAlgorithmLowpass::GuideAlgorithmLowpassConfigDialogPane : public ConfigDialogPane
{
public:
    GuideAlgorithmLowpassConfigDialogPane(wxWindow *pParent, GuideAlgorithmLowpass *pAlgorithm)
        : ConfigDialogPane(_("Lowpass Guide Algorithm"), pParent), m_pAlgorithm(pAlgorithm)
    {
        int width = StringWidth("000.00") + 30;

        m_pSlopeWeight = NewAlgorithmSpinCtrl(pParent, width, 0.0, 20.0, 0.5, 2, "SlopeWeight");
        AddLabeledControl(_("Slope Weight"), m_pSlopeWeight, _("Weighting of slope parameter in lowpass auto-dec"));

        m_pMinMove = NewAlgorithmSpinCtrl(pParent, width, 0.0, 20.0, 0.05, 2, "MinMove");
        AddLabeledControl(_("Minimum Move (pixels)"), m_pMinMove,
                          _("How many (fractional) pixels must the star move to trigger a guide pulse? Default = "
                            "0.15"));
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

class GuideAlgorithmLowpass::GuideAlgorithmLowpassGraphControlPane : public GraphControlPane
{
public:
    GuideAlgorithmLowpassGraphControlPane(wxWindow *pParent, GuideAlgorithmLowpass *pAlgorithm, const wxString &label)
        : GraphControlPane(pParent, label), m_pAlgorithm(pAlgorithm)
    {
        int width = TextWidth("000.00") + 30;

        m_pSlopeWeight = NewAlgorithmSpinCtrl(this, width, 0.0, 20.0, 0.5, 2, "SlopeWeight");
        AddLabelledControl(m_pSlopeWeight, _("Sl W"));
        m_pMinMove = NewAlgorithmSpinCtrl(this, width, 0.0, 20.0, 0.05, 2, "MinMove");
        AddLabelledControl(m_pMinMove, _("Min mo"));

        m_pSlopeWeight->SetValue(m_pAlgorithm->GetSlopeWeight());
        m_pMinMove->SetValue(m_pAlgorithm->GetMinMove());

        m_pSlopeWeight->Bind(wxEVT_SPINCTRLDOUBLE, [this](wxSpinDoubleEvent &) {
            double shown = m_pSlopeWeight->GetValue();
            m_pAlgorithm->SetSlopeWeight(shown);
            ReportParamChange(m_pAlgorithm->GetAxis() + " Low-pass slope weight", shown);
        });
        m_pMinMove->Bind(wxEVT_SPINCTRLDOUBLE, [this](wxSpinDoubleEvent &) {
            double shown = m_pMinMove->GetValue();
            m_pAlgorithm->SetMinMove(shown);
            ReportParamChange(m_pAlgorithm->GetAxis() + " Low-pass minimum move", shown);
        });
    }

private:
    GuideAlgorithmLowpass *m_pAlgorithm;
    wxSpinCtrlDouble *m_pSlopeWeight;
    wxSpinCtrlDouble *m_pMinMove;
};

ConfigDialogPane *GuideAlgorithmLowpass::GetConfigDialogPane(wxWindow *pParent)
{
    return new GuideAlgorithmLowpassConfigDialogPane(pParent, this);
}

GraphControlPane *GuideAlgorithmLowpass::GetGraphControlPane(wxWindow *pParent, const wxString &label)
{
    return new GuideAlgorithmLowpassGraphControlPane(pParent, this, label);
}
