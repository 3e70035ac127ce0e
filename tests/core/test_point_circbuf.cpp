// Point arithmetic and the ring buffer, including the misuse the assertions guard.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/circbuf.h"
#include "core/point.h"
#include "support/assert_capture.h"

// Checks Point arithmetic and the circbuf ring buffer, first with valid input and then with
// misuse. The misuse tests run each call under an AssertCapture, so a failed assertion arrives as
// a report that can be compared. Their tables pair a call with the source text of the condition
// expected to fail, and each row gets a fresh capture so that reports do not carry over. Contents
// copies a buffer into a vector, oldest entry first, so order and size are compared in one step.
TEST(PointTest, DistanceAngleAndArithmetic)
{
    EXPECT_EQ(Point(3, 4).Distance(), 5.0);
    EXPECT_EQ(Point(4, 6).Distance(Point(1, 2)), 5.0);
    EXPECT_EQ(Point(1, 0).Angle(Point(0, 0)), 0.0);
    EXPECT_DOUBLE_EQ(Point(0, 1).Angle(), M_PI / 2);
    EXPECT_DOUBLE_EQ(Point(-1, 0).Angle(), M_PI);
    // Equal points have no direction between them; the answer must be plain 0, not NaN.
    EXPECT_EQ(Point(2.5, -3).Angle(Point(2.5, -3)), 0.0) << "a point from itself";
    EXPECT_EQ(Point(5, 7).dX(Point(1, 2)), 4.0);
    EXPECT_EQ(Point(5, 7).dY(Point(1, 2)), 5.0);

    Point p(1, 2);
    Point sum = p + Point(3, 4);
    EXPECT_TRUE(sum.IsValid());
    EXPECT_EQ(sum.X, 4);
    EXPECT_EQ(sum.Y, 6);
    // p is still (1, 2), since operator+ left it alone, so taking away (1, 1) gives (0, 1) in both
    // p and the returned value. The next step adds (4, 4) for (4, 5) and halves that to (2, 2.5),
    // which reaches p just because += returns p itself and not a copy.
    Point diff = (p -= Point(1, 1));
    EXPECT_EQ(diff.X, 0);
    EXPECT_EQ(p.Y, 1);
    (p += Point(4, 4)) /= 2;
    EXPECT_EQ(p.X, 2);
    EXPECT_EQ(p.Y, 2.5);

    p.Invalidate();
    EXPECT_FALSE(p.IsValid());
    EXPECT_EQ(p.X, 2) << "forgetting keeps the numbers";
}

TEST(PointTest, ArithmeticOnUnknownPositionsAsserts)
{
    Point unknown, known(1, 1);
    // The strings must match the asserted expressions letter for letter, so renaming a member or
    // parameter there means editing them here.
    std::vector<std::pair<std::function<void()>, std::string>> misuse = {
        {[&] { (void)unknown.Distance(known); }, "m_valid && p.m_valid"},
        {[&] { (void)known.Distance(unknown); }, "m_valid && p.m_valid"},
        {[&] { (void)unknown.Distance(); }, "m_valid && p.m_valid"},
        {[&] { (void)unknown.Angle(known); }, "m_valid && p.m_valid"},
        {[&] { (void)unknown.dX(known); }, "m_valid && p.m_valid"},
        {[&] { (void)known.dY(unknown); }, "m_valid && p.m_valid"},
        {[&] { (void)(known + unknown); }, "m_valid && addend.m_valid"},
        {[&] { Point q = known; q -= unknown; }, "m_valid && subtrahend.m_valid"},
        {[&] { Point q = unknown; q /= 2; }, "m_valid"},
    };
    for (auto &[call, condition] : misuse)
    {
        qortest::AssertCapture cap;
        call();
        auto r = cap.Reports();
        // Stops here on an empty list, before r[0] would read past its end.
        ASSERT_EQ(r.size(), 1u) << condition;
        EXPECT_EQ(r[0].file, "point");
        EXPECT_EQ(r[0].condition, condition);
    }
}

namespace {
std::vector<int> Contents(const circbuf<int> &b)
{
    std::vector<int> v;
    for (unsigned i = 0; i < b.size(); i++)
        v.push_back(b[i]);
    return v;
}
} // namespace

TEST(CircbufTest, KeepsTheNewestEntries)
{
    circbuf<int> b;
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.capacity(), 0u);
    b.alloc(3);
    EXPECT_EQ(b.capacity(), 3u);
    // Four pushes into room for three: 4 displaces 1, the oldest.
    for (int i = 1; i <= 4; i++)
        b.push_back(i);
    EXPECT_EQ(Contents(b), (std::vector<int>{2, 3, 4}));
    b.pop_front(2);
    EXPECT_EQ(Contents(b), (std::vector<int>{4}));
    b.push_back(5);
    b.push_back(6);
    b.push_back(7);
    EXPECT_EQ(Contents(b), (std::vector<int>{5, 6, 7}));
    b[0] = 50;
    EXPECT_EQ(b[0], 50);

    b.clear();
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.capacity(), 3u);
    b.push_back(9);
    EXPECT_EQ(Contents(b), (std::vector<int>{9}));
    b.push_back(10);
    b.push_back(11);
    b.push_back(12);
    EXPECT_EQ(Contents(b), (std::vector<int>{10, 11, 12})) << "after clear, writing starts at slot 0 again";
}

TEST(CircbufTest, MisuseAssertsInsteadOfCrashing)
{
    struct Case
    {
        const char *name;
        std::function<void(circbuf<int> &)> call;
        const char *condition;
    };
    const Case cases[] = {
        {"push before alloc", [](circbuf<int> &b) { b.push_back(1); }, "m_capacity > 0"},
        {"pop nothing before alloc", [](circbuf<int> &b) { b.pop_front(0); }, nullptr},
        {"pop before alloc", [](circbuf<int> &b) { b.pop_front(1); }, "m_size >= n"},
        {"pop more than held", [](circbuf<int> &b) { b.alloc(2); b.pop_front(1); }, "m_size >= n"},
        {"index out of range", [](circbuf<int> &b) { b.alloc(2); b.push_back(1); (void)b[1]; }, "n < m_size"},
        {"index before alloc", [](circbuf<int> &b) { (void)b[0]; }, "n < m_size"},
        {"alloc twice", [](circbuf<int> &b) { b.alloc(2); b.alloc(2); }, "m_ary == 0"},
        {"alloc nothing", [](circbuf<int> &b) { b.alloc(0); }, "capacity > 0"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new buffer for each row, because alloc is accepted once per buffer.
        circbuf<int> b;
        qortest::AssertCapture cap;
        c.call(b); // must not divide by zero or touch missing storage
        if (c.condition)
        {
            EXPECT_TRUE(cap.Saw(c.condition));
            auto r = cap.Reports();
            ASSERT_FALSE(r.empty());
            EXPECT_EQ(r[0].file, "circbuf");
        }
        else
            EXPECT_EQ(cap.Count(), 0u);
    }
}
