// Image filters against brute-force references on random frames, and the small medians.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "core/host_alert.h"
#include "core/image_math.h"
#include "core/random.h"
#include "core/usimage.h"
#include "support/assert_capture.h"
#include "support/fixture.h"

namespace {

// Lives at file scope because the alert handler is a plain function pointer and can't carry state
// of its own.
std::vector<std::string> g_alerts;
void RecordAlert(const wxString &msg, int)
{
    g_alerts.push_back(msg.ToStdString());
}

class FiltersTest : public qortest::QorTest
{
protected:
    // The alert list outlives a single test, so it is emptied before the handler is installed;
    // otherwise a test would see the alerts of the one before it.
    void SetUp() override
    {
        QorTest::SetUp();
        g_alerts.clear();
        qor::SetAlertHandler(&RecordAlert);
    }
    // Disarms an allocation failure that a test armed but did not use up, for example after
    // leaving early through an ASSERT, so that it can't hit the next test.
    void TearDown() override
    {
        qor::FailNextPixelAllocations(0);
        QorTest::TearDown();
    }
};

// Full 16-bit values, or a narrow range so that ties are common.
void FillRandom(usImage &img, qor::Random &rng, bool narrow)
{
    for (int i = 0; i < img.NPixels; i++)
    {
        // Values 0 to 5 only: a full window of nine pixels must then hold repeats, which exercises
        // the handling of equal values.
        if (narrow)
        {
            img.Pixels[i] = static_cast<unsigned short>(rng.Next() % 6);
            continue;
        }
        // A draw has 15 bits; the 16th comes from a second one, drawn after it.
        int high = rng.Next();
        // Drawn in a statement of its own because C++ does not fix the order of two calls within
        // one expression; the same seed could then give different frames on different compilers.
        // The largest result is 32767 * 2 + 1 = 65535.
        int low = rng.Next() & 1;
        img.Pixels[i] = static_cast<unsigned short>(high * 2 + low);
    }
}

// The median of a sorted window: the middle value, or the floor of the mean of the two middle ones.
unsigned short MiddleOf(std::vector<unsigned short> v)
{
    // Sorts its own copy, so the caller's window keeps its order. The window must not be empty.
    // For 1, 5, 9, 100 the two middle values are 5 and 9 and the result is 7.
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    if (n % 2)
        return v[n / 2];
    return static_cast<unsigned short>((static_cast<unsigned>(v[n / 2 - 1]) + v[n / 2]) / 2);
}

// 3x3 median with the window clipped to the region r, for every pixel of r.
std::vector<unsigned short> ReferenceMedian3x3(const usImage &img, wxRect r)
{
    // The result has the size and row width of the whole frame, with 0 outside r, so it can be
    // compared directly with a filtered frame.
    std::vector<unsigned short> out(img.NPixels, 0);
    for (int y = r.y; y < r.y + r.height; y++)
        for (int x = r.x; x < r.x + r.width; x++)
        {
            // Clipping to r rather than to the frame means pixels just outside a subframe never
            // take part. In a region of at least 3x3 the window holds 4 pixels in a corner, 6 on
            // an edge and 9 inside.
            std::vector<unsigned short> win;
            for (int yy = std::max(r.y, y - 1); yy <= std::min(r.y + r.height - 1, y + 1); yy++)
                for (int xx = std::max(r.x, x - 1); xx <= std::min(r.x + r.width - 1, x + 1); xx++)
                    win.push_back(img.Pixel(xx, yy));
            out[y * img.Size.GetWidth() + x] = MiddleOf(win);
        }
    return out;
}

// Each pixel becomes the floor of the mean of itself and its right, lower and lower right
// neighbours. The last row of the region has only the right neighbour, the last column only the
// lower one, and the bottom right corner keeps its value. Outside r the result is 0.
std::vector<unsigned short> ReferenceMean2x2(const usImage &img, wxRect r)
{
    std::vector<unsigned short> out(img.NPixels, 0);
    int x1 = r.x + r.width - 1, y1 = r.y + r.height - 1;
    for (int y = r.y; y <= y1; y++)
        for (int x = r.x; x <= x1; x++)
        {
            unsigned v;
            if (x < x1 && y < y1)
                v = (img.Pixel(x, y) + img.Pixel(x + 1, y) + img.Pixel(x, y + 1) + img.Pixel(x + 1, y + 1)) >> 2;
            else if (y < y1)
                v = (img.Pixel(x, y) + img.Pixel(x, y + 1)) >> 1;
            else if (x < x1)
                v = (img.Pixel(x, y) + img.Pixel(x + 1, y)) >> 1;
            else
                v = img.Pixel(x, y);
            out[y * img.Size.GetWidth() + x] = static_cast<unsigned short>(v);
        }
    return out;
}

// Makes a copy, so the values stay available after a filter has changed the frame or swapped its
// pixel array.
std::vector<unsigned short> Pixels(const usImage &img)
{
    return std::vector<unsigned short>(img.Pixels, img.Pixels + img.NPixels);
}

// The expected region is written out by hand instead of being asked from the frame, so these cases
// also check how the subframe is clipped.
struct RegionCase
{
    int w, h;
    wxRect sub; // empty for a full frame
    wxRect expected; // the region the filter must work on
};

// Regions one or two pixels wide or high are listed because there the usual split into corners,
// edges and interior breaks down. Clipping worked out: a subframe at (-3, -2) of 6x6 covers
// columns -3 to 2 and rows -2 to 3, which leaves columns 0 to 2 and rows 0 to 3, a region of 3x4.
const RegionCase kRegionCases[] = {
    {1, 1, {}, {0, 0, 1, 1}},
    {1, 7, {}, {0, 0, 1, 7}},
    {6, 1, {}, {0, 0, 6, 1}},
    {2, 2, {}, {0, 0, 2, 2}},
    {2, 9, {}, {0, 0, 2, 9}},
    {3, 3, {}, {0, 0, 3, 3}},
    {3, 2, {}, {0, 0, 3, 2}},
    {9, 2, {}, {0, 0, 9, 2}},
    {37, 23, {}, {0, 0, 37, 23}},
    {20, 15, {3, 4, 9, 6}, {3, 4, 9, 6}},
    {20, 15, {5, 2, 1, 8}, {5, 2, 1, 8}},
    {20, 15, {5, 2, 8, 1}, {5, 2, 8, 1}},
    // A subframe reaching past the frame is clipped to it; one wholly outside counts as none.
    {20, 15, {15, 10, 10, 10}, {15, 10, 5, 5}},
    {20, 15, {-3, -2, 6, 6}, {0, 0, 3, 4}},
    {20, 15, {40, 40, 5, 5}, {0, 0, 20, 15}},
    // Large enough to be filtered in bands of rows by several threads.
    {601, 403, {}, {0, 0, 601, 403}},
    {640, 480, {7, 9, 610, 455}, {7, 9, 610, 455}},
};

} // namespace

