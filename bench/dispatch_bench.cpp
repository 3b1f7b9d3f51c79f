// Dispatch throughput, each beside a plain mutex-and-condition-variable
// baseline measured in the same run:
//   SerialAsync        async blocks on a serial queue, a sync at the end of
//                      each batch so every block has run;
//   ConcurrentBarrier  async barrier writes on a concurrent queue, ended by
//                      a sync read.
// The baseline is one worker thread taking std::function blocks from a
// deque under a mutex and condition variable: the cheapest way to run a
// stream of exclusive blocks in order, which both queue paths must do.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/Dispatch.h"

using foundation::DispatchQueue;

namespace {

constexpr int kBatch = 10000;

class BaselineWorker {
public:
    BaselineWorker() : thread_([this] { run(); }) {}
    ~BaselineWorker() {
        {
            std::lock_guard l(m_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    void post(std::function<void()> f) {
        {
            std::lock_guard l(m_);
            q_.push_back(std::move(f));
        }
        cv_.notify_one();
    }
    // Posts a block and waits for it (the equivalent of a sync).
    void wait() {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        post([&] {
            std::lock_guard l(m);
            done = true;
            cv.notify_one();
        });
        std::unique_lock l(m);
        cv.wait(l, [&] { return done; });
    }

private:
    void run() {
        std::unique_lock l(m_);
        for (;;) {
            cv_.wait(l, [&] { return stop_ || !q_.empty(); });
            if (q_.empty()) return;
            auto f = std::move(q_.front());
            q_.pop_front();
            l.unlock();
            f();
            l.lock();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> q_;
    bool stop_ = false;
    std::thread thread_;
};

// Runs batches of kBatch posted increments, each batch ended by finish().
template <typename Post, typename Finish>
void runBatches(benchmark::State& state, int64_t& counter, Post post, Finish finish) {
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) post([&counter] { ++counter; });
        finish();
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_SerialAsync(benchmark::State& state) {
    auto q = DispatchQueue::serial("bench.serial");
    int64_t counter = 0;
    runBatches(
        state, counter, [&](foundation::Block b) { q->async(std::move(b)); }, [&] { q->sync([] {}); });
}

void BM_ConcurrentBarrier(benchmark::State& state) {
    auto q = DispatchQueue::concurrent("bench.concurrent");
    int64_t counter = 0;
    runBatches(
        state, counter, [&](foundation::Block b) { q->asyncBarrier(std::move(b)); }, [&] { q->sync([] {}); });
}

void BM_Baseline(benchmark::State& state) {
    BaselineWorker w;
    int64_t counter = 0;
    runBatches(
        state, counter, [&](std::function<void()> b) { w.post(std::move(b)); }, [&] { w.wait(); });
}

// Each queue path is followed by its baseline, so the pairs read side by side.
BENCHMARK(BM_SerialAsync)->UseRealTime();
BENCHMARK(BM_Baseline)->Name("BM_SerialAsync_Baseline")->UseRealTime();
BENCHMARK(BM_ConcurrentBarrier)->UseRealTime();
BENCHMARK(BM_Baseline)->Name("BM_ConcurrentBarrier_Baseline")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
