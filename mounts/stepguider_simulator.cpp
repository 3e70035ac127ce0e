/*
 * Simulates an AO by registering itself as the position source for the camera simulator. Connect
 * sets the position to zero before it registers, and Disconnect or the destructor takes the
 * registration back. A true result from Connect or Disconnect means failure.
 */
#include "mounts/stepguider_simulator.h"

#include <wx/intl.h>

#include "cameras/camera.h"
#include "core/clock.h"
#include "core/debuglog.h"
#include "mounts/mount_links.h"

StepGuiderSimulator::StepGuiderSimulator()
{
    m_Name = _("AO-Simulator");
}

StepGuiderSimulator::~StepGuiderSimulator()
{
    UnregisterSimAo(this);
}

bool StepGuiderSimulator::Connect()
{
    if (StepGuider::Connect())
        return true;
    ZeroCurrentPosition();
    RegisterSimAo(this);
    Debug.AddLine("AO Simulator Connected");
    // Without the camera simulator the user gets a warning, yet the connection stands and the
    // result is still success.
    if (pCamera && pCamera->Name == "Simulator")
        return false;
    mountlinks::Frame().Alert(_("The AO Simulator only works with the Camera Simulator. You should either disconnect "
                                "the AO Simulator or connect the Camera Simulator."),
                              wxICON_WARNING);
    return false;
}

bool StepGuiderSimulator::Disconnect()
{
    if (StepGuider::Disconnect())
        return true;
    bool registered;
    {
        // The lock covers only the comparison and is released before UnregisterSimAo is called.
        std::lock_guard<std::mutex> lock(SimulatorLock());
        registered = SimConnectedAo() == this;
    }
    if (registered)
    {
        Debug.AddLine("AO Simulator Disconnected");
        UnregisterSimAo(this);
    }
    return false;
}

bool StepGuiderSimulator::Step(GUIDE_DIRECTION, int steps)
{
    // Five milliseconds a step: 10 steps take 50 ms.
    qor::Clock().SleepMs(int64_t(steps) * 5);
    return false;
}

int StepGuiderSimulator::MaxPosition(GUIDE_DIRECTION) const
{
    return MaxSteps;
}

wxPoint StepGuiderSimulator::SimAoPosition()
{
    return wxPoint(CurrentPosition(RIGHT), CurrentPosition(UP));
}
