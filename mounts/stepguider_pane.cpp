// The AO's settings page and the AO choices.
#include <wx/intl.h>
#include <wx/spinctrl.h>

#include "core/debuglog.h"
#include "core/error_info.h"
#include "mounts/stepguider.h"
#include "mounts/stepguider_simulator.h"
#include "mounts/stepguider_sxao.h"

// Builds the AO page of the settings dialog and turns the user's AO choice into an object. The
// pane keeps a pointer to the StepGuider it was made for: LoadValues fills the controls from it
// and UnloadValues writes them back, so edits reach the AO only through UnloadValues.
// StepGuiderList gives the names on offer, and StepGuiderFactory matches a chosen name by
// substring, so the two must be changed together.
ConfigDialogPane *StepGuider::GetConfigDialogPane(wxWindow *pParent)
{
    return new StepGuiderConfigDialogPane(pParent, this);
}

StepGuider::StepGuiderConfigDialogPane::StepGuiderConfigDialogPane(wxWindow *pParent, StepGuider *pStepGuider)
    : MountConfigDialogPane(pParent, _("AO"), pStepGuider), m_pStepGuider(pStepGuider)
{
    int width = StringWidth("000") + 30;

    // tip serves both the control and its label, so it has to be formatted again before each
    // control is made.
    wxString tip = wxString::Format(_("How many steps should be issued per calibration cycle. Default = %d, increase "
                                      "for short f/l scopes and decrease for longer f/l scopes"),
                                    DefaultCalibrationStepsPerIteration);
    m_pCalibrationStepsPerIteration = CreateIntSpinCtrl(pParent, width, 0, 0, 10, 1, tip);
    m_pCalibrationStepsPerIteration->SetName("Cal_Steps");
    AddLabeledControl(_("Calibration Steps"), m_pCalibrationStepsPerIteration, tip);

    tip = wxString::Format(_("When calibrating, how many samples should be averaged. Default = %d, increase for worse "
                             "seeing and small imaging scales"),
                           DefaultSamplesToAverage);
    m_pSamplesToAverage = CreateIntSpinCtrl(pParent, width, 0, 0, 9, 1, tip);
    m_pSamplesToAverage->SetName("Samples_To_Average");
    AddLabeledControl(_("Samples to Average"), m_pSamplesToAverage, tip);

    tip = wxString::Format(_("What percentage of the AO travel can be used before bumping the mount. Default = %d"),
                           DefaultBumpPercentage);
    m_pBumpPercentage = CreateIntSpinCtrl(pParent, width, 0, 0, 99, 1, tip);
    m_pBumpPercentage->SetName("Bump_Percentage");
    AddLabeledControl(_("Bump Percentage"), m_pBumpPercentage, tip);

    // Widened from three characters to five, since this control goes up to 99.99 while the ones
    // above hold two digits at the most.
    width = StringWidth("00.00") + 30;
    tip = wxString::Format(_("How far should a mount bump move the mount between images (in AO steps). Default = "
                             "%.2f, decrease if mount bumps cause spikes on the graph"),
                           DefaultBumpMaxStepsPerCycle);
    m_pBumpSteps = CreateDoubleSpinCtrl(pParent, width, 1.0, 0.01, 99.99, 0.25, tip);
    m_pBumpSteps->SetName("Bump_steps");
    AddLabeledControl(_("Bump Step"), m_pBumpSteps, tip);
}

void StepGuider::StepGuiderConfigDialogPane::LoadValues()
{
    MountConfigDialogPane::LoadValues();
    m_pCalibrationStepsPerIteration->SetValue(m_pStepGuider->GetCalibrationStepsPerIteration());
    m_pSamplesToAverage->SetValue(m_pStepGuider->GetSamplesToAverage());
    m_pBumpPercentage->SetValue(m_pStepGuider->GetBumpPercentage());
    m_pBumpSteps->SetValue(m_pStepGuider->GetBumpMaxStepsPerCycle());
}

void StepGuider::StepGuiderConfigDialogPane::UnloadValues()
{
    m_pStepGuider->SetCalibrationStepsPerIteration(m_pCalibrationStepsPerIteration->GetValue());
    m_pStepGuider->SetSamplesToAverage(m_pSamplesToAverage->GetValue());
    m_pStepGuider->SetBumpPercentage(m_pBumpPercentage->GetValue(), true);
    m_pStepGuider->SetBumpMaxStepsPerCycle(m_pBumpSteps->GetValue());
    // The base class comes last here, the reverse of LoadValues, so the AO's own settings are
    // already handed over when it runs.
    MountConfigDialogPane::UnloadValues();
}

wxArrayString StepGuiderList()
{
    wxArrayString list;
    list.Add(_("None"));
    // Left untranslated, because StepGuiderFactory looks for these literal words; "None" goes
    // through the translation in both places and so matches while the language stays the same.
    list.Add("sxAO");
    list.Add("Simulator");
    return list;
}

StepGuider *StepGuiderFactory(const wxString &choice)
{
    // An empty choice is logged as an error, unlike "None", which also gives nullptr but is a
    // normal selection.
    if (choice.IsEmpty())
    {
        Debug.AddLine("%s", qor::ErrorText("stepguider", __LINE__, "StepGuiderFactory called with choice.IsEmpty()"));
        return nullptr;
    }
    Debug.AddLine("StepGuiderFactory(%s)", choice);
    if (choice.Contains(_("None")))
        return nullptr;
    if (choice.Contains("sxAO"))
        return new StepGuiderSxAO();
    if (choice.Contains("Simulator"))
        return new StepGuiderSimulator();
    // A name that matches nothing gives nullptr as well, so the caller cannot tell it from "None"
    // by the result.
    return nullptr;
}
