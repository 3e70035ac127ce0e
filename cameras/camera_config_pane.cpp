/*
 * Builds the camera page of the settings dialog and carries values between its controls and the
 * camera. The constructor creates an optional control only when the camera offers the feature, so
 * a null pointer is how LoadValues and UnloadValues later know to leave that setting alone.
 * LoadValues copies the camera's state into the controls; UnloadValues writes it back and also
 * stores the subframe and read delay settings in the profile. Two index functions translate
 * between the camera's port number and its row in the port list.
 */
#include "cameras/camera_config_pane.h"

#include <algorithm>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>

#include "cameras/camera.h"
#include "core/configstore.h"
#include "core/control_width.h"
#include "core/qor_assert.h"

namespace {

// The long-exposure port choice: the three parallel-port addresses, then COM1 to COM16.
const unsigned short PARALLEL_PORTS[] = {0x378, 0x3BC, 0x278};
const int NUM_PARALLEL = 3;
const int NUM_COM = 16;

// Maps a port number to its row in the list: 0x3BC gives 1, COM1 gives 3 + 1 - 1 = 3 and COM16
// gives 18. COM ports are held as their plain number, which cannot collide with the far larger
// parallel addresses.
int PortIndex(unsigned short port)
{
    for (int i = 0; i < NUM_PARALLEL; ++i)
        if (PARALLEL_PORTS[i] == port)
            return i;
    if (port >= 1 && port <= NUM_COM)
        return NUM_PARALLEL + port - 1;
    // An unlisted number selects the first row, so the choice is never left without a selection.
    return 0;
}

// The inverse of PortIndex: row 3 gives 3 - 3 + 1 = 1, which is COM1.
unsigned short PortFromIndex(int index)
{
    if (index >= 0 && index < NUM_PARALLEL)
        return PARALLEL_PORTS[index];
    if (index >= NUM_PARALLEL && index < NUM_PARALLEL + NUM_COM)
        return static_cast<unsigned short>(index - NUM_PARALLEL + 1);
    // wxChoice reports -1 when nothing is selected, and that ends here as 0x378.
    return PARALLEL_PORTS[0];
}

} // namespace

CameraConfigDialogPane::CameraConfigDialogPane(wxWindow *pParent, GuideCamera *pCamera)
    : ConfigDialogPane(_("Camera Settings"), pParent), m_pUseSubframes(nullptr), m_pPixelSize(nullptr),
      m_pCameraGain(nullptr), m_pDelay(nullptr), m_pPortNum(nullptr), m_timeoutVal(nullptr), m_pCamera(pCamera)
{
    QOR_ASSERT(pCamera);
    // Without a camera every control stays null. LoadValues and UnloadValues return early on the
    // same test, which is why they can use the timeout and pixel size controls unchecked.
    if (!pCamera)
        return;

    const int width = StringWidth("0000") + 30;

    if (pCamera->HasSubFrames)
    {
        m_pUseSubframes = new wxCheckBox(pParent, wxID_ANY, _("Use Subframes"));
        AddControlWithTooltip(m_pUseSubframes, _("Check to only download subframes (ROIs) if your camera supports it"));
    }

    wxFlexGridSizer *table = new wxFlexGridSizer(2, 5, 15);

    m_pPixelSize = CreateDoubleSpinCtrl(pParent, width, pCamera->GetPixelSize(), 0.0, 99.9, 0.1,
                                        _("Guide camera pixel size in microns. Used with the guide telescope "
                                          "focal length to display guiding error in arc-seconds."));
    AddLabeledTableRow(pParent, table, _("Pixel size"), m_pPixelSize);

    if (pCamera->HasGainControl)
    {
        // A gain of 0 would be refused and stored as 95, so the spin starts at 1.
        m_pCameraGain = CreateIntSpinCtrl(pParent, width, 0, 1, 100, 1,
                                          _("Camera gain boost ? Default = 95 % , lower if you experience noise or "
                                            "wish to guide on a very bright star. Not available on all cameras."));
        AddLabeledTableRow(pParent, table, _("Camera gain"), m_pCameraGain);
    }

    if (pCamera->HasReadDelay)
    {
        m_pDelay = CreateIntSpinCtrl(pParent, width, 0, 0, 250, 150,
                                     _("LE Read Delay (ms) , Adjust if you get dropped frames"));
        AddLabeledTableRow(pParent, table, _("Delay"), m_pDelay);
    }

    if (pCamera->HasPortChoice)
    {
        // The rows must keep the order of PARALLEL_PORTS followed by COM1 upward, because only the
        // row index links a text to its port number.
        wxArrayString ports;
        ports.Add(_("Port 378"));
        ports.Add(_("Port 3BC"));
        ports.Add(_("Port 278"));
        for (int i = 1; i <= NUM_COM; ++i)
            ports.Add(wxString::Format("COM%d", i));
        int widest = 0;
        for (const wxString &p : ports)
            widest = std::max(widest, StringWidth(p));
        m_pPortNum = new wxChoice(pParent, wxID_ANY, wxDefaultPosition, wxSize(widest + 35, -1), ports);
        qor::FitWidthToTexts(m_pPortNum, ports, widest + 35);
        m_pPortNum->SetToolTip(_("Port number for long-exposure control"));
        AddLabeledTableRow(pParent, table, _("LE Port"), m_pPortNum);
    }

    m_timeoutVal = CreateIntSpinCtrl(pParent, width, 5, 5, 9999, 1,
                                     _("The camera will be disconnected if it fails to respond for this long. The "
                                       "default value, 5 seconds, should be appropriate for most cameras."));
    AddLabeledTableRow(pParent, table, _("Disconnect nonresponsive\ncamera after (seconds)"), m_timeoutVal);

    AddSizer(table);
}

