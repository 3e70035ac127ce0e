#include "core/usimage.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <wx/image.h>

#include "core/clock.h"
#include "core/image_math.h"

namespace qor {

namespace {
std::atomic<int> s_failAllocations{0};
}

void FailNextPixelAllocations(int count)
{
    s_failAllocations.store(count);
}

} // namespace qor

namespace {

unsigned short *AllocPixels(size_t count)
{
    int pending = qor::s_failAllocations.load();
    while (pending > 0)
    {
        if (qor::s_failAllocations.compare_exchange_weak(pending, pending - 1))
            return nullptr;
    }
    // Left uninitialised: every user fills the whole array, and clearing a full frame costs as
    // much as a sixth of a 3x3 median on it.
    return static_cast<unsigned short *>(malloc(count * sizeof(unsigned short)));
}

} // namespace

usImage::usImage()
    : Pixels(nullptr), Size(0, 0), Subframe(0, 0, 0, 0), NPixels(0), Min(0), Max(0), FiltMin(0), FiltMax(0),
      StartTime(0), ExposureMs(0), StackCount(1)
{
}

usImage::~usImage()
{
    free(Pixels);
}

bool usImage::Init(int width, int height)
{
    int64_t count = static_cast<int64_t>(width) * height;
    bool bad = width < 0 || height < 0 || count > INT_MAX;
    Min = 0;
    Max = 0;
    Subframe = wxRect(0, 0, 0, 0);

    if (!bad && count == NPixels && (count == 0 || Pixels))
    {
        Size = wxSize(width, height);
        return false;
    }

    free(Pixels);
    Pixels = nullptr;
    NPixels = 0;
    Size = wxSize(0, 0);
    if (bad)
        return true;

    if (count > 0)
    {
        Pixels = AllocPixels(static_cast<size_t>(count));
        if (!Pixels)
            return true;
    }
    NPixels = static_cast<int>(count);
    Size = wxSize(width, height);
    return false;
}

bool usImage::CopyFrom(const usImage &src)
{
    if (&src == this)
        return false;
    if (Init(src.Size))
        return true;
    if (NPixels > 0 && src.Pixels)
        memcpy(Pixels, src.Pixels, static_cast<size_t>(NPixels) * sizeof(unsigned short));
    return false;
}

wxRect usImage::DataRect() const
{
    wxRect frame(0, 0, Size.GetWidth(), Size.GetHeight());
    if (Subframe.GetWidth() > 0 && Subframe.GetHeight() > 0)
    {
        wxRect r = Subframe.Intersect(frame);
        if (r.GetWidth() > 0 && r.GetHeight() > 0)
            return r;
    }
    return frame;
}

void usImage::CalcStats()
{
    if (!Pixels || NPixels == 0)
        return;

    wxRect r = DataRect();
    const int stride = Size.GetWidth();
    const unsigned short *origin = Pixels + static_cast<size_t>(r.y) * stride + r.x;

    BlockStats(origin, stride, r.width, r.height, &Min, &Max, &FiltMin, &FiltMax);
}

namespace {

// One display byte per possible pixel value: the same formula for every pixel, evaluated once.
void BuildDisplayTable(unsigned char *lut, int blevel, int wlevel, double power)
{
    if (power == 1.0 || blevel >= wlevel)
    {
        float scale = wlevel < 1 ? 1.0f : static_cast<float>(wlevel);
        for (int v = 0; v < 65536; v++)
        {
            if (static_cast<float>(v) >= scale)
                lut[v] = 255;
            else
                lut[v] = static_cast<unsigned char>(static_cast<int>(static_cast<float>(v) / scale * 255.0));
        }
        return;
    }

    float gamma = static_cast<float>(power);
    float range = static_cast<float>(wlevel - blevel);
    for (int v = 0; v < 65536; v++)
    {
        if (v <= blevel)
            lut[v] = 0;
        else if (v >= wlevel)
            lut[v] = 255;
        else
        {
            float d = static_cast<float>(v - blevel) / range;
            float out = static_cast<float>(pow(static_cast<double>(d), static_cast<double>(gamma)) * 255.0);
            lut[v] = static_cast<unsigned char>(static_cast<int>(out));
        }
    }
}

} // namespace

// The display shows frame after frame at the same levels: the table is built again only when
// the black level, the white level or the gamma changes. One per thread that renders, so the
// worker (rotating a frame) and the GUI thread never share it.
const unsigned char *usImage::DisplayTable(int blevel, int wlevel, double power)
{
    struct Table
    {
        int blevel = 0, wlevel = 0;
        double power = 0.0;
        bool built = false;
        unsigned char lut[65536];
    };
    thread_local std::unique_ptr<Table> table;
    if (!table)
        table = std::make_unique<Table>();
    Table &t = *table;
    // The power is compared bit for bit: any other gamma is another table.
    if (!t.built || t.blevel != blevel || t.wlevel != wlevel || std::memcmp(&t.power, &power, sizeof power) != 0)
    {
        BuildDisplayTable(t.lut, blevel, wlevel, power);
        t.blevel = blevel;
        t.wlevel = wlevel;
        t.power = power;
        t.built = true;
    }
    return t.lut;
}

wxImage &usImage::ImageOfSize(wxImage **img, int w, int h)
{
    if (!*img || !(*img)->IsOk() || (*img)->GetWidth() != w || (*img)->GetHeight() != h)
    {
        delete *img;
        *img = new wxImage(w, h, false);
    }
    return **img;
}

bool usImage::CopyToImage(wxImage **rawimg, int blevel, int wlevel, double power) const
{
    // Nothing to render; a zero-sized wxImage cannot be made.
    if (!Pixels || NPixels == 0)
        return true;

    unsigned char *out = ImageOfSize(rawimg, Size.GetWidth(), Size.GetHeight()).GetData();
    const unsigned char *lut = DisplayTable(blevel, wlevel, power);
    // The frame in locals: a byte written may alias anything, so the members would be read
    // again after every store.
    const unsigned short *const in = Pixels;
    const int n = NPixels;
    for (int i = 0; i < n; i++, out += 3)
    {
        const unsigned char b = lut[in[i]];
        out[0] = b;
        out[1] = b;
        out[2] = b;
    }
    return false;
}

bool usImage::CopyFromImage(const wxImage &img)
{
    if (Init(img.GetWidth(), img.GetHeight()))
        return true;
    const unsigned char *in = img.GetData();
    for (int i = 0; i < NPixels; i++, in += 3)
        Pixels[i] = static_cast<unsigned short>(*in << 8);
    return false;
}

bool usImage::Rotate(double theta, bool mirror)
{
    CalcStats();
    wxImage *display = nullptr;
    if (CopyToImage(&display, Min, Max, 1.0))
        return false;

    if (mirror)
        *display = display->Mirror(false);
    wxImage rotated = display->Rotate(theta, wxPoint(0, 0), true);
    delete display;

    return CopyFromImage(rotated);
}

void usImage::SwapImageData(usImage &other)
{
    std::swap(Pixels, other.Pixels);
}

void usImage::InitImgStartTime()
{
    StartTime = qor::WallSeconds();
}

wxString usImage::GetImgStartTime() const
{
    if (StartTime == 0)
        return wxEmptyString;
    time_t t = static_cast<time_t>(StartTime);
    struct tm tm;
    if (!gmtime_r(&t, &tm))
        return wxEmptyString;
    return wxString::Format("%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                            tm.tm_min, tm.tm_sec);
}
