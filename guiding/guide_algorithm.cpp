#include "guiding/guide_algorithm.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include <wx/intl.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "core/configstore.h"
#include "core/control_width.h"
#include "core/debuglog.h"

namespace {
std::atomic<GuideAlgorithm::ParamChangeSink> g_paramChangeSink{nullptr};
}

GuideAlgorithm::ParamChangeSink GuideAlgorithm::SetParamChangeSink(ParamChangeSink sink)
{
    return g_paramChangeSink.exchange(sink);
}

void GuideAlgorithm::ReportParamChange(const wxString &name, double value)
{
    if (ParamChangeSink sink = g_paramChangeSink.load())
        sink(name, value);
}

GuideAlgorithm::GuideAlgorithm(const Owner &owner, GuideAxis axis)
    : m_pMount(owner.pMount), m_guideAxis(axis), m_mountClassName(owner.mountClassName),
      m_lock(owner.lock ? owner.lock : std::make_shared<GuideLock>()), m_alive(std::make_shared<bool>(true))
{
}

std::vector<GuideAlgorithmSetting> GuideAlgorithm::Settings()
{
    return {};
}

wxString GuideAlgorithm::GetSettingsSummary()
{
    return wxEmptyString;
}

wxString GuideAlgorithm::GetConfigPath() const
{
    return "/" + m_mountClassName + "/GuideAlgorithm/" + (m_guideAxis == GUIDE_X ? "X/" : "Y/") + GetConfigName();
}

wxString GuideAlgorithm::GetAxis() const
{
    return m_guideAxis == GUIDE_X ? _("RA") : _("DEC");
}

void GuideAlgorithm::ResetHistory(std::vector<double> &history)
{
    history.clear();
    while (history.size() < 10)
        history.push_back(0.0);
}

double GuideAlgorithm::ReadSetting(const double &field) const
{
    Lock lock(AlgorithmLock());
    return field;
}

bool GuideAlgorithm::StoreSetting(double &field, double value, bool valid, double defaultValue, const char *key,
                                  const wxString &errorLine, const std::function<void(bool accepted)> &alsoUnderLock)
{
    double inForce;
    {
        Lock lock(AlgorithmLock());
        field = valid ? value : defaultValue;
        if (alsoUnderLock)
            alsoUnderLock(valid);
        inForce = field;
    }
    if (!valid)
        Debug.AddLine("%s", errorLine);
    // Outside the lock: a guide step never waits for the settings file.
    pConfig->Profile.SetDouble(GetConfigPath() + key, inForce);
    return !valid;
}

GuideAlgorithmWithMinMove::GuideAlgorithmWithMinMove(const Owner &owner, GuideAxis axis, double defaultMinMove)
    : GuideAlgorithm(owner, axis), m_minMove(defaultMinMove), m_defaultMinMove(defaultMinMove)
{
}

double GuideAlgorithmWithMinMove::GetMinMove()
{
    return ReadSetting(m_minMove);
}

bool GuideAlgorithmWithMinMove::SetMinMove(double minMove)
{
    return StoreSetting(m_minMove, minMove, MinMoveValid(minMove), m_defaultMinMove, "/minMove", MinMoveErrorLine(),
                        [this](bool accepted) {
                            if (accepted)
                                MinMoveAccepted();
                        });
}

bool GuideAlgorithmWithMinMove::MinMoveValid(double minMove) const
{
    return minMove >= 0.0 && std::isfinite(minMove);
}

GuideAlgorithmSetting GuideAlgorithmWithMinMove::MinMoveSetting(const wxString &graphLabel, int graphPosition,
                                                                const wxString &paramText)
{
    return {_("Minimum Move (pixels)"),
            _("How many (fractional) pixels must the star move to trigger a guide pulse? Default = 0.15"),
            "MinMove",
            0.0,
            20.0,
            0.05,
            2,
            1.0,
            [this] { return GetMinMove(); },
            [this](double v) { return SetMinMove(v); },
            graphLabel,
            graphPosition,
            0,
            paramText};
}

