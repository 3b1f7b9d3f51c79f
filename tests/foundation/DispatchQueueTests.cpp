// Serial queues, the queue life cycle and the main queue's sync.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/Dispatch.h"
#include "tests/foundation/ThreadTestSupport.h"

namespace foundation {
namespace {

using testing::Counter;
using testing::Gate;

class SerialQueueLatency : public ::testing::TestWithParam<DispatchQueue::Latency> {};

TEST_P(SerialQueueLatency, RunsBlocksOneAtATimeInOrder) {
    auto q = DispatchQueue::serial("test.serial", GetParam());
    std::vector<int> order;  // touched only on q
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 500; ++i) {
        q->async([&, i] {
            if (inside.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);
            inside.fetch_sub(1);
        });
        if (i % 100 == 0) q->sync([&] { order.push_back(-1); });  // interleaved syncs keep their place
    }
    drainAllQueues();
    EXPECT_FALSE(overlapped);
    std::vector<int> expected;
    for (int i = 0; i < 500; ++i) {
        expected.push_back(i);
        if (i % 100 == 0) expected.push_back(-1);
    }
    EXPECT_EQ(order, expected);
}

INSTANTIATE_TEST_SUITE_P(Latencies, SerialQueueLatency,
                         ::testing::Values(DispatchQueue::Latency::Default, DispatchQueue::Latency::Interactive));

// A block sent from another queue while the interactive worker spins or
// sleeps starts either way: a ping-pong between two queues ends.
TEST(SerialQueue, InteractiveQueuesTradeBlocksWithoutLosingOne) {
    auto a = DispatchQueue::serial("test.ping", DispatchQueue::Latency::Interactive);
    auto b = DispatchQueue::serial("test.pong", DispatchQueue::Latency::Interactive);
    std::atomic<int> hops{0};
    std::function<void(int)> hop = [&](int left) {
        ++hops;
        if (left == 0) return;
        (left % 2 ? a : b)->async([&hop, left] { hop(left - 1); });
    };
    a->async([&] { hop(2000); });
    drainAllQueues();
    EXPECT_EQ(hops.load(), 2001);
}

TEST(SerialQueue, SyncWaitsForEarlierBlocksAndRunsExclusively) {
    auto q = DispatchQueue::serial("test.serial.sync");
    Gate gate;
    std::atomic<bool> firstDone{false};
    q->async([&] {
        gate.wait();
        firstDone = true;
    });
    std::thread opener([&] { gate.open(); });
    bool sawFirst = false;
    DispatchQueue* currentInSync = nullptr;
    q->sync([&] {
        sawFirst = firstDone;
        currentInSync = DispatchQueue::current();
    });
    opener.join();
    EXPECT_TRUE(sawFirst);
    EXPECT_EQ(currentInSync, q.get());
    EXPECT_EQ(DispatchQueue::current(), nullptr);
}

TEST(SerialQueue, SyncFromManyThreadsNeverOverlaps) {
    auto q = DispatchQueue::serial("test.serial.contended");
    int shared = 0;  // a data race here if sync lets two callers in
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                q->sync([&] { ++shared; });
                q->async([&] { ++shared; });
            }
        });
    }
    for (auto& t : threads) t.join();
    drainAllQueues();
    EXPECT_EQ(shared, 4 * 200 * 2);
}

TEST(SerialQueue, ThrowingSyncBlockLeavesQueueUsable) {
    auto q = DispatchQueue::serial("test.serial.throw");
    EXPECT_THROW(q->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(q->syncResult([] { return 42; }), 42);
    int ran = 0;
    q->async([&] { ++ran; });
    drainAllQueues();
    EXPECT_EQ(ran, 1);
}

TEST(DispatchQueueDeathTest, ExclusiveSyncFromItsOwnBlockAbortsInsteadOfHanging) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto serial = DispatchQueue::serial("test.self.sync");
    auto pool = DispatchQueue::concurrent("test.self.barrier");
    EXPECT_DEATH(serial->sync([&] { serial->sync([] {}); }), "test.self.sync");
    EXPECT_DEATH(pool->sync([&] { pool->syncBarrier([] {}); }), "test.self.barrier");
    EXPECT_DEATH(pool->syncBarrier([&] { pool->sync([] {}); }), "test.self.barrier");
    int reads = 0;  // a read inside a read of the same concurrent queue is fine
    pool->sync([&] { pool->sync([&] { ++reads; }); });
    EXPECT_EQ(reads, 1);
}

TEST(DispatchQueue, CurrentNamesTheRunningQueueAndLabel) {
    auto q = DispatchQueue::serial("com.example.worker");
    const DispatchQueue* seen = nullptr;
    bool isCurrent = false;
    q->async([&] {
        seen = DispatchQueue::current();
        isCurrent = q->isCurrent();
    });
    drainAllQueues();
    EXPECT_EQ(seen, q.get());
    EXPECT_TRUE(isCurrent);
    EXPECT_EQ(q->label(), "com.example.worker");
    EXPECT_EQ(q->kind(), DispatchQueue::Kind::Serial);
    EXPECT_EQ(DispatchQueue::global(), DispatchQueue::global());
    EXPECT_EQ(DispatchQueue::global()->kind(), DispatchQueue::Kind::Concurrent);
}

