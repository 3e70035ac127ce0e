// The AO without hardware, for use with the camera simulator: its steps take a little time and
// do nothing else, while the camera simulator shifts the rendered field by the AO's position.
#pragma once

#include "cameras/cam_simulator.h"
#include "mounts/stepguider.h"

class StepGuiderSimulator : public StepGuider, public SimAoSource
{
public:
    StepGuiderSimulator();
    // Stops the camera simulator from following an AO that is gone.
    ~StepGuiderSimulator() override;

    bool Connect() override;
    bool Disconnect() override;
    bool Step(GUIDE_DIRECTION direction, int steps) override;
    int MaxPosition(GUIDE_DIRECTION direction) const override;

    wxPoint SimAoPosition() override;

    static const int MaxSteps = 45;
};
