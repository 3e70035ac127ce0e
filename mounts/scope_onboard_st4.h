// Telescopes guided through the ST-4 port of another device: the guide camera's or the AO
// unit's. The host is never owned; connect finds it, disconnect lets it go.
#pragma once

#include "mounts/onboard_st4.h"
#include "mounts/scope.h"

class ScopeOnboardST4 : public Scope
{
public:
    ScopeOnboardST4();
    ~ScopeOnboardST4() override;

    bool HasNonGuiMove() override;
    bool Disconnect() override;
    MOVE_RESULT Guide(GUIDE_DIRECTION direction, int durationMs) override;

    // True on failure.
    virtual bool Connect(OnboardST4 *pOnboardHost);
    using Scope::Connect;

protected:
    OnboardST4 *m_pOnboardHost;
};

class ScopeOnCamera : public ScopeOnboardST4
{
public:
    ScopeOnCamera();
    bool Connect() override;
    using ScopeOnboardST4::Connect;
    bool HasNonGuiMove() override { return true; }
    // Pulses share the camera's worker, so exposures and pulses never overlap.
    bool RequiresPrimaryWorker() override { return true; }
    bool RequiresCamera() override { return true; }
};
