// FITS input and output of frames, and the two helpers every FITS file of the program goes
// through.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <unordered_map>

#include <fitsio.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/host_alert.h"
#include "core/numfmt.h"
#include "core/safe_file.h"
#include "core/usimage.h"

namespace {

// Frames larger than this are refused before anything is allocated (a 16k x 16k sensor fits).
constexpr long long MAX_LOAD_PIXELS = 1LL << 28;

struct PendingFile
{
    std::unique_ptr<qor::SafeSave> save;
    bool clobber;
};

std::mutex s_pendingLock;
std::unordered_map<fitsfile *, PendingFile> s_pending;

// cfitsio gets absolute names only, so a leading "-" or "!" cannot mean anything to it.
std::string LibraryPath(const wxString &filename)
{
    wxFileName fn(filename);
    fn.MakeAbsolute();
    return std::string(fn.GetFullPath().fn_str());
}

bool PathExists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// FITS header text is printable ASCII.
std::string HeaderText(const wxString &text)
{
    std::string out;
    for (wxUniChar c : text)
    {
        unsigned v = c.GetValue();
        out += v >= 32 && v <= 126 ? static_cast<char>(v) : '?';
    }
    return out;
}

// Integer keys are read as text and parsed here: cfitsio's own integer read aborts the whole
// process (a fortified string copy) on a value of 29 digits or more, and header values come
// from any program. False when the key is missing or holds no integer that fits a long.
bool ReadIntegerKey(fitsfile *fptr, const char *key, long &out)
{
    char value[FLEN_VALUE] = "";
    char comment[FLEN_COMMENT] = "";
    int status = 0;
    if (fits_read_keyword(fptr, key, value, comment, &status))
        return false;
    return qor::ParseLong(std::string_view(value, strnlen(value, sizeof(value))), out);
}

bool LoadFailed(const wxString &alert, const wxString &fname, int line, const char *reason)
{
    qor::RaiseAlert(alert + fname, wxICON_EXCLAMATION);
    // Load's lines carry fixed source positions that people search the log for.
    Debug.Write(qor::ErrorText("usImage", line, reason) + "\n");
    return true;
}

} // namespace

int FitsCreateFile(fitsfile **fptr, const wxString &filename, bool clobber, int *status)
{
    *fptr = nullptr;
    if (*status > 0)
        return *status;

    std::string target = LibraryPath(filename);
    if (target.empty() || (!clobber && PathExists(target)))
        return *status = FILE_NOT_CREATED;

    // cfitsio creates only files that do not exist yet, so it gets a free name beside the
    // target and the save holds the file once it is there.
    PendingFile p{std::make_unique<qor::SafeSave>(target), clobber};
    if (p.save->ReserveName())
        return *status = FILE_NOT_CREATED;
    if (fits_create_diskfile(fptr, p.save->TempPath().c_str(), status))
    {
        *fptr = nullptr;
        return *status;
    }
    if (p.save->Adopt())
    {
        int closeStatus = 0;
        fits_close_file(*fptr, &closeStatus);
        *fptr = nullptr;
        return *status = FILE_NOT_CREATED;
    }
    std::lock_guard<std::mutex> lk(s_pendingLock);
    s_pending[*fptr] = std::move(p);
    return *status;
}

int FitsOpenDiskFile(fitsfile **fptr, const wxString &filename, int iomode, int *status)
{
    *fptr = nullptr;
    if (*status > 0)
        return *status;
    std::string path = LibraryPath(filename);
    if (path.empty())
        return *status = FILE_NOT_OPENED;
    if (fits_open_diskfile(fptr, path.c_str(), iomode, status))
        *fptr = nullptr;
    return *status;
}

int FitsCloseFile(fitsfile *fptr, int *status)
{
    if (!fptr)
        return *status;

    PendingFile p;
    bool created = false;
    {
        std::lock_guard<std::mutex> lk(s_pendingLock);
        auto it = s_pending.find(fptr);
        if (it != s_pending.end())
        {
            p = std::move(it->second);
            s_pending.erase(it);
            created = true;
        }
    }

    int closeStatus = 0;
    fits_close_file(fptr, &closeStatus);
    if (*status <= 0 && closeStatus > 0)
        *status = closeStatus;

    if (created)
    {
        // Synced and renamed into place only when all went well; the temporary file goes
        // otherwise, and with it the save.
        if (*status <= 0 && p.save->Commit(p.clobber))
            *status = FILE_NOT_CREATED;
        p.save.reset();
    }
    return *status;
}

