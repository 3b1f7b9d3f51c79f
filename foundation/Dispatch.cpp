/*
 * Runs blocks on serial, concurrent and main queues behind one DispatchQueue front, and supplies
 * the main loop and test helpers that drain them. Blocks sent asynchronously to serial and
 * concurrent queues are counted in a process-wide Activity record. Main-queue blocks sit in that
 * record's deque and run on whichever thread loops in run, drain, runUntil or drainAllQueues.
 * Queue threads are detached and hold their implementation through a shared pointer, so releasing
 * a queue only marks it closing while its pending blocks still run.
 */
#include "foundation/Dispatch.h"

#include <pthread.h>

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace foundation {

namespace {

// The queue whose block runs on this thread, null elsewhere; the scope restores the previous
// value, so a sync nested inside another queue's block unwinds correctly.
thread_local DispatchQueue* tlsCurrentQueue = nullptr;

struct CurrentQueueScope {
    DispatchQueue* saved;
    explicit CurrentQueueScope(DispatchQueue* q) : saved(tlsCurrentQueue) { tlsCurrentQueue = q; }
    ~CurrentQueueScope() { tlsCurrentQueue = saved; }
};

void nameThread(const std::string& label) {
    // Linux thread names hold 15 characters plus the terminator; a longer name makes
    // pthread_setname_np fail.
    std::string name = label.substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
}

// Process-wide activity: the count of queued or running blocks on serial and
// concurrent queues, and the main queue's blocks. drainAllQueues waits on it.
struct Activity {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<int64_t> outstanding{0};
    std::atomic<int> waiters{0};

    std::deque<Block> mainBlocks;
    bool quitRequested = false;
    int quitCode = 0;
    std::atomic<std::thread::id> mainThread{};

    void began() { outstanding.fetch_add(1, std::memory_order_relaxed); }
    // Only the decrement that reaches zero notifies, and only while drainAllQueues waits. Taking
    // the mutex first means a waiter between its check and its wait cannot miss the signal.
    void ended() {
        if (outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
            waiters.load(std::memory_order_acquire) > 0) {
            std::lock_guard lock(mutex);
            changed.notify_all();
        }
    }
};

Activity& activity() {
    static Activity* a = new Activity;  // never destroyed: queue threads may outlive statics
    return *a;
}

}  // namespace

// One implementation per kind; DispatchQueue forwards to it.
struct DispatchQueue::Impl {
    virtual ~Impl() = default;
    virtual void async(DispatchQueue* owner, Block block, bool barrier) = 0;
    virtual void sync(DispatchQueue* owner, const Block& block, bool barrier) = 0;
    virtual void close() {}
};

namespace {

// ---- serial ----

struct SerialImpl final : DispatchQueue::Impl, std::enable_shared_from_this<SerialImpl> {
    std::string label;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::pair<Block, std::shared_ptr<std::condition_variable>>> blocks;
    bool threadStarted = false;
    bool closing = false;
    DispatchQueue* owner = nullptr;

    explicit SerialImpl(std::string l) : label(std::move(l)) {}

    // The thread starts on the first async and holds the implementation until it exits, so it
    // outlives the queue object.
    void startThreadLocked() {
        threadStarted = true;
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    void async(DispatchQueue* o, Block block, bool) override {
        activity().began();
        std::unique_lock lock(mutex);
        // The owner pointer given to blocks as the current queue; close clears it.
        owner = o;
        blocks.emplace_back(std::move(block), nullptr);
        if (!threadStarted) startThreadLocked();
        lock.unlock();
        cv.notify_one();
    }

    void sync(DispatchQueue* o, const Block& block, bool) override {
        // Hand the queue's thread a marker that parks it until the caller
        // has run the block, so the block still runs in queue order and
        // exclusively.
        struct Handoff {
            std::mutex m;
            std::condition_variable cv;
            bool reached = false;
            bool done = false;
        };
        auto handoff = std::make_shared<Handoff>();
        // Example: with blocks A and B already queued, the marker runs after both. The caller's
        // block therefore follows B, and nothing queued later starts until done is set.
        async(o,
              [handoff] {
                  std::unique_lock l(handoff->m);
                  handoff->reached = true;
                  handoff->cv.notify_all();
                  handoff->cv.wait(l, [&] { return handoff->done; });
              },
              false);
        {
            std::unique_lock l(handoff->m);
            handoff->cv.wait(l, [&] { return handoff->reached; });
        }
        {
            CurrentQueueScope scope(o);
            try {
                block();
            } catch (...) {
                std::lock_guard l(handoff->m);
                handoff->done = true;
                handoff->cv.notify_all();
                throw;
            }
        }
        std::lock_guard l(handoff->m);
        handoff->done = true;
        handoff->cv.notify_all();
    }

    void close() override {
        std::lock_guard lock(mutex);
        closing = true;
        owner = nullptr;
        cv.notify_all();
    }

    void run() {
        nameThread(label);
        std::unique_lock lock(mutex);
        for (;;) {
            // After close, the thread keeps taking blocks until the deque is empty, so blocks sent
            // before the queue's release still run.
            cv.wait(lock, [&] { return !blocks.empty() || closing; });
            if (blocks.empty()) return;  // closing and drained
            Block block = std::move(blocks.front().first);
            blocks.pop_front();
            DispatchQueue* o = owner;
            lock.unlock();
            {
                CurrentQueueScope scope(o);
                block();
                block = nullptr;  // release captures before counting the block done
            }
            // Counted done only after the block and its captures are gone, so drainAllQueues never
            // returns while a capture is still being destroyed.
            activity().ended();
            lock.lock();
        }
    }
};

// ---- concurrent ----

struct ConcurrentImpl final : DispatchQueue::Impl, std::enable_shared_from_this<ConcurrentImpl> {
    struct SyncWaiter {
        bool started = false;
    };
    struct Item {
        Block block;
        bool barrier = false;
        SyncWaiter* waiter = nullptr;  // set for sync items, which run on the caller
    };

    std::string label;
    int maxThreads;
    std::mutex mutex;
    std::condition_variable workCv;
    std::condition_variable syncCv;
    std::deque<Item> items;
    int running = 0;
    bool barrierRunning = false;
    int threads = 0;
    int idleThreads = 0;
    bool closing = false;
    DispatchQueue* owner = nullptr;

    ConcurrentImpl(std::string l, int max) : label(std::move(l)), maxThreads(max < 1 ? 1 : max) {}

    // A barrier at the head waits for running to reach 0, and everything behind it waits too.
    // Example: with two readers running and a barrier at the head, nothing starts until both
    // finish, then the barrier runs alone.
    bool headRunnableLocked() const {
        if (items.empty() || barrierRunning) return false;
        return !items.front().barrier || running == 0;
    }

    // Starts sync items at the head and wakes or adds workers for async ones.
    void pumpLocked() {
        // Sync items at the head are started here by marking their waiter. They count in running
        // or barrierRunning like any block, so later barriers wait for them.
        while (headRunnableLocked() && items.front().waiter) {
            Item item = std::move(items.front());
            items.pop_front();
            if (item.barrier) barrierRunning = true; else ++running;
            item.waiter->started = true;
            syncCv.notify_all();
        }
        if (headRunnableLocked()) {
            // An idle worker is woken, or else a thread is added up to maxThreads; at the cap, a
            // busy worker picks the item up in finishLocked.
            if (idleThreads > 0) {
                workCv.notify_one();
            } else if (threads < maxThreads) {
                ++threads;
                std::thread([self = shared_from_this()] { self->run(); }).detach();
            }
        }
    }

    void finishLocked(bool barrier) {
        if (barrier) barrierRunning = false; else --running;
        pumpLocked();
    }

    void async(DispatchQueue* o, Block block, bool barrier) override {
        activity().began();
        std::lock_guard lock(mutex);
        owner = o;
        items.push_back(Item{std::move(block), barrier, nullptr});
        pumpLocked();
    }

    void sync(DispatchQueue* o, const Block& block, bool barrier) override {
        {
            std::unique_lock lock(mutex);
            // The fast paths apply only when nothing is queued, so a sync read never overtakes a
            // pending barrier.
            if (!barrier && items.empty() && !barrierRunning) {
                ++running;  // fast path: nothing ahead of this read
            } else if (barrier && items.empty() && !barrierRunning && running == 0) {
                barrierRunning = true;
            } else {
                SyncWaiter waiter;
                items.push_back(Item{Block(), barrier, &waiter});
                pumpLocked();
                syncCv.wait(lock, [&] { return waiter.started; });
            }
        }
        // Finish's destructor frees the slot and pumps the queue even when the block throws.
        struct Finish {
            ConcurrentImpl* self;
            bool barrier;
            ~Finish() {
                std::lock_guard lock(self->mutex);
                self->finishLocked(barrier);
            }
        } finish{this, barrier};
        CurrentQueueScope scope(o);
        block();
    }

    void close() override {
        std::lock_guard lock(mutex);
        closing = true;
        owner = nullptr;
        workCv.notify_all();
    }

    void run() {
        nameThread(label);
        std::unique_lock lock(mutex);
        for (;;) {
            ++idleThreads;
            // Workers leave sync items at the head for pumpLocked to start, and exit only once the
            // queue is closing and every item is gone.
            workCv.wait(lock, [&] { return (headRunnableLocked() && !items.front().waiter) || (closing && items.empty()); });
            --idleThreads;
            if (!headRunnableLocked()) {
                --threads;
                return;  // closing and drained
            }
            Item item = std::move(items.front());
            items.pop_front();
            if (item.barrier) barrierRunning = true; else ++running;
            pumpLocked();  // another ordinary block may start alongside
            DispatchQueue* o = owner;
            lock.unlock();
            {
                CurrentQueueScope scope(o);
                item.block();
                item.block = nullptr;
            }
            activity().ended();
            lock.lock();
            // The slot is freed under the lock, which may start a waiting barrier or sync caller.
            finishLocked(item.barrier);
        }
    }
};

// ---- main ----

struct MainImpl final : DispatchQueue::Impl {
    // Main-queue blocks are not counted in outstanding; drainAllQueues checks the deque itself.
    void async(DispatchQueue*, Block block, bool) override {
        auto& a = activity();
        std::lock_guard lock(a.mutex);
        a.mainBlocks.push_back(std::move(block));
        a.changed.notify_all();
    }

    void sync(DispatchQueue* o, const Block& block, bool) override {
        if (MainLoop::isMainThread()) {
            // Runs in place, after nothing: callers on the main thread that
            // sync to main would otherwise deadlock.
            CurrentQueueScope scope(o);
            block();
            return;
        }
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
        // The block captures locals by reference; they stay valid because this call waits for done
        // before returning.
        async(o, [&] {
            try {
                block();
            } catch (...) {
                // An exception is carried over to the calling thread and rethrown after the wait.
                error = std::current_exception();
            }
            std::lock_guard l(m);
            done = true;
            cv.notify_all();
        }, false);
        std::unique_lock l(m);
        cv.wait(l, [&] { return done; });
        if (error) std::rethrow_exception(error);
    }
};

// Runs at most one main-queue block; returns whether it ran one.
bool runOneMainBlock(std::unique_lock<std::mutex>& lock) {
    auto& a = activity();
    if (a.mainBlocks.empty()) return false;
    // The lock is dropped while the block runs, so the block may post more main work or call quit.
    Block block = std::move(a.mainBlocks.front());
    a.mainBlocks.pop_front();
    lock.unlock();
    {
        CurrentQueueScope scope(DispatchQueue::main().get());
        block();
        block = nullptr;
    }
    lock.lock();
    return true;
}

}  // namespace

// ---- DispatchQueue ----

DispatchQueue::DispatchQueue(std::string label, Kind kind, std::shared_ptr<Impl> impl)
    : label_(std::move(label)), kind_(kind), impl_(std::move(impl)) {}

// Only closes the implementation: threads already started finish every queued block and then exit.
DispatchQueue::~DispatchQueue() { impl_->close(); }

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label) {
    auto impl = std::make_shared<SerialImpl>(label);
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label), Kind::Serial, std::move(impl)));
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(std::string label, int maxThreads) {
    auto impl = std::make_shared<ConcurrentImpl>(label, maxThreads);
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label), Kind::Concurrent, std::move(impl)));
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    // Allocated and never freed, so the main queue outlives every static and every queue thread.
    static auto* q = new std::shared_ptr<DispatchQueue>(
        new DispatchQueue("com.apple.main-thread", Kind::Main, std::make_shared<MainImpl>()));
    return *q;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global() {
    static auto* q = new std::shared_ptr<DispatchQueue>(
        concurrent("global.default", int(std::max(4u, std::thread::hardware_concurrency()))));
    return *q;
}

