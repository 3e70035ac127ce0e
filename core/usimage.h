// The frame: a monochrome image of unsigned 16-bit pixels as a guide camera delivers it, with
// the rectangle of valid data, brightness statistics and the exposure facts.
#pragma once

#include <cstdint>
#include <ctime>

#include <fitsio.h> // fitsfile is an anonymous struct there, so it cannot be declared ahead
#include <wx/gdicmn.h>
#include <wx/string.h>

class wxImage;

class usImage
{
public:
    // Row-major, null when empty. Owned by the image (malloc'd); hand arrays between frames only
    // through SwapImageData.
    unsigned short *Pixels;
    wxSize Size;
    wxRect Subframe; // empty (all 0) for a full frame
    int NPixels;
    int Min;
    int Max;
    int FiltMin;
    int FiltMax;
    int64_t StartTime; // seconds since 1970-01-01 UTC, 0 when unknown
    int ExposureMs;
    int StackCount;

    usImage();
    ~usImage();
    usImage(const usImage &) = delete;
    usImage &operator=(const usImage &) = delete;

    // True on failure (negative or overflowing size, no memory): the image is then empty.
    // A new array is not cleared; an array of unchanged pixel count is kept as it is.
    bool Init(int width, int height);
    bool Init(const wxSize &size) { return Init(size.GetWidth(), size.GetHeight()); }
    bool CopyFrom(const usImage &src);
    void CalcStats();
    bool CopyToImage(wxImage **img, int blevel, int wlevel, double power) const;
    // The display byte of every pixel value under those levels, as CopyToImage renders it. Kept
    // per thread and built again only when the levels change; valid until the next call.
    static const unsigned char *DisplayTable(int blevel, int wlevel, double power);
    // `*img` when it is an image of w x h (its pixels as they are), else a new one of that size
    // in its place, the old one deleted: what a rendering into `*img` writes over.
    static wxImage &ImageOfSize(wxImage **img, int w, int h);
    bool CopyFromImage(const wxImage &img);
    bool Rotate(double theta, bool mirror = false);
    void SwapImageData(usImage &other);
    void InitImgStartTime();
    wxString GetImgStartTime() const;

    bool Save(const wxString &fname, const wxString &hdrNote = wxEmptyString) const;
    bool Load(const wxString &fname);

    unsigned short &Pixel(int x, int y) { return Pixels[y * Size.GetWidth() + x]; }
    unsigned short Pixel(int x, int y) const { return Pixels[y * Size.GetWidth() + x]; }

    // The rectangle statistics and filters work on: the subframe clipped to the frame, or the
    // whole frame when there is no subframe (or it lies wholly outside the frame).
    wxRect DataRect() const;
};

namespace qor {
// For tests: the next `count` pixel allocations fail as if memory had run out.
void FailNextPixelAllocations(int count);
} // namespace qor

// Every FITS file of the program is created and opened through these two, which hand the
// name to cfitsio literally (no extended file-name syntax). Creating writes to a temporary
// file of the safe writer (core/safe_file.h) beside the target; FitsCloseFile syncs it and
// renames it over the target only when all went well, so a failed save never destroys the
// old file.
int FitsCreateFile(fitsfile **fptr, const wxString &filename, bool clobber, int *status);
int FitsOpenDiskFile(fitsfile **fptr, const wxString &filename, int iomode, int *status);
// What a look at a FITS file's headers finds, before cfitsio reads them: cfitsio believes the
// sizes a header claims (a table's column count, say) and allocates for them, and counts only
// the HDUs it could read. The file is read in 2,880-byte blocks, a bounded number of header
// blocks and HDUs. `hdus` is the count of whole image HDUs within the limits before the first
// fault (all of them when the file is sound); no HDU after a fault is to be read.
enum class FitsShape
{
    Sound,
    Broken,   // a header that cannot be read: not FITS, a bad key, too many header blocks or HDUs
    Cut,      // the file ends inside an HDU, or its length is not a whole number of blocks
    NotImage, // an extension other than an image
    TooLarge, // an axis longer than `maxSide`, or more than `maxPixels` pixels in one image
};
FitsShape CheckFitsShape(const wxString &filename, long long maxSide, long long maxPixels, int &hdus);

// Closes a file from either helper; for a created file, commits it when *status is 0 and
// discards the temporary file otherwise.
int FitsCloseFile(fitsfile *fptr, int *status);