TEST_F(FiltersTest, Median3x3MatchesClippedWindowReference)
{
    qor::Random rng(7);
    for (const RegionCase &c : kRegionCases)
        for (bool narrow : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " sub " << c.sub.x << "," << c.sub.y << " "
                                            << c.sub.width << "x" << c.sub.height << " narrow " << narrow);
            usImage img;
            ASSERT_FALSE(img.Init(c.w, c.h));
            FillRandom(img, rng, narrow);
            img.Subframe = c.sub;
            // Has to be computed first, since the filter replaces the pixels of img.
            auto expected = ReferenceMedian3x3(img, c.expected);
            ASSERT_FALSE(Median3x3(img));
            EXPECT_EQ(Pixels(img), expected); // outside the region everything is 0
        }
}

TEST_F(FiltersTest, Median3x3HandPickedValues)
{
    usImage img;
    ASSERT_FALSE(img.Init(2, 2));
    // In a 2x2 frame the clipped window of each pixel is the whole frame, so all four results are
    // the same: sorted 1, 5, 9, 100.
    unsigned short v[] = {100, 1, 9, 5};
    memcpy(img.Pixels, v, sizeof(v));
    ASSERT_FALSE(Median3x3(img));
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(img.Pixels[i], 7) << "mean of 5 and 9";

    ASSERT_FALSE(img.Init(5, 5));
    for (int i = 0; i < 25; i++)
        img.Pixels[i] = 300;
    img.Pixel(2, 2) = 65535;
    ASSERT_FALSE(Median3x3(img));
    for (int i = 0; i < 25; i++)
        EXPECT_EQ(img.Pixels[i], 300) << "the hot pixel goes, the flat field stays";
}

