#include "guiding/star.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include <opencv2/core/utility.hpp>

#include <wx/app.h>
#include <wx/utils.h>

#include "core/debuglog.h"
#include "core/error_info.h"
#include "core/image_math.h"
#include "core/usimage.h"

// Searches the guider makes depend on these exact numbers.
static constexpr int CENTROID_HALF_WIDTH = 7;
static constexpr double MIN_MASS = 10.0;
static constexpr double MIN_SNR = 3.0;
static constexpr double SUM_SEED = 0.000001;

Star::Star() : Mass(0.0), SNR(0.0), m_lastFindResult(STAR_ERROR)
{
}

bool Star::WasFound(FindResult result) const
{
    return m_valid && (result == STAR_OK || result == STAR_SATURATED);
}

void Star::Invalidate()
{
    Mass = 0.0;
    SNR = 0.0;
    m_lastFindResult = STAR_ERROR;
    Point::Invalidate();
}

bool Star::Find(const usImage &image, int searchRegion, FindMode mode)
{
    return Find(image, searchRegion, static_cast<int>(X), static_cast<int>(Y), mode);
}

namespace {

// The inclusive bounds of a search: the square around the position, cut to the valid part
// of the frame. Worked in 64 bits so that no search region, however large, can overflow.
struct Region
{
    int x0, y0, x1, y1;
    bool Empty() const { return x0 > x1 || y0 > y1; }
};

Region SearchBounds(const usImage &image, int searchRegion, int x, int y)
{
    int64_t lx = 0, ly = 0;
    int64_t hx = int64_t(image.Size.GetWidth()) - 1, hy = int64_t(image.Size.GetHeight()) - 1;
    const wxRect &sub = image.Subframe;
    // A subframe counts only when it has an area, as everywhere else; it never reaches
    // past the pixels the frame actually holds.
    if (sub.GetWidth() > 0 && sub.GetHeight() > 0)
    {
        lx = std::max<int64_t>(lx, sub.GetX());
        ly = std::max<int64_t>(ly, sub.GetY());
        hx = std::min<int64_t>(hx, int64_t(sub.GetX()) + sub.GetWidth() - 1);
        hy = std::min<int64_t>(hy, int64_t(sub.GetY()) + sub.GetHeight() - 1);
    }
    Region r;
    r.x0 = int(std::max<int64_t>(int64_t(x) - searchRegion, lx));
    r.y0 = int(std::max<int64_t>(int64_t(y) - searchRegion, ly));
    r.x1 = int(std::min<int64_t>(int64_t(x) + searchRegion, hx));
    r.y1 = int(std::min<int64_t>(int64_t(y) + searchRegion, hy));
    return r;
}

} // namespace

bool Star::Find(const usImage &image, int searchRegion, int x, int y, FindMode mode)
{
    // The trace is formatted only when it is written: a search allocates nothing otherwise.
    const bool trace = Debug.IsEnabled();
    if (trace)
        Debug.AddLine("Star::Find(%p, %d, %d, %d)", static_cast<const void *>(&image), searchRegion, x, y);

    FindResult result = STAR_OK;
    double newX = x;
    double newY = y;
    double mass = 0.0;
    double snr = 0.0;

    Region rg{1, 1, 0, 0};
    if (x >= 0 && y >= 0)
        rg = SearchBounds(image, searchRegion, x, y);
    if (x < 0 || y < 0)
    {
        if (trace)
            Debug.Write(ERROR_INFO_AT(94, "coordinates are invalid") + "\n");
        result = STAR_ERROR;
    }
    else if (rg.Empty() || !image.Pixels)
    {
        if (trace)
            Debug.Write(ERROR_INFO("search region is outside the frame") + "\n");
        result = STAR_ERROR;
    }
    else
    {
        const int width = image.Size.GetWidth();
        const unsigned short *px = image.Pixels;
        auto pixel = [px, width](int c, int r) -> unsigned { return px[size_t(r) * width + c]; };

        // Background over the whole region.
        unsigned minVal = 65535;
        double sum = 0.0;
        for (int r = rg.y0; r <= rg.y1; r++)
            for (int c = rg.x0; c <= rg.x1; c++)
            {
                unsigned p = pixel(c, r);
                sum += p;
                if (p < minVal)
                    minVal = p;
            }
        const int64_t nPix = int64_t(rg.y1 - rg.y0 + 1) * (rg.x1 - rg.x0 + 1);
        const double mean = sum / double(nPix);

        // Peak by the cross sum over the interior (ties go to the pixel scanned last), the
        // interior's sum above the minimum and its three largest values above the minimum.
        int peakX = x, peakY = y;
        unsigned bestCross = 0;
        uint64_t interiorSum = 0; // 64 bits: a large region of bright sky passes 2^32
        unsigned top1 = 0, top2 = 0, top3 = 0;
        for (int r = rg.y0 + 1; r < rg.y1; r++)
            for (int c = rg.x0 + 1; c < rg.x1; c++)
            {
                unsigned p = pixel(c, r);
                unsigned cross = pixel(c, r - 1) + pixel(c, r + 1) + 2 * p + pixel(c - 1, r) + pixel(c + 1, r);
                if (cross >= bestCross)
                {
                    bestCross = cross;
                    peakX = c;
                    peakY = r;
                }
                unsigned v = p - minVal;
                interiorSum += v;
                if (v > top1)
                {
                    top3 = top2;
                    top2 = top1;
                    top1 = v;
                }
                else if (v > top2)
                {
                    top3 = top2;
                    top2 = v;
                }
                else if (v > top3)
                    top3 = v;
            }

        snr = interiorSum != 0 ? double(top1) * double(nPix) / double(interiorSum) : 0.0;

        if (mode == FIND_PEAK)
        {
            newX = peakX;
            newY = peakY;
            mass = top1;
        }
        else
        {
            const int wx0 = std::max(rg.x0, peakX - CENTROID_HALF_WIDTH);
            const int wx1 = std::min(rg.x1, peakX + CENTROID_HALF_WIDTH);
            const int wy0 = std::max(rg.y0, peakY - CENTROID_HALF_WIDTH);
            const int wy1 = std::min(rg.y1, peakY + CENTROID_HALF_WIDTH);

            // A tenth of the way from the mean to the peak, then the mean, then the minimum,
            // until enough light lies above the threshold.
            const double thresholds[3] = {mean + (double(top1) + minVal - mean) / 10.0, mean, double(minVal)};
            double sx = SUM_SEED, sy = SUM_SEED;
            mass = SUM_SEED;
            for (int t = 0; t < 3; t++)
            {
                if (t > 0 && mass >= MIN_MASS)
                    break;
                const double thresh = thresholds[t];
                sx = sy = mass = SUM_SEED;
                for (int r = wy0; r <= wy1; r++)
                    for (int c = wx0; c <= wx1; c++)
                    {
                        double d = double(pixel(c, r)) - thresh;
                        if (d > 0.0)
                        {
                            sx += c * d;
                            sy += r * d;
                            mass += d;
                        }
                    }
            }

            if (mass < MIN_MASS)
                result = STAR_LOWMASS;
            else if (snr < MIN_SNR)
                result = STAR_LOWSNR;
            else
            {
                newX = sx / mass;
                newY = sy / mass;
                // The three brightest pixels within about 1/2048 of each other: a clipped core.
                if ((top1 - top3) * 65535u < top1 * 32u)
                    result = STAR_SATURATED;
            }
        }
    }

    SetXY(newX, newY);
    m_lastFindResult = result;
    const bool found = WasFound(result);
    if (found)
    {
        Mass = mass;
        SNR = snr;
    }
    else
    {
        Mass = 0.0;
        SNR = 0.0;
    }

    if (trace)
        Debug.AddLine("Star::Find returns %d (%d), X=%.2f, Y=%.2f, Mass=%.f, SNR=%.1f", found ? 1 : 0, int(result), X, Y,
                      Mass, SNR);
    return found;
}

