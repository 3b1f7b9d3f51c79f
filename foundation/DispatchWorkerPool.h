// The threads that serve ordinary serial and concurrent queues (internal to
// foundation/).
//
// A queue does not own a thread: when it has a block to run it submits a
// run (a task that serves the queue until it has nothing runnable) to this
// pool, and the run ends when the queue goes idle. Creating a queue, or
// giving a dozen queues their first block in a row, therefore starts no
// thread on the caller's side beyond the first one the pool ever needs.
//
// A submitted task never waits for another to finish: it goes to an idle
// thread, or to a thread already on its way, and a thread that takes a task
// while more are waiting hands them on (wakes or starts the next thread)
// before it runs its own, so a task that blocks for long holds up no other.
// A thread left idle for kIdleExit exits.
//
// Exit: a thread that the pool starts may find its task taken by a thread
// that finished first, so it can still be starting (inside the C library
// and the sanitizers' thread set-up) when the last queue goes idle and the
// process ends. The pool's exit handler waits until every thread it started
// is up, and from then on each start waits for its thread before returning:
// no pool thread is half-started when the process is torn down, and work
// queued during the exit still gets a thread.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace foundation::detail {

class WorkerPool {
public:
    static constexpr std::chrono::seconds kIdleExit{10};

    static WorkerPool& get();

    // Runs task on a pool thread; returns at once.
    void submit(std::function<void()> task);

private:
    WorkerPool() = default;
    struct Idle {
        std::condition_variable cv;
        bool woken = false;
    };
    // With mutex_ held: makes sure a thread will take the head task, waking
    // an idle one; returns true when a new one is to be started (counted as
    // arriving already), which the caller does after unlocking: starting a
    // thread takes long enough to hold up other senders.
    bool ensureThreadLocked();
    void startThread();
    void threadMain();
    // The exit handler: waits for the threads being started.
    void finishStartsForExit();

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::vector<Idle*> idle_;  // threads waiting for a task, newest last
    int arriving_ = 0;         // threads woken or started that have not taken a task yet
    int starting_ = 0;         // threads started that have not reached threadMain yet
    bool exiting_ = false;     // the process is exiting: a start waits for its thread
    std::condition_variable started_;  // starting_ reached 0 while exiting_
    const pid_t owner_ = getpid();     // the process whose threads these are
};

// Names the calling thread after label (a thread name holds 15 characters),
// skipping the system call when it already carries that name.
void nameThisThread(const std::string& label);

}  // namespace foundation::detail
