// The main frame's commands: the tool bar, the menus and the keys, and which of them can run
// in the present state.
#include <algorithm>
#include <climits>
#include <map>
#include <tuple>
#include <vector>

#include <wx/aui/auibar.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/html/helpctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "cameras/camera.h"
#include "core/configstore.h"
#include "core/confirm_dialog.h"
#include "core/darklib.h"
#include "core/darks_paths.h"
#include "core/debuglog.h"
#include "core/defect_map.h"
#include "core/error_info.h"
#include "core/guidinglog.h"
#include "core/usimage.h"
#include "frame/aboutdialog.h"
#include "frame/darks_dialog.h"
#include "frame/graph.h"
#include "frame/graph_stepguider.h"
#include "frame/myframe.h"
#include "frame/refine_defmap.h"
#include "frame/star_profile.h"
#include "frame/statistics.h"
#include "frame/target.h"
#include "guiding/guider.h"
#include "mounts/mount.h"
#include "mounts/mount_links.h"
#include "tools/advanced_dialog.h"
#include "tools/manual_guide.h"
#include "tools/gear_dialog.h"

namespace {

void LogFailure(const wxString &text)
{
    Debug.Write(text + "\n");
}

bool KeyboardState(wxKeyCode key)
{
    return wxGetKeyState(key);
}

// Never null: SetKeyStateFn puts the real keyboard back when given a null function.
MyFrame::KeyStateFn s_keyState = &KeyboardState;

// Where each display pane docks when the View menu shows it.
struct PaneDock
{
    // Ties the View menu item to its pane, in both directions: ShowPane starts from the name,
    // OnPaneClose finds the item to untick.
    int menuId;
    // The pane's name in the docking manager, also the key that TellDisplayPane compares.
    const char *name;
    int direction;
    // A negative position leaves the pane where it is in its dock.
    int position;
    // wxDefaultSize means no minimum is imposed. ShareSideDocks also reads the height as the
    // pane's own, uncut height.
    wxSize minSize;
};

const PaneDock PANE_DOCKS[] = {
    {MENU_TOOLBAR, "MainToolBar", wxAUI_DOCK_BOTTOM, -1, wxDefaultSize},
    {MENU_GRAPH, "GraphLog", wxAUI_DOCK_BOTTOM, 0, wxSize(-1, 240)},
    {MENU_STATS, "Stats", wxAUI_DOCK_BOTTOM, 0, wxSize(-1, 240)},
    {MENU_AO_GRAPH, "AOPosition", wxAUI_DOCK_RIGHT, 1, wxSize(293, 208)},
    {MENU_STARPROFILE, "Profile", wxAUI_DOCK_RIGHT, 0, wxSize(115, 85)},
    {MENU_TARGET, "Target", wxAUI_DOCK_RIGHT, 2, wxSize(293, 208)},
};

const PaneDock *PaneByMenuId(int id)
{
    for (const PaneDock &p : PANE_DOCKS)
        if (p.menuId == id)
            return &p;
    return nullptr;
}

// Null for panes outside the table, such as "Guider"; callers must test for it.
const PaneDock *PaneByName(const wxString &name)
{
    for (const PaneDock &p : PANE_DOCKS)
        if (name == p.name)
            return &p;
    return nullptr;
}

} // namespace

// Returns the function in force before, so that a caller can put it back afterwards.
MyFrame::KeyStateFn MyFrame::SetKeyStateFn(KeyStateFn fn)
{
    KeyStateFn previous = s_keyState;
    s_keyState = fn ? fn : &KeyboardState;
    return previous;
}

bool MyFrame::ShiftKeyDown() const
{
    return s_keyState(WXK_SHIFT);
}

// Works every state out from scratch and applies only the differences, so it can be called often
// without making the tool bar flicker.
void MyFrame::RefreshButtonStates()
{
    bool calibratingOrGuiding = GuiderIsCalibratingOrGuiding();
    bool cameraConnected = pCamera && pCamera->Connected;
    // While capturing, Loop is offered only during calibration or guiding, where it leads back to
    // plain looping.
    bool canLoop = cameraConnected && (!CaptureActive || calibratingOrGuiding);
    bool canGuide = GuiderReadyToGuide() && pMount && pMount->IsConnected();

    bool changed = false;
    auto enableTool = [&](int id, bool enable) {
        if (m_toolBar->GetToolEnabled(id) != enable)
        {
            m_toolBar->EnableTool(id, enable);
            changed = true;
        }
    };
    auto enableItem = [&](wxMenuItem *item, bool enable) {
        if (item->IsEnabled() != enable)
        {
            item->Enable(enable);
            changed = true;
        }
    };

    enableTool(BUTTON_LOOP, canLoop);
    enableTool(BUTTON_GEAR, !CaptureActive);
    // Not while the bad-pixel map dialog is open: it takes master darks itself.
    enableItem(m_darkLibraryItem, canLoop && !CaptureActive && !(pDefectMapDialog && pDefectMapDialog->IsShown()));
    enableItem(m_calibrationMenuItem, !calibratingOrGuiding);
    enableTool(BUTTON_GUIDE, canGuide);

    // Posted rather than called, so the tool handles it later from the event loop. It is sent on
    // every call, even when no button changed.
    if (pDriftTool)
    {
        wxCommandEvent event(TOOL_STATE_NOTIFY_EVENT, GetId());
        event.SetEventObject(this);
        wxPostEvent(pDriftTool, event);
    }
    if (pCometTool)
    {
        wxCommandEvent event(TOOL_STATE_NOTIFY_EVENT, GetId());
        event.SetEventObject(this);
        wxPostEvent(pCometTool, event);
    }

    if (changed)
    {
        m_toolBar->Refresh();
        Refresh();
    }
}

