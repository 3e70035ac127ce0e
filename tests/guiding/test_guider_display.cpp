// The guider display: how a frame is fitted to the window and which marks are drawn, checked
// as the list of marks rather than as pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <wx/dcmemory.h>

#include "core/defect_map.h"
#include "guider_test_support.h"

using namespace qortest;

namespace {

// These tests check how the guider turns a 16-bit frame into what its window shows. The first ones
// call the scaling rule, the frame renderer and the picture class directly, and compare them with
// tabulated sizes, with an older rendering path and with a slow reference calculation. The fixture
// tests below drive a guider: they feed frames, select a star or change settings, then ask it for
// its list of marks and filter that list by colour and pen style. Because the guider keeps its
// state between steps, the order of calls within a test is part of what is tested.
TEST(DisplayScaleTest, FramesAreFittedOnlyWhenTooLargeOrTooSmall)
{
    // The larger of w / W and h / H decides, so the whole frame fits. For 1280x400 in 640x512 the
    // ratios are 2 and 0.78, which gives scale 0.5 and 640x200. A 200x100 frame is enlarged even
    // without force (0.3125 gives 3.2), while 600x480 stays at 1.0 unless forced. At an exact fit,
    // resized stays false even with force set.
    struct
    {
        int w, h, W, H;
        bool force;
        int newW, newH;
        double scale;
        bool resized;
    } cases[] = {
        {1280, 1024, 640, 512, false, 640, 512, 0.5, true},
        {600, 480, 640, 512, false, 600, 480, 1.0, false},
        {600, 480, 640, 512, true, 640, 512, 1.0 / 0.9375, true},
        {200, 100, 640, 512, false, 640, 320, 3.2, true},
        {640, 512, 640, 512, true, 640, 512, 1.0, false},
        {1280, 400, 640, 512, false, 640, 200, 0.5, true},
    };
    for (const auto &c : cases)
    {
        DisplayScale ds = ComputeDisplayScale(c.w, c.h, c.W, c.H, c.force, 1.0);
        EXPECT_EQ(ds.width, c.newW) << c.w << "x" << c.h;
        EXPECT_EQ(ds.height, c.newH) << c.w << "x" << c.h;
        EXPECT_NEAR(ds.scale, c.scale, 1e-12) << c.w << "x" << c.h;
        EXPECT_EQ(ds.resized, c.resized) << c.w << "x" << c.h;
    }

    // A window with no area keeps the scale in force: it never becomes 0.
    for (wxSize window : {wxSize(0, 512), wxSize(640, 0), wxSize(0, 0)})
    {
        // The last argument is the scale in force before the call. It is 0.5 here rather than 1.0,
        // so that falling back to a default of 1 would also be noticed.
        DisplayScale ds = ComputeDisplayScale(1280, 1024, window.x, window.y, false, 0.5);
        EXPECT_DOUBLE_EQ(ds.scale, 0.5);
        EXPECT_FALSE(ds.resized);
    }
}

// The rendering the display had before it averaged the 16-bit frame: the whole frame stretched
// to 8 bits, then the toolkit's box resampling.
wxImage StretchThenResample(const usImage &frame, const DisplayScale &ds, double gamma)
{
    // CopyToImage receives a null pointer and leaves an image there that this function owns, so it
    // is deleted once the scaled copy has been made.
    wxImage *img = nullptr;
    frame.CopyToImage(&img, frame.FiltMin, frame.FiltMax, gamma);
    wxImage out = img->Scale(ds.width, ds.height, wxIMAGE_QUALITY_HIGH);
    delete img;
    return out;
}

// A star field: sky with noise, Gaussian stars, and single-pixel stars (hot-pixel-like points
// of light) that a sampling downscale would drop.
struct PointStar
{
    int x, y;
};

// The generator has a fixed seed, so a given size yields the same field on each run. The number of
// Gaussian stars grows with the area: 1280x960 gives 30 and 3096x2080 gives 160. The returned
// points are the positions of the 60 single-pixel stars, in frame pixels.
std::vector<PointStar> MakeDisplayField(usImage &frame, int w, int h)
{
    qor::Random rng(7);
    std::vector<startest::SynthStar> stars;
    for (int i = 0; i < w * h / 40000; i++)
        stars.push_back({rng.NextUnit() * w, rng.NextUnit() * h, 200.0 + rng.NextUnit() * 20000.0, 1.5});
    startest::MakeFrame(frame, w, h, 1200.0, 35.0, stars, 3);
    std::vector<PointStar> points;
    for (int i = 0; i < 60; i++)
    {
        PointStar p{int(rng.NextUnit() * (w - 1)), int(rng.NextUnit() * (h - 1))};
        // The point replaces the sky value instead of adding to it. Its top value is 4000 + 61535
        // = 65535, so the cast to 16 bits cannot wrap.
        frame.Pixel(p.x, p.y) = static_cast<unsigned short>(4000 + rng.NextUnit() * 61535);
        points.push_back(p);
    }
    // The statistics have to follow the last pixel write, because the rendering test takes its
    // black and white levels from FiltMin and FiltMax of this frame.
    frame.CalcStats();
    return points;
}

// Coordinates outside the image are moved to the nearest edge pixel, so a search around a star at
// the border needs no special case. One channel is enough for a grey picture, where all three are
// equal.
int Grey(const wxImage &img, int x, int y)
{
    x = std::clamp(x, 0, img.GetWidth() - 1);
    y = std::clamp(y, 0, img.GetHeight() - 1);
    return img.GetRed(x, y);
}

// The brightest display pixel next to where a frame pixel lands.
int PeakAround(const wxImage &img, double s, const PointStar &p)
{
    // The position is truncated, and a resampling box may put the light one pixel to either side,
    // hence the 3x3 search. A star at x = 101 with scale 0.5 lands at 50, and columns 49 to 51 are
    // searched.
    int cx = int(p.x * s), cy = int(p.y * s), peak = 0;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            peak = std::max(peak, Grey(img, cx + dx, cy + dy));
    return peak;
}

TEST(DisplayRenderingTest, AveragedFrameLooksAsBeforeAndKeepsSinglePixelStars)
{
    // Whole and fractional ratios: 2, 2.02 (the main window's guider pane), 4.84.
    const struct
    {
        wxSize frame, window;
    } cases[] = {{{1280, 960}, {640, 512}}, {{1280, 960}, {634, 475}}, {{3096, 2080}, {640, 512}}};
    for (const auto &c : cases)
    {
        const wxSize size = c.frame;
        usImage frame;
        std::vector<PointStar> points = MakeDisplayField(frame, size.x, size.y);
        // The tighter side sets the ratio. For 634x475 the ratios are 1280 / 634 = 2.019 and 960 /
        // 475 = 2.021, so the height decides; for 3096x2080 in 640x512 the width does, with 4.84.
        DisplayScale ds = ComputeDisplayScale(size.x, size.y, c.window.x, c.window.y, false, 1.0);
        // Without a resize there would be no averaging to compare, and the rest of the test would
        // prove nothing.
        ASSERT_TRUE(ds.resized);
        for (double gamma : {1.0, 0.5, 2.0})
        {
            SCOPED_TRACE(testing::Message() << size.x << "x" << size.y << " in " << c.window.x << "x" << c.window.y
                                            << " gamma " << gamma);
            // Both renderings use the same levels, gamma and output size, so a difference can only
            // come from averaging before the stretch instead of after it.
            wxImage before = StretchThenResample(frame, ds, gamma);
            DisplayScratch scratch;
            wxImage *after = nullptr;
            RenderFrameForDisplay(frame, ds, frame.FiltMin, frame.FiltMax, gamma, scratch, &after);
            ASSERT_TRUE(after);
            ASSERT_EQ(after->GetSize(), before.GetSize());

            const unsigned char *a = after->GetData(), *b = before.GetData();
            // The signed sum shows a general shift in brightness, but differences of opposite sign
            // cancel in it. The absolute sum catches those.
            double sum = 0.0, sumAbs = 0.0;
            const size_t n = size_t(ds.width) * ds.height;
            for (size_t i = 0; i < n * 3; i += 3)
            {
                // The image stores three bytes per pixel. They must be equal here, and that is why
                // the comparisons below may look at the first byte alone.
                EXPECT_TRUE(a[i] == a[i + 1] && a[i] == a[i + 2]);
                sum += a[i] - b[i];
                sumAbs += std::abs(a[i] - b[i]);
            }
            EXPECT_LT(std::abs(sum / n), 1.0);
            // Pixel by pixel too, but for the noise the toolkit's softer boxes smoothed more
            // at a fractional ratio.
            EXPECT_LT(sumAbs / n, 2.0);

            // Every point of light stands out of the sky about as much as it did: the toolkit
            // weighted a box's middle more at a fractional ratio, so a quarter less is allowed.
            std::vector<int> greys;
            for (size_t i = 0; i < n * 3; i += 3)
                greys.push_back(a[i]);
            // The median serves as the sky level, since stars cover too few pixels to move it.
            // nth_element puts the middle value in place without sorting the whole picture.
            std::nth_element(greys.begin(), greys.begin() + long(n / 2), greys.end());
            const int sky = greys[n / 2];
            for (const PointStar &p : points)
            {
                int now = PeakAround(*after, ds.scale, p) - sky, then = PeakAround(before, ds.scale, p) - sky;
                // This is now >= 0.75 * then - 1 in whole numbers, the last term leaving one grey
                // level for rounding. A star that stood 40 above the sky must still reach 29, as 4
                // * 29 = 116 = 3 * 40 - 4.
                EXPECT_GE(4 * now, 3 * then - 4) << p.x << "," << p.y;
            }
            delete after;
        }
    }
}

// The reduced frame is, pixel for pixel, the plain mean over each output pixel's box, taken
// the slow way: at whole and fractional ratios, with boxes too large for the fast quotient, and
// through the gamma curve, whose table values are averaged and truncated.
TEST(DisplayRenderingTest, ReducedFrameIsTheMeanOfEachBox)
{
    // The toolkit's box around output pixel i of n from N input pixels.
    auto box = [](int N, int n, int i, int &first, int &last) {
        const double r = double(N) / n;
        const int at = int(i * r);
        first = std::clamp(int(at - r / 2.0 + 1), 0, N - 1);
        last = std::clamp(at + int(r / 2), 0, N - 1);
    };
    // Width and height may shrink by different ratios: 97x61 to 13x60 averages several columns but
    // a single row. In 3000x2000 to 10x7 an inner box holds about 85,500 pixels.
    const struct
    {
        int W, H, w, h;
    } cases[] = {{1280, 960, 640, 480}, {1280, 960, 634, 475}, {3096, 2080, 761, 511},
                 {97, 61, 13, 60},      {3000, 2000, 10, 7},   {5, 3, 1, 1}};
    qor::Random rng(11);
    for (const auto &c : cases)
    {
        usImage frame;
        // Init reports failure with true, so false means that the pixel buffer exists and may be
        // filled.
        ASSERT_FALSE(frame.Init(c.W, c.H));
        for (int i = 0; i < frame.NPixels; i++)
            frame.Pixels[i] = static_cast<unsigned short>(rng.NextUnit() * 65535.0);
        // The structure is filled by hand, which allows sizes the fitting rule would not give. The
        // scale describes the width only; the expected boxes below are worked out from the sizes.
        const DisplayScale ds{c.w, c.h, double(c.w) / c.W, true};
        for (double gamma : {1.0, 2.0})
        {
            SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " to " << c.w << "x" << c.h << " gamma "
                                            << gamma);
            // The random values run from 0 to nearly 65535, so with these levels some pixels lie
            // below black and some above white, and both ends of the table are used.
            const int blevel = 3000, wlevel = 60000;
            const unsigned char *lut = usImage::DisplayTable(blevel, wlevel, gamma);
            DisplayScratch scratch;
            wxImage *img = nullptr;
            RenderFrameForDisplay(frame, ds, blevel, wlevel, gamma, scratch, &img);
            ASSERT_TRUE(img && img->GetWidth() == c.w && img->GetHeight() == c.h);
            // Mismatches are counted and checked once per case, which keeps a broken renderer from
            // printing a failure for each of several hundred thousand pixels.
            int wrong = 0;
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++)
                {
                    int x0, x1, y0, y1;
                    box(c.W, c.w, x, x0, x1);
                    box(c.H, c.h, y, y0, y1);
                    // The sum needs 64 bits: 85,500 pixels of up to 65535 add up to 5.6e9, more
                    // than 32 bits can hold.
                    uint64_t sum = 0, n = uint64_t(x1 - x0 + 1) * uint64_t(y1 - y0 + 1);
                    for (int yy = y0; yy <= y1; yy++)
                        for (int xx = x0; xx <= x1; xx++)
                        {
                            const unsigned short v = frame.Pixels[size_t(yy) * c.W + xx];
                            sum += gamma == 1.0 ? v : lut[v];
                        }
                    // At gamma 1 the raw values are averaged, rounded to nearest, and looked up
                    // afterwards. Otherwise the table values are averaged and the fraction
                    // dropped. With a sum of 21 over 2 pixels the first way looks up entry 11, and
                    // the second gives 10 directly.
                    const int expected = gamma == 1.0 ? lut[(sum + n / 2) / n] : int(sum / n);
                    wrong += img->GetRed(x, y) != expected;
                }
            EXPECT_EQ(wrong, 0);
            delete img;
        }
    }
}

