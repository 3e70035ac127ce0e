// A device that carries an ST-4 guide port (a guide camera, an AO unit): the on-camera and
// on-AO mounts pulse the telescope through it.
#pragma once

class OnboardST4
{
public:
    virtual ~OnboardST4() = default;

    // The device has an ST-4 output. A device that says so overrides all four operations;
    // the asserting defaults below are only reached by one that has none.
    virtual bool ST4HasGuideOutput();
    virtual bool ST4HostConnected();
    // Pulses may be sent from a worker thread.
    virtual bool ST4HasNonGuiMove();
    // One pulse on the given line (a GUIDE_DIRECTION), returning when it has ended; true on
    // failure.
    virtual bool ST4PulseGuideScope(int direction, int durationMs);
};