// ---------------------------------------------------------------------------------------------
// Automatic selection

namespace autofind {

void FloatImage::Init(int width, int height)
{
    if (Pixels && width * height == NPixels)
    {
        Width = width;
        Height = height;
        return;
    }
    Pixels.reset();
    Width = Height = NPixels = 0;
    Pixels.reset(new float[size_t(width) * height]);
    Width = width;
    Height = height;
    NPixels = width * height;
}

namespace {

// A fixed-width unsigned integer, least significant limb first. 1024 bits hold every step of
// the moments below: the sums reach 2^320, the squared sum 2^700 and the root is taken of the
// deviation's numerator shifted up by 256 bits.
constexpr int LIMBS = 16;
using u128 = unsigned __int128;

struct Wide
{
    uint64_t w[LIMBS] = {};
};

bool IsZero(const Wide &a)
{
    for (uint64_t v : a.w)
        if (v)
            return false;
    return true;
}

int Compare(const Wide &a, const Wide &b)
{
    for (int i = LIMBS - 1; i >= 0; i--)
        if (a.w[i] != b.w[i])
            return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

// a += v << shift
void AddAt(Wide &a, u128 v, int shift)
{
    const int limb = shift / 64, bit = shift % 64;
    const uint64_t lo = uint64_t(v), hi = uint64_t(v >> 64);
    const uint64_t parts[3] = {lo << bit, bit ? (hi << bit) | (lo >> (64 - bit)) : hi, bit ? hi >> (64 - bit) : 0};
    u128 carry = 0;
    for (int i = limb; i < LIMBS; i++)
    {
        const u128 t = u128(a.w[i]) + carry + (i - limb < 3 ? parts[i - limb] : 0);
        a.w[i] = uint64_t(t);
        carry = t >> 64;
        if (i - limb >= 2 && carry == 0)
            break;
    }
}

Wide Add(const Wide &a, const Wide &b)
{
    Wide r;
    uint64_t carry = 0;
    for (int i = 0; i < LIMBS; i++)
    {
        const u128 t = u128(a.w[i]) + b.w[i] + carry;
        r.w[i] = uint64_t(t);
        carry = uint64_t(t >> 64);
    }
    return r;
}

// a - b for a >= b.
Wide Sub(const Wide &a, const Wide &b)
{
    Wide r;
    uint64_t borrow = 0;
    for (int i = 0; i < LIMBS; i++)
    {
        const uint64_t d = a.w[i] - b.w[i];
        const uint64_t nb = (a.w[i] < b.w[i]) | (d < borrow);
        r.w[i] = d - borrow;
        borrow = nb;
    }
    return r;
}

Wide Mul(const Wide &a, const Wide &b)
{
    Wide r;
    for (int i = 0; i < LIMBS; i++)
    {
        if (!a.w[i])
            continue;
        uint64_t carry = 0;
        for (int j = 0; i + j < LIMBS; j++)
        {
            const u128 t = u128(a.w[i]) * b.w[j] + r.w[i + j] + carry;
            r.w[i + j] = uint64_t(t);
            carry = uint64_t(t >> 64);
        }
    }
    return r;
}

Wide MulSmall(const Wide &a, uint64_t n)
{
    Wide r;
    uint64_t carry = 0;
    for (int i = 0; i < LIMBS; i++)
    {
        const u128 t = u128(a.w[i]) * n + carry;
        r.w[i] = uint64_t(t);
        carry = uint64_t(t >> 64);
    }
    return r;
}

Wide DivSmall(const Wide &a, uint64_t n, uint64_t &rem)
{
    Wide q;
    u128 r = 0;
    for (int i = LIMBS - 1; i >= 0; i--)
    {
        const u128 cur = (r << 64) | a.w[i];
        q.w[i] = uint64_t(cur / n);
        r = cur % n;
    }
    rem = uint64_t(r);
    return q;
}

Wide ShiftLeft(const Wide &a, int k)
{
    Wide r;
    const int limbs = k / 64, bit = k % 64;
    for (int i = LIMBS - 1; i >= limbs; i--)
    {
        uint64_t v = a.w[i - limbs] << bit;
        if (bit && i - limbs > 0)
            v |= a.w[i - limbs - 1] >> (64 - bit);
        r.w[i] = v;
    }
    return r;
}

Wide ShiftRight(const Wide &a, int k)
{
    Wide r;
    const int limbs = k / 64, bit = k % 64;
    for (int i = 0; i + limbs < LIMBS; i++)
    {
        uint64_t v = a.w[i + limbs] >> bit;
        if (bit && i + limbs + 1 < LIMBS)
            v |= a.w[i + limbs + 1] << (64 - bit);
        r.w[i] = v;
    }
    return r;
}

int BitLength(const Wide &a)
{
    for (int i = LIMBS - 1; i >= 0; i--)
        if (a.w[i])
            return i * 64 + 64 - __builtin_clzll(a.w[i]);
    return 0;
}

bool Bit(const Wide &a, int i)
{
    return (a.w[i / 64] >> (i % 64)) & 1;
}

bool AnyBelow(const Wide &a, int bit)
{
    for (int i = 0; i < bit / 64; i++)
        if (a.w[i])
            return true;
    return bit % 64 && (a.w[bit / 64] & ((uint64_t(1) << (bit % 64)) - 1));
}

// floor(sqrt(a)), digit by digit; `exact` tells whether a is a square.
Wide Isqrt(const Wide &a, bool &exact)
{
    Wide rem = a, res, one;
    const int top = BitLength(a);
    if (top == 0)
    {
        exact = true;
        return res;
    }
    AddAt(one, 1, (top - 1) & ~1);
    while (!IsZero(one))
    {
        const Wide trial = Add(res, one);
        res = ShiftRight(res, 1);
        if (Compare(rem, trial) >= 0)
        {
            rem = Sub(rem, trial);
            res = Add(res, one);
        }
        one = ShiftRight(one, 2);
    }
    exact = IsZero(rem);
    return res;
}

// The double nearest to (q + f) * 2^exp2, ties to even, where 0 <= f < 1 and `inexact`
// tells whether f > 0; q has at least 55 bits.
double RoundToDouble(const Wide &q, bool inexact, int exp2)
{
    const int bl = BitLength(q);
    const int drop = bl - 53;
    uint64_t top = ShiftRight(q, drop).w[0];
    const bool guard = Bit(q, drop - 1);
    const bool sticky = inexact || AnyBelow(q, drop - 1);
    if (guard && (sticky || (top & 1)))
        top++;
    return std::ldexp(double(top), exp2 + drop);
}

// Sum of the mantissas per exponent as one integer in units of 2^-149, the smallest float
// step; the magnitude and whether it is negative.
Wide SignedSum(const int64_t (&sum)[256], bool &negative)
{
    Wide pos, neg;
    for (int e = 0; e < 255; e++)
    {
        const int shift = std::max(e, 1) - 1;
        if (sum[e] > 0)
            AddAt(pos, u128(sum[e]), shift);
        else if (sum[e] < 0)
            AddAt(neg, u128(-sum[e]), shift);
    }
    negative = Compare(pos, neg) < 0;
    return negative ? Sub(neg, pos) : Sub(pos, neg);
}

constexpr int SUM_UNIT = -149; // 2^-149 is the unit of the exact sum
constexpr int EXTRA_BITS = 128; // kept below the point so every quotient has 55 bits or more

} // namespace

void ExactMoments::AddRow(const float *v, int n)
{
    while (n > 0)
    {
        if (m_pending >= SQUARES_PER_FLUSH)
            FlushSquares();
        const int chunk = int(std::min<int64_t>(n, SQUARES_PER_FLUSH - m_pending));
        int64_t(*__restrict sum)[256] = m_sum;
        uint64_t(*__restrict sq)[256] = m_sq;
        uint32_t bad = 0;
        auto add = [&](float f, int lane) {
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            const uint32_t e = (bits >> 23) & 0xff;
            const int64_t mag = int64_t((bits & 0x7fffff) | (e != 0 ? 0x800000u : 0u));
            const int64_t neg = -int64_t(bits >> 31); // all ones for a negative value
            sum[lane][e] += (mag ^ neg) - neg;
            sq[lane][e] += uint64_t(mag * mag);
            bad |= e + 1; // bit 8 is set only for an exponent of all ones
        };
        int i = 0;
        for (; i + LANES <= chunk; i += LANES)
            for (int l = 0; l < LANES; l++)
                add(v[i + l], l);
        for (; i < chunk; i++)
            add(v[i], 0);
        m_nonFinite |= (bad & 0x100) != 0;
        m_count += chunk;
        m_pending += chunk;
        v += chunk;
        n -= chunk;
    }
}

void ExactMoments::FlushSquares()
{
    for (auto &lane : m_sq)
        for (int e = 0; e < 256; e++)
        {
            m_sumSq[e] += lane[e];
            lane[e] = 0;
        }
    m_pending = 0;
}

void ExactMoments::Totals(int64_t (&sum)[256], unsigned __int128 (&sumSq)[256]) const
{
    for (int e = 0; e < 256; e++)
    {
        sum[e] = 0;
        sumSq[e] = m_sumSq[e];
        for (int l = 0; l < LANES; l++)
        {
            sum[e] += m_sum[l][e];
            sumSq[e] += m_sq[l][e];
        }
    }
}

void ExactMoments::Merge(const ExactMoments &other)
{
    int64_t sum[256];
    u128 sumSq[256];
    other.Totals(sum, sumSq);
    for (int e = 0; e < 256; e++)
    {
        m_sum[0][e] += sum[e];
        m_sumSq[e] += sumSq[e];
    }
    m_count += other.m_count;
    m_nonFinite |= other.m_nonFinite;
}

void ExactMoments::Clear()
{
    *this = ExactMoments();
}

double ExactMoments::Mean() const
{
    double mean, deviation;
    Moments(mean, deviation);
    return mean;
}

double ExactMoments::Deviation() const
{
    double mean, deviation;
    Moments(mean, deviation);
    return deviation;
}

void ExactMoments::Moments(double &mean, double &deviation) const
{
    mean = deviation = m_nonFinite ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    if (m_nonFinite || m_count == 0)
        return;
    int64_t sum[256];
    u128 sumSq[256];
    Totals(sum, sumSq);
    bool negative;
    const Wide s = SignedSum(sum, negative);
    if (IsZero(s))
        mean = 0.0;
    else
    {
        uint64_t rem;
        const Wide q = DivSmall(ShiftLeft(s, EXTRA_BITS), uint64_t(m_count), rem);
        mean = RoundToDouble(q, rem != 0, SUM_UNIT - EXTRA_BITS);
        if (negative)
            mean = -mean;
    }

    // n^2 var = n sum(v^2) - sum(v)^2, exactly, in units of 2^-298.
    Wide sq;
    for (int e = 0; e < 255; e++)
        if (sumSq[e])
            AddAt(sq, sumSq[e], 2 * (std::max(e, 1) - 1));
    const Wide d = Sub(MulSmall(sq, uint64_t(m_count)), Mul(s, s));
    if (IsZero(d))
        return;
    bool exact;
    const Wide root = Isqrt(ShiftLeft(d, 2 * EXTRA_BITS), exact);
    uint64_t rem;
    const Wide q = DivSmall(root, uint64_t(m_count), rem);
    deviation = RoundToDouble(q, rem != 0 || !exact, SUM_UNIT - EXTRA_BITS);
}

void CandidateList::Add(const Peak &p)
{
    auto it = std::lower_bound(m_peaks.begin(), m_peaks.end(), p.score,
                               [](const Peak &a, float s) { return a.score < s; });
    if (it != m_peaks.end() && it->score == p.score)
        return;
    m_peaks.insert(it, p);
    if (m_peaks.size() > MAX_PEAKS)
        m_peaks.erase(m_peaks.begin());
}

namespace {

constexpr int KERNEL_HALF = 4;     // the star kernel and the local-maximum test are 9x9
constexpr int LOCAL_MEAN_HALF = 7; // 15x15
constexpr int CANDIDATE_MARGIN = 8;
constexpr int BAND_ROWS = 16;
constexpr double SCORE_THRESHOLD = 0.1;
constexpr int MERGE_DIST2 = 25;
constexpr float DIM_BRIGHT_RATIO = 5.0f;
constexpr int EDGE_MARGIN = 40;

// The row loops are also built for wider vector units and picked when the processor has
// them; contraction stays off, so every path computes the same values.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QOR_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QOR_VECTOR_CLONES
#endif

// One output row of the star kernel, for columns 4..width-5. The class sums are sums of at
// most 81 pixel values below 2^16, so integers hold them exactly as single precision would.
QOR_VECTOR_CLONES void KernelRow(const unsigned short *med, int width, int y, const int32_t *__restrict colSum,
               int32_t *__restrict total, float *__restrict out)
{
    const unsigned short *r1 = med + size_t(y - 3) * width;
    const unsigned short *r2 = med + size_t(y - 2) * width;
    const unsigned short *r3 = med + size_t(y - 1) * width;
    const unsigned short *r4 = med + size_t(y) * width;
    const unsigned short *r5 = med + size_t(y + 1) * width;
    const unsigned short *r6 = med + size_t(y + 2) * width;
    const unsigned short *r7 = med + size_t(y + 3) * width;

    const int xEnd = width - KERNEL_HALF; // exclusive
    int32_t s = 0;
    for (int c = 0; c < 2 * KERNEL_HALF + 1; c++)
        s += colSum[c];
    total[KERNEL_HALF] = s;
    for (int x = KERNEL_HALF + 1; x < xEnd; x++)
    {
        s += colSum[x + KERNEL_HALF] - colSum[x - KERNEL_HALF - 1];
        total[x] = s;
    }

    for (int x = KERNEL_HALF; x < xEnd; x++)
    {
        const int32_t c0 = r4[x];
        const int32_t c1 = r4[x - 1] + r4[x + 1] + r3[x] + r5[x];
        const int32_t c2 = r3[x - 1] + r3[x + 1] + r5[x - 1] + r5[x + 1];
        const int32_t c3 = r4[x - 2] + r4[x + 2] + r2[x] + r6[x];
        const int32_t c4 = r2[x - 1] + r2[x + 1] + r6[x - 1] + r6[x + 1] + r3[x - 2] + r3[x + 2] + r5[x - 2] + r5[x + 2];
        const int32_t c5 = r2[x - 2] + r2[x + 2] + r6[x - 2] + r6[x + 2];
        const int32_t c6 = r4[x - 3] + r4[x + 3] + r1[x] + r7[x];
        const int32_t c7 = r1[x - 1] + r1[x + 1] + r7[x - 1] + r7[x + 1] + r3[x - 3] + r3[x + 3] + r5[x - 3] + r5[x + 3];
        const int32_t t = total[x];
        const int32_t c8 = t - (c0 + c1 + c2 + c3 + c4 + c5 + c6 + c7);

        // The mean and the weighting in double precision, each class as its sum less its
        // share of the mean, the classes in table order; only the result is rounded to float.
        const double m = double(t) / 81.0;
        double acc = 0.906 * (double(c0) - m);
        acc += 0.584 * (double(c1) - 4.0 * m);
        acc += 0.365 * (double(c2) - 4.0 * m);
        acc += 0.117 * (double(c3) - 4.0 * m);
        acc += 0.049 * (double(c4) - 8.0 * m);
        acc += -0.05 * (double(c5) - 4.0 * m);
        acc += -0.064 * (double(c6) - 4.0 * m);
        acc += -0.074 * (double(c7) - 8.0 * m);
        acc += -0.094 * (double(c8) - 44.0 * m);
        out[x] = float(acc);
    }
}

// By value: std::max returns a reference, and the choice between two addresses keeps the
// compiler from vectorising.
inline float MaxOf(float a, float b)
{
    return a < b ? b : a;
}

// out[x] = the largest of in[x-4..x+4] for x0 <= x < x1.
QOR_VECTOR_CLONES void RowMax9(const float *__restrict in, float *__restrict out, int x0, int x1)
{
    static_assert(KERNEL_HALF == 4);
    // Written out, so that the loop over x is the one the compiler vectorises.
    for (int x = x0; x < x1; x++)
    {
        const float *p = in + x;
        const float a = MaxOf(MaxOf(p[-4], p[-3]), MaxOf(p[-2], p[-1]));
        const float b = MaxOf(MaxOf(p[0], p[1]), MaxOf(p[2], p[3]));
        out[x] = MaxOf(MaxOf(a, b), p[4]);
    }
}

// out[x] = the largest of in[x + k * stride] for k = 0..8, x0 <= x < x1.
QOR_VECTOR_CLONES void ColumnMax9(const float *__restrict in, size_t stride, float *__restrict out, int x0, int x1)
{
    for (int x = x0; x < x1; x++)
    {
        float m = in[x];
        for (int k = 1; k <= 2 * KERNEL_HALF; k++)
            m = MaxOf(m, in[size_t(k) * stride + x]);
        out[x] = m;
    }
}

// Local maxima of a row, without branches: on noise about half the pixels are positive, which
// no branch predictor can guess.
QOR_VECTOR_CLONES void MaximumFlags(const float *__restrict row, const float *__restrict squareMax,
                                    unsigned char *__restrict flag, int x0, int x1)
{
    for (int x = x0; x < x1; x++)
        flag[x] = (row[x] > 0.0f) & (row[x] >= squareMax[x]);
}

// The frame is worked in bands of rows by the threads of OpenCV's pool: the median, the
// kernel and the local maxima are independent per pixel, so banding leaves every value as a
// single pass would give it, and the statistics are exact sums, which no order changes.
enum TaskKind
{
    MEDIAN,
    KERNEL,
    MAXIMA
};

struct Task
{
    TaskKind kind;
    int band;
};

// Rows of one thread's work.
struct Scratch
{
    std::vector<unsigned short> median; // a band with one row of context each side
    std::vector<int32_t> colSum;
    std::vector<int32_t> total;
    std::vector<float> rowMax;    // 9-wide maxima of a band's rows and 4 rows each side
    std::vector<float> squareMax; // 9x9 maxima of one row
    std::vector<unsigned char> flags; // local maxima of one row
    ExactMoments moments;
};

} // namespace

// Everything the pass needs besides the result, kept from one frame to the next while the
// size stays the same, so that a frame allocates nothing.
struct FrameScan::Workspace
{
    int width = 0, height = 0, threads = 0;
    std::unique_ptr<unsigned short[]> median;
    std::vector<Task> tasks;
    std::unique_ptr<std::atomic<bool>[]> medianDone, kernelDone;
    std::vector<std::vector<LocalMax>> maxima;
    std::vector<Scratch> scratch;
};

namespace {

class Scanner
{
public:
    Scanner(const usImage &image, FrameScan &scan, int workers)
        : m_workers(workers), m_src(image.Pixels), m_w(image.Size.GetWidth()), m_h(image.Size.GetHeight()),
          m_scan(scan), m_bands((m_h + BAND_ROWS - 1) / BAND_ROWS)
    {
    }

