/*
 * Carries the simulator's settings between three places: the stored profile, the shared
 * SimParams() record and the controls of a modal dialog. The setup call copies the record, opens
 * the dialog on that copy, and on OK writes the controls back, resets the simulated sky and saves
 * the profile. Nothing changed in the dialog reaches the simulator before OK. Dec drift and
 * backlash are shown and stored in arc-seconds but held in pixels, so each crossing multiplies or
 * divides by the image scale. The simulator's lock is held only for short copies and updates, not
 * while the dialog is open or the profile is read or written.
 */
#include "cameras/cam_simulator_dialog.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/config_dialog_pane.h"
#include "core/configstore.h"
#include "core/control_width.h"
#include "core/main_window.h"
#include "core/numfmt.h"

namespace {

// Sky units convert to pixels at the image scale of the moment; "unknown" counts as 1.
double ImageScaleFromHost()
{
    // The host gives arc-seconds per pixel and the simulator wants pixels per arc-second, so the
    // value is inverted: 2 gives 0.5. Zero, negative, NaN and infinite values fall back to 1,
    // which keeps the scale usable as a divisor in WriteSimCamSettings and the dialog.
    double pixelScale = GetCameraHost().PixelScale();
    return std::isfinite(pixelScale) && pixelScale > 0 ? 1.0 / pixelScale : 1.0;
}

// A stored number the dialog could never have written (from an imported or edited profile)
// gives the default.
double ReadFinite(const char *key, double defaultValue)
{
    // The finite test has to come before any clamping: NaN compares false with both limits and
    // could pass a range check unchanged.
    double v = pConfig->Profile.GetDouble(key, defaultValue);
    return std::isfinite(v) ? v : defaultValue;
}

double ReadPositive(const char *key, double defaultValue)
{
    // Zero and negative numbers give the default rather than a limit, since a range open at zero
    // has no smallest value to clamp to. NaN and infinity are already replaced when the sign is
    // tested.
    double v = ReadFinite(key, defaultValue);
    return v > 0 ? v : defaultValue;
}

int ReadIntClamped(const char *key, int defaultValue, int low, int high)
{
    // Out-of-range numbers move to the nearest limit, not to the default: a stored star count of
    // 500 gives 100, and 0 gives 1.
    return std::clamp(pConfig->Profile.GetInt(key, defaultValue), low, high);
}

// The dialog's guide-rate range (0.25 to 15 x sidereal at 15 px/s each) must survive a save
// and a read, so the read accepts all of it.
const double MAX_GUIDE_RATE = 15.0 * 15.0;

wxString OneDecimal(double v)
{
    // The text is what OK parses back, so with the custom curve selected a finer stored value is
    // rounded: 240.04 shows as 240.0 and is saved as 240.
    return qor::WxFormat("%.1f", v);
}

} // namespace

void ReadSimCamSettings()
{
    // Filled as a local record, so the profile is read without the lock and no worker sees a
    // mixture of old and new settings.
    SimCamParams v;
    // Set first, because the drift and backlash conversions below multiply by it.
    v.image_scale = ImageScaleFromHost();

    v.nr_stars = ReadIntClamped("/SimCam/nr_stars", 20, 1, 100);
    v.nr_hot_pixels = ReadIntClamped("/SimCam/nr_hot_pixels", 8, 0, 50);
    v.noise = SimClamp(ReadFinite("/SimCam/noise", 2.0), 0.0, 5.0);
    v.use_pe = pConfig->Profile.GetBoolean("/SimCam/use_pe", true);
    v.use_default_pe = pConfig->Profile.GetBoolean("/SimCam/use_default_pe", true);
    // Amplitude and period follow the rule OnOkButton enforces: both must be above zero.
    v.pe_cust_amp = ReadPositive("/SimCam/pe_cust_amp", 2.0);
    v.pe_cust_period = ReadPositive("/SimCam/pe_cust_period", 240.0);
    // Arc-seconds per minute become pixels per second: 5 at a scale of 0.5 gives 5 x 0.5 / 60,
    // about 0.042. The clamp comes before the conversion because its limits are those of the
    // dialog's control, in sky units.
    v.dec_drift = SimClamp(ReadFinite("/SimCam/dec_drift", 5.0), -30.0, 30.0) * v.image_scale / 60.0;
    v.dec_backlash = SimClamp(ReadFinite("/SimCam/dec_backlash", 5.0), 0.0, 40.0) * v.image_scale;
    // PE amplitude and seeing are held in arc-seconds, so the image scale is not applied to them.
    v.pe_scale = SimClamp(ReadFinite("/SimCam/pe_scale", 5.0), 0.0, 20.0);
    v.seeing_scale = SimClamp(ReadFinite("/SimCam/seeing_scale", 2.0), 0.0, 5.0);
    v.cam_angle = ReadFinite("/SimCam/cam_angle", 15.0);
    v.guide_rate = SimClamp(ReadFinite("/SimCam/guide_rate", 7.5), 0.0, MAX_GUIDE_RATE);
    v.pier_side = pConfig->Profile.GetInt("/SimCam/pier_side", 0);
    v.reverse_dec_pulse_on_west_side = pConfig->Profile.GetBoolean("/SimCam/reverse_dec_pulse_on_west_side", true);
    v.show_comet = pConfig->Profile.GetBoolean("/SimCam/show_comet", false);
    v.comet_rate_x = ReadFinite("/SimCam/comet_rate_x", 555.0);
    v.comet_rate_y = ReadFinite("/SimCam/comet_rate_y", -123.4);

    std::lock_guard<std::mutex> lk(SimulatorLock());
    // The assignment below replaces the whole record, so the running value has to be carried over
    // first, under the same lock.
    v.clouds = SimParams().clouds; // not stored: it lasts while the program runs
    SimParams() = v;
}

