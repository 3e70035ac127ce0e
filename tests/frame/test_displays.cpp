// The display painters through a recording canvas: where the Part's numbers put each line,
// circle and text of the AO graph, the target view, the star profile and the guide graph;
// and the statistics window's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/usimage.h"
#include "frame/graph.h"
#include "frame/graph_stepguider.h"
#include "frame/recording_canvas.h"
#include "frame/star_profile.h"
#include "frame/statistics.h"
#include "frame/target.h"

using qortest::Drawn;
using qortest::RecordingCanvas;

namespace {

TEST(AoGraphPaint, WithoutTravelOnlyTheNoticeIsDrawnCentred)
{
    AoTrailInks inks;
    for (int travel : {0, -1, -18})
    {
        AoTrail trail;
        trail.xMax = travel;
        trail.yMax = 45;
        trail.Append(3, 4, Point(1, 1));
        RecordingCanvas c;
        PaintAoGraph(c, trail, inks, 201, 201);
        ASSERT_EQ(c.items.size(), 2u) << travel;
        const Drawn &t = c.items[1];
        EXPECT_EQ(t.text, "AO not connected");
        EXPECT_EQ(t.ink, wxColour(255, 0, 0));
        EXPECT_EQ(t.a, (201 - 6 * 16) / 2);
        EXPECT_EQ(t.b, (201 - 10) / 2);
    }
}

TEST(AoGraphPaint, GridBoxesTrailAndBump)
{
    AoTrailInks inks;
    AoTrail trail;
    trail.xMax = trail.yMax = 45;
    trail.xBump = trail.yBump = 20;
    trail.length = 64;
    for (int i = 0; i < 10; ++i)
        trail.Append(i, -i, Point(2.5, -1.5));
    trail.bump = Point(1, 2);
    RecordingCanvas c;
    PaintAoGraph(c, trail, inks, 201, 201);
    // Range 50 each way: px = py = 200 / 100 = 2; 5 dotted lines on each side of each axis.
    int dotted = 0;
    for (const Drawn &d : c.Of("line"))
        dotted += d.penStyle == wxPENSTYLE_DOT;
    EXPECT_EQ(dotted, 20);
    std::vector<Drawn> circles = c.Of("circle");
    ASSERT_EQ(circles.size(), 11u); // 10 dots and the averaged-position ring
    EXPECT_EQ(circles[0].pen, wxColour(215, 215, 215)); // slot 54: 255 * 54 / 64
    EXPECT_EQ(circles[0].c, 1);
    const Drawn &newest = circles[9];
    EXPECT_EQ(newest.a, 9 * 2 + 100);
    EXPECT_EQ(newest.b, -9 * 2 + 100);
    EXPECT_EQ(newest.c, 2);
    EXPECT_EQ(newest.pen, wxColour(251, 251, 251));
    EXPECT_EQ(circles[10].pen.GetAsString(), wxColour(255, 0, 0).GetAsString()); // a bump is under way
    EXPECT_EQ(circles[10].a, 105);
    const Drawn &arrow = c.items.back();
    EXPECT_EQ(arrow.kind, "line");
    EXPECT_EQ(arrow.c, int((2 * 1 + 2.5) * 2) + 100);
    EXPECT_EQ(arrow.d, int((2 * 2 - 1.5) * 2) + 100);

    trail.Clear();
    RecordingCanvas cleared;
    PaintAoGraph(cleared, trail, inks, 201, 201);
    ASSERT_EQ(cleared.Of("circle").size(), 2u); // the centre circle and the ring
    EXPECT_EQ(cleared.Of("circle")[0].a, 100);
}

// Travel and bump limits that differ on the two axes, in a window wider than high. 301 x 201:
// x0 150, y0 100; ranges 50 and 20 steps; px = 300 / 100 = 3, py = 200 / 40 = 5.
TEST(AoGraphPaint, EachAxisHasItsOwnRangeLimitsAndScale)
{
    AoTrailInks inks;
    AoTrail trail;
    trail.xMax = 45;
    trail.yMax = 18;
    trail.xBump = 20;
    trail.yBump = 8;
    trail.Append(4, -3, Point(2.5, -1.5)); // length 1: only this one, doubled
    RecordingCanvas c;
    PaintAoGraph(c, trail, inks, 301, 201);

    auto edges = [&](const wxColour &pen) {
        std::vector<std::vector<int>> out;
        for (const Drawn &d : c.Of("line"))
            if (d.pen == pen && d.penStyle == wxPENSTYLE_SOLID && d.penWidth == 1)
                out.push_back({d.a, d.b, d.c, d.d});
        return out;
    };
    // Bump box 60 x 40 px each side of the centre, travel box 135 x 90.
    EXPECT_EQ(edges(wxColour(255, 255, 0)),
              (std::vector<std::vector<int>>{{90, 60, 210, 60}, {210, 60, 210, 140}, {210, 140, 90, 140}, {90, 140, 90, 60}}));
    EXPECT_EQ(edges(wxColour(255, 0, 0)),
              (std::vector<std::vector<int>>{{15, 10, 285, 10}, {285, 10, 285, 190}, {285, 190, 15, 190}, {15, 190, 15, 10}}));

    std::vector<int> vertical, horizontal;
    for (const Drawn &d : c.Of("line"))
    {
        if (d.penStyle != wxPENSTYLE_DOT)
            continue;
        if (d.a == d.c)
        {
            EXPECT_EQ(std::make_pair(d.b, d.d), std::make_pair(0, 200));
            vertical.push_back(d.a);
        }
        else
        {
            EXPECT_EQ(std::make_pair(d.a, d.c), std::make_pair(0, 300));
            horizontal.push_back(d.b);
        }
    }
    std::sort(vertical.begin(), vertical.end());
    std::sort(horizontal.begin(), horizontal.end());
    EXPECT_EQ(vertical, (std::vector<int>{0, 30, 60, 90, 120, 180, 210, 240, 270, 300}));
    EXPECT_EQ(horizontal, (std::vector<int>{0, 50, 150, 200}));

    std::vector<Drawn> circles = c.Of("circle");
    ASSERT_EQ(circles.size(), 2u);
    EXPECT_EQ(std::vector<int>({circles[0].a, circles[0].b, circles[0].c}), std::vector<int>({162, 85, 2}));
    // The averaged position (int(7.5) + 150, int(-7.5) + 100), green without a bump.
    EXPECT_EQ(std::vector<int>({circles[1].a, circles[1].b, circles[1].c}), std::vector<int>({157, 93, 2}));
    EXPECT_EQ(circles[1].pen, wxColour(0, 255, 0));
}

TEST(AoTrail, SixtyFifthAppendDropsTheOldest)
{
    AoTrail t;
    for (int i = 0; i < 65; ++i)
        t.Append(i, i, Point());
    EXPECT_EQ(t.count, 64);
    EXPECT_EQ(t.history[0].x, 1);
    EXPECT_EQ(t.history[63].x, 64);
}

TEST(TargetPaint, RingsLabelsPointsAndCross)
{
    TargetHistory t;
    for (int i = 0; i < 401; ++i)
        t.Append(i * 0.001, 0.0);
    EXPECT_EQ(t.count, 400);
    t.Append(0.5, 0.25);
    RecordingCanvas c;
    PaintTarget(c, t, 201, 201, 1.0);
    // R = 97, C = 79, k = 39; rings at 19, 39, 59, 79.
    std::vector<Drawn> circles = c.Of("circle");
    ASSERT_EQ(circles.size(), 4u);
    EXPECT_EQ(circles[3].c, 79);
    for (const char *label : {"0.5", "1", "1.5", "2"})
        EXPECT_NE(c.Text(label), nullptr) << label;
    const Drawn *outer = c.Text("2");
    EXPECT_EQ(outer->a, 100 - 6 - 1);
    EXPECT_EQ(outer->b, 100 - 10 - 79);
    EXPECT_EQ(c.Of("ellipse").size(), 99u);
    const Drawn &cross = c.items.back();
    EXPECT_EQ(cross.pen.GetAsString(), wxColour(255, 0, 0).GetAsString());
    int x = int(0.5 * 39 + 100), y = int(0.25 * 39 + 100);
    EXPECT_EQ(cross.a, x + 4);
    EXPECT_EQ(cross.b, y - 4); // positive Dec lies below the centre

    t.zoom = 2.0;
    RecordingCanvas zoomed;
    PaintTarget(zoomed, t, 201, 201, 1.5);
    for (const char *label : {"0.25''", "0.5''", "0.75''", "1''"})
        EXPECT_NE(zoomed.Text(label), nullptr) << label;
}

// 201 x 201: centre 100, C = 79, k = 39 x s. The disc of radius r display units spans
// int(r x k x zoom / s) pixels; ticks every quarter unit U / 4 = 39.5 zoom / 4 from the
// centre, on both sides, none where the running distance is exactly C or U.
TEST(TargetPaint, ReferenceDiscAndTicks)
{
    TargetHistory t;
    t.refCircleRadius = 1.3;
    t.zoom = 2.0;
    RecordingCanvas c;
    PaintTarget(c, t, 201, 201, 1.5);
    std::vector<Drawn> circles = c.Of("circle");
    ASSERT_EQ(circles.size(), 5u);
    // Drawn first, under the rings: 1.3'' x 58.5 x 2 / 1.5 = 101.4 px.
    EXPECT_EQ(circles[0].c, 101);
    EXPECT_EQ(std::vector<int>({circles[0].a, circles[0].b}), std::vector<int>({100, 100}));
    EXPECT_EQ(circles[0].brush, wxColour(55, 55, 55));
    EXPECT_FALSE(circles[0].transparentBrush);
    EXPECT_FALSE(circles[0].pen.IsOk()); // no outline
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(circles[i].transparentBrush) << i;
    t.refCircleRadius = 0.0;
    RecordingCanvas none;
    PaintTarget(none, t, 201, 201, 1.5);
    EXPECT_EQ(none.Of("circle").size(), 4u);

    // Zoom 1: S = 9.875; d = 39.5 (U) and 79 (C) are left out.
    t.zoom = 1.0;
    RecordingCanvas ticks;
    PaintTarget(ticks, t, 201, 201, 1.0);
    std::vector<int> across, down;
    for (const Drawn &d : ticks.Of("line"))
    {
        if (d.a == d.c && d.b == 98 && d.d == 102) // T = 201 / 100 = 2
            across.push_back(d.a);
        if (d.b == d.d && d.a == 98 && d.c == 102)
            down.push_back(d.b);
    }
    std::sort(across.begin(), across.end());
    std::sort(down.begin(), down.end());
    const std::vector<int> want = {-97, -87, -77, -67, -58, -48, -38, -28, -18, -8,  1,   11,  30,
                                   40,  50,  70,  80,  90,  100, 100, 109, 119, 129, 149, 159, 169,
                                   188, 198, 208, 218, 228, 238, 248, 258, 267, 277, 287, 297};
    EXPECT_EQ(across, want);
    EXPECT_EQ(down, want);
}

TEST(TargetHistory, ZoomStopsAtItsLimits)
{
    TargetHistory t;
    EXPECT_TRUE(t.ZoomIn());
    EXPECT_TRUE(t.ZoomIn());
    EXPECT_FALSE(t.ZoomIn());
    EXPECT_EQ(t.zoom, 4.0);
    t.zoom = 1.0;
    EXPECT_TRUE(t.ZoomOut());
    EXPECT_TRUE(t.ZoomOut());
    EXPECT_FALSE(t.ZoomOut());
    EXPECT_EQ(t.zoom, 0.25);
}

int Profile(std::initializer_list<std::pair<int, int>> values, int p[21])
{
    std::fill(p, p + 21, 0);
    for (auto v : values)
        p[v.first] = v.second;
    return 0;
}

TEST(StarProfile, WidthAtHalfMaximum)
{
    int p[21];
    Profile({{9, 100}, {10, 200}, {11, 100}}, p);
    EXPECT_DOUBLE_EQ(ProfileWidth(p), 3.0);
    std::fill(p, p + 21, 7);
    EXPECT_EQ(ProfileWidth(p), 0.0);
    Profile({{0, 300}, {1, 100}}, p); // cut off at the box's edge: no rising crossing
    EXPECT_EQ(ProfileWidth(p), 0.0);
    // A faint star whose last fall through the half level lies before the noise's last rise.
    Profile({{5, 200}, {18, 150}, {19, 150}, {20, 150}}, p);
    EXPECT_EQ(ProfileWidth(p), 0.0);

    // A Gaussian star: the falling crossing is measured back from its far sample, so the
    // width is right to within one sample.
    for (double sigma : {1.5, 2.0, 3.0})
    {
        usImage img;
        ASSERT_FALSE(img.Init(64, 48));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                img.Pixels[y * 64 + x] = (unsigned short)(100 + 30000 * std::exp(-((x - 30.3) * (x - 30.3) +
                                                                                   (y - 20.0) * (y - 20.0)) /
                                                                                 (2 * sigma * sigma)));
        StarProfile sp;
        sp.Update(img, 30.3, 20.0);
        EXPECT_NEAR(ProfileWidth(sp.midRow), 2.3548 * sigma, 1.0) << sigma;
        EXPECT_NEAR(ProfileWidth(sp.colSums), 2.3548 * sigma, 1.0) << sigma;
    }
}

// A faint star on a bright sky: the half level lies halfway between the sky and the peak, not
// at half the peak. One row of the box carries the star, so the three profiles differ.
TEST(StarProfile, FaintStarOnABrightSkyIsMeasuredFromTheSky)
{
    const int sky = 3000;
    const int star[] = {100, 250, 400, 350, 50}; // above the sky, columns 8 to 12 of the box
    usImage img;
    ASSERT_FALSE(img.Init(60, 40));
    std::fill(img.Pixels, img.Pixels + 60 * 40, (unsigned short)sky);
    // The box of a star at (30, 20) starts at (20, 10); its row 10 is image row 20.
    for (int j = 0; j < 5; ++j)
        img.Pixels[20 * 60 + 28 + j] = (unsigned short)(sky + star[j]);
    StarProfile sp;
    sp.Update(img, 30, 20);
    ASSERT_EQ(sp.left, 20);
    ASSERT_EQ(sp.top, 10);

    // Mid row and avg row: half level 3000 + 400 / 2 = 3200 (or 21 x 3000 + 200); rising at the
    // pair 8-9, 1/3 of a sample back from 9; falling at 11-12, 150 / 300 back from 12.
    const double across = (12 - 0.5) - (9 - 50.0 / 150);
    // Avg col: 63000 everywhere but 64150 at row 10; half level 63575, crossed halfway on
    // either side.
    const double down = (11 - 0.5) - (10 - 0.5);
    const struct
    {
        int mode;
        double width;
        const char *text, *name;
    } cases[] = {{0, across, "FWHM: 2.83", "Mid row"}, {1, across, "FWHM: 2.83", "Avg row"},
                 {2, down, "FWHM: 1.00", "Avg col"}};
    ProfileGuiderView view;
    view.active = true;
    for (const auto &c : cases)
    {
        EXPECT_NEAR(ProfileWidth(sp.Profile(c.mode)), c.width, 1e-12) << c.mode;
        RecordingCanvas canvas;
        PaintStarProfile(canvas, sp, c.mode, 300, 130, view);
        EXPECT_NE(canvas.Text(c.text), nullptr) << c.mode;
        const Drawn *name = canvas.Text(c.name);
        ASSERT_NE(name, nullptr) << c.mode;
        EXPECT_EQ(std::make_pair(name->a, name->b), std::make_pair(5, 130 - 20));
    }

    // An odd span: the half level is an integer, 5000 + 401 / 2 = 5200.
    int p[21];
    std::fill(p, p + 21, 5000);
    p[9] = 5100;
    p[10] = 5401;
    p[11] = 5150;
    EXPECT_NEAR(ProfileWidth(p), (11 - 201.0 / 251) - (10 - 201.0 / 301), 1e-12);
}

TEST(StarProfile, BoxStaysInsideTheImage)
{
    usImage img;
    ASSERT_FALSE(img.Init(640, 480));
    for (int i = 0; i < 640 * 480; ++i)
        img.Pixels[i] = (unsigned short)(i % 640);
    StarProfile sp;
    sp.Update(img, 3.4, 2.6);
    EXPECT_EQ(sp.left, 0);
    EXPECT_EQ(sp.top, 0);
    sp.Update(img, 638, 470);
    EXPECT_EQ(sp.left, 618);
    EXPECT_EQ(sp.top, 458);
    EXPECT_EQ(sp.midRow[20], 638);

    usImage tiny;
    ASSERT_FALSE(tiny.Init(10, 8));
    std::fill(tiny.Pixels, tiny.Pixels + 80, 5);
    sp.Update(tiny, 5, 4);
    EXPECT_EQ(sp.box[0], 5);
    EXPECT_EQ(sp.box[20], 0);
}

TEST(StarProfilePaint, CurveFwhmAndMagnifiedView)
{
    StarProfile sp;
    Profile({{9, 100}, {10, 200}, {11, 100}}, sp.midRow);
    ProfileGuiderView view;
    RecordingCanvas idle;
    PaintStarProfile(idle, sp, 0, 300, 130, view);
    EXPECT_EQ(idle.items.size(), 1u); // the background only

    view.active = true;
    wxImage shown(100, 80);
    view.displayed = &shown;
    RecordingCanvas noLock;
    PaintStarProfile(noLock, sp, 0, 300, 130, view);
    EXPECT_NE(noLock.Text("FWHM: 3.00"), nullptr);
    EXPECT_NE(noLock.Text("Mid row"), nullptr);
    EXPECT_TRUE(noLock.Of("image").empty()); // no lock position, no view

    view.lock = Point(2, 3); // the region reaches outside the image
    view.current = Point(3, 3);
    RecordingCanvas c;
    PaintStarProfile(c, sp, 0, 300, 130, view);
    ASSERT_EQ(c.Of("image").size(), 1u);
    int a = (300 - 15) / 2, S = std::min(300 - a - 5, 125);
    EXPECT_EQ(c.Of("image")[0].a, a);
    EXPECT_EQ(c.Of("image")[0].c, S);
    std::vector<Drawn> lines = c.Of("lines");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points[10].y, 5);
    EXPECT_EQ(lines[0].points[0].y, 130 - 25);
}

