#include "platform/gst/Reaper.h"

#include <pthread.h>

#include <cstdlib>

namespace platform::gst {

Reaper::Reaper() : thread_(&Reaper::run, this) {}

Reaper::~Reaper() { stop(); }

void Reaper::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Never destroyed, so that objects released after exit began can still post;
// stopped (its jobs finished) by an exit handler.
Reaper& Reaper::shared() {
    static Reaper* reaper = [] {
        auto* made = new Reaper;
        std::atexit([] { shared().stop(); });
        return made;
    }();
    return *reaper;
}

void Reaper::post(std::function<void()> job) {
    {
        std::unique_lock lock(mutex_);
        if (stopping_) {
            lock.unlock();
            job();
            return;
        }
        jobs_.push_back(std::move(job));
        ++posted_;
    }
    changed_.notify_all();
}

void Reaper::drain() {
    std::unique_lock lock(mutex_);
    uint64_t target = posted_;
    changed_.wait(lock, [&] { return finished_ >= target; });
}

void Reaper::run() {
    pthread_setname_np(pthread_self(), "gst-reaper");
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and nothing left
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // its captures die before the job counts as done
        lock.lock();
        ++finished_;
        changed_.notify_all();
    }
}

}  // namespace platform::gst
