#include "frame/myframe.h"
#include "tools/advanced_dialog.h"

#include <algorithm>

#include <wx/accel.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/cursor.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/fs_arc.h>
#include <wx/infobar.h>
#include <wx/html/helpctrl.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stdpaths.h>

#include "cameras/camera.h"
#include "core/configstore.h"
#include "core/confirm_dialog.h"
#include "core/control_width.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/guidinglog.h"
#include "core/message_box_proxy.h"
#include "core/paths.h"
#include "core/qor.h"
#include "frame/frame_geometry.h"
#include "frame/graph.h"
#include "frame/graph_stepguider.h"
#include "frame/refine_defmap.h"
#include "frame/star_profile.h"
#include "frame/statistics.h"
#include "frame/target.h"
#include "frame/toolbar_tips.h"
#include "guiding/guider_onestar.h"
#include "mounts/mount.h"
#include "tools/gear_dialog.h"

namespace {

// The guider display's size before it has painted once; the guider pane starts at it.
const int GUIDER_DEFAULT_WIDTH = 640;
const int GUIDER_DEFAULT_HEIGHT = 512;

std::atomic<bool> s_workerAbandoned{false};

// The size of a tool's image on this desktop.
wxSize ToolImageSize()
{
    wxSize size = wxArtProvider::GetSizeHint(wxART_TOOLBAR);
    return size.x > 0 && size.y > 0 ? size : wxSize(24, 24);
}

// A letter on a coloured tile, for a tool the desktop's icon theme has no image for.
wxBitmap LetterBitmap(const wxColour &colour, const wxString &glyph, const wxSize &size)
{
    wxBitmap bmp(size);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxLIGHT_GREY_BRUSH);
    dc.Clear();
    dc.SetBrush(wxBrush(colour));
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawRoundedRectangle(1, 1, size.x - 2, size.y - 2, size.x / 5);
    dc.SetTextForeground(*wxWHITE);
    dc.SetFont(wxFont(wxFontInfo(size.y * 2 / 5).Bold()));
    wxSize ext = dc.GetTextExtent(glyph);
    dc.DrawText(glyph, (size.x - ext.GetWidth()) / 2, (size.y - ext.GetHeight()) / 2);
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

// A tool's image: the first of its icon names the desktop's theme has, else its letter.
struct ToolImage
{
    std::vector<const char *> iconNames;
    wxColour colour;
    const char *glyph;

    wxBitmap Bitmap() const
    {
        wxSize size = ToolImageSize();
        for (const char *name : iconNames)
        {
            wxBitmap bmp = wxArtProvider::GetBitmap(name, wxART_TOOLBAR, size);
            if (bmp.IsOk())
                return bmp;
        }
        return LetterBitmap(colour, glyph, size);
    }
};

wxIcon FrameIcon()
{
    wxBitmap bmp(32, 32);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(0, 153, 255), 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawCircle(16, 16, 10);
    dc.DrawLine(16, 2, 16, 30);
    dc.DrawLine(2, 16, 30, 16);
    dc.SelectObject(wxNullBitmap);
    wxIcon icon;
    icon.CopyFromBitmap(bmp);
    return icon;
}

// The guider display's cursor: a crosshair outlined for bright and dark frames alike, open in
// the middle so the star under it stays in view. Its hot spot is the centre of the gap.
const char *const GUIDER_CURSOR_XPM[] = {
    "16 16 3 1",
    "  c None",
    ". c #FFFFFF",
    "# c #000000",
    "       .#.      ",
    "       .#.      ",
    "       .#.      ",
    "       .#.      ",
    "       .#.      ",
    "       .#.      ",
    "       ...      ",
    ".......   ......",
    "######.   .#####",
    ".......   ......",
    "       ...      ",
    "       .#.      ",
    "       .#.      ",
    "       .#.      ",
    "       .#.      ",
    "       .#.      ",
};

// Whether any part of the rectangle lies on a connected display.
bool MeetsADisplay(const wxRect &r)
{
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
        if (wxDisplay(i).GetGeometry().Intersects(r))
            return true;
    return false;
}

void LogFailure(const wxString &text)
{
    Debug.Write(text + "\n");
}

} // namespace

wxImage MyFrame::GuiderCursorImage()
{
    wxImage image(GUIDER_CURSOR_XPM);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 8);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 8);
    return image;
}

bool MyFrame::WorkerWasAbandoned()
{
    return s_workerAbandoned.load();
}

