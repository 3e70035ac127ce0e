// The lock position: setting and checking it, moving it for a dither (and the fast return of
// the star that follows), letting it drift for a moving target, and the bookmarks.
#include <algorithm>
#include <cmath>

#include <wx/intl.h>

#include "core/clock.h"
#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/guidinglog.h"
#include "guiding/guider.h"
#include "mounts/mount.h"

namespace {

void LogError(int line, const char *reason)
{
    Debug.AddLine("%s", qor::ErrorText("guider", line, reason));
}

// Checked besides IsValid, since a point marked valid can still hold NaN or infinity.
bool IsFinite(const Point &p)
{
    return std::isfinite(p.X) && std::isfinite(p.Y);
}

// Two bookmarks this close on both axes are one.
const double BOOKMARK_RADIUS = 6.0;

// Tests a box, not a circle: an offset of (6, 6) still matches although it is about 8.5 away,
// while (6.1, 0) does not.
bool SameBookmark(const wxRealPoint &a, double x, double y)
{
    return fabs(a.x - x) <= BOOKMARK_RADIUS && fabs(a.y - y) <= BOOKMARK_RADIUS;
}

} // namespace

// Position and time are taken together, because PositionAt measures the drift from this pair.
void ShiftPoint::SetOrigin(const Point &p)
{
    x0 = p.X;
    y0 = p.Y;
    t0 = qor::SteadyMs();
}

// Computes from the origin instead of adding to the last result, so uneven frame intervals and
// rounding do not build up. With x0 = 100 and a rate of 0.01 px/s, 60000 ms later gives x = 100.6.
Point ShiftPoint::PositionAt(int64_t nowMs) const
{
    double dt = double(nowMs - t0) / 1000.0;
    return Point(x0 + cameraRate.X * dt, y0 + cameraRate.Y * dt);
}

// ---------------------------------------------------------------------------------------
// The lock position

bool Guider::SetLockPosition(const Point &position)
{
    // True means failure here, and a refused position leaves the old lock as it was. The bounds
    // below come from the current image, so one must be loaded.
    if (!position.IsValid())
    {
        LogError(550, "Point is not valid");
        return true;
    }

    Debug.AddLine("setting lock position to (%.2f, %.2f)", position.X, position.Y);

    // Written so that a position that is not a number fails too.
    if (!(position.X >= 0.0 && position.X < m_pCurrentImage->Size.GetWidth()))
    {
        LogError(559, "invalid x value");
        return true;
    }
    if (!(position.Y >= 0.0 && position.Y < m_pCurrentImage->Size.GetHeight()))
    {
        LogError(564, "invalid y value");
        return true;
    }

    // `lock` refers to the stored position itself, so the comparison has to come before SetXY
    // overwrites it.
    const Point &lock = m_lockPosition.position;
    bool changed = !lock.IsValid() || lock.X != position.X || lock.Y != position.Y;

    m_lockPosition.position.SetXY(position.X, position.Y);
    // The origin restarts even when the position is unchanged. With the old origin kept, the next
    // ShiftLockPos would overwrite the new position with one drifted from the old place.
    m_lockPosition.SetOrigin(position);

    if (changed)
    {
        guiderlinks::Server().NotifyLockPositionSet(position);
        if (m_state == STATE_GUIDING)
            GuideLog.InfoSetLockPosition(position);
        guiderlinks::Frame().UpdateNudgeLockControls();
    }
    return false;
}

// The shift origin and rate stay as they are; ShiftLockPos leaves an invalid position alone until
// SetLockPosition supplies a new one with a fresh origin.
void Guider::InvalidateLockPosition()
{
    m_lockPosition.position.Invalidate();
    guiderlinks::Server().NotifyLockPositionLost();
    guiderlinks::Frame().UpdateNudgeLockControls();
}

bool Guider::SetLockPositionToStarAt(const Point &position)
{
    if (RefuseSelectionWhileCalibrating("SetLockPositionToStarAt"))
        return true;
    if (SetCurrentPosition(m_pCurrentImage, position))
        return true;
    if (!CurrentPosition().IsValid())
        return true;
    // The lock goes to the star position that SetCurrentPosition found, not to the point passed
    // in.
    return SetLockPosition(CurrentPosition());
}

