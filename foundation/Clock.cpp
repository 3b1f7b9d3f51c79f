/*
 * Keeps one process-wide clock behind a mutex and implements a real and a virtual clock over the
 * same timer list. TimerList orders timers by deadline in a multimap and indexes them by id; each
 * clock guards its list with its own mutex. RealClock's worker thread sleeps until the earliest
 * deadline and calls each due function with the lock released. VirtualClock fires only when
 * fireNext is called, moving its time to the fired deadline. Throughout, timer functions are run
 * and destroyed outside the locks.
 */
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
    // Created lazily, so after setCurrent(nullptr) the next call builds a fresh RealClock.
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

// ---- TimerList ----

namespace detail {

std::pair<TimerId, bool> TimerList::add(TimePoint deadline, std::function<void()> fn) {
    // Ids start at 1 and only grow; takeAll leaves nextId_ as it is, so an id is never handed out
    // twice.
    const TimerId id = nextId_++;
    auto it = byDeadline_.emplace(deadline, std::make_pair(id, std::move(fn)));
    byId_.emplace(id, it);
    // A multimap places an equal key after the existing ones, so same-deadline timers fire in
    // scheduling order, and a new timer is begin() only when its deadline is strictly the
    // earliest.
    return {id, it == byDeadline_.begin()};
}

std::function<void()> TimerList::remove(TimerId id) {
    auto found = byId_.find(id);
    if (found == byId_.end()) return nullptr;
    // byId_ stores iterators into byDeadline_; multimap iterators survive other inserts and
    // erasures, which keeps the index valid.
    auto fn = std::move(found->second->second.second);
    byDeadline_.erase(found->second);
    byId_.erase(found);
    return fn;
}

std::function<void()> TimerList::takeEarliest() {
    auto first = byDeadline_.begin();
    auto fn = std::move(first->second.second);
    byId_.erase(first->second.first);
    byDeadline_.erase(first);
    return fn;
}

TimerList::ByDeadline TimerList::takeAll() {
    byId_.clear();
    return std::exchange(byDeadline_, {});
}

}  // namespace detail

// ---- RealClock ----

struct RealClock::State {
    std::mutex mutex;
    std::condition_variable cv;
    detail::TimerList timers;
    bool stopping = false;

    static TimePoint now() {
        return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
    }

    void run() {
        pthread_setname_np(pthread_self(), "clock.timers");
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (timers.empty()) {
                // An untimed wait is enough: schedule notifies whenever a new timer becomes the
                // earliest, and the destructor notifies on stopping.
                cv.wait(lock);
                continue;
            }
            auto deadline = timers.earliest();
            auto current = now();
            if (deadline > current) {
                // Wakes at the deadline or on a newer earliest timer; either way the loop reads
                // the list again before firing anything.
                cv.wait_for(lock, deadline - current);
                continue;
            }
            auto fn = timers.takeEarliest();
            // Unlocked while fn runs, so fn may schedule or cancel on this clock without
            // deadlocking.
            lock.unlock();
            fn();
            fn = nullptr;  // its captures may release the clock: not under the lock
            lock.lock();
        }
    }
};

RealClock::RealClock() : state_(std::make_shared<State>()) {
    // The thread captures its own reference to the state, separate from state_.
    thread_ = std::thread([state = state_] { state->run(); });
}

RealClock::~RealClock() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->cv.notify_all();
    // A join from the timer thread itself would wait on the current thread forever.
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
    std::pair<TimerId, bool> added;
    {
        std::lock_guard lock(state_->mutex);
        added = state_->timers.add(deadline, std::move(fn));
    }
    // Notified outside the lock; a later timer needs no wake-up, since the thread already sleeps
    // until an earlier deadline.
    if (added.second) state_->cv.notify_all();  // a new earliest deadline
    return added.first;
}

bool RealClock::cancel(TimerId id) {
    std::function<void()> fn;  // destroyed after the lock is released
    std::lock_guard lock(state_->mutex);
    fn = state_->timers.remove(id);
    return fn != nullptr;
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
    return timers_.add(deadline, std::move(fn)).first;
}

bool VirtualClock::cancel(TimerId id) {
    std::function<void()> fn;  // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    fn = timers_.remove(id);
    return fn != nullptr;
}

std::optional<TimePoint> VirtualClock::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return std::nullopt;
    return timers_.earliest();
}

// Example: timers at 5, 5 and 8 with limit 10. The first call sets now to 5 and runs both timers
// at 5, the second runs 8, and the third returns false and sets now to 10. Time never moves back
// when the limit or deadline is behind now.
bool VirtualClock::fireNext(TimePoint limit) {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        if (timers_.empty() || timers_.earliest() > limit) {
            if (limit > now_) now_ = limit;
            return false;
        }
        auto at = timers_.earliest();
        if (at > now_) now_ = at;
        while (!timers_.empty() && timers_.earliest() == at) due.push_back(timers_.takeEarliest());
    }
    // Run outside the lock, so a fired function can schedule again; one scheduled at the same
    // instant fires on the next call.
    for (auto& fn : due) fn();
    return true;
}

size_t VirtualClock::cancelAll() {
    detail::TimerList::ByDeadline cancelled;
    {
        std::lock_guard lock(mutex_);
        cancelled = timers_.takeAll();
    }
    // The taken timers are destroyed here on return, after the lock was released.
    return cancelled.size();
}

void VirtualClock::setNow(TimePoint t) {
    std::lock_guard lock(mutex_);
    if (t > now_) now_ = t;
}

}  // namespace foundation