TEST_F(FiltersTest, Median3x3RegionWritesOnlyTheRegion)
{
    qor::Random rng(3);
    usImage img;
    ASSERT_FALSE(img.Init(16, 12));
    FillRandom(img, rng, false);
    wxRect r(2, 3, 7, 5);
    // The marker shows up any write outside the region. Unlike Median3x3, which leaves 0 there,
    // the region function must not touch those pixels.
    std::vector<unsigned short> dst(img.NPixels, 0xABCD);
    Median3x3Region(dst.data(), img.Pixels, img.Size, r);
    auto ref = ReferenceMedian3x3(img, r);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 16; x++)
            EXPECT_EQ(dst[y * 16 + x], r.Contains(x, y) ? ref[y * 16 + x] : 0xABCD) << x << "," << y;
}

TEST_F(FiltersTest, Mean2x2MatchesReference)
{
    qor::Random rng(11);
    for (const RegionCase &c : kRegionCases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " sub " << c.sub.x << "," << c.sub.y);
        usImage img;
        ASSERT_FALSE(img.Init(c.w, c.h));
        FillRandom(img, rng, false);
        img.Subframe = c.sub;
        auto expected = ReferenceMean2x2(img, c.expected);
        ASSERT_FALSE(Mean2x2(img));
        EXPECT_EQ(Pixels(img), expected);
    }

    usImage row;
    ASSERT_FALSE(row.Init(4, 1));
    // In a single row each pixel is averaged with its right neighbour: (1 + 2) / 2 is cut to 1, (2
    // + 4) / 2 is 3, and (4 + 65535) / 2 is cut to 32769, a sum that no longer fits in 16 bits.
    // The last pixel has no neighbour and stays.
    unsigned short v[] = {1, 2, 4, 65535};
    memcpy(row.Pixels, v, sizeof(v));
    ASSERT_FALSE(Mean2x2(row));
    EXPECT_EQ(Pixels(row), (std::vector<unsigned short>{1, 3, 32769, 65535}));
}

// The filters keep their working frame between calls: a change of size or shape (the same
// pixel count in other dimensions), a subframe after a full frame, and frames of different
// sizes in turn all come out as from fresh memory; at an unchanged size the frame alternates
// between two arrays.
TEST_F(FiltersTest, NoiseFiltersReuseTheirWorkingFrameAcrossSizes)
{
    struct Step
    {
        int w, h;
        wxRect sub;
    };
    // 20x15 and 15x20 both have 300 pixels, so a check of the pixel count alone would take the old
    // working frame as fitting. The subframes follow full frames to show that old values outside
    // the region are cleared.
    const Step steps[] = {{20, 15, {}},          {15, 20, {}}, {15, 20, {3, 4, 6, 5}}, {33, 7, {}},
                          {20, 15, {2, 2, 9, 9}}, {20, 15, {}}, {1, 1, {}},            {20, 15, {}}};
    qor::Random rng(13);
    for (bool median : {true, false})
        for (const Step &st : steps)
        {
            SCOPED_TRACE(testing::Message() << (median ? "median " : "mean ") << st.w << "x" << st.h << " sub "
                                            << st.sub.width);
            usImage img;
            ASSERT_FALSE(img.Init(st.w, st.h));
            FillRandom(img, rng, false);
            img.Subframe = st.sub;
            // Taken before filtering; the clipping behind DataRect is itself checked by the region
            // cases above.
            const wxRect r = img.DataRect();
            auto expected = median ? ReferenceMedian3x3(img, r) : ReferenceMean2x2(img, r);
            ASSERT_FALSE(median ? Median3x3(img) : Mean2x2(img));
            EXPECT_EQ(Pixels(img), expected);
        }

    usImage img;
    ASSERT_FALSE(img.Init(30, 20));
    FillRandom(img, rng, false);
    // The filter writes into the working frame and then swaps arrays with the image. Median, mean,
    // median therefore gives second, first, second, which also shows that the two filters share
    // one working frame.
    unsigned short *first = img.Pixels;
    ASSERT_FALSE(Median3x3(img));
    unsigned short *second = img.Pixels;
    ASSERT_FALSE(Mean2x2(img));
    EXPECT_EQ(img.Pixels, first);
    ASSERT_FALSE(Median3x3(img));
    EXPECT_EQ(img.Pixels, second);
}