// The picture the window paints: the shown image at its top left, the rest black, copied
// through the drawing layer as it is; and the same picture read back for a saved cut-out.
TEST(DisplayPictureTest, PaintsTheImageOnBlackAtTheTopLeft)
{
    // The new image is not cleared, which is fine because the loop writes each pixel. The three
    // channels follow different formulas, so swapped channels, mirrored rows or exchanged axes
    // would show up.
    wxImage shown(30, 20, false);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 30; x++)
            shown.SetRGB(x, y, static_cast<unsigned char>(8 * x), static_cast<unsigned char>(10 * y),
                         static_cast<unsigned char>(x + y));
    DisplayPicture picture;
    EXPECT_FALSE(picture.IsOk());
    picture.Set(shown, wxSize(40, 25));
    ASSERT_TRUE(picture.IsOk());
    EXPECT_EQ(picture.GetSize(), wxSize(40, 25));

    // The target is larger than the 40x25 picture on both sides, so painting beyond the picture's
    // edge would destroy some of the green background.
    wxBitmap target(50, 30, 24);
    {
        wxMemoryDC dc(target);
        dc.SetBackground(wxBrush(wxColour(0, 200, 0)));
        dc.Clear();
        picture.Paint(dc);
    }
    const wxImage painted = target.ConvertToImage();
    const wxImage saved = picture.ToBitmap().ConvertToImage();
    ASSERT_EQ(saved.GetSize(), wxSize(40, 25));
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 50; x++)
        {
            wxColour want(0, 200, 0); // outside the picture: untouched
            if (x < 30 && y < 20)
                want = wxColour(shown.GetRed(x, y), shown.GetGreen(x, y), shown.GetBlue(x, y));
            else if (x < 40 && y < 25)
                want = *wxBLACK;
            ASSERT_EQ(wxColour(painted.GetRed(x, y), painted.GetGreen(x, y), painted.GetBlue(x, y)), want)
                << x << "," << y;
            if (x < 40 && y < 25)
            {
                ASSERT_EQ(wxColour(saved.GetRed(x, y), saved.GetGreen(x, y), saved.GetBlue(x, y)), want)
                    << x << "," << y;
            }
        }

    // A larger image is cropped; a grey one goes in through its table.
    const unsigned short grey[] = {0, 1, 2, 3, 4, 5};
    // Each entry differs from its index and from the others, so a skipped lookup or a wrong pixel
    // gives a wrong value.
    const unsigned char table[] = {10, 20, 30, 40, 50, 60};
    picture.SetGrey(grey, table, 3, 2, wxSize(2, 3));
    const wxImage region = picture.Region(wxSize(2, 3));
    // The source is 3 wide and 2 high, the window 2 wide and 3 high. Entries 2 and 5 are cropped
    // on the right, the second row starts at entry 3 with 40, and the third row has no source and
    // is black.
    const int expect[3][2] = {{10, 20}, {40, 50}, {0, 0}};
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 2; x++)
            EXPECT_EQ(region.GetRed(x, y), expect[y][x]) << x << "," << y;
}