MyFrame::MyFrame(int instanceNumber, wxLocale *locale)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "frame"),
      pGuider(nullptr), pGraphWindow(nullptr), pStatsWindow(nullptr), pAoGraphWindow(nullptr),
      pStarProfileWindow(nullptr), pTargetWindow(nullptr), pSettingsDialog(nullptr), pEquipmentDialog(nullptr),
      pDriftTool(nullptr), pManualGuideDialog(nullptr), pNudgeLockDialog(nullptr), pCometTool(nullptr),
      pDefectMapDialog(nullptr), pCalSanityDialog(nullptr), CaptureActive(false), m_continueCapturing(false),
      m_exposurePending(false), m_frameNumber(0), m_lastLoggedImageFrame(0), m_instance(instanceNumber),
      m_pLocale(locale), m_closing(false), m_closeQuestionOpen(false), m_stopInterruptedExposure(false), m_previousAlertHandler(nullptr), m_pPrimaryWorkerThread(nullptr),
      m_pSecondaryWorkerThread(nullptr), m_exposureMs(1000), m_autoExposure{false, 1000, 5000, 6.0},
      m_ditherScale(1.0), m_ditherRaOnly(false), m_noiseReduction(0), m_timeLapseMs(0), m_focalLengthMm(0),
      m_serverMode(true), m_starImageLogging(false), m_starImageFormat(0), m_autoLoadCalibration(false),
      m_displayGamma(1.0), m_starFindMode(0), m_alertCallback(nullptr), m_alertArg(0), m_infoBar(nullptr),
      m_toolBar(nullptr), m_exposureCombo(nullptr), m_gammaSlider(nullptr), m_camDialogButton(nullptr),
      tools_menu(nullptr), view_menu(nullptr), bookmarks_menu(nullptr), darks_menu(nullptr),
      m_darkLibraryItem(nullptr), m_calibrationMenuItem(nullptr), m_showBookmarksItem(nullptr),
      m_bookmarkLockItem(nullptr), m_helpLoaded(false), m_guiderPanel(nullptr), m_helpController(nullptr)
{
    // The same font and colour the window has by default, held as its own: otherwise every
    // paint of the dock (at least once a frame, around the guider display) asks the theme
    // for them again, which costs more than the paint.
    SetOwnFont(GetFont());
    SetOwnForegroundColour(GetForegroundColour());
    m_auiManager.SetFlags(wxAUI_MGR_DEFAULT);
    m_auiManager.SetManagedWindow(this);
    BindProgramEvents();

    // Both workers exist before any window does.
    StartWorkerThread(m_pPrimaryWorkerThread);
    StartWorkerThread(m_pSecondaryWorkerThread);

    m_statusTimer.SetOwner(this, STATUS_FIELD_TIMER_ID);

    SetServerMode(pConfig->Global.GetBoolean("/ServerMode", true));
    GuideLog.EnableLogging(pConfig->Global.GetBoolean("/LoggingMode", false));
    m_starImageLogging = false;
    m_starImageFormat = pConfig->Global.GetInt("/LoggedImageFormat", 0);

    SetIcon(FrameIcon());
    SetBackgroundColour(*wxLIGHT_GREY);

    SetupMenuBar();
    SetupToolBar();
    SetupStatusBar();

    ApplyProfileSettings();

    m_guiderPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    wxBoxSizer *panelSizer = new wxBoxSizer(wxVERTICAL);
    m_infoBar = new wxInfoBarGeneric(m_guiderPanel, wxID_ANY);
    panelSizer->Add(m_infoBar, wxSizerFlags().Expand());
    // The guider display goes below the alert bar, expanded and stretching.
    pGuider = new GuiderOneStar(m_guiderPanel);
    pGuider->LoadProfileSettings();
    pGuider->SetLockPosIsSticky(pConfig->Global.GetBoolean("/StickyLockPosition", false));
    panelSizer->Add(pGuider, wxSizerFlags(1).Expand());
    m_guiderPanel->SetSizer(panelSizer);
    m_infoBar->Bind(wxEVT_BUTTON, &MyFrame::OnInfoBarButton, this, BUTTON_ALERT_ACTION);
    m_infoBar->Bind(wxEVT_BUTTON, &MyFrame::OnInfoBarButton, this, BUTTON_ALERT_CLOSE);
    Bind(wxEVT_ACTIVATE, &MyFrame::OnActivate, this);
    Bind(wxEVT_IDLE, &MyFrame::OnIdle, this);
    // The shown alert is wrapped again whenever the room for it changes.
    Bind(wxEVT_SIZE, &MyFrame::OnAlertAreaSize, this);
    pGuider->Bind(wxEVT_SIZE, &MyFrame::OnAlertAreaSize, this);
    m_guiderPanel->Bind(wxEVT_SIZE, &MyFrame::OnDisplaySizeShareDocks, this);
    // Core code's alerts reach the user through this frame's alert bar from now on.
    InstallAlertHandler();
    qor::InstallMessageBoxTitles();

    tools_menu->Check(MENU_STICKY_LOCK, pConfig->Global.GetBoolean("/StickyLockPosition", false));

    SetMinSize(MinimumFrameSize());
    RestoreGeometry();

    SetupKeyboardShortcuts();

    m_auiManager.AddPane(m_toolBar, wxAuiPaneInfo()
                                        .Name("MainToolBar")
                                        .Caption("Main tool bar")
                                        .ToolbarPane()
                                        .Gripper()
                                        .Resizable(false)
                                        .CaptionVisible(false)
                                        .Layer(10)
                                        .Bottom());
    wxSize guiderSize(GUIDER_DEFAULT_WIDTH, GUIDER_DEFAULT_HEIGHT);
    m_guiderPanel->SetSize(guiderSize);
    m_auiManager.AddPane(m_guiderPanel,
                         wxAuiPaneInfo().Name("Guider").Caption("Guider").CenterPane().PaneBorder().Resizable().MinSize(
                             guiderSize));
    pGraphWindow = new GraphLogWindow(this);
    m_auiManager.AddPane(pGraphWindow, wxAuiPaneInfo().Name("GraphLog").Caption(_("History")).Hide());
    pStatsWindow = new StatsWindow(this);
    m_auiManager.AddPane(pStatsWindow, wxAuiPaneInfo().Name("Stats").Caption(_("Guide Stats")).Hide());
    pAoGraphWindow = new GraphStepguiderWindow(this);
    m_auiManager.AddPane(pAoGraphWindow, wxAuiPaneInfo().Name("AOPosition").Caption(_("AO Position")).Hide());
    pStarProfileWindow = new ProfileWindow(this);
    m_auiManager.AddPane(pStarProfileWindow, wxAuiPaneInfo().Name("Profile").Caption(_("Star Profile")).Hide());
    pTargetWindow = new TargetWindow(this);
    m_auiManager.AddPane(pTargetWindow, wxAuiPaneInfo().Name("Target").Caption(_("Target")).Hide());

    // Before the equipment dialog, which rebuilds its device pages as it builds the devices.
    pSettingsDialog = new AdvancedDialog(this);
    pEquipmentDialog = new GearDialog(this);
    // pFrame is not set yet, so the dialog could not reach these pages while it built the devices.
    pSettingsDialog->UpdateCameraPage();
    pSettingsDialog->UpdateMountPage();
    pSettingsDialog->UpdateAoPage();
    m_starFindMode = 0;

    view_menu->Check(MENU_TOOLBAR, true);
    tools_menu->Check(MENU_LOG, false);
    RefreshTitle();
    SetupHelpFile();

    if (m_serverMode)
    {
        tools_menu->Check(MENU_SERVER, true);
        if (StartServer(true))
            SetStatusText(_("Server start failed"));
        else
            SetStatusText(_("Server started"));
    }

    tools_menu->Check(MENU_DEBUG, Debug.IsEnabled());

    pGuider->SetCursor(wxCursor(GuiderCursorImage()));

    m_continueCapturing = false;
    CaptureActive = false;

    wxAuiDockArt *art = m_auiManager.GetArtProvider();
    art->SetMetric(wxAUI_DOCKART_GRADIENT_TYPE, wxAUI_GRADIENT_VERTICAL);
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, wxColour(0, 153, 255));
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR, *wxBLACK);
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR, *wxWHITE);

    wxString perspective = pConfig->Global.GetString("/perspective", wxEmptyString);
    if (!perspective.empty())
        m_auiManager.LoadPerspective(perspective, false);
    static const struct
    {
        const char *name;
        const char *caption;
        bool translated;
        int menuId;
    } panes[] = {
        {"MainToolBar", "Main tool bar", false, MENU_TOOLBAR}, {"Guider", "Guider", false, 0},
        {"GraphLog", wxTRANSLATE("History"), true, MENU_GRAPH}, {"Stats", wxTRANSLATE("Guide Stats"), true, MENU_STATS},
        {"AOPosition", wxTRANSLATE("AO Position"), true, MENU_AO_GRAPH},
        {"Profile", wxTRANSLATE("Star Profile"), true, MENU_STARPROFILE},
        {"Target", wxTRANSLATE("Target"), true, MENU_TARGET},
    };
    for (const auto &p : panes)
    {
        wxAuiPaneInfo &pane = m_auiManager.GetPane(p.name);
        if (!pane.IsOk())
            continue;
        pane.Caption(p.translated ? wxGetTranslation(p.caption) : wxString(p.caption));
        TellDisplayPane(p.name, pane.IsShown());
        if (p.menuId)
            view_menu->Check(p.menuId, pane.IsShown());
    }
    ApplyPaneMinSizes();
    SetMinSize(MinimumFrameSize());
    m_auiManager.Update();
    if (ShareSideDocks())
        m_auiManager.Update();
}

