// The per-axis guide algorithms: the filter between a star's measured offset along one mount
// axis and the move made along that axis.
//
// Threads. `Result` runs on the thread that performs the mount's guide move (a worker thread
// for most mounts) while the GUI thread resets the algorithm, changes its settings through
// its panes, or replaces it. Every algorithm is therefore handed its owning mount's guide
// lock when it is built, and takes it in `Result`, `Reset`, every getter and setter and the
// settings summary. The owner must:
//   - hold the same lock around each call to `Result` together with whatever it reads of the
//     algorithm pointer, so that an algorithm is never replaced or deleted mid-step;
//   - hold it while it swaps the pointer to a new algorithm and deletes the old one;
//   - give both of its algorithms the same lock.
// The lock is recursive, so the owner may call any operation while it already holds it.
// Settings are written to the profile outside the lock so a guide step never waits on disk.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/string.h>

#include "core/config_dialog_pane.h"
#include "core/graph_control_pane.h"

class Mount;
class wxSpinCtrlDouble;
class wxWindow;

enum GuideAlgorithmType
{
    GUIDE_ALGORITHM_NONE = -1, // an axis without an algorithm object
    GUIDE_ALGORITHM_IDENTITY = 0,
    GUIDE_ALGORITHM_HYSTERESIS = 1,
    GUIDE_ALGORITHM_LOWPASS = 2,
    GUIDE_ALGORITHM_LOWPASS2 = 3,
    GUIDE_ALGORITHM_RESIST_SWITCH = 4,
};

enum GuideAxis
{
    GUIDE_X = 0, // right ascension on a telescope, x on an AO unit
    GUIDE_Y = 1, // declination, y
};

using GuideLock = std::recursive_mutex;

class GuideAlgorithm
{
public:
    // What the owning mount hands each of its algorithms.
    struct Owner
    {
        Mount *pMount = nullptr;          // never deleted by the algorithm
        wxString mountClassName;          // "scope" or "stepguider": the settings path's root
        std::shared_ptr<GuideLock> lock;  // the mount's guide lock; a private one when empty
    };

    // Where the graph panes report a parameter the user changed (the guide log's
    // parameter-change line). Nothing is reported while no sink is installed.
    using ParamChangeSink = void (*)(const wxString &name, double value);
    // Installs a sink (nullptr removes it); returns the previous one.
    static ParamChangeSink SetParamChangeSink(ParamChangeSink sink);
    static void ReportParamChange(const wxString &name, double value);

    GuideAlgorithm(const Owner &owner, GuideAxis axis);
    virtual ~GuideAlgorithm() = default;
    GuideAlgorithm(const GuideAlgorithm &) = delete;
    GuideAlgorithm &operator=(const GuideAlgorithm &) = delete;

    virtual GuideAlgorithmType Algorithm() const = 0;
    // Forget the filter history.
    virtual void Reset() = 0;
    // Offset along the axis in pixels (signed, mount axes) -> distance to move; 0 for none.
    virtual double Result(double input) = 0;
    // A new settings pane on the parent; the caller owns it.
    virtual ConfigDialogPane *GetConfigDialogPane(wxWindow *pParent) = 0;
    // A new graph control pane, or null when the algorithm has none.
    virtual GraphControlPane *GetGraphControlPane(wxWindow *pParent, const wxString &label);
    // The settings as one line ending in a line break, for the guide-log header.
    virtual wxString GetSettingsSummary();
    // The algorithm's part of the settings path.
    virtual wxString GetConfigName() const = 0;

    // "/<mount class>/GuideAlgorithm/<X|Y>/<config name>", built anew at every use.
    wxString GetConfigPath() const;
    // "RA" or "DEC", translated.
    wxString GetAxis() const;

protected:
    Mount *m_pMount;
    GuideAxis m_guideAxis;

    using Lock = std::lock_guard<GuideLock>;
    GuideLock &AlgorithmLock() const { return *m_lock; }

    // Empties the history, keeping its storage, and fills it with ten zeros.
    static void ResetHistory(std::vector<double> &history);

    // The validated setters' common part: stores `value`, or `defaultValue` when it is not
    // valid (logging `errorLine`), runs `alsoUnderLock(accepted)` in the same hold of the lock,
    // and writes what is in force to `key` under the settings path. True when rejected.
    bool StoreSetting(double &field, double value, bool valid, double defaultValue, const char *key,
                      const wxString &errorLine, const std::function<void(bool accepted)> &alsoUnderLock = {});

private:
    wxString m_mountClassName;
    std::shared_ptr<GuideLock> m_lock;
};

// The settings panes of algorithms with values: floating-point spin controls, one per row.
class GuideAlgorithmSettingsPane : public ConfigDialogPane
{
protected:
    using ConfigDialogPane::ConfigDialogPane;
    wxSpinCtrlDouble *AddSpin(const wxString &label, const wxString &tooltip, const wxString &name, double minValue,
                              double maxValue, double increment, int digits);
    // The minimum-move row the algorithms that ignore small errors share.
    wxSpinCtrlDouble *AddMinMoveSpin();
};

// The graph panes: each control applies its value at once (so it is saved and in force for
// the next guide step) and reports the change.
class GuideAlgorithmGraphPane : public GraphControlPane
{
protected:
    GuideAlgorithmGraphPane(wxWindow *pParent, const wxString &label, GuideAlgorithm *pAlgorithm);
    // A control showing `shown`; `apply` gets each new value as shown, and the change is
    // reported as the axis name followed by `paramText`. `style` adds a text alignment.
    wxSpinCtrlDouble *AddSpin(const wxString &label, const wxString &name, double minValue, double maxValue,
                              double increment, int digits, long style, double shown,
                              std::function<void(double)> apply, const wxString &paramText);

private:
    GuideAlgorithm *m_pAlgorithm;
};

// The pane of an algorithm that has no settings: one "Nothing to Configure" text.
class GuideAlgorithmNoSettingsPane : public ConfigDialogPane
{
public:
    GuideAlgorithmNoSettingsPane(const wxString &heading, wxWindow *pParent);
    void LoadValues() override {}
    void UnloadValues() override {}
};
