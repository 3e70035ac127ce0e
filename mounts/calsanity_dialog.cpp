/*
 * Shows why a new calibration looks doubtful, compares it with the previous one and carries out
 * the user's choice. The constructor first formats the figures shared by the explanation and the
 * grid, then builds both from its own copies of the two calibrations, with the issue deciding the
 * wording, the third grid row and the marked cells. Each button handler acts on the telescope if
 * one is still attached and finishes in ShutDown. The frame holds a pointer to the open dialog,
 * which the destructor clears.
 */
#include "mounts/calsanity_dialog.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/grid.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "mounts/mount_links.h"

namespace {

double Degrees(double radians)
{
    return radians * 180.0 / M_PI;
}

wxString RateText(double pixelScale, double ratePerMs)
{
    return wxString::Format("%0.3f ''/sec\n%0.3f px/sec", pixelScale * ratePerMs * 1000.0, ratePerMs * 1000.0);
}

} // namespace

CalSanityDialog::CalSanityDialog(wxWindow *parent, const SavedCalibration &oldParams,
                                 const SavedCalibration &newParams, int raSteps, int decSteps,
                                 CALIBRATION_ISSUE issue, Scope *scope)
    : wxDialog(parent, wxID_ANY, _("Calibration Sanity Check"), wxDefaultPosition, wxSize(800, 400),
               wxCAPTION | wxCLOSE_BOX),
      m_pDontShowBox(nullptr), m_oldCalibration(oldParams), m_newCalibration(newParams), m_issue(issue),
      m_pScope(scope), m_raSteps(raSteps), m_decSteps(decSteps), m_pGrid(nullptr)
{
    // Both texts have to be ready before BuildExplanation and BuildGrid run, since those only
    // insert them.
    m_newOrthoText = wxString::Format("%0.1f", CalibrationNonOrthogonality(newParams.xAngle, newParams.yAngle));
    // The relative change of the Dec rate in percent, without its direction: from 0.010 to 0.012
    // gives |1 - 1.2| * 100 = 20.0. If either rate is zero the text stays empty, which also avoids
    // dividing by zero.
    if (newParams.yRate != 0.0 && oldParams.yRate != 0.0)
        m_rateChangeText = wxString::Format("%0.1f", fabs(1.0 - newParams.yRate / oldParams.yRate) * 100.0);

    BuildExplanation();

    auto *vSizer = new wxBoxSizer(wxVERTICAL);

    auto *explBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Explanation"));
    auto *explText = new wxStaticText(explBox->GetStaticBox(), wxID_ANY, m_explanation);
    wxFont bold = GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    // The font is set before wrapping because bold text is wider; the wrapped height is then what
    // the minimum size is taken from.
    explText->SetFont(bold);
    explText->Wrap(380);
    // At least 100 pixels high, and never less than its wrapped lines need.
    explText->SetMinSize(wxSize(-1, std::max(100, explText->GetBestSize().GetHeight())));
    explBox->Add(explText, wxSizerFlags().Border(wxBOTTOM, 10));
    vSizer->Add(explBox, wxSizerFlags().Border(wxBOTTOM, 10).Expand());

    auto *detailBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Details"));
    // The grid has to exist before BuildGrid fills it, and is a child of the static box that
    // surrounds it.
    m_pGrid = new wxGrid(detailBox->GetStaticBox(), wxID_ANY);
    BuildGrid();
    detailBox->Add(m_pGrid);
    vSizer->Add(detailBox, wxSizerFlags().Border(wxALL, 10));

    m_pDontShowBox = new wxCheckBox(this, wxID_ANY, _("Don't show calibration alerts of this type"));
    vSizer->Add(m_pDontShowBox, wxSizerFlags().Border(wxALL, 15));

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    auto *accept = new wxButton(this, wxID_ANY, _("Accept calibration"));
    accept->SetToolTip(_("Accept the calibration as being valid and continue guiding"));
    auto *discard = new wxButton(this, wxID_ANY, _("Discard calibration"));
    discard->SetToolTip(_("Stop guiding and discard the most recent calibration.  Calibration will be re-done the "
                          "next time you start guiding"));
    auto *restore = new wxButton(this, wxID_ANY, _("Restore old calibration"));
    restore->SetToolTip(
        _("Stop guiding, discard the most recent calibration, then load the previous (good) calibration"));
    // An empty time stamp means there is no previous calibration to go back to. OnRestore relies
    // on the disabled button and does not test the stamp itself.
    restore->Enable(!m_oldCalibration.timestamp.empty());
    for (wxButton *b : {accept, discard, restore})
        buttons->Add(b, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxBOTTOM, 10));
    vSizer->Add(buttons, wxSizerFlags().Center());

    accept->Bind(wxEVT_BUTTON, &CalSanityDialog::OnAccept, this);
    discard->Bind(wxEVT_BUTTON, &CalSanityDialog::OnDiscard, this);
    restore->Bind(wxEVT_BUTTON, &CalSanityDialog::OnRestore, this);

    // The dialog keeps its 800 x 400 unless its contents need more; fitting would shrink it.
    SetSizer(vSizer);
    // IncTo raises width and height separately: a best size of 700 x 520 gives 800 x 520.
    wxSize size = GetSize();
    size.IncTo(GetBestSize());
    SetSize(size);
    // Setting an unchanged size may send no size event, so the sizer is run explicitly.
    Layout();
}