// Returns true on failure. The secondary mount's calibration is the one flipped when there is such
// a mount, and clients are told only after a successful flip.
bool MyFrame::FlipRACal()
{
    Mount *mount = pSecondaryMount ? pSecondaryMount : pMount;
    // Nothing flipped is no success: clients would be told it was done.
    if (!mount)
        return true;
    bool error = mount->FlipCalibration();
    if (!error)
        mountlinks::Server().NotifyCalibrationDataFlipped(mount);
    return error;
}

// --- tool bar ---

void MyFrame::OnSelectGear(wxCommandEvent &)
{
    if (CaptureActive)
    {
        LogFailure(ERROR_INFO("OnSelectGear called while CaptureActive"));
        return;
    }
    // With Shift the equipment last chosen is connected again at once.
    if (pEquipmentDialog)
        pEquipmentDialog->ShowGearDialog(ShiftKeyDown());
}

void MyFrame::OnLoopButton(wxCommandEvent &)
{
    if (!pCamera || !pCamera->Connected)
    {
        wxMessageBox(_("Please connect to a camera first"), _("Info"), wxOK | wxCENTRE, this);
        LogFailure(ERROR_INFO("Camera not connected"));
        return;
    }
    StartLooping();
}

// Each failed requirement throws a text, which ends in one place: it is logged and the guider is
// reset. Only the missing star also gets a message box.
void MyFrame::OnGuideButton(wxCommandEvent &)
{
    try
    {
        if (!pMount)
            throw ERROR_INFO("pMount == NULL");
        if (!pMount->IsConnected())
            throw ERROR_INFO("Unable to guide with no scope Connected");
        if (!pCamera || !pCamera->Connected)
            throw ERROR_INFO("Unable to guide with no camera Connected");
        if (!GuiderHasStar())
        {
            wxMessageBox("Please select a guide star before attempting to guide", "Message", wxOK | wxCENTRE, this);
            throw ERROR_INFO("Unable to guide with state < STATE_SELECTED");
        }

        CheckDarksBeforeGuiding();

        // Shift throws the stored calibration away, so that guiding has to calibrate first.
        // Declining the question keeps the calibration, and guiding still starts.
        if (ShiftKeyDown())
        {
            bool recalibrate = true;
            // With neither mount calibrated there is nothing to lose, so no question is asked.
            if ((pMount && pMount->IsCalibrated()) || (pSecondaryMount && pSecondaryMount->IsCalibrated()))
                recalibrate = ConfirmDialog::Confirm(_("Are you sure you want force recalibration?"),
                                                     "/force_recalibration_ok", _("Force Recalibration"));
            if (recalibrate)
            {
                pMount->ClearCalibration();
                if (pSecondaryMount)
                    pSecondaryMount->ClearCalibration();
            }
        }

        StartGuiding();
    }
    catch (const wxString &msg)
    {
        LogFailure(msg);
        ResetGuider();
    }
}

// Warns when neither a dark nor a bad-pixel map is active, unless the user has switched the
// warning off.
void MyFrame::CheckDarksBeforeGuiding()
{
    if (pCamera)
    {
        // The inner block releases the lock before the alert is put up, so the lock is not held
        // during user interface work.
        wxCriticalSectionLocker lock(pCamera->DarkLibraryLock);
        if (pCamera->ActiveDark || pCamera->ActiveDefectMap)
            return;
    }
    if (!pConfig->Global.GetBoolean(DarksWarningEnabledKey(), true))
        return;
    // Guiding starts all the same.
    AlertWithButton(_("For best results, use a Dark Library or a Bad-pixel Map while guiding. This will help prevent "
                      "QOR from locking on to a hot pixel. Use the Darks menu to build a Dark Library or Bad-pixel "
                      "Map."),
                    _("Don't show\nthis again"), &MyFrame::SuppressDarksWarning, 0, wxICON_EXCLAMATION);
}