void CameraConfigDialogPane::LoadValues()
{
    if (!m_pCamera)
        return;
    // Port and pixel size are shown but cannot be edited while a capture is running.
    const bool capturing = GetCameraHost().CaptureActive();

    if (m_pUseSubframes)
        m_pUseSubframes->SetValue(m_pCamera->UseSubframes);
    if (m_pCameraGain)
        m_pCameraGain->SetValue(m_pCamera->GetCameraGain());
    // The camera holds milliseconds and the control whole seconds: 7500 ms shows as 7 and is
    // written back as 7000.
    m_timeoutVal->SetValue(m_pCamera->TimeoutMs / 1000);
    if (m_pDelay)
        m_pDelay->SetValue(m_pCamera->ReadDelay);
    if (m_pPortNum)
    {
        m_pPortNum->SetSelection(PortIndex(m_pCamera->Port));
        m_pPortNum->Enable(!capturing);
    }
    m_pPixelSize->SetValue(m_pCamera->GetPixelSize());
    m_pPixelSize->Enable(!capturing);
}

void CameraConfigDialogPane::UnloadValues()
{
    if (!m_pCamera)
        return;

    if (m_pUseSubframes)
    {
        m_pCamera->UseSubframes = m_pUseSubframes->GetValue();
        pConfig->Profile.SetBoolean("/camera/UseSubframes", m_pCamera->UseSubframes);
    }
    if (m_pCameraGain)
        m_pCamera->SetCameraGain(m_pCameraGain->GetValue());
    m_pCamera->SetTimeoutMs(m_timeoutVal->GetValue() * 1000);
    if (m_pDelay)
    {
        m_pCamera->ReadDelay = m_pDelay->GetValue();
        pConfig->Profile.SetInt("/camera/ReadDelay", m_pCamera->ReadDelay);
    }
    if (m_pPortNum)
        m_pCamera->Port = PortFromIndex(m_pPortNum->GetSelection());
    m_pCamera->SetPixelSize(m_pPixelSize->GetValue());
}

// Gives 0.0 when the pane was built without a camera, so a caller has to treat 0 as no value.
double CameraConfigDialogPane::GetPixelSize() const
{
    return m_pPixelSize ? m_pPixelSize->GetValue() : 0.0;
}

void CameraConfigDialogPane::SetPixelSize(double size)
{
    if (m_pPixelSize)
        m_pPixelSize->SetValue(size);
}
