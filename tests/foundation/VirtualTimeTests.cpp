// asyncAfter and timers on the virtual clock, and VirtualTime's teardown.
#include <gtest/gtest.h>

#include <limits>

#include "foundation/Dispatch.h"
#include "tests/foundation/ThreadTestSupport.h"

namespace foundation {
namespace {

using testing::EventLog;

std::string at(const std::string& what) { return what + "@" + std::to_string(toSeconds(Clock::current()->now())); }

// Timers fire in deadline order whatever the scheduling order; each
// instant's queue work (including what it hands on) is drained before the
// next instant; a timer scheduled within the interval fires in it too.
TEST(VirtualTime, AdvanceFiresTimersInDeadlineOrderAndDrainsBetweenInstants) {
    VirtualTime time;
    auto serial = DispatchQueue::serial("test.timers");
    auto pool = DispatchQueue::concurrent("test.timers.pool");
    EventLog log;
    serial->asyncAfter(seconds(3), [&] { log.add(at("serial3")); });
    DispatchQueue::main()->asyncAfter(seconds(1), [&] {
        log.add(at("main1"));
        // Work handed on at 1 s still sees 1 s: the 2 s timer waits for it.
        serial->async([&] { pool->async([&] { log.add(at("handed-on")); }); });
        DispatchQueue::main()->asyncAfter(milliseconds(500), [&] { log.add(at("main1.5")); });
    });
    // Same instant, same serial queue: scheduling order.
    serial->asyncAfter(seconds(2), [&] { log.add(at("serial2")); });
    serial->asyncAfter(seconds(2), [&] { log.add(at("serial2b")); });

    time.advance(milliseconds(999));
    EXPECT_TRUE(log.events().empty());
    time.advance(seconds(5) - milliseconds(999));
    EXPECT_EQ(log.events(), (std::vector<std::string>{"main1@1.000000", "handed-on@1.000000", "main1.5@1.500000",
                                                      "serial2@2.000000", "serial2b@2.000000", "serial3@3.000000"}));
    EXPECT_EQ(time.now(), seconds(5));
}

// Durations from any number: whole values, none for NaN, and the longest
// either way for what no clock reaches (a timer so far ahead never fires).
TEST(VirtualTime, DurationsOfAnyNumberAreBounded) {
    const Duration longest(kLongestDurationNanoseconds);
    const std::pair<Duration, Duration> cases[] = {
        {seconds(1.5), Duration(1'500'000'000)},
        {milliseconds(-2), Duration(-2'000'000)},
        {seconds(std::numeric_limits<double>::quiet_NaN()), Duration(0)},
        {seconds(std::numeric_limits<double>::infinity()), longest},
        {seconds(1e308), longest},
        {milliseconds(-1e300), -longest},
    };
    for (const auto& [got, expected] : cases) EXPECT_EQ(got.count(), expected.count());
    VirtualTime time;
    bool fired = false;
    DispatchQueue::main()->asyncAfter(seconds(1e308), [&] { fired = true; });
    time.advance(seconds(3600));
    EXPECT_FALSE(fired);
}

TEST(VirtualTime, CancelledTimerNeverRuns) {
    VirtualTime time;
    auto q = DispatchQueue::serial("test.cancel");
    int ran = 0;
    TimerId keep = q->asyncAfter(seconds(1), [&] { ++ran; });
    TimerId drop = q->asyncAfter(seconds(1), [&] { ran += 100; });
    EXPECT_TRUE(Clock::current()->cancel(drop));
    EXPECT_FALSE(Clock::current()->cancel(drop));
    time.advance(seconds(2));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(Clock::current()->cancel(keep));  // already fired
}

TEST(VirtualTime, PastDeadlineFiresOnNextAdvanceWithoutMovingBack) {
    VirtualTime time;
    time.advance(seconds(10));
    TimePoint seen{-1};
    DispatchQueue::main()->asyncAfterDeadline(seconds(4), [&] { seen = Clock::current()->now(); });
    time.advance(Duration(0));
    EXPECT_EQ(seen, seconds(10));
}

// A timer to a queue that was released meanwhile still delivers its block.
TEST(VirtualTime, TimerOutlivesItsQueue) {
    VirtualTime time;
    bool ran = false;
    DispatchQueue::serial("test.gone")->asyncAfter(seconds(1), [&] { ran = true; });
    time.advance(seconds(1));
    EXPECT_TRUE(ran);
}

// Teardown cancels pending timers (their captures are freed), drains what
// is queued, and puts the earlier clock back.
TEST(VirtualTime, TeardownLeavesNoTimersOrClockBehind) {
    auto before = Clock::current();
    auto capture = std::make_shared<int>(1);
    std::weak_ptr<int> watch = capture;
    std::weak_ptr<Clock> virtualClock;
    bool queuedRan = false;
    {
        VirtualTime time;
        virtualClock = Clock::current();
        EXPECT_NE(Clock::current(), before);
        auto q = DispatchQueue::serial("test.teardown");
        q->asyncAfter(seconds(60), [capture = std::move(capture)] {});
        q->async([&] { queuedRan = true; });
    }
    EXPECT_TRUE(queuedRan);
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(virtualClock.expired());
    EXPECT_EQ(Clock::current(), before);
}

TEST(VirtualTime, NestedScopesRestoreInTurn) {
    VirtualTime outer;
    outer.advance(seconds(3));
    {
        VirtualTime inner;
        EXPECT_EQ(Clock::current()->now(), Duration(0));
    }
    EXPECT_EQ(Clock::current()->now(), seconds(3));
}

TEST(VirtualClock, WallTimeFollowsVirtualTime) {
    VirtualClock clock(1000.0);
    clock.setNow(seconds(2.5));
    EXPECT_DOUBLE_EQ(clock.wallSecondsSince1970(), 1002.5);
    clock.setNow(seconds(1));  // never moves back
    EXPECT_EQ(clock.now(), seconds(2.5));
}

}  // namespace
}  // namespace foundation
