// The telescope behind an AO unit, guided through the unit's own ST-4 output.
#pragma once

#include "mounts/scope_onboard_st4.h"

class ScopeOnStepGuider : public ScopeOnboardST4
{
public:
    ScopeOnStepGuider();
    bool Connect() override;
    using ScopeOnboardST4::Connect;
    bool HasNonGuiMove() override { return true; }
    bool RequiresStepGuider() override { return true; }
};
