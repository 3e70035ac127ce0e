/*
 * Lets an offset through unchanged when it lies on the side currently allowed, and otherwise makes
 * no move. Result keeps the ten newest offsets and lets those above the minimum vote on the side;
 * a switch needs a clear majority and a growing drift. The history and the side are shared state
 * under the algorithm lock, and Reset must set both before the first Result.
 */
#include "guiding/guide_algorithm_resistswitch.h"

#include <cmath>
#include <cstdlib>

#include <wx/intl.h>

#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/numfmt.h"

namespace {

// Zero has no side, so it adds nothing to a vote.
int Sign(double v)
{
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

} // namespace

GuideAlgorithmResistSwitch::GuideAlgorithmResistSwitch(const Owner &owner, GuideAxis axis)
    : GuideAlgorithmWithMinMove(owner, axis, DefaultMinMove), m_currentSide(0)
{
    m_history.reserve(11); // Result adds one before it drops the oldest: no allocation per step
    // In a constructor a virtual call resolves to this class, so the override below runs here.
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

        // A small offset has already entered the history, but it leaves the current side as it
        // was.
        if (std::fabs(input) < m_minMove)
            noMove(103, "input < m_minMove");
        else
        {
            // Net count of sides: seven positive and two negative entries give 5. An offset
            // exactly at the minimum passes the check above yet casts no vote here.
            int decHistory = 0;
            for (double v : m_history)
                if (std::fabs(v) > m_minMove)
                    decHistory += Sign(v);

            bool allowed = true;
            // A tied vote does not challenge an existing side, because 0 differs from both +1 and
            // -1.
            if (m_currentSide == 0 || Sign(decHistory) == -m_currentSide)
            {
                // No side yet, or the votes point the other way: switch only on compelling,
                // growing evidence.
                double oldest = m_history[0] + m_history[1] + m_history[2];
                // With side +1, a vote of -5, an oldest sum of 0.3 and a newest sum of -1.6, both
                // tests below pass and the side becomes -1.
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
                // This also applies right after a switch: if the newest offset opposes the votes,
                // the new side stays but no move is made.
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

wxString GuideAlgorithmResistSwitch::MinMoveErrorLine() const
{
    return ERROR_INFO_AT(169, "invalid minMove");
}

bool GuideAlgorithmResistSwitch::MinMoveValid(double minMove) const
{
    return minMove > 0.0 && std::isfinite(minMove);
}

bool GuideAlgorithmResistSwitch::SetMinMove(double minMove)
{
    bool rejected = GuideAlgorithmWithMinMove::SetMinMove(minMove);
    // Reads the minimum back, so the log shows the value in force rather than the one requested.
    Debug.AddLine("GuideAlgorithmResistSwitch::SetParms() returns %d, m_minMove=%.2f", rejected ? 1 : 0, GetMinMove());
    return rejected;
}

wxString GuideAlgorithmResistSwitch::GetSettingsSummary()
{
    Lock lock(AlgorithmLock());
    return qor::WxFormat("Minimum move = %.3f\n", m_minMove);
}

wxString GuideAlgorithmResistSwitch::SettingsHeading() const
{
    return _("ResistSwitch Guide Algorithm");
}

std::vector<GuideAlgorithmSetting> GuideAlgorithmResistSwitch::Settings()
{
    // The graph label is shown as written, not through the catalog.
    return {MinMoveSetting("Min mo", 0, " Resist switch minimum motion")};
}