TEST_F(FiltersTest, NoiseFiltersReportNoMemoryAndKeepTheFrame)
{
    // The second filter must fail as well, so a failed call may not leave behind a working frame
    // that the next call would take as ready.
    for (auto filter : {&Mean2x2, &Median3x3})
    {
        g_alerts.clear();
        usImage img;
        ASSERT_FALSE(img.Init(8, 6));
        for (int i = 0; i < img.NPixels; i++)
            img.Pixels[i] = static_cast<unsigned short>(i * 97);
        auto before = Pixels(img);
        unsigned short *array = img.Pixels;
        qor::FailNextPixelAllocations(1);
        EXPECT_TRUE(filter(img));
        // Both the array and its contents are compared: a failed filter may neither swap in
        // another array nor leave a half filtered frame.
        EXPECT_EQ(img.Pixels, array);
        EXPECT_EQ(Pixels(img), before);
        EXPECT_EQ(g_alerts, std::vector<std::string>{"Memory allocation error"});
    }
}

TEST_F(FiltersTest, MedianFilterMatchesBruteForce)
{
    struct Case
    {
        int w, h, a;
    };
    // A half width of 0 makes the window the pixel itself, so the output equals the input. Half
    // widths larger than the frame, such as 15 on a height of 10, make the clipping act on both
    // sides at once.
    qor::Random rng(5);
    for (Case c : {Case{23, 17, 0}, {23, 17, 1}, {23, 17, 2}, {19, 21, 3}, {1, 9, 2}, {9, 1, 3}, {40, 20, 15},
                   {10, 50, 15},
                   // wide enough that the frame is filtered in several strips of columns
                   {300, 23, 15}, {270, 9, 1}, {300, 6, 127}})
        for (bool narrow : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " a=" << c.a << " narrow " << narrow);
            usImage src, dst;
            ASSERT_FALSE(src.Init(c.w, c.h));
            FillRandom(src, rng, narrow);
            ASSERT_FALSE(MedianFilter(dst, src, c.a));
            ASSERT_EQ(dst.Size, src.Size);
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++)
                {
                    std::vector<unsigned short> win;
                    for (int yy = std::max(0, y - c.a); yy <= std::min(c.h - 1, y + c.a); yy++)
                        for (int xx = std::max(0, x - c.a); xx <= std::min(c.w - 1, x + c.a); xx++)
                            win.push_back(src.Pixel(xx, yy));
                    std::sort(win.begin(), win.end());
                    // For an even count this filter takes the upper middle value, unlike the 3x3
                    // median, which averages the two middle ones. For 1, 5, 9, 100 it gives 9, not
                    // 7.
                    ASSERT_EQ(dst.Pixel(x, y), win[win.size() / 2]) << x << "," << y;
                }
        }

    // Wider windows would overflow the 16-bit histogram counters.
    qortest::AssertCapture cap;
    usImage src, dst;
    ASSERT_FALSE(src.Init(4, 4));
    // The limit worked out: a half width of 127 gives 255 * 255 = 65025 pixels, which a 16-bit
    // counter can hold, while 128 gives 257 * 257 = 66049, which it can't. Both refused calls must
    // also raise an assertion, hence the count of 2.
    EXPECT_TRUE(MedianFilter(dst, src, 128));
    EXPECT_TRUE(MedianFilter(dst, src, -1));
    EXPECT_EQ(cap.Count(), 2u);
}

