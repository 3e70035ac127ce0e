/*
 * Turns the guide camera's optics and a mount's guide speed into a calibration pulse, and does so
 * again whenever the user edits an input. The constructor takes starting values from the profile,
 * replaces them with what a connected mount reports, and builds the controls with recalculation
 * switched off. After that a text or spin event leads to Recalculate, which copies the controls
 * into the members, calls CalculateStepSize and shows the outcome. m_haveResult records whether
 * the current inputs gave a result; without it TakeResults hands out and saves nothing.
 */
#include "mounts/calstep_dialog.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valnum.h>

#include "core/configstore.h"
#include "core/control_width.h"
#include "core/globals.h"
#include "mounts/calstep_calc.h"
#include "mounts/mount_links.h"
#include "mounts/scope.h"

namespace {

constexpr int DEFAULT_STEPS = 12;
// Equals the lower end of the guide speed spinner. The calculation divides by the speed, so a
// mount that reports 0 must not pass it on.
constexpr double MIN_GUIDE_SPEED = 0.1;

} // namespace

double GuideSpeedFromRates(double raRateDegPerSec, double decRateDegPerSec)
{
    double rate = std::max(raRateDegPerSec, decRateDegPerSec);
    // Degrees per second times 3600 are arc-seconds per second. Rates of 0.002 and 0.001 give 7.2
    // and so a speed of about 0.48.
    double speed = rate * 3600.0 / 14.9595;
    // A rate that is not a number says nothing about the mount.
    if (!std::isfinite(speed) || speed < MIN_GUIDE_SPEED)
        speed = MIN_GUIDE_SPEED;
    return speed;
}

