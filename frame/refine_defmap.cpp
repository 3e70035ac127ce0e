/*
 * Lets the user tune a profile's bad-pixel map built from master dark frames, preview it in the
 * guider's display, save it and put it to use. PrepareForProfile must run before the dialog is
 * shown: it switches star finding to peak mode and loads the darks, the stored settings and the
 * camera's map. Moving a slider rebuilds only the dialog's own map and the counts, while Generate
 * also saves the map and loads it into the camera. Added pixels go into the camera's active map
 * under its lock and are then copied back. Closing hides the dialog and restores the star-finding
 * mode.
 */
#include "frame/refine_defmap.h"

#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include "cameras/camera.h"
#include "core/configstore.h"
#include "core/darks_paths.h"
#include "core/debuglog.h"
#include "core/globals.h"
#include "frame/darks_dialog.h"
#include "frame/myframe.h"
#include "guiding/guider.h"
#include "guiding/star.h"

namespace {

constexpr int ID_SHOW_DEFECTS = 10001;

const char *HOT_FACTOR_KEY = "/camera/dmap_hot_factor";
const char *COLD_FACTOR_KEY = "/camera/dmap_cold_factor";
const char *SHOW_DETAILS_KEY = "/camera/dmap_show_details";

// An aggressiveness from the profile, kept to the sliders' range.
int Factor(const char *key)
{
    // A stored value out of range is not clamped to the nearest end but replaced by the default:
    // 120 gives 75, not 100.
    int v = pConfig->Profile.GetInt(key, 75);
    return v < 0 || v > 100 ? 75 : v;
}

// Builds a read-only grid of four columns, used as two pairs of label and value. The two texts
// passed in are the longest labels of columns 0 and 2, which are sized to fit them with 5 pixels
// to spare.
wxGrid *MakeGrid(wxWindow *parent, int rows, const wxString &widest1, const wxString &widest2)
{
    wxGrid *grid = new wxGrid(parent, wxID_ANY);
    grid->CreateGrid(rows, 4);
    // Row and column headings are squeezed to one pixel, since the labels sit in ordinary cells.
    grid->SetRowLabelSize(1);
    grid->SetColLabelSize(1);
    grid->SetDefaultColSize(150);
    grid->EnableEditing(false);
    grid->DisableDragGridSize();
    int w, h;
    grid->GetTextExtent(widest1, &w, &h);
    grid->SetColSize(0, w + 5);
    grid->GetTextExtent(widest2, &w, &h);
    grid->SetColSize(2, w + 5);
    return grid;
}

wxString Int(long v)
{
    return wxString::Format("%d", static_cast<int>(v));
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(RefineDefMap, wxDialog)
    EVT_CHECKBOX(ID_SHOW_DEFECTS, RefineDefMap::OnShowDefects)
    EVT_CLOSE(RefineDefMap::OnClose)
wxEND_EVENT_TABLE()
// clang-format on

RefineDefMap::RefineDefMap(wxWindow *parent)
    : wxDialog(parent, wxID_ANY, _("Refine Bad-pixel Map"), wxDefaultPosition, wxSize(900, 400),
               wxCAPTION | wxCLOSE_BOX),
      m_builder(std::make_unique<DefectMapBuilder>())
{
    wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);

    m_rebuildDarks = new wxCheckBox(this, wxID_ANY, _("Rebuild Master Dark Frame"));
    m_rebuildDarks->SetToolTip(
        _("Click to re-acquire the master dark frames needed to compute an initial bad-pixel map"));
    top->Add(m_rebuildDarks, wxSizerFlags().Border(wxALL, 10));

    wxBoxSizer *checks = new wxBoxSizer(wxHORIZONTAL);
    m_showDetails = new wxCheckBox(this, wxID_ANY, _("Show Master Dark Details"));
    m_showDetails->SetToolTip(
        _("Click to display detailed statistics of master dark frame used to compute bad-pixel map"));
    m_showDetails->Bind(wxEVT_CHECKBOX, &RefineDefMap::OnDetails, this);
    checks->Add(m_showDetails, wxSizerFlags().Border(wxALL, 10));
    m_showDefects = new wxCheckBox(this, ID_SHOW_DEFECTS, _("Show defect pixels"));
    m_showDefects->SetToolTip(_("Check to show hot/cold pixels in the main image window."));
    checks->Add(m_showDefects, wxSizerFlags().Border(wxALL, 10));
    top->Add(checks);

    m_infoBox = new wxStaticBoxSizer(wxVERTICAL, this, _("General Information"));
    m_infoGrid = MakeGrid(m_infoBox->GetStaticBox(), 5, _("Master Dark Exposure Time:"),
                          _("Master Dark Exposure Count:"));
    const wxString infoLabels[5][2] = {
        {_("Time:"), _("Camera:")},
        {_("Master Dark Exposure Time:"), _("Master Dark Exposure Count:")},
        {_("Aggressiveness, hot pixels:"), _("Aggressiveness, cold pixels:")},
        {_("Mean:"), _("Standard Deviation:")},
        {_("Median:"), _("Median Absolute Deviation:")},
    };
    // Only the label columns, 0 and 2, are filled here. The values depend on the profile and are
    // written by LoadFromProfile.
    for (int row = 0; row < 5; row++)
    {
        m_infoGrid->SetCellValue(row, 0, infoLabels[row][0]);
        m_infoGrid->SetCellValue(row, 2, infoLabels[row][1]);
    }
    m_infoBox->Add(m_infoGrid);
    top->Add(m_infoBox, wxSizerFlags().Border(wxALL, 15));

    wxStaticBoxSizer *results = new wxStaticBoxSizer(wxVERTICAL, this, _("Results"));
    m_resultsGrid =
        MakeGrid(results->GetStaticBox(), 2, _("Master Dark Exposure Time:"), _("Master Dark Exposure Count:"));
    m_resultsGrid->SetCellValue(0, 0, _("Hot pixel count:"));
    m_resultsGrid->SetCellValue(0, 2, _("Cold pixel count:"));
    m_resultsGrid->SetCellValue(1, 0, _("Manually added pixels"));
    results->Add(m_resultsGrid);
    top->Add(results, wxSizerFlags().Border(wxALL, 10));

    wxStaticBoxSizer *aggr = new wxStaticBoxSizer(wxVERTICAL, this, _("Aggressiveness"));
    wxFlexGridSizer *table = new wxFlexGridSizer(1, 4, 5, 15);
    wxWindow *box = aggr->GetStaticBox();
    m_hotSlider = new wxSlider(box, wxID_ANY, 0, 0, 100, wxDefaultPosition, wxSize(200, -1),
                               wxSL_HORIZONTAL | wxSL_VALUE_LABEL);
    m_hotSlider->SetToolTip(_("Move this slider to increase or decrease the number of pixels that will be treated "
                              "as 'hot', then click on 'generate' to build and load the new bad-pixel map"));
    m_coldSlider = new wxSlider(box, wxID_ANY, 0, 0, 100, wxDefaultPosition, wxSize(200, -1),
                                wxSL_HORIZONTAL | wxSL_VALUE_LABEL);
    m_coldSlider->SetToolTip(_("Move this slider to increase or decrease the number of pixels that will be treated "
                               "as 'cold', then click on 'generate' to build and load the new bad-pixel map"));
    table->Add(new wxStaticText(box, wxID_ANY, _("Hot pixels")), wxSizerFlags().CenterVertical());
    table->Add(m_hotSlider);
    table->Add(new wxStaticText(box, wxID_ANY, _("Cold pixels")), wxSizerFlags().CenterVertical());
    table->Add(m_coldSlider);
    aggr->Add(table);
    top->Add(aggr, wxSizerFlags().Border(wxALL, 10));
    for (wxSlider *slider : {m_hotSlider, m_coldSlider})
    {
        auto handler = slider == m_hotSlider ? &RefineDefMap::OnHotSlide : &RefineDefMap::OnColdSlide;
        // Lets the counts and preview follow the thumb while it is being dragged. The slide
        // handlers take a command event, so the scroll event is wrapped in one and the handler is
        // called directly.
        slider->Bind(wxEVT_SCROLL_THUMBTRACK, [this, handler](wxScrollEvent &evt) {
            wxCommandEvent cmd(wxEVT_SLIDER, evt.GetId());
            (this->*handler)(cmd);
        });
        slider->Bind(wxEVT_SLIDER, handler, this);
    }

    wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
    wxButton *reset = new wxButton(this, wxID_ANY, _("Reset"));
    reset->SetToolTip(_("Reset parameters to starting point"));
    reset->Bind(wxEVT_BUTTON, &RefineDefMap::OnReset, this);
    wxButton *generate = new wxButton(this, wxID_ANY, _("Generate"));
    generate->SetToolTip(_("Use the current aggressiveness settings to build and load a new bad-pixel map; this "
                           "will discard any manually added bad pixels"));
    generate->Bind(wxEVT_BUTTON, &RefineDefMap::OnGenerate, this);
    wxButton *add = new wxButton(this, wxID_ANY, _("Add Bad Pixel"));
    add->SetToolTip(_("Click on a bad pixel in the image display; then click on this button to add it to the "
                      "in-use bad-pixel map"));
    add->Bind(wxEVT_BUTTON, &RefineDefMap::OnAddDefect, this);
    for (wxButton *b : {reset, generate, add})
        buttons->Add(b, wxSizerFlags().Border(wxALL, 10));
    top->Add(buttons, wxSizerFlags().Center().Border(wxALL, 10));

    m_statusBar = new wxStatusBar(this, wxID_ANY, 0);
    m_statusBar->SetFieldsCount(1);
    top->Add(m_statusBar, wxSizerFlags().Expand());
    SetStatusText(_("Adjust sliders to increase/decrease pixels marked as bad"));

    SetSizerAndFit(top);
}

RefineDefMap::~RefineDefMap()
{
    // The frame may destroy a shown dialog: the guider must not keep drawing this map.
    if (pFrame)
    {
        if (pFrame->pDefectMapDialog == this)
            pFrame->pDefectMapDialog = nullptr;
        // Still shown means OnClose has not hidden the dialog, so the star-finding mode and the
        // dark library item are put back here. For a hidden dialog OnClose has already done so,
        // and the saved mode may be out of date.
        if (IsShown())
        {
            pFrame->SetStarFindMode(m_savedStarFindMode);
            pFrame->EnableDarkLibraryItem(!pFrame->CaptureActive);
        }
        if (pFrame->pGuider)
            pFrame->pGuider->SetDefectMapPreview(nullptr);
    }
}

void RefineDefMap::SetStatusText(const wxString &text)
{
    m_statusBar->SetStatusText(text);
}

wxString RefineDefMap::StatusText() const
{
    return m_statusBar->GetStatusText();
}

wxString RefineDefMap::HotCountText() const
{
    return m_resultsGrid->GetCellValue(m_hotCountCell.row, m_hotCountCell.col);
}

wxString RefineDefMap::ColdCountText() const
{
    return m_resultsGrid->GetCellValue(m_coldCountCell.row, m_coldCountCell.col);
}

wxString RefineDefMap::ManualCountText() const
{
    return m_resultsGrid->GetCellValue(m_manualCountCell.row, m_manualCountCell.col);
}

// The only place that changes the count after construction, so that the field and the grid cell
// stay the same.
void RefineDefMap::SetManualCount(int count)
{
    m_manualCount = count;
    m_resultsGrid->SetCellValue(m_manualCountCell.row, m_manualCountCell.col, Int(count));
}

// Returns true when the dialog has something to show and may be opened. A false return means that
// there is no map and the darks were not rebuilt; the star-finding mode is then put back if the
// dialog was hidden.
bool RefineDefMap::PrepareForProfile()
{
    // While open, a click on the display locks on the brightest pixel, so a hot pixel can be
    // picked. Remembered only on the way in: a second call would remember the peak mode itself.
    if (!IsShown())
        m_savedStarFindMode = pFrame->SetStarFindMode(Star::FIND_PEAK);

    int profileId = pConfig->m_currentProfileId;
    // Reopening for the same profile keeps the sliders, the map and the manual count as they were
    // left; only the preview is handed to the guider again, because OnClose took it away.
    if (profileId == m_profileId)
    {
        UpdatePreview();
        return true;
    }

    m_profileId = profileId;
    // The map belongs to this profile from now on, whatever the camera holds.
    m_defectMap = DefectMap(profileId);
    SetManualCount(0);

    bool rebuilt = false;
    // Without a saved map the user is first asked to take master darks. If that works,
    // LoadFromProfile fills the dialog from them and RebuildMap makes the first map. An existing
    // map is not rebuilt here.
    if (!DefectMap::DefectMapExists(profileId))
        rebuilt = RebuildMasterDarks();

    if (DefectMap::DefectMapExists(profileId) || rebuilt)
    {
        LoadFromProfile();
        if (rebuilt)
            RebuildMap();
        UpdatePreview();
        return true;
    }

    // Undoes the peak mode set at the top, since OnClose will not run for a dialog that never
    // opened. One already on screen keeps peak mode.
    if (!IsShown())
        pFrame->SetStarFindMode(m_savedStarFindMode);
    // Nothing was loaded: the next opening must try again.
    m_profileId = -1;
    return false;
}

// Gives the map file's modification time as date and time in the locale's format, or an empty
// string when the file is missing or its time is invalid.
wxString RefineDefMap::MapFileTime() const
{
    wxString path = qor::DefectMapFileName(m_profileId);
    if (!wxFileName::FileExists(path))
        return wxEmptyString;
    wxDateTime t = wxFileName(path).GetModificationTime();
    return t.IsValid() ? t.Format("%x") + "  " + t.Format("%X") : wxString();
}

void RefineDefMap::LoadFromProfile()
{
    wxBusyCursor busy;

    // Must come first: it replaces the builder, which the statistics and counts below read. Its
    // result is not needed, because IsInitialised tells the same thing later.
    LoadDarks();

    m_cameraName = pCamera ? pCamera->Name : wxString();
    int hot = Factor(HOT_FACTOR_KEY), cold = Factor(COLD_FACTOR_KEY);
    // Kept as the values that Reset goes back to.
    m_origHotFactor = hot;
    m_origColdFactor = cold;
    m_hotSlider->SetValue(hot);
    m_coldSlider->SetValue(cold);
    ShowDetails(pConfig->Profile.GetBoolean(SHOW_DETAILS_KEY, true));

    auto set = [this](const Cell &c, const wxString &v) { m_infoGrid->SetCellValue(c.row, c.col, v); };
    set(m_timeCell, MapFileTime());
    set(m_cameraCell, m_cameraName);
    set(m_hotFactorCell, Int(hot));
    set(m_coldFactorCell, Int(cold));
    // Statistics exist only when the darks were loaded. The exposure is stored in milliseconds and
    // shown in seconds, so 2500 becomes 2.5.
    if (m_builder->IsInitialised())
    {
        set(m_expTimeCell, wxString::Format("%.1f", m_darks.masterDark.ExposureMs / 1000.0));
        set(m_expCountCell, Int(m_darks.masterDark.StackCount));
        const ImageStats &stats = m_builder->GetImageStats();
        set(m_meanCell, wxString::Format("%.2f", stats.mean));
        set(m_stdevCell, wxString::Format("%.2f", stats.stdev));
        set(m_medianCell, Int(stats.median));
        set(m_madCell, Int(stats.mad));
    }
    else
    {
        // Blanked so that figures from the previously loaded profile do not stay on screen.
        for (const Cell &c : {m_expTimeCell, m_expCountCell, m_meanCell, m_stdevCell, m_medianCell, m_madCell})
            set(c, wxEmptyString);
    }

    // Reads the sliders, so they must have been set by now.
    UpdateCounts();
    LoadMapFromCamera();
}

// A guard for actions that need the master darks; when they are missing, it also tells the user
// how to get them. UpdateCounts makes the same test silently, as it also runs while the dialog is
// being filled.
bool RefineDefMap::BuilderReady()
{
    if (m_builder->IsInitialised())
        return true;
    SetStatusText(_("No master dark frames: check \"Rebuild Master Dark Frame\" and click \"Generate\""));
    return false;
}

void RefineDefMap::UpdateCounts()
{
    if (!m_builder->IsInitialised())
    {
        m_resultsGrid->SetCellValue(m_hotCountCell.row, m_hotCountCell.col, wxEmptyString);
        m_resultsGrid->SetCellValue(m_coldCountCell.row, m_coldCountCell.col, wxEmptyString);
        return;
    }
    // The cold value goes first and the hot one second. Both are plain integers, so swapping them
    // would still compile. The builder needs them before it is asked for the counts.
    m_builder->SetAggressiveness(m_coldSlider->GetValue(), m_hotSlider->GetValue());
    m_resultsGrid->SetCellValue(m_hotCountCell.row, m_hotCountCell.col, Int(m_builder->GetHotPixelCnt()));
    m_resultsGrid->SetCellValue(m_coldCountCell.row, m_coldCountCell.col, Int(m_builder->GetColdPixelCnt()));
}

// Rebuilds the dialog's own map from the current sliders for the preview. Nothing is saved and the
// camera's map is left alone; that is the work of RebuildMap. Without darks the map and the manual
// count stay unchanged.
void RefineDefMap::Recalc()
{
    if (!BuilderReady())
        return;
    if (m_manualCount != 0)
        SetManualCount(0);
    UpdateCounts();
    m_builder->BuildDefectMap(m_defectMap, false, m_cameraName);
    // The build writes into m_defectMap, so the profile id is set again afterwards to keep the map
    // tied to this dialog's profile.
    m_defectMap.m_profileId = m_profileId;
}

// Starts from a fresh map for the profile, which is what remains when there is no camera or it has
// no active map. Otherwise the camera's map is copied under its lock, so later slider changes
// alter the copy and not the map in use.
void RefineDefMap::LoadMapFromCamera()
{
    m_defectMap = DefectMap(m_profileId);
    if (!pCamera)
        return;
    wxCriticalSectionLocker lock(pCamera->DarkLibraryLock);
    if (pCamera->ActiveDefectMap)
        m_defectMap = *pCamera->ActiveDefectMap;
}

// Passes the address of the member map, not a separate copy. That is why the destructor and
// OnClose pass null, and why this is called again after the map or the checkbox changes.
void RefineDefMap::UpdatePreview()
{
    if (pFrame && pFrame->pGuider)
        pFrame->pGuider->SetDefectMapPreview(m_showDefects->IsChecked() ? &m_defectMap : nullptr);
}

// Builds the map at the slider settings, saves it, and only then puts it to use. It needs a
// connected camera and loaded darks; if either is missing it leaves a message and changes nothing.
void RefineDefMap::RebuildMap()
{
    if (!pCamera || !pCamera->Connected)
    {
        SetStatusText(_("Please connect to a camera first"));
        return;
    }
    if (!BuilderReady())
        return;
    m_builder->SetAggressiveness(m_coldSlider->GetValue(), m_hotSlider->GetValue());
    // The sliders stay locked until the build and save are over. The success and failure branches
    // all run on to the Enable calls at the end, so a new early return between them would leave
    // the sliders dead.
    m_hotSlider->Disable();
    m_coldSlider->Disable();

    SetStatusText(_("Building new bad-pixel map"));
    m_builder->BuildDefectMap(m_defectMap, true, m_cameraName);
    // Into the profile the dialog was opened for, whatever the map was copied from.
    m_defectMap.m_profileId = m_profileId;

    SetStatusText(_("Saving new bad-pixel map file"));
    // Save returns true on failure, and then the camera's map and the stored settings are left as
    // they were.
    bool failed = m_defectMap.Save(m_builder->GetMapInfo());
    if (failed)
    {
        SetStatusText(_("The bad-pixel map could not be saved"));
    }
    else if (pConfig->m_currentProfileId != m_profileId)
    {
        // Saved for its own profile; another profile's camera must not be given it.
        SetStatusText(_("Bad-pixel map saved; the profile has changed, so it was not loaded"));
    }
    else
    {
        SetStatusText(_("Loading new bad-pixel map"));
        pFrame->SetUseDefectMap(true);
        SetStatusText(_("New bad-pixel map now being used"));
        // The settings are stored only once the map is saved and in use, so a failed save does not
        // change what the profile remembers.
        pConfig->Profile.SetInt(HOT_FACTOR_KEY, m_hotSlider->GetValue());
        pConfig->Profile.SetInt(COLD_FACTOR_KEY, m_coldSlider->GetValue());
        m_infoGrid->SetCellValue(m_hotFactorCell.row, m_hotFactorCell.col, Int(m_hotSlider->GetValue()));
        m_infoGrid->SetCellValue(m_coldFactorCell.row, m_coldFactorCell.col, Int(m_coldSlider->GetValue()));
        m_infoGrid->SetCellValue(m_timeCell.row, m_timeCell.col, MapFileTime());
        SetManualCount(0);
    }

    m_hotSlider->Enable();
    m_coldSlider->Enable();
    pFrame->UpdateDarksMenuItems();
}

// Returns true only if the user completed the darks dialog and the resulting frames could be
// loaded. A cancelled dialog leaves the present builder and darks untouched.
bool RefineDefMap::RebuildMasterDarks()
{
    if (!pCamera || !pCamera->Connected)
    {
        SetStatusText(_("Please connect to a camera first"));
        return false;
    }
    int rc;
    {
        // The inner block destroys the dialog before its result is acted on and the frames are
        // loaded.
        DarksDialog dlg(this, false);
        rc = dlg.ShowModal();
    }
    if (rc != DARKS_DIALOG_COMPLETE)
        return false;
    return LoadDarks();
}

bool RefineDefMap::LoadDarks()
{
    // A new builder is made even if loading then fails. It stays uninitialised in that case, so
    // BuilderReady refuses to work with an earlier profile's data.
    m_builder = std::make_unique<DefectMapBuilder>();
    // The builder reads both frames at every position: they must hold pixels and match.
    if (m_darks.Load(m_profileId) || !m_darks.Usable())
        return false;
    m_builder->Init(m_darks);
    return true;
}

// Sets the checkbox as well, because LoadFromProfile calls this with the stored preference. Fit
// then resizes the window around the shown or hidden box.
void RefineDefMap::ShowDetails(bool show)
{
    m_showDetails->SetValue(show);
    GetSizer()->Show(m_infoBox, show, true);
    Layout();
    Fit();
}

void RefineDefMap::OnClose(wxCloseEvent &evt)
{
    pFrame->SetStarFindMode(m_savedStarFindMode);
    if (pFrame->pGuider)
        pFrame->pGuider->SetDefectMapPreview(nullptr);
    // During capture the dark library item is left as it is.
    if (!pFrame->CaptureActive)
        pFrame->EnableDarkLibraryItem(true);
    pConfig->Profile.SetBoolean(SHOW_DETAILS_KEY, m_showDetails->IsChecked());
    // Hidden, not destroyed: the frame keeps the dialog for the next opening.
    if (evt.CanVeto())
    {
        // The veto keeps the close event from going further, so the dialog and its contents
        // survive for reuse. When a veto is not allowed, the event is passed on to the default
        // handling instead.
        evt.Veto();
        Hide();
    }
    else
    {
        evt.Skip();
    }
}

void RefineDefMap::OnShowDefects(wxCommandEvent &)
{
    UpdatePreview();
}

void RefineDefMap::OnDetails(wxCommandEvent &)
{
    ShowDetails(m_showDetails->IsChecked());
}

void RefineDefMap::OnHotSlide(wxCommandEvent &)
{
    Recalc();
    // The light blue background marks the count this slider governs. It is set only with darks
    // loaded, since the cell is blank otherwise.
    if (m_builder->IsInitialised())
        m_resultsGrid->SetCellBackgroundColour(m_hotCountCell.row, m_hotCountCell.col, wxColour("light blue"));
    m_resultsGrid->ForceRefresh();
    UpdatePreview();
}

void RefineDefMap::OnColdSlide(wxCommandEvent &)
{
    Recalc();
    if (m_builder->IsInitialised())
        m_resultsGrid->SetCellBackgroundColour(m_coldCountCell.row, m_coldCountCell.col, wxColour("light blue"));
    m_resultsGrid->ForceRefresh();
    UpdatePreview();
}

// The sliders go back even without darks, but the map, the counts and the closing message need
// them. The values are those read when the profile was loaded.
void RefineDefMap::OnReset(wxCommandEvent &)
{
    m_hotSlider->SetValue(m_origHotFactor);
    m_coldSlider->SetValue(m_origColdFactor);
    if (!BuilderReady())
        return;
    Recalc();
    UpdatePreview();
    SetStatusText(_("Settings restored to original values"));
}

void RefineDefMap::OnGenerate(wxCommandEvent &)
{
    // With the box unticked, the darks already loaded are used again and only the map is rebuilt.
    if (!m_rebuildDarks->IsChecked())
    {
        RebuildMap();
        return;
    }
    if (RebuildMasterDarks())
    {
        // Cleared after success so that the next Generate does not ask for new darks. After a
        // failure the tick stays, ready for another try.
        m_rebuildDarks->SetValue(false);
        RebuildMap();
    }
    else
    {
        SetStatusText(_("Master dark frames NOT rebuilt"));
    }
}

void RefineDefMap::OnAddDefect(wxCommandEvent &)
{
    if (!pCamera || !pFrame->pGuider)
    {
        SetStatusText(_("Please connect to a camera first"));
        return;
    }
    Guider *guider = pFrame->pGuider;
    const Point &pos = guider->CurrentPosition();
    // The position counts only while the guider is locked on something, so the user must first
    // click the pixel in the display.
    if (!guider->IsLocked())
    {
        SetStatusText(_("Pixel position not added - no star-like object recognized there"));
        return;
    }
    double X = pos.X, Y = pos.Y;
    // Adding 0.5 before the cast rounds a non-negative position to the nearest pixel: 10.6, 20.4
    // becomes 11, 20.
    wxPoint pt(static_cast<int>(X + 0.5), static_cast<int>(Y + 0.5));
    Debug.AddLine("Current position returned as %.1f,%.1f", X, Y);
    SetStatusText(wxString::Format(_("Bad pixel marked at %d,%d"), pt.x, pt.y));
    Debug.AddLine("User adding bad pixel at %d,%d", pt.x, pt.y);

    // Carries the outcome out of the locked block, so the grid and preview are updated after the
    // lock is released; LoadMapFromCamera takes the same lock itself.
    bool added = false;
    {
        wxCriticalSectionLocker lock(pCamera->DarkLibraryLock);
        if (!pCamera->ActiveDefectMap)
        {
            SetStatusText(_("You must first load a bad-pixel map"));
        }
        else if (!pCamera->ActiveDefectMap->FindDefect(pt))
        {
            // Reached only for a pixel that is not yet in the map, so adding the same one twice
            // neither duplicates it nor raises the count.
            pCamera->ActiveDefectMap->AddDefect(pt);
            added = true;
        }
    }
    if (added)
    {
        SetManualCount(m_manualCount + 1);
        // Copies the camera's map back, new pixel included, so the preview shows what is in use.
        // This also replaces a map that the sliders had changed only in the dialog.
        LoadMapFromCamera();
        UpdatePreview();
    }
}
