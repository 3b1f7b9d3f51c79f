// The main loop, drainAllQueues and VirtualTime: everything that serves the
// main queue on the main thread.
#include <algorithm>

#include "foundation/DispatchActivity.h"

namespace foundation {

using detail::Activity;

namespace {

// Runs the oldest main-queue block, if any, with the lock released while it
// runs. Returns whether it ran one.
bool runOneMainBlock(std::unique_lock<std::mutex>& lock) {
    auto& a = Activity::get();
    if (a.mainBlocks.empty()) return false;
    Block block = std::move(a.mainBlocks.front());
    a.mainBlocks.pop_front();
    ++a.mainBlocksRunning;
    lock.unlock();
    {
        detail::CurrentQueueScope scope(DispatchQueue::main().get());
        block();
        block = nullptr;
    }
    lock.lock();
    --a.mainBlocksRunning;
    if (a.mainBlocks.empty()) a.changed.notify_all();  // for drainers off the main thread
    return true;
}

}  // namespace

void MainLoop::bindToCurrentThread() { Activity::get().mainThread.store(std::this_thread::get_id()); }

bool MainLoop::isMainThread() { return Activity::get().mainThread.load() == std::this_thread::get_id(); }

int MainLoop::run() {
    auto& a = Activity::get();
    std::unique_lock lock(a.mutex);
    for (;;) {
        if (runOneMainBlock(lock)) continue;
        if (a.quitRequested) break;
        a.changed.wait(lock, [&] { return !a.mainBlocks.empty() || a.quitRequested; });
    }
    a.quitRequested = false;
    return a.quitCode;
}

void MainLoop::quit(int code) {
    auto& a = Activity::get();
    std::lock_guard lock(a.mutex);
    a.quitRequested = true;
    a.quitCode = code;
    a.changed.notify_all();
}

size_t MainLoop::drain() {
    auto& a = Activity::get();
    std::unique_lock lock(a.mutex);
    size_t count = 0;
    while (runOneMainBlock(lock)) ++count;
    return count;
}

bool MainLoop::runUntil(const std::function<bool()>& pred, Duration timeout) {
    constexpr auto kPollInterval = std::chrono::milliseconds(2);
    auto& a = Activity::get();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(a.mutex);
    for (;;) {
        // One round: the blocks queued now, not those they add, so a block
        // that keeps re-posting itself cannot starve the predicate.
        for (size_t n = a.mainBlocks.size(); n > 0 && runOneMainBlock(lock); --n) {}
        lock.unlock();
        const bool ok = pred();
        lock.lock();
        if (ok) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        a.changed.wait_until(lock, std::min(deadline, now + kPollInterval), [&] { return !a.mainBlocks.empty(); });
    }
}

void drainAllQueues() {
    auto& a = Activity::get();
    // Main blocks only ever run on the main thread; another thread waits for
    // the main thread to serve them. With no main thread bound, the caller
    // serves the main queue.
    const bool serveMain = MainLoop::isMainThread() || a.mainThread.load() == std::thread::id();
    a.addDrainer();
    {
        std::unique_lock lock(a.mutex);
        for (;;) {
            while (serveMain && runOneMainBlock(lock)) {}
            // Off the main thread, a main block still running counts too
            // (on it, that block may be the one calling us).
            auto idle = [&] {
                return a.queuesIdle() && a.mainBlocks.empty() && (serveMain || a.mainBlocksRunning == 0);
            };
            if (idle()) break;
            a.changed.wait(lock, [&] { return (serveMain && !a.mainBlocks.empty()) || idle(); });
        }
    }
    a.removeDrainer();
}

// ---- VirtualTime ----

VirtualTime::VirtualTime() : clock_(std::make_shared<VirtualClock>()) {
    MainLoop::bindToCurrentThread();
    previous_ = Clock::exchangeCurrent(clock_);
}

VirtualTime::~VirtualTime() {
    // Blocks may schedule timers and destroyed timer blocks may queue work:
    // alternate until both are gone (bounded, in case something re-arms
    // itself forever).
    for (int round = 0; round < 16; ++round) {
        drainAllQueues();
        if (!clock_->nextDeadline()) break;
        clock_->cancelAll();
    }
    Clock::exchangeCurrent(std::move(previous_));
    clock_->cancelAll();
    drainAllQueues();
}

void VirtualTime::advance(Duration d) { advanceTo(clock_->now() + d); }

void VirtualTime::advanceTo(TimePoint t) {
    drainAllQueues();
    while (clock_->fireNext(t)) drainAllQueues();
}

}  // namespace foundation
