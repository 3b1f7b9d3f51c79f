// Concurrent queues: parallel ordinary blocks, exclusive barriers in FIFO
// order, synchronous reads and writes from any thread.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "foundation/Dispatch.h"
#include "tests/foundation/ThreadTestSupport.h"

namespace foundation {
namespace {

using testing::Counter;
using testing::EventLog;
using testing::Gate;

// Three blocks that each wait for all three to have started can only finish
// if the queue really runs them at the same time.
TEST(ConcurrentQueue, RunsOrdinaryBlocksInParallel) {
    auto q = DispatchQueue::concurrent("test.parallel", 3);
    std::latch allStarted(3);
    Counter done;
    for (int i = 0; i < 3; ++i) {
        q->async([&] {
            allStarted.arrive_and_wait();
            done.add();
        });
    }
    EXPECT_TRUE(done.waitFor(3));
    drainAllQueues();
}

// Readers held at a gate; a barrier and a reader queued behind them. The
// barrier must wait for both readers, run alone, and the later reader must
// not overtake it although the pool has idle threads.
TEST(ConcurrentQueue, BarrierWaitsForEarlierBlocksRunsAloneAndHoldsBackLaterOnes) {
    auto q = DispatchQueue::concurrent("test.barrier", 4);
    Gate gate;
    EventLog log;
    std::atomic<int> active{0};
    std::atomic<bool> barrierSawOthers{false};
    Counter started;
    for (const char* name : {"r1", "r2"}) {
        q->async([&, name] {
            ++active;
            started.add();
            gate.wait();
            log.add(std::string(name) + " end");
            --active;
        });
    }
    ASSERT_TRUE(started.waitFor(2));
    q->asyncBarrier([&] {
        if (active.load() != 0) barrierSawOthers = true;
        log.add("barrier");
    });
    q->async([&] { log.add("r3"); });
    std::atomic<bool> syncRanAfterBarrier{false};
    std::thread reader([&] { q->sync([&] { syncRanAfterBarrier = log.indexOf("barrier") >= 0; }); });
    gate.open();
    reader.join();
    drainAllQueues();
    EXPECT_FALSE(barrierSawOthers);
    EXPECT_TRUE(syncRanAfterBarrier);
    int barrier = log.indexOf("barrier");
    EXPECT_GT(barrier, log.indexOf("r1 end"));
    EXPECT_GT(barrier, log.indexOf("r2 end"));
    EXPECT_GT(log.indexOf("r3"), barrier);
}

// The pattern of a queue-guarded field: writes are async barriers, reads are
// sync blocks; a read after a write from the same thread sees it.
TEST(ConcurrentQueue, SyncReadSeesEarlierAsyncBarrierWrite) {
    auto q = DispatchQueue::concurrent("test.state", 4);
    int state = 0;  // guarded by q
    std::vector<std::thread> threads;
    std::atomic<int> stale{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                int value = t * 1000 + i;
                q->asyncBarrier([&, value] { state = value; });
                // Another thread may write in between, but never a stale
                // value of this thread's own sequence.
                int read = q->syncResult([&] { return state; });
                if (read / 1000 == t && read % 1000 < i) ++stale;
            }
        });
    }
    for (auto& t : threads) t.join();
    drainAllQueues();
    EXPECT_EQ(stale.load(), 0);
    q->asyncBarrier([&] { state = -5; });
    EXPECT_EQ(q->syncResult([&] { return state; }), -5);
}

TEST(ConcurrentQueue, SyncBarrierWaitsForRunningReadsAndThrowsCleanly) {
    auto q = DispatchQueue::concurrent("test.syncbarrier", 4);
    Gate gate;
    std::atomic<int> active{0};
    Counter started;
    for (int i = 0; i < 2; ++i) {
        q->async([&] {
            ++active;
            started.add();
            gate.wait();
            --active;
        });
    }
    ASSERT_TRUE(started.waitFor(2));
    int seenActive = -1;
    std::thread opener([&] { gate.open(); });
    q->syncBarrier([&] { seenActive = active.load(); });
    opener.join();
    EXPECT_EQ(seenActive, 0);

    EXPECT_THROW(q->syncBarrier([] { throw std::runtime_error("write failed"); }), std::runtime_error);
    EXPECT_THROW(q->sync([] { throw std::runtime_error("read failed"); }), std::runtime_error);
    int ran = 0;
    q->asyncBarrier([&] { ++ran; });
    q->sync([&] { ++ran; });
    EXPECT_EQ(ran, 2);
}

// A sync read waiting behind a barrier while every worker is idle: the
// worker that finishes the barrier must start it.
TEST(ConcurrentQueue, SyncWaiterBehindBarrierStartsWhenBarrierEnds) {
    auto q = DispatchQueue::concurrent("test.waiter", 2);
    Gate gate;
    Counter barrierStarted;
    bool written = false;
    q->asyncBarrier([&] {
        barrierStarted.add();
        gate.wait();
        written = true;
    });
    ASSERT_TRUE(barrierStarted.waitFor(1));
    std::thread opener([&] { gate.open(); });
    bool seen = q->syncResult([&] { return written; });
    opener.join();
    EXPECT_TRUE(seen);
}

// sync on a concurrent queue from inside blocks of other queues (serial,
// concurrent, main), with barriers queued ahead of the reads.
TEST(ConcurrentQueue, SyncFromBlocksOfOtherQueues) {
    auto state = DispatchQueue::concurrent("test.guard", 4);
    auto serial = DispatchQueue::serial("test.caller.serial");
    auto pool = DispatchQueue::concurrent("test.caller.pool", 4);
    int value = 0;  // guarded by state
    std::atomic<int> wrongReads{0};
    for (int i = 1; i <= 100; ++i) {
        state->asyncBarrier([&, i] { value = i; });
        auto check = [&, i] {
            if (state->syncResult([&] { return value; }) < i) ++wrongReads;
            state->syncBarrier([&] { value = std::max(value, i); });
        };
        serial->async(check);
        pool->async(check);
        DispatchQueue::main()->async(check);
    }
    drainAllQueues();
    EXPECT_EQ(wrongReads.load(), 0);
    EXPECT_EQ(value, 100);
}

// Many producers of reads and barriers at once: every block runs exactly
// once and no barrier ever overlaps anything (tsan checks the plain int).
TEST(ConcurrentQueue, MixedLoadKeepsBarriersExclusive) {
    auto q = DispatchQueue::concurrent("test.mixed", 4);
    std::atomic<int> readers{0};
    std::atomic<bool> violated{false};
    int writes = 0;  // written only in barriers
    std::atomic<int> reads{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                if ((i + t) % 5 == 0) {
                    q->asyncBarrier([&] {
                        if (readers.load() != 0) violated = true;
                        ++writes;
                    });
                } else if (i % 7 == 0) {
                    q->sync([&] { reads += (writes >= 0); });
                } else {
                    q->async([&] {
                        ++readers;
                        reads += (writes >= 0);
                        --readers;
                    });
                }
            }
        });
    }
    for (auto& p : producers) p.join();
    drainAllQueues();
    EXPECT_FALSE(violated);
    EXPECT_EQ(writes, 4 * 50);
    EXPECT_EQ(reads.load(), 4 * 200);
}

}  // namespace
}  // namespace foundation