class GuiderDisplayTest : public GuiderTest
{
protected:
    // The marks of one pen colour and style.
    static std::vector<DisplayMark> Marks(const std::vector<DisplayMark> &all, const wxColour &colour,
                                          wxPenStyle style)
    {
        std::vector<DisplayMark> out;
        for (const DisplayMark &m : all)
            if (m.colour == colour && m.style == style)
                out.push_back(m);
        return out;
    }
};

TEST_F(GuiderDisplayTest, FrameIsShownAtTheScaleTheRuleGives)
{
    Feed(StarFrame(160, 120, 3000, 1280, 1024));
    guider->RenderDisplay();
    EXPECT_DOUBLE_EQ(guider->ScaleFactor(), 0.5);
    EXPECT_EQ(guider->DisplayedSize(), wxSize(640, 512));
    ASSERT_TRUE(guider->DisplayBitmap().IsOk());
    EXPECT_EQ(guider->DisplayBitmap().GetSize(), wxSize(640, 512));
    EXPECT_EQ(XWinSize, 640);
    // The displayed image, made from the picture when asked for, is the frame's rendering.
    {
        // The reference is rendered from the frame the guider holds, with its own levels and gamma
        // 1.0. The two pictures must then agree byte for byte, not just look alike.
        const usImage &shownFrame = *guider->CurrentImage();
        DisplayScratch scratch;
        wxImage *rendered = nullptr;
        RenderFrameForDisplay(shownFrame, ComputeDisplayScale(1280, 1024, 640, 512, false, 1.0), shownFrame.FiltMin,
                              shownFrame.FiltMax, 1.0, scratch, &rendered);
        ASSERT_TRUE(rendered);
        const wxImage *displayed = guider->DisplayedImage();
        ASSERT_EQ(displayed->GetSize(), rendered->GetSize());
        EXPECT_EQ(std::memcmp(displayed->GetData(), rendered->GetData(), size_t(640) * 512 * 3), 0);
        delete rendered;
    }

    // The second frame is smaller than the window, so it is enlarged because scaling is now on.
    // Both sides give the same ratio: 600 / 640 = 480 / 512 = 0.9375.
    guider->SetScaleImage(true);
    Feed(StarFrame(160, 120, 3000, 600, 480));
    guider->RenderDisplay();
    EXPECT_NEAR(guider->ScaleFactor(), 512.0 / 480.0, 1e-12);
}

