// The camera's page of the advanced settings dialog: only what the camera supports, plus the
// pixel size and the capture timeout every camera has.
#pragma once

#include "core/config_dialog_pane.h"

class GuideCamera;
class wxCheckBox;
class wxChoice;
class wxSpinCtrl;
class wxSpinCtrlDouble;

class CameraConfigDialogPane : public ConfigDialogPane
{
public:
    CameraConfigDialogPane(wxWindow *pParent, GuideCamera *pCamera);
    ~CameraConfigDialogPane() override = default;

    void LoadValues() override;
    // Cancel does not call it, so the pane needs no undo of its own.
    void UnloadValues() override;

    // The calibration-step calculator reads and fills the pixel size.
    double GetPixelSize() const;
    void SetPixelSize(double size);

    // Each control is null when the camera does not offer it.
    wxCheckBox *m_pUseSubframes;
    wxSpinCtrlDouble *m_pPixelSize;
    wxSpinCtrl *m_pCameraGain;
    wxSpinCtrl *m_pDelay;
    wxChoice *m_pPortNum;
    wxSpinCtrl *m_timeoutVal;

private:
    GuideCamera *m_pCamera;
};
