#include "guiding/guide_algorithm_hysteresis.h"

#include <cmath>

#include <wx/intl.h>
#include <wx/spinctrl.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/numfmt.h"
#include "frame/graph_control_pane.h"

GuideAlgorithmHysteresis::GuideAlgorithmHysteresis(const Owner &owner, GuideAxis axis)
    : GuideAlgorithm(owner, axis), m_minMove(DefaultMinMove), m_hysteresis(DefaultHysteresis),
      m_aggression(DefaultAggression), m_lastMove(0.0)
{
    SetMinMove(pConfig->Profile.GetDouble(GetConfigPath() + "/minMove", DefaultMinMove));
    SetHysteresis(pConfig->Profile.GetDouble(GetConfigPath() + "/hysteresis", DefaultHysteresis));
    SetAggression(pConfig->Profile.GetDouble(GetConfigPath() + "/aggression", DefaultAggression));
    Reset();
}

void GuideAlgorithmHysteresis::Reset()
{
    Lock lock(AlgorithmLock());
    m_lastMove = 0.0;
}

double GuideAlgorithmHysteresis::Result(double input)
{
    double value;
    {
        Lock lock(AlgorithmLock());
        value = ((1.0 - m_hysteresis) * input + m_hysteresis * m_lastMove) * m_aggression;
        if (std::fabs(input) < m_minMove)
            value = 0.0;
        m_lastMove = value;
    }
    Debug.AddLine("GuideAlgorithmHysteresis::Result() returns %.2f from input %.2f", value, input);
    return value;
}

double GuideAlgorithmHysteresis::GetMinMove()
{
    Lock lock(AlgorithmLock());
    return m_minMove;
}

bool GuideAlgorithmHysteresis::SetMinMove(double minMove)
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
        Debug.AddLine("%s", ERROR_INFO_AT(108, "invalid minMove"));
    pConfig->Profile.SetDouble(GetConfigPath() + "/minMove", inForce);
    return rejected;
}

double GuideAlgorithmHysteresis::GetHysteresis()
{
    Lock lock(AlgorithmLock());
    return m_hysteresis;
}

bool GuideAlgorithmHysteresis::SetHysteresis(double hysteresis)
{
    bool rejected = !(hysteresis >= 0.0 && hysteresis <= 1.0);
    double inForce;
    {
        Lock lock(AlgorithmLock());
        m_hysteresis = rejected ? DefaultHysteresis : hysteresis;
        inForce = m_hysteresis;
    }
    if (rejected)
        Debug.AddLine("%s", ERROR_INFO_AT(139, "invalid hysteresis"));
    pConfig->Profile.SetDouble(GetConfigPath() + "/hysteresis", inForce);
    return rejected;
}

double GuideAlgorithmHysteresis::GetAggression()
{
    Lock lock(AlgorithmLock());
    return m_aggression;
}

bool GuideAlgorithmHysteresis::SetAggression(double aggression)
{
    bool rejected = !(aggression > 0.0 && aggression <= 1.0);
    double inForce;
    {
        Lock lock(AlgorithmLock());
        m_aggression = rejected ? DefaultAggression : aggression;
        m_lastMove = 0.0;
        inForce = m_aggression;
    }
    if (rejected)
        Debug.AddLine("%s", ERROR_INFO_AT(170, "invalid aggression"));
    pConfig->Profile.SetDouble(GetConfigPath() + "/aggression", inForce);
    return rejected;
}

wxString GuideAlgorithmHysteresis::GetSettingsSummary()
{
    Lock lock(AlgorithmLock());
    return qor::WxFormat("Hysteresis = %.3f, Aggression = %.3f, Minimum move = %.3f\n", m_hysteresis, m_aggression,
                         m_minMove);
}

// The settings pane: hysteresis and aggression shown as percentages.
class GuideAlgorithmHysteresis::GuideAlgorithmHysteresisConfigDialogPane : public ConfigDialogPane
{
public:
    GuideAlgorithmHysteresisConfigDialogPane(wxWindow *pParent, GuideAlgorithmHysteresis *pAlgorithm)
        : ConfigDialogPane(_("Hysteresis Guide Algorithm"), pParent), m_pAlgorithm(pAlgorithm)
    {
        int width = StringWidth("000.00") + 30;

        m_pHysteresis = NewAlgorithmSpinCtrl(pParent, width, 0.0, 100.0, 1.0, 2, "Hysteresis");
        AddLabeledControl(_("Hysteresis"), m_pHysteresis,
                          _("How much history of previous guide pulses should be applied\nDefault = 10%, increase to "
                            "smooth out guiding commands"));

        m_pAggression = NewAlgorithmSpinCtrl(pParent, width, 0.0, 120.0, 1.0, 1, "Aggression");
        AddLabeledControl(_("Aggression"), m_pAggression,
                          _("What percent of the measured error should be applied? Default = 100%, adjust if "
                            "responding too much or too slowly?"));

        m_pMinMove = NewAlgorithmSpinCtrl(pParent, width, 0.0, 20.0, 0.05, 2, "MinMove");
        AddLabeledControl(_("Minimum Move (pixels)"), m_pMinMove,
                          _("How many (fractional) pixels must the star move to trigger a guide pulse? Default = "
                            "0.15"));
    }

