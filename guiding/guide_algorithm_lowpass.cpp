/*
 * Derives a move from the median of the eleven newest offsets plus a weighted trend, then limits
 * it by the current offset. Between steps the history holds ten entries; Result appends one, sorts
 * a copy and drops the oldest, all under the algorithm lock. The constructor loads the settings
 * through their setters and calls Reset, which has to come before the first Result.
 */
#include "guiding/guide_algorithm_lowpass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <wx/intl.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/image_math.h"
#include "core/numfmt.h"

GuideAlgorithmLowpass::GuideAlgorithmLowpass(const Owner &owner, GuideAxis axis)
    : GuideAlgorithmWithMinMove(owner, axis, DefaultMinMove), m_slopeWeight(DefaultSlopeWeight)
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
        // Sized for the ten kept entries plus the new one; a longer history would overrun it.
        // Sorting a copy keeps the history in time order for the slope.
        double sorted[11];
        std::copy(m_history.begin(), m_history.end(), sorted);
        std::qsort(sorted, m_history.size(), sizeof(double), CompareDoubles);
        m_history.erase(m_history.begin());

        // Index 5 is the middle of eleven sorted values. The median covers all eleven, while the
        // slope below sees the ten left after the erase.
        double median = sorted[11 / 2];
        double slope = LeastSquaresSlope(m_history.data(), int(m_history.size()));
        value = m_slopeWeight * slope + median;
        // With weight 5, slope 0.1 and median 0.4 the value is 0.9, so an input of 0.5 replaces
        // it. Signs are ignored: a smaller value pointing against the input is kept.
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

wxString GuideAlgorithmLowpass::MinMoveErrorLine() const
{
    return ERROR_INFO_AT(124, "invalid minMove");
}

double GuideAlgorithmLowpass::GetSlopeWeight()
{
    return ReadSetting(m_slopeWeight);
}

bool GuideAlgorithmLowpass::SetSlopeWeight(double slopeWeight)
{
    // Zero is legal and leaves the median alone. Infinity would pass the comparison, hence the
    // separate finite check.
    return StoreSetting(m_slopeWeight, slopeWeight, slopeWeight >= 0.0 && std::isfinite(slopeWeight),
                        DefaultSlopeWeight, "/SlopeWeight", ERROR_INFO_AT(155, "invalid slopeWeight"));
}

wxString GuideAlgorithmLowpass::GetSettingsSummary()
{
    Lock lock(AlgorithmLock());
    return qor::WxFormat("Slope weight = %.3f, Minimum move = %.3f\n", m_slopeWeight, m_minMove);
}

wxString GuideAlgorithmLowpass::SettingsHeading() const
{
    return _("Lowpass Guide Algorithm");
}

std::vector<GuideAlgorithmSetting> GuideAlgorithmLowpass::Settings()
{
    return {{_("Slope Weight"), _("Weighting of slope parameter in lowpass auto-dec"), "SlopeWeight", 0.0, 20.0, 0.5, 2,
             1.0, [this] { return GetSlopeWeight(); }, [this](double v) { return SetSlopeWeight(v); }, _("Sl W"), 0, 0,
             " Low-pass slope weight"},
            MinMoveSetting(_("Min mo"), 1, " Low-pass minimum move")};
}
