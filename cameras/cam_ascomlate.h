// Cameras driven through automation drivers, reached by late binding. The driver object is made
// on the GUI thread and registered in the interface table; captures and guide pulses on the
// workers take it from there. This build registers no drivers, so none are listed unless
// something (a test) registers one.
#pragma once

#include <map>

#include <wx/arrstr.h>

#include "cameras/camera.h"
#include "core/comdispatch.h"

class Camera_ASCOMLateClass : public GuideCamera, public ASCOM_COMMON
{
public:
    explicit Camera_ASCOMLateClass(const wxString &choice);
    ~Camera_ASCOMLateClass() override;

    bool ConnectCamera() override;
    bool DisconnectCamera() override;
    bool CaptureFrame(int duration, usImage &img, const wxRect &subframe, bool recon) override;
    bool PulseGuideCamera(int direction, int durationMs) override;
    bool ST4HasNonGuiMove() override { return true; }
    bool HasNonGuiCapture() override { return true; }
    void PrepareCapture() override {}
    void ShowSetupDialog() override;

    // Appends the installed drivers' display names, the chooser entry first.
    static void AscomCameraChoices(wxArrayString &list);

private:
    bool AcquireCameraDispatch(ComDispatch &out);
    bool LookupCameraProgId(wxString &progId);
    static bool ChooseAscomCamera(wxString &progId);
    bool LookupRequiredDispId(DISPID &dispid, ComDispatch &driver, const wchar_t *name);

    // Each true on failure; the driver's exception stays in `driver` for the message.
    bool ASCOM_PutBinning(ComDispatch &driver, int binning);
    bool ASCOM_PutSubframe(ComDispatch &driver, const wxRect &sub);
    bool ASCOM_StartExposure(ComDispatch &driver, double seconds, bool light);
    bool ASCOM_StopExposure(ComDispatch &driver);
    bool ASCOM_ImageReady(ComDispatch &driver, bool &ready);
    bool ASCOM_Image(ComDispatch &driver, usImage &img, bool useSubframe, const wxRect &sub);
    bool ASCOM_IsMoving(ComDispatch &driver);
    bool AbortExposureOnStop(ComDispatch &driver);

    class ConnectInBg;

    bool m_bIsColor;
    DISPID dispid_setxbin;
    DISPID dispid_setybin;
    DISPID dispid_startx;
    DISPID dispid_starty;
    DISPID dispid_numx;
    DISPID dispid_numy;
    DISPID dispid_startexposure;
    DISPID dispid_stopexposure;
    DISPID dispid_imageready;
    DISPID dispid_imagearray;
    DISPID dispid_ispulseguiding;
    DISPID dispid_pulseguide;
    int m_driverVersion;
    wxString m_choice;

    static std::map<wxString, wxString> &AscomCameraProgIds();
};
