#include "guiding/guide_algorithm.h"

#include <atomic>

#include <wx/intl.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "frame/graph_control_pane.h"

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

wxSpinCtrlDouble *NewAlgorithmSpinCtrl(wxWindow *pParent, int width, double minValue, double maxValue,
                                       double increment, int digits, const wxString &name, long style)
{
    wxSpinCtrlDouble *pCtrl = new wxSpinCtrlDouble(pParent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                                   wxSize(width, -1), wxSP_ARROW_KEYS | style, minValue,
                                                   maxValue, minValue, increment, name);
    pCtrl->SetDigits(digits);
    return pCtrl;
}

GuideAlgorithmNoSettingsPane::GuideAlgorithmNoSettingsPane(const wxString &heading, wxWindow *pParent)
    : ConfigDialogPane(heading, pParent)
{
    AddControl(new wxStaticText(pParent, wxID_ANY, _("Nothing to Configure")));
}
