// The large median that smooths a master dark. Its cost per pixel does not depend on the window:
// every column keeps a histogram of its pixels inside the window, the window's histogram is the
// sum of those column histograms, and only the few bins the rank search walks through are brought
// up to date as the window slides.
#include "core/image_math.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "core/qor_assert.h"
#include "core/usimage.h"

namespace {

using u16 = unsigned short;

// Four levels of 16 bins: a value's bin at level k is its top 4 (k + 1) bits. A column's
// histograms (and the window's) are stored level after level in one block.
constexpr int kLevels = 4;
constexpr int kShift[kLevels] = {12, 8, 4, 0};
constexpr int kOffset[kLevels] = {0, 16, 16 + 256, 16 + 256 + 4096};
constexpr int kBlock = 16 + 256 + 4096 + 65536;
constexpr int kFan = 16;

// Output columns handled per pass, at most. The column histograms of one pass (the strip plus the
// window's overhang on both sides) take about 70 KB each; a wide strip keeps the overhang's share
// small. The strips are independent, so they go to the threads of OpenCV's pool: a narrower strip
// is used where that gives every thread one.
constexpr int kStripWidth = 256;

// A column holds at most 2 x 127 + 1 pixels of a window, so its counters fit in a byte; the
// window's need 16 bits.
using Count = unsigned char;

inline void Add16(u16 *__restrict dst, const Count *__restrict src)
{
    for (int i = 0; i < kFan; i++)
        dst[i] = static_cast<u16>(dst[i] + src[i]);
}

inline void Sub16(u16 *__restrict dst, const Count *__restrict src)
{
    for (int i = 0; i < kFan; i++)
        dst[i] = static_cast<u16>(dst[i] - src[i]);
}

class ColumnHistogramMedian
{
public:
    // Strips up to stripWidth wide. The column histograms come zeroed from calloc, which leaves
    // the pages no value falls in untouched (most of a block, for a dark).
    ColumnHistogramMedian(const u16 *src, int width, int height, int halfWidth, int stripWidth)
        : m_src(src), m_w(width), m_h(height), m_a(halfWidth),
          m_columns(static_cast<Count *>(
              calloc(static_cast<size_t>(std::min(width, stripWidth + 2 * halfWidth)) * kBlock, sizeof(Count)))),
          m_window(kBlock)
    {
        for (int k = 1; k < kLevels; k++)
            m_segments[k].resize(static_cast<size_t>(1) << (4 * k)); // one per bin of the level above
    }

    bool Allocated() const { return m_columns != nullptr; }

    // Output columns xs..xe-1 of every row.
    void FilterStrip(u16 *dst, int xs, int xe)
    {
        const int a = m_a;
        m_firstColumn = std::max(0, xs - a);
        const int c1 = std::min(m_w, xe + a);

        // The column histograms are all zero here; fill them with the rows above the first
        // row's last one, which the row loop adds.
        for (int y = 0; y < std::min(m_h, a); y++)
            ChangeRow(y, m_firstColumn, c1, true);

        for (int y = 0; y < m_h; y++)
        {
            if (y + a < m_h)
                ChangeRow(y + a, m_firstColumn, c1, true);
            if (y - a - 1 >= 0)
                ChangeRow(y - a - 1, m_firstColumn, c1, false);
            m_stamp++;
            const unsigned rows = static_cast<unsigned>(std::min(m_h - 1, y + a) - std::max(0, y - a) + 1);

            int lo = std::max(0, xs - a), hi = std::min(m_w - 1, xs + a);
            std::fill(m_window.begin(), m_window.begin() + kFan, 0);
            for (int x = lo; x <= hi; x++)
                Add16(&m_window[0], Column(x));

            u16 *out = dst + static_cast<size_t>(y) * m_w;
            for (int x = xs; x < xe; x++)
            {
                if (x > xs && x - a - 1 >= 0)
                    Sub16(&m_window[0], Column(lo++));
                if (x > xs && x + a < m_w)
                    Add16(&m_window[0], Column(++hi));
                out[x] = Select(lo, hi, static_cast<unsigned>(hi - lo + 1) * rows / 2);
            }
        }

        // Leave the column histograms empty for the next strip.
        for (int y = std::max(0, m_h - 1 - a); y < m_h; y++)
            ChangeRow(y, m_firstColumn, c1, false);
    }

private:
    // A segment is the 16 bins of one level below one bin of the level above; it is valid for
    // the window columns lo..hi of the row pass `stamp`.
    struct Segment
    {
        uint32_t stamp = 0;
        int lo = 0, hi = -1;
    };