MyFrame::~MyFrame()
{
    // The servers go before anything a client request could reach.
    if (SocketServer)
        StartServer(false);
    // The bad-pixel map dialog reaches the guider and the camera as it goes.
    delete pDefectMapDialog;
    // The equipment dialog goes first: it frees the equipment and clears the equipment
    // pointers. The advanced dialog and the tool windows follow here once they exist.
    delete pEquipmentDialog;
    pEquipmentDialog = nullptr;
    delete pSettingsDialog;
    pSettingsDialog = nullptr;
    m_auiManager.UnInit();
    m_statusTimer.Stop();
    delete m_helpController;
    m_helpController = nullptr;
    RemoveAlertHandler();
    if (pFrame == this)
        pFrame = nullptr;
}

void MyFrame::SetupMenuBar()
{
    wxMenu *file_menu = new wxMenu;
    // GTK gives an item of the stock Save id the stock Ctrl+S, which is our Stop: the item is
    // made under an id of no stock meaning and takes the Save id once its shortcut is settled.
    wxMenuItem *saveItem = file_menu->Append(wxID_ANY, _("Save Image..."), _("Save current image"));
    saveItem->SetId(wxID_SAVE);
    file_menu->Append(wxID_EXIT, _("E&xit\tAlt-X"), _("Quit this program"));

    wxMenu *calib_menu = new wxMenu;
    calib_menu->Append(EEGG_RESTORECAL, _("Restore Calibration Data..."),
                       _("Restore calibration data from last successful calibration"));
    calib_menu->Append(EEGG_MANUALCAL, _("Enter Calibration Data..."), _("Manually calibrate"));
    calib_menu->Append(EEGG_FLIPRACAL, _("Flip Calibration Data"), _("Flip RA calibration vector"));
    calib_menu->Append(EEGG_CLEARCAL, _("Clear Calibration Data..."), _("Clear calibration data currently in use"));

    tools_menu = new wxMenu;
    tools_menu->Append(MENU_MANGUIDE, _("&Manual Guide"), _("Manual / test guide dialog"));
    tools_menu->Append(MENU_AUTOSTAR, _("Auto-select &Star\tAlt-S"), _("Automatically select star"));
    m_calibrationMenuItem = tools_menu->AppendSubMenu(calib_menu, _("Calibration"));
    tools_menu->Append(EEGG_MANUALLOCK, _("Adjust Lock Position"), _("Adjust the lock position"));
    tools_menu->Append(MENU_COMETTOOL, _("Comet Tracking"), _("Run the Comet Tracking tool"));
    tools_menu->Append(MENU_DRIFTTOOL, _("Drift Align"), _("Run the Drift Alignment tool"));
    tools_menu->AppendCheckItem(MENU_LOG, _("Enable Guide &Log\tAlt-L"), _("Enable guide log file"));
    tools_menu->AppendCheckItem(MENU_DEBUG, _("Enable Debug Log"), _("Enable debug log file"));
    tools_menu->AppendCheckItem(MENU_LOGIMAGES, _("Enable Star Image Logging"), _("Enable logging of star images"));
    tools_menu->AppendCheckItem(MENU_SERVER, _("Enable Server"), _("Enable / disable link to Orbenta"));
    tools_menu->AppendCheckItem(MENU_STICKY_LOCK, _("Sticky Lock Position"),
                                _("Keep the same lock position when guiding starts"));

    view_menu = new wxMenu;
    view_menu->AppendCheckItem(MENU_TOOLBAR, _("Display Toolbar"), _("Enable / disable tool bar"));
    view_menu->AppendCheckItem(MENU_GRAPH, _("Display Graph"), _("Enable / disable graph"));
    view_menu->AppendCheckItem(MENU_STATS, _("Display Stats"), _("Enable / disable guide stats"));
    view_menu->AppendCheckItem(MENU_AO_GRAPH, _("Display AO Graph"), _("Enable / disable AO graph"));
    view_menu->AppendCheckItem(MENU_TARGET, _("Display Target"), _("Enable / disable target"));
    view_menu->AppendCheckItem(MENU_STARPROFILE, _("Display Star Profile"), _("Enable / disable star profile view"));
    view_menu->AppendRadioItem(MENU_XHAIR0, _("No Overlay"), _("No additional crosshairs"));
    view_menu->AppendRadioItem(MENU_XHAIR1, _("Bullseye"), _("Centered bullseye overlay"));
    view_menu->AppendRadioItem(MENU_XHAIR2, _("Fine Grid"), _("Grid overlay"));
    view_menu->AppendRadioItem(MENU_XHAIR3, _("Coarse Grid"), _("Grid overlay"));
    view_menu->AppendRadioItem(MENU_XHAIR4, _("RA/Dec"), _("RA and Dec overlay"));
    view_menu->Append(MENU_RESTORE_WINDOWS, _("Restore window positions"),
                      _("Restore all windows to their default/docked positions"));

    darks_menu = new wxMenu;
    m_darkLibraryItem = darks_menu->Append(MENU_TAKEDARKS, _("&Dark Library..."), _("Build a dark library for this profile"));
    darks_menu->Append(MENU_REFINEDEFECTMAP, _("Bad-pixel Map..."),
                       _("Adjust parameters to create or modify the bad-pixel map"));
    darks_menu->AppendCheckItem(MENU_LOADDARK, _("&Use Dark Library"), _("Use the the dark library for this profile"));
    darks_menu->AppendCheckItem(MENU_LOADDEFECTMAP, _("Use Bad-pixel &Map"), _("Use the bad-pixel map for this profile"));

    bookmarks_menu = new wxMenu;
    m_showBookmarksItem = bookmarks_menu->AppendCheckItem(MENU_SHOW_BOOKMARKS, _("Show Bookmarks\tb"),
                                                          _("Hide or show bookmarks"));
    bookmarks_menu->Check(MENU_SHOW_BOOKMARKS, true);
    m_bookmarkLockItem = bookmarks_menu->Append(MENU_BOOKMARKS_SET_AT_LOCK, _("Bookmark Lock Pos\tShift-B"),
                                                _("Set a bookmark at the current lock position"));
    bookmarks_menu->Append(MENU_BOOKMARKS_SET_AT_STAR, _("Bookmark Star Pos"),
                           _("Set a bookmark at the position of the currently selected star"));
    bookmarks_menu->Append(MENU_BOOKMARKS_CLEAR_ALL, _("Delete all\tCtrl-B"), _("Remove all bookmarks"));
    // Kept so a focused text field can take them away and give them back.
    for (auto [item, saved] : {std::pair{m_showBookmarksItem, &m_showBookmarksAccel},
                               std::pair{m_bookmarkLockItem, &m_bookmarkLockAccel}})
    {
        if (wxAcceleratorEntry *accel = item->GetAccel())
        {
            *saved = *accel;
            delete accel;
        }
    }

    wxMenu *help_menu = new wxMenu;
    help_menu->Append(wxID_ABOUT, _("&About...\tF1"), wxString::Format(_("About %s"), APPNAME));
    help_menu->Append(wxID_HELP_CONTENTS, _("Contents"), _("Full help"));
    help_menu->Append(wxID_HELP_PROCEDURES, _("&Impatient Instructions"), _("Quick instructions for the impatient"));

    wxMenuBar *menubar = new wxMenuBar;
    menubar->Append(file_menu, _("&File"));
    menubar->Append(tools_menu, _("&Tools"));
    menubar->Append(view_menu, _("&View"));
    menubar->Append(darks_menu, _("&Darks"));
    menubar->Append(bookmarks_menu, _("&Bookmarks"));
    menubar->Append(help_menu, _("&Help"));
    SetMenuBar(menubar);
}