// A queue released with blocks pending still runs them, and its thread
// exits once they are done (drainAllQueues waits for that).
TEST(DispatchQueue, ReleasedQueueRunsPendingBlocksThenItsThreadsExit) {
    drainAllQueues();
    const size_t threadsBefore = DispatchQueue::liveThreadCount();
    for (auto make : {+[] { return DispatchQueue::serial("test.released"); },
                      +[] { return DispatchQueue::concurrent("test.released.c", 3); }}) {
        auto q = make();
        Gate gate;
        std::vector<int> ran;  // written by the queue's blocks, in order
        q->async([&] {
            gate.wait();
            ran.push_back(1);
        });
        q->asyncBarrier([&] { ran.push_back(2); });
        q->async([&] { ran.push_back(3); });
        q.reset();
        gate.open();
        drainAllQueues();
        EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(DispatchQueue::liveThreadCount(), threadsBefore);
    }
}

// Ordinary queues share pooled threads; a block that waits holds up no other
// queue: every queue's block here waits until all of them have started, so
// the pool must give each a thread of its own at once. Returns how many of
// the kWaitingBlocks blocks started.
constexpr int kWaitingQueues = 12, kWaitingBlocks = kWaitingQueues + 3;
int runBlocksOfManyQueuesThatWaitOnEachOther() {
    std::vector<DispatchQueuePtr> queues;
    for (int i = 0; i < kWaitingQueues; ++i) queues.push_back(DispatchQueue::serial("test.pool." + std::to_string(i)));
    queues.push_back(DispatchQueue::concurrent("test.pool.c", 3));
    Counter started;
    auto waitForAll = [&] {
        started.add();
        started.waitFor(kWaitingBlocks);
    };
    for (int i = 0; i < kWaitingQueues; ++i) queues[i]->async(waitForAll);
    for (int i = 0; i < 3; ++i) queues.back()->async(waitForAll);
    drainAllQueues();
    return started.value();
}

TEST(DispatchQueue, BlocksOfManyQueuesThatWaitOnEachOtherAllStart) {
    EXPECT_EQ(runBlocksOfManyQueuesThatWaitOnEachOther(), kWaitingBlocks);
}

// Many queues each given a trivial block, then drained: pool threads started
// on the way may find their task taken and still be starting afterwards.
void runBurstOfQuickBlocks() {
    std::vector<DispatchQueuePtr> queues;
    for (int i = 0; i < 32; ++i) {
        queues.push_back(DispatchQueue::serial("test.burst." + std::to_string(i)));
        queues.back()->async([] {});
    }
    drainAllQueues();
}

// The process exits right after a burst of blocks, while pool threads may
// still be starting, and an exit handler that needs new threads: the exit
// neither hangs nor leaves a half-started thread behind, which
// LeakSanitizer's exit check would report.
TEST(DispatchQueueDeathTest, ProcessExitsCleanlyWhilePoolThreadsStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            runBurstOfQuickBlocks();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            // Registered before the pool makes its own exit handler, so it
            // runs after that one.
            std::atexit([] {
                if (runBlocksOfManyQueuesThatWaitOnEachOther() != kWaitingBlocks) std::_Exit(3);
                runBurstOfQuickBlocks();
            });
            runBurstOfQuickBlocks();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A pooled thread carries the label of the queue whose block it runs.
TEST(DispatchQueue, ThreadIsNamedAfterTheQueueItServes) {
    auto a = DispatchQueue::serial("test.name.alpha-long-label");
    auto b = DispatchQueue::concurrent("test.name.beta");
    std::string seenA, seenB;
    auto nameOfThisThread = [] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::string(name);
    };
    for (int round = 0; round < 3; ++round) {  // alternating: the same pool thread may serve both
        a->async([&] { seenA = nameOfThisThread(); });
        drainAllQueues();
        EXPECT_EQ(seenA, "test.name.alpha");
        b->async([&] { seenB = nameOfThisThread(); });
        drainAllQueues();
        EXPECT_EQ(seenB, "test.name.beta");
    }
}

// The last reference dropped by a block running on the queue itself.
TEST(DispatchQueue, QueueReleasedFromItsOwnBlock) {
    auto q = DispatchQueue::serial("test.self.release");
    auto* raw = q.get();
    const DispatchQueue* seen = nullptr;
    raw->async([&, keep = q] { seen = DispatchQueue::current(); });
    raw->async([&] {});
    q.reset();
    drainAllQueues();
    EXPECT_EQ(seen, raw);
}

TEST(MainQueue, SyncFromAnotherThreadRunsOnTheMainThread) {
    auto q = DispatchQueue::serial("test.to.main");
    bool onMain = false;
    bool currentIsMain = false;
    bool threw = false;
    q->async([&] {
        DispatchQueue::main()->sync([&] {
            onMain = MainLoop::isMainThread();
            currentIsMain = DispatchQueue::main()->isCurrent();
        });
        try {
            DispatchQueue::main()->sync([] { throw std::runtime_error("main"); });
        } catch (const std::runtime_error&) {
            threw = true;
        }
    });
    drainAllQueues();
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(currentIsMain);
    EXPECT_TRUE(threw);
}

TEST(MainQueue, SyncOnTheMainThreadRunsInPlace) {
    int ran = 0;
    DispatchQueue::main()->sync([&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace foundation
