#include "foundation/Clock.h"

#include <pthread.h>

#include <atomic>
#include <vector>

namespace foundation {

namespace {
std::mutex& currentMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Clock>& currentSlot() {
    static std::shared_ptr<Clock> clock;
    return clock;
}
}  // namespace

std::shared_ptr<Clock> Clock::current() {
    std::lock_guard lock(currentMutex());
    auto& slot = currentSlot();
    if (!slot) slot = std::make_shared<RealClock>();
    return slot;
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
    std::shared_ptr<Clock> old;
    {
        std::lock_guard lock(currentMutex());
        old = std::move(currentSlot());
        currentSlot() = std::move(clock);
    }
    // old is released outside the lock; a RealClock joins its thread here.
}

// ---- RealClock ----

RealClock::RealClock() : thread_([this] { run(); }) {}

RealClock::~RealClock() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

TimePoint RealClock::now() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

double RealClock::wallSecondsSince1970() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TimerId RealClock::schedule(TimePoint deadline, std::function<void()> fn) {
    TimerId id;
    bool earliest;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        auto it = timers_.emplace(deadline, std::make_pair(id, std::move(fn)));
        earliest = it == timers_.begin();
    }
    if (earliest) cv_.notify_all();
    return id;
}

bool RealClock::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.first == id) {
            timers_.erase(it);
            return true;
        }
    }
    return false;
}

void RealClock::run() {
    pthread_setname_np(pthread_self(), "clock.timers");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (timers_.empty()) {
            cv_.wait(lock);
            continue;
        }
        auto deadline = timers_.begin()->first;
        auto current = now();
        if (deadline > current) {
            cv_.wait_for(lock, deadline - current);
            continue;
        }
        auto fn = std::move(timers_.begin()->second.second);
        timers_.erase(timers_.begin());
        lock.unlock();
        fn();
        lock.lock();
    }
}

// ---- VirtualClock ----

VirtualClock::VirtualClock(double wallOrigin) : wallOrigin_(wallOrigin) {}

TimePoint VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

double VirtualClock::wallSecondsSince1970() const {
    std::lock_guard lock(mutex_);
    return wallOrigin_ + toSeconds(now_);
}

TimerId VirtualClock::schedule(TimePoint deadline, std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    TimerId id = nextId_++;
    timers_.emplace(deadline, std::make_pair(id, std::move(fn)));
    return id;
}

bool VirtualClock::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.first == id) {
            timers_.erase(it);
            return true;
        }
    }
    return false;
}

std::optional<TimePoint> VirtualClock::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first;
}

bool VirtualClock::fireNext(TimePoint limit) {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        if (timers_.empty() || timers_.begin()->first > limit) {
            if (limit > now_) now_ = limit;
            return false;
        }
        auto at = timers_.begin()->first;
        if (at > now_) now_ = at;
        while (!timers_.empty() && timers_.begin()->first == at) {
            due.push_back(std::move(timers_.begin()->second.second));
            timers_.erase(timers_.begin());
        }
    }
    for (auto& fn : due) fn();
    return true;
}

void VirtualClock::setNow(TimePoint t) {
    std::lock_guard lock(mutex_);
    if (t > now_) now_ = t;
}

}  // namespace foundation
