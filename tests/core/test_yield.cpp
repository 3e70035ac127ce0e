// The one yield helper: it serves queued events, never nests, and bounds its waits.
#include <gtest/gtest.h>

#include <thread>

#include <wx/event.h>

#include "core/clock.h"
#include "core/yield.h"
#include "support/fixture.h"

namespace {

class YieldTest : public qortest::QorTest
{
};

TEST_F(YieldTest, ServesQueuedEventsButNeverNests)
{
    wxEvtHandler handler;
    int served = 0;
    bool nestedAnswer = true;
    bool yieldingInside = false;
    // Both flags start at the opposite of the value expected, so a handler that never ran would
    // fail the checks too.
    handler.Bind(wxEVT_THREAD, [&](wxThreadEvent &) {
        served++;
        yieldingInside = qor::IsYielding();
        nestedAnswer = qor::SafeYield();
    });

    // The join makes sure the event is already pending when this thread yields; wxQueueEvent takes
    // ownership of the event.
    std::thread t([&] { wxQueueEvent(&handler, new wxThreadEvent(wxEVT_THREAD)); });
    t.join();
    EXPECT_FALSE(qor::IsYielding());
    EXPECT_TRUE(qor::SafeYield());
    EXPECT_EQ(served, 1);
    EXPECT_TRUE(yieldingInside);
    EXPECT_FALSE(nestedAnswer);
}

TEST_F(YieldTest, OffTheGuiThreadNothingIsServedAndTheAnswerIsNotOnlyIfNeeded)
{
    wxEvtHandler handler;
    int served = 0;
    handler.Bind(wxEVT_THREAD, [&](wxThreadEvent &) { served++; });
    wxQueueEvent(&handler, new wxThreadEvent(wxEVT_THREAD));

    bool unconditional = false, onlyIfNeeded = true;
    std::thread worker([&] {
        unconditional = qor::SafeYield(false);
        onlyIfNeeded = qor::SafeYield(true);
    });
    worker.join();
    EXPECT_TRUE(unconditional);
    EXPECT_FALSE(onlyIfNeeded);
    EXPECT_EQ(served, 0) << "a worker never runs the GUI thread's events";

    // The event has stayed in the queue, so the same call made on this thread now serves it.
    EXPECT_TRUE(qor::SafeYield(false));
    EXPECT_EQ(served, 1);
}

TEST_F(YieldTest, WaitEndsWhenDoneOrWhenTimeRunsOut)
{
    qor::ManualClock clock;
    qor::SetClock(&clock);
    int polls = 0;
    // The count rises from 1 and is never below 0, so only the time limit can end this wait; the
    // bounds below allow it to overrun by at most 10 ms.
    EXPECT_FALSE(qor::WaitWhileYielding([&] { return ++polls < 0; }, 1000, 10));
    EXPECT_GE(clock.SteadyMs(), 1000);
    EXPECT_LE(clock.SteadyMs(), 1010);

    polls = 0;
    EXPECT_TRUE(qor::WaitWhileYielding([&] { return ++polls == 5; }, 1000, 10));
    // Done is asked before any time is spent.
    EXPECT_TRUE(qor::WaitWhileYielding([] { return true; }, 0, 10));
    // The clock is a local of this test, so it must be unset before it goes out of scope.
    qor::SetClock(nullptr);
}

} // namespace
