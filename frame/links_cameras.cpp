// The main frame's answers to what the cameras ask of it (the defaults of `CameraHost`).
#include "cameras/camera.h"
#include "cameras/le_ports.h"
#include "core/debuglog.h"
#include "frame/myframe.h"
#include "mounts/mount.h"
#include "mounts/parallelport.h"
#include "tools/gear_dialog.h"

double CameraHost::PixelScale()
{
    return pFrame ? pFrame->GetPixelScale() : 1.0;
}

bool CameraHost::CaptureActive()
{
    return pFrame && pFrame->CaptureActive;
}

wxWindow *CameraHost::ConnectParent()
{
    // A connect started from the shown equipment dialog shows its progress over it.
    if (pFrame && pFrame->pEquipmentDialog && pFrame->pEquipmentDialog->IsShown())
        return pFrame->pEquipmentDialog;
    return pFrame;
}

bool CameraHost::PrimaryMountConnected()
{
    return pMount && pMount->IsConnected();
}

void CameraHost::SetStatusText(const wxString &text, int field)
{
    if (pFrame)
        pFrame->SetStatusText(text, field);
    else
        Debug.AddLine("Status Line %d: %s", field, text);
}

int CameraHost::EffectiveExposureDuration()
{
    return pFrame ? pFrame->EffectiveExposureDuration() : 0;
}

namespace {

// The mount layer's parallel port, as the long-exposure webcams use it.
class MountParallelPort : public LEParallelPort
{
public:
    explicit MountParallelPort(ParallelPort *port) : m_port(port) {}
    ~MountParallelPort() override
    {
        if (m_port)
            m_port->Disconnect();
    }
    wxString ChooseParallelPort(const wxString &current) override { return m_port->ChooseParallelPort(current); }
    bool Connect(const wxString &portName) override { return m_port->Connect(portName); }
    bool ManipulateByte(unsigned char clearBits, unsigned char setBits) override
    {
        return m_port->ManipulateByte(clearBits, setBits);
    }

private:
    std::unique_ptr<ParallelPort> m_port;
};

} // namespace

std::unique_ptr<LEParallelPort> CameraHost::MakeLEParallelPort()
{
    ParallelPort *port = ParallelPort::ParallelPortFactory();
    if (!port)
        return nullptr;
    return std::make_unique<MountParallelPort>(port);
}

std::unique_ptr<LESerialPort> CameraHost::MakeLESerialPort()
{
    return NewSystemLESerialPort();
}