// The delta is in mount axes and is turned into camera pixels before it is added to the lock.
// MOVE_LOCK_REJECTED means only that the target is not a valid lock position; the lock has not
// moved then, and neither the average distance nor the recentring state has changed.
MoveLockResult Guider::MoveLockPosition(const Point &mountDelta)
{
    if (!mountDelta.IsValid() || !IsFinite(mountDelta))
    {
        LogError(606, "Point is not valid");
        return MOVE_LOCK_ERROR;
    }
    if (!pMount || !pMount->IsCalibrated())
    {
        LogError(611, "No mount");
        return MOVE_LOCK_ERROR;
    }

    Point cameraDelta;
    if (pMount->MountToCamera(mountDelta, cameraDelta))
    {
        LogError(618, "Transform failed");
        return MOVE_LOCK_ERROR;
    }

    if (!LockPosition().IsValid())
    {
        LogError(__LINE__, "no lock position to move");
        return MOVE_LOCK_ERROR;
    }
    Point newLock = LockPosition() + cameraDelta;
    if (!IsValidLockPosition(newLock))
        return MOVE_LOCK_REJECTED;

    if (SetLockPosition(newLock))
    {
        LogError(630, "SetLockPosition failed");
        return MOVE_LOCK_ERROR;
    }

    // Settling sees the jump at once.
    m_avgDistance += cameraDelta.Distance();
    PublishSnapshot();

    if (GetFastRecenterEnabled())
    {
        // The distance left is kept as magnitudes, with the signs held apart in
        // m_ditherRecenterDir and pointing against the dither. For a delta of (3, -4) and a
        // maximum move of 2.5, remaining is (3, 4), length 5, the direction (-1, 1), f 0.5 and the
        // step (1.5, 2): a move of maximum length along the same line.
        Point remaining(fabs(mountDelta.X), fabs(mountDelta.Y));
        double length = remaining.Distance();
        // A dither by nothing has nothing to return; the step would be 0 / 0.
        if (length > 0.0)
        {
            m_ditherRecenterRemaining = remaining;
            m_ditherRecenterDir.x = mountDelta.X < 0.0 ? 1 : -1;
            m_ditherRecenterDir.y = mountDelta.Y < 0.0 ? 1 : -1;
            double f = GetMaxMovePixels() / length;
            m_ditherRecenterStep = Point(remaining.X * f, remaining.Y * f);
        }
    }

    return MOVE_LOCK_OK;
}

// ---------------------------------------------------------------------------------------
// The shift

void Guider::EnableLockPosShift(bool enable)
{
    // Enabling twice must not restart the origin, so a repeated call ends here.
    if (enable == m_lockPosShift.shiftEnabled)
        return;

    Debug.AddLine("EnableLockPosShift: enable = %d", enable);
    m_lockPosShift.shiftEnabled = enable;

    // Time that passed while the shift was off must not count. At 0.01 px/s, an origin ten minutes
    // old would make the lock jump 6 pixels at once.
    if (enable && LockPosition().IsValid())
        m_lockPosition.SetOrigin(LockPosition());

    if (m_state == STATE_CALIBRATED || m_state == STATE_GUIDING)
        GuideLog.InfoLockShift(m_lockPosShift.shiftEnabled, m_lockPosShift.shiftRate, m_lockPosShift.shiftUnits,
                               m_lockPosShift.shiftIsMountCoords, m_lockPosition.cameraRate);

    guiderlinks::Frame().UpdateCometToolControls();
}

// An invalid rate is accepted and means no shift; only a valid one with non-finite values is
// refused, with true. Before calibration the rate is just stored, as the camera-space rate is
// worked out only in the calibrated and guiding states.
bool Guider::SetLockPosShiftRate(const Point &rate, int units, bool isMountCoords)
{
    // A rate that is not a number would carry the lock position off to infinity.
    if (rate.IsValid() && !IsFinite(rate))
    {
        Debug.AddLine("%s", qor::ErrorText("guider", __LINE__, "lock shift rate is not finite"));
        return true;
    }

    Debug.AddLine("SetLockPosShiftRate: rate = %.2f,%.2f units = %d isMountCoords = %d", rate.X, rate.Y, units,
                  isMountCoords);
    m_lockPosShift.shiftRate = rate;
    m_lockPosShift.shiftUnits = units;
    m_lockPosShift.shiftIsMountCoords = isMountCoords;

    guiderlinks::Frame().UpdateCometToolControls();

    if (m_state == STATE_CALIBRATED || m_state == STATE_GUIDING)
    {
        UpdateLockPosShiftCameraCoords();
        if (m_lockPosShift.shiftEnabled)
            GuideLog.InfoLockShift(m_lockPosShift.shiftEnabled, m_lockPosShift.shiftRate, m_lockPosShift.shiftUnits,
                                   m_lockPosShift.shiftIsMountCoords, m_lockPosition.cameraRate);
    }
    return false;
}

