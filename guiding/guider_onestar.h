// The guider the main frame builds: it tracks one star inside a square search region that
// follows the star from frame to frame, and refuses frames in which the star's brightness
// jumps (a passing cloud, a cosmic ray, another star drifting in).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "guiding/guider.h"
#include "guiding/star.h"

class wxCheckBox;
class wxMouseEvent;
class wxSpinCtrl;
class wxSpinCtrlDouble;

// The recent masses of the accepted star over the last 30 seconds.
class MassChecker
{
public:
    static constexpr int64_t TIME_WINDOW_MS = 30000;

    // Drops samples older than the window (one exactly 30 s old stays), then adds this one.
    void AppendData(double mass);
    // True when `mass` lies outside (1 -/+ tolerance) x the median of the samples; never with
    // fewer than 3 samples, when the limits are left as they were.
    bool CheckMass(double mass, double tolerance, double limits[3]);
    void Reset();
    size_t Count() const { return m_samples.size(); }

    // The exposure the samples belong to, ms (0 at first).
    int m_exposureMs = 0;

private:
    struct Sample
    {
        int64_t timeMs;
        double mass;
    };
    std::deque<Sample> m_samples;
    std::vector<double> m_scratch;
};

class GuiderOneStar : public Guider
{
public:
    class GuiderOneStarConfigDialogPane;

    static constexpr int DEFAULT_SEARCH_REGION = 15;
    // The largest search region a stored profile may hold; beyond it the default is used.
    static constexpr int MAX_STORED_SEARCH_REGION = 50;

    explicit GuiderOneStar(wxWindow *parent);
    ~GuiderOneStar() override;

    ConfigDialogPane *GetConfigDialogPane(wxWindow *pParent) override;
    void LoadProfileSettings() override;
    bool IsValidLockPosition(const Point &position) override;
    void InvalidateCurrentPosition(bool fullReset = false) override;
    bool UpdateCurrentPosition(const usImage *image, FrameDroppedInfo *errorInfo) override;
    bool SetCurrentPosition(const usImage *image, const Point &position) override;
    bool IsLocked() const override;
    bool AutoSelect() override;
    const Point &CurrentPosition() const override;
    wxRect GetSubframeRect() override;
    int GetMaxMovePixels() const override;
    double StarMass() const override;
    double SNR() const override;
    int StarError() const override;
    wxString GetSettingsSummary() override;
    std::vector<DisplayMark> DisplayMarks() override;

    bool GetMassChangeThresholdEnabled() const { return m_massChangeThresholdEnabled; }
    void SetMassChangeThresholdEnabled(bool enable);
    double GetMassChangeThreshold() const { return m_massChangeThreshold; }
    bool SetMassChangeThreshold(double threshold); // true on error
    int GetSearchRegion() const { return m_searchRegion; }
    bool SetSearchRegion(int searchRegion); // true on error

    static wxString GetStarStatusText(const Star &star);

    const Star &GetStar() const { return m_star; }
    const MassChecker &GetMassChecker() const { return m_massChecker; }

    // The frame of a failed automatic selection, kept for study; only the ten newest stay.
    void SaveAutoSelectFailedImage(const usImage &frame);
    // The 60 x 60 raw cut-out around the star as a FITS file in the log folder.
    void SaveStarFITS();

    // The left-button handler of the display.
    void OnLClick(wxMouseEvent &evt);

protected:
    void LogStarImage() override;

private:
    Star m_star;
    MassChecker m_massChecker;
    bool m_massChangeThresholdEnabled;
    double m_massChangeThreshold;
    int m_searchRegion;
};

class GuiderOneStar::GuiderOneStarConfigDialogPane : public Guider::GuiderConfigDialogPane
{
public:
    GuiderOneStarConfigDialogPane(wxWindow *pParent, GuiderOneStar *pGuider);
    void LoadValues() override;
    void UnloadValues() override;

    wxSpinCtrl *SearchRegionControl() const { return m_pSearchRegion; }
    wxCheckBox *MassChangeCheckBox() const { return m_pEnableStarMassChangeThresh; }
    wxSpinCtrlDouble *MassChangeThresholdControl() const { return m_pMassChangeThreshold; }

private:
    GuiderOneStar *m_pGuiderOneStar;
    wxSpinCtrl *m_pSearchRegion;
    wxCheckBox *m_pEnableStarMassChangeThresh;
    wxSpinCtrlDouble *m_pMassChangeThreshold;
};
