// The main loop and drainAllQueues.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "foundation/Dispatch.h"
#include "tests/foundation/ThreadTestSupport.h"

namespace foundation {
namespace {

// A chain of blocks hopping between two serial queues, a concurrent queue
// and the main queue: at every moment exactly one hop is queued or running,
// so a drain that misses a wake-up hangs and one that returns while a block
// runs sees a short count.
TEST(DrainAllQueues, WaitsForChainsAcrossQueuesAndMain) {
    auto a = DispatchQueue::serial("test.hop.a");
    auto b = DispatchQueue::serial("test.hop.b");
    auto c = DispatchQueue::concurrent("test.hop.c");
    std::vector<DispatchQueuePtr> ring{a, b, c, DispatchQueue::main()};
    std::atomic<int> hops{0};
    std::function<void(int)> hop = [&](int left) {
        ++hops;
        if (left > 0) ring[size_t(left) % ring.size()]->async([&hop, left] { hop(left - 1); });
    };
    for (int round = 0; round < 20; ++round) {
        hops = 0;
        a->async([&] { hop(199); });
        drainAllQueues();
        ASSERT_EQ(hops.load(), 200) << "round " << round;
    }
}

TEST(DrainAllQueues, WaitsForTheLastBlockToFinishNotJustToStart) {
    auto q = DispatchQueue::concurrent("test.slow");
    std::atomic<bool> finished{false};
    q->async([&] {
        // A block that keeps its worker busy for a while after starting.
        volatile uint64_t spin = 0;
        for (int i = 0; i < 2'000'000; ++i) spin = spin + 1;
        finished = true;
    });
    drainAllQueues();
    EXPECT_TRUE(finished);
}

// Off the main thread, drainAllQueues leaves main blocks to the main thread
// and returns once they have run.
TEST(DrainAllQueues, OffTheMainThreadWaitsForTheMainThreadToServe) {
    std::thread::id ranOn;
    std::atomic<bool> ran{false};
    DispatchQueue::main()->async([&] {
        ranOn = std::this_thread::get_id();
        ran = true;
    });
    bool ranBeforeDrainReturned = false;
    std::thread helper([&] {
        drainAllQueues();
        ranBeforeDrainReturned = ran;
        MainLoop::quit();
    });
    MainLoop::run();
    helper.join();
    EXPECT_TRUE(ranBeforeDrainReturned);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainLoop, RunServesTheMainQueueUntilQuit) {
    auto worker = DispatchQueue::serial("test.quitter");
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) DispatchQueue::main()->async([&, i] { ran.push_back(i); });
    worker->async([] { DispatchQueue::main()->async([] { MainLoop::quit(7); }); });
    EXPECT_EQ(MainLoop::run(), 7);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    drainAllQueues();
}

TEST(MainLoop, QuitBeforeRunIsNotLost) {
    std::thread([] { MainLoop::quit(3); }).join();
    bool ran = false;
    DispatchQueue::main()->async([&] { ran = true; });
    EXPECT_EQ(MainLoop::run(), 3);
    EXPECT_TRUE(ran);
}

TEST(MainLoop, DrainCountsBlocksIncludingTheOnesTheyAdd) {
    DispatchQueue::main()->async([] { DispatchQueue::main()->async([] {}); });
    EXPECT_EQ(MainLoop::drain(), 2u);
    EXPECT_EQ(MainLoop::drain(), 0u);
}

TEST(MainLoop, RunUntilReturnsWhenThePredicateHolds) {
    auto worker = DispatchQueue::serial("test.until");
    bool flag = false;  // main thread only
    worker->async([&] { DispatchQueue::main()->async([&] { flag = true; }); });
    EXPECT_TRUE(MainLoop::runUntil([&] { return flag; }, seconds(30)));
    drainAllQueues();
}

// A main block that re-posts itself forever must not keep runUntil from
// checking its predicate or its deadline.
TEST(MainLoop, RunUntilIsNotStarvedByASelfRepostingBlock) {
    int spins = 0;
    bool stop = false;
    std::function<void()> again = [&] {
        ++spins;
        if (!stop) DispatchQueue::main()->async(again);
    };
    DispatchQueue::main()->async(again);
    EXPECT_TRUE(MainLoop::runUntil([&] { return spins >= 3; }, seconds(30)));
    EXPECT_FALSE(MainLoop::runUntil([] { return false; }, Duration(0)));
    stop = true;
    MainLoop::drain();
}

}  // namespace
}  // namespace foundation
