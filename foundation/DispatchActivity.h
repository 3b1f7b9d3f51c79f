// Process-wide dispatch bookkeeping shared by the queues and the main loop
// (internal to foundation/).
//
// Activity counts the serial and concurrent queues that have blocks queued
// or running (each queue reports its own transitions, so blocks do not
// contend on a process-wide counter), the workers bound to end that have
// not ended yet (pooled runs, threads of released queues), and holds the
// main queue's blocks. drainAllQueues waits on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/Dispatch.h"

namespace foundation::detail {

class Activity {
public:
    static Activity& get();

    // A queue got its first pending block / finished its last one (after
    // the block's captures were released).
    void queueBecameBusy() { busyQueues_.fetch_add(1, std::memory_order_seq_cst); }
    void queueBecameIdle() {
        if (busyQueues_.fetch_sub(1, std::memory_order_seq_cst) == 1) wakeDrainers();
    }
    // A worker bound to end (a pooled run, a thread of a released queue)
    // started or became bound to end / ended.
    void endingWorkerStarted(int n = 1) { endingWorkers_.fetch_add(n, std::memory_order_seq_cst); }
    void endingWorkerEnded() {
        if (endingWorkers_.fetch_sub(1, std::memory_order_seq_cst) == 1) wakeDrainers();
    }
    // Live worker threads of every queue.
    std::atomic<int> liveWorkers{0};

    // Whether no queue block is queued or running and no worker bound to
    // end is still alive. Call with mutex held for a reliable answer.
    bool queuesIdle() const {
        return busyQueues_.load(std::memory_order_seq_cst) == 0 && endingWorkers_.load(std::memory_order_seq_cst) == 0;
    }

    // Guards the main queue and quit state; `changed` is notified when a
    // main block arrives, the main queue runs empty, quit is requested, or
    // the queues become idle.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Block> mainBlocks;
    int mainBlocksRunning = 0;
    bool quitRequested = false;
    int quitCode = 0;
    std::atomic<std::thread::id> mainThread{};

    // While a drainer is registered, reaching idle notifies `changed`.
    void addDrainer() { drainers_.fetch_add(1, std::memory_order_seq_cst); }
    void removeDrainer() { drainers_.fetch_sub(1, std::memory_order_seq_cst); }

private:
    void wakeDrainers() {
        // The counters are seq_cst on both sides: either the drainer sees the
        // new count when it checks under the mutex, or we see the drainer
        // here and notify under the mutex after its check.
        if (drainers_.load(std::memory_order_seq_cst) == 0) return;
        std::lock_guard lock(mutex);
        changed.notify_all();
    }

    std::atomic<int64_t> busyQueues_{0};
    std::atomic<int> endingWorkers_{0};
    std::atomic<int> drainers_{0};
};

// Sets DispatchQueue::current() for the lifetime of the scope, and whether
// the block running there is exclusive (serial or barrier).
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(DispatchQueue* queue, bool exclusive = false);
    ~CurrentQueueScope();
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

    static bool runningExclusive();

private:
    DispatchQueue* saved_;
    bool savedExclusive_;
};

}  // namespace foundation::detail