int MyFrame::StringWidth(const wxString &text) const
{
    int width, height;
    GetTextExtent(text, &width, &height);
    return width;
}

void MyFrame::SetComboBoxWidth(wxComboBox *comboBox, unsigned extra)
{
    int widest = 0;
    for (unsigned i = 0; i < comboBox->GetCount(); ++i)
        widest = std::max(widest, StringWidth(comboBox->GetString(i)));
    // The allowance is a floor: the box's own frame and arrow may need more.
    qor::FitWidthToTexts(comboBox, comboBox->GetStrings(), widest + static_cast<int>(extra));
}

void MyFrame::SetupToolBar()
{
    m_toolBar = new wxAuiToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxAUI_TB_DEFAULT_STYLE);

    wxArrayString durations;
    ExposureDurationLabels(durations);
    m_exposureCombo = new wxComboBox(m_toolBar, BUTTON_DURATION, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                     durations, wxCB_READONLY, wxDefaultValidator, "comboBox");
    m_exposureCombo->SetToolTip(_("Camera exposure duration"));
    SetComboBoxWidth(m_exposureCombo, 40);

    m_gammaSlider = new wxSlider(m_toolBar, CTRL_GAMMA, 100, 10, 300, wxDefaultPosition, wxSize(160, -1),
                                 wxSL_HORIZONTAL, wxDefaultValidator, "slider");
    m_gammaSlider->SetToolTip(_("Screen gamma (brightness)"));

    m_camDialogButton = new wxButton(m_toolBar, BUTTON_CAM_PROPERTIES, _("Cam Dialog"), wxDefaultPosition,
                                     wxDefaultSize, wxBU_EXACTFIT, wxDefaultValidator, "button");
    m_camDialogButton->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    m_camDialogButton->SetInitialSize();
    m_camDialogButton->Enable(false);

    // Each tool's text is its tool tip and its help line alike.
    auto addTool = [this](int id, const wxString &label, const ToolImage &image, const wxString &help) {
        m_toolBar->AddTool(id, label, image.Bitmap(), wxNullBitmap, wxITEM_NORMAL, help, help, nullptr);
    };
    addTool(BUTTON_GEAR, _("Equipment"), {{"camera-photo", "camera-web"}, wxColour(60, 60, 160), "E"},
            _("Connect to equipment. Shift-click to reconnect the same equipment last connected."));
    addTool(BUTTON_LOOP, _("Loop Exposure"),
            {{"media-playlist-repeat-symbolic", "media-playlist-repeat", "view-refresh"}, wxColour(0, 130, 0), "L"},
            _("Begin looping exposures for frame and focus"));
    addTool(BUTTON_GUIDE, _("Guide"),
            {{"find-location-symbolic", "find-location", "mark-location"}, wxColour(0, 110, 200), "G"},
            _("Begin guiding (QOR). Shift-click to force calibration."));
    addTool(BUTTON_STOP, _("Stop"), {{"process-stop", "media-playback-stop"}, wxColour(190, 0, 0), "S"},
            _("Abort the current action"));
    m_toolBar->AddSeparator();
    m_toolBar->AddControl(m_exposureCombo, _("Exposure duration"));
    m_toolBar->AddControl(m_gammaSlider, _("Gamma"));
    m_toolBar->AddSeparator();
    addTool(BUTTON_ADVANCED, _("Advanced parameters"),
            {{"preferences-system", "emblem-system"}, wxColour(120, 60, 140), "A"}, _("Advanced parameters"));
    m_toolBar->AddControl(m_camDialogButton, _("Cam Dialog"));
    m_toolBar->Realize();
    qor::KeepToolBarTipsTrue(m_toolBar);

    m_toolBar->EnableTool(BUTTON_LOOP, false);
    m_toolBar->EnableTool(BUTTON_GUIDE, false);
}

