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
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <unordered_map>
#include <vector>
#include <fcntl.h>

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

constexpr size_t FITS_BLOCK = 2880;
constexpr size_t FITS_CARD = 80;
constexpr int MAX_HEADER_BLOCKS = 256; // 9,216 cards; the program writes one block
constexpr int MAX_HDUS = 1024;
constexpr int MAX_AXES = 999;

// The header of one HDU, as far as its layout goes.
struct HduHeader
{
    bool extension = false;
    std::string xtension;
    long bitpix = 0;
    long naxis = -1;
    std::vector<long> axes;
    long pcount = 0;
    long gcount = 1;
    bool ended = false;
};

std::string Trimmed(std::string_view text)
{
    size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos)
        return std::string();
    size_t e = text.find_last_not_of(' ');
    return std::string(text.substr(b, e - b + 1));
}

// The value of a card "KEYWORD = value / comment"; false when the card holds no value.
bool CardValue(std::string_view card, std::string &value)
{
    if (card.size() < 10 || card.substr(8, 2) != "= ")
        return false;
    std::string_view rest = card.substr(10);
    std::string v = Trimmed(rest);
    if (!v.empty() && v[0] == '\'')
    {
        size_t close = v.find('\'', 1);
        value = close == std::string::npos ? v.substr(1) : v.substr(1, close - 1);
        value = Trimmed(value);
        return true;
    }
    size_t slash = v.find('/');
    value = Trimmed(slash == std::string::npos ? std::string_view(v) : std::string_view(v).substr(0, slash));
    return true;
}

bool IntegerCard(std::string_view card, long &out)
{
    std::string value;
    return CardValue(card, value) && qor::ParseLong(value, out);
}

// Reads one card into the header; false when a layout key is missing its value or out of order.
bool TakeCard(std::string_view card, size_t index, HduHeader &h)
{
    std::string key = Trimmed(card.substr(0, 8));
    if (index == 0)
    {
        std::string value;
        if (key == "SIMPLE" && !h.extension)
            return CardValue(card, value) && value == "T";
        if (key == "XTENSION" && h.extension)
            return CardValue(card, h.xtension);
        return false;
    }
    if (key == "END")
    {
        h.ended = true;
        return true;
    }
    if (key == "BITPIX")
        return IntegerCard(card, h.bitpix);
    if (key == "NAXIS")
        return IntegerCard(card, h.naxis) && h.naxis >= 0 && h.naxis <= MAX_AXES;
    if (key == "PCOUNT")
        return IntegerCard(card, h.pcount);
    if (key == "GCOUNT")
        return IntegerCard(card, h.gcount);
    if (key.size() > 5 && key.compare(0, 5, "NAXIS") == 0)
    {
        long n = 0, size = 0;
        if (!qor::ParseLong(key.substr(5), n) || n < 1 || n > MAX_AXES)
            return true; // some other key that starts so
        if (h.naxis < 0 || n != static_cast<long>(h.axes.size()) + 1 || n > h.naxis)
            return false;
        if (!IntegerCard(card, size) || size < 0)
            return false;
        h.axes.push_back(size);
    }
    return true;
}

bool ReadAt(int fd, off_t offset, char *buf, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        ssize_t n = pread(fd, buf + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

FitsShape CheckShape(int fd, long long maxSide, long long maxPixels, int &hdus)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return FitsShape::Broken;
    const long long length = st.st_size;
    const long long block = static_cast<long long>(FITS_BLOCK);
    long long offset = 0;
    char buf[FITS_BLOCK];
    for (hdus = 0; offset < length; ++hdus)
    {
        if (hdus >= MAX_HDUS)
            return FitsShape::Broken;
        HduHeader h;
        h.extension = hdus > 0;
        size_t cards = 0;
        for (int b = 0; !h.ended; ++b)
        {
            if (b >= MAX_HEADER_BLOCKS)
                return FitsShape::Broken;
            if (length - offset < block || !ReadAt(fd, offset, buf, FITS_BLOCK))
                return hdus == 0 && b == 0 ? FitsShape::Broken : FitsShape::Cut;
            offset += block;
            for (size_t c = 0; c < FITS_BLOCK / FITS_CARD && !h.ended; ++c, ++cards)
            {
                if (!TakeCard(std::string_view(buf + c * FITS_CARD, FITS_CARD), cards, h))
                    return FitsShape::Broken;
                if (h.extension && cards == 0 && h.xtension != "IMAGE")
                    return FitsShape::NotImage;
            }
        }
        bool bitpixKnown = h.bitpix == 8 || h.bitpix == 16 || h.bitpix == 32 || h.bitpix == 64 || h.bitpix == -32 ||
                           h.bitpix == -64;
        if (!bitpixKnown || h.naxis < 0 || static_cast<long>(h.axes.size()) != h.naxis)
            return FitsShape::Broken;
        if (h.extension && (h.pcount != 0 || h.gcount != 1))
            return FitsShape::NotImage;
        long long pixels = h.naxis > 0 ? 1 : 0;
        for (long size : h.axes)
        {
            if (size > maxSide)
                return FitsShape::TooLarge;
            pixels *= size; // each factor is at most maxSide, and the product stops at maxPixels
            if (pixels > maxPixels)
                return FitsShape::TooLarge;
        }
        long long blocks = (pixels * (std::abs(h.bitpix) / 8) + block - 1) / block;
        if (blocks > (length - offset) / block)
            return FitsShape::Cut;
        offset += blocks * block;
    }
    return hdus == 0 ? FitsShape::Broken : FitsShape::Sound;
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

FitsShape CheckFitsShape(const wxString &filename, long long maxSide, long long maxPixels, int &hdus)
{
    hdus = 0;
    std::string path = LibraryPath(filename);
    int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FitsShape::Broken;
    FitsShape shape = CheckShape(fd, maxSide, maxPixels, hdus);
    close(fd);
    return shape;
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

    // The headers are checked before cfitsio reads them; a second HDU of any kind is refused
    // as the frame's file has one.
    int hdus = 0;
    switch (CheckFitsShape(fname, MAX_LOAD_PIXELS, MAX_LOAD_PIXELS, hdus))
    {
    case FitsShape::Sound:
        break;
    case FitsShape::Broken:
        return LoadFailed(_("Error opening FITS file "), fname, 409, "error opening file");
    case FitsShape::Cut:
        if (hdus == 0)
            return LoadFailed(_("Error reading data from FITS file "), fname, 387, "Error reading");
        [[fallthrough]];
    case FitsShape::NotImage:
    case FitsShape::TooLarge:
        return LoadFailed(_("Unsupported type or read error loading FITS file "), fname, 377, "unsupported type");
    }

    int status = 0;
    fitsfile *fptr = nullptr;
    if (FitsOpenDiskFile(&fptr, fname, READONLY, &status))
        return LoadFailed(_("Error opening FITS file "), fname, 409, "error opening file");

    bool failed = [&]() {
        int hduType = 0;
        if (fits_get_hdu_type(fptr, &hduType, &status) || hduType != IMAGE_HDU)
            return LoadFailed(_("FITS file is not of an image: "), fname, 365, "Fits file is not an image");

        // One two-axis image of a size we are willing to allocate; the sizes come from outside.
        int naxis = 0;
        LONGLONG axes[2] = {0, 0};
        bool supported = hdus == 1 && fits_get_img_dim(fptr, &naxis, &status) == 0 && naxis == 2 &&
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
