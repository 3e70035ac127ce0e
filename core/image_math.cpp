#include "core/image_math.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <wx/intl.h>

#include "core/host_alert.h"
#include "core/qor_assert.h"
#include "core/usimage.h"

namespace {

using u16 = unsigned short;

inline void Sort2(u16 &a, u16 &b)
{
    u16 lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

inline void Sort3(u16 &a, u16 &b, u16 &c)
{
    Sort2(a, b);
    Sort2(b, c);
    Sort2(a, b);
}

inline u16 Med3(u16 a, u16 b, u16 c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Mean of two values rounded down, without overflow.
inline u16 Mean2(unsigned a, unsigned b)
{
    return static_cast<u16>((a + b) >> 1);
}

// Mean of the 2nd and 3rd smallest of four.
inline u16 Median4(u16 a, u16 b, u16 c, u16 d)
{
    Sort2(a, b);
    Sort2(c, d);
    return Mean2(std::max(a, c), std::min(b, d));
}

// Median of the 3x3 window around (x, y) clipped to a w x h block: the middle value for an odd
// count, the mean of the two middle values rounded down for an even one.
u16 ClippedMedian(const u16 *src, ptrdiff_t stride, int w, int h, int x, int y)
{
    int x0 = std::max(x - 1, 0), x1 = std::min(x + 1, w - 1);
    int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, h - 1);
    u16 v[9];
    int n = 0;
    for (int yy = y0; yy <= y1; yy++)
        for (int xx = x0; xx <= x1; xx++)
            v[n++] = src[yy * stride + xx];
    switch (n)
    {
    case 9:
        return Median9(v);
    case 6:
        return Median6(v);
    case 4:
        return Median4(v[0], v[1], v[2], v[3]);
    case 3:
        return Med3(v[0], v[1], v[2]);
    case 2:
        return Mean2(v[0], v[1]);
    default:
        return v[0];
    }
}

// The interior kernel orders values as signed 16-bit numbers: flipping the top bit maps unsigned
// order onto signed order, and the baseline vector unit has single-instruction signed 16-bit min
// and max only.
inline int16_t ToOrdered(u16 v)
{
    return static_cast<int16_t>(v ^ 0x8000);
}

inline u16 FromOrdered(int16_t v)
{
    return static_cast<u16>(static_cast<u16>(v) ^ 0x8000);
}

// The larger of a pair is taken as a ^ b ^ smaller: written as max, the compiler shares one
// comparison between min and max and turns both into slower compare-and-blend steps.
inline void Sort2(int16_t &a, int16_t &b)
{
    int16_t lo = std::min(a, b);
    b = static_cast<int16_t>(a ^ b ^ lo);
    a = lo;
}

inline int16_t Med3(int16_t a, int16_t b, int16_t c)
{
    int16_t lo = std::min(a, b);
    int16_t hi = static_cast<int16_t>(a ^ b ^ lo);
    return std::max(lo, std::min(hi, c));
}

// The kernel loops are also built for wider vector units and picked when the processor has
// them; integer min and max give the same results on every path.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QOR_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QOR_VECTOR_CLONES
#endif

// The interior kernel sorts the columns of a chunk of this many outputs (and one column either
// side) at a time: the sorted columns, the three source rows and the output row of a chunk stay
// in the first-level cache however wide the frame is.
constexpr int MEDIAN_CHUNK = 1024;

// Reusable storage for the sorted columns of one chunk.
struct MedianScratch
{
    std::vector<int16_t> lo, mid, hi;
    explicit MedianScratch(int w)
        : lo(std::min(w, MEDIAN_CHUNK + 2)), mid(lo.size()), hi(lo.size())
    {
    }
};

// Sorts each column of three rows: lo <= mid <= hi. The pointers never overlap; saying so lets
// the compiler vectorise.
QOR_VECTOR_CLONES void SortColumns(const u16 *__restrict a, const u16 *__restrict b, const u16 *__restrict c,
                                   int16_t *__restrict lo, int16_t *__restrict mid, int16_t *__restrict hi, int w)
{
    for (int x = 0; x < w; x++)
    {
        int16_t p = ToOrdered(a[x]), q = ToOrdered(b[x]), r = ToOrdered(c[x]);
        Sort2(p, q);
        Sort2(q, r);
        Sort2(p, q);
        lo[x] = p;
        mid[x] = q;
        hi[x] = r;
    }
}

// out[x] for 1 <= x < w-1 from the sorted columns x-1, x and x+1.
QOR_VECTOR_CLONES void CombineColumns(const int16_t *__restrict lo, const int16_t *__restrict mid,
                                      const int16_t *__restrict hi, u16 *__restrict out, int w)
{
    for (int x = 1; x < w - 1; x++)
    {
        int16_t l = std::max(std::max(lo[x - 1], lo[x]), lo[x + 1]);
        int16_t m = Med3(mid[x - 1], mid[x], mid[x + 1]);
        int16_t u = std::min(std::min(hi[x - 1], hi[x]), hi[x + 1]);
        out[x] = FromOrdered(Med3(l, m, u));
    }
}

// Widens [lo, hi] (ordered values) to cover p[0..n).
QOR_VECTOR_CLONES void RowRange(const u16 *__restrict p, int n, int16_t &lo, int16_t &hi)
{
    int16_t l = lo, u = hi;
    for (int x = 0; x < n; x++)
    {
        int16_t v = ToOrdered(p[x]);
        l = std::min(l, v);
        u = std::max(u, v);
    }
    lo = l;
    hi = u;
}

// Top or bottom row of a block at least 3 wide: out[x] for 1 <= x < w-1 is the median of the six
// pixels of rows a and b in columns x-1..x+1.
QOR_VECTOR_CLONES void EdgeRow(const u16 *__restrict a, const u16 *__restrict b, u16 *__restrict out, int w)
{
    for (int x = 1; x < w - 1; x++)
    {
        int16_t v0 = ToOrdered(a[x - 1]), v1 = ToOrdered(a[x]), v2 = ToOrdered(a[x + 1]);
        int16_t v3 = ToOrdered(b[x - 1]), v4 = ToOrdered(b[x]), v5 = ToOrdered(b[x + 1]);
        // Sort the three pixels of each row (a0..a2 and b0..b2); the 3rd smallest of the six is then
        // min(a2, b2, max(a0, b1), max(a1, b0)) and the 4th is max(a0, b0, min(a1, b2), min(a2, b1)).
        Sort2(v0, v1);
        Sort2(v1, v2);
        Sort2(v0, v1);
        Sort2(v3, v4);
        Sort2(v4, v5);
        Sort2(v3, v4);
        int16_t lowMid = std::min(std::min(v2, v5), std::min(std::max(v0, v4), std::max(v1, v3)));
        int16_t highMid = std::max(std::max(v0, v3), std::max(std::min(v1, v5), std::min(v2, v4)));
        u16 p = FromOrdered(lowMid), q = FromOrdered(highMid);
        out[x] = static_cast<u16>((p >> 1) + (q >> 1) + (p & q & 1));
    }
}

// Median of the six pixels of three rows in two neighbouring columns, from their sorted columns.
u16 SideMedian(const int16_t *lo, const int16_t *mid, const int16_t *hi, int x)
{
    u16 v[6] = {FromOrdered(lo[x]), FromOrdered(mid[x]), FromOrdered(hi[x]),
                FromOrdered(lo[x + 1]), FromOrdered(mid[x + 1]), FromOrdered(hi[x + 1])};
    return Median6(v);
}

// Row y of the filtered block into out[0..w). Interior pixels take the median of nine as the
// median of (largest column minimum, median of column medians, smallest column maximum): each
// sorted column serves three neighbouring outputs.
void MedianRow(const u16 *src, ptrdiff_t stride, int w, int h, int y, MedianScratch &s, u16 *out)
{
    if (w < 3 || h < 2)
    {
        for (int x = 0; x < w; x++)
            out[x] = ClippedMedian(src, stride, w, h, x, y);
        return;
    }
    if (y == 0 || y == h - 1)
    {
        const u16 *row = src + y * stride;
        EdgeRow(row, y == 0 ? row + stride : row - stride, out, w);
        out[0] = ClippedMedian(src, stride, w, h, 0, y);
        out[w - 1] = ClippedMedian(src, stride, w, h, w - 1, y);
        return;
    }

    const u16 *a = src + (y - 1) * stride;
    const u16 *b = a + stride, *c = b + stride;
    // Outputs c0..c1-1 of each chunk come from the sorted columns c0-1..c1.
    for (int c0 = 1; c0 < w - 1; c0 += MEDIAN_CHUNK)
    {
        const int c1 = std::min(w - 1, c0 + MEDIAN_CHUNK), n = c1 - c0 + 2;
        SortColumns(a + c0 - 1, b + c0 - 1, c + c0 - 1, s.lo.data(), s.mid.data(), s.hi.data(), n);
        CombineColumns(s.lo.data(), s.mid.data(), s.hi.data(), out + c0 - 1, n);
        if (c0 == 1)
            out[0] = SideMedian(s.lo.data(), s.mid.data(), s.hi.data(), 0);
        if (c1 == w - 1)
            out[w - 1] = SideMedian(s.lo.data(), s.mid.data(), s.hi.data(), n - 2);
    }
}

// Smallest number of pixels for which a frame operation is split over OpenCV's pool: below it,
// waking the threads costs more than it saves.
constexpr int64_t POOL_PIXELS = 200000;

// Calls band(y0, y1) for bands of `bandRows` rows covering rows 0..rows-1 of a block of
// `pixels` pixels: on the threads of OpenCV's pool for a large block, else on the caller's
// alone. A band is given whole to one call, never split.
template <typename F> void ForRowBands(int rows, int64_t pixels, int bandRows, const F &band)
{
    if (rows <= 0)
        return;
    const cv::Range all(0, (rows + bandRows - 1) / bandRows);
    const auto body = [&](const cv::Range &r) { band(r.start * bandRows, std::min(rows, r.end * bandRows)); };
    if (pixels < POOL_PIXELS)
        body(all);
    else
        cv::parallel_for_(all, body);
}

// Each output row of the median depends only on the source: bands of rows go to different
// threads, each with its own scratch, and give what one pass gives.
constexpr int MEDIAN_BAND_ROWS = 32;

void MedianBlock(const u16 *src, ptrdiff_t sstride, int w, int h, u16 *dst, ptrdiff_t dstride)
{
    if (w <= 0 || h <= 0)
        return;
    ForRowBands(h, int64_t(w) * h, MEDIAN_BAND_ROWS, [&](int y0, int y1) {
        MedianScratch s(w);
        for (int y = y0; y < y1; y++)
            MedianRow(src, sstride, w, h, y, s, dst + y * dstride);
    });
}

// The larger of `deficit` and the largest amount by which a dark pixel exceeds its light pixel.
// In 32-bit lanes: the compiler vectorises a maximum of 16-bit values poorly.
QOR_VECTOR_CLONES int RowDeficit(const u16 *__restrict light, const u16 *__restrict dark, int n, int deficit)
{
    for (int x = 0; x < n; x++)
        deficit = std::max(deficit, static_cast<int>(dark[x]) - static_cast<int>(light[x]));
    return deficit;
}

// light + offset - dark limited to 65535, where offset is at least every pixel's deficit (so the
// result is never below 0), in 16-bit lanes: min(light - dark, 65535 - offset) + offset when the
// light pixel is the larger, offset - (dark - light) when the dark one is.
QOR_VECTOR_CLONES void RowSubtract(u16 *__restrict light, const u16 *__restrict dark, int n, u16 offset)
{
    const u16 cap = static_cast<u16>(65535 - offset);
    for (int x = 0; x < n; x++)
    {
        const u16 l = light[x], d = dark[x];
        const u16 above = static_cast<u16>(l - std::min(l, d)), below = static_cast<u16>(d - std::min(l, d));
        light[x] = static_cast<u16>(std::min(above, cap) + offset - below);
    }
}

void ClearPixels(usImage &img)
{
    memset(img.Pixels, 0, static_cast<size_t>(img.NPixels) * sizeof(u16));
}

void AlertNoMemory()
{
    qor::RaiseAlert(_("Memory allocation error"), wxICON_EXCLAMATION);
}

// The filters' working frame, one per thread. A filter writes into it and swaps it with the
// frame, so it then holds the frame's old pixels: while the size stays the same, no frame is
// allocated (a large one would be page-faulted in anew on every call).
usImage &WorkingFrame()
{
    static thread_local usImage frame;
    return frame;
}

} // namespace

unsigned short Median5(const unsigned short v[5])
{
    u16 s[5] = {v[0], v[1], v[2], v[3], v[4]};
    // Sorting network; the optimiser drops the exchanges that do not reach s[2].
    Sort2(s[0], s[1]);
    Sort2(s[3], s[4]);
    Sort2(s[2], s[4]);
    Sort2(s[2], s[3]);
    Sort2(s[1], s[4]);
    Sort2(s[0], s[3]);
    Sort2(s[0], s[2]);
    Sort2(s[1], s[3]);
    Sort2(s[1], s[2]);
    return s[2];
}

unsigned short Median6(const unsigned short v[6])
{
    u16 s[6] = {v[0], v[1], v[2], v[3], v[4], v[5]};
    // Sorting network; the optimiser drops the exchanges that do not reach s[2] and s[3].
    Sort2(s[1], s[2]);
    Sort2(s[0], s[2]);
    Sort2(s[0], s[1]);
    Sort2(s[4], s[5]);
    Sort2(s[3], s[5]);
    Sort2(s[3], s[4]);
    Sort2(s[0], s[3]);
    Sort2(s[1], s[4]);
    Sort2(s[2], s[5]);
    Sort2(s[2], s[4]);
    Sort2(s[1], s[3]);
    Sort2(s[2], s[3]);
    return Mean2(s[2], s[3]);
}

unsigned short Median8(const unsigned short v[8])
{
    u16 s[8] = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    Sort2(s[0], s[2]);
    Sort2(s[1], s[3]);
    Sort2(s[4], s[6]);
    Sort2(s[5], s[7]);
    Sort2(s[0], s[4]);
    Sort2(s[1], s[5]);
    Sort2(s[2], s[6]);
    Sort2(s[3], s[7]);
    Sort2(s[0], s[1]);
    Sort2(s[2], s[3]);
    Sort2(s[4], s[5]);
    Sort2(s[6], s[7]);
    Sort2(s[2], s[4]);
    Sort2(s[3], s[5]);
    Sort2(s[1], s[4]);
    Sort2(s[3], s[6]);
    Sort2(s[1], s[2]);
    Sort2(s[3], s[4]);
    Sort2(s[5], s[6]);
    return Mean2(s[3], s[4]);
}

unsigned short Median9(const unsigned short v[9])
{
    u16 a0 = v[0], a1 = v[1], a2 = v[2];
    u16 b0 = v[3], b1 = v[4], b2 = v[5];
    u16 c0 = v[6], c1 = v[7], c2 = v[8];
    Sort3(a0, a1, a2);
    Sort3(b0, b1, b2);
    Sort3(c0, c1, c2);
    u16 l = std::max(std::max(a0, b0), c0);
    u16 m = Med3(a1, b1, c1);
    u16 u = std::min(std::min(a2, b2), c2);
    return Med3(l, m, u);
}

void Median3x3Region(unsigned short *dst, const unsigned short *src, const wxSize &size, const wxRect &region)
{
    wxRect r = region.Intersect(wxRect(0, 0, size.GetWidth(), size.GetHeight()));
    if (r.width <= 0 || r.height <= 0)
        return;
    ptrdiff_t stride = size.GetWidth();
    ptrdiff_t offset = r.y * stride + r.x;
    MedianBlock(src + offset, stride, r.width, r.height, dst + offset, stride);
}

void BlockStats(const unsigned short *src, int stride, int width, int height, int *min, int *max, int *fmin,
                int *fmax)
{
    int16_t lo = INT16_MAX, hi = INT16_MIN, flo = INT16_MAX, fhi = INT16_MIN;
    if (width > 0 && height > 0)
    {
        // Bands of rows on the pool, each with its own ranges, merged at the end: the smallest
        // and largest values come out the same however the rows were shared.
        std::mutex merge;
        ForRowBands(height, int64_t(width) * height, MEDIAN_BAND_ROWS, [&](int y0, int y1) {
            MedianScratch s(width);
            std::vector<u16> row(width);
            int16_t l = INT16_MAX, h = INT16_MIN, fl = INT16_MAX, fh = INT16_MIN;
            for (int y = y0; y < y1; y++)
            {
                MedianRow(src, stride, width, height, y, s, row.data());
                RowRange(row.data(), width, fl, fh);
                // Row y is still in the cache from the median.
                RowRange(src + static_cast<ptrdiff_t>(y) * stride, width, l, h);
            }
            std::lock_guard<std::mutex> lock(merge);
            lo = std::min(lo, l);
            hi = std::max(hi, h);
            flo = std::min(flo, fl);
            fhi = std::max(fhi, fh);
        });
    }
    *min = FromOrdered(lo);
    *max = FromOrdered(hi);
    *fmin = FromOrdered(flo);
    *fmax = FromOrdered(fhi);
}

bool Subtract(usImage &light, const usImage &dark)
{
    if (!light.Pixels || !dark.Pixels || light.NPixels == 0 || light.Size != dark.Size)
        return true;

    const wxRect r = light.DataRect();
    const ptrdiff_t stride = light.Size.GetWidth();
    u16 *const lightOrigin = light.Pixels + r.y * stride + r.x;
    const u16 *const darkOrigin = dark.Pixels + r.y * stride + r.x;
    const int64_t pixels = int64_t(r.width) * r.height;
    // Memory bound: bands large enough that a thread is not woken for a few rows.
    constexpr int BAND_ROWS = 64;

    int offset = 0;
    std::mutex merge;
    ForRowBands(r.height, pixels, BAND_ROWS, [&](int y0, int y1) {
        int deficit = 0;
        for (int y = y0; y < y1; y++)
            deficit = RowDeficit(lightOrigin + y * stride, darkOrigin + y * stride, r.width, deficit);
        std::lock_guard<std::mutex> lock(merge);
        offset = std::max(offset, deficit);
    });
    ForRowBands(r.height, pixels, BAND_ROWS, [&](int y0, int y1) {
        for (int y = y0; y < y1; y++)
            RowSubtract(lightOrigin + y * stride, darkOrigin + y * stride, r.width, static_cast<u16>(offset));
    });
    return false;
}

bool Median3x3(usImage &img)
{
    usImage &tmp = WorkingFrame();
    if (tmp.Init(img.Size))
    {
        AlertNoMemory();
        return true;
    }
    if (img.NPixels > 0 && img.Pixels)
    {
        wxRect r = img.DataRect();
        if (r != wxRect(0, 0, img.Size.GetWidth(), img.Size.GetHeight()))
            ClearPixels(tmp);
        Median3x3Region(tmp.Pixels, img.Pixels, img.Size, r);
        img.SwapImageData(tmp);
    }
    return false;
}

bool Mean2x2(usImage &img)
{
    usImage &tmp = WorkingFrame();
    if (tmp.Init(img.Size))
    {
        AlertNoMemory();
        return true;
    }
    if (img.NPixels == 0 || !img.Pixels)
        return false;

    wxRect r = img.DataRect();
    if (r != wxRect(0, 0, img.Size.GetWidth(), img.Size.GetHeight()))
        ClearPixels(tmp); // everything outside the subframe comes out as 0
    const ptrdiff_t stride = img.Size.GetWidth();
    const u16 *src = img.Pixels + r.y * stride + r.x;
    u16 *dst = tmp.Pixels + r.y * stride + r.x;
    const int w = r.width, h = r.height;

    for (int y = 0; y < h - 1; y++)
    {
        const u16 *a = src + y * stride;
        const u16 *b = a + stride;
        u16 *o = dst + y * stride;
        for (int x = 0; x < w - 1; x++)
            o[x] = static_cast<u16>((static_cast<unsigned>(a[x]) + a[x + 1] + b[x] + b[x + 1]) >> 2);
        o[w - 1] = Mean2(a[w - 1], b[w - 1]);
    }
    const u16 *last = src + (h - 1) * stride;
    u16 *o = dst + (h - 1) * stride;
    for (int x = 0; x < w - 1; x++)
        o[x] = Mean2(last[x], last[x + 1]);
    o[w - 1] = last[w - 1];

    img.SwapImageData(tmp);
    return false;
}

bool ResampleToSquarePixels(usImage &img, float pixelWidth, float pixelHeight)
{
    if (!img.Pixels)
        return true;
    if (pixelWidth <= pixelHeight)
        return false;

    const float r = pixelHeight / pixelWidth;
    const int w = img.Size.GetWidth(), h = img.Size.GetHeight();
    const double wide = floor(static_cast<double>(w) / static_cast<double>(r) + 0.5);
    const int newW = wide > INT_MAX ? -1 : static_cast<int>(wide); // too wide fails like no memory

    // Fill a new frame from the old one, so a failed allocation leaves the frame as it was.
    usImage out;
    if (out.Init(newW, h))
    {
        AlertNoMemory();
        return true;
    }
    for (int y = 0; y < h; y++)
    {
        const u16 *in = img.Pixels + static_cast<size_t>(y) * w;
        u16 *o = out.Pixels + static_cast<size_t>(y) * newW;
        for (int j = 0; j < newW; j++)
        {
            float f = static_cast<float>(j) * r;
            int lo = std::min(static_cast<int>(floorf(f)), w - 1);
            int hi = std::min(static_cast<int>(ceilf(f)), w - 1);
            float d = ceilf(f) - f;
            o[j] = static_cast<u16>(static_cast<float>(in[lo]) * d + static_cast<float>(in[hi]) * (1.0f - d));
        }
    }

    // Take over the new array and size; the exposure facts stay, the subframe goes (as Init does).
    img.Init(0, 0);
    img.SwapImageData(out);
    img.Size = out.Size;
    img.NPixels = out.NPixels;
    out.Size = wxSize(0, 0);
    out.NPixels = 0;
    return false;
}

float LeastSquaresSlope(const double *y, int n)
{
    if (n < 2)
        return 0.0f;
    double sumI = 0, sumY = 0, sumIY = 0, sumII = 0;
    for (int i = 1; i <= n; i++)
    {
        double v = y[i - 1];
        sumI += i;
        sumY += v;
        sumIY += i * v;
        sumII += static_cast<double>(i) * i;
    }
    return static_cast<float>((n * sumIY - sumI * sumY) / (n * sumII - sumI * sumI));
}

int CompareDoubles(const void *a, const void *b)
{
    double x = *static_cast<const double *>(a);
    double y = *static_cast<const double *>(b);
    if (x < y)
        return -1;
    if (y < x)
        return 1;
    return 0;
}