// The magnified view is cut around the lock position as displayed (lock x scale), and the
// star's cross sits at its offset from the lock, each axis from its own coordinates. The
// displayed image is in quarters, red from x 50 on and blue from y 40 on, so the colour at the
// view's centre tells which quarter the 30 x 30 region came from. In 300 x 130: a = 142,
// S = 125, t = 62, one displayed pixel is 125 / 30 view pixels, and the cross's centre is
// (a + t + dx x 125 / 30 + 1, t + dy x 125 / 30 + 1) for the star dx, dy displayed pixels
// from the lock.
TEST(StarProfilePaint, MagnifiedViewFollowsTheLockAndTheStarOnEachAxis)
{
    StarProfile sp;
    Profile({{9, 100}, {10, 200}, {11, 100}}, sp.midRow);
    wxImage shown(100, 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            shown.SetRGB(x, y, x >= 50 ? 255 : 0, 0, y >= 40 ? 255 : 0);
    ProfileGuiderView view;
    view.active = true;
    view.displayed = &shown;

    struct Case
    {
        double scale;
        Point lock, star;
        unsigned char red, blue; // the region's colour
        bool cross;
        int x, y; // int of the cross's centre
        int left, right, top, bottom;
    } cases[] = {
        // Lock shown at (20, 60): region x 5..34, y 45..74. Star (+1, -2): centre (209.17, 54.67).
        {1.0, Point(20, 60), Point(21, 58), 0, 255, true, 209, 54, 206, 212, 51, 57},
        // The same place at half scale: the lock and the star's offset are both halved on display.
        {0.5, Point(40, 120), Point(42, 116), 0, 255, true, 209, 54, 206, 212, 51, 57},
        // Lock shown at (70, 20): region x 55..84, y 5..34. Star (+3, +5): centre (217.5, 83.83).
        {1.0, Point(70, 20), Point(73, 25), 255, 0, true, 217, 83, 214, 220, 80, 86},
        // 16 displayed pixels left of the lock the centre's x is 138.33, left of the view: no cross.
        {1.0, Point(20, 60), Point(4, 60), 0, 255, false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "lock " << c.lock.X << "," << c.lock.Y << " scale " << c.scale);
        view.scale = c.scale;
        view.lock = c.lock;
        view.current = c.star;
        RecordingCanvas canvas;
        PaintStarProfile(canvas, sp, 0, 300, 130, view);
        std::vector<Drawn> images = canvas.Of("image");
        ASSERT_EQ(images.size(), 1u);
        const wxImage &region = images[0].image;
        ASSERT_EQ(region.GetWidth(), 125);
        EXPECT_EQ(region.GetRed(62, 62), c.red);
        EXPECT_EQ(region.GetBlue(62, 62), c.blue);

        std::vector<std::vector<int>> red;
        for (const Drawn &d : canvas.Of("line"))
            if (d.pen == *wxRED)
                red.push_back({d.a, d.b, d.c, d.d});
        if (!c.cross)
        {
            EXPECT_TRUE(red.empty());
            continue;
        }
        ASSERT_EQ(red.size(), 2u);
        EXPECT_EQ(red[0], (std::vector<int>{c.left, c.y, c.right, c.y}));
        EXPECT_EQ(red[1], (std::vector<int>{c.x, c.top, c.x, c.bottom}));
    }
}

TEST(StatsCells, Texts)
{
    GraphLogStats st;
    StatsCells empty = ComputeStatsCells(st, 0, 1.0);
    EXPECT_EQ(empty.raLimited, " 0 (0%)");
    EXPECT_FALSE(empty.raLimitedAlert || empty.decLimitedAlert || empty.oscAlert);
    st.rms_ra = 0.5;
    st.ra_limit_cnt = 3;
    EXPECT_EQ(ComputeStatsCells(st, 12, 2.0).raRms, " 0.50 (1.00'')");
    EXPECT_EQ(ComputeStatsCells(st, 12, 1.0).raRms, " 0.50");
    EXPECT_EQ(ComputeStatsCells(st, 12, 1.0).raLimited, " 3 (25%)");
    EXPECT_TRUE(ComputeStatsCells(st, 12, 1.0).raLimitedAlert);
    st.ra_limit_cnt = 1;
    EXPECT_EQ(ComputeStatsCells(st, 1, 1.0).raLimited, " 1 (100%)");
    EXPECT_EQ(GraphRmsText(0.5, 2.0), "0.50 (1.00'')");
}

GraphHistoryEntry Entry(double ra, double dec, int64_t t)
{
    GraphHistoryEntry e;
    e.ra = ra;
    e.dec = dec;
    e.timestamp = t;
    return e;
}

TEST(GraphPaint, GridTracesAndCorrections)
{
    GraphHistory h(400, 50, 100);
    GraphSettings st;
    std::vector<wxPoint> p1(400), p2(400);
    RecordingCanvas empty;
    PaintGraph(empty, h, st, 1.0, GraphPolarInputs(), 405, 205, p1.data(), p2.data());
    EXPECT_TRUE(empty.Of("lines").empty());
    for (const char *label : {"1", "2", "3", "-1", "-2", "-3"})
        EXPECT_NE(empty.Text(label), nullptr) << label;

    for (int i = 0; i < 30; ++i)
    {
        GraphHistoryEntry e = Entry(1.0, -0.5, i);
        e.raDur = i == 29 ? 200 : 0;
        h.Append(e);
    }
    RecordingCanvas c;
    PaintGraph(c, h, st, 2.0, GraphPolarInputs(), 400, 205, p1.data(), p2.data());
    EXPECT_NE(c.Text("1''"), nullptr);
    std::vector<Drawn> traces = c.Of("lines");
    ASSERT_EQ(traces.size(), 2u);
    // y0 102, t 25, N = 100 / 4 x 2 = 50: RA +1 lies 50 pixels below the centre.
    EXPECT_EQ(traces[0].points[0].y, 102 + 50);
    EXPECT_EQ(traces[1].points[0].y, 102 - 25);
    EXPECT_EQ(traces[0].points.back().x, int(29 * 4.0)); // 30 of 100 entries: the left 30 %
    EXPECT_EQ(traces[0].pen, wxColour(100, 100, 255));
    std::vector<Drawn> bars = c.Of("rect");
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].pen, wxColour(60, 60, 153));
    EXPECT_EQ(bars[0].b, 102 - int(200 * (195 * 0.5 / 200))); // ra > 0: the bar points up
}