TEST_F(GuiderDisplayTest, OverlaysDrawTheirShapes)
{
    // A 100x80 frame in a 150x120 window is neither too large nor small enough to be enlarged, so
    // the positions expected below are plain frame pixels.
    guider->SetSize(150, 120);
    Feed(StarFrame(50, 40, 3000, 100, 80)); // shown unscaled
    guider->RenderDisplay();
    ASSERT_DOUBLE_EQ(guider->ScaleFactor(), 1.0);
    const wxColour overlay(200, 50, 50);

    // SetOverlayMode returns true when it refuses a value. The mode in force must survive a
    // refusal, both above and below the valid range.
    EXPECT_TRUE(guider->SetOverlayMode(5));
    EXPECT_EQ(guider->GetOverlayMode(), OVERLAY_NONE);
    EXPECT_TRUE(guider->SetOverlayMode(-1));
    EXPECT_EQ(guider->GetOverlayMode(), OVERLAY_NONE);
    EXPECT_TRUE(Marks(guider->DisplayMarks(), overlay, wxPENSTYLE_SOLID).empty());

    EXPECT_FALSE(guider->SetOverlayMode(OVERLAY_GRID_COARSE));
    std::vector<int> vertical;
    for (const DisplayMark &m : Marks(guider->DisplayMarks(), overlay, wxPENSTYLE_SOLID))
        if (m.x1 == m.x2)
            vertical.push_back(m.x1);
    // The coarse lines are 40 pixels apart. The frame is 100 wide, so 40 and 80 fit, 120 would lie
    // outside, and no line is drawn at 0.
    EXPECT_EQ(vertical, (std::vector<int>{40, 80}));

    guider->SetOverlayMode(OVERLAY_BULLSEYE);
    auto bullseye = Marks(guider->DisplayMarks(), overlay, wxPENSTYLE_SOLID);
    ASSERT_EQ(bullseye.size(), 5u);
    EXPECT_EQ(bullseye[0].kind, DisplayMark::CIRCLE);
    EXPECT_EQ(bullseye[2].r, 100);
    // The centre is half the displayed size, 100 / 2 and 80 / 2, and not half of the larger
    // window.
    EXPECT_EQ(bullseye[0].x1, 50);
    EXPECT_EQ(bullseye[0].y1, 40);

    // RA/Dec needs a mount; uncalibrated, both axes lie along x.
    guider->SetOverlayMode(OVERLAY_RADEC);
    EXPECT_TRUE(guider->DisplayMarks().empty());
    EXPECT_TRUE(ReadDebugLog().Contains("No mount specified for View/RA_Dec overlay"));
    ScriptedMount mount;
    pMount = &mount;
    std::vector<DisplayMark> radec = guider->DisplayMarks();
    ASSERT_EQ(radec.size(), 30u); // two strokes and two grids of fourteen lines
    for (const DisplayMark &m : radec)
        EXPECT_EQ(m.y1, m.y2);
    EXPECT_EQ(radec[0].width, 2);
    EXPECT_EQ(radec[0].colour, frame.RaColor());
    EXPECT_EQ(radec[1].colour, frame.DecColor());
}