DispatchQueue* DispatchQueue::current() { return tlsCurrentQueue; }

void DispatchQueue::async(Block block) { impl_->async(this, std::move(block), false); }
void DispatchQueue::sync(const Block& block) { impl_->sync(this, block, false); }
void DispatchQueue::asyncBarrier(Block block) { impl_->async(this, std::move(block), true); }
void DispatchQueue::syncBarrier(const Block& block) { impl_->sync(this, block, true); }

TimerId DispatchQueue::asyncAfter(Duration delay, Block block) {
    auto clock = Clock::current();
    return asyncAfterDeadline(clock->now() + delay, std::move(block));
}

TimerId DispatchQueue::asyncAfterDeadline(TimePoint deadline, Block block) {
    // The timer keeps the queue's implementation alive, not the queue
    // object, so a pending timer never delays a queue's release; a timer
    // that fires after the queue closed still runs its block there.
    std::weak_ptr<Impl> weakImpl = impl_;
    DispatchQueue* self = this;
    bool isMain = kind_ == Kind::Main;
    // The main queue is never released, so its timer needs no weak reference; self is passed on
    // only as the blocks' current queue.
    return Clock::current()->schedule(deadline, [weakImpl, self, isMain, block = std::move(block)]() mutable {
        if (isMain) {
            main()->async(std::move(block));
        } else if (auto impl = weakImpl.lock()) {
            impl->async(self, std::move(block), false);
        }
    });
}