void MyFrame::SetupKeyboardShortcuts()
{
    wxAcceleratorEntry entries[] = {
        wxAcceleratorEntry(wxACCEL_CTRL, '0', EEGG_CLEARCAL),
        wxAcceleratorEntry(wxACCEL_CTRL, 'A', BUTTON_ADVANCED),
        wxAcceleratorEntry(wxACCEL_CTRL, 'C', BUTTON_GEAR),
        wxAcceleratorEntry(wxACCEL_CTRL | wxACCEL_SHIFT, 'C', BUTTON_GEAR),
        wxAcceleratorEntry(wxACCEL_CTRL, 'G', BUTTON_GUIDE),
        wxAcceleratorEntry(wxACCEL_CTRL, 'L', BUTTON_LOOP),
        wxAcceleratorEntry(wxACCEL_CTRL | wxACCEL_SHIFT, 'M', EEGG_MANUALCAL),
        // Beside Alt+X, the key that quits on every Linux desktop.
        wxAcceleratorEntry(wxACCEL_CTRL, 'Q', wxID_EXIT),
        wxAcceleratorEntry(wxACCEL_CTRL, 'S', BUTTON_STOP),
    };
    wxAcceleratorTable accel(WXSIZEOF(entries), entries);
    SetAcceleratorTable(accel);
}

