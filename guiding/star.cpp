#include "guiding/star.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <latch>
#include <memory>
#include <new>
#include <optional>
#include <thread>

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
    Width = width;
    Height = height;
    NPixels = width * height;
    px.assign(size_t(NPixels), 0.0f);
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
constexpr int BAND_ROWS = 32;
constexpr int MAX_WORKERS = 8;
constexpr double SCORE_THRESHOLD = 0.1;
constexpr int MERGE_DIST2 = 25;
constexpr float DIM_BRIGHT_RATIO = 5.0f;
constexpr int EDGE_MARGIN = 40;

// One output row of the star kernel, for columns 4..width-5. The class sums are sums of at
// most 81 pixel values below 2^16, so integers hold them exactly as single precision would.
void KernelRow(const unsigned short *med, int width, int y, const int32_t *__restrict colSum,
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

// The frame is worked in bands of rows by a few threads: the median, the kernel and the
// local maxima are independent per pixel, so banding leaves every value as a single pass
// would give it. The running mean is one chain and stays on the calling thread, which
// follows the kernel band by band.
class Scanner
{
public:
    Scanner(const usImage &image, FrameScan &scan)
        : m_src(image.Pixels), m_w(image.Size.GetWidth()), m_h(image.Size.GetHeight()), m_scan(scan),
          m_bands((m_h + BAND_ROWS - 1) / BAND_ROWS)
    {
    }

    bool Run();

private:
    struct Scratch
    {
        std::vector<unsigned short> median; // a band with one row of context each side
        std::vector<int32_t> colSum;
        std::vector<int32_t> total;
    };

    void Work(Scratch &scratch, std::latch &medianDone, std::latch &convDone);
    void MedianBand(int band, Scratch &scratch);
    void ConvBand(int band, Scratch &scratch);
    void MaximaBand(int band);
    void Statistics();

    int BandBegin(int band) const { return band * BAND_ROWS; }
    int BandEnd(int band) const { return std::min(m_h, (band + 1) * BAND_ROWS); }

    const unsigned short *m_src;
    int m_w, m_h;
    FrameScan &m_scan;
    int m_bands;
    std::vector<unsigned short> m_median;
    std::atomic<int> m_nextMedian{0}, m_nextConv{0}, m_nextMaxima{0};
    std::unique_ptr<std::atomic<bool>[]> m_convDone;
    std::vector<std::vector<LocalMax>> m_maxima;
    std::atomic<bool> m_failed{false};
};

void Scanner::MedianBand(int band, Scratch &scratch)
{
    const int a = BandBegin(band), b = BandEnd(band);
    const int a0 = std::max(0, a - 1), b0 = std::min(m_h, b + 1);
    const int rows = b0 - a0;
    // The filter clips its window at the region's edges; with one row of real context on
    // each inner side, the rows of the band come out as a full-frame pass makes them.
    Median3x3Region(scratch.median.data(), m_src + size_t(a0) * m_w, wxSize(m_w, rows), wxRect(0, 0, m_w, rows));
    memcpy(m_median.data() + size_t(a) * m_w, scratch.median.data() + size_t(a - a0) * m_w,
           size_t(b - a) * m_w * sizeof(unsigned short));
}

void Scanner::ConvBand(int band, Scratch &scratch)
{
    const int y0 = std::max(BandBegin(band), KERNEL_HALF);
    const int y1 = std::min(BandEnd(band), m_h - KERNEL_HALF); // exclusive
    if (y0 >= y1)
        return;
    const unsigned short *med = m_median.data();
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
        KernelRow(med, m_w, y, colSum, scratch.total.data(), &m_scan.conv.px[size_t(y) * m_w]);
    }
}

void Scanner::MaximaBand(int band)
{
    const FloatImage &conv = m_scan.conv;
    const int y0 = std::max(BandBegin(band), CANDIDATE_MARGIN);
    const int y1 = std::min(BandEnd(band), m_h - CANDIDATE_MARGIN); // exclusive
    const int x1 = m_w - CANDIDATE_MARGIN;
    // The local mean stays inside the rectangle the statistics cover.
    const int lo = KERNEL_HALF, hiX = m_w - KERNEL_HALF - 1, hiY = m_h - KERNEL_HALF - 1;
    std::vector<LocalMax> &out = m_maxima[band];

    for (int y = y0; y < y1; y++)
    {
        for (int x = CANDIDATE_MARGIN; x < x1; x++)
        {
            const float v = conv.At(x, y);
            if (!(v > 0.0f))
                continue;
            bool isMax = true;
            for (int dy = -KERNEL_HALF; dy <= KERNEL_HALF && isMax; dy++)
            {
                const float *row = &conv.px[size_t(y + dy) * m_w + x];
                for (int dx = -KERNEL_HALF; dx <= KERNEL_HALF; dx++)
                    if (row[dx] > v)
                    {
                        isMax = false;
                        break;
                    }
            }
            if (!isMax)
                continue;

            const int mx0 = std::max(x - LOCAL_MEAN_HALF, lo), mx1 = std::min(x + LOCAL_MEAN_HALF, hiX);
            const int my0 = std::max(y - LOCAL_MEAN_HALF, lo), my1 = std::min(y + LOCAL_MEAN_HALF, hiY);
            double sum = 0.0;
            for (int r = my0; r <= my1; r++)
                for (int c = mx0; c <= mx1; c++)
                    sum += conv.At(c, r);
            const int count = (my1 - my0 + 1) * (mx1 - mx0 + 1);
            out.push_back({x, y, v, sum / count});
        }
    }
}

