/*
 * Turns each measured offset into a move by mixing it with the previous move, scaling the mix and
 * zeroing it when the offset is too small. The constructor loads the three settings from the
 * profile through the same setters that later changes use, so stored values pass the same range
 * checks. From step to step Result carries a single piece of state, the last move, which Reset
 * clears. Result, Reset and the summary hold the algorithm lock while they touch these members.
 */
#include "guiding/guide_algorithm_hysteresis.h"

#include <cmath>

#include <wx/intl.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/numfmt.h"

GuideAlgorithmHysteresis::GuideAlgorithmHysteresis(const Owner &owner, GuideAxis axis)
    : GuideAlgorithmWithMinMove(owner, axis, DefaultMinMove), m_hysteresis(DefaultHysteresis),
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
        // With hysteresis 0.1, aggression 0.7, a last move of 1.0 and an input of 2.0 this gives
        // (1.8 + 0.1) * 0.7 = 1.33.
        value = ((1.0 - m_hysteresis) * input + m_hysteresis * m_lastMove) * m_aggression;
        // The test reads the raw input, not the blend, so a large previous move cannot push a
        // small offset through. An input exactly at the minimum passes.
        if (std::fabs(input) < m_minMove)
            value = 0.0;
        // The final value is kept, after aggression and the minimum, so a suppressed step makes
        // the next one blend with zero.
        m_lastMove = value;
    }
    Debug.AddLine("GuideAlgorithmHysteresis::Result() returns %.2f from input %.2f", value, input);
    return value;
}

wxString GuideAlgorithmHysteresis::MinMoveErrorLine() const
{
    return ERROR_INFO_AT(108, "invalid minMove");
}

double GuideAlgorithmHysteresis::GetHysteresis()
{
    return ReadSetting(m_hysteresis);
}

bool GuideAlgorithmHysteresis::SetHysteresis(double hysteresis)
{
    // Both ends are legal: 0 ignores the previous move and 1 ignores the input. NaN fails the
    // comparisons and is rejected.
    return StoreSetting(m_hysteresis, hysteresis, hysteresis >= 0.0 && hysteresis <= 1.0, DefaultHysteresis,
                        "/hysteresis", ERROR_INFO_AT(139, "invalid hysteresis"));
}

double GuideAlgorithmHysteresis::GetAggression()
{
    return ReadSetting(m_aggression);
}

bool GuideAlgorithmHysteresis::SetAggression(double aggression)
{
    // Zero is refused, as it would scale every move to nothing.
    return StoreSetting(m_aggression, aggression, aggression > 0.0 && aggression <= 1.0, DefaultAggression,
                        "/aggression", ERROR_INFO_AT(170, "invalid aggression"), [this](bool) { m_lastMove = 0.0; });
}

wxString GuideAlgorithmHysteresis::GetSettingsSummary()
{
    Lock lock(AlgorithmLock());
    return qor::WxFormat("Hysteresis = %.3f, Aggression = %.3f, Minimum move = %.3f\n", m_hysteresis, m_aggression,
                         m_minMove);
}

wxString GuideAlgorithmHysteresis::SettingsHeading() const
{
    return _("Hysteresis Guide Algorithm");
}

// Hysteresis and aggression are shown as percentages; the graph pane leads with the
// aggression.
std::vector<GuideAlgorithmSetting> GuideAlgorithmHysteresis::Settings()
{
    // The callbacks capture this, so the returned list must not be used after the algorithm is
    // destroyed.
    return {{_("Hysteresis"),
             _("How much history of previous guide pulses should be applied\nDefault = 10%, increase to smooth out "
               "guiding commands"),
             "Hysteresis", 0.0, 100.0, 1.0, 2, 100.0, [this] { return GetHysteresis(); },
             [this](double v) { return SetHysteresis(v); }, _("Hys"), 1, wxALIGN_RIGHT, " Hysteresis hysteresis"},
            {_("Aggression"),
             _("What percent of the measured error should be applied? Default = 100%, adjust if responding too much "
               "or too slowly?"),
             "Aggression", 0.0, 120.0, 1.0, 1, 100.0, [this] { return GetAggression(); },
             [this](double v) { return SetAggression(v); }, _("Agr"), 0, wxALIGN_RIGHT, " Hysteresis aggression"},
            MinMoveSetting(_("Min mo"), 2, " Hysteresis minimum move")};
}
