// Serial and concurrent queues share one scheduler (QueueCore): a FIFO of
// items, each ordinary (may run beside other ordinary items) or exclusive
// (a barrier: runs alone, after everything before it). A serial queue is a
// core whose every item is exclusive, served by at most one thread.
//
// A worker is a pool task (WorkerPool) that serves the core until nothing
// is runnable and then ends, or, for an interactive core, a thread of the
// core's own that sleeps when idle and exits when the queue is released.
//
// Only the head of the FIFO is ever started, so nothing overtakes a waiting
// barrier. Workers take the next runnable item themselves when they finish
// one, so a stream of barriers runs on one thread with no wake-ups; an idle
// worker is woken only when the head becomes runnable and no worker is
// already on its way, and a woken worker wakes the next one if more can run
// in parallel (a chain, not a storm). Synchronous blocks run on the caller's
// thread: the caller waits in the FIFO on its own condition variable until
// the scheduler starts it.
//
// An interactive core's worker, finding nothing runnable, first spins
// (kInteractiveSpin) watching a counter that every arrival bumps, and
// counts as "arriving" meanwhile, so a sender neither wakes nor spawns
// another worker. Only after the spin does it sleep. The counter is a hint:
// whether an item can start is always decided under the lock.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "foundation/DispatchActivity.h"
#include "foundation/DispatchWorkerPool.h"

namespace foundation {

namespace detail {

namespace {
thread_local DispatchQueue* tlsCurrentQueue = nullptr;
thread_local bool tlsCurrentExclusive = false;
}  // namespace

CurrentQueueScope::CurrentQueueScope(DispatchQueue* queue, bool exclusive)
    : saved_(tlsCurrentQueue), savedExclusive_(tlsCurrentExclusive) {
    tlsCurrentQueue = queue;
    tlsCurrentExclusive = exclusive;
}
CurrentQueueScope::~CurrentQueueScope() {
    tlsCurrentQueue = saved_;
    tlsCurrentExclusive = savedExclusive_;
}

bool CurrentQueueScope::runningExclusive() { return tlsCurrentExclusive; }

Activity& Activity::get() {
    static auto* activity = new Activity;  // never destroyed: queue threads may outlive statics
    return *activity;
}

}  // namespace detail

using detail::Activity;
using detail::CurrentQueueScope;
using detail::WorkerPool;

// One implementation per kind; DispatchQueue forwards to it.
struct DispatchQueue::Impl {
    virtual ~Impl() = default;
    virtual void async(Block block, bool barrier) = 0;
    virtual void sync(DispatchQueue* self, const Block& block, bool barrier) = 0;  // self: the queue this serves
    virtual void close() {}

    // The queue object, for DispatchQueue::current() inside blocks; expired
    // once the queue is released (its remaining blocks still run).
    std::weak_ptr<DispatchQueue> owner;
};

namespace {

class QueueCore final : public DispatchQueue::Impl, public std::enable_shared_from_this<QueueCore> {
public:
    QueueCore(std::string label, int maxThreads, bool serial, bool interactive)
        : label_(std::move(label)), maxThreads_(std::max(1, maxThreads)), serial_(serial), interactive_(interactive) {}

    void async(Block block, bool barrier) override {
        {
            std::lock_guard lock(mutex_);
            if (asyncPending_++ == 0) Activity::get().queueBecameBusy();
            items_.push_back(Item{std::move(block), barrier || serial_, nullptr});
            if (items_.size() == 1) pumpLocked();  // otherwise the head is unchanged
        }
        // After the unlock: a spinning worker that sees it takes the lock
        // uncontended instead of sleeping on it.
        arrivals_.fetch_add(1, std::memory_order_release);
    }

    void sync(DispatchQueue* self, const Block& block, bool barrier) override {
        const bool exclusive = barrier || serial_;
        {
            std::unique_lock lock(mutex_);
            if (items_.empty() && canStartLocked(exclusive)) {
                markStartedLocked(exclusive);  // nothing ahead: run at once
            } else {
                SyncWaiter waiter;
                items_.push_back(Item{Block(), exclusive, &waiter});
                arrivals_.fetch_add(1, std::memory_order_release);
                waiter.cv.wait(lock, [&] { return waiter.started; });
            }
        }
        struct Finish {
            QueueCore* core;
            bool exclusive;
            ~Finish() {
                {
                    std::lock_guard lock(core->mutex_);
                    core->markFinishedLocked(exclusive);
                    core->pumpLocked();
                }
                core->arrivals_.fetch_add(1, std::memory_order_release);  // the head may run now
            }
        } finish{this, exclusive};
        CurrentQueueScope scope(self, exclusive);
        block();
    }