TEST(GraphPaint, PolarAlignmentNeedsATimeSpan)
{
    GraphHistory h(400, 50, 100);
    GraphSettings st;
    st.showTrendLines = true;
    GraphPolarInputs polar;
    polar.decGuidingOff = true;
    polar.haveDeclination = true;
    std::vector<wxPoint> p1(400), p2(400);
    for (int i = 0; i < 10; ++i)
        h.Append(Entry(0.0, 0.1 * i, 0));
    RecordingCanvas sameStamp;
    EXPECT_EQ(PaintGraph(sameStamp, h, st, 2.0, polar, 400, 200, p1.data(), p2.data()), 0.0);
    EXPECT_EQ(sameStamp.Of("line").back().penStyle, wxPENSTYLE_LONG_DASH);

    h.Reset();
    for (int i = 0; i < 10; ++i)
        h.Append(Entry(0.0, 0.1 * i, i * 6000)); // 0.9 minutes
    RecordingCanvas c;
    double r = PaintGraph(c, h, st, 2.0, polar, 400, 200, p1.data(), p2.data());
    double err = 9 * 0.1 * 2.0 * 3.82 / 0.9;
    EXPECT_NEAR(r, err * 60 / 2.0, 1e-9);
    EXPECT_NE(c.Text(wxString::Format("Polar alignment error: %.2f' (< %.f px)", err, r)), nullptr);
}