// ---- MainLoop ----

void MainLoop::bindToCurrentThread() { activity().mainThread.store(std::this_thread::get_id()); }

// Before bindToCurrentThread, the stored id is the default one, which matches no thread, so this
// answers false everywhere.
bool MainLoop::isMainThread() { return activity().mainThread.load() == std::this_thread::get_id(); }

int MainLoop::run() {
    auto& a = activity();
    std::unique_lock lock(a.mutex);
    // A quit requested before run starts is discarded here.
    a.quitRequested = false;
    for (;;) {
        // Queued main blocks, and any they post, run before a quit takes effect; the loop ends
        // only when the deque is empty.
        if (runOneMainBlock(lock)) continue;
        if (a.quitRequested) break;
        a.changed.wait(lock, [&] { return !a.mainBlocks.empty() || a.quitRequested; });
    }
    a.quitRequested = false;
    return a.quitCode;
}

void MainLoop::quit(int code) {
    auto& a = activity();
    std::lock_guard lock(a.mutex);
    a.quitRequested = true;
    a.quitCode = code;
    a.changed.notify_all();
}

// Runs main blocks on the calling thread until none is left, including ones posted during the
// drain, and answers how many ran.
size_t MainLoop::drain() {
    auto& a = activity();
    std::unique_lock lock(a.mutex);
    size_t count = 0;
    while (runOneMainBlock(lock)) ++count;
    return count;
}

