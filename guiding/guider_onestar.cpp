/*
 * Tracks one guide star: a click or an automatic selection puts a position into m_star, and each
 * later frame is searched in the square around that position. A frame is refused, with the reason
 * in the caller's FrameDroppedInfo, when the search fails or when the star's mass strays too far
 * from the median of the recent masses. The guider's own operations return true on failure, while
 * Star::Find and Star::AutoFind return true on success. m_searchRegion sizes the search, the lock
 * position margin, the camera subframe and the drawn box alike. The setters write each setting to
 * the profile at once, and both profile loading and the settings pane go through them.
 */
#include "guiding/guider_onestar.h"

#include <algorithm>
#include <cmath>

#include <wx/checkbox.h>
#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/spinctrl.h>

#include "cameras/camera.h"
#include "core/clock.h"
#include "core/configstore.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "guiding/star_images.h"
#include "mounts/mount.h"

namespace {

void LogError(int line, const char *reason)
{
    Debug.AddLine("%s", qor::ErrorText("guider_onestar", line, reason));
}

void LogThrow(int line, const char *reason)
{
    Debug.AddLine("%s", qor::ThrowText("guider_onestar", line, reason));
}

// Wall time in milliseconds since the epoch, for file names; the mass history is aged on the
// steady clock instead.
wxDateTime LocalNow()
{
    return wxDateTime(wxLongLong(qor::Clock().WallMs()));
}

// Any value other than FIND_PEAK becomes FIND_CENTROID, so a stray integer never reaches the
// search as an enum.
Star::FindMode FindModeOf(int mode)
{
    return mode == Star::FIND_PEAK ? Star::FIND_PEAK : Star::FIND_CENTROID;
}

// Room for the star to travel while a mount that is not calibrated yet calibrates.
int CalibrationAllowance(Mount *mount)
{
    // Nothing to allow for when there is no connected mount or its calibration is already done.
    if (!mount || !mount->IsConnected() || mount->IsCalibrated())
        return 0;
    double d = mount->GetCalibrationDistance();
    // Rounded down to whole pixels, 25.9 to 25; zero, negative and NaN distances give 0.
    return d > 0.0 ? int(d) : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The mass history

void MassChecker::AppendData(double mass)
{
    int64_t now = qor::SteadyMs();
    int64_t oldest = now - TIME_WINDOW_MS;
    // Samples are stored in time order, so the scan can stop at the first one inside the window.
    // Old samples are dropped only here: CheckMass judges against whatever the last append left.
    while (!m_samples.empty() && m_samples.front().timeMs < oldest)
        m_samples.pop_front();
    m_samples.push_back(Sample{now, mass});
}

// The limits come back as lower bound, median, upper bound. A false result may mean that they were
// never written, so a caller may read them only after true.
bool MassChecker::CheckMass(double mass, double tolerance, double limits[3])
{
    if (m_samples.size() < 3)
        return false;

    // The buffer is kept between calls, and the ten spare places keep a slowly growing history
    // from reallocating on every frame.
    if (m_scratch.capacity() < m_samples.size())
        m_scratch.reserve(m_samples.size() + 10);
    m_scratch.clear();
    // nth_element reorders its input, while m_samples must stay in time order for AppendData, so
    // the masses are copied.
    for (const Sample &s : m_samples)
        m_scratch.push_back(s.mass);

    // Only the middle element has to be in its sorted place. With an even count this is the upper
    // of the two middle values: 90, 100, 110, 120 gives index 2, so 110.
    size_t mid = m_scratch.size() / 2;
    std::nth_element(m_scratch.begin(), m_scratch.begin() + mid, m_scratch.end());
    double median = m_scratch[mid];

    // With tolerance 0.5 and median 1000 the limits are 500 and 1500, and a mass exactly on a
    // limit passes. From a tolerance of 1.0 up the lower limit is 0 or less, so only increases can
    // be refused.
    limits[0] = (1.0 - tolerance) * median;
    limits[1] = median;
    limits[2] = (1.0 + tolerance) * median;
    return mass < limits[0] || mass > limits[2];
}

// Leaves m_exposureMs alone; UpdateCurrentPosition sets it whenever it resets for a new exposure.
void MassChecker::Reset()
{
    m_samples.clear();
}

// ---------------------------------------------------------------------------------------
// Construction and settings

GuiderOneStar::GuiderOneStar(wxWindow *parent)
    : Guider(parent, XWinSize, YWinSize), m_massChangeThresholdEnabled(true), m_massChangeThreshold(0.5),
      m_searchRegion(DEFAULT_SEARCH_REGION)
{
    // The defaults above are assigned directly because the setters would write them over the
    // values stored in the profile.
    Bind(wxEVT_LEFT_DOWN, &GuiderOneStar::OnLClick, this);
    SetState(STATE_UNINITIALIZED);
}

GuiderOneStar::~GuiderOneStar() = default;

// Without a configuration store the constructor's defaults stay in force. Otherwise each value
// passes through its setter, which corrects it and writes the result back to the profile.
void GuiderOneStar::LoadProfileSettings()
{
    Guider::LoadProfileSettings();
    if (!pConfig)
        return;

    double threshold = pConfig->Profile.GetDouble("/guider/onestar/MassChangeThreshold", 0.5);
    SetMassChangeThreshold(threshold);
    // When no flag is stored, the tolerance decides: 1.0 means the check is off, any other value,
    // such as 0.5, means it is on.
    bool enabled = pConfig->Profile.GetBoolean("/guider/onestar/MassChangeThresholdEnabled", threshold != 1.0);
    SetMassChangeThresholdEnabled(enabled);

    int searchRegion = pConfig->Profile.GetInt("/guider/onestar/SearchRegion", DEFAULT_SEARCH_REGION);
    // A profile may come from a file: a region far beyond what the settings page offers only
    // makes every frame slow.
    if (searchRegion > MAX_STORED_SEARCH_REGION)
    {
        Debug.AddLine("stored search region %d is beyond %d, using %d", searchRegion, MAX_STORED_SEARCH_REGION,
                      DEFAULT_SEARCH_REGION);
        searchRegion = DEFAULT_SEARCH_REGION;
    }
    // The setter replaces zero and negative values, so together with the cap above the result is 1
    // to 50: 60 and 0 both become 15, while 50 is kept.
    SetSearchRegion(searchRegion);
}

// The threshold is a fraction, 0.5 for 50 percent. A rejected value does not leave the old setting
// in place: the default is stored and the return value tells of it.
bool GuiderOneStar::SetMassChangeThreshold(double threshold)
{
    bool error = false;
    // Written as a negated comparison so that NaN is rejected too; threshold < 0.0 would let it
    // through.
    if (!(threshold >= 0.0))
    {
        LogError(208, "massChangeThreshold < 0");
        threshold = 0.5;
        error = true;
    }
    m_massChangeThreshold = threshold;
    if (pConfig)
        pConfig->Profile.SetDouble("/guider/onestar/MassChangeThreshold", m_massChangeThreshold);
    return error;
}

void GuiderOneStar::SetMassChangeThresholdEnabled(bool enable)
{
    m_massChangeThresholdEnabled = enable;
    if (pConfig)
        pConfig->Profile.SetBoolean("/guider/onestar/MassChangeThresholdEnabled", enable);
}

// Only the lower end is checked here. The upper limit is kept by LoadProfileSettings and by the
// range of the settings control, so other callers must bring a sensible size.
bool GuiderOneStar::SetSearchRegion(int searchRegion)
{
    bool error = false;
    if (searchRegion <= 0)
    {
        LogError(239, "searchRegion <= 0");
        searchRegion = DEFAULT_SEARCH_REGION;
        error = true;
    }
    m_searchRegion = searchRegion;
    if (pConfig)
        pConfig->Profile.SetInt("/guider/onestar/SearchRegion", m_searchRegion);
    return error;
}

wxString GuiderOneStar::GetSettingsSummary()
{
    wxString s = wxString::Format("Search region = %d px, Star mass tolerance ", m_searchRegion);
    if (m_massChangeThresholdEnabled)
        s += wxString::Format("= %.1f%%\n", m_massChangeThreshold * 100.0);
    else
        s += "disabled\n";
    return s;
}

// ---------------------------------------------------------------------------------------
// The star

bool GuiderOneStar::IsValidLockPosition(const Point &p)
{
    if (!m_pCurrentImage->Pixels)
        return false;
    const int R = m_searchRegion;
    const int w = m_pCurrentImage->Size.GetWidth(), h = m_pCurrentImage->Size.GetHeight();
    // The whole search square plus one more pixel must fit in the frame. With R = 15 and a width
    // of 100, X may run from 16 to just below 84.
    return p.X >= R + 1 && p.X + 1 + R < w && p.Y >= R + 1 && p.Y + 1 + R < h;
}

// The full reset matters to UpdateCurrentPosition: an invalid star at 0,0 counts as not selected,
// while an invalid star with other coordinates is still searched for there.
void GuiderOneStar::InvalidateCurrentPosition(bool fullReset)
{
    m_star.Invalidate();
    if (fullReset)
        m_star.X = m_star.Y = 0.0;
}

bool GuiderOneStar::IsLocked() const
{
    return m_star.WasFound();
}

// A reference to m_star itself, so its value changes with the next update or selection; copy it to
// keep a position.
const Point &GuiderOneStar::CurrentPosition() const
{
    return m_star;
}

// A search looks no further than this from its starting pixel on either axis, so one frame cannot
// carry the star beyond it.
int GuiderOneStar::GetMaxMovePixels() const
{
    return m_searchRegion;
}

double GuiderOneStar::StarMass() const
{
    return m_star.Mass;
}

double GuiderOneStar::SNR() const
{
    return m_star.SNR;
}

int GuiderOneStar::StarError() const
{
    return m_star.GetError();
}

wxString GuiderOneStar::GetStarStatusText(const Star &star)
{
    // Validity comes before the error code: an invalid star reads as not selected whatever its
    // last search returned.
    if (!star.IsValid())
        return _("No star selected");
    switch (star.GetError())
    {
    case Star::STAR_LOWSNR:
        return _("Star lost - low SNR");
    case Star::STAR_LOWMASS:
        return _("Star lost - low mass");
    case Star::STAR_TOO_NEAR_EDGE:
        return _("Star too near edge");
    case Star::STAR_MASSCHANGE:
        return _("Star lost - mass changed");
    default:
        return _("No star found");
    }
}

// Returns true when the frame is to be dropped. In that case m_star keeps its last good position
// and takes at most a new error code, so the next frame searches the same place. On success only
// the status text of info is filled in.
bool GuiderOneStar::UpdateCurrentPosition(const usImage *image, FrameDroppedInfo *info)
{
    GuiderFrameLink &frame = guiderlinks::Frame();

    if (!m_star.IsValid() && m_star.X == 0.0 && m_star.Y == 0.0)
    {
        Debug.AddLine("UpdateCurrentPosition: no star selected");
        info->starError = Star::STAR_ERROR;
        info->starMass = 0.0;
        info->starSNR = 0.0;
        info->status = _("No star selected");
        return true;
    }

    // Find writes its coordinates even when it fails, and then as whole pixels: a star at 100.7
    // would fall back to 100. Searching on a copy keeps the sub-pixel position.
    Star newStar(m_star);
    newStar.Find(*image, m_searchRegion, FindModeOf(frame.StarFindMode()));

    if (!newStar.WasFound())
    {
        info->starError = newStar.GetError();
        info->starMass = 0.0;
        info->starSNR = 0.0;
        info->status = GetStarStatusText(newStar);
        m_star.SetError(newStar.GetError());
        LogError(554, "UpdateCurrentPosition():newStar not found");
        frame.ResetAutoExposure();
        return true;
    }

    // A star's mass grows with the exposure time, so masses from another exposure would give a
    // wrong median. After the reset the next three frames found pass unchecked, since CheckMass
    // needs three samples.
    int exposure = frame.ExposureDuration();
    if (exposure != m_massChecker.m_exposureMs)
    {
        m_massChecker.m_exposureMs = exposure;
        m_massChecker.Reset();
    }

    double limits[3];
    // Limits are set whenever this branch is entered. With the check disabled the history is still
    // filled below, so a median is ready when it is switched on.
    if (m_massChangeThresholdEnabled && m_massChecker.CheckMass(newStar.Mass, m_massChangeThreshold, limits))
    {
        // Traced with tolerance 0.5, three samples of 100 and a star that stays at 200: three
        // frames are refused and appended, which makes six samples with the value at index 3 equal
        // to 200, so the fourth frame is accepted.
        m_star.SetError(Star::STAR_MASSCHANGE);
        info->starError = Star::STAR_MASSCHANGE;
        info->starMass = newStar.Mass;
        info->starSNR = newStar.SNR;
        info->status = GetStarStatusText(m_star);
        frame.SetStatusText(wxString::Format(_("Mass: %.0f vs %.0f"), newStar.Mass, limits[1]), 1);
        Debug.AddLine("UpdateGuideState(): star mass new=%.1f exp=%.1f thresh=%.0f%% range=(%.1f, %.1f)", newStar.Mass,
                      limits[1], m_massChangeThreshold * 100.0, limits[0], limits[2]);
        // A lasting change joins the history and is accepted once it rules the median.
        m_massChecker.AppendData(newStar.Mass);
        LogThrow(573, "massChangeThreshold error");
        frame.ResetAutoExposure();
        return true;
    }

    m_star = newStar;
    // Appended only after the check, so that a mass is never compared with a median it is itself
    // part of.
    m_massChecker.AppendData(m_star.Mass);

    // Measured from the position stored just above, so it must come after the assignment; without
    // a lock position there is nothing to measure to.
    if (LockPosition().IsValid())
        UpdateAvgDistance(m_star.Distance(LockPosition()));

    frame.UpdateStarProfile(*image, m_star);
    frame.AdjustAutoExposure(m_star.SNR);

    info->status = wxString::Format(_("m=%.0f SNR=%.1f"), m_star.Mass, m_star.SNR);
    return false;
}

bool GuiderOneStar::SetCurrentPosition(const usImage *image, const Point &position)
{
    if (!position.IsValid())
    {
        LogError(263, "position is invalid");
        return true;
    }

    Debug.AddLine("SetCurrentPosition(%.2f,%.2f)", position.X, position.Y);

    // Both ends are excluded, and the negated form also refuses NaN. A position refused here
    // leaves the star and the mass history untouched.
    if (!(position.X > 0.0 && position.X < image->Size.GetWidth()))
    {
        LogError(273, "invalid x value");
        return true;
    }
    if (!(position.Y > 0.0 && position.Y < image->Size.GetHeight()))
    {
        LogError(278, "invalid y value");
        return true;
    }

    // The history belongs to the star selected before, whose median could refuse every frame of a
    // star of different brightness.
    m_massChecker.Reset();

    // Searched on a copy: a failed search must not leave a star that looks selected. The
    // star moves to the point either way, so the next frame looks there.
    Star found(m_star);
    bool ok = found.Find(*image, m_searchRegion, int(position.X), int(position.Y),
                         FindModeOf(guiderlinks::Frame().StarFindMode()));
    m_star = found;
    // Invalidate also clears mass and SNR and replaces the specific code from Find, such as low
    // SNR, with STAR_ERROR.
    if (!ok)
        m_star.Invalidate();
    PublishSnapshot();
    return !ok;
}

// Works in two steps: AutoFind picks a candidate pixel, then Find measures the star there. The
// loop runs once; its breaks lead every failure to the one place that saves the frame. A refusal
// during calibration returns before that and saves nothing.
bool GuiderOneStar::AutoSelect()
{
    if (RefuseSelectionWhileCalibrating("AutoSelect"))
        return true;

    bool failed = true;
    do
    {
        if (!m_pCurrentImage->Pixels || m_pCurrentImage->NPixels == 0)
        {
            LogError(350, "No Current Image");
            break;
        }

        // One star serves both mounts, so the larger need counts: 0 from a calibrated mount and 25
        // from the other give 25. AutoFind adds its own fixed margin of 40, so candidates must
        // then lie more than 65 pixels from the edges.
        int edgeAllowance = std::max(CalibrationAllowance(pMount), CalibrationAllowance(pSecondaryMount));

        Star candidate;
        if (!candidate.AutoFind(*m_pCurrentImage, edgeAllowance, m_searchRegion))
        {
            LogError(366, "Unable to AutoFind");
            break;
        }

        // Cleared before the measurement, so the history is gone even if that search fails.
        m_massChecker.Reset();

        // On a copy, so that a failure leaves the star in force as it was.
        Star found(m_star);
        // Uses the centroid whatever the frame's find mode is, as AutoFind did when it tried this
        // candidate.
        if (!found.Find(*m_pCurrentImage, m_searchRegion, int(candidate.X), int(candidate.Y), Star::FIND_CENTROID))
        {
            LogError(373, "Unable to find");
            break;
        }
        m_star = found;
        PublishSnapshot();

        if (SetLockPosition(m_star))
        {
            LogError(378, "Unable to set Lock Position");
            break;
        }

        if (m_state == STATE_SELECTING)
        {
            Debug.AddLine("AutoSelect: state = %d, call UpdateGuideState", int(m_state));
            UpdateGuideState(nullptr, false);
        }

        UpdateImageDisplay();
        guiderlinks::Frame().UpdateStarProfile(*m_pCurrentImage, m_star);
        failed = false;
    } while (false);

    // Without pixels there is nothing to save, so the failure for a missing image writes no file.
    if (failed && m_pCurrentImage->Pixels && m_pCurrentImage->NPixels > 0)
        SaveAutoSelectFailedImage(*m_pCurrentImage);
    return failed;
}

// An empty rectangle stands for no subframe: when full frames are forced, there is no camera, or
// the state and the star give no centre.
wxRect GuiderOneStar::GetSubframeRect()
{
    const int R = m_searchRegion;
    Point centre;
    switch (m_state)
    {
    case STATE_SELECTED:
    case STATE_CALIBRATING_PRIMARY:
    case STATE_CALIBRATING_SECONDARY:
        if (m_star.WasFound() && m_star.IsValid())
            centre = m_star;
        break;
    case STATE_GUIDING:
        if (m_star.WasFound() && m_star.IsValid())
        {
            // Near the lock position the box is centred on the lock, so it stays still while the
            // star jitters. The distance is cut to whole pixels: with R = 15 the limit is 5, so
            // 5.9 is still near and 6.0 is far.
            bool farFromLock = !LockPosition().IsValid() || int(m_star.Distance(LockPosition())) > R / 3;
            centre = farFromLock ? Point(m_star) : LockPosition();
        }
        break;
    default:
        break;
    }

    if (m_forceFullFrames || !centre.IsValid() || !pCamera)
        return wxRect(0, 0, 0, 0);

    // Rounds the corner to the nearest pixel and spans R on each side of the centre: 100.4 with R
    // = 15 gives 85, and 31 pixels reach 115.
    wxRect box(int(floor(centre.X - R + 0.5)), int(floor(centre.Y - R + 0.5)), 2 * R + 1, 2 * R + 1);
    // Near the sensor's edge the box shrinks rather than shifts: columns -10 to 20 become 0 to 20.
    return box.Intersect(wxRect(wxPoint(0, 0), pCamera->FullSize));
}

// ---------------------------------------------------------------------------------------
// The display

std::vector<DisplayMark> GuiderOneStar::DisplayMarks()
{
    std::vector<DisplayMark> marks = Guider::DisplayMarks();
    const double s = m_scaleFactor;

    if (m_showBookmarks)
        for (const wxRealPoint &b : m_bookmarks)
        {
            // Only the centre is scaled; the radii are window pixels, so bookmarks look the same
            // size at any zoom.
            int cx = int(b.x * s), cy = int(b.y * s);
            for (int r : {3, 6, 12})
                marks.push_back(DisplayMark{DisplayMark::ELLIPSE, wxColour(0, 255, 255), 1, wxPENSTYLE_SOLID, cx - r,
                                            cy - r, 0, 0, 2 * r});
        }

    bool found = m_star.WasFound();
    wxColour colour;
    wxPenStyle style = wxPENSTYLE_SOLID;
    switch (m_state)
    {
    case STATE_SELECTED:
        colour = found ? wxColour(100, 255, 90) : wxColour(230, 130, 30);
        style = found ? wxPENSTYLE_SOLID : wxPENSTYLE_DOT;
        break;
    // Calibration draws the box solid green whether or not the star was found, unlike the selected
    // and guiding states.
    case STATE_CALIBRATING_PRIMARY:
    case STATE_CALIBRATING_SECONDARY:
        colour = wxColour(32, 196, 32);
        break;
    case STATE_CALIBRATED:
    case STATE_GUIDING:
        colour = found ? wxColour(32, 196, 32) : wxColour(230, 130, 30);
        style = found ? wxPENSTYLE_SOLID : wxPENSTYLE_DOT;
        break;
    default:
        return marks;
    }
    const int R = m_searchRegion;
    // The full width is scaled and then rounded: R = 15 at scale 0.5 gives 15.5, so a side of 16.
    int side = int(floor((2 * R + 1) * s + 0.5));
    marks.push_back(DisplayMark{DisplayMark::RECT, colour, 1, style, int((m_star.X - R) * s), int((m_star.Y - R) * s),
                                side, side, 0});
    return marks;
}

void GuiderOneStar::LogStarImage()
{
    // The comparison relies on the order of the state values: those before STATE_SELECTED have no
    // star to log.
    if (m_state < STATE_SELECTED || m_state == STATE_STOP)
        return;
    GuiderFrameLink &frame = guiderlinks::Frame();
    if (!frame.StarImageLogging() || frame.FrameCounter() == frame.LastLoggedImageFrame())
        return;
    // Noted before anything is written, so a failed write is not tried again for the same frame.
    frame.SetLastLoggedImageFrame(frame.FrameCounter());

    int format = frame.LoggedImageFormat();
    // Format 2 saves the raw cut-out; every other format saves a JPEG of the display.
    if (format == 2)
    {
        SaveStarFITS();
        return;
    }

    // The picture as the window shows it, whether or not the window gets painted.
    RenderDisplay();
    const double s = m_scaleFactor;
    wxPoint star(int(floor(m_star.X * s + 0.5)), int(floor(m_star.Y * s + 0.5)));
    wxPoint lock(int(LockPosition().X * s), int(LockPosition().Y * s));
    wxString path = wxFileName(frame.LogDir(), starimages::StarImageName(LocalNow(), ".jpg")).GetFullPath();
    if (starimages::SaveStarJpeg(DisplayBitmap(), star, lock, LockPosition().IsValid(), format == 1 ? 100 : -1, path))
        Debug.AddLine("star image not written: %s", path);
}

void GuiderOneStar::SaveStarFITS()
{
    wxString path =
        wxFileName(guiderlinks::Frame().LogDir(), starimages::StarImageName(LocalNow(), ".fit")).GetFullPath();
    starimages::SaveStarFits(*m_pCurrentImage, m_star.X, m_star.Y, path);
}

void GuiderOneStar::SaveAutoSelectFailedImage(const usImage &frame)
{
    wxString dir = guiderlinks::Frame().LogDir();
    starimages::PruneAutoSelectFailures(dir);
    wxString name = starimages::AutoSelectFailName(LocalNow());
    Debug.Write("GuiderOneStar::AutoSelect failed. Saving image to " + name + "\n");
    frame.Save(wxFileName(dir, name).GetFullPath());
}

// ---------------------------------------------------------------------------------------
// The mouse

void GuiderOneStar::OnLClick(wxMouseEvent &evt)
{
    GuiderFrameLink &frame = guiderlinks::Frame();
    const double s = m_scaleFactor;
    const int mx = evt.GetX(), my = evt.GetY();

    // Modifiers are compared exactly, so Ctrl+Shift matches neither shortcut and acts as a plain
    // click. This test precedes the state check, so bookmarks can be set while guiding.
    if (evt.GetModifiers() == wxMOD_CONTROL)
    {
        // Dividing by the scale turns window pixels into image pixels: at 0.5, a click at 200 is
        // image column 400.
        ToggleBookmark(mx / s, my / s);
        m_showBookmarks = true;
        frame.CheckShowBookmarks();
        Refresh();
        return;
    }

    // Once calibration or guiding has begun the star must not be replaced by a click; Skip passes
    // the event on to other handlers.
    if (m_state > STATE_SELECTED)
    {
        evt.Skip();
        LogThrow(635, "Skipping event because state > STATE_SELECTED");
        return;
    }

    if (evt.GetModifiers() == wxMOD_SHIFT)
    {
        // The full reset zeroes the coordinates, so the next frame reports that no star is
        // selected instead of searching the old place.
        InvalidateCurrentPosition(true);
        return;
    }

    const int R = m_searchRegion;
    // Both coordinates must lie strictly inside the margin: with R = 15 the first accepted one is
    // 16.
    if (!(mx > R && mx < XWinSize - R && my > R && my < YWinSize - R))
    {
        evt.Skip();
        LogThrow(648, "Skipping event because click outside of search region");
        return;
    }

    if (!m_pCurrentImage->Pixels || m_pCurrentImage->NPixels == 0)
    {
        evt.Skip();
        LogError(656, "Skipping event m_pCurrentImage->NPixels == 0");
        return;
    }

    // False means success here. m_star then holds the measured centroid or peak, which becomes the
    // lock position in place of the clicked point.
    if (!SetCurrentPosition(m_pCurrentImage, Point(mx / s, my / s)))
    {
        SetLockPosition(m_star);
        frame.SetStatusText(wxString::Format(_("Selected star at (%.1f, %.1f)"), m_star.X, m_star.Y), 1);
        frame.SetStatusText(wxString::Format(_("m=%.0f SNR=%.1f"), m_star.Mass, m_star.SNR), 0);
        guiderlinks::Server().NotifyStarSelected(m_star);
        SetState(STATE_SELECTED);
        frame.RefreshButtonStates();
        frame.UpdateStarProfile(*m_pCurrentImage, m_star);
    }
    else
        frame.SetStatusText(_("No star found"), 0);

    Refresh();
}

// ---------------------------------------------------------------------------------------
// The settings pane

ConfigDialogPane *GuiderOneStar::GetConfigDialogPane(wxWindow *pParent)
{
    return new GuiderOneStarConfigDialogPane(pParent, this);
}

GuiderOneStar::GuiderOneStarConfigDialogPane::GuiderOneStarConfigDialogPane(wxWindow *pParent, GuiderOneStar *pGuider)
    : GuiderConfigDialogPane(pParent, pGuider), m_pGuiderOneStar(pGuider)
{
    // The upper limit of 50 equals MAX_STORED_SEARCH_REGION; raise both together, or a larger
    // choice falls back to 15 on the next load.
    m_pSearchRegion = CreateIntSpinCtrl(
        pParent, StringWidth("0000"), DEFAULT_SEARCH_REGION, 5, 50, 1,
        _("How many pixels (up/down/left/right) do we examine to find the star? Default = 15"));
    AddLabeledControl(_("Search region (pixels)"), m_pSearchRegion,
                      _("How many pixels (up/down/left/right) do we examine to find the star? Default = 15"));

    m_pEnableStarMassChangeThresh = new wxCheckBox(pParent, wxID_ANY, _("Star mass change detection"));
    AddControlWithTooltip(m_pEnableStarMassChangeThresh,
                          _("Check to enable star mass change detection. When enabled, QOR skips frames when the guide "
                            "star mass changes by an amount greater than the Star mass tolerance setting."));
    // The tolerance control is created further down; the handler reads the member only when the
    // box is clicked, by which time it is set.
    m_pEnableStarMassChangeThresh->Bind(wxEVT_CHECKBOX,
                                        [this](wxCommandEvent &evt) { m_pMassChangeThreshold->Enable(evt.IsChecked()); });

    wxString toleranceTip =
        _("When star mass change detection is enabled, this is the tolerance for star mass changes between frames, "
          "in percent. Larger values are more tolerant (less sensitive) to star mass changes. Valid range is 10-100, "
          "default is 50. If star mass change detection is not enabled then this setting is ignored.");
    m_pMassChangeThreshold =
        CreateDoubleSpinCtrl(pParent, StringWidth("100.0"), 50.0, 0.1, 100.0, 1.0, toleranceTip);
    m_pMassChangeThreshold->SetDigits(1);
    AddLabeledControl(_("Star mass tolerance"), m_pMassChangeThreshold, toleranceTip);
}

void GuiderOneStar::GuiderOneStarConfigDialogPane::LoadValues()
{
    GuiderConfigDialogPane::LoadValues();
    bool enabled = m_pGuiderOneStar->GetMassChangeThresholdEnabled();
    m_pEnableStarMassChangeThresh->SetValue(enabled);
    // SetValue on a check box sends no event, so the handler bound in the constructor does not run
    // and the control must be enabled or disabled here.
    m_pMassChangeThreshold->Enable(enabled);
    // Shown in percent but held as a fraction: 0.5 appears as 50.0, and UnloadValues divides by
    // 100 again.
    m_pMassChangeThreshold->SetValue(100.0 * m_pGuiderOneStar->GetMassChangeThreshold());
    m_pSearchRegion->SetValue(m_pGuiderOneStar->GetSearchRegion());
}

void GuiderOneStar::GuiderOneStarConfigDialogPane::UnloadValues()
{
    m_pGuiderOneStar->SetMassChangeThresholdEnabled(m_pEnableStarMassChangeThresh->GetValue());
    m_pGuiderOneStar->SetMassChangeThreshold(m_pMassChangeThreshold->GetValue() / 100.0);
    m_pGuiderOneStar->SetSearchRegion(m_pSearchRegion->GetValue());
    GuiderConfigDialogPane::UnloadValues();
}