void MyFrame::OnStopButton(wxCommandEvent &)
{
    StopCapturing();
}

void MyFrame::OnAdvancedParameters(wxCommandEvent &)
{
    if (!pSettingsDialog)
        return;
    // The dialog object is kept between openings, so its fields are filled anew each time, before
    // it is shown.
    pSettingsDialog->LoadValues();
    if (pSettingsDialog->ShowModal() == wxID_OK)
    {
        Debug.AddLine("User exited setup dialog with 'ok'");
        pSettingsDialog->UnloadValues();
        UpdateManualGuideControls();
    }
    else
    {
        Debug.AddLine("User exited setup dialog with 'cancel'");
        pSettingsDialog->Undo();
    }
    // Either way the mount page may have put new guide algorithms in place: the graph's panes
    // are built anew for them.
    if (pGraphWindow)
        pGraphWindow->UpdateControls();
}

void MyFrame::OnCamDialogButton(wxCommandEvent &)
{
    if (!pCamera)
        return;
    // A bit mask: 1 stands for a connected camera, 2 for a disconnected one. A camera with both
    // bits set (3) offers its dialog in either state.
    int allowed = pCamera->Connected ? 1 : 2;
    if (pCamera->SetupDialogAvailability & allowed)
        pCamera->ShowSetupDialog();
}

void MyFrame::OnGammaSlider(wxScrollEvent &evt)
{
    int value = evt.GetPosition();
    // The profile keeps the slider's whole number, while the display uses a hundredth of it:
    // position 150 is stored as 150 and gives gamma 1.5.
    pConfig->Profile.SetInt("/Gamma", value);
    m_displayGamma = value / 100.0;
    RedrawGuiderImage();
}

// --- menus ---

void MyFrame::OnMenuExit(wxCommandEvent &)
{
    // Not forced, so a close handler may still veto it.
    Close(false);
}

// A name typed as "m31" becomes "m31.fit"; one that already has an extension, whatever it is,
// stays as typed.
wxString FitsFileName(const wxString &typed)
{
    wxFileName name(typed);
    // The chooser's filter does not add its extension to a name typed without one.
    if (!name.HasExt())
        name.SetExt("fit");
    return name.GetFullPath();
}