CalSanityDialog::~CalSanityDialog()
{
    MountFrameLink &frame = mountlinks::Frame();
    // The frame may already point to another dialog, whose registration must survive the end of
    // this one.
    if (frame.GetSanityDialog() == this)
        frame.SetSanityDialog(nullptr);
}

// Picks the text by issue and fills in the figures. An issue without a case leaves the explanation
// empty.
void CalSanityDialog::BuildExplanation()
{
    const SavedCalibration &n = m_newCalibration;
    switch (m_issue)
    {
    case CALIBRATION_ISSUE_STEPS:
        m_explanation = _("The calibration was done with a very small number of steps, which can produce inaccurate "
                          "results. Consider reducing the size of the calibration step parameter until you see at "
                          "least 8 steps in each direction.  The 'calculator' feature in the 'Mount' configuration "
                          "tab can help you with this.");
        break;
    case CALIBRATION_ISSUE_ANGLE:
        m_explanation = wxString::Format(
            _("The RA and Declination angles computed in the calibration are questionable.  Normally, these angles "
              "will be nearly perpendicular, having an 'orthogonality error' of less than 10 degrees.  In this "
              "calibration, your error was %s degrees. This could mean the calibration is inaccurate, perhaps "
              "because of small or erratic star movement during the calibration."),
            m_newOrthoText);
        break;
    case CALIBRATION_ISSUE_RATES:
        // The expected ratio is the cosine of the declination, which is held in radians and
        // converted only for display. At 60 degrees the text says about 50%; rates of 0.004 and
        // 0.010 are then reported as 40%. A zero Dec rate is reported as 0% instead of being
        // divided by.
        m_explanation = wxString::Format(
            _("The RA and Declination guiding rates differ by an unexpected amount.  For your declination of %0.0f "
              "degrees, the RA rate should be about %0.0f%% of the Dec rate.  But your RA rate is %0.0f%% of the Dec "
              "rate.  This could mean the calibration is inaccurate, perhaps because of small or erratic star "
              "movement during the calibration."),
            Degrees(n.declination), cos(n.declination) * 100.0, n.yRate != 0.0 ? n.xRate / n.yRate * 100.0 : 0.0);
        break;
    case CALIBRATION_ISSUE_DIFF:
        m_explanation = wxString::Format(
            _("The most recent calibration produced results that are %s%% different from the previous calibration.  "
              "If this is because you changed equipment configurations, you may want to use different profiles.  "
              "Doing so will allow you to switch back and forth between configurations and still retain earlier "
              "settings and calibration results."),
            m_rateChangeText);
        break;
    default:
        break;
    }
}

