// The real clock's timer thread. Deadlines in the past make timers due at
// once; a first timer that waits on a gate holds the thread, so every timer
// after it is in place before any runs, and the order is the clock's own.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "tests/foundation/ThreadTestSupport.h"

namespace foundation {
namespace {

using testing::Counter;
using testing::Gate;

// Holds the clock's timer thread until release(); started() tells when the
// thread is inside it.
struct HeldThread {
    explicit HeldThread(Clock& clock) {
        clock.schedule(TimePoint(0), [this] {
            started.add();
            gate.wait();
        });
        EXPECT_TRUE(started.waitFor(1));
    }
    void release() { gate.open(); }

    Counter started;
    Gate gate;
};

// Collects labels from the timer thread.
struct Order {
    void add(int label) {
        std::lock_guard lock(mutex);
        labels.push_back(label);
        done.add();
    }
    std::vector<int> read() {
        std::lock_guard lock(mutex);
        return labels;
    }
    std::mutex mutex;
    std::vector<int> labels;
    Counter done;
};

TEST(RealClock, DueTimersRunByDeadlineAndEqualDeadlinesInScheduleOrder) {
    RealClock clock;
    Order order;
    HeldThread held(clock);
    const TimePoint now = clock.now();
    clock.schedule(now - milliseconds(1), [&] { order.add(3); });
    clock.schedule(now - milliseconds(3), [&] { order.add(1); });
    clock.schedule(now - milliseconds(2), [&] { order.add(2); });
    clock.schedule(now - milliseconds(1), [&] { order.add(4); });
    held.release();
    ASSERT_TRUE(order.done.waitFor(4));
    EXPECT_EQ(order.read(), (std::vector<int>{1, 2, 3, 4}));
}

TEST(RealClock, ACancelledTimerNeverRunsAndOnlyAPendingOneCancels) {
    RealClock clock;
    Order order;
    HeldThread held(clock);
    const TimePoint due = clock.now();
    TimerId cancelled = clock.schedule(due, [&] { order.add(1); });
    TimerId kept = clock.schedule(due, [&] { order.add(2); });
    TimerId far = clock.schedule(due + seconds(3600), [&] { order.add(3); });
    EXPECT_TRUE(clock.cancel(cancelled));
    EXPECT_FALSE(clock.cancel(cancelled));
    held.release();
    ASSERT_TRUE(order.done.waitFor(1));
    EXPECT_FALSE(clock.cancel(kept)) << "a timer that ran is no longer pending";
    EXPECT_TRUE(clock.cancel(far));
    EXPECT_EQ(order.read(), (std::vector<int>{2}));
}

TEST(RealClock, ATimerMayCancelItselfOthersAndScheduleMore) {
    RealClock clock;
    Order order;
    HeldThread held(clock);
    const TimePoint due = clock.now();
    TimerId self = 0;
    TimerId other = 0;
    self = clock.schedule(due, [&] {
        order.add(clock.cancel(self) ? -1 : 1);  // already taken off: not pending
        order.add(clock.cancel(other) ? 2 : -2);
        clock.schedule(clock.now(), [&] { order.add(4); });
    });
    other = clock.schedule(due + milliseconds(1), [&] { order.add(3); });
    held.release();
    ASSERT_TRUE(order.done.waitFor(3));
    EXPECT_EQ(order.read(), (std::vector<int>{1, 2, 4}));
}

// The last owner of a clock may be one of its own timers: the clock goes
// away on its own timer thread, which neither joins itself nor touches
// freed state, and the captures are released outside the clock's lock.
TEST(RealClock, ReleasedFromItsOwnTimer) {
    Counter finished;
    Gate scheduled;
    auto clock = std::make_shared<RealClock>();
    std::weak_ptr<RealClock> weak = clock;
    auto* raw = clock.get();
    raw->schedule(raw->now(), [&scheduled, &finished, owner = std::move(clock)]() mutable {
        scheduled.wait();
        owner.reset();
        finished.add();
    });
    // A timer still pending when the clock goes: dropped with the state, by
    // the thread, once it has finished with it.
    raw->schedule(raw->now() + seconds(3600), [payload = std::make_shared<int>(0)] {});
    scheduled.open();
    ASSERT_TRUE(finished.waitFor(1));
    EXPECT_TRUE(weak.expired());
}

// A script may leave hundreds of thousands of timers pending and clear
// them in any order (its own clearTimeout calls, or the host's teardown).
// Cancelling one finds it by its id: it does not walk the timers pending
// before it, which made clearing them all take hours.
TEST(Clocks, CancellingManyPendingTimersLatestFirstEnds) {
    constexpr int kTimers = 300000;
    const std::shared_ptr<Clock> clocks[] = {std::make_shared<RealClock>(), std::make_shared<VirtualClock>()};
    for (const auto& clock : clocks) {
        const TimePoint far = clock->now() + seconds(3600);
        std::vector<TimerId> ids;
        ids.reserve(kTimers);
        for (int i = 0; i < kTimers; ++i) ids.push_back(clock->schedule(far + Duration(i), [] {}));
        int cancelled = 0;
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) cancelled += clock->cancel(*it) ? 1 : 0;
        EXPECT_EQ(cancelled, kTimers);
        EXPECT_FALSE(clock->cancel(ids.front()));
    }
}

}  // namespace
}  // namespace foundation
