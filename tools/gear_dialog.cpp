/*
 * Lets the user choose, set up, connect and disconnect the camera, mount, aux mount and AO, and
 * keeps the program's global device pointers in step with those choices. A table holds what
 * differs between the kinds, so one set of handlers serves them all, finding the kind from the
 * control's id. Choosing replaces the device object, and connecting or disconnecting acts on it;
 * each path ends in RefreshControls, which resets the pointers and recomputes every row from the
 * devices' state. Objects that a running thread may still use are parked and freed later. Closing
 * passes the result on to the frame and its settings pages.
 */
#include "tools/gear_dialog.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include "cameras/camera.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/qor_assert.h"
#include "core/runinbg.h"
#include "core/worker_thread.h"
#include "frame/myframe.h"
#include "frame/optionsbutton.h"
#include "mounts/mount_links.h"
#include "mounts/onboard_st4.h"
#include "mounts/scope.h"

namespace {

// Everything in which the four kinds differ.
struct KindInfo
{
    // Texts passed through Tr() are marked for translation in the table and looked up at run time;
    // the profile key and the log texts are used as they stand.
    const char *rowLabel;
    const char *profileKey;
    const char *setupTooltip;
    int choiceId;
    int setupId;
    // One toggle button carries connectId or disconnectId in turn; RefreshRow swaps them with the
    // connection state.
    int connectId;
    int disconnectId;
    int statusField; // -1: the kind has no field of its own
    // May be null when statusField is -1, since it is read only for a kind with a field.
    const char *statusText;
    const char *connectTooltip;
    const char *disconnectTooltip;
    const char *connecting;
    const char *connected;
    const char *connectFailed;
    const char *disconnected;
    // Takes two arguments in this order: the choice text, then the pointer to the new object.
    const char *createdFormat;
    const char *connectedLog;
    const char *choiceNull;
    // Needed for the camera only. Connecting any other kind with nothing chosen is no error, so
    // those rows hold null.
    const char *connectNull;
    const char *connectWhenConnected;
    const char *connectFailedReason;
    const char *disconnectNull;
    const char *disconnectNotConnected;
};

// Indexed by Kind, so the rows must stay in the order of that enum: camera, mount, aux mount, AO.
// The arrays in BuildLayout rely on the same order.
const KindInfo KINDS[GearDialog::KIND_COUNT] = {
    {
        wxTRANSLATE("Camera"),
        "/camera/LastMenuChoice",
        wxTRANSLATE("Camera Setup"),
        GEAR_CHOICE_CAMERA,
        GEAR_BUTTON_SETUP_CAMERA,
        GEAR_BUTTON_CONNECT_CAMERA,
        GEAR_BUTTON_DISCONNECT_CAMERA,
        2,
        wxTRANSLATE("Camera"),
        wxTRANSLATE("Connect to camera"),
        wxTRANSLATE("Disconnect from camera"),
        wxTRANSLATE("Connecting to Camera ..."),
        wxTRANSLATE("Camera Connected"),
        wxTRANSLATE("Camera Connect Failed"),
        wxTRANSLATE("Camera Disconnected"),
        "Created new camera of type %s = %p",
        "Connected Camera:",
        "OnChoiceCamera: m_pCamera == NULL",
        "OnButtonConnectCamera called with m_pCamera == NULL",
        "OnButtonConnectCamera: called when connected",
        "OnButtonConnectCamera: connect failed",
        "OnButtonDisconnectCamera called with m_pCamera == NULL",
        "OnButtonDisconnectCamera: called when not connected",
    },
    {
        wxTRANSLATE("Mount"),
        "/scope/LastMenuChoice",
        wxTRANSLATE("Mount Setup"),
        GEAR_CHOICE_SCOPE,
        GEAR_BUTTON_SETUP_SCOPE,
        GEAR_BUTTON_CONNECT_SCOPE,
        GEAR_BUTTON_DISCONNECT_SCOPE,
        3,
        wxTRANSLATE("Mount"),
        wxTRANSLATE("Connect to mount"),
        wxTRANSLATE("Disconnect from mount"),
        wxTRANSLATE("Connecting to Mount ..."),
        wxTRANSLATE("Mount Connected"),
        wxTRANSLATE("Mount Connect Failed"),
        wxTRANSLATE("Mount Disconnected"),
        "Created new scope of type %s = %p",
        "Connected Scope:",
        "OnChoiceScope: m_pScope == NULL",
        nullptr,
        "OnButtonConnectScope: called when connected",
        "OnButtonConnectScope: connect failed",
        "OnButtonDisconnectScope called with m_pScope == NULL",
        "OnButtonDisconnectScope: called when not connected",
    },
    {
        wxTRANSLATE("Aux Mount"),
        "/scope/LastAuxMenuChoice",
        wxTRANSLATE("Aux Mount Setup"),
        GEAR_CHOICE_AUXSCOPE,
        GEAR_BUTTON_SETUP_AUXSCOPE,
        GEAR_BUTTON_CONNECT_AUXSCOPE,
        GEAR_BUTTON_DISCONNECT_AUXSCOPE,
        -1,
        nullptr,
        wxTRANSLATE("Connect to aux mount"),
        wxTRANSLATE("Disconnect from aux mount"),
        wxTRANSLATE("Connecting to Aux Mount ..."),
        wxTRANSLATE("Aux Mount Connected"),
        wxTRANSLATE("Aux Mount Connect Failed"),
        wxTRANSLATE("Aux Mount Disconnected"),
        "Created new aux scope of type %s = %p",
        "Connected AuxScope:",
        "OnAuxChoiceScope: m_pAuxScope == NULL",
        nullptr,
        "OnButtonConnectAuxScope: called when connected",
        "OnButtonConnectAuxScope: connect failed",
        "OnButtonDisconnectAuxScope called with m_pAuxScope == NULL",
        "OnButtonDisconnectAuxScope: called when not connected",
    },
    {
        wxTRANSLATE("AO"),
        "/stepguider/LastMenuChoice",
        wxTRANSLATE("AO Setup"),
        GEAR_CHOICE_STEPGUIDER,
        GEAR_BUTTON_SETUP_STEPGUIDER,
        GEAR_BUTTON_CONNECT_STEPGUIDER,
        GEAR_BUTTON_DISCONNECT_STEPGUIDER,
        4,
        wxTRANSLATE("AO"),
        wxTRANSLATE("Connect to AO"),
        wxTRANSLATE("Disconnect from AO"),
        wxTRANSLATE("Connecting to AO ..."),
        wxTRANSLATE("AO Connected"),
        wxTRANSLATE("AO Connect Failed"),
        wxTRANSLATE("AO Disconnected"),
        "Created new stepguider of type %s = %p",
        "Connected AO:",
        "OnChoiceStepGuider: m_pStepGuider == NULL",
        nullptr,
        "OnButtonConnectStepGuider: called when connected",
        "OnButtonConnectStepGuider: connect failed",
        "OnButtonDisconnectStepGuider called with m_pStepGuider == NULL",
        "OnButtonDisconnectStepGuider: called when not connected",
    },
};

// The kind whose row holds the control of this id (its choice, setup button or toggle).
GearDialog::Kind KindOfId(int id)
{
    // All four ids of a row are compared, because the toggle may carry either of its two when the
    // event arrives.
    for (int k = 0; k < GearDialog::KIND_COUNT; k++)
    {
        const KindInfo &info = KINDS[k];
        if (id == info.choiceId || id == info.setupId || id == info.connectId || id == info.disconnectId)
            return static_cast<GearDialog::Kind>(k);
    }
    // Reached only when a control is bound to a handler without having its id in KINDS.
    QOR_ASSERT(false);
    return GearDialog::KIND_CAMERA;
}

wxString Tr(const char *text)
{
    // The table's wxTRANSLATE only marks a text for the catalogue; the lookup happens here, at the
    // time of use, with the language then in force.
    return wxGetTranslation(text);
}

void LogFailure(const wxString &text)
{
    Debug.Write(text + "\n");
}

// Simple drawn pictures; they need no files.
wxBitmap SetupBitmap()
{
    wxBitmap bmp(20, 20);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxLIGHT_GREY_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(60, 60, 60), 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawCircle(10, 10, 6);
    dc.DrawLine(10, 1, 10, 19);
    dc.DrawLine(1, 10, 19, 10);
    // The bitmap has to be released from the device context before it is returned and used
    // elsewhere.
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

wxBitmap StateBitmap(const wxColour &colour)
{
    // Drawn once per colour in BuildLayout and shared by the toggles of all rows.
    wxBitmap bmp(14, 14);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxLIGHT_GREY_BRUSH);
    dc.Clear();
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(wxBrush(colour));
    dc.DrawCircle(7, 7, 5);
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(GearDialog, wxDialog)
    EVT_CHOICE(GEAR_PROFILES, GearDialog::OnProfileChoice)
    EVT_BUTTON(GEAR_PROFILE_MANAGE, GearDialog::OnButtonManageProfiles)
    EVT_MENU(GEAR_PROFILE_NEW, GearDialog::OnProfileNew)
    EVT_MENU(GEAR_PROFILE_WIZARD, GearDialog::OnProfileNewWizard)
    EVT_MENU(GEAR_PROFILE_DELETE, GearDialog::OnProfileDelete)
    EVT_MENU(GEAR_PROFILE_RENAME, GearDialog::OnProfileRename)
    EVT_MENU(GEAR_PROFILE_LOAD, GearDialog::OnProfileLoad)
    EVT_MENU(GEAR_PROFILE_SAVE, GearDialog::OnProfileSave)
    EVT_MENU(BUTTON_ADVANCED, GearDialog::OnAdvancedSettings)
    EVT_BUTTON(GEAR_BUTTON_CONNECT_ALL, GearDialog::OnButtonConnectAll)
    EVT_BUTTON(GEAR_BUTTON_DISCONNECT_ALL, GearDialog::OnButtonDisconnectAll)
    EVT_CHAR_HOOK(GearDialog::OnCharHook)
wxEND_EVENT_TABLE()
// clang-format on

GearDialog::GearDialog(MyFrame *parent, GearFactories factories, GearHost *host)
    : wxDialog(parent, wxID_ANY, _("Connect Equipment"), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX),
      m_pFrame(parent), m_factories(std::move(factories)), m_host(host ? host : &m_defaultHost), m_pCamera(nullptr),
      m_pScope(nullptr), m_pStepGuider(nullptr), m_pAuxScope(nullptr), m_cameraChanged(false),
      m_mountChanged(false), m_aoChanged(false), m_launchDarksOnClose(false), m_ascomMountChosen(false),
      m_profileChoice(nullptr), m_manageProfilesButton(nullptr), m_profileMenu(nullptr), m_cameraChoice(nullptr),
      m_cameraSetupButton(nullptr), m_cameraToggle(nullptr), m_mountChoice(nullptr), m_mountSetupButton(nullptr),
      m_mountToggle(nullptr), m_auxMountChoice(nullptr), m_auxMountSetupButton(nullptr), m_auxMountToggle(nullptr),
      m_aoChoice(nullptr), m_aoSetupButton(nullptr), m_aoToggle(nullptr), m_connectAllButton(nullptr),
      m_disconnectAllButton(nullptr), m_fileChoosers(ProfileFileChoosers::Default())
{
    // The order matters: LoadChoices works on the controls BuildLayout creates, and
    // RefreshAdvancedDialog then passes on the change flags that LoadChoices has set.
    BuildLayout();
    BindRowControls();
    LoadChoices();
    RefreshAdvancedDialog();
    CentreOnParent();
}

void GearDialog::BindRowControls()
{
    // Handlers are bound by id, not to a control, so a toggle whose id changes from connectId to
    // disconnectId reaches the other handler without being bound again.
    for (const KindInfo &info : KINDS)
    {
        Bind(wxEVT_CHOICE, &GearDialog::OnChoice, this, info.choiceId);
        Bind(wxEVT_BUTTON, &GearDialog::OnButtonSetup, this, info.setupId);
        Bind(wxEVT_TOGGLEBUTTON, &GearDialog::OnButtonConnect, this, info.connectId);
        Bind(wxEVT_TOGGLEBUTTON, &GearDialog::OnButtonDisconnect, this, info.disconnectId);
    }
}

GearDialog::~GearDialog()
{
    // The frame disconnected what it had to; the objects go without being disconnected.
    if (DevicesMayBeInUse())
    {
        // A thread still running may use them; nothing they need may be freed under it.
        Debug.AddLine("equipment objects kept at exit: a background task or worker thread is still running");
    }
    else
    {
        // Any of these may be null, which delete ignores. Devices retired earlier go as well, as
        // no thread can be using them at this point.
        delete m_pCamera;
        delete m_pScope;
        delete m_pAuxScope;
        delete m_pStepGuider;
        FreeRetiredDevices();
    }
    m_pCamera = nullptr;
    m_pScope = nullptr;
    m_pAuxScope = nullptr;
    m_pStepGuider = nullptr;

    // Cleared even when the objects were kept, so code that runs after the dialog finds no device
    // through the globals.
    pCamera = nullptr;
    pMount = nullptr;
    pSecondaryMount = nullptr;
    pPointingSource = nullptr;

    // The menu is not attached to a menu bar, so no window frees it.
    delete m_profileMenu;
}

GearDialog::Row GearDialog::RowOf(Kind kind) const
{
    // The default case stands for the AO, here as in DeleteDevice and ChooseDevice. MountOf
    // differs: its default is the camera, which has no Mount.
    switch (kind)
    {
    case KIND_CAMERA:
        return {m_cameraChoice, m_cameraSetupButton, m_cameraToggle};
    case KIND_MOUNT:
        return {m_mountChoice, m_mountSetupButton, m_mountToggle};
    case KIND_AUX_MOUNT:
        return {m_auxMountChoice, m_auxMountSetupButton, m_auxMountToggle};
    default:
        return {m_aoChoice, m_aoSetupButton, m_aoToggle};
    }
}

wxMenu *GearDialog::BuildProfileMenu()
{
    // The caller owns the menu; the dialog keeps it in m_profileMenu and deletes it in the
    // destructor.
    wxMenu *menu = new wxMenu();
    menu->Append(GEAR_PROFILE_NEW, _("New"), _("Create a new profile, optionally copying from another profile"));
    menu->Append(GEAR_PROFILE_WIZARD, _("New using Wizard..."), _("Run the first-light wizard to create a new profile"));
    menu->Append(GEAR_PROFILE_DELETE, _("Delete"), _("Delete the selected profile"));
    menu->Append(GEAR_PROFILE_RENAME, _("Rename"), _("Rename the selected profile"));
    menu->Append(GEAR_PROFILE_LOAD, _("Import..."), _("Load a profile from a file"));
    menu->Append(GEAR_PROFILE_SAVE, _("Export..."), _("Save the selected profile to a file"));
    menu->Append(BUTTON_ADVANCED, _("Settings..."), _("Open the advanced settings dialog"));
    return menu;
}

void GearDialog::BuildLayout()
{
    wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);

    wxBoxSizer *profileRow = new wxBoxSizer(wxHORIZONTAL);
    profileRow->Add(new wxStaticText(this, wxID_ANY, _("Equipment profile")),
                    wxSizerFlags().Centre().Border(wxALL, 5));
    m_profileChoice = new wxChoice(this, GEAR_PROFILES, wxDefaultPosition, wxDefaultSize, pConfig->ProfileNames());
    m_profileChoice->SetStringSelection(pConfig->GetCurrentProfile());
    m_profileChoice->SetToolTip(_("Select the Equipment Profile you would like to use. QOR stores all of your "
                                  "settings and equipment selections in an Equipment Profile. You can create "
                                  "multiple profiles and switch back and forth between them."));
    profileRow->Add(m_profileChoice, wxSizerFlags(1).Centre().Border(wxALL, 5));
    m_manageProfilesButton = new OptionsButton(this, GEAR_PROFILE_MANAGE, _("Manage Profiles"));
    m_manageProfilesButton->SetToolTip(
        _("Create a new Equipment Profile, or delete or rename the selected Equipment Profile"));
    profileRow->Add(m_manageProfilesButton, wxSizerFlags().Centre().Border(wxALL, 5));
    top->Add(profileRow, wxSizerFlags().Expand());
    m_profileMenu = BuildProfileMenu();

    wxStaticText *instructions =
        new wxStaticText(this, wxID_ANY,
                         _("Select your equipment below and click Connect All to connect, or click Disconnect All "
                           "to disconnect. You can also connect or disconnect individual equipment items by "
                           "clicking the button next to the item."),
                         wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    // The wrap width follows the font: if ten capital Ms measure 100 pixels, the text wraps at
    // 400.
    instructions->Wrap(4 * GetTextExtent("MMMMMMMMMM").GetWidth());
    top->Add(instructions, wxSizerFlags().Centre().Border(wxALL, 10));

    const wxBitmap setupBitmap = SetupBitmap();
    const wxBitmap notConnected = StateBitmap(wxColour(200, 40, 40));
    const wxBitmap connected = StateBitmap(wxColour(40, 180, 40));
    // In the order of Kind, because the loop below takes lists[k] together with KINDS[k].
    const wxArrayString lists[KIND_COUNT] = {m_factories.cameraList(), m_factories.scopeList(),
                                             m_factories.auxScopeList(), m_factories.stepGuiderList()};
    // Addresses of the members, so that one loop can build all the rows and still fill the
    // separately named pointers.
    wxChoice **choices[KIND_COUNT] = {&m_cameraChoice, &m_mountChoice, &m_auxMountChoice, &m_aoChoice};
    wxBitmapButton **setups[KIND_COUNT] = {&m_cameraSetupButton, &m_mountSetupButton, &m_auxMountSetupButton,
                                           &m_aoSetupButton};
    wxToggleButton **toggles[KIND_COUNT] = {&m_cameraToggle, &m_mountToggle, &m_auxMountToggle, &m_aoToggle};

    // Four columns: label, choice, setup button, toggle. Each pass of the loop must add exactly
    // four items, or the rows after it shift. Only column 1, the choice, takes up spare width.
    wxFlexGridSizer *grid = new wxFlexGridSizer(4, 5, 5);
    grid->AddGrowableCol(1);
    for (int k = 0; k < KIND_COUNT; ++k)
    {
        const KindInfo &info = KINDS[k];
        grid->Add(new wxStaticText(this, wxID_ANY, Tr(info.rowLabel)), wxSizerFlags().Right().CentreVertical());
        wxChoice *choice = new wxChoice(this, info.choiceId, wxDefaultPosition, wxDefaultSize, lists[k]);
        grid->Add(choice, wxSizerFlags().Expand());
        wxBitmapButton *setup = new wxBitmapButton(this, info.setupId, setupBitmap);
        setup->SetToolTip(Tr(info.setupTooltip));
        grid->Add(setup, wxSizerFlags().Centre());
        // SetSizerAndFit measures the button with this label; RefreshRow puts in the right one
        // when LoadChoices runs.
        wxToggleButton *toggle = new wxToggleButton(this, info.connectId, _("Disconnect"));
        toggle->SetBitmap(notConnected, wxLEFT);
        // The pressed picture stands for connected, so the toggle's value has to follow the
        // connection; RefreshRow sees to that.
        toggle->SetBitmapPressed(connected);
        grid->Add(toggle, wxSizerFlags().Expand());
        *choices[k] = choice;
        *setups[k] = setup;
        *toggles[k] = toggle;
    }
    m_auxMountChoice->SetToolTip(
        wxString::Format(_("If you are using a guide port (On-camera or GPXXX) interface  for guiding, you can also "
                           "use an 'aux' connection to your %s-compatible mount. This will be used to make automatic "
                           "calibration adjustments based on declination and side-of-pier.  If you have already "
                           "selected an %s driver for your 'mount', the 'aux' mount parameter will not be used.'"),
                         "ASCOM", "ASCOM"));
    top->Add(grid, wxSizerFlags().Expand().Border(wxALL, 10));

    wxBoxSizer *allRow = new wxBoxSizer(wxHORIZONTAL);
    m_connectAllButton = new wxButton(this, GEAR_BUTTON_CONNECT_ALL, _("Connect All"));
    m_connectAllButton->SetToolTip(_("Connect all equipment and close the equipment selection window"));
    allRow->Add(m_connectAllButton, wxSizerFlags().Border(wxALL, 5));
    m_disconnectAllButton = new wxButton(this, GEAR_BUTTON_DISCONNECT_ALL, _("Disconnect All"));
    m_disconnectAllButton->SetToolTip(_("Disconnect all equipment"));
    allRow->Add(m_disconnectAllButton, wxSizerFlags().Border(wxALL, 5));
    top->Add(allRow, wxSizerFlags().Centre().Border(wxALL, 5));

    // Comes last, since the window is fitted to the controls that are in the sizer by now.
    SetSizerAndFit(top);
}

wxString GearDialog::ChoiceText(Kind kind) const
{
    // The selected text is both what the factory is given and what the profile stores, so list
    // entries must match the names the factories know.
    return RowOf(kind).choice->GetStringSelection();
}

void GearDialog::SetStatus(const wxString &text, int field)
{
    if (m_pFrame)
        m_pFrame->SetStatusText(text, field);
}

// ---------------------------------------------------------------- the global pointers

void GearDialog::UpdateGearPointers()
{
    // Copies the members to the globals and nothing else, so it can be repeated at will. It has to
    // run after any change of a member, or the rest of the program goes on using the old object.
    pCamera = m_pCamera;
    if (m_pStepGuider)
    {
        // With an AO the guide corrections' first mount is the AO and the scope comes second;
        // without one the scope is first and there is no second. Either way pMount may end up null
        // when nothing is chosen.
        pMount = m_pStepGuider;
        pSecondaryMount = m_pScope;
    }
    else
    {
        pMount = m_pScope;
        pSecondaryMount = nullptr;
    }
    // The telescope reports where it points unless it cannot and an auxiliary mount can.
    if (m_pScope && (!m_pAuxScope || m_pScope->CanReportPosition()))
        pPointingSource = m_pScope;
    else
        pPointingSource = m_pAuxScope;
}

// ---------------------------------------------------------------- device objects

bool GearDialog::DevicesMayBeInUse()
{
    // True if either count is above zero. Workers are not reaped while a background task runs,
    // because the first test already decides.
    return RunInBg::RunningTasks() > 0 || ReapAbandonedWorkers() > 0;
}

void GearDialog::FreeRetiredDevices()
{
    // Call this only after DevicesMayBeInUse() has returned false; the lists hold exactly the
    // objects that a thread might still have been using.
    for (GuideCamera *camera : m_retiredCameras)
        delete camera;
    m_retiredCameras.clear();
    for (Mount *mount : m_retiredMounts)
        delete mount;
    m_retiredMounts.clear();
}

void GearDialog::DeleteDevice(Kind kind)
{
    // A connected device is let go properly before it is freed.
    if (IsConnected(kind))
        DeviceDisconnect(kind);

    // At most one of the two gets set, depending on the kind; the other stays null and is passed
    // over below.
    GuideCamera *camera = nullptr;
    Mount *mount = nullptr;
    switch (kind)
    {
    case KIND_CAMERA:
        camera = m_pCamera;
        m_pCamera = nullptr;
        break;
    case KIND_MOUNT:
        mount = m_pScope;
        m_pScope = nullptr;
        break;
    case KIND_AUX_MOUNT:
        mount = m_pAuxScope;
        m_pAuxScope = nullptr;
        break;
    default:
        mount = m_pStepGuider;
        m_pStepGuider = nullptr;
        break;
    }
    // No global pointer may refer to an object that is going.
    UpdateGearPointers();

    // Asked after the globals were reset, so no new use can start through them between the answer
    // and the delete.
    if (DevicesMayBeInUse())
    {
        // Ownership moves to the retired list. For example, a camera replaced during a background
        // task waits here, and the next DeleteDevice that finds no thread running frees it.
        if (camera)
            m_retiredCameras.push_back(camera);
        if (mount)
            m_retiredMounts.push_back(mount);
        return;
    }
    // Runs even if this kind had no object, so any later choice gives the parked devices a chance
    // to go.
    FreeRetiredDevices();
    delete camera;
    delete mount;
}

Mount *GearDialog::MountOf(Kind kind) const
{
    // Null for the camera as well as for a kind with nothing chosen, so callers that dereference
    // the result must check the kind and the choice first.
    switch (kind)
    {
    case KIND_MOUNT:
        return m_pScope;
    case KIND_AUX_MOUNT:
        return m_pAuxScope;
    case KIND_AO:
        return m_pStepGuider;
    default:
        return nullptr;
    }
}

bool GearDialog::IsChosen(Kind kind) const
{
    return kind == KIND_CAMERA ? m_pCamera != nullptr : MountOf(kind) != nullptr;
}

bool GearDialog::IsConnected(Kind kind) const
{
    // The camera exposes a flag and the mounts a method. With nothing chosen both paths give
    // false, so a connected kind is always a chosen one.
    if (kind == KIND_CAMERA)
        return m_pCamera && m_pCamera->Connected;
    Mount *mount = MountOf(kind);
    return mount && mount->IsConnected();
}

bool GearDialog::DeviceConnect(Kind kind)
{
    // Needs a chosen device, since the pointer is not checked here. The result is true on failure.
    return kind == KIND_CAMERA ? m_pCamera->Connect() : MountOf(kind)->Connect();
}

void GearDialog::DeviceDisconnect(Kind kind)
{
    // Needs a chosen device too; DeleteDevice and DisconnectDevice test IsConnected first, which
    // implies one.
    if (kind == KIND_CAMERA)
        m_pCamera->Disconnect();
    else
        MountOf(kind)->Disconnect();
}

bool GearDialog::AnyChosenConnected() const
{
    for (int k = 0; k < KIND_COUNT; ++k)
        if (IsConnected(static_cast<Kind>(k)))
            return true;
    return false;
}

bool GearDialog::AllChosenConnected() const
{
    // A kind with nothing chosen has nothing to connect.
    for (int k = 0; k < KIND_COUNT; ++k)
        if (IsChosen(static_cast<Kind>(k)) && !IsConnected(static_cast<Kind>(k)))
            return false;
    // Also true when nothing at all is chosen, which is why ConnectAll and ShowGearDialog ask for
    // a connected camera besides.
    return true;
}

bool GearDialog::StepGuiderHasGuideOutput() const
{
    // The cast gives null for no AO and for an AO without a guide port, so both count as having no
    // guide output.
    OnboardST4 *port = dynamic_cast<OnboardST4 *>(m_pStepGuider);
    return port && port->ST4HasGuideOutput();
}

// ---------------------------------------------------------------- choosing

void GearDialog::LoadChoices()
{
    for (int k = 0; k < KIND_COUNT; ++k)
    {
        Kind kind = static_cast<Kind>(k);
        const KindInfo &info = KINDS[k];
        wxChoice *choice = RowOf(kind).choice;
        // A profile without this key is treated as if "None" had been stored.
        wxString stored = pConfig->Profile.GetString(info.profileKey, _("None"));
        // SetStringSelection returns false and leaves the selection alone when the text is not in
        // the list.
        bool available = choice->SetStringSelection(stored);
        if (!available)
        {
            // A choice this machine does not offer (a driver not installed here) is kept in the
            // profile for when it is; meanwhile nothing is built for it.
            Debug.AddLine("LoadChoices: %s choice \"%s\" is not available", info.profileKey, stored);
            choice->SetSelection(choice->FindString(_("None")));
        }
        // Passing the flag on keeps the stored name from being overwritten by the "None" shown in
        // its place.
        ChooseDevice(kind, available);
    }
}

void GearDialog::ChooseDevice(Kind kind, bool storeChoice)
{
    const KindInfo &info = KINDS[kind];
    wxString choice = ChoiceText(kind);

    // The old device is disconnected and let go before the factory runs, so the new object does
    // not have to compete with it for the same hardware.
    DeleteDevice(kind);

    // An untyped copy of the pointer, enough for the log line and the null test that all kinds
    // share.
    void *created = nullptr;
    switch (kind)
    {
    case KIND_CAMERA:
        created = m_pCamera = m_factories.cameraFactory(choice);
        break;
    case KIND_MOUNT:
        created = m_pScope = m_factories.scopeFactory(choice);
        break;
    case KIND_AUX_MOUNT:
        created = m_pAuxScope = m_factories.scopeFactory(choice);
        break;
    default:
        created = m_pStepGuider = m_factories.stepGuiderFactory(choice);
        break;
    }
    Debug.AddLine(info.createdFormat, choice, created);

    if (storeChoice)
        pConfig->Profile.SetString(info.profileKey, choice);

    // A null object is logged and leaves the kind unchosen. m_ascomMountChosen then keeps its old
    // value, but ConnectDevice reads it only after a mount has connected, and building that mount
    // set it again.
    if (!created)
        LogFailure(THROW_INFO(info.choiceNull));
    else if (kind == KIND_MOUNT)
        m_ascomMountChosen = choice.Contains("ASCOM");

    // Until this call the globals hold null for this kind, as DeleteDevice left them; here they
    // receive the new object.
    RefreshControls();

    // Only noted here and passed on by RefreshAdvancedDialog. The aux mount has no settings page
    // and so no flag.
    if (kind == KIND_CAMERA)
        m_cameraChanged = true;
    else if (kind == KIND_MOUNT)
        m_mountChanged = true;
    else if (kind == KIND_AO)
        m_aoChanged = true;
}

void GearDialog::OnChoice(wxCommandEvent &evt)
{
    // A choice made by the user is stored in the profile, whatever the factory returns for it.
    ChooseDevice(KindOfId(evt.GetId()), true);
}

// ---------------------------------------------------------------- connecting

bool GearDialog::ConnectDevice(Kind kind)
{
    const KindInfo &info = KINDS[kind];
    // The result is true on failure, as with the devices' own Connect. The throws below serve as
    // jumps to the one handler that logs the reason and sets the status.
    bool failed = false;
    try
    {
        if (IsConnected(kind))
            throw THROW_INFO(info.connectWhenConnected);

        if (!IsChosen(kind))
        {
            if (kind == KIND_CAMERA)
                throw ERROR_INFO(info.connectNull);
            // Nothing chosen for a mount or AO counts as success; only an old text in its status
            // field is cleared.
            if (info.statusField >= 0)
                SetStatus(wxEmptyString, info.statusField);
        }
        else
        {
            SetStatus(Tr(info.connecting), 0);

            if (DeviceConnect(kind))
                throw THROW_INFO(info.connectFailedReason);

            if (kind == KIND_CAMERA)
            {
                LogCameraConnected();
                AutoLoadDefectMap();
                // What counts is whether a map is active, not whether loading was asked for, so a
                // load that brought none still leads to the dark library.
                bool hasDefectMap;
                {
                    // The lock covers just the read of ActiveDefectMap and is released before the
                    // dark library is loaded.
                    wxCriticalSectionLocker lock(m_pCamera->DarkLibraryLock);
                    hasDefectMap = m_pCamera->ActiveDefectMap != nullptr;
                }
                // The bad-pixel map wins: the dark library is only tried without one.
                if (!hasDefectMap)
                    AutoLoadDarkLibrary();
                m_host->UpdateDarksMenuItems();
            }
            else if (kind == KIND_MOUNT && m_ascomMountChosen && !m_pScope->CanPulseGuide())
            {
                // The connection itself succeeded, so it must be undone; otherwise the mount would
                // count as connected although this call reports failure.
                m_pScope->Disconnect();
                wxMessageBox(_("Mount does not support the required PulseGuide interface"), _("Error"),
                             wxOK | wxICON_ERROR, this);
                throw THROW_INFO("OnButtonConnectScope: PulseGuide commands not supported");
            }

            // Field 0 carries the passing message; the kind's own field keeps its label for as
            // long as the device stays connected.
            SetStatus(Tr(info.connected), 0);
            if (info.statusField >= 0)
                SetStatus(Tr(info.statusText), info.statusField);
        }

        // The camera has been logged above, in LogCameraConnected. For the others the pointer may
        // be null, as nothing chosen also comes through here.
        if (kind != KIND_CAMERA)
        {
            Mount *mount = MountOf(kind);
            Debug.Write(info.connectedLog + (mount ? mount->Name() : wxString("None")) + "\n");
        }
    }
    catch (const wxString &msg)
    {
        LogFailure(msg);
        SetStatus(Tr(info.connectFailed), 0);
        failed = true;
    }

    // Runs after success and failure alike. A click has already flipped the toggle, so after a
    // failed connect this puts it back to "Connect".
    RefreshControls();
    return failed;
}

void GearDialog::LogCameraConnected()
{
    // Call only with a connected camera, since the pointer is used unchecked.
    GuideCamera *camera = m_pCamera;
    Debug.Write("Connected Camera:" + camera->Name + "\n");
    Debug.AddLine("FullSize=(%d,%d)", camera->FullSize.GetWidth(), camera->FullSize.GetHeight());
    Debug.AddLine("HasGainControl=%d", camera->HasGainControl ? 1 : 0);
    if (camera->HasGainControl)
        Debug.AddLine("GuideCameraGain=%d", camera->GuideCameraGain);
    Debug.AddLine("HasShutter=%d", camera->HasShutter ? 1 : 0);
    Debug.AddLine("HasSubFrames=%d", camera->HasSubFrames ? 1 : 0);
    Debug.AddLine("ST4HasGuideOutput=%d", camera->ST4HasGuideOutput() ? 1 : 0);
}

void GearDialog::AutoLoadDefectMap()
{
    // A profile that lacks the key counts as switched on; the same goes for the dark library
    // below.
    if (pConfig->Profile.GetBoolean("/camera/AutoLoadDefectMap", true))
    {
        Debug.AddLine("auto-loading defect map");
        m_host->SetUseDefectMap(true);
    }
}

void GearDialog::AutoLoadDarkLibrary()
{
    if (pConfig->Profile.GetBoolean("/camera/AutoLoadDarks", true))
    {
        Debug.AddLine("Auto-loading dark library");
        m_host->SetUseDarkLibrary(true);
    }
}

void GearDialog::OnButtonConnect(wxCommandEvent &evt)
{
    // The result is not needed, as ConnectDevice has already shown a failure in the status bar.
    ConnectDevice(KindOfId(evt.GetId()));
}

// ---------------------------------------------------------------- disconnecting

void GearDialog::DisconnectDevice(Kind kind)
{
    const KindInfo &info = KINDS[kind];
    try
    {
        // Both throws leave by the handler below, which only logs, so the method can be called for
        // a kind that is not chosen or not connected without the user seeing an error.
        if (!IsChosen(kind))
            throw ERROR_INFO(info.disconnectNull);
        if (!IsConnected(kind))
            throw THROW_INFO(info.disconnectNotConnected);

        // Done before the dependent mount is looked at; the nested call goes no deeper, because
        // KIND_MOUNT matches neither branch.
        DeviceDisconnect(kind);

        // A mount guided through this device's guide port cannot stay connected without it.
        if (kind == KIND_CAMERA && m_pScope && m_pScope->RequiresCamera() && m_pScope->IsConnected())
            DisconnectDevice(KIND_MOUNT);
        else if (kind == KIND_AO && m_pScope && m_pScope->RequiresStepGuider() && m_pScope->IsConnected())
            DisconnectDevice(KIND_MOUNT);

        // Set after the nested call so that the last message names the device asked for: with a
        // mount on the camera's guide port, "Mount Disconnected" is replaced by "Camera
        // Disconnected".
        SetStatus(Tr(info.disconnected), 0);
        if (info.statusField >= 0)
            SetStatus(wxEmptyString, info.statusField);
        if ((kind == KIND_MOUNT || kind == KIND_AO) && m_pFrame && m_pFrame->pManualGuideDialog)
            m_pFrame->pManualGuideDialog->Destroy();
    }
    catch (const wxString &msg)
    {
        LogFailure(msg);
    }

    // After a nested disconnect this is the second refresh. It is still needed, since the camera's
    // or AO's own status and row come last.
    RefreshControls();
}

void GearDialog::OnButtonDisconnect(wxCommandEvent &evt)
{
    DisconnectDevice(KindOfId(evt.GetId()));
}

// ---------------------------------------------------------------- all at once

void GearDialog::ConnectUnlessConnected(Kind kind)
{
    // What is connected already is no failure of this round.
    if (!IsConnected(kind))
        ConnectDevice(kind);
}

void GearDialog::OnButtonConnectAll(wxCommandEvent &)
{
    // The hosts of the guide ports first, so a mount guided through one finds it connected.
    ConnectUnlessConnected(KIND_CAMERA);
    // An AO can host a guide port as the camera can, so it too goes before the mount. One failure
    // does not stop the round; the remaining devices are still tried.
    ConnectUnlessConnected(KIND_AO);
    ConnectUnlessConnected(KIND_MOUNT);
    ConnectUnlessConnected(KIND_AUX_MOUNT);

    // If a chosen device failed, the dialog stays open and shows which row is not connected.
    if (AllChosenConnected())
        EndModal(0);
}

void GearDialog::OnButtonDisconnectAll(wxCommandEvent &)
{
    // The reverse of connecting: the mount goes before the camera and AO whose port it may use, so
    // their own check for a dependent mount finds nothing left to do. Kinds not connected are
    // merely logged.
    DisconnectDevice(KIND_MOUNT);
    DisconnectDevice(KIND_AUX_MOUNT);
    DisconnectDevice(KIND_CAMERA);
    DisconnectDevice(KIND_AO);
}

// Connects on behalf of a client rather than the user. It returns true on failure with the reason
// in *error, so error must not be null; *error is left alone on success. A connected camera is
// required, while the other kinds matter only if chosen.
bool GearDialog::ConnectAll(wxString *error)
{
    if (IsConnected(KIND_CAMERA) && AllChosenConnected())
        return false;
    if (PressForClient(&GearDialog::OnButtonConnectAll, error, "cannot connect equipment when capture is active",
                       "cannot connect equipment when Connect Equipment dialog is open"))
        return true;

    // Each failed kind adds a word with a leading space, so a missing camera and mount give
    // "equipment failed to connect: camera mount".
    wxString missing;
    // No IsChosen test here: a camera that was never chosen is reported as missing too.
    if (!IsConnected(KIND_CAMERA))
        missing += " camera";
    if (IsChosen(KIND_MOUNT) && !IsConnected(KIND_MOUNT))
        missing += " mount";
    if (IsChosen(KIND_AUX_MOUNT) && !IsConnected(KIND_AUX_MOUNT))
        missing += " aux mount";
    if (IsChosen(KIND_AO) && !IsConnected(KIND_AO))
        missing += " AO";
    if (!missing.empty())
    {
        *error = "equipment failed to connect:" + missing;
        return true;
    }
    return false;
}

// Returns true on failure, like ConnectAll. With nothing connected it succeeds at once, even
// during capture or with the dialog open.
bool GearDialog::DisconnectAll(wxString *error)
{
    if (!AnyChosenConnected())
        return false;
    return PressForClient(&GearDialog::OnButtonDisconnectAll, error, "cannot disconnect equipment while capture active",
                          "cannot disconnect equipment when Connect Equipment dialog is open");
}

bool GearDialog::PressForClient(void (GearDialog::*button)(wxCommandEvent &), wxString *error,
                                const char *whileCapturing, const char *whileOpen)
{
    // Both refusals come before the button is pressed, so a refused request changes no device.
    if (m_pFrame && m_pFrame->CaptureActive)
    {
        *error = whileCapturing;
        return true;
    }
    if (IsModal())
    {
        *error = whileOpen;
        return true;
    }
    // The two "all" handlers ignore their event, so an empty one will do.
    wxCommandEvent dummy;
    (this->*button)(dummy);
    // Brings the frame's buttons, displays and calibration up to date as closing the window would;
    // as the dialog is not modal here, EndModal only records the code.
    EndModal(0);
    return false;
}

// ---------------------------------------------------------------- the controls

void GearDialog::RefreshRow(Kind kind, bool enableToggle, bool enableSetup)
{
    const KindInfo &info = KINDS[kind];
    Row row = RowOf(kind);
    bool connected = IsConnected(kind);
    if (connected)
    {
        row.toggle->SetLabel(_("Disconnect"));
        row.toggle->SetValue(true);
        row.toggle->SetToolTip(Tr(info.disconnectTooltip));
        // The id decides which handler the next click reaches, so it must change together with the
        // label.
        row.toggle->SetId(info.disconnectId);
    }
    else
    {
        row.toggle->SetLabel(_("Connect"));
        row.toggle->SetValue(false);
        row.toggle->SetToolTip(Tr(info.connectTooltip));
        row.toggle->SetId(info.connectId);
    }
    // A connected device cannot be swapped from the list; it has to be disconnected first.
    row.choice->Enable(!connected);
    // The caller's conditions can only restrict: without a device both buttons stay disabled, and
    // the setup handler depends on that.
    row.toggle->Enable(IsChosen(kind) && enableToggle);
    row.setup->Enable(IsChosen(kind) && enableSetup);
}

// Tells whether the mount's toggle may be used; m_pScope must not be null. A connected mount
// always passes, so that it can be disconnected. Otherwise each guide port the mount needs must
// have a connected host with guide output: a mount that needs the camera is refused while the
// camera is disconnected.
bool GearDialog::MountConnectable() const
{
    if (IsConnected(KIND_MOUNT))
        return true;
    bool cameraOk = !m_pScope->RequiresCamera() ||
                    (m_pCamera && m_pCamera->ST4HasGuideOutput() && m_pCamera->Connected);
    bool aoOk = !m_pScope->RequiresStepGuider() ||
                (m_pStepGuider && StepGuiderHasGuideOutput() && m_pStepGuider->IsConnected());
    return cameraOk && aoOk;
}

void GearDialog::RefreshAuxRow()
{
    if (m_pScope && m_pScope->CanReportPosition())
    {
        // The mount itself says where it points: an auxiliary mount would only repeat it.
        if (m_pAuxScope)
            DeleteDevice(KIND_AUX_MOUNT);
        // Setting the selection from code sends no choice event, so the aux choice stored in the
        // profile is not changed by this.
        m_auxMountChoice->SetStringSelection(_("None"));
        RefreshRow(KIND_AUX_MOUNT, false, false);
        // Has to follow RefreshRow, which enables the list of any kind that is not connected.
        m_auxMountChoice->Enable(false);
        return;
    }
    RefreshRow(KIND_AUX_MOUNT, true, m_pAuxScope && m_pAuxScope->HasSetupDialog());
}

void GearDialog::RefreshControls()
{
    // Goes first so that the globals are right before any row is worked out. If RefreshAuxRow then
    // deletes the aux mount, DeleteDevice updates them again.
    UpdateGearPointers();

    // Bit 1 offers the setup dialog while the camera is connected and bit 2 while it is not: a
    // value of 3 offers it in both states, 2 only before connecting, 0 never.
    int availability = m_pCamera ? m_pCamera->SetupDialogAvailability : 0;
    bool cameraConnected = IsConnected(KIND_CAMERA);
    RefreshRow(KIND_CAMERA, true, ((availability & 1) && cameraConnected) || ((availability & 2) && !cameraConnected));

    // The first test also protects MountConnectable, which uses m_pScope without checking it.
    RefreshRow(KIND_MOUNT, m_pScope && MountConnectable(), m_pScope && m_pScope->HasSetupDialog());

    RefreshAuxRow();

    // Only an AO with something to set up (the SX AO's port) offers its setup, and only before it connects.
    RefreshRow(KIND_AO, true, m_pStepGuider && m_pStepGuider->HasSetupDialog() && !IsConnected(KIND_AO));

    // Worked out after RefreshAuxRow, which may just have removed the aux mount. The button is
    // also disabled when nothing is chosen.
    m_connectAllButton->Enable(!AllChosenConnected());

    bool anyConnected = AnyChosenConnected();
    m_disconnectAllButton->Enable(anyConnected);
    // Profiles can be switched or managed only with everything disconnected, since each profile
    // has its own device choices.
    m_profileChoice->Enable(!anyConnected);
    m_manageProfilesButton->Enable(!anyConnected);
}

void GearDialog::RefreshAdvancedDialog()
{
    // Clearing each flag after its update means that three camera changes in a row cost one
    // refresh of the page, and closing without a change costs none.
    if (m_cameraChanged)
    {
        m_host->UpdateCameraPage();
        m_cameraChanged = false;
    }
    if (m_mountChanged)
    {
        m_host->UpdateMountPage();
        m_mountChanged = false;
    }
    if (m_aoChanged)
    {
        m_host->UpdateAoPage();
        m_aoChanged = false;
    }
}

// ---------------------------------------------------------------- showing and closing

void GearDialog::EndModal(int retCode)
{
    // The globals must match the members by now, because the calls below read the devices through
    // them.
    QOR_ASSERT(pCamera == m_pCamera);

    // Bit 1 again: outside this dialog the camera's setup is offered only if it works on a
    // connected camera.
    if (m_pFrame && m_pFrame->CamDialogButton())
        m_pFrame->CamDialogButton()->Enable(pCamera && pCamera->Connected && (pCamera->SetupDialogAvailability & 1));

    if (m_pStepGuider)
    {
        QOR_ASSERT(pMount == m_pStepGuider);
        QOR_ASSERT(pSecondaryMount == m_pScope);
    }
    else
    {
        QOR_ASSERT(pMount == m_pScope);
        QOR_ASSERT(pSecondaryMount == NULL);
    }

    m_host->RefreshButtonStates();
    m_host->UpdateDisplayControls();

    // Calibration is restored only when every mount in the guiding chain is connected: with an AO
    // and a scope, both of them.
    if (m_pFrame && m_pFrame->GetAutoLoadCalibration() && pMount && pMount->IsConnected() &&
        (!pSecondaryMount || pSecondaryMount->IsConnected()))
    {
        Debug.AddLine("Auto-loading calibration data");
        mountlinks::Frame().RestoreCalibration();
    }

    // A dialog that was never shown (the event server's calls) only records the code.
    if (IsModal())
        wxDialog::EndModal(retCode);
    else
        SetReturnCode(retCode);

    RefreshAdvancedDialog();

    if (m_launchDarksOnClose)
    {
        // Cleared before the dialog opens, and even if no camera is connected, so one request
        // opens the dark library once at most.
        m_launchDarksOnClose = false;
        if (pCamera && pCamera->Connected)
            m_host->OpenDarkLibrary();
    }
}

int GearDialog::ShowGearDialog(bool autoConnect)
{
    // On entry the globals may be null or match the members; any other object means that something
    // else has replaced a device.
    QOR_ASSERT(pCamera == NULL || pCamera == m_pCamera);
    if (m_pStepGuider)
    {
        QOR_ASSERT(pMount == NULL || pMount == m_pStepGuider);
        QOR_ASSERT(pSecondaryMount == NULL || pSecondaryMount == m_pScope);
    }
    else
    {
        QOR_ASSERT(pMount == NULL || pMount == m_pScope);
        QOR_ASSERT(pSecondaryMount == NULL);
    }

    if (autoConnect)
    {
        wxCommandEvent dummy;
        OnButtonConnectAll(dummy);
        // Without the camera test, an empty profile would pass as fully connected and the window
        // would never appear.
        if (IsConnected(KIND_CAMERA) && AllChosenConnected())
        {
            EndModal(wxID_OK);
            // Everything connected, so the window is never shown; the caller gets wxID_OK as if it
            // had been accepted.
            return wxID_OK;
        }
    }

    // Reads the devices' state afresh, including what a failed automatic connect has left behind.
    RefreshControls();
    CentreOnParent();
    return ShowModal();
}

void GearDialog::OnCharHook(wxKeyEvent &evt)
{
    // Escape closes through EndModal, so the frame is updated as with any other close. Every other
    // key must be skipped, or the controls would not receive it.
    if (evt.GetKeyCode() == WXK_ESCAPE && !evt.ControlDown() && !evt.AltDown())
        EndModal(0);
    else
        evt.Skip();
}

// ---------------------------------------------------------------- setup buttons

void GearDialog::OnButtonSetup(wxCommandEvent &evt)
{
    // The device pointer is used unchecked: the button is enabled only while its kind has an
    // object.
    const Kind kind = KindOfId(evt.GetId());
    if (kind == KIND_CAMERA)
        m_pCamera->ShowSetupDialog();
    else
        MountOf(kind)->SetupDialog();
}
