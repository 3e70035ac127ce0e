// The guide star as the guider sees it: a position in camera pixels, its mass (brightness above
// the background), an SNR estimate and the outcome of the last search. Find measures one star
// near a position; AutoFind picks a guide star in a whole frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/point.h"

class usImage;

class Star : public Point
{
public:
    enum FindResult
    {
        STAR_OK = 0,
        STAR_SATURATED,
        STAR_LOWSNR,
        STAR_LOWMASS,
        STAR_TOO_NEAR_EDGE, // never produced by a search; the guider has a status text for it
        STAR_MASSCHANGE,
        STAR_ERROR,
    };

    enum FindMode
    {
        FIND_CENTROID = 0,
        FIND_PEAK = 1,
    };

    double Mass;
    double SNR;

    Star();

    // Searches the square of half-width searchRegion around (x, y). Afterwards the star is
    // always valid (at the centroid, the peak, or the search position when nothing was found)
    // and Mass and SNR are 0 unless a star was found. Returns WasFound().
    bool Find(const usImage &image, int searchRegion, int x, int y, FindMode mode);
    // The same at the star's own position, truncated toward zero.
    bool Find(const usImage &image, int searchRegion, FindMode mode);

    // Picks a guide star in a full frame and moves this star to its peak pixel; Mass, SNR and
    // the last result stay as they were. edgeAllowance is kept clear of every edge on top of
    // the fixed margin.
    bool AutoFind(const usImage &image, int edgeAllowance, int searchRegion);

    bool WasFound(FindResult result) const;
    bool WasFound() const { return WasFound(m_lastFindResult); }
    void Invalidate();
    void SetError(FindResult error) { m_lastFindResult = error; }
    FindResult GetError() const { return m_lastFindResult; }

private:
    FindResult m_lastFindResult;
};

// The working pieces of automatic selection, open to the tests.
namespace autofind {

// A frame of floats in rows.
struct FloatImage
{
    int Width = 0;
    int Height = 0;
    int NPixels = 0;
    std::unique_ptr<float[]> Pixels;

    // The pixels are left uninitialised, as usImage leaves its own.
    void Init(int width, int height);
    float &At(int x, int y) { return Pixels[static_cast<size_t>(y) * Width + x]; }
    float At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

struct Peak
{
    int x;
    int y;
    float score;
};

// The candidates, lowest score first; a peak whose score is already held is refused, and the
// list keeps only the best MAX_PEAKS.
class CandidateList
{
public:
    static constexpr size_t MAX_PEAKS = 100;

    void Add(const Peak &p);
    std::vector<Peak> &Peaks() { return m_peaks; }
    const std::vector<Peak> &Peaks() const { return m_peaks; }

private:
    std::vector<Peak> m_peaks;
};

// A local maximum of the convolved frame with the mean of the convolved values around it.
struct LocalMax
{
    int x;
    int y;
    float value;
    double localMean;
};

// The count, sum and sum of squares of float values, kept exactly: each value is its integer
// mantissa at its exponent, summed per exponent and combined once at the end. The mean and
// deviation therefore come out the same in whatever order the values are added and however
// the work is split, and are the correctly rounded values of the exact ones.
class ExactMoments
{
public:
    void Add(float v) { AddRow(&v, 1); }
    void AddRow(const float *v, int n);
    void Merge(const ExactMoments &other);
    void Clear();
    int64_t Count() const { return m_count; }
    // The mean and the population deviation, both from one pass over the totals: 0 for no
    // values, NaN when a value was not finite.
    void Moments(double &mean, double &deviation) const;
    double Mean() const;
    double Deviation() const;

private:
    // Neighbouring values mostly share an exponent: spread over interleaved sets of bins, they
    // do not wait on one another's additions.
    static constexpr int LANES = 4;
    // Squares of mantissas are below 2^48, so this many fit a 64-bit bin.
    static constexpr int64_t SQUARES_PER_FLUSH = int64_t(LANES) * 65535;

    void FlushSquares();
    void Totals(int64_t (&sum)[256], unsigned __int128 (&sumSq)[256]) const;

    int64_t m_count = 0;
    int64_t m_pending = 0; // values since the squares were last flushed
    bool m_nonFinite = false;
    int64_t m_sum[LANES][256] = {};
    uint64_t m_sq[LANES][256] = {};
    unsigned __int128 m_sumSq[256] = {};
};

// What the whole-frame pass of the selection yields: the 3x3 median of the frame (the frame
// itself is untouched) convolved with the star kernel, the mean and deviation of the
// convolved frame inside a 4-pixel border, and the positive local maxima in row-major order.
// A scan kept from one frame to the next reuses its frames while the size stays the same.
struct FrameScan
{
    FloatImage conv;
    double mean = 0.0;
    double stdev = 0.0;
    std::vector<LocalMax> maxima;

    struct Workspace;
    std::shared_ptr<Workspace> work;

    // Frees the results and what each thread worked in, keeping only the median frame for the
    // next scan of this size: what a selection holds on to until the next one.
    void Trim();
    // The bytes of pixels, rows and lists held now.
    size_t KeptBytes() const;
};

// The scan Star::AutoFind keeps on the calling thread between selections.
FrameScan &SelectionScan();

// True when memory ran out. The frame is worked in bands of rows by `workers` threads beside
// the caller's (0: the caller alone; -1: as many as OpenCV's thread setting gives). The
// results do not depend on the number of threads.
bool ScanFrame(const usImage &image, FrameScan &scan, int workers = -1);

// Drops close doubles, crowded pairs and peaks too near the edge, logging each decision.
void PrunePeaks(std::vector<Peak> &lowestFirst, int width, int height, int edgeAllowance, int searchRegion);

} // namespace autofind