TEST_F(GuiderDisplayTest, LockCrossAndSearchBoxShowTheState)
{
    const wxColour yellow(255, 255, 0), green(0, 255, 0);
    ScriptedMount mount;
    // With one calibration step, a single star frame after StartGuiding is enough to reach
    // STATE_GUIDING.
    mount.stepsToCalibrate = 1;
    pMount = &mount;

    SelectStarAt(100, 80);
    // A selected star gives a search box, but no lock cross of either kind before guiding is
    // started.
    auto marks = guider->DisplayMarks();
    EXPECT_TRUE(Marks(marks, green, wxPENSTYLE_SOLID).empty());
    EXPECT_TRUE(Marks(marks, yellow, wxPENSTYLE_DOT).empty());
    auto box = Marks(marks, wxColour(100, 255, 90), wxPENSTYLE_SOLID);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0].kind, DisplayMark::RECT);
    // The expected 31 matches a search region of 15 pixels to each side of the star plus the
    // star's own pixel, 2 * 15 + 1, at scale 1.
    EXPECT_EQ(box[0].x2, 31);

    guider->StartGuiding();
    auto cross = Marks(guider->DisplayMarks(), yellow, wxPENSTYLE_DOT);
    ASSERT_EQ(cross.size(), 2u);
    EXPECT_EQ(cross[0].y1, int(guider->LockPosition().Y));
    EXPECT_EQ(cross[1].x1, int(guider->LockPosition().X));
    EXPECT_EQ(Marks(guider->DisplayMarks(), wxColour(32, 196, 32), wxPENSTYLE_SOLID).size(), 1u);

    FeedStar(100, 80);
    ASSERT_EQ(guider->GetState(), STATE_GUIDING);
    EXPECT_EQ(Marks(guider->DisplayMarks(), green, wxPENSTYLE_SOLID).size(), 2u);
    // Losing the star while guiding changes the box to a dotted orange one.
    FeedEmpty();
    EXPECT_EQ(Marks(guider->DisplayMarks(), wxColour(230, 130, 30), wxPENSTYLE_DOT).size(), 1u);
}

