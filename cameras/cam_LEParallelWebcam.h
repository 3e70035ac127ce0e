// A long-exposure webcam switched through bits of a parallel port's data register.
#pragma once

#include <memory>

#include "cameras/cam_LEwebcam.h"
#include "cameras/le_ports.h"

class Camera_LEParallelWebcamClass : public Camera_LEWebcamClass
{
public:
    explicit Camera_LEParallelWebcamClass(int deviceNumber = -1);
    ~Camera_LEParallelWebcamClass() override;

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    bool LEControl(int flags) override;

private:
    bool DisconnectPort();
    std::unique_ptr<LEParallelPort> m_pParallelPort;
};
