/*
 * Builds the setup dialog of the serial long-exposure webcam and fills its controls from the
 * current profile. The profile is read here but not written: the controls are public members, so
 * their values can be taken from outside once the dialog has ended. The Defaults button changes
 * the controls alone, and the webcam button hands over to the capture device's own settings page.
 */
#include "cameras/le_webcam_dialog.h"

#include <memory>

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "cameras/cam_LESerialWebcam.h"
#include "cameras/camera.h"
#include "cameras/le_ports.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "platform/vidcap.h"

wxBEGIN_EVENT_TABLE(LEWebcamDialog, wxDialog)
    EVT_BUTTON(LEWebcamDialog::ID_DEFAULTS, LEWebcamDialog::OnDefaults)
    EVT_BUTTON(LEWebcamDialog::ID_WEBCAM_SETTINGS, LEWebcamDialog::OnWebcamSettings)
wxEND_EVENT_TABLE()

LEWebcamDialog::LEWebcamDialog(wxWindow *parent, qor::VidCap *vidCap)
    : wxDialog(parent, wxID_ANY, _("Serial LE Webcam")), m_pPortNum(nullptr), m_pVidCap(vidCap)
{
    auto *top = new wxBoxSizer(wxVERTICAL);

    // This port object is used to list the names and is never connected. Without a port object or
    // without names the dialog still opens, but m_pPortNum stays null, so code that reads the
    // choice has to test it first.
    std::unique_ptr<LESerialPort> port = GetCameraHost().MakeLESerialPort();
    if (!port)
        Debug.AddLine("%s", ERROR_INFO("LESerialWebcamClass::Connect: serial port is NULL"));
    else
    {
        wxArrayString ports = port->GetSerialPortList();
        port.reset();
        if (ports.empty())
        {
            wxMessageBox(_("No serial ports found"), _("Error"), wxOK | wxICON_ERROR);
            Debug.AddLine("%s", ERROR_INFO("No Serial port found"));
        }
        else
        {
            auto *row = new wxBoxSizer(wxHORIZONTAL);
            row->Add(new wxStaticText(this, wxID_ANY, _("LE Port")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
            m_pPortNum = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, ports);
            // The comparison is case-sensitive. A saved port that is no longer listed leaves the
            // choice with nothing selected.
            int sel = ports.Index(pConfig->Profile.GetString("/camera/serialLEWebcam/serialport", ""), true);
            if (sel != wxNOT_FOUND)
                m_pPortNum->SetSelection(sel);
            row->Add(m_pPortNum, 1, wxALL, 5);
            top->Add(row, 0, wxEXPAND);
        }
    }

    int config = pConfig->Profile.GetInt("/camera/serialLEWebcam/SignalConfig",
                                         Camera_LESerialWebcamClass::DEFAULT_SIGNAL_CONFIG);
    // Three columns, filled from left to right, so the order of the Add calls decides which
    // heading a box stands under.
    auto *grid = new wxFlexGridSizer(3, 5, 15);
    grid->Add(new wxStaticText(this, wxID_ANY, _("Port pins")));
    grid->Add(new wxStaticText(this, wxID_ANY, _("DTR")));
    grid->Add(new wxStaticText(this, wxID_ANY, _("RTS")));
    // The pointers are taken by reference so that the new boxes are stored in the dialog's
    // members. A box is ticked when its bit is set in config: for a bit of 4, a config of 6 ticks
    // it and 3 does not.
    auto addRow = [&](const wxString &label, wxCheckBox *&dtr, wxCheckBox *&rts, int dtrBit, int rtsBit) {
        grid->Add(new wxStaticText(this, wxID_ANY, label));
        dtr = new wxCheckBox(this, wxID_ANY, "");
        rts = new wxCheckBox(this, wxID_ANY, "");
        dtr->SetValue((config & dtrBit) != 0);
        rts->SetValue((config & rtsBit) != 0);
        grid->Add(dtr);
        grid->Add(rts);
    };
    addRow(_("LE Mask"), m_pMaskDTR, m_pMaskRTS, Camera_LESerialWebcamClass::MASK_DTR,
           Camera_LESerialWebcamClass::MASK_RTS);
    addRow(_("LE Expo"), m_pExpoDTR, m_pExpoRTS, Camera_LESerialWebcamClass::EXPO_DTR,
           Camera_LESerialWebcamClass::EXPO_RTS);
    addRow(_("LE Amp"), m_pAmpDTR, m_pAmpRTS, Camera_LESerialWebcamClass::AMP_DTR, Camera_LESerialWebcamClass::AMP_RTS);
    top->Add(grid, 0, wxALL, 10);

    m_pInvertedLogic = new wxCheckBox(this, wxID_ANY, _("Inverted logic"));
    m_pInvertedLogic->SetValue(pConfig->Profile.GetBoolean("/camera/serialLEWebcam/InvertedLogic", true));
    m_pUseAmp = new wxCheckBox(this, wxID_ANY, _("Use Amp"));
    m_pUseAmp->SetValue(pConfig->Profile.GetBoolean("/camera/serialLEWebcam/UseAmp", false));
    top->Add(m_pInvertedLogic, 0, wxALL, 5);
    top->Add(m_pUseAmp, 0, wxALL, 5);

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, ID_DEFAULTS, _("Defaults")), 0, wxALL, 5);
    if (m_pVidCap)
        buttons->Add(new wxButton(this, ID_WEBCAM_SETTINGS, _("Webcam settings")), 0, wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER);
    top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 5);

    // Comes last because the dialog is sized to the controls already in the sizer.
    SetSizerAndFit(top);
}

// The chosen port is left as it is. The last two values repeat the fallbacks the constructor uses
// for an empty profile, so change both places together.
void LEWebcamDialog::OnDefaults(wxCommandEvent &)
{
    m_pMaskDTR->SetValue(true);
    m_pMaskRTS->SetValue(true);
    m_pExpoDTR->SetValue(false);
    m_pExpoRTS->SetValue(true);
    m_pAmpDTR->SetValue(true);
    m_pAmpRTS->SetValue(false);
    m_pInvertedLogic->SetValue(true);
    m_pUseAmp->SetValue(false);
}

void LEWebcamDialog::OnWebcamSettings(wxCommandEvent &)
{
    // A true result means that no page was shown, which is logged and not treated as an error.
    if (m_pVidCap && m_pVidCap->ShowPropertyDialog(GetCameraHost().ConnectParent()))
        Debug.AddLine("the capture device has no settings page here");
}