namespace {

// Compares a median of N values with sorting. An odd N selects the middle value, an even N the
// floor of the mean of the middle two.
template <size_t N> void CheckSmallMedian(unsigned short (*median)(const unsigned short *), unsigned seed)
{
    // An ASSERT inside the lambda leaves only the lambda, so the remaining inputs are still
    // checked after a mismatch.
    auto check = [&](const unsigned short *v) {
        std::vector<unsigned short> ref(v, v + N);
        std::sort(ref.begin(), ref.end());
        unsigned expected = N % 2 ? ref[N / 2] : (static_cast<unsigned>(ref[N / 2 - 1]) + ref[N / 2]) >> 1;
        ASSERT_EQ(median(v), expected) << "N=" << N;
    };
    unsigned short v[N];
    // Every pattern of two levels: for compare-exchange networks this proves every input, and
    // the levels 0 and 65535 show that the even medians do not overflow.
    for (unsigned bits = 0; bits < (1u << N); bits++)
    {
        for (size_t i = 0; i < N; i++)
            v[i] = (bits >> i) & 1 ? 65535 : 0;
        check(v);
    }
    // The random rounds cover what two levels can't show, such as the rounding between unequal
    // middle values. Odd rounds draw from 0 to 3 for many ties, even rounds spread over even
    // values up to 65534.
    qor::Random rng(seed);
    for (int round = 0; round < 20000; round++)
    {
        for (size_t i = 0; i < N; i++)
            v[i] = static_cast<unsigned short>(round % 2 ? rng.Next() % 4 : rng.Next() * 2);
        check(v);
    }
}

} // namespace

TEST_F(FiltersTest, SmallMediansSelectTheMiddle)
{
    CheckSmallMedian<5>(&Median5, 1);
    CheckSmallMedian<6>(&Median6, 2);
    CheckSmallMedian<8>(&Median8, 3);
    CheckSmallMedian<9>(&Median9, 4);
    unsigned short six[] = {10, 6, 1, 5, 2, 9};
    EXPECT_EQ(Median6(six), 5) << "(5 + 6) / 2 rounds down";
}

TEST_F(FiltersTest, ResampleToSquarePixelsStretchesRows)
{
    qor::Random rng(9);
    usImage img;
    ASSERT_FALSE(img.Init(100, 3));
    FillRandom(img, rng, false);
    img.ExposureMs = 1500;
    img.StackCount = 2;
    img.Subframe = wxRect(1, 1, 5, 1);
    std::vector<unsigned short> src = Pixels(img);

    ASSERT_FALSE(ResampleToSquarePixels(img, 8.6f, 8.3f));
    // Pixels 8.6 wide and 8.3 high need 100 * 8.6 / 8.3 = 103.6 columns, which becomes 104. The
    // rows stay as they are.
    ASSERT_EQ(img.Size, wxSize(104, 3));
    EXPECT_EQ(img.NPixels, 312);
    // The old subframe was given in the old columns, so it is dropped, while exposure and stack
    // count still hold and are kept.
    EXPECT_EQ(img.Subframe, wxRect());
    EXPECT_EQ(img.ExposureMs, 1500);
    EXPECT_EQ(img.StackCount, 2);
    float r = 8.3f / 8.6f;
    for (int y = 0; y < 3; y++)
        for (int j = 0; j < 104; j++)
        {
            float f = j * r;
            // Output column j falls at j * 8.3 / 8.6 in the source. For the last column that is
            // 103 * 0.965 = 99.4, whose upper neighbour 100 lies outside the row, so both indices
            // are limited to 99.
            int lo = std::min(static_cast<int>(f), 99), hi = std::min(static_cast<int>(std::ceil(f)), 99);
            unsigned short a = src[y * 100 + lo], b = src[y * 100 + hi];
            // The result only has to lie between its two source neighbours, which leaves the
            // rounding of the interpolation open.
            EXPECT_GE(img.Pixel(j, y), std::min(a, b)) << j;
            EXPECT_LE(img.Pixel(j, y), std::max(a, b)) << j;
        }
    EXPECT_TRUE(g_alerts.empty());
}

