#include "foundation/Clock.h"

#include <pthread.h>

#include <atomic>
#include <vector>

namespace foundation {

namespace {
struct CurrentClock {
    std::mutex mutex;
    std::shared_ptr<Clock> clock;
};
CurrentClock& currentClock() {
    static auto* c = new CurrentClock;  // never destroyed: threads may ask for it during exit
    return *c;
}
}  // namespace

std::shared_ptr<Clock> Clock::current() {
    auto& c = currentClock();
    std::lock_guard lock(c.mutex);
    if (!c.clock) c.clock = std::make_shared<RealClock>();
    return c.clock;
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) { exchangeCurrent(std::move(clock)); }

std::shared_ptr<Clock> Clock::exchangeCurrent(std::shared_ptr<Clock> clock) {
    auto& c = currentClock();
    std::lock_guard lock(c.mutex);
    std::swap(c.clock, clock);
    return clock;  // released by the caller, outside the lock
}

// ---- RealClock ----

struct RealClock::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::multimap<TimePoint, std::pair<TimerId, std::function<void()>>> timers;
    TimerId nextId = 1;
    bool stopping = false;

    static TimePoint now() {
        return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
    }

    void run() {
        pthread_setname_np(pthread_self(), "clock.timers");
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (timers.empty()) {
                cv.wait(lock);
                continue;
            }
            auto deadline = timers.begin()->first;
            auto current = now();
            if (deadline > current) {
                cv.wait_for(lock, deadline - current);
                continue;
            }
            auto fn = std::move(timers.begin()->second.second);
            timers.erase(timers.begin());
            lock.unlock();
            fn();
            fn = nullptr;  // its captures may release the clock: not under the lock
            lock.lock();
        }
    }
};

RealClock::RealClock() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { state->run(); });
}

RealClock::~RealClock() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->cv.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // released by one of its own timers; the thread holds the state
    } else {
        thread_.join();
    }
}

TimePoint RealClock::now() const { return State::now(); }

double RealClock::wallSecondsSince1970() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TimerId RealClock::schedule(TimePoint deadline, std::function<void()> fn) {
    TimerId id;
    bool earliest;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->nextId++;
        auto it = state_->timers.emplace(deadline, std::make_pair(id, std::move(fn)));
        earliest = it == state_->timers.begin();
    }
    if (earliest) state_->cv.notify_all();
    return id;
}

bool RealClock::cancel(TimerId id) {
    std::function<void()> fn;  // destroyed after the lock is released
    std::lock_guard lock(state_->mutex);
    for (auto it = state_->timers.begin(); it != state_->timers.end(); ++it) {
        if (it->second.first == id) {
            fn = std::move(it->second.second);
            state_->timers.erase(it);
            return true;
        }
    }
    return false;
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
    std::function<void()> fn;  // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.first == id) {
            fn = std::move(it->second.second);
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

size_t VirtualClock::cancelAll() {
    decltype(timers_) cancelled;
    {
        std::lock_guard lock(mutex_);
        cancelled.swap(timers_);
    }
    return cancelled.size();
}

void VirtualClock::setNow(TimePoint t) {
    std::lock_guard lock(mutex_);
    if (t > now_) now_ = t;
}

}  // namespace foundation