// Ten steps on straight lines, so the fit is known without fitting: ra = 1/4 + j/64,
// dec = -1/8 - j/32, six seconds apart; mass 100 + 10 j, SNR 20 - j.
void AppendStraightLines(GraphHistory &h)
{
    for (int j = 0; j < 10; ++j)
    {
        GraphHistoryEntry e = Entry(0.25 + j / 64.0, -0.125 - j / 32.0, j * 6000);
        e.starMass = 100 + 10 * j;
        e.starSNR = 20 - j;
        h.Append(e);
    }
}

// 400 x 200: y0 100, K 4 px per entry (length 100); arc-seconds at 2''/px: N = 4 x 25 / 4 x 2
// = 50 px per pixel of offset.
TEST(GraphPaint, TrendLineEndsMassAndSnrScalesAndDitherMarks)
{
    GraphHistory h(400, 50, 100);
    AppendStraightLines(h);
    h.AppendDither(GraphLogDither{15000, 0.0, 0.0}); // before entry 3 (18 s)
    h.AppendDither(GraphLogDither{15500, 0.0, 0.0}); // also before 3: shown at the next, 4
    h.AppendDither(GraphLogDither{40000, 0.0, 0.0}); // before entry 7 (42 s)
    GraphSettings st;
    st.showCorrections = false;
    st.showTrendLines = st.showStarMass = st.showStarSNR = true;
    std::vector<wxPoint> p1(400), p2(400);
    RecordingCanvas c;
    PaintGraph(c, h, st, 2.0, GraphPolarInputs(), 400, 200, p1.data(), p2.data());

    // Trend lines from j = 0 to the full x length, 100: ra 1/4 -> 1/4 + 100/64 = 1.8125,
    // dec -1/8 -> -1/8 - 100/32 = -3.25.
    std::vector<Drawn> dashed;
    for (const Drawn &d : c.Of("line"))
        if (d.penStyle == wxPENSTYLE_LONG_DASH)
            dashed.push_back(d);
    ASSERT_EQ(dashed.size(), 2u);
    EXPECT_EQ(std::vector<int>({dashed[0].a, dashed[0].b, dashed[0].c, dashed[0].d}),
              std::vector<int>({0, 100 + 12, 400, 100 + 90})); // 12.5 and 90.625 truncated
    EXPECT_EQ(dashed[0].pen, st.raColor);
    EXPECT_EQ(std::vector<int>({dashed[1].a, dashed[1].b, dashed[1].c, dashed[1].d}),
              std::vector<int>({0, 100 - 6, 400, 100 - 162})); // -6.25 and -162.5 truncated
    EXPECT_EQ(dashed[1].pen, st.decColor);

    // Mass and SNR each scaled to their own largest value, which reaches 95 px above the
    // centre: mass 190 -> 5, mass 130 -> 100 - 65; SNR 20 -> 5, SNR 11 -> 100 - int(52.25).
    std::vector<Drawn> lines = c.Of("lines");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].pen, *wxYELLOW);
    EXPECT_EQ(lines[0].points[0], wxPoint(0, 50));
    EXPECT_EQ(lines[0].points[3], wxPoint(12, 35));
    EXPECT_EQ(lines[0].points[9], wxPoint(36, 5));
    EXPECT_EQ(lines[1].pen, *wxWHITE);
    EXPECT_EQ(lines[1].points[0], wxPoint(0, 5));
    EXPECT_EQ(lines[1].points[9], wxPoint(36, 48));
    // The traces: ra 1/4 -> 12.5 below, dec -1/8 - 9/32 = -0.40625 -> 20.3 above.
    EXPECT_EQ(lines[2].points[0], wxPoint(0, 112));
    EXPECT_EQ(lines[3].points[9], wxPoint(36, 100 - 20));

    // A mark half an entry left of the first entry after it, at most one per entry.
    std::vector<int> marks;
    for (const Drawn &d : c.Of("text"))
        if (d.text == "Dither")
        {
            EXPECT_EQ(d.b, 11);
            marks.push_back(d.a);
        }
    EXPECT_EQ(marks, std::vector<int>({int(2.5 * 4), int(3.5 * 4), int(6.5 * 4)}));
}

