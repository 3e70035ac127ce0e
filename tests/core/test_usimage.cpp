// The frame: sizing, copies, statistics, display rendering and the start time.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <wx/image.h>

#include "core/clock.h"
#include "core/image_math.h"
#include "core/random.h"
#include "core/usimage.h"
#include "support/fixture.h"

namespace {

// Puts usImage through one operation at a time: a test sizes a frame with Init, fills Pixels with
// values whose outcome can be worked out by hand, calls the operation and compares the fields.
// Methods that can fail return true on failure, so success is written as ASSERT_FALSE. Some tests
// change state that outlives the frame: the count of allocations to fail, the clock and the TZ
// variable. The fixture clears the allocation count after each test.
class UsImageTest : public qortest::QorTest
{
protected:
    void TearDown() override
    {
        // A test that stops at a failed ASSERT may leave a failure armed, which would then hit an
        // unrelated frame in a later test.
        qor::FailNextPixelAllocations(0);
        QorTest::TearDown();
    }
};

// An empty frame has a null array, a zero count and a zero size together. Both a failed Init and a
// successful 0x0 one must end here, so no old size is left beside a missing array.
void ExpectEmpty(const usImage &img)
{
    EXPECT_EQ(img.Pixels, nullptr);
    EXPECT_EQ(img.NPixels, 0);
    EXPECT_EQ(img.Size, wxSize(0, 0));
}

} // namespace

TEST_F(UsImageTest, NewImageIsEmptySingleFrame)
{
    usImage img;
    ExpectEmpty(img);
    EXPECT_EQ(img.Subframe, wxRect());
    EXPECT_EQ(img.StackCount, 1);
    EXPECT_EQ(img.ExposureMs, 0);
    EXPECT_EQ(img.StartTime, 0);
    // A start time of 0 means not stamped, and gives an empty text instead of a date in 1970.
    EXPECT_EQ(img.GetImgStartTime(), "");
}

TEST_F(UsImageTest, InitSizesOrFailsToAnEmptyImage)
{
    struct Case
    {
        int w, h;
        bool fails;
    };
    // The large sizes would deceive a 32-bit product: 70000 x 70000 wraps to 605032704, a
    // plausible count, INT_MAX x 2 wraps to -2, and -65536 x -65536 wraps to 0, which looks like a
    // valid empty frame.
    for (Case c : {Case{640, 480, false}, {0, 0, false}, {-1, 10, true}, {10, -1, true}, {70000, 70000, true},
                   {INT_MAX, 2, true}, {-65536, -65536, true}})
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        usImage img;
        ASSERT_FALSE(img.Init(3, 2)); // start from a frame that owns pixels
        EXPECT_EQ(img.Init(c.w, c.h), c.fails);
        // The failing cases are sorted out first, because c.w * c.h overflows an int for some of
        // them and must not be evaluated.
        if (c.fails || c.w * c.h == 0)
            ExpectEmpty(img);
        else
        {
            EXPECT_EQ(img.Size, wxSize(c.w, c.h));
            EXPECT_EQ(img.NPixels, c.w * c.h);
            ASSERT_NE(img.Pixels, nullptr);
            img.Pixels[img.NPixels - 1] = 1; // the whole array is there
        }
    }

    usImage img;
    ASSERT_FALSE(img.Init(4, 4));
    // The count goes from 16 to 25 pixels, so Init has to allocate and meets the armed failure.
    // The old 4x4 array must not survive it.
    qor::FailNextPixelAllocations(1);
    EXPECT_TRUE(img.Init(5, 5));
    ExpectEmpty(img);
    EXPECT_FALSE(img.Init(5, 5)) << "the next allocation works again";
}