void Guider::UpdateLockPosShiftCameraCoords()
{
    const Point &shiftRate = m_lockPosShift.shiftRate;
    if (!shiftRate.IsValid())
    {
        Debug.AddLine("UpdateLockPosShiftCameraCoords: no shift rate set");
        m_lockPosition.cameraRate.Invalidate();
        return;
    }

    Point rate;
    if (m_lockPosShift.shiftIsMountCoords)
    {
        Debug.AddLine("UpdateLockPosShiftCameraCoords: shift rate mount coords = %.2f,%.2f", shiftRate.X, shiftRate.Y);
        // The secondary mount comes first because the primary may be a step guider, whose axes are
        // not RA and Dec.
        Mount *converter = pSecondaryMount ? pSecondaryMount : pMount;
        // Without a telescope to turn RA and Dec into camera axes there is no shift: the
        // rate cannot be taken along x and y instead.
        if (!converter || converter->IsStepGuider() || converter->MountToCamera(shiftRate, rate))
        {
            Debug.AddLine("UpdateLockPosShiftCameraCoords: no mount to convert the shift rate, no shift");
            m_lockPosition.cameraRate.Invalidate();
            return;
        }
    }
    else
        rate = shiftRate;

    bool arcsec = m_lockPosShift.shiftUnits == LockPosShiftParams::UNITS_ARCSEC;
    Debug.AddLine("UpdateLockPosShiftCameraCoords: shift rate camera coords = %.2f,%.2f %s/hr", rate.X, rate.Y,
                  arcsec ? "arcsec" : "pixels");

    // Rates are given per hour and stored in pixels per second. At 2 arcsec per pixel, 36
    // arcsec/hr becomes 18 px/hr and then 0.005 px/s.
    if (arcsec)
        rate /= guiderlinks::Frame().PixelScale();
    rate /= 3600.0;
    Debug.AddLine("UpdateLockPosShiftCameraCoords: shift rate %.2g,%.2g px/sec", rate.X, rate.Y);

    m_lockPosition.cameraRate = rate;
    // The new rate applies from now on. With the old origin, a change from 0.01 to 0.05 px/s after
    // 100 s would turn a drift of 1 pixel into 5.
    if (LockPosition().IsValid())
        m_lockPosition.SetOrigin(LockPosition());
}

// Returns true when the lock is no longer at a valid position, which is checked even if no rate is
// set. It writes the position directly instead of calling SetLockPosition, so the origin stays in
// place and drifting sends no lock-position notification.
bool Guider::ShiftLockPos()
{
    if (LockPosition().IsValid() && m_lockPosition.cameraRate.IsValid())
    {
        Point p = m_lockPosition.PositionAt(qor::SteadyMs());
        m_lockPosition.position.SetXY(p.X, p.Y);
    }
    bool valid = IsValidLockPosition(LockPosition());
    Debug.AddLine("ShiftLockPos: new pos = %.2f, %.2f valid=%d", LockPosition().X, LockPosition().Y, valid);
    return !valid;
}

// ---------------------------------------------------------------------------------------
// Bookmarks

namespace {

// Removes the first bookmark at (x, y); false when there is none.
bool RemoveBookmark(std::vector<wxRealPoint> &bookmarks, double x, double y)
{
    auto it = std::find_if(bookmarks.begin(), bookmarks.end(),
                           [&](const wxRealPoint &b) { return SameBookmark(b, x, y); });
    if (it == bookmarks.end())
        return false;
    bookmarks.erase(it);
    return true;
}

void AddBookmark(std::vector<wxRealPoint> &bookmarks, const Point &p)
{
    // A nearby bookmark is replaced, not kept beside the new one, and the new one goes to the end
    // of the list.
    RemoveBookmark(bookmarks, p.X, p.Y);
    bookmarks.emplace_back(p.X, p.Y);
}

} // namespace

void Guider::AddBookmarkAt(const Point &p)
{
    // Without a lock position or a current star the point is invalid, and the bookmark commands do
    // nothing.
    if (!p.IsValid())
        return;
    AddBookmark(m_bookmarks, p);
    if (m_showBookmarks)
        Refresh();
}

void Guider::BookmarkLockPosition()
{
    AddBookmarkAt(LockPosition());
}

void Guider::BookmarkCurPosition()
{
    AddBookmarkAt(CurrentPosition());
}

void Guider::ToggleBookmark(double x, double y)
{
    // A point within the radius of a bookmark removes that one and adds nothing; otherwise the
    // exact point is added.
    if (!RemoveBookmark(m_bookmarks, x, y))
        m_bookmarks.emplace_back(x, y);
}

void Guider::DeleteAllBookmarks()
{
    // Nothing to delete, so the user is not asked.
    if (m_bookmarks.empty())
        return;
    if (!guiderlinks::Frame().Confirm(_("Are you sure you want to delete all Bookmarks?"), "/delete_all_bookmarks_ok",
                                      _("Confirm")))
        return;
    m_bookmarks.clear();
    if (m_showBookmarks)
        Refresh();
}

void Guider::SetBookmarksShown(bool show)
{
    // Compared before the flag is overwritten; a redraw is needed only if the flag changed and
    // there are bookmarks to show or hide.
    bool changed = show != m_showBookmarks;
    m_showBookmarks = show;
    if (changed && !m_bookmarks.empty())
        Refresh();
}

void Guider::ToggleShowBookmarks()
{
    SetBookmarksShown(!m_showBookmarks);
}
