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

    // The adapter library stays loaded for the process once a connect found it. Tests let it
    // go, so what one test loaded is not there for the next.
    static void UnloadLibrary();
};