CalstepDialog::CalstepDialog(wxWindow *parent, int focalLength, double pixelSize)
    : wxDialog(parent, wxID_ANY, _("Calibration Step Calculator"), wxDefaultPosition, wxSize(400, 500),
               wxCAPTION | wxCLOSE_BOX),
      m_pixelSizeUm(pixelSize), m_focalLengthMm(focalLength), m_imageScale(0.0), m_stepMs(0), m_haveResult(false),
      m_building(true)
{
    m_stepsPerDirection = pConfig->Profile.GetInt("/CalStepCalc/NumSteps", DEFAULT_STEPS);
    m_declinationDeg = pConfig->Profile.GetDouble("/CalStepCalc/CalDeclination", 0.0);
    m_guideSpeed = static_cast<float>(pConfig->Profile.GetDouble("/CalStepCalc/GuideSpeed", 0.5));

    // Both queries return true on failure, so a mount that cannot answer leaves the profile's
    // value in place. Each is tested on its own: a mount may supply the declination without the
    // rates.
    if (pPointingSource && pPointingSource->IsConnected())
    {
        double raRate = 0.0, decRate = 0.0;
        if (!pPointingSource->GetGuideRates(&raRate, &decRate))
            m_guideSpeed = GuideSpeedFromRates(raRate, decRate);
        double ra = 0.0, dec = 0.0, st = 0.0;
        if (!pPointingSource->GetCoordinates(&ra, &dec, &st))
            m_declinationDeg = dec;
    }

    int width = GetTextExtent("00000").GetWidth() + 10;

    auto *mainSizer = new wxBoxSizer(wxVERTICAL);
    auto *inputBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Input Parameters"));
    auto *outputBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Computed Values"));
    auto *inputGrid = new wxFlexGridSizer(2, 15, 15);
    auto *outputGrid = new wxFlexGridSizer(2, 15, 15);
    wxWindow *in = inputBox->GetStaticBox();
    wxWindow *out = outputBox->GetStaticBox();

    auto addRow = [](wxFlexGridSizer *grid, wxWindow *p, const wxString &label, wxWindow *control) {
        grid->Add(new wxStaticText(p, wxID_ANY, label + _(": ")), wxSizerFlags(1).Border(wxALL, 5));
        grid->Add(control, wxSizerFlags(1).Border(wxALL, 5));
    };

    // The text control keeps its own copy of the validator, but both point to m_focalLengthMm:
    // TransferDataToWindow shows that member and TransferDataFromWindow fills it. The range starts
    // at 0, so the minimum of 50 is left to Recalculate.
    wxIntegerValidator<int> focalValidator(&m_focalLengthMm);
    focalValidator.SetRange(0, INT_MAX);
    m_pFocalLengthText =
        new wxTextCtrl(in, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(width, -1), 0, focalValidator);
    qor::FitWidthToText(m_pFocalLengthText, "00000", width);
    m_pFocalLengthText->SetToolTip(_("Guide scope focal length"));
    m_pFocalLengthText->Bind(wxEVT_TEXT, &CalstepDialog::OnText, this);
    addRow(inputGrid, in, _("Focal length, mm"), m_pFocalLengthText);

    m_pPixelSizeSpin = NewSpinner(in, m_pixelSizeUm, 0.1, 25.0, 0.1, 2, _("Guide camera pixel size"));
    addRow(inputGrid, in, _("Pixel size, microns"), m_pPixelSizeSpin);
    m_pGuideSpeedSpin = NewSpinner(in, m_guideSpeed, 0.1, 2.0, 0.25, 2,
                                   _("Guide speed, multiple of sidereal rate; if your mount's guide speed is 50% "
                                     "sidereal rate, enter 0.5"));
    addRow(inputGrid, in, _("Guide speed, n.nn x sidereal"), m_pGuideSpeedSpin);
    m_pStepsSpin = NewSpinner(in, m_stepsPerDirection, 6, 60, 1, 0,
                              wxString::Format(_("Targeted number of steps in each direction. The default value "
                                                 "(%d) works fine for most setups."),
                                               DEFAULT_STEPS));
    addRow(inputGrid, in, _("Calibration steps"), m_pStepsSpin);
    // At the limit of 60 degrees the cosine is 0.5, so declination can at most double the step;
    // nearer the pole the divisor would approach zero.
    m_pDeclinationSpin = NewSpinner(in, m_declinationDeg, -60, 60, 5, 0,
                                    _("Approximate declination where you will do calibration"));
    addRow(inputGrid, in, _("Calibration declination, degrees"), m_pDeclinationSpin);

    bool capturing = mountlinks::Frame().CaptureActive();
    m_pFocalLengthText->Enable(!capturing);
    m_pPixelSizeSpin->Enable(!capturing);

    m_pImageScaleText = new wxTextCtrl(out, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(width, -1));
    m_pImageScaleText->Enable(false);
    m_pImageScaleText->SetToolTip(wxEmptyString);
    addRow(outputGrid, out, _("Image scale, arc-sec/px"), m_pImageScaleText);
    // Unlike the image scale this field stays enabled: a number typed over the computed step is
    // what TakeResults returns.
    m_pStepText = new wxTextCtrl(out, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(width, -1));
    m_pStepText->SetToolTip(wxEmptyString);
    addRow(outputGrid, out, _("Calibration step, ms"), m_pStepText);

    inputBox->Add(inputGrid, wxSizerFlags().Border(wxALL, 10));
    outputBox->Add(outputGrid, wxSizerFlags().Border(wxALL, 10));

    // Keeps the width the sizer gives it, so each new text is centred in it rather than drawn
    // from the left edge of a control shrunk to the text.
    m_pStatusText = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                     wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    // Reserves one line of text height, so an empty label still leaves room for a message that
    // appears after the dialog was fitted.
    m_pStatusText->SetMinSize(wxSize(-1, m_pStatusText->GetCharHeight()));
    mainSizer->Add(m_pStatusText, wxSizerFlags(1).Border(wxALL, 5).Expand());
    mainSizer->Add(inputBox, wxSizerFlags().Center().Border(wxALL, 10));
    mainSizer->Add(outputBox, wxSizerFlags().Center().Border(wxLEFT | wxRIGHT | wxBOTTOM, 10));
    mainSizer->Add(CreateButtonSizer(wxOK | wxCANCEL), wxSizerFlags().Expand().Border(wxALL, 10));
    SetSizerAndFit(mainSizer);

    // Shows the focal length through the validator, which raises a text event: the first
    // calculation runs from there once the dialog is complete.
    m_building = false;
    TransferDataToWindow();
    Recalculate();
}

