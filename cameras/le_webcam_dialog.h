// The setup dialog of the serial long-exposure webcam: the port, which lines carry the
// exposure and amplifier signals, and their logic.
#pragma once

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>

namespace qor {
class VidCap;
}

class LEWebcamDialog : public wxDialog
{
public:
    LEWebcamDialog(wxWindow *parent, qor::VidCap *vidCap);

    wxChoice *m_pPortNum;    // null when there was no port to offer
    wxCheckBox *m_pMaskDTR;
    wxCheckBox *m_pMaskRTS;
    wxCheckBox *m_pExpoDTR;
    wxCheckBox *m_pExpoRTS;
    wxCheckBox *m_pAmpDTR;
    wxCheckBox *m_pAmpRTS;
    wxCheckBox *m_pInvertedLogic;
    wxCheckBox *m_pUseAmp;

    enum
    {
        ID_DEFAULTS = 5108,
        ID_WEBCAM_SETTINGS = 5142,
    };

private:
    void OnDefaults(wxCommandEvent &evt);
    void OnWebcamSettings(wxCommandEvent &evt);

    qor::VidCap *m_pVidCap;

    wxDECLARE_EVENT_TABLE();
};
