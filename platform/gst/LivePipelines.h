// LivePipelines: the probes and renderers that exist, so that the process
// can stop them all before it exits. A pipeline left running then may load
// a plugin while the exit is already unloading libraries, and GLib aborts;
// an application that quits mid-playback leaves its players alive.
//
// Each probe and renderer registers how to stop it; stopAll runs each once
// (on the caller's thread) and then finishes the teardowns the stops handed
// to the reaper. A stop registered after stopAll runs at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace platform::gst {

class LivePipelines {
public:
    using Token = uint64_t;

    // Never destroyed: owners may go late in the exit.
    static LivePipelines& shared();

    // stop must be idempotent with the owner's own teardown, and must not
    // be run on the pipeline's own thread. Call it once the owner is whole.
    Token add(std::function<void()> stop);
    // The owner is going: forgets its stop, waiting for it if it is running
    // on another thread.
    void remove(Token token);
    // Stops every registered pipeline, and any registered from now on.
    void stopAll();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Token, std::function<void()>> stops_;
    Token next_ = 1;
    Token running_ = 0;
    std::thread::id runningOn_;  // the thread running running_'s stop
    bool stopped_ = false;
};

}  // namespace platform::gst