TEST_F(FiltersTest, ResampleToSquarePixelsLeavesOtherFramesAlone)
{
    usImage img;
    ASSERT_FALSE(img.Init(10, 2));
    for (int i = 0; i < img.NPixels; i++)
        img.Pixels[i] = static_cast<unsigned short>(i);
    auto before = Pixels(img);
    unsigned short *array = img.Pixels;

    // Neither square nor tall pixels need a new array, so an armed allocation failure stays unused.
    qor::FailNextPixelAllocations(1);
    EXPECT_FALSE(ResampleToSquarePixels(img, 5.0f, 5.0f));
    EXPECT_FALSE(ResampleToSquarePixels(img, 4.0f, 5.0f));
    EXPECT_EQ(img.Pixels, array);
    EXPECT_EQ(Pixels(img), before);
    EXPECT_TRUE(g_alerts.empty());

    // Pixels wider than high need a larger array, so this call uses up the failure armed above.
    // The frame must come out unchanged.
    EXPECT_TRUE(ResampleToSquarePixels(img, 6.0f, 5.0f)) << "the allocation fails";
    EXPECT_EQ(g_alerts, std::vector<std::string>{"Memory allocation error"});
    EXPECT_EQ(img.Size, wxSize(10, 2));
    EXPECT_EQ(Pixels(img), before);

    g_alerts.clear();
    usImage empty;
    EXPECT_TRUE(ResampleToSquarePixels(empty, 6.0f, 5.0f));
    EXPECT_TRUE(g_alerts.empty()) << "no pixels is a failure without an alert";
}

TEST_F(FiltersTest, LeastSquaresSlopeAndCompareDoubles)
{
    const double rising[] = {1, 2, 3};
    EXPECT_FLOAT_EQ(LeastSquaresSlope(rising, 3), 1.0f);
    std::vector<double> line, flat(12, 4.25);
    for (int i = 1; i <= 10; i++)
        line.push_back(2.5 * i - 7);
    // The line is 2.5 * i - 7, so the offset must not affect the slope.
    EXPECT_FLOAT_EQ(LeastSquaresSlope(line.data(), 10), 2.5f);
    EXPECT_EQ(LeastSquaresSlope(flat.data(), 12), 0.0f);
    // The slope formula would divide by zero here, so the function has to answer 0 itself.
    EXPECT_EQ(LeastSquaresSlope(rising, 1), 0.0f) << "one point has no slope";

    std::vector<double> v = {3.5, -1, 2, 2, 1e-9, -7.25};
    qsort(v.data(), v.size(), sizeof(double), &CompareDoubles);
    EXPECT_EQ(v, (std::vector<double>{-7.25, -1, 1e-9, 2, 2, 3.5}));
    double a = 1, b = 2;
    EXPECT_EQ(CompareDoubles(&a, &b), -1);
    EXPECT_EQ(CompareDoubles(&b, &a), 1);
    EXPECT_EQ(CompareDoubles(&a, &a), 0);
}

namespace {

// The dark subtraction as a plain scalar loop: lifted by the most negative difference, limited
// to 0..65535, over the data rectangle only.
std::vector<unsigned short> ReferenceSubtract(const usImage &light, const usImage &dark)
{
    // Starts as a copy of the light frame, so pixels outside the data rectangle keep their values
    // instead of becoming 0.
    std::vector<unsigned short> out = Pixels(light);
    const wxRect r = light.DataRect();
    int minDiff = 65535;
    for (int y = r.y; y < r.GetBottom() + 1; y++)
        for (int x = r.x; x < r.GetRight() + 1; x++)
            minDiff = std::min(minDiff, int(light.Pixel(x, y)) - dark.Pixel(x, y));
    // With differences of -200 and 300, 200 is added to each, giving 0 and 500. Without a negative
    // difference nothing is added. The lift can push bright pixels past 65535, which is where the
    // upper limit acts.
    const int offset = std::max(0, -minDiff);
    for (int y = r.y; y < r.GetBottom() + 1; y++)
        for (int x = r.x; x < r.GetRight() + 1; x++)
            out[size_t(y) * light.Size.GetWidth() + x] =
                static_cast<unsigned short>(std::clamp(int(light.Pixel(x, y)) + offset - dark.Pixel(x, y), 0, 65535));
    return out;
}

// Smallest and largest value of the raw pixels, then the same two figures after the 3x3 median.
struct Stats
{
    int min, max, fmin, fmax;
    bool operator==(const Stats &) const = default;
};

// Takes the frame by non-const reference because CalcStats stores its figures in the frame itself.
Stats StatsOf(usImage &img)
{
    img.CalcStats();
    return {img.Min, img.Max, img.FiltMin, img.FiltMax};
}

Stats ReferenceStats(const usImage &img)
{
    const wxRect r = img.DataRect();
    const std::vector<unsigned short> median = ReferenceMedian3x3(img, r);
    // Each minimum starts at the top of the range and each maximum at the bottom, so the first
    // pixel replaces them all.
    Stats s{65535, 0, 65535, 0};
    for (int y = r.y; y < r.GetBottom() + 1; y++)
        for (int x = r.x; x < r.GetRight() + 1; x++)
        {
            const int v = img.Pixel(x, y), f = median[size_t(y) * img.Size.GetWidth() + x];
            s = {std::min(s.min, v), std::max(s.max, v), std::min(s.fmin, f), std::max(s.fmax, f)};
        }
    return s;
}

} // namespace