// The estimate E = (n - 1) x Dec slope x s x 3.82 / (cos dec x minutes) arc-minutes, and only
// when every condition for it holds. Here n = 10, slope -1/32, s = 2, 0.9 minutes.
TEST(GraphPaint, PolarAlignmentEstimateAndWhatSwitchesItOff)
{
    GraphHistory h(400, 50, 100);
    AppendStraightLines(h);
    std::vector<wxPoint> p1(400), p2(400);
    GraphSettings on;
    on.showTrendLines = true;
    GraphPolarInputs polar;
    polar.decGuidingOff = polar.haveDeclination = true;

    const struct
    {
        double declination, correction; // radians; 60 degrees is the last one estimated
        const char *prefix;
    } estimates[] = {{M_PI / 4, 1.5, "< "}, {-M_PI / 6, 1.0, "< "}, {M_PI / 3, 0.8, ""}, {0.0, 1.0, "< "}};
    for (const auto &e : estimates)
    {
        SCOPED_TRACE(e.declination);
        polar.declination = e.declination;
        polar.circleCorrection = e.correction;
        double E = 9 * (-1.0 / 32) * 2.0 * 3.82 / (std::cos(e.declination) * 0.9);
        double r = std::fabs(E * 60 / 2.0);
        RecordingCanvas c;
        EXPECT_NEAR(PaintGraph(c, h, on, 2.0, polar, 400, 200, p1.data(), p2.data()), r, 1e-9);
        const Drawn *text =
            c.Text(wxString::Format("Polar alignment error: %.2f' (%s%.f px)", E, e.prefix, e.correction * r));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->a, 30);
        EXPECT_EQ(text->b, 200 - 23);
    }

    polar.declination = M_PI / 4;
    polar.circleCorrection = 1.0;
    GraphPolarInputs noDecGuidingOff = polar, noDeclination = polar, high = polar, low = polar;
    noDecGuidingOff.decGuidingOff = false;
    noDeclination.haveDeclination = false;
    high.declination = 61.0 * M_PI / 180.0;
    low.declination = -61.0 * M_PI / 180.0;
    GraphSettings cameraAxes = on, noTrend = on;
    cameraAxes.mode = 1;
    noTrend.showTrendLines = false;
    GraphHistory four(400, 50, 100);
    for (int j = 0; j < 4; ++j)
        four.Append(Entry(0.0, -0.1 * j, j * 6000));
    const struct
    {
        const char *why;
        const GraphHistory *history;
        const GraphSettings *settings;
        double s;
        const GraphPolarInputs *polar;
    } off[] = {
        {"Dec still guided", &h, &on, 2.0, &noDecGuidingOff},  {"no declination", &h, &on, 2.0, &noDeclination},
        {"above 60 degrees", &h, &on, 2.0, &high},             {"below -60 degrees", &h, &on, 2.0, &low},
        {"camera axes", &h, &cameraAxes, 2.0, &polar},          {"no pixel scale", &h, &on, 1.0, &polar},
        {"trend lines off", &h, &noTrend, 2.0, &polar},        {"four steps", &four, &on, 2.0, &polar},
    };
    for (const auto &o : off)
    {
        RecordingCanvas c;
        EXPECT_EQ(PaintGraph(c, *o.history, *o.settings, o.s, *o.polar, 400, 200, p1.data(), p2.data()), 0.0)
            << o.why;
        for (const Drawn &d : c.Of("text"))
            EXPECT_FALSE(d.text.StartsWith("Polar alignment error")) << o.why;
    }
}

} // namespace

