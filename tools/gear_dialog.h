// The "Connect Equipment" dialog: for the current equipment profile the user chooses the
// guide camera, the mount, an auxiliary mount (for pointing information only) and an AO unit,
// connects and disconnects them and opens their setup dialogs. The dialog owns the device
// objects and is the only writer of pCamera, pMount, pSecondaryMount and pPointingSource.
//
// The main frame keeps one, built hidden; it is shown modally only by ShowGearDialog, and the
// event server connects and disconnects through ConnectAll and DisconnectAll without showing it.
#pragma once

#include <functional>
#include <vector>

#include <wx/dialog.h>

#include "tools/gear_devices.h"

class GuideCamera;
class Mount;
class MyFrame;
class OptionsButton;
class Scope;
class wxBitmapButton;
class wxButton;
class wxChoice;
class wxMenu;
class wxTextCtrl;
class wxToggleButton;

enum
{
    GEAR_PROFILES = 131,
    GEAR_PROFILE_MANAGE = 132,
    GEAR_PROFILE_NEW = 133,
    GEAR_PROFILE_DELETE = 134,
    GEAR_PROFILE_RENAME = 135,
    GEAR_PROFILE_LOAD = 136,
    GEAR_PROFILE_SAVE = 137,
    GEAR_PROFILE_WIZARD = 138,

    GEAR_CHOICE_CAMERA = 139,
    GEAR_BUTTON_SETUP_CAMERA = 140,
    GEAR_BUTTON_CONNECT_CAMERA = 141,
    GEAR_BUTTON_DISCONNECT_CAMERA = 142,

    GEAR_CHOICE_SCOPE = 143,
    GEAR_BUTTON_SETUP_SCOPE = 144,
    GEAR_BUTTON_CONNECT_SCOPE = 145,
    GEAR_BUTTON_DISCONNECT_SCOPE = 146,

    GEAR_CHOICE_AUXSCOPE = 147,
    GEAR_BUTTON_SETUP_AUXSCOPE = 148,
    GEAR_BUTTON_CONNECT_AUXSCOPE = 149,
    GEAR_BUTTON_DISCONNECT_AUXSCOPE = 150,

    GEAR_CHOICE_STEPGUIDER = 151,
    GEAR_BUTTON_SETUP_STEPGUIDER = 152,
    GEAR_BUTTON_CONNECT_STEPGUIDER = 153,
    GEAR_BUTTON_DISCONNECT_STEPGUIDER = 154,

    GEAR_BUTTON_CONNECT_ALL = 155,
    GEAR_BUTTON_DISCONNECT_ALL = 156,
};

// "New Equipment Profile": the name of the new profile and the profile its settings are
// copied from (entry 0: the defaults). The equipment dialog checks the answers.
class NewProfileDialog : public wxDialog
{
public:
    explicit NewProfileDialog(wxWindow *parent);

    wxTextCtrl *m_name;
    wxChoice *m_copyFrom;
};

// How the profile commands ask for files; tests install their own answers.
struct ProfileFileChoosers
{
    // The files to import (empty: cancelled), starting in `dir`.
    std::function<wxArrayString(wxWindow *parent, const wxString &dir)> importFiles;
    // The file to export to (empty: cancelled), starting in `dir` with `defaultName`.
    std::function<wxString(wxWindow *parent, const wxString &dir, const wxString &defaultName)> exportFile;

    static ProfileFileChoosers Default();
};

class GearDialog : public wxDialog
{
public:
    // The four kinds of equipment, in the order the dialog lists them.
    enum Kind
    {
        KIND_CAMERA = 0,
        KIND_MOUNT,
        KIND_AUX_MOUNT,
        KIND_AO,
        KIND_COUNT,
    };

    // Builds the dialog hidden and the devices of the current profile's choices. `host` (not
    // owned; null: the program's own) must outlive the dialog.
    explicit GearDialog(MyFrame *parent, GearFactories factories = GearFactories::Default(),
                        GearHost *host = nullptr);
    // Frees the devices (it does not disconnect them: the frame does that first) and clears
    // the four equipment pointers.
    ~GearDialog() override;

    // Shows the dialog modally and returns how it ended. With `autoConnect` everything is
    // connected first, and when all of it connects the dialog is not shown (wxID_OK).
    int ShowGearDialog(bool autoConnect);
    // For the event server; each true on failure, with the reason in *error.
    bool ConnectAll(wxString *error);
    bool DisconnectAll(wxString *error);

    // Every close, also of the hidden dialog (which then only records the code).
    void EndModal(int retCode) override;

    // Makes the profile current for a client; true on failure with the reason in *error.
    bool SetProfile(int profileId, wxString *error);
    // The first run of a new settings store: the wizard from its greeting, then, when it asked
    // for a dark library, connecting everything.
    void ShowProfileWizard();
    void SetProfileFileChoosers(ProfileFileChoosers choosers) { m_fileChoosers = std::move(choosers); }

    void UpdateGearPointers();
    void LoadChoices();
    void RefreshControls();
    void RefreshAdvancedDialog();

    GuideCamera *Camera() const { return m_pCamera; }
    Scope *Telescope() const { return m_pScope; }
    Scope *AuxScope() const { return m_pAuxScope; }
    Mount *StepGuider() const { return m_pStepGuider; }

