/*
 * Writes a map of dark frames as consecutive 16-bit FITS images and reads them back one at a time.
 * Saving runs all images through one cfitsio status, so a single test at the end covers the whole
 * file. Loading first has the file's shape checked, then reads the images that check counted,
 * handing each to the callback as soon as it is complete, and only afterwards reports what was
 * wrong behind them. Both directions return true for failure, and only loading raises alerts.
 */
#include "core/darklib.h"

#include <climits>
#include <cmath>
#include <memory>
#include <string>

#include <fitsio.h>
#include <wx/filefn.h>
#include <wx/intl.h>

#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/host_alert.h"
#include "core/usimage.h"

namespace {

constexpr size_t MAX_NOTE = 65;

// FITS header text is printable ASCII; the limit applies to what is written.
std::string NoteText(const wxString &note)
{
    std::string out;
    for (wxUniChar c : note)
    {
        // Each input character yields exactly one output byte, so a character outside ASCII costs
        // one place of the limit, as its '?'.
        if (out.size() >= MAX_NOTE)
            break;
        unsigned v = c.GetValue();
        out += v >= 32 && v <= 126 ? static_cast<char>(v) : '?';
    }
    return out;
}

// The constant true lets a caller log the reason and return its own failure in one statement.
bool Failed(const char *file, int line, const char *reason)
{
    Debug.Write(qor::ErrorText(file, line, reason) + "\n");
    return true;
}

bool FailedWithAlert(const wxString &alert, const wxString &fileName, int line, const char *reason)
{
    qor::RaiseAlert(alert + fileName, wxICON_EXCLAMATION);
    return Failed(__FILE__, line, reason);
}

} // namespace

bool SaveDarkFrames(const std::map<int, usImage *> &darks, const wxString &fileName, const wxString &note)
{
    int status = 0;
    fitsfile *fptr = nullptr;
    if (darks.empty())
        return Failed(__FILE__, __LINE__, "no dark frames to save");
    if (FitsCreateFile(&fptr, fileName, true, &status))
        return Failed(__FILE__, __LINE__, "fits_create_file failed");

    const std::string noteText = NoteText(note);
    // The map iterates in ascending key order, which gives the file its order of durations. No
    // pointer in it may be null, as each is dereferenced unchecked.
    for (const auto &entry : darks)
    {
        const usImage &dark = *entry.second;
        long axes[2] = {dark.Size.GetWidth(), dark.Size.GetHeight()};
        // Once a call has failed cfitsio does nothing more with this status.
        fits_create_img(fptr, USHORT_IMG, 2, axes, &status);
        // Milliseconds become seconds: key 1500 is written as 1.5, and loading multiplies by 1000
        // again.
        float exposure = static_cast<float>(entry.first / 1000.0);
        fits_write_key(fptr, TFLOAT, "EXPOSURE", &exposure, "Exposure time in seconds", &status);
        if (!noteText.empty())
        {
            // cfitsio takes the value through a non-const pointer, hence a copy of the const note
            // for each image.
            std::string value = noteText;
            fits_write_key(fptr, TSTRING, "USERNOTE", value.data(), nullptr, &status);
        }
        if (dark.NPixels > 0)
            fits_write_img(fptr, TUSHORT, 1, dark.NPixels, dark.Pixels, &status);
        Debug.AddLine("saving dark frame exposure = %d", entry.first);
    }

    // Closing shares the status of the writes, so an error met while closing also makes the save
    // fail.
    FitsCloseFile(fptr, &status);
    return status != 0;
}