// Every mark placed in frame pixels lands at that position times the display scale, both when
// a large frame is shrunk and when a small one is blown up to fill the window.
TEST_F(GuiderDisplayTest, MarksFollowTheDisplayScale)
{
    ScriptedMount mount;
    mount.stepsToCalibrate = 1;
    pMount = &mount;
    SelectStarAt(100, 80); // 320 x 240 frames
    guider->StartGuiding();
    FeedStar(100, 80);
    ASSERT_EQ(guider->GetState(), STATE_GUIDING);
    // Positions are read once, before the window changes. Resizing must alter only where the marks
    // are drawn, so both cases are measured against the same frame coordinates.
    const Point lock = guider->LockPosition();
    const Point star = guider->CurrentPosition();
    const int R = guider->GetSearchRegion();
    guider->ToggleBookmark(60.7, 30.2);
    // The fractions matter: 150.9 * 1.25 truncates to 188, but cutting 150.9 to 150 before scaling
    // would give 187.
    guider->SetPolarAlignCircle(Point(150.9, 110.6), 20.0);
    guider->SetPolarAlignCircleCorrection(1.5);
    // The map lives on this test's stack and is passed by address, so the preview is given null at
    // the end, before the map is destroyed.
    DefectMap defects;
    defects.push_back(wxPoint(33, 21));
    guider->SetDefectMapPreview(&defects);

    const struct
    {
        wxSize window;
        bool forceScale;
        double s;       // 1 / max(320 / W, 240 / H)
        wxSize shown;   // (int(320 s), int(240 s))
    } cases[] = {
        {{160, 120}, false, 0.5, {160, 120}},
        {{400, 350}, true, 1.25, {400, 300}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.s);
        guider->SetSize(c.window);
        guider->SetScaleImage(c.forceScale);
        guider->RenderDisplay();
        ASSERT_DOUBLE_EQ(guider->ScaleFactor(), c.s);
        ASSERT_EQ(guider->DisplayedSize(), c.shown);
        const int w = c.shown.x, h = c.shown.y;
        const auto marks = guider->DisplayMarks();

        auto cross = Marks(marks, wxColour(0, 255, 0), wxPENSTYLE_SOLID);
        ASSERT_EQ(cross.size(), 2u);
        const int ly = int(lock.Y * c.s), lx = int(lock.X * c.s);
        EXPECT_EQ(std::vector<int>({cross[0].x1, cross[0].y1, cross[0].x2, cross[0].y2}),
                  std::vector<int>({0, ly, w, ly}));
        EXPECT_EQ(std::vector<int>({cross[1].x1, cross[1].y1, cross[1].x2, cross[1].y2}),
                  std::vector<int>({lx, 0, lx, h}));

        auto box = Marks(marks, wxColour(32, 196, 32), wxPENSTYLE_SOLID);
        ASSERT_EQ(box.size(), 1u);
        EXPECT_EQ(box[0].x1, int((star.X - R) * c.s));
        EXPECT_EQ(box[0].y1, int((star.Y - R) * c.s));
        // The side is scaled as a whole and rounded, whereas the corner is truncated. With a
        // region of 15, the 31 pixels become 16 at scale 0.5 (15.5 rounded) and 39 at 1.25 (38.75
        // rounded).
        EXPECT_EQ(box[0].x2, int(std::floor((2 * R + 1) * c.s + 0.5)));
        EXPECT_EQ(box[0].y2, box[0].x2);

        auto rings = Marks(marks, wxColour(0, 255, 255), wxPENSTYLE_SOLID);
        ASSERT_EQ(rings.size(), 3u);
        // The centre is scaled and truncated first, then the fixed offset of 3 display pixels is
        // taken off. At 0.5 that is 30 - 3 = 27, at 1.25 it is 75 - 3 = 72. The offset itself does
        // not scale.
        EXPECT_EQ(rings[0].x1, int(60.7 * c.s) - 3);
        EXPECT_EQ(rings[0].y1, int(30.2 * c.s) - 3);

        auto circle = Marks(marks, wxColour(255, 0, 255), wxPENSTYLE_SOLID);
        ASSERT_EQ(circle.size(), 1u);
        EXPECT_EQ(circle[0].x1, int(150.9 * c.s));
        EXPECT_EQ(circle[0].y1, int(110.6 * c.s));
        // The correction factor and the display scale are both applied before the single rounding:
        // 20 * 1.5 * 0.5 = 15, and 20 * 1.5 * 1.25 = 37.5 becomes 38.
        EXPECT_EQ(circle[0].r, int(std::floor(20.0 * 1.5 * c.s + 0.5)));

        auto point = Marks(marks, wxColour(255, 0, 0), wxPENSTYLE_SOLID);
        ASSERT_EQ(point.size(), 1u);
        EXPECT_EQ(point[0].x1, int(33 * c.s));
        EXPECT_EQ(point[0].y1, int(21 * c.s));
    }
    guider->SetDefectMapPreview(nullptr);
}