wxString MyFrame::HelpFilePath()
{
    wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    return qor::JoinPath(exe.GetPath(), "QOR2GuideHelp.zip");
}

void MyFrame::SetupHelpFile()
{
    static bool archiveHandlerAdded = false;
    if (!archiveHandlerAdded)
    {
        wxFileSystem::AddHandler(new wxArchiveFSHandler);
        archiveHandlerAdded = true;
    }

    wxString helpFile = HelpFilePath();
    m_helpController = new wxHtmlHelpController(wxHF_DEFAULT_STYLE);
    m_helpLoaded = wxFileName::FileExists(helpFile) && m_helpController->AddBook(wxFileName(helpFile));
    if (!m_helpLoaded)
        Alert(_("Could not find help file: ") + helpFile, wxICON_WARNING);
}

wxSize MyFrame::MinimumFrameSize() const
{
    // Room for the whole tool bar across, and down for the menu bar, the tool bar, an alert
    // of two lines with its buttons, a strip of the guider display and the status bar: in
    // less the docking manager drops the tool bar and draws pane captions over the alert.
    const int guiderStrip = 100;
    const int dockBorders = 16;
    wxSize toolBar = m_toolBar->GetBestSize();
    wxButton *probe = new wxButton(m_guiderPanel, wxID_ANY, "Don't show\nthis again");
    int alertHeight = std::max(probe->GetBestSize().GetHeight(), 2 * GetCharHeight()) + dockBorders;
    delete probe;
    int menuHeight = GetMenuBar() ? GetMenuBar()->GetBestSize().GetHeight() : 0;
    int statusHeight = GetStatusBar() ? GetStatusBar()->GetBestSize().GetHeight() : 0;
    int width = std::max(400, toolBar.GetWidth() + dockBorders);
    int height = std::max(300, menuHeight + toolBar.GetHeight() + dockBorders + alertHeight + guiderStrip + statusHeight);
    // A display pane docked on a side of the display adds its own minimum, with its caption,
    // borders and sash; else the docking manager takes the room from the display and its alert.
    // Only the widest pane of a side counts across and the highest below or above: the panes
    // stacked along a side share its length.
    wxAuiDockArt *art = m_auiManager.GetArtProvider();
    const int paneExtra =
        art->GetMetric(wxAUI_DOCKART_SASH_SIZE) + 2 * art->GetMetric(wxAUI_DOCKART_PANE_BORDER_SIZE);
    const int caption = art->GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
    int left = 0, right = 0, top = 0, bottom = 0;
    const wxAuiPaneInfoArray &panes = const_cast<wxAuiManager &>(m_auiManager).GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
    {
        const wxAuiPaneInfo &pane = panes[i];
        if (!pane.IsShown() || !pane.IsDocked() || pane.IsToolbar())
            continue;
        int across = pane.min_size.x > 0 ? pane.min_size.x + paneExtra : 0;
        int down = pane.min_size.y > 0 ? pane.min_size.y + caption + paneExtra : 0;
        switch (pane.dock_direction)
        {
        case wxAUI_DOCK_LEFT:
            left = std::max(left, across);
            break;
        case wxAUI_DOCK_RIGHT:
            right = std::max(right, across);
            break;
        case wxAUI_DOCK_TOP:
            top = std::max(top, down);
            break;
        case wxAUI_DOCK_BOTTOM:
            bottom = std::max(bottom, down);
            break;
        default:
            break;
        }
    }
    return wxSize(width + left + right, height + top + bottom);
}

void MyFrame::RestoreGeometry()
{
    FrameGeometry g = ParseFrameGeometry(pConfig->Global.GetString("/geometry", wxEmptyString));
    if (g.maximized)
    {
        Maximize();
        return;
    }
    SetSize(g.width, g.height);
    if (!g.hasPosition)
        return;
    // A window stored on a display that is no longer there is brought back into view.
    if (MeetsADisplay(wxRect(g.x, g.y, g.width, g.height)))
    {
        Move(g.x, g.y);
        // The window manager places a window as it maps it, whatever it was told before; by
        // then the frame may also hold another size than the stored one, which a move alone
        // would keep.
        m_shownGeometry = wxRect(g.x, g.y, g.width, g.height);
        Bind(wxEVT_SHOW, &MyFrame::OnFirstShow, this);
    }
    else
    {
        Centre();
    }
}