namespace {

// Arrow keys on, at least as wide as "000.00" plus 30 pixels and as its range needs, default
// height.
wxSpinCtrlDouble *NewSpin(wxWindow *pParent, int textWidth, const GuideAlgorithmSetting &setting, long style)
{
    wxSpinCtrlDouble *pCtrl = new wxSpinCtrlDouble(pParent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                                   wxSize(textWidth + 30, -1), wxSP_ARROW_KEYS | style,
                                                   setting.minValue, setting.maxValue, setting.minValue,
                                                   setting.increment, setting.name);
    pCtrl->SetDigits(setting.digits);
    qor::FitWidthToBest(pCtrl, textWidth + 30);
    return pCtrl;
}

// The settings pane: a floating-point spin control per setting, filled on load and applied on
// unload. Nothing is read or written once the algorithm is gone.
class SettingsPane : public ConfigDialogPane
{
public:
    SettingsPane(const wxString &heading, wxWindow *pParent, std::vector<GuideAlgorithmSetting> settings,
                 std::weak_ptr<const bool> alive)
        : ConfigDialogPane(heading, pParent), m_settings(std::move(settings)), m_alive(std::move(alive))
    {
        for (const GuideAlgorithmSetting &setting : m_settings)
        {
            wxSpinCtrlDouble *pCtrl = NewSpin(m_pParent, StringWidth("000.00"), setting, 0);
            AddLabeledControl(setting.label, pCtrl, setting.tooltip);
            m_controls.push_back(pCtrl);
        }
    }

    void LoadValues() override
    {
        if (m_alive.expired())
            return;
        for (size_t i = 0; i < m_settings.size(); ++i)
            m_controls[i]->SetValue(m_settings[i].get() * m_settings[i].scale);
    }

    void UnloadValues() override
    {
        if (m_alive.expired())
            return;
        for (size_t i = 0; i < m_settings.size(); ++i)
            m_settings[i].set(m_controls[i]->GetValue() / m_settings[i].scale);
    }

private:
    std::vector<GuideAlgorithmSetting> m_settings;
    std::vector<wxSpinCtrlDouble *> m_controls;
    std::weak_ptr<const bool> m_alive;
};

// The pane of an algorithm that has no settings: one "Nothing to Configure" text.
class NoSettingsPane : public ConfigDialogPane
{
public:
    NoSettingsPane(const wxString &heading, wxWindow *pParent) : ConfigDialogPane(heading, pParent)
    {
        AddControl(new wxStaticText(pParent, wxID_ANY, _("Nothing to Configure")));
    }
    void LoadValues() override {}
    void UnloadValues() override {}
};

// The graph pane: each control applies its value at once (so it is saved and in force for the
// next guide step) and reports the change. The pane may outlive its algorithm (the graph
// rebuilds its panes only after the algorithm was replaced); its controls then do nothing.
class GraphPane : public GraphControlPane
{
public:
    GraphPane(wxWindow *pParent, const wxString &label, const wxString &axis,
              std::vector<GuideAlgorithmSetting> settings, std::weak_ptr<const bool> alive)
        : GraphControlPane(pParent, label), m_alive(std::move(alive))
    {
        for (GuideAlgorithmSetting &setting : settings)
        {
            wxSpinCtrlDouble *pCtrl = NewSpin(this, TextWidth("000.00"), setting, setting.graphStyle);
            AddLabelledControl(pCtrl, setting.graphLabel);
            pCtrl->SetValue(setting.get() * setting.scale);
            pCtrl->Bind(wxEVT_SPINCTRLDOUBLE,
                        [this, pCtrl, name = axis + setting.paramText, setting = std::move(setting)](wxSpinDoubleEvent &) {
                            if (m_alive.expired())
                            {
                                Debug.AddLine("Change of %s ignored: its algorithm was replaced", name);
                                return;
                            }
                            double value = pCtrl->GetValue();
                            setting.set(value / setting.scale);
                            GuideAlgorithm::ReportParamChange(name, value);
                        });
        }
    }

private:
    std::weak_ptr<const bool> m_alive;
};

} // namespace

ConfigDialogPane *GuideAlgorithm::GetConfigDialogPane(wxWindow *pParent)
{
    std::vector<GuideAlgorithmSetting> settings = Settings();
    if (settings.empty())
        return new NoSettingsPane(SettingsHeading(), pParent);
    return new SettingsPane(SettingsHeading(), pParent, std::move(settings), m_alive);
}

GraphControlPane *GuideAlgorithm::GetGraphControlPane(wxWindow *pParent, const wxString &label)
{
    std::vector<GuideAlgorithmSetting> shown;
    for (GuideAlgorithmSetting &setting : Settings())
        if (!setting.graphLabel.empty())
            shown.push_back(std::move(setting));
    if (shown.empty())
        return nullptr;
    std::stable_sort(shown.begin(), shown.end(), [](const GuideAlgorithmSetting &a, const GuideAlgorithmSetting &b) {
        return a.graphPosition < b.graphPosition;
    });
    return new GraphPane(pParent, label, GetAxis(), std::move(shown), m_alive);
}