TEST_F(UsImageTest, InitKeepsArrayOfSamePixelCount)
{
    usImage img;
    // 480 x 640 and 640 x 480 both hold 307200 pixels, which is what lets the second Init keep the
    // array.
    ASSERT_FALSE(img.Init(480, 640));
    img.Pixel(7, 3) = 1234;
    img.Subframe = wxRect(1, 2, 3, 4);
    img.Min = 5;
    img.Max = 6;
    img.FiltMin = 7;
    img.FiltMax = 8;
    img.ExposureMs = 250;
    img.StackCount = 3;
    img.StartTime = 99;
    unsigned short *array = img.Pixels;

    EXPECT_FALSE(img.Init(640, 480));
    EXPECT_EQ(img.Pixels, array);
    // The contents are not cleared or rearranged. Pixel (7, 3) at width 480 is index 1447, which
    // at width 640 is read as (167, 2).
    EXPECT_EQ(img.Pixels[3 * 480 + 7], 1234);
    EXPECT_EQ(img.Size, wxSize(640, 480));
    EXPECT_EQ(img.Subframe, wxRect());
    EXPECT_EQ(img.Min, 0);
    EXPECT_EQ(img.Max, 0);
    // Only the size, range and subframe are reset.
    EXPECT_EQ(img.FiltMin, 7);
    EXPECT_EQ(img.FiltMax, 8);
    EXPECT_EQ(img.ExposureMs, 250);
    EXPECT_EQ(img.StackCount, 3);
    EXPECT_EQ(img.StartTime, 99);
}

TEST_F(UsImageTest, CopyFromCopiesOnlyPixelsAndSize)
{
    usImage src;
    ASSERT_FALSE(src.Init(5, 3));
    for (int i = 0; i < src.NPixels; i++)
        src.Pixels[i] = static_cast<unsigned short>(1000 + i);
    src.ExposureMs = 700;
    src.Subframe = wxRect(0, 0, 2, 2);

    usImage dst;
    dst.ExposureMs = 5;
    ASSERT_FALSE(dst.CopyFrom(src));
    EXPECT_EQ(dst.Size, src.Size);
    EXPECT_NE(dst.Pixels, src.Pixels);
    EXPECT_EQ(std::vector<unsigned short>(dst.Pixels, dst.Pixels + 15),
              std::vector<unsigned short>(src.Pixels, src.Pixels + 15));
    EXPECT_EQ(dst.ExposureMs, 5);
    EXPECT_EQ(dst.Subframe, wxRect());
    EXPECT_FALSE(dst.CopyFrom(dst)) << "copying onto itself changes nothing";
    EXPECT_EQ(dst.Pixels[14], 1014);

    // An empty destination has to allocate for the copy, so the armed failure lands there and not
    // in the source.
    qor::FailNextPixelAllocations(1);
    usImage fails;
    EXPECT_TRUE(fails.CopyFrom(src));
    ExpectEmpty(fails);
}

TEST_F(UsImageTest, CalcStatsUsesTheSubframeOnly)
{
    usImage img;
    ASSERT_FALSE(img.Init(200, 120));
    for (int i = 0; i < img.NPixels; i++)
        img.Pixels[i] = 60000; // outside the subframe; must not count
    img.Subframe = wxRect(100, 50, 10, 10);
    // The subframe holds a ramp from 1000 to 1099. The hot pixel then replaces the 1054 at (104,
    // 55), so Max is 50000, where a stray pixel from outside would make it 60000.
    for (int y = 50; y < 60; y++)
        for (int x = 100; x < 110; x++)
            img.Pixel(x, y) = static_cast<unsigned short>(1000 + (x - 100) + 10 * (y - 50));
    img.Pixel(104, 55) = 50000;

    img.CalcStats();
    EXPECT_EQ(img.Min, 1000);
    EXPECT_EQ(img.Max, 50000);
    EXPECT_LT(img.FiltMax, 1100) << "a single hot pixel does not reach the filtered range";
    EXPECT_GE(img.FiltMin, 1000);
}

