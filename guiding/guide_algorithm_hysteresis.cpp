#include "guiding/guide_algorithm_hysteresis.h"

#include <cmath>

#include <wx/intl.h>
#include <wx/spinctrl.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/numfmt.h"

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
    return StoreSetting(m_minMove, minMove, minMove >= 0.0 && std::isfinite(minMove), DefaultMinMove, "/minMove",
                        ERROR_INFO_AT(108, "invalid minMove"));
}

double GuideAlgorithmHysteresis::GetHysteresis()
{
    Lock lock(AlgorithmLock());
    return m_hysteresis;
}

bool GuideAlgorithmHysteresis::SetHysteresis(double hysteresis)
{
    return StoreSetting(m_hysteresis, hysteresis, hysteresis >= 0.0 && hysteresis <= 1.0, DefaultHysteresis,
                        "/hysteresis", ERROR_INFO_AT(139, "invalid hysteresis"));
}

double GuideAlgorithmHysteresis::GetAggression()
{
    Lock lock(AlgorithmLock());
    return m_aggression;
}

bool GuideAlgorithmHysteresis::SetAggression(double aggression)
{
    return StoreSetting(m_aggression, aggression, aggression > 0.0 && aggression <= 1.0, DefaultAggression,
                        "/aggression", ERROR_INFO_AT(170, "invalid aggression"), [this](bool) { m_lastMove = 0.0; });
}

wxString GuideAlgorithmHysteresis::GetSettingsSummary()
{
    Lock lock(AlgorithmLock());
    return qor::WxFormat("Hysteresis = %.3f, Aggression = %.3f, Minimum move = %.3f\n", m_hysteresis, m_aggression,
                         m_minMove);
}

// The settings pane: hysteresis and aggression shown as percentages.
class GuideAlgorithmHysteresis::GuideAlgorithmHysteresisConfigDialogPane : public GuideAlgorithmSettingsPane
{
public:
    GuideAlgorithmHysteresisConfigDialogPane(wxWindow *pParent, GuideAlgorithmHysteresis *pAlgorithm)
        : GuideAlgorithmSettingsPane(_("Hysteresis Guide Algorithm"), pParent), m_pAlgorithm(pAlgorithm)
    {
        m_pHysteresis = AddSpin(_("Hysteresis"),
                                _("How much history of previous guide pulses should be applied\nDefault = 10%, "
                                  "increase to smooth out guiding commands"),
                                "Hysteresis", 0.0, 100.0, 1.0, 2);
        m_pAggression = AddSpin(_("Aggression"),
                                _("What percent of the measured error should be applied? Default = 100%, adjust if "
                                  "responding too much or too slowly?"),
                                "Aggression", 0.0, 120.0, 1.0, 1);
        m_pMinMove = AddMinMoveSpin();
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

class GuideAlgorithmHysteresis::GuideAlgorithmHysteresisGraphControlPane : public GuideAlgorithmGraphPane
{
public:
    GuideAlgorithmHysteresisGraphControlPane(wxWindow *pParent, GuideAlgorithmHysteresis *pAlgorithm,
                                             const wxString &label)
        : GuideAlgorithmGraphPane(pParent, label, pAlgorithm)
    {
        AddSpin(_("Agr"), "Aggression", 0.0, 120.0, 1.0, 1, wxALIGN_RIGHT, pAlgorithm->GetAggression() * 100.0,
                [pAlgorithm](double v) { pAlgorithm->SetAggression(v / 100.0); }, " Hysteresis aggression");
        AddSpin(_("Hys"), "Hysteresis", 0.0, 100.0, 1.0, 2, wxALIGN_RIGHT, pAlgorithm->GetHysteresis() * 100.0,
                [pAlgorithm](double v) { pAlgorithm->SetHysteresis(v / 100.0); }, " Hysteresis hysteresis");
        AddSpin(_("Min mo"), "MinMove", 0.0, 20.0, 0.05, 2, 0, pAlgorithm->GetMinMove(),
                [pAlgorithm](double v) { pAlgorithm->SetMinMove(v); }, " Hysteresis minimum move");
    }
};

ConfigDialogPane *GuideAlgorithmHysteresis::GetConfigDialogPane(wxWindow *pParent)
{
    return new GuideAlgorithmHysteresisConfigDialogPane(pParent, this);
}

GraphControlPane *GuideAlgorithmHysteresis::GetGraphControlPane(wxWindow *pParent, const wxString &label)
{
    return new GuideAlgorithmHysteresisGraphControlPane(pParent, this, label);
}
