// The main frame's answers to what the cameras ask of it (the defaults of `CameraHost`).
#include "cameras/camera.h"
#include "core/debuglog.h"
#include "frame/myframe.h"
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

void CameraHost::SetStatusText(const wxString &text, int field)
{
    if (pFrame)
        pFrame->SetStatusText(text, field);
    else
        Debug.AddLine("Status Line %d: %s", field, text);
}