bool LoadDarkFrames(const std::function<void(usImage *)> &addDark, const wxString &fileName, int fallbackExposureMs)
{
    if (!wxFileExists(fileName))
        return Failed(__FILE__, __LINE__, "File does not exist");

    // The headers are checked before cfitsio reads them: it counts only the HDUs it could read,
    // and allocates for whatever sizes a header claims. The whole images before a fault are
    // loaded, as they would be one by one; then the fault is reported.
    int hdus = 0;
    FitsShape shape = CheckFitsShape(fileName, MAX_DARK_SIDE, MAX_DARK_PIXELS, hdus);
    // With not even one whole image there is nothing to load. A broken file with whole images in
    // front goes on, and its fault is reported after they are loaded.
    if (shape == FitsShape::Broken && hdus == 0)
        return FailedWithAlert(_("Error opening FITS file "), fileName, __LINE__, "error opening file");

    int status = 0;
    fitsfile *fptr = nullptr;
    if (FitsOpenDiskFile(&fptr, fileName, READONLY, &status))
        return FailedWithAlert(_("Error opening FITS file "), fileName, __LINE__, "error opening file");

    // The lambda gives every early return one common exit, so the file is closed below whichever
    // step failed.
    bool failed = [&]() {
        for (int hdu = 1; hdu <= hdus; hdu++)
        {
            // The newly opened file already stands at its first HDU, so only later ones need a
            // move.
            if (hdu > 1 && fits_movabs_hdu(fptr, hdu, nullptr, &status))
                return FailedWithAlert(_("Error reading data from "), fileName, __LINE__, "Error reading");

            int hduType = 0;
            if (fits_get_hdu_type(fptr, &hduType, &status) || hduType != IMAGE_HDU)
                return FailedWithAlert(_("FITS file is not of an image: "), fileName, __LINE__,
                                       "FITS file is not an image");

            // The sizes come from the file: refuse what would overflow or could not be meant.
            int naxis = 0;
            LONGLONG axes[2] = {0, 0};
            // The order matters: the sizes are read only once two axes are certain, and the sides
            // are bounded before they are multiplied in 64 bits. A 20000 x 20000 image passes the
            // side limit but is refused for its 400,000,000 pixels, above 268,435,456.
            bool supported = fits_get_img_dim(fptr, &naxis, &status) == 0 && naxis == 2 &&
                             fits_get_img_sizell(fptr, 2, axes, &status) == 0 && axes[0] >= 1 && axes[1] >= 1 &&
                             axes[0] <= MAX_DARK_SIDE && axes[1] <= MAX_DARK_SIDE &&
                             axes[0] * axes[1] <= MAX_DARK_PIXELS;
            if (!supported)
                return FailedWithAlert(_("Unsupported type or read error loading FITS file "), fileName, __LINE__,
                                       "unsupported type");

            auto img = std::make_unique<usImage>();
            if (img->Init(static_cast<int>(axes[0]), static_cast<int>(axes[1])))
                return FailedWithAlert(_("Memory allocation error reading FITS file "), fileName, __LINE__,
                                       "Memory Allocation failure");

            // A null value of 0 tells cfitsio not to check for undefined pixels.
            unsigned short nullValue = 0;
            int anyNull = 0;
            if (fits_read_img(fptr, TUSHORT, 1, img->NPixels, &nullValue, img->Pixels, &anyNull, &status))
                return FailedWithAlert(_("Error reading data from "), fileName, __LINE__, "Error reading");

            float exposure = 0.0f;
            // A separate status keeps a missing EXPOSURE from failing the load: an error left in
            // the shared one would stop every later cfitsio call.
            int keyStatus = 0;
            double ms = -1;
            if (fits_read_key(fptr, TFLOAT, "EXPOSURE", &exposure, nullptr, &keyStatus) == 0)
                ms = std::round(static_cast<double>(exposure) * 1000.0);
            if (!std::isfinite(ms) || ms < 0 || ms > INT_MAX)
            {
                // Missing or unusable: the exposure in use stands in.
                ms = fallbackExposureMs;
                Debug.AddLine("missing EXPOSURE value, assume %.3f", fallbackExposureMs / 1000.0);
            }
            img->ExposureMs = static_cast<int>(ms);
            Debug.AddLine("loaded dark frame exposure = %d", img->ExposureMs);
            // Ownership passes to the callback here. Until this point the unique_ptr frees the
            // image on any early return.
            addDark(img.release());
        }
        switch (shape)
        {
        case FitsShape::Sound:
            return false;
        case FitsShape::NotImage:
            return FailedWithAlert(_("FITS file is not of an image: "), fileName, __LINE__,
                                   "FITS file is not an image");
        case FitsShape::TooLarge:
            return FailedWithAlert(_("Unsupported type or read error loading FITS file "), fileName, __LINE__,
                                   "unsupported type");
        case FitsShape::Broken:
        case FitsShape::Cut:
            break;
        }
        return FailedWithAlert(_("Error reading data from "), fileName, __LINE__, "Error reading");
    }();

    // Closing gets its own status, as the shared one may already hold an error. Its result does
    // not change the outcome, since the darks have been handed over by now.
    int closeStatus = 0;
    FitsCloseFile(fptr, &closeStatus);
    return failed;
}
