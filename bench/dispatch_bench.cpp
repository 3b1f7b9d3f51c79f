// Dispatch throughput beside plain mutex-and-condition-variable baselines.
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

// Async blocks per second on a serial queue; each batch ends with a sync so
// every block has run.
void BM_SerialQueueAsync(benchmark::State& state) {
    auto q = DispatchQueue::serial("bench.serial");
    int64_t counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) q->async([&counter] { ++counter; });
        q->sync([] {});
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SerialQueueAsync)->UseRealTime();

// Barrier writes per second on a concurrent queue, ended by a sync read.
void BM_ConcurrentQueueBarrier(benchmark::State& state) {
    auto q = DispatchQueue::concurrent("bench.concurrent");
    int64_t counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) q->asyncBarrier([&counter] { ++counter; });
        q->sync([] {});
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ConcurrentQueueBarrier)->UseRealTime();

// Baseline: one worker thread taking std::function blocks from a deque under
// a mutex and condition variable.
class Worker {
public:
    Worker() : thread_([this] { run(); }) {}
    ~Worker() {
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

void BM_BaselineMutexCondvar(benchmark::State& state) {
    Worker w;
    int64_t counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) w.post([&counter] { ++counter; });
        w.wait();
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BaselineMutexCondvar)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