void MyFrame::OnMenuSaveImage(wxCommandEvent &)
{
    const usImage *image = pGuider ? pGuider->CurrentImage() : nullptr;
    if (!image || !image->Pixels)
        return;
    wxFileDialog dialog(this, _("Save FITS Image"), wxEmptyString, wxEmptyString, "FITS files (*.fit)|*.fit",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxString fileName = dialog.GetPath();
    if (fileName.empty())
        return;
    fileName = FitsFileName(fileName);
    // SaveCurrentImage returns true on failure, hence the warning in this branch.
    if (pGuider->SaveCurrentImage(fileName))
        Alert(wxString::Format(_("The image could not be saved to %s"), fileName), wxICON_WARNING);
    else
        SetStatusText(wxString::Format(_("%s saved"), wxFileName(fileName).GetFullName()));
}

void MyFrame::OnAutoSelectStar(wxCommandEvent &)
{
    if (pGuider)
        pGuider->AutoSelect();
}

void MyFrame::OnMenuOverlay(wxCommandEvent &evt)
{
    // The overlay mode is the distance from MENU_XHAIR0, so the menu ids must stay consecutive and
    // in the order of the modes.
    if (pGuider)
        pGuider->SetOverlayMode(evt.GetId() - MENU_XHAIR0);
}

void MyFrame::OnMenuBookmarks(wxCommandEvent &evt)
{
    if (!pGuider)
        return;
    switch (evt.GetId())
    {
    case MENU_SHOW_BOOKMARKS:
        pGuider->SetBookmarksShown(evt.IsChecked());
        break;
    case MENU_BOOKMARKS_SET_AT_LOCK:
        pGuider->BookmarkLockPosition();
        break;
    case MENU_BOOKMARKS_SET_AT_STAR:
        pGuider->BookmarkCurPosition();
        break;
    case MENU_BOOKMARKS_CLEAR_ALL:
        pGuider->DeleteAllBookmarks();
        break;
    default:
        break;
    }
}

void MyFrame::OnMenuLogToggle(wxCommandEvent &evt)
{
    switch (evt.GetId())
    {
    case MENU_LOG:
        if (evt.IsChecked())
            GuideLog.EnableLogging();
        else
            GuideLog.DisableLogging();
        // The tick is read back from the log rather than from the event, so the menu shows the
        // state the log is really in.
        tools_menu->Check(MENU_LOG, GuideLog.IsEnabled());
        RefreshTitle();
        break;
    case MENU_LOGIMAGES:
        SetStarImageLogging(evt.IsChecked());
        break;
    case MENU_DEBUG:
        pConfig->Global.SetBoolean("/EnableDebugLog", evt.IsChecked());
        Debug.SetEnabled(evt.IsChecked());
        break;
    default:
        break;
    }
}

// Tells the window inside a pane whether it is visible. Names without such a window, the tool bar
// among them, are ignored.
void MyFrame::TellDisplayPane(const wxString &name, bool shown)
{
    if (name == "GraphLog" && pGraphWindow)
        pGraphWindow->SetState(shown);
    else if (name == "Stats" && pStatsWindow)
        pStatsWindow->SetState(shown);
    else if (name == "AOPosition" && pAoGraphWindow)
        pAoGraphWindow->SetState(shown);
    else if (name == "Profile" && pStarProfileWindow)
        pStarProfileWindow->SetState(shown);
    else if (name == "Target" && pTargetWindow)
        pTargetWindow->SetState(shown);
}

// Changes the pane's description first, then tells its window, and only then lets the docking
// manager lay everything out.
void MyFrame::ShowPane(const wxString &name, bool show)
{
    const PaneDock *dock = PaneByName(name);
    wxAuiPaneInfo &pane = m_auiManager.GetPane(name);
    // A display whose window is not built has no pane to show.
    if (!dock || !pane.IsOk())
        return;
    if (show)
    {
        // A pane the user floated away comes back docked.
        pane.Show().Dock().Direction(dock->direction);
        // The pane's position is kept when the table gives none, as for the tool bar.
        if (dock->position >= 0)
            pane.Position(dock->position);
        if (dock->minSize != wxDefaultSize)
            pane.MinSize(dock->minSize);
    }
    else
    {
        pane.Hide();
    }
    TellDisplayPane(name, show);
    SetMinSize(MinimumFrameSize());
    // The first layout gives the display its new rectangle, which ShareSideDocks measures. If that
    // changes any minimum height, a second layout has to apply it.
    m_auiManager.Update();
    if (ShareSideDocks())
        m_auiManager.Update();
}

void MyFrame::ApplyPaneMinSizes()
{
    // Also for panes laid out by a stored layout, which carries whatever minimum it was saved with.
    for (const PaneDock &dock : PANE_DOCKS)
    {
        wxAuiPaneInfo &pane = m_auiManager.GetPane(dock.name);
        if (pane.IsOk() && dock.minSize != wxDefaultSize)
            pane.MinSize(dock.minSize);
    }
}

// Lowers or restores the minimum heights of the panes docked left and right of the display, so
// that they fit its height. It measures the result of the last layout and does no layout itself:
// when it returns true the caller must call Update.
bool MyFrame::ShareSideDocks()
{
    // A hidden frame's layout is not what the user will see; its first showing lays it out again.
    const wxAuiPaneInfo &guider = m_auiManager.GetPane("Guider");
    // Without a laid out display there is no height to share.
    if (!IsShown() || !guider.IsOk() || guider.rect.IsEmpty())
        return false;
    wxAuiDockArt *art = m_auiManager.GetArtProvider();
    const int border = art->GetMetric(wxAUI_DOCKART_PANE_BORDER_SIZE);
    const int caption = art->GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
    const int sash = art->GetMetric(wxAUI_DOCKART_SASH_SIZE);
    // A dock beside the display runs as long as the display and its border.
    const int length = guider.rect.GetHeight() + 2 * border;

    // The panes stacked in each dock beside the display, with the height each is docked with.
    struct Stacked
    {
        // Points into the manager's own pane array, which must not gain or lose panes while this
        // function runs.
        wxAuiPaneInfo *pane;
        // Taken from the table and not from the pane's current minimum, which an earlier call may
        // have cut; that is how panes get their height back when the frame grows.
        wxSize own;
    };
    // Direction, layer and row together identify one dock, so only panes stacked in the same
    // column share its height.
    std::map<std::tuple<int, int, int>, std::vector<Stacked>> docks;
    wxAuiPaneInfoArray &panes = m_auiManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
    {
        wxAuiPaneInfo &pane = panes[i];
        if (!pane.IsShown() || !pane.IsDocked() || pane.IsToolbar() ||
            (pane.dock_direction != wxAUI_DOCK_LEFT && pane.dock_direction != wxAUI_DOCK_RIGHT))
            continue;
        const PaneDock *dock = PaneByName(pane.name);
        // A pane outside the table has the default height of -1, which counts as 0 below.
        wxSize own = dock ? dock->minSize : wxDefaultSize;
        docks[std::make_tuple(pane.dock_direction, pane.dock_layer, pane.dock_row)].push_back({&pane, own});
    }

    bool changed = false;
    for (auto &entry : docks)
    {
        std::vector<Stacked> &stack = entry.second;
        const int count = static_cast<int>(stack.size());
        // Takes off what the manager draws around the panes: a caption and two borders for each,
        // and a sash between neighbours. With length 500, three panes, caption 17, border 1 and
        // sash 4, the room is 500 - 57 - 8 = 435.
        int room = length - count * (caption + 2 * border) - (count - 1) * sash;
        // Where the dock is too short for every pane's own height, each pane keeps at most an
        // equal share of what is left once the lower ones have theirs: else the docking manager
        // gives the first ones their height and squeezes the last to nothing.
        std::vector<int> heights;
        int need = 0;
        for (const Stacked &s : stack)
        {
            heights.push_back(std::max(s.own.GetHeight(), 0));
            need += heights.back();
        }
        // Stays at this value, which cuts nothing, when all the panes fit.
        int level = INT_MAX;
        if (need > room)
        {
            std::sort(heights.begin(), heights.end());
            // Goes from the lowest pane up, handing out full heights while an equal share covers
            // them. With room 435 and heights 85, 208 and 208, 85 * 3 = 255 fits and leaves 350
            // for two; 208 * 2 = 416 does not, so the level is 350 / 2 = 175 and the panes get 85,
            // 175 and 175.
            int left = std::max(room, 0), rest = count;
            for (int h : heights)
            {
                if (h * rest > left)
                    break;
                left -= h;
                --rest;
            }
            // No pane is left over when none has a height of its own and the room is negative, so
            // the division is guarded. The floor of 1 keeps a positive minimum in a dock with no
            // room at all.
            level = std::max(rest ? left / rest : 0, 1);
        }
        for (const Stacked &s : stack)
        {
            // Panes without a height of their own keep whatever minimum they have.
            if (s.own.GetHeight() <= 0)
                continue;
            wxSize minSize(s.own.GetWidth(), std::min(s.own.GetHeight(), level));
            // Setting only real differences makes a second call on the same layout return false,
            // which lets the repeated layouts come to rest.
            if (s.pane->min_size != minSize)
            {
                s.pane->MinSize(minSize);
                changed = true;
            }
        }
    }
    return changed;
}

// Resizing sends many size events; the flag folds them into one pass, run once the current event
// has been dealt with.
void MyFrame::OnDisplaySizeShareDocks(wxSizeEvent &evt)
{
    evt.Skip();
    if (m_shareDocksPending)
        return;
    m_shareDocksPending = true;
    CallAfter([this] {
        // Cleared before the layout, so that a size event caused by Update can ask for another
        // pass. This ends when ShareSideDocks finds nothing to change.
        m_shareDocksPending = false;
        if (ShareSideDocks())
            m_auiManager.Update();
    });
}

void MyFrame::OnMenuDisplayPane(wxCommandEvent &evt)
{
    if (const PaneDock *dock = PaneByMenuId(evt.GetId()))
    {
        view_menu->Check(dock->menuId, evt.IsChecked());
        ShowPane(dock->name, evt.IsChecked());
    }
}

// Brings the frame back to a known size and place and docks the floating panes. Hidden panes are
// not shown by this.
void MyFrame::OnMenuRestoreWindows(wxCommandEvent &)
{
    // A maximised frame takes no size or place of its own.
    if (IsMaximized())
        Maximize(false);
    SetSize(800, 600);
    Move(20, 20);
    wxAuiPaneInfoArray &panes = m_auiManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
        if (panes[i].IsFloating())
            panes[i].Dock();
    m_auiManager.Update();
}

// Runs when a pane is closed from its own caption rather than from the View menu, so the menu tick
// has to be cleared here. The pane is still there at this point, which is why the sizes are worked
// out later.
void MyFrame::OnPaneClose(wxAuiManagerEvent &evt)
{
    if (wxAuiPaneInfo *pane = evt.GetPane())
    {
        if (const PaneDock *dock = PaneByName(pane->name))
            view_menu->Check(dock->menuId, false);
        TellDisplayPane(pane->name, false);
        // Once the pane has gone, the frame may be made smaller again and the panes left
        // beside the display may take their own height again.
        CallAfter([this] {
            SetMinSize(MinimumFrameSize());
            if (ShareSideDocks())
                m_auiManager.Update();
        });
    }
    evt.Skip();
}

void MyFrame::OnDarkLibrary(wxCommandEvent &)
{
    if (!pCamera || !pCamera->Connected)
    {
        wxMessageBox(_("Please connect to a camera first"), _("Info"), wxOK | wxCENTRE, this);
        return;
    }
    OpenDarkLibraryDialog();
}

void MyFrame::OpenDarkLibraryDialog()
{
    if (!pCamera || !pCamera->Connected)
        return;
    {
        // The block destroys the dialog before a dark is selected again.
        DarksDialog dlg(this, true);
        dlg.ShowModal();
    }
    // The modal dialog ran its own event loop, so the camera is tested again. The dark is then
    // chosen for the exposure in force, from a library the dialog may have changed.
    if (pCamera)
        pCamera->SelectDarkFrame(EffectiveExposureDuration());
}

void MyFrame::OnMenuDefectMap(wxCommandEvent &)
{
    if (!pCamera || !pCamera->Connected)
    {
        wxMessageBox(_("Please connect to a camera first"), _("Info"), wxOK | wxCENTRE, this);
        return;
    }
    // Shown already: a second preparation would lose the star-find mode it saved.
    if (pDefectMapDialog && pDefectMapDialog->IsShown())
    {
        pDefectMapDialog->Raise();
        return;
    }
    // Built at first use and kept while preparation succeeds; a failed preparation deletes it, so
    // the next command builds a new one.
    if (!pDefectMapDialog)
        pDefectMapDialog = new RefineDefMap(this);
    if (pDefectMapDialog->PrepareForProfile())
    {
        pDefectMapDialog->Show();
        // RefreshButtonStates applies the same rule for as long as the dialog is shown; this takes
        // effect without waiting for its next run.
        EnableDarkLibraryItem(false);
        // Also unloads a dark library in use and stores the choice in the profile.
        SetUseDefectMap(true);
    }
    else
    {
        // Destroyed at once: its destructor clears pDefectMapDialog.
        delete pDefectMapDialog;
    }
}

// Lasts only until RefreshButtonStates next runs, which works the item's state out again by its
// own conditions.
void MyFrame::EnableDarkLibraryItem(bool enable)
{
    if (m_darkLibraryItem)
        m_darkLibraryItem->Enable(enable);
}

void MyFrame::OnMenuUseDarkLibrary(wxCommandEvent &evt)
{
    SetUseDarkLibrary(evt.IsChecked());
}

void MyFrame::OnMenuUseDefectMap(wxCommandEvent &evt)
{
    SetUseDefectMap(evt.IsChecked());
}

namespace {

// The camera must not be null. The lock is gone on return, so the answer describes that moment
// only.
bool CameraHoldsDarks(GuideCamera *camera)
{
    wxCriticalSectionLocker lock(camera->DarkLibraryLock);
    return !camera->DarkLibrary.empty();
}

bool CameraHoldsDefectMap(GuideCamera *camera)
{
    wxCriticalSectionLocker lock(camera->DarkLibraryLock);
    return camera->ActiveDefectMap != nullptr;
}

} // namespace

// Darks and the bad-pixel map exclude each other, so this and SetUseDefectMap call one another.
// They cannot go round in circles: each calls the other only with false, and the false branch
// never calls back.
void MyFrame::SetUseDarkLibrary(bool useDarks)
{
    if (!pCamera || !pCamera->Connected)
    {
        Alert(_("You must connect a camera before loading a dark library"), wxICON_WARNING);
        // Clicking a check item ticks it by itself, so a refused request has to untick it.
        darks_menu->Check(MENU_LOADDARK, false);
        return;
    }
    // Stored before loading, so the choice is kept even if no darks can be loaded this time.
    pConfig->Profile.SetBoolean("/camera/AutoLoadDarks", useDarks);
    if (useDarks)
    {
        // The map goes first, and its automatic loading is switched off in the profile along with
        // it.
        if (CameraHoldsDefectMap(pCamera))
            SetUseDefectMap(false);
        LoadDarkLibrary();
        // Ticked only for darks that are actually there.
        darks_menu->Check(MENU_LOADDARK, CameraHoldsDarks(pCamera));
    }
    else
    {
        // The status bar reports an unloading only if there were darks to unload.
        if (CameraHoldsDarks(pCamera))
        {
            pCamera->ClearDarkLibrary();
            darks_menu->Check(MENU_LOADDARK, false);
            SetStatusText(_("Dark library unloaded"));
        }
        else
        {
            darks_menu->Check(MENU_LOADDARK, false);
        }
    }
}

// The counterpart of SetUseDarkLibrary, with the same order: the connection check, the stored
// choice, the rival unloaded, then the map loaded.
void MyFrame::SetUseDefectMap(bool useDefectMap)
{
    if (!pCamera || !pCamera->Connected)
    {
        Alert(_("You must connect a camera before loading a bad-pixel map"), wxICON_WARNING);
        darks_menu->Check(MENU_LOADDEFECTMAP, false);
        return;
    }
    pConfig->Profile.SetBoolean("/camera/AutoLoadDefectMap", useDefectMap);
    if (useDefectMap)
    {
        if (CameraHoldsDarks(pCamera))
            SetUseDarkLibrary(false);
        LoadDefectMap();
        // Loading can fail, so the camera is asked whether it holds a map before the ticks change.
        if (CameraHoldsDefectMap(pCamera))
        {
            darks_menu->Check(MENU_LOADDARK, false);
            darks_menu->Check(MENU_LOADDEFECTMAP, true);
        }
    }
    else
    {
        if (CameraHoldsDefectMap(pCamera))
        {
            pCamera->ClearDefectMap();
            darks_menu->Check(MENU_LOADDEFECTMAP, false);
            SetStatusText(_("Bad-pixel map unloaded"));
        }
        else
        {
            darks_menu->Check(MENU_LOADDEFECTMAP, false);
        }
    }
}

// Returns true on failure, and also when there is no camera. The file name comes from the current
// profile, so each profile has its own library.
bool MyFrame::SaveDarkLibrary(const wxString &note)
{
    Debug.AddLine("saving dark library");
    if (!pCamera)
        return true;
    wxString fileName = qor::DarkLibraryFileName(pConfig->m_currentProfileId);
    bool failed;
    {
        // The worker reads the active dark meanwhile; the library itself changes only here.
        wxCriticalSectionLocker lock(pCamera->DarkLibraryLock);
        // The lock is held for the whole write, so anything else that needs it waits until the
        // file is done. The alert comes after its release.
        failed = SaveDarkFrames(pCamera->DarkLibrary, fileName, note);
    }
    if (failed)
        Alert(_("Error saving darks FITS file ") + fileName, wxICON_WARNING);
    return failed;
}

// Adds the darks from the profile's file to the camera one by one through the callback. It does
// not set the menu tick; SetUseDarkLibrary does that from what the camera then holds.
void MyFrame::LoadDarkLibrary()
{
    if (!pCamera || !pCamera->Connected)
    {
        Alert(_("You must connect a camera before loading dark frames"), wxICON_WARNING);
        return;
    }
    wxString fileName = qor::DarkLibraryFileName(pConfig->m_currentProfileId);
    GuideCamera *camera = pCamera;
    // LoadDarkFrames returns true on failure, so this first branch is the error case.
    if (LoadDarkFrames([camera](usImage *dark) { camera->AddDarkFrame(dark); }, fileName,
                       EffectiveExposureDuration()))
    {
        Debug.AddLine("failed to load dark frames from %s", fileName);
        SetStatusText(_("Darks not loaded"));
    }
    else
    {
        Debug.AddLine("loaded dark library from %s", fileName);
        // Loading alone only fills the library; this picks the dark for the exposure in force.
        pCamera->SelectDarkFrame(EffectiveExposureDuration());
        SetStatusText(_("Darks loaded"));
    }
}

void MyFrame::LoadDefectMap()
{
    // Without a camera nothing is read, and the user sees the same message as for a map that
    // failed to load.
    DefectMap *defectMap = pCamera ? DefectMap::Load(pConfig->m_currentProfileId) : nullptr;
    if (defectMap)
    {
        pCamera->AttachDefectMap(defectMap);
        SetStatusText(_("Defect map loaded"));
    }
    else
    {
        SetStatusText(_("Defect map not loaded"));
    }
}

// Looks only at whether the current profile's files exist. It may remove a tick but never sets
// one, and it unloads nothing from the camera.
void MyFrame::UpdateDarksMenuItems()
{
    int profileId = pConfig->m_currentProfileId;
    bool haveDarks = wxFileName::FileExists(qor::DarkLibraryFileName(profileId));
    bool haveMap = DefectMap::DefectMapExists(profileId);
    darks_menu->Enable(MENU_LOADDARK, haveDarks);
    if (!haveDarks)
        darks_menu->Check(MENU_LOADDARK, false);
    darks_menu->Enable(MENU_LOADDEFECTMAP, haveMap);
    if (!haveMap)
        darks_menu->Check(MENU_LOADDEFECTMAP, false);
}

void MyFrame::OnMenuAbout(wxCommandEvent &)
{
    AboutDialog about(this);
    about.ShowModal();
}

void MyFrame::OnMenuHelpContents(wxCommandEvent &)
{
    if (m_helpLoaded)
    {
        m_helpController->Display(_("Introduction"));
        return;
    }
    // A menu command that shows nothing looks broken; say why there is no help.
    wxFileName book(HelpFilePath());
    wxMessageBox(wxString::Format(_("No help book is installed: %s was not found in %s.\n\n"
                                    "Help > Impatient Instructions shows the first steps."),
                                  book.GetFullName(), book.GetPath()),
                 _("Help"), wxOK | wxICON_INFORMATION | wxCENTRE, this);
}

void MyFrame::OnMenuInstructions(wxCommandEvent &)
{
    wxMessageBox(
        wxString::Format(
            _("Welcome to %s!\n\n"
              "1) Press the Camera (Equipment) button, choose your camera and mount and press \"Connect All\".\n"
              "2) Pick an exposure duration from the drop-down list.\n"
              "3) Press the Loop button and adjust your focus.\n"
              "4) Click on a star away from the edge, or press Alt-S to have one chosen for you.\n"
              "5) Press the Guide icon.\n\n"
              "%s then calibrates itself and starts guiding. Press Loop or Stop to stop guiding.\n"
              "The Brain button opens the Advanced panel with every setting, and the View menu shows how "
              "well you are guiding. See the help files for more."),
            "QOR2", "QOR2"),
        _("Instructions"), wxOK | wxCENTRE, this);
}

// --- keys ---

void MyFrame::OnBookmarkKey(wxKeyEvent &evt)
{
    // In a text field the letter is input, so the key is passed on even though it is a B.
    bool fromTextCtrl = dynamic_cast<wxTextCtrl *>(evt.GetEventObject()) != nullptr;
    if (evt.GetKeyCode() != 'B' || fromTextCtrl || !pGuider)
    {
        evt.Skip();
        return;
    }
    // Plain B shows or hides the bookmarks, Ctrl+B deletes them all and Shift+B marks the lock
    // position. Other combinations, such as Alt+B, are passed on.
    switch (evt.GetModifiers())
    {
    case wxMOD_NONE:
        pGuider->ToggleShowBookmarks();
        // The key bypasses the menu, so the tick is brought into line with the guider's new state.
        bookmarks_menu->Check(MENU_SHOW_BOOKMARKS, pGuider->GetBookmarksShown());
        break;
    case wxMOD_CONTROL:
        pGuider->DeleteAllBookmarks();
        break;
    case wxMOD_SHIFT:
        pGuider->BookmarkLockPosition();
        break;
    default:
        evt.Skip();
        break;
    }
}

// To be called for each text field in which a B may be typed. The two handlers belong together:
// one takes the menu shortcuts away, the other puts them back.
void MyFrame::WatchTextCtrlFocus(wxWindow *textCtrl)
{
    textCtrl->Bind(wxEVT_SET_FOCUS, &MyFrame::OnWatchedCtrlFocus, this);
    textCtrl->Bind(wxEVT_KILL_FOCUS, &MyFrame::OnWatchedCtrlFocusLost, this);
}

void MyFrame::OnWatchedCtrlFocus(wxFocusEvent &evt)
{
    // While the field has the focus its letters are text, not bookmark commands.
    m_showBookmarksItem->SetAccel(nullptr);
    m_bookmarkLockItem->SetAccel(nullptr);
    // Skipped so that the control still does its own focus handling; without that it may show no
    // caret.
    evt.Skip();
}

void MyFrame::OnWatchedCtrlFocusLost(wxFocusEvent &evt)
{
    // The shortcuts come back from the frame's own members, since the menu items lost theirs when
    // the field took the focus.
    m_showBookmarksItem->SetAccel(&m_showBookmarksAccel);
    m_bookmarkLockItem->SetAccel(&m_bookmarkLockAccel);
    evt.Skip();
}

void MyFrame::OnActivate(wxActivateEvent &evt)
{
    evt.Skip();
    // A frame made insensitive while it was in the background (a connect disables every
    // window) comes back with no focused child, and its shortcuts only reach a focused child.
    // Checked once the window system has finished its own focus handling.
    if (evt.GetActive() && !m_closing)
        CallAfter(&MyFrame::KeepKeyboardFocus);
}

void MyFrame::OnIdle(wxIdleEvent &evt)
{
    evt.Skip();
    // The focused control was hidden (a pane closed, the alert bar dismissed) or destroyed:
    // the window system then leaves the active frame with no focus, and its shortcuts only
    // reach a focused child.
    wxWindow *focus = wxWindow::FindFocus();
    // Focus inside another top-level window, such as a dialog, is left alone. No focus at all can
    // also mean that another program is active, which KeepKeyboardFocus sorts out.
    if (!focus || (wxGetTopLevelParent(focus) == this && !focus->IsShownOnScreen()))
        KeepKeyboardFocus();
}

// Hands the focus to the display when no visible control in this frame has it. It tests everything
// again because it may run some time after it was requested.
void MyFrame::KeepKeyboardFocus()
{
    wxWindow *focus = wxWindow::FindFocus();
    if (focus && wxGetTopLevelParent(focus) == this && focus->IsShownOnScreen())
        return;
    // Only an active frame may take the focus, or it would be pulled away from a dialog or another
    // program.
    if (pGuider && IsActive() && !m_closing)
        pGuider->SetFocus();
}
