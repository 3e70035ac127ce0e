// The target view: a bull's-eye of recent guiding errors in the mount's axes, RA across and
// Dec down, the newest step a red cross, inside four labelled rings.
#pragma once

#include <wx/window.h>

class Canvas;
class OptionsButton;
class wxCheckBox;
class wxSpinCtrlDouble;
class wxSpinDoubleEvent;
struct GuideStepInfo;

// The plot's data, apart from the window. Offsets are in guide-camera pixels.
struct TargetHistory
{
    static const int SIZE = 400;
    static const int MIN_LENGTH = 50;
    double ra[SIZE] = {};  // oldest first, the newest always in the last slot
    double dec[SIZE] = {};
    int count = 0;
    int length = 100;
    double zoom = 1.0;
    double refCircleRadius = 0.0; // display units; 0 draws no circle

    void Append(double raOffset, double decOffset);
    // True when the zoom changed.
    bool ZoomIn();
    bool ZoomOut();
};

void PaintTarget(Canvas &canvas, const TargetHistory &history, int w, int h, double pixelScale);

class TargetClient : public wxWindow
{
public:
    explicit TargetClient(wxWindow *parent);
    TargetHistory m_history;

private:
    void OnPaint(wxPaintEvent &evt);
};

class TargetWindow : public wxWindow
{
public:
    explicit TargetWindow(wxWindow *parent);
    ~TargetWindow() override;

    void AppendData(const GuideStepInfo &step);
    void UpdateControls();
    void SetState(bool shown);
    bool IsShownPane() const { return m_visible; }

    TargetClient *Client() const { return m_pClient; }
    OptionsButton *LengthButton() const { return m_pLengthButton; }
    wxCheckBox *ReferenceCircleBox() const { return m_pEnableRefCircle; }
    wxSpinCtrlDouble *RadiusSpin() const { return m_pRefCircleRadius; }
    void SelectLength(int id);

private:
    void OnButtonLength(wxCommandEvent &evt);
    void OnMenuLength(wxCommandEvent &evt);
    void OnButtonClear(wxCommandEvent &evt);
    void OnButtonZoomIn(wxCommandEvent &evt);
    void OnButtonZoomOut(wxCommandEvent &evt);
    void OnCheckBoxReferenceCircle(wxCommandEvent &evt);
    void OnSpinReferenceRadius(wxSpinDoubleEvent &evt);

    OptionsButton *m_pLengthButton;
    wxCheckBox *m_pEnableRefCircle;
    wxSpinCtrlDouble *m_pRefCircleRadius;
    TargetClient *m_pClient;
    bool m_visible;
};