void WriteSimCamSettings()
{
    SimCamParams v;
    {
        // The snapshot keeps the pixel values together with the scale they are divided by, and the
        // profile writes run after the lock is released.
        std::lock_guard<std::mutex> lk(SimulatorLock());
        v = SimParams();
    }
    ConfigSection &cfg = pConfig->Profile;
    cfg.SetInt("/SimCam/nr_stars", v.nr_stars);
    cfg.SetInt("/SimCam/nr_hot_pixels", v.nr_hot_pixels);
    cfg.SetDouble("/SimCam/noise", v.noise);
    cfg.SetBoolean("/SimCam/use_pe", v.use_pe);
    cfg.SetBoolean("/SimCam/use_default_pe", v.use_default_pe);
    cfg.SetDouble("/SimCam/pe_cust_amp", v.pe_cust_amp);
    cfg.SetDouble("/SimCam/pe_cust_period", v.pe_cust_period);
    // Reverses the conversion made on reading. The backlash below works the same way: 2.5 pixels
    // at 0.5 pixels per arc-second is stored as 5.
    cfg.SetDouble("/SimCam/dec_drift", v.dec_drift * 60.0 / v.image_scale);
    cfg.SetDouble("/SimCam/dec_backlash", v.dec_backlash / v.image_scale);
    cfg.SetDouble("/SimCam/pe_scale", v.pe_scale);
    cfg.SetDouble("/SimCam/seeing_scale", v.seeing_scale);
    cfg.SetDouble("/SimCam/cam_angle", v.cam_angle);
    cfg.SetDouble("/SimCam/guide_rate", v.guide_rate);
    cfg.SetInt("/SimCam/pier_side", v.pier_side);
    cfg.SetBoolean("/SimCam/reverse_dec_pulse_on_west_side", v.reverse_dec_pulse_on_west_side);
    cfg.SetBoolean("/SimCam/show_comet", v.show_comet);
    cfg.SetDouble("/SimCam/comet_rate_x", v.comet_rate_x);
    cfg.SetDouble("/SimCam/comet_rate_y", v.comet_rate_y);
}

void Camera_SimClass::ShowSetupDialog()
{
    const double imageScale = ImageScaleFromHost();
    SimCamParams copy;
    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        // The dialog keeps the scale from this copy and converts with it in both directions, so it
        // is refreshed before the copy is taken.
        SimParams().image_scale = imageScale;
        copy = SimParams();
    }

    // Shown with the lock released, so the workers can go on using the simulator for as long as
    // the dialog stays open.
    SimCamDialog dlg(qor::MainWindow(), copy, GetCameraHost().CaptureActive());
    if (dlg.ShowModal() != wxID_OK)
        return;

    {
        std::lock_guard<std::mutex> lk(SimulatorLock());
        // ApplyTo must run before Reset, which builds the stars and hot pixels from the new
        // settings. Both share one lock, so no frame is drawn from new settings and the old field.
        dlg.ApplyTo(SimParams(), *m_state);
        m_state->Reset(SimParams());
    }
    // Called after the block has ended: WriteSimCamSettings locks the same std::mutex, which is
    // not recursive, so a call from inside would deadlock.
    WriteSimCamSettings();
}

