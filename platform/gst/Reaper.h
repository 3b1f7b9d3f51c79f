// Reaper: one background thread that finishes the teardown of GStreamer
// objects that a caller gave up on. Stopping a discoverer or a pipeline
// waits for state changes (and for the streaming threads to leave the
// elements); a cancel that JavaScript waits on must not. The cancel hands
// the teardown here and returns.
//
// Jobs run one at a time in the order posted. The process-wide reaper
// finishes every job and joins its thread at exit; a job posted after that
// (an object released late in the exit) runs at once on the poster's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::gst {

class Reaper {
public:
    Reaper();
    // Stops (see stop()).
    ~Reaper();
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    static Reaper& shared();

    void post(std::function<void()> job);
    // Waits until every job posted before the call has run (tests, and
    // shutdown paths that must leave nothing behind).
    void drain();
    // Runs the jobs still queued, then joins the thread. Idempotent.
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    uint64_t posted_ = 0;
    uint64_t finished_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform::gst
