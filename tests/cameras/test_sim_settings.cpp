/*
 * Checks the simulated camera's settings along their whole path: profile keys in sky units, the
 * shared SimParams() record in pixel units, and the dialog, which shows sky units again. The
 * fixture supplies the pixel scale and capture state through a fake host and answers modal dialogs
 * through a hook, so no window waits for a user. Tests either run the read and write functions on
 * the shared record, or build a dialog from a private copy, call its handlers directly and collect
 * the result with ApplyTo. The host scale must be set before settings are read, because the
 * conversion depends on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "cameras/cam_simulator.h"
#include "cameras/cam_simulator_dialog.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "support/fixture.h"

namespace {

// Feeds the code under test: tests set the two fields and the virtual calls report them.
// PixelScale() is the inverse of image_scale, so 0.5 here becomes 2 pixels per arc-second after a
// read.
class ScaleHost : public CameraHost
{
public:
    double arcsecPerPixel = 1.0;
    bool capturing = false;
    double PixelScale() override { return arcsecPerPixel; }
    bool CaptureActive() override { return capturing; }
};

// Answers every modal dialog: message boxes are recorded and closed, the simulator dialog gets
// `simulatorAnswer`.
class DialogAnswerer : public wxModalDialogHook
{
public:
    int simulatorAnswer = wxID_OK;
    std::vector<wxString> messages;
    std::vector<wxString> captions;

    // Any result other than wxID_NONE makes ShowModal return it at once without showing the
    // window. Answering wxID_OK therefore does not run OnOkButton; tests that need its checks go
    // through ClickOk.
    int Enter(wxDialog *dialog) override
    {
        if (auto *box = dynamic_cast<wxMessageDialogBase *>(dialog))
        {
            messages.push_back(box->GetMessage());
            captions.push_back(dialog->GetTitle());
            return wxID_OK;
        }
        return simulatorAnswer;
    }
    void Exit(wxDialog *) override {}
};

class SimSettingsTest : public qortest::QorTest
{
protected:
    ScaleHost host;
    DialogAnswerer answers;
    qor::ManualClock clock;

    void SetUp() override
    {
        QorTest::SetUp();
        qor::SetClock(&clock);
        SetCameraHost(&host);
        // The record outlives the fixture, so values left by an earlier test are wiped here.
        SimParams() = SimCamParams();
        answers.Register();
    }
    void TearDown() override
    {
        // The hook and the host are members of this fixture. Both registrations must end before it
        // is destroyed, or later dialogs and scale queries would go through dangling pointers.
        answers.Unregister();
        SetCameraHost(nullptr);
        QorTest::TearDown();
    }

    // The capture state is handed over at construction, so a test has to set host.capturing before
    // calling this.
    std::unique_ptr<SimCamDialog> Dialog(const SimCamParams &p) { return std::make_unique<SimCamDialog>(nullptr, p, host.capturing); }

    // Runs the OK handler without a modal loop. The return code is cleared first, because one
    // dialog is clicked several times and an earlier wxID_OK would hide a refusal.
    void ClickOk(SimCamDialog &dlg)
    {
        dlg.SetReturnCode(wxID_NONE);
        wxCommandEvent evt(wxEVT_BUTTON, wxID_OK);
        dlg.OnOkButton(evt);
    }
};

TEST_F(SimSettingsTest, ReadClampsEveryStoredValueToWhatTheSimulatorCanUse)
{
    host.arcsecPerPixel = 0.5; // two pixels per arc-second
    ConfigSection &c = pConfig->Profile;
    c.SetDouble("/SimCam/seeing_scale", 9);
    // Drift is stored in arc-seconds per minute: -45 is limited to -30, and -30 * 2 / 60 gives -1
    // pixel per second. The backlash of 50 arc-seconds ends as 80 pixels, which is 40 arc-seconds
    // at this scale.
    c.SetDouble("/SimCam/dec_drift", -45);
    c.SetDouble("/SimCam/dec_backlash", 50);
    c.SetDouble("/SimCam/pe_scale", -3);
    c.SetDouble("/SimCam/guide_rate", 30); // 2 x sidereal, which the dialog offers
    c.SetInt("/SimCam/nr_stars", -5);
    c.SetInt("/SimCam/nr_hot_pixels", 999);
    c.SetDouble("/SimCam/noise", -1);
    // A zero period and a NaN amplitude are not moved to a limit but replaced by 240 and 2, the
    // values a default SimCamParams shows in the dialog. NaN compares false with everything, so
    // range comparisons alone may not catch it.
    c.SetDouble("/SimCam/pe_cust_period", 0);
    c.SetDouble("/SimCam/pe_cust_amp", std::numeric_limits<double>::quiet_NaN());
    // An angle beyond a full turn is kept as it is, neither limited nor wrapped.
    c.SetDouble("/SimCam/cam_angle", 720);
    SimParams().clouds = 10;

    ReadSimCamSettings();
    const SimCamParams &p = SimParams();
    EXPECT_EQ(p.image_scale, 2);
    EXPECT_EQ(p.seeing_scale, 5);
    EXPECT_DOUBLE_EQ(p.dec_drift, -30 * 2 / 60.0);
    EXPECT_DOUBLE_EQ(p.dec_backlash, 80);
    EXPECT_EQ(p.pe_scale, 0);
    EXPECT_EQ(p.guide_rate, 30);
    EXPECT_EQ(p.nr_stars, 1);
    EXPECT_EQ(p.nr_hot_pixels, 50);
    EXPECT_EQ(p.noise, 0);
    EXPECT_EQ(p.pe_cust_period, 240);
    EXPECT_EQ(p.pe_cust_amp, 2);
    EXPECT_EQ(p.cam_angle, 720);
    EXPECT_EQ(p.clouds, 10); // not stored: it lasts for the run

    // The second read covers the upper limits. With 30 being twice sidereal, the highest guide
    // rate of 225 is 15 times sidereal.
    c.SetInt("/SimCam/nr_stars", 1000000);
    c.SetDouble("/SimCam/guide_rate", 1000);
    ReadSimCamSettings();
    EXPECT_EQ(SimParams().nr_stars, 100);
    EXPECT_EQ(SimParams().guide_rate, 225);
}

TEST_F(SimSettingsTest, WriteStoresSkyUnitsThatReadBackTheSame)
{
    host.arcsecPerPixel = 0.5;
    // A reference to the shared record: what is assigned here is what gets written, and the later
    // reset and read show through the same name.
    SimCamParams &p = SimParams();
    p.image_scale = 2;
    p.dec_backlash = 7;        // pixels: 3.5 arc-seconds
    p.dec_drift = 0.05;        // pixels per second: 1.5 arc-seconds per minute
    p.guide_rate = 3.75;
    p.nr_stars = 33;
    p.show_comet = true;
    p.pe_cust_period = 99.5;
    WriteSimCamSettings();
    EXPECT_DOUBLE_EQ(pConfig->Profile.GetDouble("/SimCam/dec_backlash", 0), 3.5);
    EXPECT_DOUBLE_EQ(pConfig->Profile.GetDouble("/SimCam/dec_drift", 0), 1.5);

    // This must be a copy, because p is reset next so that the values can come only from the
    // profile. The reset also discards image_scale, which the read derives again from the host.
    SimCamParams before = p;
    p = SimCamParams();
    ReadSimCamSettings();
    EXPECT_DOUBLE_EQ(p.dec_backlash, before.dec_backlash);
    EXPECT_DOUBLE_EQ(p.dec_drift, before.dec_drift);
    EXPECT_EQ(p.guide_rate, before.guide_rate);
    EXPECT_EQ(p.nr_stars, 33);
    EXPECT_TRUE(p.show_comet);
    EXPECT_EQ(p.pe_cust_period, 99.5);
}

TEST_F(SimSettingsTest, DialogShowsTheSettingsInSkyUnits)
{
    SimCamParams p;
    // Pixels are divided by the scale on their way to the controls: backlash 8 / 2 = 4
    // arc-seconds, drift 0.1 * 60 / 2 = 3 arc-seconds per minute. The other expected values are
    // the defaults of SimCamParams.
    p.image_scale = 2;
    p.dec_backlash = 8;
    p.dec_drift = 0.1;
    auto dlg = Dialog(p);
    EXPECT_EQ(dlg->GetTitle(), "Camera Simulator");
    EXPECT_EQ(dlg->m_pNoiseSlider->GetValue(), 40);
    EXPECT_DOUBLE_EQ(dlg->m_pGuideRateSpin->GetValue(), 0.5);
    EXPECT_DOUBLE_EQ(dlg->m_pBacklashSpin->GetValue(), 4);
    EXPECT_DOUBLE_EQ(dlg->m_pDriftSpin->GetValue(), 3);
    EXPECT_EQ(dlg->m_pPECustomAmp->GetValue(), "2.0");
    EXPECT_EQ(dlg->m_pPECustomPeriod->GetValue(), "240.0");
    EXPECT_EQ(dlg->m_pPierSide->GetLabel(), "Side of pier: East");
    EXPECT_TRUE(dlg->m_pPEDefaultRb->GetValue());
    EXPECT_FALSE(dlg->m_pCloudsCbx->GetValue());

    p.pier_side = 1;
    EXPECT_EQ(Dialog(p)->m_pPierSide->GetLabel(), "Side of pier: West");
}

TEST_F(SimSettingsTest, EveryNoiseSliderPositionSurvivesOpeningAndOk)
{
    SimCamParams p;
    SimCamState state;
    // Noise runs from 0 to 5 in steps of 0.05, many of which binary floating point cannot hold
    // exactly. The comparisons are exact on purpose: a conversion that truncates could move the
    // slider by one, and merely pressing OK would then change the setting.
    for (int s = 0; s <= 100; ++s)
    {
        p.noise = s * 5 / 100.0;
        auto dlg = Dialog(p);
        ASSERT_EQ(dlg->m_pNoiseSlider->GetValue(), s);
        SimCamParams out = p;
        dlg->ApplyTo(out, state);
        ASSERT_EQ(out.noise, p.noise) << s;
    }
}

TEST_F(SimSettingsTest, ApplyTakesTheControlsBackIntoPixelUnits)
{
    SimCamParams p;
    p.image_scale = 2;
    auto dlg = Dialog(p);
    // Expected results: noise 100 * 5 / 100 = 5, guide rate 1 x sidereal = 15, backlash 10 * 2 =
    // 20 pixels, drift -6 * 2 / 60 = -0.2 pixels per second. The clouds checkbox stands for a
    // fixed value of 10.
    dlg->m_pNoiseSlider->SetValue(100);
    dlg->m_pGuideRateSpin->SetValue(1);
    dlg->m_pBacklashSpin->SetValue(10);
    dlg->m_pDriftSpin->SetValue(-6);
    dlg->m_pCloudsCbx->SetValue(true);
    dlg->m_pPECustomRb->SetValue(true);
    dlg->m_pPECustomAmp->SetValue("3.5");
    dlg->m_pPECustomPeriod->SetValue("120");
    // The dialog holds the flipped side and angle until ApplyTo hands them over: the default 15
    // degrees plus 180 gives 195.
    wxCommandEvent flip(wxEVT_BUTTON, SimCamDialog::ID_PIERFLIP);
    dlg->OnPierFlip(flip);

    SimCamState state;
    // Starting away from zero shows that applying a backlash restarts the axis: its position
    // returns to 0, while star offset and backlash width both take the new 20 pixels.
    state.decAxisPosition = 12;
    SimCamParams out = p;
    dlg->ApplyTo(out, state);
    EXPECT_EQ(out.noise, 5);
    EXPECT_EQ(out.guide_rate, 15);
    EXPECT_EQ(out.dec_backlash, 20);
    EXPECT_DOUBLE_EQ(out.dec_drift, -6 * 2 / 60.0);
    EXPECT_EQ(out.clouds, 10);
    EXPECT_FALSE(out.use_default_pe);
    EXPECT_EQ(out.pe_cust_amp, 3.5);
    EXPECT_EQ(out.pe_cust_period, 120);
    EXPECT_EQ(out.pier_side, 1);
    EXPECT_DOUBLE_EQ(out.cam_angle, 195);
    EXPECT_EQ(state.decAxisPosition, 0);
    EXPECT_EQ(state.decStarOffset, 20);
    EXPECT_EQ(state.decBacklashWidth, 20);
}

TEST_F(SimSettingsTest, OkRefusesCustomCurveValuesThatAreNotPositiveNumbers)
{
    SimCamParams p;
    auto dlg = Dialog(p);
    dlg->m_pPECustomRb->SetValue(true);

    // Text that does not parse, including an empty field, gets a different message from a number
    // that is not above zero. Each kind of fault appears once in the amplitude and once in the
    // period, so both fields are covered for both.
    struct
    {
        const char *amp, *period, *message;
    } cases[] = {
        {"abc", "240", "PE amplitude and period must be numbers > 0"},
        {"2", "", "PE amplitude and period must be numbers > 0"},
        {"0", "240", "PE amplitude and period must be > 0"},
        {"2", "-1", "PE amplitude and period must be > 0"},
    };
    for (auto c : cases)
    {
        // Emptied in each round, so the size check below proves exactly one message box per click.
        answers.messages.clear();
        dlg->m_pPECustomAmp->SetValue(c.amp);
        dlg->m_pPECustomPeriod->SetValue(c.period);
        ClickOk(*dlg);
        ASSERT_EQ(answers.messages.size(), 1u) << c.amp << " " << c.period;
        EXPECT_EQ(answers.messages[0], c.message);
        EXPECT_EQ(answers.captions[0], "Error");
        EXPECT_NE(dlg->GetReturnCode(), wxID_OK); // stays open with the user's input
    }

    answers.messages.clear();
    // The same dialog accepts good values after four refusals, so a refusal must leave nothing
    // behind that blocks OK.
    dlg->m_pPECustomAmp->SetValue("1.5");
    dlg->m_pPECustomPeriod->SetValue("60");
    ClickOk(*dlg);
    EXPECT_TRUE(answers.messages.empty());
    EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);

    // With the built-in curve the custom texts are not looked at.
    dlg->m_pPEDefaultRb->SetValue(true);
    dlg->m_pPECustomAmp->SetValue("not a number");
    ClickOk(*dlg);
    EXPECT_TRUE(answers.messages.empty());
    EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);
}

TEST_F(SimSettingsTest, PierFlipAndReset)
{
    SimCamParams p;
    auto dlg = Dialog(p);
    wxCommandEvent evt(wxEVT_BUTTON);
    // A flip turns the angle by 180 degrees within one circle: 200 + 180 - 360 = 20 and 10 + 180 =
    // 190. For 195.5 the result would be 15.5, and the half degree is dropped. Three flips are an
    // odd number, so the side ends at 1.
    for (auto c : {std::pair<double, double>{200, 20}, {195.5, 15}, {10, 190}})
    {
        dlg->m_pCameraAngleSpin->SetValue(c.first);
        dlg->OnPierFlip(evt);
        EXPECT_DOUBLE_EQ(dlg->m_pCameraAngleSpin->GetValue(), c.second);
    }
    EXPECT_EQ(dlg->m_pierSide, 1);
    EXPECT_EQ(dlg->m_pPierSide->GetLabel(), "Side of pier: West");

    // Controls are moved off their defaults first; otherwise the checks after the reset would pass
    // even if it skipped them.
    dlg->m_pStarsSlider->SetValue(3);
    // Setting a radio button from code sends no event, so the enabling step that follows a user's
    // click is called by hand.
    dlg->m_pPECustomRb->SetValue(true);
    dlg->EnableCustomCurve(false);
    dlg->m_pShowComet->SetValue(true);
    dlg->OnResetButton(evt);
    EXPECT_EQ(dlg->m_pStarsSlider->GetValue(), 20);
    EXPECT_EQ(dlg->m_pHotpxSlider->GetValue(), 8);
    EXPECT_EQ(dlg->m_pNoiseSlider->GetValue(), 40);
    EXPECT_DOUBLE_EQ(dlg->m_pCameraAngleSpin->GetValue(), 15);
    EXPECT_DOUBLE_EQ(dlg->m_pGuideRateSpin->GetValue(), 0.5);
    EXPECT_DOUBLE_EQ(dlg->m_pPEDefScale->GetValue(), 5);
    EXPECT_TRUE(dlg->m_pPEDefaultRb->GetValue());
    EXPECT_TRUE(dlg->m_pPEDefScale->IsEnabled());
    EXPECT_FALSE(dlg->m_pPECustomAmp->IsEnabled());
    EXPECT_EQ(dlg->m_pPECustomAmp->GetValue(), "2.0");
    EXPECT_EQ(dlg->m_pPECustomPeriod->GetValue(), "240.0");
    EXPECT_EQ(dlg->m_pierSide, 0);
    EXPECT_EQ(dlg->m_pPierSide->GetLabel(), "Side of pier: East");
    EXPECT_FALSE(dlg->m_pShowComet->GetValue());
}

TEST_F(SimSettingsTest, WhileCapturingTheSessionControlsStayLocked)
{
    host.capturing = true;
    SimCamParams p;
    // With the custom curve selected, an idle dialog enables the custom fields and disables the
    // default scale, which the end of this test relies on.
    p.use_default_pe = false;
    auto dlg = Dialog(p);
    wxWindow *locked[] = {dlg->m_pBacklashSpin, dlg->m_pGuideRateSpin, dlg->m_pCameraAngleSpin, dlg->m_pPEDefaultRb,
                          dlg->m_pPECustomRb,   dlg->m_pPEDefScale,    dlg->m_pPECustomAmp,     dlg->m_pPECustomPeriod,
                          dlg->m_pUsePECheckbox, dlg->m_pPierFlip,     dlg->m_pReverseDecPulseCbx, dlg->m_pResetButton};
    wxWindow *open[] = {dlg->m_pStarsSlider, dlg->m_pHotpxSlider, dlg->m_pNoiseSlider, dlg->m_pDriftSpin,
                        dlg->m_pSeeingSpin,  dlg->m_pShowComet,   dlg->m_pCloudsCbx};
    for (wxWindow *w : locked)
        EXPECT_FALSE(w->IsEnabled()) << w->GetName();
    for (wxWindow *w : open)
        EXPECT_TRUE(w->IsEnabled()) << w->GetName();

    // Choosing a curve does not unlock its controls during a session.
    dlg->EnableCustomCurve(true);
    EXPECT_FALSE(dlg->m_pPEDefScale->IsEnabled());
    dlg->EnableCustomCurve(false);
    EXPECT_FALSE(dlg->m_pPECustomAmp->IsEnabled());

    // The unlocked case needs a second dialog, since the first was built with the capturing state.
    host.capturing = false;
    auto idle = Dialog(p);
    EXPECT_TRUE(idle->m_pResetButton->IsEnabled());
    EXPECT_TRUE(idle->m_pPECustomAmp->IsEnabled());
    EXPECT_FALSE(idle->m_pPEDefScale->IsEnabled());
}

TEST_F(SimSettingsTest, SetupDialogOkKeepsEverySettingAndCancelChangesNothing)
{
    ConfigSection &c = pConfig->Profile;
    c.SetDouble("/SimCam/guide_rate", 30);
    c.SetDouble("/SimCam/noise", 0.15 * 5); // slider 15
    c.SetDouble("/SimCam/dec_backlash", 12.3);
    c.SetDouble("/SimCam/dec_drift", -7.5);
    c.SetDouble("/SimCam/seeing_scale", 1.5);
    c.SetDouble("/SimCam/cam_angle", 40);
    c.SetInt("/SimCam/nr_stars", 42);
    Camera_SimClass cam;
    // Connect returns false on success. It loads the profile into the shared record, so the copy
    // taken next holds the values stored above.
    ASSERT_FALSE(cam.Connect());
    const SimCamParams before = SimParams();

    // The hook answers OK without touching a control, so any difference comes from the trip into
    // the dialog and back. Backlash and drift pass through unit conversions and get a tolerance;
    // the others must match exactly.
    cam.ShowSetupDialog();
    {
        const SimCamParams &after = SimParams();
        EXPECT_EQ(after.guide_rate, before.guide_rate);
        EXPECT_EQ(after.noise, before.noise);
        EXPECT_NEAR(after.dec_backlash, before.dec_backlash, 1e-9);
        EXPECT_NEAR(after.dec_drift, before.dec_drift, 1e-9);
        EXPECT_EQ(after.seeing_scale, before.seeing_scale);
        EXPECT_EQ(after.cam_angle, before.cam_angle);
        EXPECT_EQ(after.nr_stars, 42);
    }
    ASSERT_FALSE(cam.Connect()); // read back from the profile
    EXPECT_EQ(SimParams().guide_rate, 30);
    EXPECT_NEAR(SimParams().dec_backlash, 12.3, 1e-9);
    EXPECT_EQ(cam.State().stars.size(), 42u);

    answers.simulatorAnswer = wxID_CANCEL;
    // Profile and record now differ, 7 against 42. Cancel must neither write the record out nor
    // load the profile in.
    c.SetInt("/SimCam/nr_stars", 7);
    cam.ShowSetupDialog();
    EXPECT_EQ(c.GetInt("/SimCam/nr_stars", 0), 7);
    EXPECT_EQ(SimParams().nr_stars, 42);
}

TEST_F(SimSettingsTest, DialogFieldsShowTheirTextAndArrowsWhole)
{
    auto dlg = Dialog(SimCamParams());
    int spins = 0, fields = 0;
    for (wxWindow *child : dlg->GetChildren())
    {
        if (auto *spin = dynamic_cast<wxSpinCtrlDouble *>(child))
        {
            ++spins;
            EXPECT_GE(spin->GetSize().GetWidth(), spin->GetBestSize().GetWidth()) << spin->GetToolTipText();
        }
        else if (auto *field = dynamic_cast<wxTextCtrl *>(child))
        {
            ++fields;
            EXPECT_GE(field->GetSize().GetWidth(), field->GetSizeFromText("999.9").GetWidth())
                << field->GetToolTipText();
        }
    }
    // The counts guard the loop: if the casts matched nothing, the width checks would pass without
    // testing anything. Adding a field of either kind means updating them.
    EXPECT_EQ(spins, 6);
    EXPECT_EQ(fields, 2);
}

} // namespace