    void close() override {
        std::lock_guard lock(mutex_);
        closing_ = true;
        arrivals_.fetch_add(1, std::memory_order_release);  // ends a spin
        if (interactive_) Activity::get().endingWorkerStarted(threads_);  // pooled runs are counted already
        // Idle workers exit; busy ones exit once the queue has drained.
        for (Worker* w : idle_) wakeLocked(w);
        idle_.clear();
    }

private:
    struct SyncWaiter {
        std::condition_variable cv;
        bool started = false;
    };
    struct Worker {
        std::condition_variable cv;
        bool woken = false;
    };
    struct Item {
        Block block;
        bool exclusive = false;
        SyncWaiter* waiter = nullptr;  // set for sync items, which run on the caller
    };

    bool canStartLocked(bool exclusive) const { return !exclusiveRunning_ && (!exclusive || running_ == 0); }
    bool headRunnableLocked() const { return !items_.empty() && canStartLocked(items_.front().exclusive); }

    void markStartedLocked(bool exclusive) {
        if (exclusive) exclusiveRunning_ = true;
        else ++running_;
    }
    void markFinishedLocked(bool exclusive) {
        if (exclusive) exclusiveRunning_ = false;
        else --running_;
    }

    // Starts sync callers waiting at the head; returns whether an async item
    // at the head can start now.
    bool startWaitersLocked() {
        while (headRunnableLocked() && items_.front().waiter) {
            SyncWaiter* w = items_.front().waiter;
            markStartedLocked(items_.front().exclusive);
            items_.pop_front();
            w->started = true;
            w->cv.notify_one();  // under the lock: the waiter lives on its caller's stack
        }
        return headRunnableLocked();
    }

    // After the head may have become runnable outside a worker's loop: makes
    // sure some worker will look at it.
    void pumpLocked() {
        if (startWaitersLocked()) ensureWorkerLocked();
    }

    void ensureWorkerLocked() {
        if (arriving_ > 0) return;  // a worker on its way takes it (and chains)
        if (!idle_.empty()) {
            Worker* w = idle_.back();
            idle_.pop_back();
            wakeLocked(w);
        } else if (threads_ < maxThreads_) {
            ++threads_;
            ++arriving_;
            if (closing_ || !interactive_) Activity::get().endingWorkerStarted();
            Activity::get().liveWorkers.fetch_add(1);
            auto run = [self = shared_from_this()]() mutable { QueueCore::workerMain(std::move(self)); };
            if (interactive_) std::thread(std::move(run)).detach();
            else WorkerPool::get().submit(std::move(run));
        }
        // Otherwise every thread is busy and will come back for the head.
    }

    void wakeLocked(Worker* w) {
        ++arriving_;
        w->woken = true;
        w->cv.notify_one();  // under the lock: the worker lives on its own stack
    }

    // A dedicated thread's body, or a pool task: serves the core until it
    // closes (dedicated) or has nothing runnable (pooled).
    static void workerMain(std::shared_ptr<QueueCore> self) {
        detail::nameThisThread(self->label_);
        self->work();
        self.reset();  // may destroy the core; nothing of it is touched below
        Activity::get().liveWorkers.fetch_sub(1);
        Activity::get().endingWorkerEnded();
    }

    // Spins until arrivals_ moves past seen or the spin time is up: a few
    // pauses first, then yields, so that on a busy machine the thread that
    // is to send the next block gets the core.
    void spinWhileUnchanged(uint64_t seen) const {
        using clock = std::chrono::steady_clock;
        const auto deadline = clock::now() + DispatchQueue::kInteractiveSpin;
        for (int round = 0;; ++round) {
            for (int i = 0; i < 64; ++i) {
                if (arrivals_.load(std::memory_order_acquire) != seen) return;
                cpuRelax();
            }
            if (clock::now() >= deadline) return;
            if (round >= 4) std::this_thread::yield();
        }
    }

    static void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    void work() {
        std::unique_lock lock(mutex_);
        --arriving_;
        bool spun = false;  // spun since the last block (an interactive core spins once per idle spell)
        for (;;) {
            if (startWaitersLocked()) {
                spun = false;
                Item item = std::move(items_.front());
                items_.pop_front();
                markStartedLocked(item.exclusive);
                if (startWaitersLocked()) ensureWorkerLocked();  // more can run beside this one
                lock.unlock();
                {
                    auto queue = owner.lock();
                    CurrentQueueScope scope(queue.get(), item.exclusive);
                    item.block();
                    item.block = nullptr;  // release captures before the block counts as done
                }
                lock.lock();
                markFinishedLocked(item.exclusive);
                if (--asyncPending_ == 0) Activity::get().queueBecameIdle();
                continue;
            }
            if ((closing_ && items_.empty()) || !interactive_) {
                // A pooled run ends here and hands its thread back; the next
                // block submits a new one.
                --threads_;
                return;
            }
            if (interactive_ && !spun) {
                spun = true;
                ++arriving_;  // a sender now leaves the next block to us
                const uint64_t seen = arrivals_.load(std::memory_order_relaxed);
                lock.unlock();
                spinWhileUnchanged(seen);
                lock.lock();
                --arriving_;
                continue;
            }
            spun = false;
            Worker self;
            idle_.push_back(&self);
            self.cv.wait(lock, [&] { return self.woken; });
            --arriving_;
        }
    }