wxSpinCtrlDouble *CalstepDialog::NewSpinner(wxWindow *parent, double value, double minVal, double maxVal, double inc,
                                            int digits, const wxString &tooltip)
{
    int width = GetTextExtent("00000").GetWidth() + 10;
    auto *spin = new wxSpinCtrlDouble(parent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                      wxSize(width * 3 / 2, -1), wxSP_ARROW_KEYS, minVal, maxVal, value, inc);
    spin->SetDigits(digits);
    spin->SetValue(value);
    // GTK draws no arrows in less room than the digits of the range need.
    qor::FitWidthToBest(spin, width * 3 / 2);
    spin->SetToolTip(tooltip);
    spin->Bind(wxEVT_SPINCTRLDOUBLE, &CalstepDialog::OnSpin, this);
    return spin;
}

void CalstepDialog::OnText(wxCommandEvent &evt)
{
    if (!m_building)
        Recalculate();
    evt.Skip();
}

void CalstepDialog::OnSpin(wxSpinDoubleEvent &evt)
{
    if (!m_building)
        Recalculate();
    evt.Skip();
}

void CalstepDialog::Recalculate()
{
    // Cleared first, so that input which fails validation or the limits below leaves no old result
    // for TakeResults to hand out.
    m_haveResult = false;
    if (Validate() && TransferDataFromWindow())
    {
        m_pixelSizeUm = m_pPixelSizeSpin->GetValue();
        m_pPixelSizeSpin->SetValue(m_pixelSizeUm);
        m_guideSpeed = m_pGuideSpeedSpin->GetValue();
        m_pGuideSpeedSpin->SetValue(m_guideSpeed);
        m_stepsPerDirection = static_cast<int>(m_pStepsSpin->GetValue());
        // The step depends on the cosine, which is the same for -30 and 30, so only the size of
        // the declination is kept and later saved.
        m_declinationDeg = std::fabs(m_pDeclinationSpin->GetValue());

        // CalculateStepSize needs positive inputs and divides by the focal length. These two tests
        // cover the optics; the spinner ranges keep the speed at 0.1 or more and the steps at 6 or
        // more.
        if (m_focalLengthMm < 50)
            m_pStatusText->SetLabel(_("Please enter a focal length of at least 50"));
        else if (m_pixelSizeUm <= 0.0)
            m_pStatusText->SetLabel(_("Please enter a pixel size greater than zero."));
        else
        {
            m_pStatusText->SetLabel(wxEmptyString);
            // With 200 mm, 4 microns, speed 0.5, 12 steps and declination 0 the scale is 4.13 and
            // 25 pixels take 13.75 s. One step is 1146 ms, rounded up to 1150. At 60 degrees it
            // doubles to 2292 ms and becomes 2300.
            CalculateStepSize(m_focalLengthMm, m_pixelSizeUm, m_guideSpeed, m_stepsPerDirection, m_declinationDeg,
                              &m_imageScale, &m_stepMs);
            m_haveResult = true;
        }
    }

    // ChangeValue raises no text event, unlike SetValue. Each run rewrites both fields, so a step
    // typed by hand lasts only until the next input change.
    m_pImageScaleText->ChangeValue(m_haveResult ? wxString::Format("%.2f", m_imageScale) : wxString());
    m_pStepText->ChangeValue(m_haveResult ? wxString::Format("%3d", m_stepMs) : wxString());
}

bool CalstepDialog::TakeResults(int *focalLength, double *pixelSize, int *stepSize)
{
    if (!m_haveResult)
        return false;

    pConfig->Profile.SetDouble("/CalStepCalc/GuideSpeed", m_guideSpeed);
    pConfig->Profile.SetDouble("/CalStepCalc/CalDeclination", m_declinationDeg);
    pConfig->Profile.SetInt("/CalStepCalc/NumSteps", m_stepsPerDirection);

    *focalLength = m_focalLengthMm;
    *pixelSize = m_pixelSizeUm;
    long typed = 0;
    wxString text = m_pStepText->GetValue().Strip(wxString::both);
    // ToLong accepts the text only if all of it is a number, so "1200 ms" or an empty field falls
    // back to the computed step. The upper limit matters where long is wider than int.
    if (text.ToLong(&typed) && typed > 0 && typed <= INT_MAX)
        *stepSize = static_cast<int>(typed);
    else
        *stepSize = m_stepMs;
    return true;
}
