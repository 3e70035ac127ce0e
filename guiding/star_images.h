// Pictures the guider keeps for later study, all in the log folder: a 60 x 60 cut-out of the
// guide star from every guided frame (as shown, in JPEG, or as raw pixels, in FITS), and the
// whole frame of each failed automatic selection, of which only the ten newest are kept.
// Nothing in the program reads them back.
#pragma once

#include <wx/bitmap.h>
#include <wx/datetime.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class usImage;

namespace starimages {

const int CUTOUT_SIZE = 60;
const int MAX_AUTOSELECT_FAILURES = 10;
extern const char *const AUTOSELECT_FAIL_PREFIX;

// "QOR_GuideStar_%j_%H%M%S" + extension (".jpg" or ".fit"), local time.
wxString StarImageName(const wxDateTime &localTime, const wxString &extension);
// "QOR2_AutoSelectFail_%Y-%m-%d_%H%M%S.fit", local time.
wxString AutoSelectFailName(const wxDateTime &localTime);
// True when `name` is a file name AutoSelectFailName makes.
bool IsAutoSelectFailName(const wxString &name);

// The corner of the 60 x 60 block around (cx, cy) moved inside a width x height area. False
// when the area is smaller than the block on either axis: there is no block to cut.
bool CutoutCorner(int width, int height, int cx, int cy, wxPoint &corner);

// The raw cut-out around the star (frame pixels) as a 16-bit FITS file; an existing file of
// that name is left alone. True on failure.
bool SaveStarFits(const usImage &frame, double starX, double starY, const wxString &path);

// The shown cut-out around the star (window pixels) of the display picture, with the lock
// cross in dotted green, as JPEG at `quality` (-1: the library's default). True on failure.
bool SaveStarJpeg(const wxBitmap &display, const wxPoint &star, const wxPoint &lock, bool lockValid, int quality,
                  const wxString &path);

// Deletes the oldest frames of failed selections in `dir` while 10 or more remain. Only
// regular files directly in that folder whose names the program makes are looked at.
void PruneAutoSelectFailures(const wxString &dir);

} // namespace starimages