    const std::string label_;
    const int maxThreads_;
    const bool serial_;
    const bool interactive_;

    std::mutex mutex_;
    std::atomic<uint64_t> arrivals_{0};  // bumped by every item pushed and by close()
    std::deque<Item> items_;
    int running_ = 0;                // ordinary items running (async or sync)
    bool exclusiveRunning_ = false;  // an exclusive item is running
    int64_t asyncPending_ = 0;       // async items queued or running
    int threads_ = 0;                // live workers
    int arriving_ = 0;               // workers woken or spawned that have not looked yet
    std::vector<Worker*> idle_;
    bool closing_ = false;
};

class MainQueueImpl final : public DispatchQueue::Impl {
public:
    void async(Block block, bool) override {
        auto& a = Activity::get();
        std::lock_guard lock(a.mutex);
        a.mainBlocks.push_back(std::move(block));
        a.changed.notify_all();
    }

    void sync(DispatchQueue* self, const Block& block, bool) override {
        if (MainLoop::isMainThread()) {
            // Runs in place: callers on the main thread that sync to main
            // would otherwise deadlock.
            CurrentQueueScope scope(self);
            block();
            return;
        }
        struct State {
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
            std::exception_ptr error;
        };
        auto state = std::make_shared<State>();
        async(
            [state, &block] {
                try {
                    block();
                } catch (...) {
                    state->error = std::current_exception();
                }
                std::lock_guard l(state->m);
                state->done = true;
                state->cv.notify_all();
            },
            false);
        std::unique_lock l(state->m);
        state->cv.wait(l, [&] { return state->done; });
        if (state->error) std::rethrow_exception(state->error);
    }
};

}  // namespace

// ---- DispatchQueue ----

DispatchQueue::DispatchQueue(std::string label, Kind kind, std::shared_ptr<Impl> impl)
    : label_(std::move(label)), kind_(kind), impl_(std::move(impl)) {}

DispatchQueue::~DispatchQueue() { impl_->close(); }

std::shared_ptr<DispatchQueue> DispatchQueue::make(std::string label, Kind kind, std::shared_ptr<Impl> impl) {
    auto queue = std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label), kind, impl));
    impl->owner = queue;
    return queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label, Latency latency) {
    auto impl = std::make_shared<QueueCore>(label, 1, true, latency == Latency::Interactive);
    return make(std::move(label), Kind::Serial, std::move(impl));
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(std::string label, int maxThreads) {
    auto impl = std::make_shared<QueueCore>(label, maxThreads, false, false);
    return make(std::move(label), Kind::Concurrent, std::move(impl));
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    static auto* q = new std::shared_ptr<DispatchQueue>(
        make("com.apple.main-thread", Kind::Main, std::make_shared<MainQueueImpl>()));
    return *q;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global() {
    static auto* q = new std::shared_ptr<DispatchQueue>(
        concurrent("global.default", int(std::max(4u, std::thread::hardware_concurrency()))));
    return *q;
}

DispatchQueue* DispatchQueue::current() { return detail::tlsCurrentQueue; }

size_t DispatchQueue::liveThreadCount() { return size_t(Activity::get().liveWorkers.load()); }

void DispatchQueue::async(Block block) { impl_->async(std::move(block), false); }
void DispatchQueue::sync(const Block& block) {
    // On a concurrent queue a read inside a read is fine; inside a barrier
    // it could never start.
    if (kind_ == Kind::Serial || (kind_ == Kind::Concurrent && CurrentQueueScope::runningExclusive())) {
        failOnSelfSync();
    }
    impl_->sync(this, block, false);
}
void DispatchQueue::asyncBarrier(Block block) { impl_->async(std::move(block), true); }
void DispatchQueue::syncBarrier(const Block& block) {
    if (kind_ != Kind::Main) failOnSelfSync();
    impl_->sync(this, block, true);
}

void DispatchQueue::failOnSelfSync() const {
    // The block could never start: the caller holds the queue. A clear crash
    // beats a silent deadlock.
    if (!isCurrent()) return;
    std::fprintf(stderr, "DispatchQueue \"%s\": sync from a block of the same queue would never start\n",
                 label_.c_str());
    std::abort();
}

TimerId DispatchQueue::asyncAfter(Duration delay, Block block) {
    auto clock = Clock::current();
    return clock->schedule(clock->now() + delay, deliverer(std::move(block)));
}

TimerId DispatchQueue::asyncAfterDeadline(TimePoint deadline, Block block) {
    return Clock::current()->schedule(deadline, deliverer(std::move(block)));
}

std::function<void()> DispatchQueue::deliverer(Block block) {
    // The timer holds the queue's implementation (not the queue object), so
    // a pending timer never delays the queue's release, and a block whose
    // timer fires after the release still runs, like any queued block.
    return [impl = impl_, block = std::move(block)]() mutable { impl->async(std::move(block), false); };
}

}  // namespace foundation