void MyFrame::OnFirstShow(wxShowEvent &evt)
{
    evt.Skip();
    if (!evt.IsShown())
        return;
    Unbind(wxEVT_SHOW, &MyFrame::OnFirstShow, this);
    CallAfter([this] {
        if (IsMaximized())
            return;
        // The frame still takes itself to be at the stored place, where it was moved before it
        // was shown, and would not ask the window manager for it again: a step aside makes it.
        Move(m_shownGeometry.GetPosition() + wxPoint(1, 1));
        SetSize(m_shownGeometry);
    });
}

void MyFrame::ApplyProfileSettings()
{
    SetNoiseReductionMethod(pConfig->Profile.GetInt("/NoiseReductionMethod", 0));
    SetDitherScaleFactor(pConfig->Profile.GetDouble("/DitherScaleFactor", 1.0));
    SetDitherRaOnly(pConfig->Profile.GetBoolean("/DitherRaOnly", false));
    SetTimeLapse(pConfig->Profile.GetInt("/frame/timeLapse", 0));
    SetAutoLoadCalibration(pConfig->Profile.GetBoolean("/AutoLoadCalibration", false));
    SetFocalLength(pConfig->Profile.GetInt("/frame/focalLength", 0));

    int minExp = pConfig->Profile.GetInt("/auto_exp/exposure_min", 1000);
    int maxExp = pConfig->Profile.GetInt("/auto_exp/exposure_max", 5000);
    double targetSnr = pConfig->Profile.GetDouble("/auto_exp/target_snr", 6.0);
    SetAutoExposureConfig(minExp, maxExp, targetSnr);
    m_autoExposure.enabled = true;
    ResetAutoExposure();

    wxString exposure = pConfig->Profile.GetString("/ExposureDuration", "1.0 s");
    m_exposureCombo->SetValue(exposure);
    wxCommandEvent dummy;
    OnExposureDurationSelected(dummy);

    int gamma = pConfig->Profile.GetInt("/Gamma", 100);
    gamma = std::clamp(gamma, 10, 300);
    m_displayGamma = gamma / 100.0;
    m_gammaSlider->SetValue(gamma);

    if (pGuider)
        pGuider->LoadProfileSettings();
}

bool MyFrame::SetNoiseReductionMethod(int method)
{
    bool bError = false;
    if (method > 2)
    {
        LogFailure(ERROR_INFO("invalid noiseReductionMethod"));
        method = 0;
        bError = true;
    }
    m_noiseReduction = method;
    pConfig->Profile.SetInt("/NoiseReductionMethod", method);
    return bError;
}

bool MyFrame::SetDitherScaleFactor(double ditherScaleFactor)
{
    bool bError = false;
    if (!(ditherScaleFactor > 0))
    {
        LogFailure(ERROR_INFO("ditherScaleFactor <= 0"));
        ditherScaleFactor = 1.0;
        bError = true;
    }
    m_ditherScale = ditherScaleFactor;
    pConfig->Profile.SetDouble("/DitherScaleFactor", m_ditherScale);
    return bError;
}

bool MyFrame::SetDitherRaOnly(bool ditherRaOnly)
{
    m_ditherRaOnly = ditherRaOnly;
    pConfig->Profile.SetBoolean("/DitherRaOnly", m_ditherRaOnly);
    return false;
}

bool MyFrame::SetTimeLapse(int timeLapse)
{
    bool bError = false;
    if (timeLapse < 0)
    {
        LogFailure(ERROR_INFO("timeLapse < 0"));
        timeLapse = 0;
        bError = true;
    }
    m_timeLapseMs = timeLapse;
    pConfig->Profile.SetInt("/frame/timeLapse", timeLapse);
    return bError;
}

bool MyFrame::SetAutoLoadCalibration(bool autoLoad)
{
    if (m_autoLoadCalibration != autoLoad)
    {
        m_autoLoadCalibration = autoLoad;
        pConfig->Profile.SetBoolean("/AutoLoadCalibration", m_autoLoadCalibration);
    }
    return false;
}

bool MyFrame::SetFocalLength(int focalLength)
{
    bool bError = false;
    if (focalLength < 0)
    {
        LogFailure(ERROR_INFO("focal length < 0"));
        focalLength = 0;
        bError = true;
    }
    m_focalLengthMm = focalLength;
    pConfig->Profile.SetInt("/frame/focalLength", m_focalLengthMm);
    return bError;
}

bool MyFrame::SetServerMode(bool serverMode)
{
    m_serverMode = serverMode;
    pConfig->Global.SetBoolean("/ServerMode", m_serverMode);
    return false;
}

bool MyFrame::SetLoggedImageFormat(int format)
{
    m_starImageFormat = format;
    pConfig->Global.SetInt("/LoggedImageFormat", format);
    return false;
}

bool MyFrame::SetLanguage(int language)
{
    bool bError = false;
    if (language < 0)
    {
        language = 0;
        bError = true;
    }
    pConfig->Global.SetInt("/wxLanguage", language);
    return bError;
}

int MyFrame::GetLanguage() const
{
    return pConfig->Global.GetInt("/wxLanguage", 0);
}