TEST_F(GuiderDisplayTest, BookmarksAndPolarCircle)
{
    guider->ToggleBookmark(100, 80);
    auto rings = Marks(guider->DisplayMarks(), wxColour(0, 255, 255), wxPENSTYLE_SOLID);
    ASSERT_EQ(rings.size(), 3u);
    EXPECT_EQ(rings[2].kind, DisplayMark::ELLIPSE);
    // The values describe an ellipse around 100: it starts at 100 - 12 = 88 and is 24 across.
    EXPECT_EQ(rings[2].x1, 88);
    EXPECT_EQ(rings[2].r, 24);
    guider->SetBookmarksShown(false);
    EXPECT_TRUE(Marks(guider->DisplayMarks(), wxColour(0, 255, 255), wxPENSTYLE_SOLID).empty());

    const wxColour magenta(255, 0, 255);
    guider->SetPolarAlignCircle(Point(100, 80), 20.4);
    auto dotted = Marks(guider->DisplayMarks(), magenta, wxPENSTYLE_DOT);
    ASSERT_EQ(dotted.size(), 1u);
    // Without a correction the circle is dotted and 20.4 rounds to 20. With the factor 1.5 it
    // turns solid, and 20.4 * 1.5 = 30.6 rounds to 31; rounding the radius first would have given
    // 30.
    EXPECT_EQ(dotted[0].r, 20);
    guider->SetPolarAlignCircleCorrection(1.5);
    auto solid = Marks(guider->DisplayMarks(), magenta, wxPENSTYLE_SOLID);
    ASSERT_EQ(solid.size(), 1u);
    EXPECT_EQ(solid[0].r, 31);
    // A radius of 0 removes the circle, even though the correction factor is still set.
    guider->SetPolarAlignCircle(Point(100, 80), 0.0);
    EXPECT_TRUE(Marks(guider->DisplayMarks(), magenta, wxPENSTYLE_SOLID).empty());
}

TEST_F(GuiderDisplayTest, GuiderPaneCarriesItsTwoSwitches)
{
    std::unique_ptr<ConfigDialogPane> pane(guider->GetConfigDialogPane(parent));
    guider->SetScaleImage(true);
    guider->SetFastRecenterEnabled(false);
    pane->LoadValues();
    // Both settings are flipped after the pane has loaded them. If UnloadValues did nothing, the
    // flipped values would remain and the checks below would fail.
    guider->SetScaleImage(false);
    guider->SetFastRecenterEnabled(true);
    pane->UnloadValues();
    EXPECT_TRUE(guider->GetScaleImage());
    EXPECT_FALSE(guider->GetFastRecenterEnabled());

    // Reloading from the profile shows that the pane's values were also stored there and not just
    // set on the running guider.
    guider->LoadProfileSettings();
    EXPECT_TRUE(guider->GetScaleImage());
    EXPECT_FALSE(guider->GetFastRecenterEnabled());
}

} // namespace
