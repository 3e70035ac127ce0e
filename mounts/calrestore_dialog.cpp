/*
 * Reads the saved calibration from the profile and lays it out as text in a read-only grid above
 * Restore and Cancel buttons. GroupOf gives the profile path both to the availability check and to
 * the dialog, and both fall back to the telescope's group when no mount is set. All values are
 * read and converted in the constructor, so the dialog is a snapshot of that moment.
 */
#include "mounts/calrestore_dialog.h"

#include <cmath>

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "core/configstore.h"
#include "core/globals.h"
#include "mounts/mount.h"
#include "mounts/mount_links.h"

namespace {

// The result ends in a slash so that a key can be appended: "scope" gives "/scope/calibration/".
wxString GroupOf(const wxString &mountClassName)
{
    return "/" + mountClassName + "/calibration/";
}

// The pixel scale is in arc seconds per pixel: a rate of 5 px/sec at scale 2 shows 10.000 ''/sec
// above 5.000 px/sec.
wxString RateText(double pixelScale, double ratePerSec)
{
    return wxString::Format("%0.3f ''/sec\n%0.3f px/sec", ratePerSec * pixelScale, ratePerSec);
}

} // namespace

bool SavedCalibrationAvailable()
{
    // An empty time stamp stands for no saved calibration.
    if (!pMount && !pSecondaryMount)
        return !pConfig->Profile.GetString("/scope/calibration/timestamp", wxEmptyString).empty();
    for (Mount *mount : {pMount, pSecondaryMount})
        if (mount && !pConfig->Profile.GetString(GroupOf(mount->GetMountClassName()) + "timestamp", wxEmptyString)
                           .empty())
            return true;
    return false;
}

CalrestoreDialog::CalrestoreDialog()
    : wxDialog(mountlinks::Frame().DialogParent(), wxID_ANY, _("Restore calibration data"), wxDefaultPosition,
               wxSize(800, 400), wxCAPTION | wxCLOSE_BOX)
{
    // The values shown are those of the mount whose calibration is restored first; without a
    // mount, the telescope's. The time stamp is always the telescope's.
    wxString group = GroupOf(pMount ? pMount->GetMountClassName() : wxString("scope"));
    ConfigSection &profile = pConfig->Profile;

    wxString timestamp = profile.GetString(GroupOf("scope") + "timestamp", wxEmptyString);
    double xAngle = profile.GetDouble(group + "xAngle", 0.0);
    // The profile holds rates per millisecond; the factor 1000 makes them per second, as RateText
    // expects.
    double raRate = profile.GetDouble(group + "xRate", 1.0) * 1000.0;
    double decRate = profile.GetDouble(group + "yRate", 1.0) * 1000.0;
    double declination = profile.GetDouble(group + "declination", 0.0);
    PierSide side = PierSideFromInt(profile.GetInt(group + "pierSide", int(PIER_SIDE_UNKNOWN)));
    int focalLength = profile.GetInt("/frame/focallength", 0);
    double pixelSize = profile.GetDouble("/camera/pixelsize", 1.0);
    double pixelScale = mountlinks::Frame().GetPixelScale();

    // The angle is stored in radians. A negative one is moved up by a full turn: -0.5 rad is
    // -28.6, shown as 331.4 deg.
    double angleDeg = xAngle * 180.0 / M_PI;
    if (angleDeg < 0.0)
        angleDeg += 360.0;

    // Exactly 0, which is also the default for a missing key, is treated as an unknown declination
    // and replaced by an estimate.
    bool estimated = declination == 0.0;
    wxString decText;
    if (estimated)
    {
        // The RA rate shrinks with the cosine of the declination, so the ratio of the rates gives
        // the angle back, without its sign: 5 / 10 = 0.5 gives 60 deg. A zero Dec rate becomes NAN
        // and ends up as "--".
        double ratio = decRate != 0.0 ? raRate / decRate : NAN;
        // Rates that no declination explains give no estimate.
        if (std::isfinite(ratio) && std::fabs(ratio) <= 1.0)
            decText = wxString::Format("%0.0f deg", std::acos(ratio) * 57.29577951308232);
        else
            decText = "--";
    }
    else
        decText = wxString::Format("%0.0f deg", declination * 57.29577951308232);

    m_pGrid = new wxGrid(this, wxID_ANY);
    // Each row holds two pairs of caption and value; the grid's own labels are squeezed to one
    // pixel.
    m_pGrid->CreateGrid(4, 4);
    m_pGrid->SetRowLabelSize(1);
    m_pGrid->SetColLabelSize(1);
    m_pGrid->EnableEditing(false);

    auto set = [this](int row, int col, const wxString &text) { m_pGrid->SetCellValue(row, col, text); };
    set(0, 0, _("Timestamp:"));
    set(0, 1, timestamp);
    set(0, 2, _("Camera angle:"));
    set(0, 3, wxString::Format("%0.1f deg", angleDeg));
    set(1, 0, _("RA rate:"));
    set(1, 1, RateText(pixelScale, raRate));
    set(1, 2, _("Dec rate:"));
    set(1, 3, RateText(pixelScale, decRate));
    set(2, 0, _("Guider focal length:"));
    set(2, 1, wxString::Format("%d mm", focalLength));
    set(2, 2, _("Guider pixel size:"));
    set(2, 3, wxString::Format("%.1f u", pixelSize));
    set(3, 0, _("Side of pier:"));
    set(3, 1, Mount::PierSideStr(side));
    set(3, 2, _("Declination ") + (estimated ? _("(estimated):") : _("(from mount)")));
    set(3, 3, decText);

    // Measures the cell texts, so it has to follow the last set() and precede the fitting of the
    // dialog.
    m_pGrid->AutoSize();
    m_pGrid->ClearSelection();

    auto *vSizer = new wxBoxSizer(wxVERTICAL);
    vSizer->Add(m_pGrid, wxSizerFlags().Border(wxALL, 20));
    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    // The standard ids let wxDialog end itself with wxID_OK or wxID_CANCEL, so no handlers are
    // bound here.
    buttons->Add(new wxButton(this, wxID_OK, _("Restore")), wxSizerFlags().Border(wxTOP | wxBOTTOM | wxRIGHT, 10));
    buttons->Add(new wxButton(this, wxID_CANCEL), wxSizerFlags().Border(wxTOP | wxBOTTOM | wxRIGHT, 10));
    vSizer->Add(buttons, wxSizerFlags().Center());
    // Fitting replaces the 800 x 400 passed to the base class with the size the contents need.
    SetSizerAndFit(vSizer);
}
