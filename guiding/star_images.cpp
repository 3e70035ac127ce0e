/*
 * Cuts fixed-size squares around the guide star out of a frame or the displayed bitmap, writes
 * them as FITS or JPEG, and names and thins out the saved frames of failed selections. Both savers
 * get their block from CutoutCorner, so near an edge the block shifts inwards instead of
 * shrinking, and both return true on failure. AutoSelectFailName and IsAutoSelectFailName must
 * change together, because PruneAutoSelectFailures deletes only names that the second one accepts.
 */
#include "guiding/star_images.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>

#include "core/clock.h"
#include "core/debuglog.h"
#include "core/usimage.h"

namespace starimages {

const char *const AUTOSELECT_FAIL_PREFIX = "QOR2_AutoSelectFail_";

wxString StarImageName(const wxDateTime &localTime, const wxString &extension)
{
    return "QOR_GuideStar" + localTime.Format("_%j_%H%M%S") + extension;
}

wxString AutoSelectFailName(const wxDateTime &localTime)
{
    // The fields run from year to second at fixed width, so sorting the names as text also sorts
    // them by stamp. PruneAutoSelectFailures depends on this.
    return AUTOSELECT_FAIL_PREFIX + localTime.Format("%Y-%m-%d_%H%M%S.fit");
}

bool IsAutoSelectFailName(const wxString &name)
{
    // The prefix, "YYYY-MM-DD_HHMMSS" and ".fit".
    static const char pattern[] = "dddd-dd-dd_dddddd";
    wxString prefix(AUTOSELECT_FAIL_PREFIX);
    // Leaves out the terminating null: the pattern is 17 characters, so a full name has 20 + 17 +
    // 4 = 41.
    const size_t stampLength = sizeof(pattern) - 1;
    // The exact length keeps the indexing below in range and stops prefix, stamp and extension
    // from overlapping. The stamp is then matched by shape, not as a calendar date.
    if (name.length() != prefix.length() + stampLength + 4 || !name.StartsWith(prefix) || !name.EndsWith(".fit"))
        return false;
    for (size_t i = 0; i < stampLength; ++i)
    {
        wxUniChar c = name[prefix.length() + i];
        if (pattern[i] == 'd' ? !(c >= '0' && c <= '9') : c != pattern[i])
            return false;
    }
    return true;
}

bool CutoutCorner(int width, int height, int cx, int cy, wxPoint &corner)
{
    // Must come before the clamps: std::clamp needs its lower bound not to exceed its upper one.
    if (width < CUTOUT_SIZE || height < CUTOUT_SIZE)
        return false;
    // Away from the edges the star lands at offset 30 of the block. In a 640 pixel wide area, cx =
    // 10 gives -20, clamped to 0, and cx = 630 gives 600, clamped to 580.
    corner.x = std::clamp(cx - CUTOUT_SIZE / 2, 0, width - CUTOUT_SIZE);
    corner.y = std::clamp(cy - CUTOUT_SIZE / 2, 0, height - CUTOUT_SIZE);
    return true;
}

bool SaveStarFits(const usImage &frame, double starX, double starY, const wxString &path)
{
    wxPoint corner;
    if (!frame.Pixels ||
        !CutoutCorner(frame.Size.GetWidth(), frame.Size.GetHeight(), int(floor(starX + 0.5)), int(floor(starY + 0.5)),
                      corner))
    {
        Debug.AddLine("star image skipped: the frame is smaller than the cut-out");
        return true;
    }

    std::vector<unsigned short> block(CUTOUT_SIZE * CUTOUT_SIZE);
    for (int row = 0; row < CUTOUT_SIZE; ++row)
    {
        // Rows of the frame are a full frame width apart, while those of the block are packed, as
        // the single write of all pixels below expects.
        const unsigned short *src = &frame.Pixels[(corner.y + row) * frame.Size.GetWidth() + corner.x];
        std::copy(src, src + CUTOUT_SIZE, &block[row * CUTOUT_SIZE]);
    }

    // CFITSIO calls do nothing once status is nonzero, so the first error is carried through the
    // header and pixel writes and tested once at the end.
    int status = 0;
    fitsfile *fptr = nullptr;
    if (FitsCreateFile(&fptr, path, false, &status))
        return true;

    long axes[2] = {CUTOUT_SIZE, CUTOUT_SIZE};
    // USHORT_IMG stores signed 16-bit values with an offset of 32768, which keeps the whole range
    // 0 to 65535.
    fits_create_img(fptr, USHORT_IMG, 2, axes, &status);

    wxDateTime utc(wxLongLong(qor::Clock().WallMs()));
    std::string date = utc.Format("%Y-%m-%dT%H:%M:%S", wxDateTime::UTC).ToStdString();
    fits_write_key(fptr, TSTRING, "DATE", date.data(), "UTC date that FITS file was created", &status);
    std::string dateObs = frame.GetImgStartTime().ToStdString();
    fits_write_key(fptr, TSTRING, "DATE-OBS", dateObs.data(), "YYYY-MM-DDThh:mm:ss observation start, UT", &status);
    float exposure = frame.ExposureMs / 1000.0f;
    fits_write_key(fptr, TFLOAT, "EXPOSURE", &exposure, "Exposure time [s]", &status);
    unsigned int binning = 1;
    fits_write_key(fptr, TUINT, "XBINNING", &binning, "Camera binning mode", &status);
    fits_write_key(fptr, TUINT, "YBINNING", &binning, "Camera binning mode", &status);
    // The zero-based corner lets a reader map back to the frame: block column 30 with XORGSUB 200
    // is frame column 230.
    int left = corner.x, top = corner.y;
    fits_write_key(fptr, TINT, "XORGSUB", &left, "Subframe x position in binned pixels", &status);
    fits_write_key(fptr, TINT, "YORGSUB", &top, "Subframe y position in binned pixels", &status);
    // CFITSIO counts pixels from 1, hence the first element.
    fits_write_img(fptr, TUSHORT, 1, CUTOUT_SIZE * CUTOUT_SIZE, block.data(), &status);

    FitsCloseFile(fptr, &status);
    return status != 0;
}

bool SaveStarJpeg(const wxBitmap &display, const wxPoint &star, const wxPoint &lock, bool lockValid, int quality,
                  const wxString &path)
{
    wxPoint corner;
    if (!display.IsOk() || !CutoutCorner(display.GetWidth(), display.GetHeight(), star.x, star.y, corner))
        return true;

    wxBitmap cut(CUTOUT_SIZE, CUTOUT_SIZE);
    {
        wxMemoryDC src;
        src.SelectObjectAsSource(display);
        wxMemoryDC dst(cut);
        dst.Blit(0, 0, CUTOUT_SIZE, CUTOUT_SIZE, &src, corner.x, corner.y);
        if (lockValid)
        {
            // The cross the window shows while guiding, drawn only into the picture.
            dst.SetPen(wxPen(wxColour(0, 255, 0), 1, wxPENSTYLE_DOT));
            // Moves the lock position from window to cut-out coordinates: lock.x 235 with corner.x
            // 200 draws at 35. A line that falls outside the block is clipped away.
            int ly = lock.y - corner.y, lx = lock.x - corner.x;
            dst.DrawLine(0, ly, CUTOUT_SIZE, ly);
            dst.DrawLine(lx, 0, lx, CUTOUT_SIZE);
        }
        // The bitmap has to be released from the device context before it is converted to an
        // image.
        dst.SelectObject(wxNullBitmap);
    }

    wxImage img = cut.ConvertToImage();
    if (quality >= 0)
        img.SetOption(wxIMAGE_OPTION_QUALITY, quality);
    // SaveFile returns true on success, the opposite of this function. It needs the JPEG handler
    // to be registered with wxImage.
    return !img.SaveFile(path, wxBITMAP_TYPE_JPEG);
}

void PruneAutoSelectFailures(const wxString &dir)
{
    wxDir folder(dir);
    if (!folder.IsOpened())
        return;

    std::vector<wxString> names;
    wxString name;
    for (bool more = folder.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more;
         more = folder.GetNext(&name))
    {
        if (!IsAutoSelectFailName(name))
            continue;
        wxString full = wxFileName(dir, name).GetFullPath();
        // A link or anything but a plain file is not ours to delete.
        struct stat st;
        if (lstat(full.fn_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.push_back(full);
    }

    std::sort(names.begin(), names.end());
    size_t first = 0;
    // Stops at nine, leaving room for the frame about to be added: of 12 files the 3 oldest go. A
    // file that cannot be deleted is still counted as gone, so the loop ends.
    while (names.size() - first >= size_t(MAX_AUTOSELECT_FAILURES))
    {
        if (!wxRemoveFile(names[first]))
            Debug.AddLine("could not delete %s", names[first]);
        ++first;
    }
}

} // namespace starimages
