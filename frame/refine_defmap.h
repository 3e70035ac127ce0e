// The dialog in which the user tunes the current profile's bad-pixel map: two aggressiveness
// sliders show live how many hot and cold pixels the builder would mark, "Generate" builds,
// saves and turns on the map, and "Add Bad Pixel" adds the pixel the guider is locked on.
// It sits beside the main frame because it reaches the frame, the guider and the camera.
#pragma once

#include <memory>

#include <wx/dialog.h>

#include "core/defect_map.h"
#include "core/defect_map_builder.h"

class wxCheckBox;
class wxGrid;
class wxSlider;
class wxStaticBoxSizer;
class wxStatusBar;

class RefineDefMap : public wxDialog
{
public:
    explicit RefineDefMap(wxWindow *parent);
    ~RefineDefMap() override;

    // Called before every showing; true when there is something to show.
    bool PrepareForProfile();

    // The profile whose data the dialog holds (-1 before the first preparation).
    int ProfileId() const { return m_profileId; }
    const DefectMap &PreviewMap() const { return m_defectMap; }
    wxSlider *HotSlider() const { return m_hotSlider; }
    wxSlider *ColdSlider() const { return m_coldSlider; }
    wxCheckBox *RebuildCheckBox() const { return m_rebuildDarks; }
    wxCheckBox *ShowDefectsCheckBox() const { return m_showDefects; }
    wxString HotCountText() const;
    wxString ColdCountText() const;
    wxString ManualCountText() const;
    wxString StatusText() const;

    void SetStatusText(const wxString &text);

private:
    void OnClose(wxCloseEvent &evt);
    void OnShowDefects(wxCommandEvent &evt);
    void OnDetails(wxCommandEvent &evt);
    void OnHotSlide(wxCommandEvent &evt);
    void OnColdSlide(wxCommandEvent &evt);
    void OnReset(wxCommandEvent &evt);
    void OnGenerate(wxCommandEvent &evt);
    void OnAddDefect(wxCommandEvent &evt);

    void LoadFromProfile();
    void UpdateCounts();
    void Recalc();
    void LoadMapFromCamera();
    void UpdatePreview();
    void RebuildMap();
    bool RebuildMasterDarks();
    // The builder holds master darks to count in; otherwise says so in the status bar.
    bool BuilderReady();
    // Loads the profile's master darks and gives them to a new builder; true when usable.
    bool LoadDarks();
    void SetManualCount(int count);
    void ShowDetails(bool show);
    wxString MapFileTime() const;

    int m_profileId = -1;
    DefectMap m_defectMap;
    MasterDarks m_darks;
    // Made anew for every set of master darks: it refers to the frames it was given.
    std::unique_ptr<DefectMapBuilder> m_builder;
    wxString m_cameraName;

    struct Cell
    {
        int row, col;
    };
    Cell m_timeCell{0, 1}, m_cameraCell{0, 3}, m_expTimeCell{1, 1}, m_expCountCell{1, 3};
    Cell m_hotFactorCell{2, 1}, m_coldFactorCell{2, 3}, m_meanCell{3, 1}, m_stdevCell{3, 3};
    Cell m_medianCell{4, 1}, m_madCell{4, 3};
    Cell m_hotCountCell{0, 1}, m_coldCountCell{0, 3}, m_manualCountCell{1, 1};

    wxGrid *m_infoGrid = nullptr;
    wxGrid *m_resultsGrid = nullptr;
    wxStaticBoxSizer *m_infoBox = nullptr;
    wxSlider *m_hotSlider = nullptr;
    wxSlider *m_coldSlider = nullptr;
    wxStatusBar *m_statusBar = nullptr;
    wxCheckBox *m_rebuildDarks = nullptr;
    wxCheckBox *m_showDetails = nullptr;
    wxCheckBox *m_showDefects = nullptr;

    long m_origHotFactor = 75;
    long m_origColdFactor = 75;
    int m_manualCount = 0;
    int m_savedStarFindMode = 0;

    wxDECLARE_EVENT_TABLE();
};
