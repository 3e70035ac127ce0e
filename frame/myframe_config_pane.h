// The "Global Settings" page of the advanced settings dialog: the main frame's own settings,
// the log folder, the servers' listening address, and the two reset actions.
#pragma once

#include <vector>

#include "core/config_dialog_pane.h"

class MyFrame;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxCommandEvent;
class wxSpinCtrl;
class wxSpinCtrlDouble;
class wxTextCtrl;

// One entry of the language choice.
struct LanguageEntry
{
    wxString label;
    int language; // a wxLanguage id; 0 is the system default
};

// "System default", "English", then one entry per catalogue the translations offer (none when
// no catalogue is installed). `available` are the offered catalogue folders' names.
std::vector<LanguageEntry> BuildLanguageEntries(const wxArrayString &available);
// The catalogue folders that hold our "messages" catalogue.
wxArrayString AvailableTranslations();

class MyFrameConfigDialogPane : public ConfigDialogPane
{
public:
    MyFrameConfigDialogPane(wxWindow *pParent, MyFrame *pFrame);
    ~MyFrameConfigDialogPane() override = default;

    void LoadValues() override;
    void UnloadValues() override;

    // The focal length as typed: the text's leading integer, 0 when it does not begin with one.
    int GetFocalLength() const;
    void SetFocalLength(int focalLength);

    // True once OK confirmed "Reset Configuration": nothing more may be stored then.
    bool ResetRequested() const { return m_resetRequested; }

    wxCheckBox *m_pResetConfiguration;
    wxCheckBox *m_pResetDontAskAgain;
    wxChoice *m_pLoggedImageFormat;
    wxCheckBox *m_pDitherRaOnly;
    wxSpinCtrlDouble *m_pDitherScaleFactor;
    wxChoice *m_pNoiseReduction;
    wxSpinCtrl *m_pTimeLapse;
    wxTextCtrl *m_pFocalLength;
    wxChoice *m_pLanguage;
    wxTextCtrl *m_pLogDir;
    wxButton *m_pSelectDir;
    wxCheckBox *m_pAutoLoadCalibration;
    wxComboBox *m_pAutoExpMin;
    wxComboBox *m_pAutoExpMax;
    wxSpinCtrlDouble *m_pAutoExpTargetSnr;
    wxCheckBox *m_pServerListenAll;

private:
    void OnBrowseLogFolder(wxCommandEvent &evt);
    wxSizer *BuildLogFolderBox();
    wxSizer *BuildAutoExposureBox();

    MyFrame *m_pFrame;
    std::vector<int> m_languageIds;
    int m_oldLanguageChoice;
    bool m_resetRequested;
};

// The leading decimal integer of `text` (blanks skipped, a sign accepted), 0 without one.
int ParseLeadingInt(const wxString &text);
