// Dispatch queues: serial queues, concurrent queues with barrier blocks and
// synchronous reads, global queues, and the main queue served by MainLoop.
//
// A serial queue runs its blocks one at a time, in order. A concurrent queue
// runs ordinary blocks in parallel on up to maxThreads threads; a barrier block
// waits for everything queued before it, runs alone, and holds back
// everything queued after it. sync() runs the block on the calling thread
// once the queue lets it (after earlier barriers on a concurrent queue,
// after all earlier blocks on a serial one). A sync from a block of the same
// queue that could never start (any sync on a serial queue; on a concurrent
// queue a barrier sync, or a read from inside a barrier) aborts the process
// with the queue's label rather than deadlocking. A read from inside a read
// of the same concurrent queue runs, unless a barrier is queued between
// them (a deadlock, as with any dispatch library).
//
// Releasing the last reference to a queue does not drop its blocks: the
// queued ones still run (DispatchQueue::current() is then null), then its
// threads exit.
//
// Threads: a queue owns none until it has a block to run, and an ordinary
// queue owns none at all: its blocks run on threads of a process-wide pool
// (named after the label while they serve it), borrowed while the queue has
// work and handed back when it goes idle, so creating a queue costs no
// thread and a dozen queues that each get a block share one or two.
//
// Hand-off latency: a block that arrives for an idle queue pays a wake-up of
// a sleeping thread (tens of microseconds, far more on a loaded machine). A
// queue made with Latency::Interactive, meant for threads that trade calls
// back and forth (the JavaScript thread and module method queues), has a
// thread of its own (started with its first block) and keeps it awake for
// a short while when idle (kInteractiveSpin, pausing, then yielding the core
// to other threads) before it sleeps: a block arriving meanwhile starts at
// once and its sender makes no wake-up call. Semantics are the same.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "foundation/Clock.h"

namespace foundation {

using Block = std::function<void()>;

class DispatchQueue {
public:
    enum class Kind { Serial, Concurrent, Main };
    enum class Latency { Default, Interactive };
    // How long an interactive queue's idle worker stays awake.
    static constexpr Duration kInteractiveSpin = std::chrono::microseconds(50);

    static std::shared_ptr<DispatchQueue> serial(std::string label, Latency latency = Latency::Default);
    static std::shared_ptr<DispatchQueue> concurrent(std::string label, int maxThreads = 4);
    // The main queue: blocks run on the main thread when MainLoop serves it.
    static std::shared_ptr<DispatchQueue> main();
    // The shared global concurrent queue.
    static std::shared_ptr<DispatchQueue> global();

    // The queue whose block the calling thread is running, if any.
    static DispatchQueue* current();

    // Threads serving serial and concurrent queues now: interactive queues'
    // own threads and pool threads running a queue's blocks (diagnostics).
    static size_t liveThreadCount();

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }
    bool isCurrent() const { return current() == this; }

    void async(Block block);
    void sync(const Block& block);
    // On a concurrent queue: exclusive blocks. On the others: async / sync.
    void asyncBarrier(Block block);
    void syncBarrier(const Block& block);

    // sync() returning the block's result.
    template <typename F>
    auto syncResult(F&& f) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            sync(std::forward<F>(f));
        } else {
            std::optional<R> out;
            sync([&] { out.emplace(f()); });
            return std::move(*out);
        }
    }

    // Enqueues block after delay on the current clock. The returned id can
    // cancel it before it fires (Clock::current()->cancel). A pending block
    // keeps the queue's implementation, not the queue, alive.
    TimerId asyncAfter(Duration delay, Block block);
    TimerId asyncAfterDeadline(TimePoint deadline, Block block);

    struct Impl;

private:
    DispatchQueue(std::string label, Kind kind, std::shared_ptr<Impl> impl);
    static std::shared_ptr<DispatchQueue> make(std::string label, Kind kind, std::shared_ptr<Impl> impl);
    // Aborts when the caller runs a block of this queue (an exclusive sync
    // from there could never start).
    void failOnSelfSync() const;
    // The timer function that enqueues block here when it fires.
    std::function<void()> deliverer(Block block);

    std::string label_;
    Kind kind_;
    std::shared_ptr<Impl> impl_;
};

using DispatchQueuePtr = std::shared_ptr<DispatchQueue>;

// The main loop serves the main queue on the main thread: the thread that
// last called bindToCurrentThread() (the executable's main, a test's thread).
class MainLoop {
public:
    static void bindToCurrentThread();
    static bool isMainThread();

    // Serves the main queue until quit() is called. Returns quit's code. A
    // quit() that comes before run() makes run() return once the main queue
    // is empty.
    static int run();
    static void quit(int code = 0);

    // Runs main-queue blocks until the main queue is empty (including
    // blocks those blocks add). Returns how many ran. Main thread only.
    static size_t drain();

    // Serves the main queue until pred() holds or the real-time timeout
    // passes, checking pred() after each round of main-queue blocks and at
    // least every few milliseconds. Returns pred()'s final answer. For
    // real-backend tests.
    static bool runUntil(const std::function<bool()>& pred, Duration timeout);
};

// Waits until every serial and concurrent queue is idle (no block queued or
// running, every pool thread handed back, no thread of a released queue
// left) and the main queue is empty.
// On the main thread it serves the main queue meanwhile; on another thread
// it waits for the main thread to do so. Timers that have not fired are not
// waited for.
void drainAllQueues();

// Deterministic time for tests: installs a VirtualClock as the current
// clock and binds the calling thread as the main thread. When destroyed it
// drains all queues, cancels the timers still pending (destroying their
// blocks) and puts back the clock that was current before.
class VirtualTime {
public:
    VirtualTime();
    ~VirtualTime();
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    VirtualClock& clock() { return *clock_; }
    TimePoint now() const { return clock_->now(); }

    // Drains all queues, then moves time forward by d, firing timers in
    // deadline order (timers of one instant in scheduling order) and
    // draining all queues after each instant. Timers that blocks schedule
    // within the interval fire too.
    void advance(Duration d);
    void advanceTo(TimePoint t);
    // Drains all queues without moving time.
    void drain() { drainAllQueues(); }

private:
    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<Clock> previous_;
};

}  // namespace foundation