    bool Run();

private:
    void Prepare(int threads);
    void Work(Scratch &scratch);
    void RunTask(const Task &task, Scratch &scratch);
    void MedianBand(int band, Scratch &scratch);
    void KernelBand(int band, Scratch &scratch);
    void MaximaBand(int band, Scratch &scratch);
    // Waits until the bands either side of `band` and itself are done.
    void WaitNeighbours(std::atomic<bool> *done, int band) const;

    int BandBegin(int band) const { return band * BAND_ROWS; }
    int BandEnd(int band) const { return std::min(m_h, (band + 1) * BAND_ROWS); }

    int m_workers;
    const unsigned short *m_src;
    int m_w, m_h;
    FrameScan &m_scan;
    int m_bands;
    FrameScan::Workspace *m_ws = nullptr;
    std::atomic<size_t> m_nextTask{0};
    std::atomic<bool> m_failed{false};
};

void Scanner::WaitNeighbours(std::atomic<bool> *done, int band) const
{
    for (int b = std::max(0, band - 1); b <= std::min(m_bands - 1, band + 1); b++)
        done[b].wait(false, std::memory_order_acquire);
}

void Scanner::MedianBand(int band, Scratch &scratch)
{
    const int a = BandBegin(band), b = BandEnd(band);
    const int a0 = std::max(0, a - 1), b0 = std::min(m_h, b + 1);
    const int rows = b0 - a0;
    // The filter clips its window at the region's edges; with one row of real context on
    // each inner side, the rows of the band come out as a full-frame pass makes them.
    Median3x3Region(scratch.median.data(), m_src + size_t(a0) * m_w, wxSize(m_w, rows), wxRect(0, 0, m_w, rows));
    memcpy(m_ws->median.get() + size_t(a) * m_w, scratch.median.data() + size_t(a - a0) * m_w,
           size_t(b - a) * m_w * sizeof(unsigned short));
}

void Scanner::KernelBand(int band, Scratch &scratch)
{
    FloatImage &conv = m_scan.conv;
    const int a = BandBegin(band), b = BandEnd(band);
    const int y0 = std::max(a, KERNEL_HALF);
    const int y1 = std::min(b, m_h - KERNEL_HALF); // exclusive
    // The kernel has no output within 4 pixels of an edge.
    for (int y = a; y < b; y++)
    {
        float *row = &conv.Pixels[size_t(y) * m_w];
        if (y < y0 || y >= y1)
            std::fill(row, row + m_w, 0.0f);
        else
        {
            std::fill(row, row + KERNEL_HALF, 0.0f);
            std::fill(row + m_w - KERNEL_HALF, row + m_w, 0.0f);
        }
    }
    if (y0 >= y1)
        return;

    const unsigned short *med = m_ws->median.get();
    int32_t *colSum = scratch.colSum.data();
    for (int x = 0; x < m_w; x++)
    {
        int32_t s = 0;
        for (int r = y0 - KERNEL_HALF; r <= y0 + KERNEL_HALF; r++)
            s += med[size_t(r) * m_w + x];
        colSum[x] = s;
    }
    for (int y = y0; y < y1; y++)
    {
        if (y > y0)
        {
            const unsigned short *add = med + size_t(y + KERNEL_HALF) * m_w;
            const unsigned short *sub = med + size_t(y - KERNEL_HALF - 1) * m_w;
            for (int x = 0; x < m_w; x++)
                colSum[x] += int32_t(add[x]) - int32_t(sub[x]);
        }
        float *out = &conv.Pixels[size_t(y) * m_w];
        KernelRow(med, m_w, y, colSum, scratch.total.data(), out);
        // The statistics cover the kernel's output, while the row is still in the cache.
        scratch.moments.AddRow(out + KERNEL_HALF, m_w - 2 * KERNEL_HALF);
    }
}

void Scanner::MaximaBand(int band, Scratch &scratch)
{
    const FloatImage &conv = m_scan.conv;
    const int y0 = std::max(BandBegin(band), CANDIDATE_MARGIN);
    const int y1 = std::min(BandEnd(band), m_h - CANDIDATE_MARGIN); // exclusive
    if (y0 >= y1)
        return;
    const int x0 = CANDIDATE_MARGIN, x1 = m_w - CANDIDATE_MARGIN; // exclusive
    // The local mean stays inside the rectangle the statistics cover.
    const int lo = KERNEL_HALF, hiX = m_w - KERNEL_HALF - 1, hiY = m_h - KERNEL_HALF - 1;
    std::vector<LocalMax> &out = m_ws->maxima[size_t(band)];

    // The 9x9 test as two 9-wide maxima: a pixel is a local maximum when nothing in its
    // square exceeds it, that is when it is not below the square's maximum.
    const int r0 = y0 - KERNEL_HALF, r1 = y1 + KERNEL_HALF;
    for (int r = r0; r < r1; r++)
        RowMax9(&conv.Pixels[size_t(r) * m_w], &scratch.rowMax[size_t(r - r0) * m_w], x0, x1);

    float *squareMax = scratch.squareMax.data();
    for (int y = y0; y < y1; y++)
    {
        ColumnMax9(&scratch.rowMax[size_t(y - KERNEL_HALF - r0) * m_w], size_t(m_w), squareMax, x0, x1);
        // Flags first, then the few maxima.
        const float *row = &conv.Pixels[size_t(y) * m_w];
        unsigned char *flag = scratch.flags.data();
        MaximumFlags(row, squareMax, flag, x0, x1);

        for (int x = x0; x < x1; x++)
        {
            if (!flag[x])
                continue;
            const float v = row[x];
            // Column by column: the columns are independent sums, which keeps this cheap
            // where a noisy frame has thousands of maxima.
            const int mx0 = std::max(x - LOCAL_MEAN_HALF, lo), mx1 = std::min(x + LOCAL_MEAN_HALF, hiX);
            const int my0 = std::max(y - LOCAL_MEAN_HALF, lo), my1 = std::min(y + LOCAL_MEAN_HALF, hiY);
            const int nc = mx1 - mx0 + 1;
            double colSum[2 * LOCAL_MEAN_HALF + 1] = {};
            for (int r = my0; r <= my1; r++)
            {
                const float *lr = &conv.Pixels[size_t(r) * m_w + mx0];
                for (int c = 0; c < nc; c++)
                    colSum[c] += lr[c];
            }
            double sum = 0.0;
            for (int c = 0; c < nc; c++)
                sum += colSum[c];
            const int count = (my1 - my0 + 1) * (mx1 - mx0 + 1);
            out.push_back({x, y, v, sum / count});
        }
    }
}

void Scanner::RunTask(const Task &task, Scratch &scratch)
{
    switch (task.kind)
    {
    case MEDIAN:
        MedianBand(task.band, scratch);
        m_ws->medianDone[task.band].store(true, std::memory_order_release);
        m_ws->medianDone[task.band].notify_all();
        break;
    case KERNEL:
        WaitNeighbours(m_ws->medianDone.get(), task.band);
        KernelBand(task.band, scratch);
        m_ws->kernelDone[task.band].store(true, std::memory_order_release);
        m_ws->kernelDone[task.band].notify_all();
        break;
    case MAXIMA:
        WaitNeighbours(m_ws->kernelDone.get(), task.band);
        try
        {
            MaximaBand(task.band, scratch);
        }
        catch (const std::bad_alloc &)
        {
            m_failed = true;
        }
        break;
    }
}

// Tasks are taken in an order in which everything a task waits for was taken before it, by a
// thread that is running it, so every wait ends: also when the pool is busy and one thread
// runs every stripe in turn.
void Scanner::Work(Scratch &scratch)
{
    size_t t;
    while ((t = m_nextTask.fetch_add(1)) < m_ws->tasks.size())
        RunTask(m_ws->tasks[t], scratch);
}

// Sizes the workspace for this frame and thread count; it is rebuilt only when either changed.
void Scanner::Prepare(int threads)
{
    if (!m_scan.work)
        m_scan.work = std::make_shared<FrameScan::Workspace>();
    m_ws = m_scan.work.get();
    FrameScan::Workspace &ws = *m_ws;
    if (ws.width != m_w || ws.height != m_h)
    {
        ws.width = ws.height = 0;
        ws.median.reset();
        ws.median.reset(new unsigned short[size_t(m_w) * m_h]);
        ws.medianDone = std::make_unique<std::atomic<bool>[]>(size_t(m_bands));
        ws.kernelDone = std::make_unique<std::atomic<bool>[]>(size_t(m_bands));
        ws.maxima.assign(size_t(m_bands), {});
        ws.scratch.clear();
        ws.threads = 0;
        ws.width = m_w;
        ws.height = m_h;
    }
    if (ws.threads != threads)
    {
        ws.tasks.clear();
        // Each stage runs a few bands behind the one it needs, so that what a task waits
        // for was mostly finished by the time it is taken.
        const int lag = std::max(2, threads / 2 + 1);
        for (int s = 0; s < m_bands + 2 * lag; s++)
        {
            if (s < m_bands)
                ws.tasks.push_back({MEDIAN, s});
            if (s >= lag && s - lag < m_bands)
                ws.tasks.push_back({KERNEL, s - lag});
            if (s >= 2 * lag && s - 2 * lag < m_bands)
                ws.tasks.push_back({MAXIMA, s - 2 * lag});
        }
        ws.scratch.resize(size_t(threads));
        for (Scratch &sc : ws.scratch)
        {
            sc.median.resize(size_t(m_w) * (BAND_ROWS + 2));
            sc.colSum.resize(size_t(m_w));
            sc.total.resize(size_t(m_w));
            sc.rowMax.resize(size_t(m_w) * (BAND_ROWS + 2 * KERNEL_HALF));
            sc.squareMax.resize(size_t(m_w));
            sc.flags.resize(size_t(m_w));
        }
        ws.threads = threads;
    }
    for (int b = 0; b < m_bands; b++)
    {
        ws.medianDone[b].store(false, std::memory_order_relaxed);
        ws.kernelDone[b].store(false, std::memory_order_relaxed);
        ws.maxima[size_t(b)].clear();
    }
    for (Scratch &sc : ws.scratch)
        sc.moments.Clear();
}

bool Scanner::Run()
{
    int workers = m_workers;
    if (workers < 0)
        workers = std::min(cv::getNumThreads() - 1, m_bands / 2);
    const int threads = std::clamp(workers + 1, 1, std::max(1, m_bands));

    try
    {
        m_scan.conv.Init(m_w, m_h);
        Prepare(threads);
        // One stripe per thread; each takes tasks until none are left.
        cv::parallel_for_(
            cv::Range(0, threads),
            [this](const cv::Range &r) {
                for (int i = r.start; i < r.end; i++)
                    Work(m_ws->scratch[size_t(i)]);
            },
            threads);
    }
    catch (const std::bad_alloc &)
    {
        return true;
    }
    if (m_failed)
        return true;

    ExactMoments &all = m_ws->scratch[0].moments;
    for (size_t i = 1; i < m_ws->scratch.size(); i++)
        all.Merge(m_ws->scratch[i].moments);
    all.Moments(m_scan.mean, m_scan.stdev);

    size_t total = 0;
    for (const auto &b : m_ws->maxima)
        total += b.size();
    m_scan.maxima.clear();
    m_scan.maxima.reserve(total);
    for (const auto &b : m_ws->maxima)
        m_scan.maxima.insert(m_scan.maxima.end(), b.begin(), b.end());
    return false;
}

} // namespace

void FrameScan::Trim()
{
    conv = FloatImage();
    std::vector<LocalMax>().swap(maxima);
    if (!work)
        return;
    Workspace &ws = *work;
    // The next scan sizes the threads' rows again.
    ws.scratch.clear();
    ws.scratch.shrink_to_fit();
    ws.tasks.clear();
    ws.tasks.shrink_to_fit();
    ws.threads = 0;
    for (auto &band : ws.maxima)
        std::vector<LocalMax>().swap(band);
}

size_t FrameScan::KeptBytes() const
{
    size_t bytes = size_t(conv.NPixels) * sizeof(float) + maxima.capacity() * sizeof(LocalMax);
    if (!work)
        return bytes;
    const Workspace &ws = *work;
    bytes += size_t(ws.width) * ws.height * sizeof(unsigned short);
    bytes += ws.tasks.capacity() * sizeof(Task);
    for (const auto &band : ws.maxima)
        bytes += band.capacity() * sizeof(LocalMax);
    for (const Scratch &sc : ws.scratch)
        bytes += sizeof(Scratch) + sc.median.capacity() * sizeof(unsigned short) +
                 (sc.colSum.capacity() + sc.total.capacity()) * sizeof(int32_t) +
                 (sc.rowMax.capacity() + sc.squareMax.capacity()) * sizeof(float) + sc.flags.capacity();
    return bytes;
}

FrameScan &SelectionScan()
{
    static thread_local FrameScan scan;
    return scan;
}

bool ScanFrame(const usImage &image, FrameScan &scan, int workers)
{
    const int w = image.Size.GetWidth(), h = image.Size.GetHeight();
    scan.maxima.clear();
    scan.mean = 0.0;
    scan.stdev = 0.0;
    // A frame of 8 pixels or less across has no kernel output at all (and is too small for
    // the median): its convolution is all 0.
    if (w <= 2 * KERNEL_HALF || h <= 2 * KERNEL_HALF || !image.Pixels)
    {
        try
        {
            scan.conv.Init(std::max(w, 0), std::max(h, 0));
            std::fill(scan.conv.Pixels.get(), scan.conv.Pixels.get() + scan.conv.NPixels, 0.0f);
        }
        catch (const std::bad_alloc &)
        {
            return true;
        }
        return false;
    }
    Scanner scanner(image, scan, workers);
    return scanner.Run();
}

void PrunePeaks(std::vector<Peak> &peaks, int width, int height, int edgeAllowance, int searchRegion)
{
    // Close doubles: the lower of the first pair found goes, and the scan starts over.
    for (bool merged = true; merged;)
    {
        merged = false;
        for (size_t i = 0; i < peaks.size() && !merged; i++)
            for (size_t j = i + 1; j < peaks.size(); j++)
            {
                const Peak &a = peaks[i], &b = peaks[j];
                const int64_t dx = a.x - b.x, dy = a.y - b.y;
                if (dx * dx + dy * dy < MERGE_DIST2)
                {
                    Debug.AddLine("AutoFind: merge [%d, %d] %.1f - [%d, %d] %.1f", a.x, a.y, a.score, b.x, b.y, b.score);
                    peaks.erase(peaks.begin() + std::ptrdiff_t(i));
                    merged = true;
                    break;
                }
            }
    }

    // Crowding: two stars that fit in one search region confuse the guider, unless one
    // outshines the other.
    const int64_t reach = int64_t(searchRegion) + 5;
    std::vector<bool> crowded(peaks.size(), false);
    for (size_t i = 0; i < peaks.size(); i++)
        for (size_t j = i + 1; j < peaks.size(); j++)
        {
            const Peak &a = peaks[i], &b = peaks[j];
            if (std::abs(int64_t(a.x) - b.x) > reach || std::abs(int64_t(a.y) - b.y) > reach)
                continue;
            if (b.score / a.score >= DIM_BRIGHT_RATIO)
                Debug.AddLine("AutoFind: close dim-bright [%d, %d] %.1f - [%d, %d] %.1f", a.x, a.y, a.score, b.x, b.y,
                              b.score);
            else
            {
                Debug.AddLine("AutoFind: too close [%d, %d] %.1f - [%d, %d] %.1f", a.x, a.y, a.score, b.x, b.y,
                              b.score);
                crowded[i] = crowded[j] = true;
            }
        }
    size_t keep = 0;
    for (size_t i = 0; i < peaks.size(); i++)
        if (!crowded[i])
            peaks[keep++] = peaks[i];
    peaks.resize(keep);

    // The guider needs room around the star for the search region and for calibration.
    const int64_t m = int64_t(edgeAllowance) + EDGE_MARGIN;
    keep = 0;
    for (size_t i = 0; i < peaks.size(); i++)
    {
        const Peak &p = peaks[i];
        if (m < p.x && p.x < width - m && m < p.y && p.y < height - m)
            peaks[keep++] = p;
        else
            Debug.AddLine("AutoFind: too close to edge [%d, %d] %.1f", p.x, p.y, p.score);
    }
    peaks.resize(keep);
}

} // namespace autofind

bool Star::AutoFind(const usImage &image, int edgeAllowance, int searchRegion)
{
    using namespace autofind;

    if (image.Subframe.GetWidth() > 0 && image.Subframe.GetHeight() > 0)
    {
        Debug.AddLine("Autofind called on subframe, returning error");
        return false;
    }

    // The cursor needs the toolkit; without an application (the benchmarks) there is none.
    std::optional<wxBusyCursor> busy;
    if (wxTheApp)
        busy.emplace();

    Debug.AddLine("Star::AutoFind called with edgeAllowance = %d searchRegion = %d", edgeAllowance, searchRegion);

    // Kept for the next selection on this thread, trimmed to its median frame once the
    // candidates are taken: a frame of the same size reuses it.
    FrameScan &scan = SelectionScan();
    if (ScanFrame(image, scan))
    {
        scan.Trim();
        Debug.Write(ERROR_INFO("AutoFind: out of memory") + "\n");
        return false;
    }

    Debug.AddLine("AutoFind: global mean = %.1f, stdev %.1f", scan.mean, scan.stdev);
    Debug.AddLine("AutoFind: using threshold = %.1f", SCORE_THRESHOLD);

    CandidateList list;
    // A flat frame has no deviation to measure prominence against; nothing stands out.
    if (scan.stdev > 0.0 && std::isfinite(scan.stdev))
    {
        for (const LocalMax &lm : scan.maxima)
        {
            const double score = (double(lm.value) - lm.localMean) / scan.stdev;
            if (score < SCORE_THRESHOLD)
                continue;
            list.Add({lm.x, lm.y, float(score)});
        }
    }
    scan.Trim();

    std::vector<Peak> &peaks = list.Peaks();
    for (auto it = peaks.rbegin(); it != peaks.rend(); ++it)
        Debug.AddLine("AutoFind: local max [%d, %d] %.1f", it->x, it->y, it->score);

    PrunePeaks(peaks, image.Size.GetWidth(), image.Size.GetHeight(), edgeAllowance, searchRegion);

    for (int allowSaturated = 0; allowSaturated <= 1; allowSaturated++)
    {
        Debug.AddLine("AutoSelect: finding best star allowSaturated = %d", allowSaturated);
        for (auto it = peaks.rbegin(); it != peaks.rend(); ++it)
        {
            Star trial;
            if (!trial.Find(image, searchRegion, it->x, it->y, FIND_CENTROID))
                continue;
            if (trial.GetError() == STAR_SATURATED && !allowSaturated)
            {
                Debug.AddLine("Autofind: star saturated [%d, %d] %.1f Mass %.f SNR %.1f", it->x, it->y, it->score,
                              trial.Mass, trial.SNR);
                continue;
            }
            // The peak pixel, not the trial centroid: the caller measures the star itself.
            SetXY(it->x, it->y);
            Debug.AddLine("Autofind returns star at [%d, %d] %.1f Mass %.f SNR %.1f", it->x, it->y, it->score,
                          trial.Mass, trial.SNR);
            return true;
        }
        if (!allowSaturated)
            Debug.AddLine("AutoFind: could not find a non-saturated star!");
    }
    Debug.AddLine("Autofind: no star found");
    return false;
}