// Fills three rows of two caption and value pairs, then marks the suspicious values. The first two
// rows are the same for every issue; the third shows either both new rates or the new and previous
// Dec rates.
void CalSanityDialog::BuildGrid()
{
    const SavedCalibration &n = m_newCalibration;
    const SavedCalibration &o = m_oldCalibration;
    double scale = mountlinks::Frame().GetPixelScale();

    m_pGrid->CreateGrid(3, 4);
    m_pGrid->SetRowLabelSize(1);
    m_pGrid->SetColLabelSize(1);
    m_pGrid->EnableEditing(false);

    m_pGrid->SetCellValue(0, 0, _("Steps, RA:"));
    m_pGrid->SetCellValue(0, 1, wxString::Format("%d", m_raSteps));
    m_pGrid->SetCellValue(0, 2, _("Steps, Dec:"));
    m_pGrid->SetCellValue(0, 3, wxString::Format("%d", m_decSteps));

    m_pGrid->SetCellValue(1, 0, _("Orthogonality error:"));
    m_pGrid->SetCellValue(1, 1, m_newOrthoText);
    m_pGrid->SetCellValue(1, 2, _("Previous orthogonality error:"));
    // Without a previous calibration its angles mean nothing, so no error is computed from them.
    m_pGrid->SetCellValue(1, 3, o.timestamp.empty() ? _("Unknown")
                                                    : wxString::Format("%0.1f", CalibrationNonOrthogonality(
                                                                                    o.xAngle, o.yAngle)));

    if (m_issue != CALIBRATION_ISSUE_DIFF)
    {
        m_pGrid->SetCellValue(2, 0, _("RA rate:"));
        m_pGrid->SetCellValue(2, 1, RateText(scale, n.xRate));
        m_pGrid->SetCellValue(2, 2, _("Declination rate:"));
        m_pGrid->SetCellValue(2, 3, RateText(scale, n.yRate));
    }
    else
    {
        m_pGrid->SetCellValue(2, 0, _("This declination rate:"));
        m_pGrid->SetCellValue(2, 1, RateText(scale, n.yRate));
        m_pGrid->SetCellValue(2, 2, _("Previous declination rate:"));
        // The leading line break puts the figure level with the px/sec line of the new rate. The
        // old rate gets no arc second figure, as the scale used here is the frame's current one.
        m_pGrid->SetCellValue(2, 3, wxString::Format("\n%0.3f px/sec", o.yRate * 1000.0));
    }

    // Values sit in columns 1 and 3, so those are the columns to mark.
    auto mark = [this](int row, int col) {
        m_pGrid->SetCellTextColour(row, col, *wxWHITE);
        m_pGrid->SetCellBackgroundColour(row, col, wxColour("DARK SLATE GREY"));
    };
    switch (m_issue)
    {
    case CALIBRATION_ISSUE_STEPS:
        // The axis with fewer steps is marked, RA on a tie: 5 RA and 9 Dec steps mark the 5.
        if (m_raSteps <= m_decSteps)
            mark(0, 1);
        else
            mark(0, 3);
        break;
    case CALIBRATION_ISSUE_ANGLE:
        mark(1, 1);
        break;
    case CALIBRATION_ISSUE_RATES:
    case CALIBRATION_ISSUE_DIFF:
        // The same two cells serve both issues, because the third row already holds the pair of
        // rates to compare.
        mark(2, 1);
        mark(2, 3);
        break;
    default:
        break;
    }
    // Has to come last, when the column widths and the two-line rate cells can be measured.
    m_pGrid->AutoSize();
}

// Common end of the three buttons. Closing the window from its caption does not pass through here,
// so the check box then has no effect.
void CalSanityDialog::ShutDown()
{
    // A ticked box turns off warnings of this issue only; an unticked one leaves the setting as it
    // is. The call is static, so it also works after DetachScope.
    if (m_pDontShowBox->GetValue())
        Scope::SetCalibrationWarningEnabled(m_issue, false);
    Close();
}

// Leaves the calibration and any running capture untouched.
void CalSanityDialog::OnAccept(wxCommandEvent &)
{
    ShutDown();
}

void CalSanityDialog::OnDiscard(wxCommandEvent &)
{
    // Null once DetachScope has been called; the button then merely closes the dialog.
    if (m_pScope)
    {
        // Capturing is stopped before the calibration is cleared, so that guiding does not carry
        // on while its calibration is taken away.
        if (mountlinks::Guider().IsCalibratingOrGuiding())
            mountlinks::Frame().StopCapturing();
        m_pScope->ClearCalibration();
    }
    ShutDown();
}

void CalSanityDialog::OnRestore(wxCommandEvent &)
{
    if (m_pScope)
    {
        if (mountlinks::Guider().IsCalibratingOrGuiding())
            mountlinks::Frame().StopCapturing();
        // The values come from the copy made at construction, so later changes to the caller's
        // object do not affect what is restored.
        const SavedCalibration &o = m_oldCalibration;
        // The old values are set on the telescope before the frame is told to restore. The pier
        // side is kept as an integer and converted back here.
        m_pScope->SetCalibration(o.xAngle, o.yAngle, o.xRate, o.yRate, o.declination, PierSideFromInt(o.pierSide));
        mountlinks::Frame().RestoreCalibration();
    }
    ShutDown();
}
