// The new-profile wizard: camera and optics, mount, an auxiliary mount when the mount cannot
// report where it points, an AO, then the profile's name. Finishing creates the profile, makes
// it current and writes the equipment choices and starting calibration and guiding settings.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include "tools/gear_devices.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxSizer;
class wxSpinCtrlDouble;
class wxSpinDoubleEvent;
class wxStaticBoxSizer;
class wxStaticBitmap;
class wxStaticText;
class wxStatusBar;
class wxTextCtrl;

class ProfileWizard : public wxDialog
{
public:
    enum Page
    {
        PAGE_INTRO = 0,
        PAGE_CAMERA,
        PAGE_MOUNT,
        PAGE_AUX_MOUNT,
        PAGE_AO,
        PAGE_FINISH,
        PAGE_DONE,
    };
    // How a successful finish ends the modal loop.
    static const int FINISHED = 4;

    enum
    {
        ID_COMBO = 10001,
        ID_PIXELSIZE = 10002,
        ID_DETECT_PIXELSIZE = 10003,
        ID_FOCALLENGTH = 10004,
        ID_PREV = 10005,
        ID_NEXT = 10006,
    };

    ProfileWizard(wxWindow *parent, bool showGreeting, GearFactories factories = GearFactories::Default());

    // Every close: a dialog never shown modally (tests) only records the code.
    void EndModal(int retCode) override;

    // The minimum moves the guide algorithms start with, for an image scale in arc-seconds per pixel.
    static double StartingMinMove(double imageScale);

    wxString m_selectedCamera;
    wxString m_selectedMount;
    bool m_mountReportsPosition;
    wxString m_selectedAuxMount;
    wxString m_selectedAo;
    int m_focalLength;
    double m_pixelSize;
    wxString m_profileName;
    int m_page;
    bool m_launchDarks;

    // The controls, for tests.
    wxStaticText *m_pHeadline;
    wxStaticText *m_pInstructions;
    wxStaticText *m_pChoiceLabel;
    wxChoice *m_pChoice;
    wxSpinCtrlDouble *m_pPixelSize;
    wxButton *m_pDetectButton;
    wxSpinCtrlDouble *m_pFocalLength;
    wxTextCtrl *m_pProfileName;
    wxCheckBox *m_pLaunchDarks;
    wxButton *m_pPrevButton;
    wxButton *m_pNextButton;
    wxStatusBar *m_pStatusBar;

    void OnNext(wxCommandEvent &evt);
    void OnBack(wxCommandEvent &evt);
    void OnEquipmentChoice(wxCommandEvent &evt);
    void OnPixelSizeChange(wxSpinDoubleEvent &evt);
    void OnFocalLengthChange(wxSpinDoubleEvent &evt);
    void OnDetectPixelSize(wxCommandEvent &evt);

private:
    void ChangePage(int step);
    void SetupPage();
    bool ValidatePage(int page, int step);
    void ShowPageHelp();
    void ShowStatus(const wxString &text, bool append = false);
    void FillChoice(const wxArrayString &list, const wxString &selected);
    void ShowChoiceRow(bool show);
    void ShowOpticsRows(bool show);
    void ShowNameRows(bool show);
    void FinishWizard();
    void SetStartingMinMove(double imageScale);
    bool IsNone(const wxString &choice) const;

    GearFactories m_factories;
    wxBitmap m_pageBitmaps[PAGE_DONE];
    wxStaticBitmap *m_pBitmap;
    wxStaticBoxSizer *m_pHelpGroup;
    wxSizer *m_pChoiceRow;
    wxSizer *m_pPixelSizeRow;
    wxSizer *m_pFocalLengthRow;
    wxSizer *m_pNameRow;
    wxSizer *m_pTopSizer;
    int m_helpMinHeight;

    wxDECLARE_EVENT_TABLE();
};