double MyFrame::GetPixelScale() const
{
    // Arc-seconds per pixel; 1.0 stands for "unknown".
    double pixelSize = pCamera ? pCamera->GetPixelSize() : 0.0;
    if (pixelSize == 0.0 || m_focalLengthMm == 0)
        return 1.0;
    return pixelSize * 206.265 / m_focalLengthMm;
}

wxString MyFrame::PixelScaleText() const
{
    double scale = GetPixelScale();
    wxString scaleText = scale != 1.0 ? wxString::Format("%.2f ", scale) + "arc-sec/px" : wxString("unspecified");
    wxString focalText = m_focalLengthMm ? wxString::Format("%d", m_focalLengthMm) + " mm" : wxString("unspecified");
    return wxString::Format("Pixel scale = %s, Focal length = %s", scaleText, focalText);
}

wxString MyFrame::SettingsSummaryText() const
{
    static const char *const noiseNames[] = {"none", "2x2 mean", "3x3 median"};
    int nr = GetNoiseReductionMethod();
    wxString noise = nr >= 0 && nr <= 2 ? noiseNames[nr] : "none";
    return wxString::Format("Dither = %s, Dither scale = %.3f, Image noise reduction = %s, Guide-frame time lapse = "
                            "%d, Server %s\n%s\n",
                            m_ditherRaOnly ? "RA only" : "both axes", m_ditherScale, noise, GetTimeLapse(),
                            m_serverMode ? "enabled" : "disabled", PixelScaleText());
}

void MyFrame::RefreshTitle()
{
    wxString title = m_instance > 1 ? wxString::Format("%s(#%d) %s", APPNAME, m_instance, QOR_VERSION)
                                    : wxString::Format("%s %s", APPNAME, QOR_VERSION);
    title += " - " + pConfig->GetCurrentProfile();
    if (GuideLog.IsEnabled())
    {
        title += _(" (log active)");
        if (tools_menu)
            tools_menu->Check(MENU_LOG, true);
    }
    SetTitle(title);
}

int MyFrame::SetStarFindMode(int mode)
{
    int prev = m_starFindMode;
    Debug.AddLine("Setting StarFindMode = %d", mode);
    m_starFindMode = mode;
    return prev;
}

wxString MyFrame::UserDataDir()
{
    return qor::UserDataDir();
}

double MyFrame::TimeSinceGuidingStarted() const
{
    if (!m_guidingStartTime.IsValid())
        return 0.0;
    return (wxDateTime::UNow() - m_guidingStartTime).GetMilliseconds().ToDouble() / 1000.0;
}

void MyFrame::OnClose(wxCloseEvent &evt)
{
    // A second close request (the close box again, a signal) while this one is under way or
    // its question is open, or one arriving from the event loop during the waits below, must
    // not ask twice nor stop anything twice.
    if (m_closing || m_closeQuestionOpen)
    {
        if (evt.CanVeto())
            evt.Veto();
        return;
    }

    // A close that cannot be refused (session end) is carried out without asking. While the
    // question is open the frame is not closing yet: moves, captures and messages from the
    // devices go on as before, and a "no" leaves them running.
    if (CaptureActive && evt.CanVeto())
    {
        m_closeQuestionOpen = true;
        bool confirmed = ConfirmDialog::Confirm(_("Are you sure you want to exit while capturing is active?"),
                                                "/quit_when_looping_ok", _("Confirm Exit"));
        m_closeQuestionOpen = false;
        if (!confirmed)
        {
            evt.Veto();
            return;
        }
    }
    m_closing = true;

    // The servers stop first, so no client request can start work while the workers end.
    if (SocketServer)
        StartServer(false);

    StopCapturing();

    bool abandoned = StopWorkerThread(m_pPrimaryWorkerThread);
    if (StopWorkerThread(m_pSecondaryWorkerThread))
        abandoned = true;

    if (!abandoned)
    {
        if (pMount && pMount->IsConnected())
            pMount->Disconnect();
        if (pCamera && pCamera->Connected)
            pCamera->Disconnect();
    }

    GuideLog.Close();

    // After a confirmed reset the settings are about to be wiped: nothing is saved into them.
    if (!ConfigResetRequested())
    {
        pConfig->Global.SetString("/perspective", m_auiManager.SavePerspective());
        wxPoint pos = GetPosition();
        wxSize size = GetSize();
        pConfig->Global.SetString("/geometry",
                                  FormatFrameGeometry(IsMaximized(), size.GetWidth(), size.GetHeight(), pos.x, pos.y));
    }

    if (m_helpController)
        m_helpController->Quit();
    delete m_helpController;
    m_helpController = nullptr;

    if (abandoned)
    {
        // A worker still running may post to this frame or use the devices: nothing it can
        // reach is destroyed, and the application leaves at once.
        s_workerAbandoned = true;
        Hide();
        wxTheApp->ExitMainLoop();
        return;
    }

    Destroy();
    // The frame is deleted when the loop next runs idle. A close the window manager sent is
    // handled outside idle time, and the waits above (the confirmation, the workers) already
    // spent the pending idle run: without a new one the window would stay up until the next
    // mouse or key event.
    wxWakeUpIdle();
}