namespace {

bool SameDrawing(const Drawn &x, const Drawn &y)
{
    return x.kind == y.kind && x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.points == y.points &&
           x.text == y.text && x.pen == y.pen && x.penWidth == y.penWidth && x.penStyle == y.penStyle &&
           x.ink == y.ink && x.transparentBrush == y.transparentBrush;
}

TEST(GraphPaint, GridAndDataLayersDrawWhatTheWholePaintDraws)
{
    GraphHistory h(400, 50, 100);
    h.AppendDither(GraphLogDither{5, 0.0, 0.0});
    for (int i = 0; i < 40; ++i)
    {
        GraphHistoryEntry e = Entry(std::sin(i * 0.3), std::cos(i * 0.2), i * 10);
        e.raDur = 10 * (i % 5);
        e.decDur = -7 * (i % 3);
        e.starMass = 100 + i;
        h.Append(e);
    }
    GraphSettings st;
    st.showTrendLines = st.showStarMass = st.showStarSNR = true;
    GraphPolarInputs polar;
    polar.decGuidingOff = polar.haveDeclination = true;
    std::vector<wxPoint> p1(400), p2(400);

    RecordingCanvas whole, grid, data;
    double r = PaintGraph(whole, h, st, 2.0, polar, 640, 300, p1.data(), p2.data());
    PaintGraphGrid(grid, h.Length(), st, 2.0, 640, 300);
    // The data layer is drawn on a context the grid never touched (the bitmap is separate).
    EXPECT_EQ(PaintGraphData(data, h, st, 2.0, polar, 640, 300, p1.data(), p2.data()), r);
    std::vector<Drawn> layered = grid.items;
    layered.insert(layered.end(), data.items.begin(), data.items.end());
    ASSERT_EQ(layered.size(), whole.items.size());
    for (size_t i = 0; i < layered.size(); ++i)
        EXPECT_TRUE(SameDrawing(layered[i], whole.items[i])) << i << " " << whole.items[i].kind;
    ASSERT_NE(data.Text("Dither"), nullptr);
    EXPECT_EQ(data.Text("Dither")->ink, *wxLIGHT_GREY);
    EXPECT_TRUE(data.Of("clear").empty());
}

TEST(GraphPaint, GridBitmapIsRedrawnOnlyWhenWhatItShowsChanges)
{
    GraphGridCache cache;
    GraphSettings st; // arc-seconds, height 4
    const wxBitmap &first = cache.Get(100, st, 1.0, 400, 200);
    EXPECT_EQ(first.GetWidth(), 400);
    EXPECT_EQ(first.GetHeight(), 200);
    cache.Get(100, st, 1.0, 400, 200);
    EXPECT_EQ(cache.Rebuilds(), 1);

    struct Change
    {
        const char *what;
        unsigned length;
        unsigned height;
        int units;
        double scale;
        int w, h;
        bool redraws;
    };
    // Applied in turn, each against the one before.
    const Change changes[] = {
        {"no scale: pixels and arc-seconds draw the same labels", 100, 4, 0, 1.0, 400, 200, false},
        {"a scale with pixels still draws pixel labels", 100, 4, 0, 2.0, 400, 200, false},
        {"arc-seconds with a scale", 100, 4, 1, 2.0, 400, 200, true},
        {"a different scale, same labels", 100, 4, 1, 3.0, 400, 200, false},
        {"y range", 100, 8, 1, 3.0, 400, 200, true},
        {"x length", 200, 8, 1, 3.0, 400, 200, true},
        {"width", 200, 8, 1, 3.0, 401, 200, true},
        {"height", 200, 8, 1, 3.0, 401, 150, true},
        {"nothing", 200, 8, 1, 3.0, 401, 150, false},
    };
    for (const Change &c : changes)
    {
        int before = cache.Rebuilds();
        st.height = c.height;
        st.heightUnits = c.units;
        const wxBitmap &bmp = cache.Get(c.length, st, c.scale, c.w, c.h);
        EXPECT_EQ(cache.Rebuilds() - before, c.redraws ? 1 : 0) << c.what;
        EXPECT_EQ(bmp.GetWidth(), c.w) << c.what;
        EXPECT_EQ(bmp.GetHeight(), c.h) << c.what;
    }
}

} // namespace