bool usImage::Save(const wxString &fname, const wxString &hdrNote) const
{
    int status = 0;
    fitsfile *fptr = nullptr;
    if (FitsCreateFile(&fptr, fname, true, &status))
        return true;

    long axes[2] = {Size.GetWidth(), Size.GetHeight()};
    fits_create_img(fptr, USHORT_IMG, 2, axes, &status);

    float exposure = ExposureMs / 1000.0f;
    fits_write_key(fptr, TFLOAT, "EXPOSURE", &exposure, "Exposure time in seconds", &status);
    if (StackCount > 1)
    {
        unsigned int count = static_cast<unsigned int>(StackCount);
        fits_write_key(fptr, TUINT, "STACKCNT", &count, "Stacked frame count", &status);
    }
    if (!hdrNote.empty())
    {
        std::string note = HeaderText(hdrNote);
        fits_write_key(fptr, TSTRING, "USERNOTE", note.data(), nullptr, &status);
    }

    if (NPixels > 0)
        fits_write_img(fptr, TUSHORT, 1, NPixels, Pixels, &status);

    FitsCloseFile(fptr, &status);
    return status != 0;
}

bool usImage::Load(const wxString &fname)
{
    if (!wxFileExists(fname))
        return LoadFailed(_("File does not exist - cannot load "), fname, 354, "File does not exist");

    int status = 0;
    fitsfile *fptr = nullptr;
    if (FitsOpenDiskFile(&fptr, fname, READONLY, &status))
        return LoadFailed(_("Error opening FITS file "), fname, 409, "error opening file");

    bool failed = [&]() {
        int hduType = 0;
        if (fits_get_hdu_type(fptr, &hduType, &status) || hduType != IMAGE_HDU)
            return LoadFailed(_("FITS file is not of an image: "), fname, 365, "Fits file is not an image");

        // One two-axis image of a size we are willing to allocate; the sizes come from outside.
        int hdus = 0, naxis = 0;
        LONGLONG axes[2] = {0, 0};
        bool supported = fits_get_num_hdus(fptr, &hdus, &status) == 0 && hdus == 1 &&
                         fits_get_img_dim(fptr, &naxis, &status) == 0 && naxis == 2 &&
                         fits_get_img_sizell(fptr, 2, axes, &status) == 0 && axes[0] >= 1 && axes[1] >= 1 &&
                         axes[0] <= MAX_LOAD_PIXELS && axes[1] <= MAX_LOAD_PIXELS &&
                         axes[0] * axes[1] <= MAX_LOAD_PIXELS;
        if (!supported)
            return LoadFailed(_("Unsupported type or read error loading FITS file "), fname, 377,
                              "unsupported type");

        if (Init(static_cast<int>(axes[0]), static_cast<int>(axes[1])))
            return LoadFailed(_("Memory allocation error loading FITS file "), fname, 382,
                              "Memory Allocation failure");

        unsigned short nullValue = 0;
        int anyNull = 0;
        if (fits_read_img(fptr, TUSHORT, 1, NPixels, &nullValue, Pixels, &anyNull, &status))
            return LoadFailed(_("Error reading data from FITS file "), fname, 387, "Error reading");

        // The key is single precision (0.01 s is 0.00999999977 s): round to whole milliseconds.
        float exposure = 0.0f;
        int keyStatus = 0;
        if (fits_read_key(fptr, TFLOAT, "EXPOSURE", &exposure, nullptr, &keyStatus) == 0)
        {
            double ms = std::round(static_cast<double>(exposure) * 1000.0);
            if (std::isfinite(ms) && ms >= 0.0 && ms <= INT_MAX)
                ExposureMs = static_cast<int>(ms);
        }
        long stack = 0;
        if (ReadIntegerKey(fptr, "STACKCNT", stack) && stack >= 1 && stack <= INT_MAX)
            StackCount = static_cast<int>(stack);
        return false;
    }();

    int closeStatus = 0;
    FitsCloseFile(fptr, &closeStatus);
    return failed;
}