TEST_F(UsImageTest, CalcStatsClipsTheSubframeToTheFrame)
{
    qor::Random rng(21);
    struct Case
    {
        wxRect sub, used;
    };
    // The first two rectangles are cut at the frame's edge: 150 + 100 passes the width of 200, so
    // 50 columns remain, and -10 + 15 leaves 5. One wholly outside, or an empty one, falls back to
    // the whole frame.
    for (Case c : {Case{{150, 100, 100, 100}, {150, 100, 50, 20}}, {{-10, -10, 15, 15}, {0, 0, 5, 5}},
                   {{300, 300, 5, 5}, {0, 0, 200, 120}}, {{}, {0, 0, 200, 120}}})
    {
        SCOPED_TRACE(testing::Message() << c.sub.x << "," << c.sub.y);
        usImage img;
        ASSERT_FALSE(img.Init(200, 120));
        for (int i = 0; i < img.NPixels; i++)
            img.Pixels[i] = static_cast<unsigned short>(rng.Next());
        // The expected filtered range comes from the filter itself run on a copy of the same rectangle.
        usImage part;
        ASSERT_FALSE(part.Init(c.used.width, c.used.height));
        int lo = 65535, hi = 0;
        for (int y = 0; y < c.used.height; y++)
            for (int x = 0; x < c.used.width; x++)
            {
                unsigned short v = img.Pixel(c.used.x + x, c.used.y + y);
                part.Pixel(x, y) = v;
                lo = std::min<int>(lo, v);
                hi = std::max<int>(hi, v);
            }
        // The filter runs on the cut-out, so its borders are treated as frame edges and pixels
        // beyond the subframe have no influence on the expected range.
        ASSERT_FALSE(Median3x3(part));
        int flo = *std::min_element(part.Pixels, part.Pixels + part.NPixels);
        int fhi = *std::max_element(part.Pixels, part.Pixels + part.NPixels);

        img.Subframe = c.sub;
        img.CalcStats();
        EXPECT_EQ(img.Min, lo);
        EXPECT_EQ(img.Max, hi);
        EXPECT_EQ(img.FiltMin, flo);
        EXPECT_EQ(img.FiltMax, fhi);
    }
}

TEST_F(UsImageTest, CalcStatsOfTinyAndEmptyFrames)
{
    usImage one;
    ASSERT_FALSE(one.Init(1, 1));
    // There is no 3x3 neighbourhood here, so the filtered range must fall back to the pixel
    // itself.
    one.Pixels[0] = 4321;
    one.CalcStats();
    EXPECT_EQ(one.Min, 4321);
    EXPECT_EQ(one.Max, 4321);
    EXPECT_EQ(one.FiltMin, 4321);
    EXPECT_EQ(one.FiltMax, 4321);

    usImage empty;
    ASSERT_FALSE(empty.Init(0, 0));
    // Marker values: with no pixels to filter, CalcStats must leave the filtered range as it was.
    empty.FiltMin = 3;
    empty.FiltMax = 4;
    empty.CalcStats();
    EXPECT_EQ(empty.Min, 0);
    EXPECT_EQ(empty.FiltMin, 3);
    EXPECT_EQ(empty.FiltMax, 4);
}

TEST_F(UsImageTest, CopyToImageRendersLinearOrWithGamma)
{
    struct Case
    {
        int black, white;
        double gamma;
        unsigned short value;
        unsigned char expected;
    };
    // Results are cut, not rounded. With gamma 1, 500 of 1000 gives 127.5, so 127. With gamma 0.5,
    // 325 lies a quarter of the way from 100 to 1000, and the root of 0.25 is 0.5, again 127. In
    // the last case gamma 2 would give 63 if it were applied.
    const Case cases[] = {
        {100, 1000, 1.0, 500, 127}, // linear from 0: the black level plays no part
        {100, 1000, 1.0, 50, 12},   {100, 1000, 1.0, 1000, 255}, {100, 1000, 0.5, 100, 0},
        {100, 1000, 0.5, 1000, 255}, {100, 1000, 0.5, 325, 127}, {100, 1000, 0.5, 99, 0},
        {0, 0, 1.0, 0, 0},          {0, 0, 1.0, 1, 255},         {0, 0, 1.0, 65535, 255},
        {1000, 500, 2.0, 250, 127}, // black not below white: linear up to white
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.black << "/" << c.white << " g" << c.gamma << " v" << c.value);
        usImage img;
        ASSERT_FALSE(img.Init(2, 1));
        img.Pixels[0] = c.value;
        img.Pixels[1] = c.value;
        // Given a null pointer, CopyToImage makes the image, and the caller has to delete it.
        wxImage *disp = nullptr;
        EXPECT_FALSE(img.CopyToImage(&disp, c.black, c.white, c.gamma));
        ASSERT_NE(disp, nullptr);
        unsigned char *d = disp->GetData();
        // Two pixels of three colour bytes each, all equal because the frame is grey.
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(d[i], c.expected);
        delete disp;
    }
}

