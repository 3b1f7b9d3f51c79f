#include "platform/gst/LivePipelines.h"

#include "platform/gst/Reaper.h"

namespace platform::gst {

LivePipelines& LivePipelines::shared() {
    static auto* pipelines = new LivePipelines;
    return *pipelines;
}

LivePipelines::Token LivePipelines::add(std::function<void()> stop) {
    {
        std::lock_guard lock(mutex_);
        if (!stopped_) {
            const Token token = next_++;
            stops_.emplace(token, std::move(stop));
            return token;
        }
    }
    stop();
    return 0;
}

void LivePipelines::remove(Token token) {
    if (token == 0) return;
    std::unique_lock lock(mutex_);
    stops_.erase(token);
    // A stop that lets its own owner go (the last reference dropped with a
    // callback it clears) removes its token from inside stopAll: no wait.
    changed_.wait(lock, [&] { return running_ != token || runningOn_ == std::this_thread::get_id(); });
}

void LivePipelines::stopAll() {
    std::unique_lock lock(mutex_);
    stopped_ = true;
    while (!stops_.empty()) {
        auto first = stops_.begin();
        running_ = first->first;
        runningOn_ = std::this_thread::get_id();
        std::function<void()> stop = std::move(first->second);
        stops_.erase(first);
        lock.unlock();
        stop();
        lock.lock();
        running_ = 0;
        runningOn_ = {};
        changed_.notify_all();
    }
    lock.unlock();
    Reaper::shared().drain();
}

}  // namespace platform::gst
