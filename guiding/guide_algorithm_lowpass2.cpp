/*
 * Moves by the least-squares slope of the eleven newest offsets, using a history that Reset
 * prepares and Result keeps at ten entries between steps.
 */
#include "guiding/guide_algorithm_lowpass2.h"

#include <cmath>

#include <wx/intl.h>

#include "core/debuglog.h"
#include "core/image_math.h"

GuideAlgorithmLowpass2::GuideAlgorithmLowpass2(const Owner &owner, GuideAxis axis) : GuideAlgorithm(owner, axis)
{
    m_history.reserve(11); // Result adds one before it drops the oldest: no allocation per step
    Reset();
}

void GuideAlgorithmLowpass2::Reset()
{
    Lock lock(AlgorithmLock());
    ResetHistory(m_history);
}

double GuideAlgorithmLowpass2::Result(double input)
{
    double value;
    {
        Lock lock(AlgorithmLock());
        m_history.push_back(input);
        // Fitted before the oldest entry is dropped, so eleven samples count.
        value = LeastSquaresSlope(m_history.data(), int(m_history.size()));
        m_history.erase(m_history.begin());
        // Limits the magnitude only; an input of zero therefore gives no move, whatever the trend
        // says.
        if (std::fabs(value) > std::fabs(input))
        {
            Debug.AddLine("GuideAlgorithmLowpass2::Result() input %.2f is > calculated value %.2f, using input", input,
                          value);
            value = input;
        }
    }
    Debug.AddLine("GuideAlgorithmLowpass2::Result() returns %.2f from input %.2f", value, input);
    return value;
}
