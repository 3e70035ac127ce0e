// "Advanced setup": every settings pane in one notebook, accepted or cancelled together. The
// frame keeps one, hidden, for its whole life; the equipment dialog rebuilds the device pages
// when the camera, the mount or the AO changes.
#pragma once

#include <wx/dialog.h>

class ConfigDialogPane;
class MyFrame;
class MyFrameConfigDialogPane;
class wxNotebook;

class AdvancedDialog : public wxDialog
{
public:
    enum Page
    {
        PAGE_GLOBAL = 0,
        PAGE_GUIDING,
        PAGE_CAMERA,
        PAGE_MOUNT,
        PAGE_AO,
        PAGE_COUNT,
    };

    explicit AdvancedDialog(MyFrame *pFrame);

    void LoadValues();
    void UnloadValues();
    void Undo();
    // Remembers the page shown, for the next opening; also for a dialog never shown modally.
    void EndModal(int retCode) override;

    // From LoadValues to UnloadValues or Undo: the pages hold the values in the making, and
    // whoever changes one of them meanwhile changes it here, not in the profile.
    bool IsOpen() const { return m_open; }
    // The values as typed, before OK: the calibration-step calculator works with them.
    int GetFocalLength();
    void SetFocalLength(int focalLength);
    double GetPixelSize();
    void SetPixelSize(double pixelSize);

    void UpdateCameraPage();
    void UpdateMountPage();
    void UpdateAoPage();

    wxNotebook *Notebook() const { return m_pNotebook; }
    // The page's pane; null for a device page that shows its placeholder.
    ConfigDialogPane *Pane(int page) const { return m_panes[page]; }
    MyFrameConfigDialogPane *GlobalPane() const;
    // The page shown when the dialog last closed; -1 before the first close.
    static int SavedPage();
    static void ForgetSavedPage();

    // Sizes the dialog to what its pages ask for, held within `area` (the screen's work area):
    // below that the pages scroll.
    void FitWithin(const wxSize &area);

private:
    wxSize ScreenArea() const;
    void BuildDevicePage(int page);
    void RebuildDevicePage(int page);

    MyFrame *m_pFrame;
    wxNotebook *m_pNotebook;
    ConfigDialogPane *m_panes[PAGE_COUNT];
    bool m_open;
    wxSize m_fitArea;
};