bool MainLoop::runUntil(const std::function<bool()>& pred, Duration timeout) {
    auto& a = activity();
    // The timeout is measured on steady_clock, so virtual time neither shortens nor stretches it.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(a.mutex);
    for (;;) {
        while (runOneMainBlock(lock)) {
        }
        lock.unlock();
        // pred runs unlocked, so it may post to the main queue.
        bool ok = pred();
        lock.lock();
        if (ok) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Wake for main-queue work, or poll the predicate every few ms.
        a.changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return !a.mainBlocks.empty(); });
    }
}

void drainAllQueues() {
    auto& a = activity();
    // Registered before the first check, so an ended() that drops the count to zero notifies this
    // waiter.
    a.waiters.fetch_add(1, std::memory_order_acq_rel);
    std::unique_lock lock(a.mutex);
    for (;;) {
        while (runOneMainBlock(lock)) {
        }
        // Done only when no counted block is pending and the main deque is empty; a block that
        // posts to main keeps the loop going.
        if (a.outstanding.load(std::memory_order_acquire) == 0 && a.mainBlocks.empty()) break;
        // The 50 ms bound makes the loop check again even without a signal.
        a.changed.wait_for(lock, std::chrono::milliseconds(50), [&] {
            return !a.mainBlocks.empty() || a.outstanding.load(std::memory_order_acquire) == 0;
        });
    }
    lock.unlock();
    a.waiters.fetch_sub(1, std::memory_order_acq_rel);
}

// ---- VirtualTime ----

VirtualTime::VirtualTime() : clock_(std::make_shared<VirtualClock>()) {
    // Binds the main queue to the test's thread, so main-queue sync runs inline there.
    MainLoop::bindToCurrentThread();
    Clock::setCurrent(clock_);
}

VirtualTime::~VirtualTime() {
    drainAllQueues();
    Clock::setCurrent(nullptr);  // the next use creates a real clock
}

void VirtualTime::advance(Duration d) { advanceTo(clock_->now() + d); }

void VirtualTime::advanceTo(TimePoint t) {
    // Example: advance(100 ms) with a timer at 50 ms whose block schedules another at 80 ms gives
    // fire 50, drain, fire 80, drain; then fireNext finds no timer and sets now to 100. The first
    // drain lets already queued work schedule its timers before any timer fires.
    drainAllQueues();
    while (clock_->fireNext(t)) drainAllQueues();
    drainAllQueues();
}

}  // namespace foundation
