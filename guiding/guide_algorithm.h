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

// One value of an algorithm as its settings pane and its graph pane show it.
struct GuideAlgorithmSetting
{
    wxString label;   // the settings pane's row
    wxString tooltip;
    wxString name;    // the control's name on both panes
    double minValue;
    double maxValue;
    double increment;
    int digits;
    double scale;     // shown = in force * scale (1 or 100 for a percentage)
    std::function<double()> get;
    std::function<bool(double)> set; // true when the value was rejected
    wxString graphLabel; // empty: not on the graph pane
    int graphPosition;   // left to right on the graph pane
    long graphStyle;     // the graph control's text alignment
    wxString paramText;  // the reported change: the axis name followed by this
};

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
    // A new settings pane on the parent, one row per setting ("Nothing to Configure" without
    // any); the caller owns it.
    virtual ConfigDialogPane *GetConfigDialogPane(wxWindow *pParent);
    // A new graph control pane, or null when no setting is shown there. The panes outlive
    // the algorithm harmlessly: once it is deleted their controls do nothing.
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

    // The settings pane's heading and the values both panes show, in the settings pane's
    // order; none by default.
    virtual wxString SettingsHeading() const = 0;
    virtual std::vector<GuideAlgorithmSetting> Settings();

    // Empties the history, keeping its storage, and fills it with ten zeros.
    static void ResetHistory(std::vector<double> &history);

    // A setting's value read under the lock.
    double ReadSetting(const double &field) const;
    // The validated setters' common part: stores `value`, or `defaultValue` when it is not
    // valid (logging `errorLine`), runs `alsoUnderLock(accepted)` in the same hold of the lock,
    // and writes what is in force to `key` under the settings path. True when rejected.
    bool StoreSetting(double &field, double value, bool valid, double defaultValue, const char *key,
                      const wxString &errorLine, const std::function<void(bool accepted)> &alsoUnderLock = {});

private:
    wxString m_mountClassName;
    std::shared_ptr<GuideLock> m_lock;
    // Lives as long as the algorithm: the panes hold it weakly to know it is gone.
    std::shared_ptr<const bool> m_alive;
};

// An algorithm that ignores offsets below a minimum move. Each variant gives the line it logs
// when it rejects a value, may be stricter about what it accepts, and may forget some state
// when a value is accepted.
class GuideAlgorithmWithMinMove : public GuideAlgorithm
{
public:
    // Either way the value in force is written to the profile; true when the value was
    // rejected and the default stored instead.
    virtual double GetMinMove();
    virtual bool SetMinMove(double minMove);

protected:
    GuideAlgorithmWithMinMove(const Owner &owner, GuideAxis axis, double defaultMinMove);

    virtual wxString MinMoveErrorLine() const = 0;
    // NaN and infinities from a hand-edited profile are never valid.
    virtual bool MinMoveValid(double minMove) const;
    // Called under the lock after an accepted value.
    virtual void MinMoveAccepted() {}
    // The minimum-move row both panes share; `paramText` names it in the reported change.
    GuideAlgorithmSetting MinMoveSetting(const wxString &graphLabel, int graphPosition, const wxString &paramText);

    double m_minMove;

private:
    double m_defaultMinMove;
};
