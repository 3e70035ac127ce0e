// The USB ST-4 adapter, driven through its vendor library.
#pragma once

#include "mounts/scope.h"

class ScopeGpUsb : public Scope
{
public:
    ScopeGpUsb();
    bool Connect() override;
    bool Disconnect() override;
    MOVE_RESULT Guide(GUIDE_DIRECTION direction, int durationMs) override;
};