    Count *Column(int x) { return &m_columns.get()[static_cast<size_t>(x - m_firstColumn) * kBlock]; }

    void ChangeRow(int y, int x0, int x1, bool add)
    {
        const u16 *row = m_src + static_cast<size_t>(y) * m_w;
        for (int x = x0; x < x1; x++)
        {
            Count *col = Column(x);
            const unsigned v = row[x];
            for (int k = 0; k < kLevels; k++)
            {
                Count &bin = col[kOffset[k] + (v >> kShift[k])];
                bin = static_cast<Count>(add ? bin + 1 : bin - 1);
            }
        }
    }

    // Brings the window's bins of segment `seg` at level k to the window columns lo..hi, by
    // moving the columns that left and entered, or from scratch when that is cheaper.
    void Ensure(int k, int seg, int lo, int hi)
    {
        Segment &s = m_segments[k][seg];
        const int off = kOffset[k] + seg * kFan;
        u16 *bins = &m_window[off];
        if (s.stamp != m_stamp || s.hi < lo || (lo - s.lo) + (hi - s.hi) > hi - lo + 1)
        {
            std::fill(bins, bins + kFan, 0);
            for (int x = lo; x <= hi; x++)
                Add16(bins, Column(x) + off);
        }
        else
        {
            for (int x = s.lo; x < lo; x++)
                Sub16(bins, Column(x) + off);
            for (int x = s.hi + 1; x <= hi; x++)
                Add16(bins, Column(x) + off);
        }
        s.stamp = m_stamp;
        s.lo = lo;
        s.hi = hi;
    }

    // The value of the given rank (from 0, ascending) in the window of columns lo..hi.
    u16 Select(int lo, int hi, unsigned rank)
    {
        const u16 *top = &m_window[0];
        int bin = 0;
        while (rank >= top[bin])
            rank -= top[bin++];
        for (int k = 1; k < kLevels; k++)
        {
            Ensure(k, bin, lo, hi);
            const u16 *bins = &m_window[kOffset[k] + bin * kFan];
            int i = 0;
            while (rank >= bins[i])
                rank -= bins[i++];
            bin = bin * kFan + i;
        }
        return static_cast<u16>(bin);
    }

    const u16 *m_src;
    const int m_w, m_h, m_a;
    struct Free
    {
        void operator()(Count *p) const { free(p); }
    };
    std::unique_ptr<Count, Free> m_columns;
    std::vector<u16> m_window;
    std::vector<Segment> m_segments[kLevels];
    int m_firstColumn = 0;
    uint32_t m_stamp = 0;
};

} // namespace

bool MedianFilter(usImage &dst, const usImage &src, int halfWidth)
{
    // 16-bit counters hold a full window only up to 255 x 255 pixels.
    QOR_ASSERT(halfWidth >= 0 && halfWidth <= 127);
    if (halfWidth < 0 || halfWidth > 127)
        return true;
    if (&dst == &src)
        return true;
    if (dst.Init(src.Size))
        return true;
    if (dst.NPixels == 0 || !src.Pixels)
        return false;

    const int w = src.Size.GetWidth(), h = src.Size.GetHeight();
    const int threads = std::max(1, cv::getNumThreads());
    const int stripWidth = std::max(4 * halfWidth, std::min(kStripWidth, (w + threads - 1) / threads));
    const int strips = (w + stripWidth - 1) / stripWidth;
    std::atomic<bool> failed{false};
    cv::parallel_for_(
        cv::Range(0, strips),
        [&](const cv::Range &r) {
            ColumnHistogramMedian median(src.Pixels, w, h, halfWidth, stripWidth);
            if (!median.Allocated())
            {
                failed = true;
                return;
            }
            for (int i = r.start; i < r.end; i++)
                median.FilterStrip(dst.Pixels, i * stripWidth, std::min(w, (i + 1) * stripWidth));
        },
        std::min(strips, threads));
    return failed;
}