// Frames large enough to be split over OpenCV's pool, in sizes that divide into neither the bands
// of rows nor the chunks of columns the operations work in: the pool and one thread give the
// same pixels and figures, and both those of plain references.
TEST_F(FiltersTest, FrameOperationsGiveTheSameResultsOnOneThreadAndOnThePool)
{
    struct Case
    {
        int w, h;
        wxRect sub;
    };
    const Case cases[] = {{1027, 613, {}}, {2051, 131, {}}, {1500, 401, {3, 5, 1397, 389}}};
    qor::Random rng(17);
    // The thread count is global to OpenCV. A destructor puts the default back even when an ASSERT
    // leaves the test early, so later tests don't run on one thread by accident.
    struct RestoreThreads
    {
        ~RestoreThreads() { cv::setNumThreads(-1); }
    } restore;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " sub " << c.sub.width);
        usImage light, dark;
        ASSERT_FALSE(light.Init(c.w, c.h));
        ASSERT_FALSE(dark.Init(c.w, c.h));
        FillRandom(light, rng, false);
        FillRandom(dark, rng, false);
        // Mostly a dark below the light, a few pixels above it, and light pixels near the top so
        // that the lift reaches the upper limit.
        for (int i = 0; i < dark.NPixels; i++)
            dark.Pixels[i] = static_cast<unsigned short>(i % 997 == 0 ? 60000 : dark.Pixels[i] % 300);
        light.Subframe = c.sub;
        // Computed once, before the thread count changes, so both settings are held against the
        // same figures.
        const std::vector<unsigned short> expectedSub = ReferenceSubtract(light, dark);
        const std::vector<unsigned short> expectedMedian = ReferenceMedian3x3(light, light.DataRect());
        const Stats expectedStats = ReferenceStats(light);

        for (int threads : {1, -1})
        {
            SCOPED_TRACE(testing::Message() << "threads " << threads);
            cv::setNumThreads(threads);
            usImage img;
            img.CopyFrom(light);
            // Set again after each copy, so the test does not rely on CopyFrom carrying the
            // subframe over.
            img.Subframe = c.sub;
            // Must come before the subtraction, which changes the pixels the figures are taken
            // from.
            EXPECT_EQ(StatsOf(img), expectedStats);
            ASSERT_FALSE(Subtract(img, dark));
            EXPECT_EQ(Pixels(img), expectedSub);

            // Starts from the light frame again, because img now holds the subtracted pixels.
            img.CopyFrom(light);
            img.Subframe = c.sub;
            ASSERT_FALSE(Median3x3(img));
            EXPECT_EQ(Pixels(img), expectedMedian);
        }
    }

    // The large median's strips are narrower on the pool than on one thread.
    usImage src, one, pool;
    ASSERT_FALSE(src.Init(1013, 67));
    FillRandom(src, rng, false);
    // Only the two runs are compared with each other; the values themselves are checked against
    // brute force in the test of MedianFilter above, on smaller frames.
    cv::setNumThreads(1);
    ASSERT_FALSE(MedianFilter(one, src, 15));
    cv::setNumThreads(-1);
    ASSERT_FALSE(MedianFilter(pool, src, 15));
    EXPECT_EQ(Pixels(pool), Pixels(one));
}