namespace {

// A desktop font larger than the recording canvas's 6 x 10.
struct LargeFontCanvas : RecordingCanvas
{
    wxSize GetTextExtent(const wxString &text) override { return wxSize(9 * int(text.length()), 15); }
};

// Texts must not share a pixel: [x, x + w) x [y, y + h) are disjoint.
void ExpectNoOverlap(LargeFontCanvas &c)
{
    std::vector<Drawn> texts = c.Of("text");
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
        {
            wxRect a(wxPoint(texts[i].a, texts[i].b), c.GetTextExtent(texts[i].text));
            wxRect b(wxPoint(texts[j].a, texts[j].b), c.GetTextExtent(texts[j].text));
            EXPECT_FALSE(a.Intersects(b)) << texts[i].text << " and " << texts[j].text;
        }
}

TEST(DisplayLabels, NoTwoTextsOverlapInALargeFontOrASmallPane)
{
    TargetHistory t;
    for (wxSize size : {wxSize(201, 201), wxSize(120, 100), wxSize(60, 60)})
    {
        SCOPED_TRACE(size.x);
        LargeFontCanvas target;
        PaintTarget(target, t, size.x, size.y, 1.5);
        ExpectNoOverlap(target);
        if (size.x > 60)
        {
            EXPECT_NE(target.Text("2''"), nullptr); // the outer ring keeps its label
        }
    }
    // Where the rings lie a line apart every ring keeps its label.
    LargeFontCanvas roomy;
    PaintTarget(roomy, t, 400, 400, 1.0);
    EXPECT_EQ(roomy.Of("text").size(), 4u + 2u);

    StarProfile sp;
    Profile({{9, 100}, {10, 200}, {11, 100}}, sp.midRow);
    Profile({{9, 100}, {10, 200}, {11, 100}}, sp.rowSums);
    Profile({{9, 100}, {10, 200}, {11, 100}}, sp.colSums);
    ProfileGuiderView view;
    view.active = true;
    for (int width : {300, 230})
        for (int mode = 0; mode < 3; ++mode)
        {
            LargeFontCanvas profile;
            PaintStarProfile(profile, sp, mode, width, 130, view);
            ASSERT_EQ(profile.Of("text").size(), 2u) << mode;
            ExpectNoOverlap(profile);
            // Left of the magnified view.
            for (const Drawn &text : profile.Of("text"))
                EXPECT_LE(text.a + profile.GetTextExtent(text.text).x, (width - 15) / 2) << text.text;
        }

    GraphHistory h(400, 50, 100);
    GraphSettings st;
    std::vector<wxPoint> p1(400), p2(400);
    for (int height : {200, 120, 60})
    {
        SCOPED_TRACE(height);
        LargeFontCanvas graph;
        PaintGraph(graph, h, st, 1.0, GraphPolarInputs(), 400, height, p1.data(), p2.data());
        ExpectNoOverlap(graph);
        EXPECT_NE(graph.Text("3"), nullptr);
        EXPECT_NE(graph.Text("-3"), nullptr);
    }
}

} // namespace