    void LoadValues() override
    {
        m_pHysteresis->SetValue(m_pAlgorithm->GetHysteresis() * 100.0);
        m_pAggression->SetValue(m_pAlgorithm->GetAggression() * 100.0);
        m_pMinMove->SetValue(m_pAlgorithm->GetMinMove());
    }

    void UnloadValues() override
    {
        m_pAlgorithm->SetHysteresis(m_pHysteresis->GetValue() / 100.0);
        m_pAlgorithm->SetAggression(m_pAggression->GetValue() / 100.0);
        m_pAlgorithm->SetMinMove(m_pMinMove->GetValue());
    }

private:
    GuideAlgorithmHysteresis *m_pAlgorithm;
    wxSpinCtrlDouble *m_pHysteresis;
    wxSpinCtrlDouble *m_pAggression;
    wxSpinCtrlDouble *m_pMinMove;
};

// The graph pane: every change is in force, and saved, for the next guide step.
class GuideAlgorithmHysteresis::GuideAlgorithmHysteresisGraphControlPane : public GraphControlPane
{
public:
    GuideAlgorithmHysteresisGraphControlPane(wxWindow *pParent, GuideAlgorithmHysteresis *pAlgorithm,
                                             const wxString &label)
        : GraphControlPane(pParent, label), m_pAlgorithm(pAlgorithm)
    {
        int width = TextWidth("000.00") + 30;

        m_pAggression = NewAlgorithmSpinCtrl(this, width, 0.0, 120.0, 1.0, 1, "Aggression", wxALIGN_RIGHT);
        AddLabelledControl(m_pAggression, _("Agr"));
        m_pHysteresis = NewAlgorithmSpinCtrl(this, width, 0.0, 100.0, 1.0, 2, "Hysteresis", wxALIGN_RIGHT);
        AddLabelledControl(m_pHysteresis, _("Hys"));
        m_pMinMove = NewAlgorithmSpinCtrl(this, width, 0.0, 20.0, 0.05, 2, "MinMove");
        AddLabelledControl(m_pMinMove, _("Min mo"));

        m_pAggression->SetValue(m_pAlgorithm->GetAggression() * 100.0);
        m_pHysteresis->SetValue(m_pAlgorithm->GetHysteresis() * 100.0);
        m_pMinMove->SetValue(m_pAlgorithm->GetMinMove());

        m_pAggression->Bind(wxEVT_SPINCTRLDOUBLE, [this](wxSpinDoubleEvent &) {
            double shown = m_pAggression->GetValue();
            m_pAlgorithm->SetAggression(shown / 100.0);
            ReportParamChange(m_pAlgorithm->GetAxis() + " Hysteresis aggression", shown);
        });
        m_pHysteresis->Bind(wxEVT_SPINCTRLDOUBLE, [this](wxSpinDoubleEvent &) {
            double shown = m_pHysteresis->GetValue();
            m_pAlgorithm->SetHysteresis(shown / 100.0);
            ReportParamChange(m_pAlgorithm->GetAxis() + " Hysteresis hysteresis", shown);
        });
        m_pMinMove->Bind(wxEVT_SPINCTRLDOUBLE, [this](wxSpinDoubleEvent &) {
            double shown = m_pMinMove->GetValue();
            m_pAlgorithm->SetMinMove(shown);
            ReportParamChange(m_pAlgorithm->GetAxis() + " Hysteresis minimum move", shown);
        });
    }

private:
    GuideAlgorithmHysteresis *m_pAlgorithm;
    wxSpinCtrlDouble *m_pAggression;
    wxSpinCtrlDouble *m_pHysteresis;
    wxSpinCtrlDouble *m_pMinMove;
};

ConfigDialogPane *GuideAlgorithmHysteresis::GetConfigDialogPane(wxWindow *pParent)
{
    return new GuideAlgorithmHysteresisConfigDialogPane(pParent, this);
}

GraphControlPane *GuideAlgorithmHysteresis::GetGraphControlPane(wxWindow *pParent, const wxString &label)
{
    return new GuideAlgorithmHysteresisGraphControlPane(pParent, this, label);
}
