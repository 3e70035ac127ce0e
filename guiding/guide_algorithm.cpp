#include "guiding/guide_algorithm.h"

#include <atomic>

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
      m_lock(owner.lock ? owner.lock : std::make_shared<GuideLock>())
{
}

GraphControlPane *GuideAlgorithm::GetGraphControlPane(wxWindow *, const wxString &)
{
    return nullptr;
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

namespace {

// Arrow keys on, at least as wide as "000.00" plus 30 pixels and as its range needs, default
// height.
wxSpinCtrlDouble *NewSpin(wxWindow *pParent, int textWidth, double minValue, double maxValue, double increment,
                          int digits, const wxString &name, long style)
{
    wxSpinCtrlDouble *pCtrl = new wxSpinCtrlDouble(pParent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                                   wxSize(textWidth + 30, -1), wxSP_ARROW_KEYS | style, minValue,
                                                   maxValue, minValue, increment, name);
    pCtrl->SetDigits(digits);
    qor::FitWidthToBest(pCtrl, textWidth + 30);
    return pCtrl;
}

} // namespace

wxSpinCtrlDouble *GuideAlgorithmSettingsPane::AddSpin(const wxString &label, const wxString &tooltip,
                                                      const wxString &name, double minValue, double maxValue,
                                                      double increment, int digits)
{
    wxSpinCtrlDouble *pCtrl =
        NewSpin(m_pParent, StringWidth("000.00"), minValue, maxValue, increment, digits, name, 0);
    AddLabeledControl(label, pCtrl, tooltip);
    return pCtrl;
}

wxSpinCtrlDouble *GuideAlgorithmSettingsPane::AddMinMoveSpin()
{
    return AddSpin(_("Minimum Move (pixels)"),
                   _("How many (fractional) pixels must the star move to trigger a guide pulse? Default = 0.15"),
                   "MinMove", 0.0, 20.0, 0.05, 2);
}

GuideAlgorithmGraphPane::GuideAlgorithmGraphPane(wxWindow *pParent, const wxString &label, GuideAlgorithm *pAlgorithm)
    : GraphControlPane(pParent, label), m_pAlgorithm(pAlgorithm)
{
}

wxSpinCtrlDouble *GuideAlgorithmGraphPane::AddSpin(const wxString &label, const wxString &name, double minValue,
                                                   double maxValue, double increment, int digits, long style,
                                                   double shown, std::function<void(double)> apply,
                                                   const wxString &paramText)
{
    wxSpinCtrlDouble *pCtrl = NewSpin(this, TextWidth("000.00"), minValue, maxValue, increment, digits, name, style);
    AddLabelledControl(pCtrl, label);
    pCtrl->SetValue(shown);
    pCtrl->Bind(wxEVT_SPINCTRLDOUBLE, [this, pCtrl, apply = std::move(apply), paramText](wxSpinDoubleEvent &) {
        double value = pCtrl->GetValue();
        apply(value);
        GuideAlgorithm::ReportParamChange(m_pAlgorithm->GetAxis() + paramText, value);
    });
    return pCtrl;
}

GuideAlgorithmNoSettingsPane::GuideAlgorithmNoSettingsPane(const wxString &heading, wxWindow *pParent)
    : ConfigDialogPane(heading, pParent)
{
    AddControl(new wxStaticText(pParent, wxID_ANY, _("Nothing to Configure")));
}
