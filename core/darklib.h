// The dark-library file: all master darks of a profile, one FITS image per exposure duration,
// in ascending duration.
#pragma once

#include <functional>
#include <map>

#include <wx/string.h>

class usImage;

// The longest frame side and the most pixels a dark read from a file may have.
constexpr int MAX_DARK_SIDE = 65535;
constexpr long long MAX_DARK_PIXELS = 1LL << 28;

// Writes every dark (keyed by exposure in ms) to `fileName`, replacing the file only when all
// was written. The note goes into each image as USERNOTE (printable ASCII, at most 65
// characters). True on failure; the old file is then unchanged.
bool SaveDarkFrames(const std::map<int, usImage *> &darks, const wxString &fileName, const wxString &note);

// Reads every dark of the file and hands each, owned, to `addDark` (the camera's add
// operation). A dark without EXPOSURE gets `fallbackExposureMs`. True on failure: the darks
// read before it have been handed over, and an alert naming the file has been raised (none
// for a missing file).
bool LoadDarkFrames(const std::function<void(usImage *)> &addDark, const wxString &fileName,
                    int fallbackExposureMs);