void Scanner::Work(Scratch &scratch, std::latch &medianDone, std::latch &convDone)
{
    int band;
    while ((band = m_nextMedian.fetch_add(1)) < m_bands)
        MedianBand(band, scratch);
    medianDone.arrive_and_wait();
    while ((band = m_nextConv.fetch_add(1)) < m_bands)
    {
        ConvBand(band, scratch);
        m_convDone[band].store(true, std::memory_order_release);
        m_convDone[band].notify_all();
    }
    convDone.arrive_and_wait();
    while ((band = m_nextMaxima.fetch_add(1)) < m_bands)
    {
        try
        {
            MaximaBand(band);
        }
        catch (const std::bad_alloc &)
        {
            m_failed = true;
        }
    }
}

// Mean and population deviation of the inner rectangle, with the running-mean update in
// row-major order.
void Scanner::Statistics()
{
    const int x0 = KERNEL_HALF, x1 = m_w - KERNEL_HALF; // exclusive
    double mean = 0.0, m2 = 0.0, n = 0.0;
    for (int band = 0; band < m_bands; band++)
    {
        m_convDone[band].wait(false, std::memory_order_acquire);
        const int y0 = std::max(BandBegin(band), KERNEL_HALF);
        const int y1 = std::min(BandEnd(band), m_h - KERNEL_HALF);
        for (int y = y0; y < y1; y++)
        {
            const float *row = &m_scan.conv.px[size_t(y) * m_w];
            for (int x = x0; x < x1; x++)
            {
                const double v = row[x];
                n += 1.0;
                const double d = v - mean;
                mean += d / n;
                m2 += d * (v - mean);
            }
        }
    }
    m_scan.mean = mean;
    m_scan.stdev = n > 0.0 ? std::sqrt(m2 / n) : 0.0;
}

bool Scanner::Run()
{
    const int hw = int(std::thread::hardware_concurrency());
    int workers = std::clamp(hw - 1, 0, MAX_WORKERS);
    workers = std::min(workers, m_bands / 2);
    if (workers < 2)
        workers = 0;

    try
    {
        m_scan.conv.Init(m_w, m_h);
        m_median.resize(size_t(m_w) * m_h);
        m_convDone = std::make_unique<std::atomic<bool>[]>(size_t(m_bands));
        m_maxima.resize(size_t(m_bands));
        std::vector<Scratch> scratch(size_t(std::max(workers, 1)));
        for (Scratch &s : scratch)
        {
            s.median.resize(size_t(m_w) * (BAND_ROWS + 2));
            s.colSum.resize(size_t(m_w));
            s.total.resize(size_t(m_w));
        }

        std::latch medianDone(std::max(workers, 1)), convDone(std::max(workers, 1));
        if (workers == 0)
        {
            Work(scratch[0], medianDone, convDone);
            Statistics();
        }
        else
        {
            std::vector<std::thread> threads;
            threads.reserve(size_t(workers));
            for (int i = 0; i < workers; i++)
                threads.emplace_back([this, &scratch, &medianDone, &convDone, i] {
                    Work(scratch[size_t(i)], medianDone, convDone);
                });
            Statistics();
            for (std::thread &t : threads)
                t.join();
        }
    }
    catch (const std::bad_alloc &)
    {
        return true;
    }
    if (m_failed)
        return true;

    size_t total = 0;
    for (const auto &b : m_maxima)
        total += b.size();
    m_scan.maxima.clear();
    m_scan.maxima.reserve(total);
    for (const auto &b : m_maxima)
        m_scan.maxima.insert(m_scan.maxima.end(), b.begin(), b.end());
    return false;
}

} // namespace

bool ScanFrame(const usImage &image, FrameScan &scan)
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
        }
        catch (const std::bad_alloc &)
        {
            return true;
        }
        return false;
    }
    Scanner scanner(image, scan);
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
                const int dx = a.x - b.x, dy = a.y - b.y;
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

    std::optional<wxBusyCursor> busy;
    if (wxTheApp)
        busy.emplace();

    Debug.AddLine("Star::AutoFind called with edgeAllowance = %d searchRegion = %d", edgeAllowance, searchRegion);

    FrameScan scan;
    if (ScanFrame(image, scan))
    {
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
