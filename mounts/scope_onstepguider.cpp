#include "mounts/scope_onstepguider.h"

#include "core/debuglog.h"
#include "core/error_info.h"

ScopeOnStepGuider::ScopeOnStepGuider()
{
    m_Name = "On StepGuider";
}

bool ScopeOnStepGuider::Connect()
{
    if (!pSecondaryMount)
    {
        Debug.AddLine("%s", ERROR_INFO("ScopeOnStepGuider::ScopeOnStepGuider() called with pSecondaryMount == NULL"));
        return true;
    }
    // The AO unit is the primary mount and carries the port; anything else gives no host.
    OnboardST4 *host = pMount && pMount->IsStepGuider() ? dynamic_cast<OnboardST4 *>(pMount) : nullptr;
    return ScopeOnboardST4::Connect(host);
}
