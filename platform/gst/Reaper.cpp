#include "platform/gst/Reaper.h"

#include <pthread.h>

namespace platform::gst {

Reaper::Reaper() : thread_(&Reaper::run, this) {}

Reaper::~Reaper() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

Reaper& Reaper::shared() {
    static Reaper reaper;
    return reaper;
}

void Reaper::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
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