TEST_F(UsImageTest, CopyToImageReusesAMatchingImage)
{
    usImage img;
    ASSERT_FALSE(img.Init(4, 3));
    wxImage *disp = new wxImage(4, 3);
    wxImage *same = disp;
    EXPECT_FALSE(img.CopyToImage(&disp, 0, 100, 1.0));
    EXPECT_EQ(disp, same);

    // The image no longer fits. From here only disp is used, as the object behind the old pointer
    // may have been replaced.
    ASSERT_FALSE(img.Init(5, 3));
    EXPECT_FALSE(img.CopyToImage(&disp, 0, 100, 1.0));
    EXPECT_EQ(disp->GetWidth(), 5);
    EXPECT_EQ(disp->GetHeight(), 3);
    delete disp;
}

TEST_F(UsImageTest, CopyFromImageAndRotate)
{
    wxImage grey(3, 2);
    unsigned char *d = grey.GetData();
    // Only the red byte is set; a new wxImage is black, so green and blue stay 0. The expected
    // values show that red alone is taken and moved up 8 bits: 255 becomes 65280.
    for (int i = 0; i < 6; i++)
        d[3 * i] = static_cast<unsigned char>(i == 0 ? 255 : i);
    usImage img;
    ASSERT_FALSE(img.CopyFromImage(grey));
    EXPECT_EQ(img.Size, wxSize(3, 2));
    EXPECT_EQ(img.Pixels[0], 65280);
    EXPECT_EQ(img.Pixels[5], 5 << 8);

    ASSERT_FALSE(img.Init(20, 10));
    // Apart from column 0, no value of this ramp is a multiple of 256, so the last check cannot
    // pass on pixels that skipped the 8-bit step.
    for (int i = 0; i < img.NPixels; i++)
        img.Pixels[i] = static_cast<unsigned short>(100 * (i % 20));
    img.Subframe = wxRect(1, 1, 4, 4);
    img.ExposureMs = 321;
    img.StackCount = 2;
    EXPECT_FALSE(img.Rotate(M_PI / 2));
    // The bounding box of the turned frame (the framework adds a pixel or two of margin).
    EXPECT_NEAR(img.Size.GetWidth(), 10, 2);
    EXPECT_NEAR(img.Size.GetHeight(), 20, 2);
    EXPECT_EQ(img.Subframe, wxRect());
    EXPECT_EQ(img.ExposureMs, 321);
    EXPECT_EQ(img.StackCount, 2);
    for (int i = 0; i < img.NPixels; i++)
        ASSERT_EQ(img.Pixels[i] % 256, 0) << "8-bit precision after the display round trip";
}

TEST_F(UsImageTest, SwapImageDataExchangesOnlyTheArrays)
{
    usImage a, b;
    ASSERT_FALSE(a.Init(2, 2));
    ASSERT_FALSE(b.Init(2, 2));
    a.ExposureMs = 1;
    b.ExposureMs = 2;
    unsigned short *pa = a.Pixels, *pb = b.Pixels;
    a.SwapImageData(b);
    EXPECT_EQ(a.Pixels, pb);
    EXPECT_EQ(b.Pixels, pa);
    EXPECT_EQ(a.ExposureMs, 1);
    EXPECT_EQ(b.ExposureMs, 2);
}

TEST_F(UsImageTest, StartTimeIsStampedAndShownInUtc)
{
    // The clock counts milliseconds while StartTime holds seconds, hence the factor of 1000
    // between the two.
    qor::ManualClock clock(1700000000000LL);
    qor::SetClock(&clock);
    usImage img;
    img.InitImgStartTime();
    EXPECT_EQ(img.StartTime, 1700000000);

    const char *oldTz = getenv("TZ");
    // Copied, because setenv may invalidate the text that getenv returned.
    std::string saved = oldTz ? oldTz : "";
    // This zone is 5:30 ahead of UTC, so a local time would show 03:43:20 on the next day.
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    EXPECT_EQ(img.GetImgStartTime(), "2023-11-14T22:13:20");
    // An unset TZ and an empty one mean different things to the C library, so the variable is
    // removed if it was not there before.
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