SimCamDialog::SimCamDialog(wxWindow *parent, const SimCamParams &p, bool captureActive)
    : wxDialog(parent, wxID_ANY, _("Camera Simulator")), m_pierSide(p.pier_side), m_imageScale(p.image_scale),
      m_sessionEnabled(true)
{
    const double arcsecPerPixel = 1.0 / m_imageScale;
    const int spinWidth = GetTextExtent("000.00").GetWidth() + 40;
    const long sliderStyle = wxSL_HORIZONTAL | wxSL_VALUE_LABEL;

    wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);

    // Camera
    wxStaticBoxSizer *camGroup = new wxStaticBoxSizer(wxVERTICAL, this, _("Camera"));
    wxFlexGridSizer *camTable = new wxFlexGridSizer(6, 5, 15);
    m_pStarsSlider = new wxSlider(this, wxID_ANY, p.nr_stars, 1, 100, wxDefaultPosition, wxSize(100, -1), sliderStyle);
    m_pStarsSlider->SetToolTip(_("Number of simulated stars"));
    AddLabeledTableRow(this, camTable, _("Stars"), m_pStarsSlider);
    m_pHotpxSlider =
        new wxSlider(this, wxID_ANY, p.nr_hot_pixels, 0, 50, wxDefaultPosition, wxSize(100, -1), sliderStyle);
    m_pHotpxSlider->SetToolTip(_("Number of hot pixels"));
    AddLabeledTableRow(this, camTable, _("Hot pixels"), m_pHotpxSlider);
    // Rounded, not truncated, so a value the slider wrote reads back as the same position.
    m_pNoiseSlider = new wxSlider(this, wxID_ANY, static_cast<int>(std::lround(p.noise * 100 / 5)), 0, 100,
                                  wxDefaultPosition, wxSize(100, -1), sliderStyle);
    m_pNoiseSlider->SetToolTip(_("% Simulated noise"));
    AddLabeledTableRow(this, camTable, _("Noise"), m_pNoiseSlider);
    camGroup->Add(camTable);
    top->Add(camGroup, 0, wxALL | wxEXPAND, 5);

    // Mount
    wxStaticBoxSizer *mountGroup = new wxStaticBoxSizer(wxVERTICAL, this, _("Mount"));
    wxFlexGridSizer *mountTable = new wxFlexGridSizer(6, 5, 15);
    m_pBacklashSpin = CreateDoubleSpinCtrl(this, spinWidth, p.dec_backlash * arcsecPerPixel, 0, 40, 0.1,
                                           _("Dec backlash, arc-secs"));
    AddLabeledTableRow(this, mountTable, _("Dec backlash"), m_pBacklashSpin);
    // Pixels per second back to arc-seconds per minute: 0.05 at a scale of 0.5 shows as 0.05 x 60
    // x 2 = 6.
    m_pDriftSpin = CreateDoubleSpinCtrl(this, spinWidth, p.dec_drift * 60.0 * arcsecPerPixel, -30, 30, 0.5,
                                        _("Dec drift, arc-sec/min"));
    AddLabeledTableRow(this, mountTable, _("Dec drift"), m_pDriftSpin);
    // Shown as a multiple of 15, so the default of 7.5 appears as 0.5.
    m_pGuideRateSpin =
        CreateDoubleSpinCtrl(this, spinWidth, p.guide_rate / 15.0, 0.25, 15, 0.25, _("Guide rate, x sidereal"));
    AddLabeledTableRow(this, mountTable, _("Guide rate"), m_pGuideRateSpin);
    mountGroup->Add(mountTable);

    wxStaticBoxSizer *peGroup = new wxStaticBoxSizer(wxVERTICAL, this, _("PE"));
    m_pUsePECheckbox = new wxCheckBox(this, wxID_ANY, _("Apply PE"));
    m_pUsePECheckbox->SetValue(p.use_pe);
    m_pUsePECheckbox->SetToolTip(_("Simulate periodic error"));
    peGroup->Add(m_pUsePECheckbox, 0, wxALL, 5);

    wxBoxSizer *defRow = new wxBoxSizer(wxHORIZONTAL);
    // wxRB_GROUP starts a new group here. The custom button is created later without the flag and
    // so joins it, which makes the two exclusive.
    m_pPEDefaultRb = new wxRadioButton(this, wxID_ANY, _("Default curve"), wxDefaultPosition, wxDefaultSize,
                                       wxRB_GROUP);
    m_pPEDefaultRb->SetToolTip(_("Use a built-in PE curve that has some steep and smooth sections."));
    defRow->Add(m_pPEDefaultRb, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    defRow->Add(new wxStaticText(this, wxID_ANY, _("Amplitude: ")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pPEDefScale = CreateDoubleSpinCtrl(this, spinWidth, p.pe_scale, 0, 20, 0.5, _("PE Amplitude, arc-secs"));
    defRow->Add(m_pPEDefScale, 0, wxALL, 5);
    peGroup->Add(defRow);

    wxBoxSizer *custRow = new wxBoxSizer(wxHORIZONTAL);
    m_pPECustomRb = new wxRadioButton(this, wxID_ANY, _("Custom curve"));
    m_pPECustomRb->SetToolTip(_("Use a simple sinusoidal curve. You can specify the amplitude and period."));
    custRow->Add(m_pPECustomRb, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    const int textWidth = GetTextExtent("999.9").GetWidth() + 30;
    wxFlexGridSizer *custTable = new wxFlexGridSizer(4, 5, 15);
    m_pPECustomAmp = new wxTextCtrl(this, wxID_ANY, OneDecimal(p.pe_cust_amp), wxDefaultPosition, wxSize(textWidth, -1));
    qor::FitWidthToText(m_pPECustomAmp, "999.9", textWidth);
    m_pPECustomAmp->SetToolTip(_("Amplitude, arc-secs"));
    AddLabeledTableRow(this, custTable, _("Amplitude"), m_pPECustomAmp);
    m_pPECustomPeriod =
        new wxTextCtrl(this, wxID_ANY, OneDecimal(p.pe_cust_period), wxDefaultPosition, wxSize(textWidth, -1));
    qor::FitWidthToText(m_pPECustomPeriod, "999.9", textWidth);
    m_pPECustomPeriod->SetToolTip(_("Period, seconds"));
    AddLabeledTableRow(this, custTable, _("Period"), m_pPECustomPeriod);
    custRow->Add(custTable);
    peGroup->Add(custRow);
    if (p.use_default_pe)
        m_pPEDefaultRb->SetValue(true);
    else
        m_pPECustomRb->SetValue(true);
    mountGroup->Add(peGroup, 0, wxALL | wxEXPAND, 5);

    m_pReverseDecPulseCbx = new wxCheckBox(this, wxID_ANY, _("Reverse Dec pulse on West side of pier"));
    m_pReverseDecPulseCbx->SetValue(p.reverse_dec_pulse_on_west_side);
    m_pReverseDecPulseCbx->SetToolTip(_("Simulate a mount that reverses guide pulse direction after a meridian "
                                        "flip, like an ASCOM pulse-guided mount."));
    mountGroup->Add(m_pReverseDecPulseCbx, 0, wxALL, 5);
    wxBoxSizer *flipRow = new wxBoxSizer(wxHORIZONTAL);
    m_pPierFlip = new wxButton(this, ID_PIERFLIP, _("Pier Flip"));
    flipRow->Add(m_pPierFlip, 0, wxALL, 5);
    m_pPierSide = new wxStaticText(this, wxID_ANY, wxEmptyString);
    flipRow->Add(m_pPierSide, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    mountGroup->Add(flipRow, 0, wxEXPAND);
    top->Add(mountGroup, 0, wxALL | wxEXPAND, 5);

    // Session
    wxStaticBoxSizer *sessionGroup = new wxStaticBoxSizer(wxVERTICAL, this, _("Session"));
    wxFlexGridSizer *sessionTable = new wxFlexGridSizer(4, 5, 15);
    m_pCameraAngleSpin =
        CreateDoubleSpinCtrl(this, spinWidth, p.cam_angle, 0, 360, 10, _("Camera angle, degrees"));
    AddLabeledTableRow(this, sessionTable, _("Camera angle"), m_pCameraAngleSpin);
    m_pSeeingSpin = CreateDoubleSpinCtrl(this, spinWidth, p.seeing_scale, 0, 5, 0.5, _("Seeing, FWHM arc-sec"));
    AddLabeledTableRow(this, sessionTable, _("Seeing"), m_pSeeingSpin);
    sessionGroup->Add(sessionTable);
    m_pShowComet = new wxCheckBox(this, wxID_ANY, _("Comet"));
    m_pShowComet->SetValue(p.show_comet);
    sessionGroup->Add(m_pShowComet, 0, wxALL, 5);
    m_pCloudsCbx = new wxCheckBox(this, wxID_ANY, _("Star fading due to clouds"));
    m_pCloudsCbx->SetValue(p.clouds != 0);
    sessionGroup->Add(m_pCloudsCbx, 0, wxALL, 5);
    top->Add(sessionGroup, 0, wxALL | wxEXPAND, 5);

    wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
    m_pResetButton = new wxButton(this, ID_RESET, _("Reset"));
    m_pResetButton->SetToolTip(_("Reset all values to application defaults"));
    buttons->Add(m_pResetButton, 0, wxALL, 5);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_OK, _("OK")), 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALL, 5);
    top->Add(buttons, 0, wxALL | wxEXPAND, 5);

    SetSizerAndFit(top);

    Bind(wxEVT_BUTTON, &SimCamDialog::OnPierFlip, this, ID_PIERFLIP);
    Bind(wxEVT_BUTTON, &SimCamDialog::OnResetButton, this, ID_RESET);
    // This handler does not call Skip(), so it replaces wxDialog's own OK handling and can keep
    // the dialog open after a bad entry. Cancel has no handler here and closes by the default one.
    Bind(wxEVT_BUTTON, &SimCamDialog::OnOkButton, this, wxID_OK);
    m_pPEDefaultRb->Bind(wxEVT_RADIOBUTTON, &SimCamDialog::OnRbDefaultPE, this);
    m_pPECustomRb->Bind(wxEVT_RADIOBUTTON, &SimCamDialog::OnRbCustomPE, this);

    // The order matters: the first call switches the inputs of both curves together, the second
    // then disables those of the curve not selected. Swapped, both sets would end up enabled.
    EnableSessionControls(!captureActive);
    EnableCustomCurve(m_pPEDefaultRb->GetValue());
    UpdatePierSideLabel();
}

void SimCamDialog::EnableSessionControls(bool enable)
{
    // Remembered for EnableCustomCurve, which runs again on radio clicks. The sliders, drift,
    // seeing, comet and clouds are not in this list and stay usable during a capture.
    m_sessionEnabled = enable;
    m_pBacklashSpin->Enable(enable);
    m_pGuideRateSpin->Enable(enable);
    m_pCameraAngleSpin->Enable(enable);
    m_pPEDefaultRb->Enable(enable);
    m_pPECustomRb->Enable(enable);
    m_pPEDefScale->Enable(enable);
    m_pPECustomAmp->Enable(enable);
    m_pPECustomPeriod->Enable(enable);
    m_pUsePECheckbox->Enable(enable);
    m_pPierFlip->Enable(enable);
    m_pReverseDecPulseCbx->Enable(enable);
    // Reset goes with the session controls because it would also change backlash, guide rate,
    // camera angle and pier side.
    m_pResetButton->Enable(enable);
}

void SimCamDialog::EnableCustomCurve(bool useDefault)
{
    // A curve's controls are editable only while the session controls are.
    m_pPEDefScale->Enable(m_sessionEnabled && useDefault);
    m_pPECustomAmp->Enable(m_sessionEnabled && !useDefault);
    m_pPECustomPeriod->Enable(m_sessionEnabled && !useDefault);
}

void SimCamDialog::UpdatePierSideLabel()
{
    // Only 0 counts as East; any other value reads as West, and the next flip turns it into 0.
    m_pPierSide->SetLabel(wxString::Format(_("Side of pier: %s"), m_pierSide == 0 ? _("East") : _("West")));
}

void SimCamDialog::OnRbDefaultPE(wxCommandEvent &)
{
    EnableCustomCurve(true);
}

void SimCamDialog::OnRbCustomPE(wxCommandEvent &)
{
    EnableCustomCurve(false);
}

void SimCamDialog::OnPierFlip(wxCommandEvent &)
{
    // The control stops at 360, so the sum is at most 540 and one subtraction brings it below 360:
    // 15 becomes 195, and a second flip gives 375 - 360 = 15.
    int angle = static_cast<int>(m_pCameraAngleSpin->GetValue()) + 180;
    if (angle >= 360)
        angle -= 360;
    m_pCameraAngleSpin->SetValue(angle);
    m_pierSide = m_pierSide == 0 ? 1 : 0;
    UpdatePierSideLabel();
}

void SimCamDialog::OnResetButton(wxCommandEvent &)
{
    m_pStarsSlider->SetValue(20);
    m_pHotpxSlider->SetValue(8);
    // The slider is in percent of a noise factor of 5, so 40 stands for the default factor of 2.0.
    m_pNoiseSlider->SetValue(40);
    m_pBacklashSpin->SetValue(5);
    m_pDriftSpin->SetValue(5);
    m_pSeeingSpin->SetValue(2);
    m_pCameraAngleSpin->SetValue(15);
    // In multiples of 15, as in the constructor: 0.5 is saved as 7.5.
    m_pGuideRateSpin->SetValue(0.5);
    m_pReverseDecPulseCbx->SetValue(true);
    m_pUsePECheckbox->SetValue(true);
    m_pPEDefaultRb->SetValue(true);
    m_pPECustomRb->SetValue(false);
    m_pPEDefScale->SetValue(5);
    m_pPECustomAmp->SetValue(qor::WxFormat("%0.1f", 2.0));
    m_pPECustomPeriod->SetValue(qor::WxFormat("%0.1f", 240.0));
    m_pierSide = 0;
    // Setting a radio button from code sends no wxEVT_RADIOBUTTON, so the inputs have to be
    // switched here by hand.
    EnableCustomCurve(true);
    UpdatePierSideLabel();
    m_pShowComet->SetValue(false);
    m_pCloudsCbx->SetValue(false);
}

void SimCamDialog::OnOkButton(wxCommandEvent &)
{
    // With the default curve selected the two texts are not checked, and ApplyTo does not read
    // them either.
    if (m_pPECustomRb->GetValue())
    {
        double amp, period;
        if (!qor::ParseDouble(m_pPECustomAmp->GetValue().ToStdString(), amp) ||
            !qor::ParseDouble(m_pPECustomPeriod->GetValue().ToStdString(), period))
        {
            wxMessageBox(_("PE amplitude and period must be numbers > 0"), _("Error"), wxOK | wxICON_ERROR, this);
            return;
        }
        // Written as a negated comparison so that NaN is refused as well; amp <= 0 would let it
        // through.
        if (!(amp > 0) || !(period > 0))
        {
            wxMessageBox(_("PE amplitude and period must be > 0"), _("Error"), wxOK | wxICON_ERROR, this);
            return;
        }
    }
    // EndModal is valid only for a dialog run by ShowModal; otherwise just the return code is
    // recorded.
    if (IsModal())
        EndModal(wxID_OK);
    else
        SetReturnCode(wxID_OK);
}

// The caller must hold SimulatorLock(), since both the shared settings and the camera's state are
// changed. The image scale and comet rates have no control here and keep their values.
void SimCamDialog::ApplyTo(SimCamParams &p, SimCamState &state) const
{
    p.nr_stars = m_pStarsSlider->GetValue();
    p.nr_hot_pixels = m_pHotpxSlider->GetValue();
    p.noise = m_pNoiseSlider->GetValue() * 5.0 / 100.0;
    p.dec_backlash = m_pBacklashSpin->GetValue() * m_imageScale;
    // The gear returns to 0 with the star offset at the full backlash width, and the state's width
    // takes the new setting. The three change together because the offset follows the gear through
    // that width.
    state.decAxisPosition = 0;
    state.decStarOffset = state.decBacklashWidth = p.dec_backlash;
    p.use_pe = m_pUsePECheckbox->GetValue();
    p.use_default_pe = m_pPEDefaultRb->GetValue();
    // Only the selected curve's numbers are written; those of the other keep their earlier values.
    if (p.use_default_pe)
        p.pe_scale = m_pPEDefScale->GetValue();
    else
    {
        // OK has checked both texts.
        qor::ParseDouble(m_pPECustomAmp->GetValue().ToStdString(), p.pe_cust_amp);
        qor::ParseDouble(m_pPECustomPeriod->GetValue().ToStdString(), p.pe_cust_period);
    }
    p.dec_drift = m_pDriftSpin->GetValue() * m_imageScale / 60.0;
    p.seeing_scale = m_pSeeingSpin->GetValue();
    p.cam_angle = m_pCameraAngleSpin->GetValue();
    p.pier_side = m_pierSide;
    p.guide_rate = m_pGuideRateSpin->GetValue() * 15.0;
    p.reverse_dec_pulse_on_west_side = m_pReverseDecPulseCbx->GetValue();
    p.show_comet = m_pShowComet->GetValue();
    p.clouds = m_pCloudsCbx->GetValue() ? 10 : 0;
}
