// Parallel-port ST-4 adapters: the four guide lines are the upper bits of the port's data byte.
#pragma once

#include "mounts/scope.h"
#include "platform/ioport.h"

class ScopeGpInt : public Scope
{
public:
    explicit ScopeGpInt(unsigned long portAddress);
    ~ScopeGpInt() override;
    bool Connect() override;
    bool Disconnect() override;
    MOVE_RESULT Guide(GUIDE_DIRECTION direction, int durationMs) override;

    unsigned long PortAddress() const { return m_portAddress; }

private:
    // Reads the byte and writes it back with the guide lines released; true on failure.
    bool ReleaseLines(wxString &reason);

    unsigned long m_portAddress;
    qor::IoPort m_port;
};