    wxChoice *Choice(Kind kind) const { return RowOf(kind).choice; }
    wxBitmapButton *SetupButton(Kind kind) const { return RowOf(kind).setup; }
    wxToggleButton *Toggle(Kind kind) const { return RowOf(kind).toggle; }
    wxButton *ConnectAllButton() const { return m_connectAllButton; }
    wxButton *DisconnectAllButton() const { return m_disconnectAllButton; }
    wxChoice *ProfileChoice() const { return m_profileChoice; }
    OptionsButton *ManageProfilesButton() const { return m_manageProfilesButton; }
    wxMenu *ProfileMenu() const { return m_profileMenu; }

private:
    struct Row
    {
        wxChoice *choice;
        wxBitmapButton *setup;
        wxToggleButton *toggle;
    };
    Row RowOf(Kind kind) const;

    void BuildLayout();
    wxMenu *BuildProfileMenu();

    // One algorithm for all four kinds; the named handlers below pick the kind.
    void ChooseDevice(Kind kind, bool storeChoice);
    bool ConnectDevice(Kind kind);
    void DisconnectDevice(Kind kind);
    // Runs the connect handler of the kind unless its device is already connected.
    void ConnectUnlessConnected(Kind kind);
    void LogCameraConnected();
    void AutoLoadDefectMap();
    void AutoLoadDarkLibrary();

    // The device of a mount kind (null for the camera).
    Mount *MountOf(Kind kind) const;
    bool DeviceConnect(Kind kind);
    void DeviceDisconnect(Kind kind);
    bool IsChosen(Kind kind) const;
    bool IsConnected(Kind kind) const;
    bool AnyChosenConnected() const;
    bool AllChosenConnected() const;
    bool MountConnectable() const;
    bool StepGuiderHasGuideOutput() const;

    void RefreshRow(Kind kind, bool enableToggle, bool enableSetup);
    void RefreshAuxRow();

    // Frees the kind's device (disconnecting it first when it is connected) and clears it.
    void DeleteDevice(Kind kind);
    // A device a background task or a worker left running may still use is kept until none is.
    static bool DevicesMayBeInUse();
    void FreeRetiredDevices();

    void SetStatus(const wxString &text, int field);
    wxString ChoiceText(Kind kind) const;

    // The controls of the four rows, each bound to its row's ids: the kind comes from the id.
    void BindRowControls();
    void OnChoice(wxCommandEvent &evt);
    void OnButtonConnect(wxCommandEvent &evt);
    void OnButtonDisconnect(wxCommandEvent &evt);
    void OnButtonSetup(wxCommandEvent &evt);
    void OnButtonConnectAll(wxCommandEvent &evt);
    void OnButtonDisconnectAll(wxCommandEvent &evt);
    // Presses Connect All or Disconnect All for a client and closes the dialog; refused (true,
    // with the reason in *error) while capture runs or while the dialog is open.
    bool PressForClient(void (GearDialog::*button)(wxCommandEvent &), wxString *error, const char *whileCapturing,
                        const char *whileOpen);
public:
    // The profile commands, public so tests can run them as the menu does.
    void OnProfileChoice(wxCommandEvent &evt);
    void OnButtonManageProfiles(wxCommandEvent &evt);
    void OnProfileNew(wxCommandEvent &evt);
    void OnProfileNewWizard(wxCommandEvent &evt);
    void OnProfileDelete(wxCommandEvent &evt);
    void OnProfileRename(wxCommandEvent &evt);
    void OnProfileLoad(wxCommandEvent &evt);
    void OnProfileSave(wxCommandEvent &evt);
    void OnAdvancedSettings(wxCommandEvent &evt);

private:
    // The choice refilled from the store, the current profile selected and switched to.
    void RefreshProfileList();
    void OnCharHook(wxKeyEvent &evt);

    MyFrame *m_pFrame;
    GearFactories m_factories;
    GearHost m_defaultHost;
    GearHost *m_host;

    GuideCamera *m_pCamera;
    Scope *m_pScope;
    Mount *m_pStepGuider;
    Scope *m_pAuxScope;

    bool m_cameraChanged;
    bool m_mountChanged;
    bool m_aoChanged;
    bool m_launchDarksOnClose;
    bool m_ascomMountChosen;

    wxChoice *m_profileChoice;
    OptionsButton *m_manageProfilesButton;
    wxMenu *m_profileMenu;
    wxChoice *m_cameraChoice;
    wxBitmapButton *m_cameraSetupButton;
    wxToggleButton *m_cameraToggle;
    wxChoice *m_mountChoice;
    wxBitmapButton *m_mountSetupButton;
    wxToggleButton *m_mountToggle;
    wxChoice *m_auxMountChoice;
    wxBitmapButton *m_auxMountSetupButton;
    wxToggleButton *m_auxMountToggle;
    wxChoice *m_aoChoice;
    wxBitmapButton *m_aoSetupButton;
    wxToggleButton *m_aoToggle;
    wxButton *m_connectAllButton;
    wxButton *m_disconnectAllButton;

    ProfileFileChoosers m_fileChoosers;

    std::vector<GuideCamera *> m_retiredCameras;
    std::vector<Mount *> m_retiredMounts;

    wxDECLARE_EVENT_TABLE();
};
