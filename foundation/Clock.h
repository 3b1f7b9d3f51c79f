// Clocks: the monotonic time source and timer scheduler behind asyncAfter,
// timers, time observers, scripted media and the host's setTimeout.
//
// One clock is current for the process. The application uses RealClock (a
// timer thread over steady_clock); tests install a VirtualClock, whose time
// only moves when the test advances it, so timer-driven code is
// deterministic.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

namespace foundation {

using Duration = std::chrono::nanoseconds;
// Monotonic time since the clock's origin.
using TimePoint = std::chrono::nanoseconds;

// The longest duration either way, about 146 years: what scripts and files
// give may be any number, and a duration so bounded still adds to a clock's
// time without overflowing.
inline constexpr int64_t kLongestDurationNanoseconds = int64_t(1) << 62;
// A count of nanoseconds as a Duration, bounded so; NaN is none.
inline constexpr Duration nanosecondsOf(double ns) {
    if (ns != ns) return Duration(0);
    if (ns >= double(kLongestDurationNanoseconds)) return Duration(kLongestDurationNanoseconds);
    if (ns <= -double(kLongestDurationNanoseconds)) return Duration(-kLongestDurationNanoseconds);
    return Duration(static_cast<int64_t>(ns));
}
inline constexpr Duration milliseconds(double ms) { return nanosecondsOf(ms * 1e6); }
inline constexpr Duration seconds(double s) { return nanosecondsOf(s * 1e9); }
inline double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

using TimerId = uint64_t;

namespace detail {

// The pending timers of a clock, in deadline order (equal deadlines in
// scheduling order), each also found by its id: a cancel takes its timer
// out without walking the ones before it, so a script that clears a
// hundred thousand timers costs no more than making them. Unlocked: the
// clock guards it.
class TimerList {
public:
    using ByDeadline = std::multimap<TimePoint, std::pair<TimerId, std::function<void()>>>;

    // Adds a timer; answers its id and whether it is now the earliest.
    std::pair<TimerId, bool> add(TimePoint deadline, std::function<void()> fn);
    // Takes a pending timer's function out; null when id is not pending.
    std::function<void()> remove(TimerId id);
    bool empty() const { return byDeadline_.empty(); }
    // The earliest deadline; the list must not be empty.
    TimePoint earliest() const { return byDeadline_.begin()->first; }
    // Takes the earliest timer's function out; the list must not be empty.
    std::function<void()> takeEarliest();
    // Takes every timer out (ids go on from where they were).
    ByDeadline takeAll();

private:
    ByDeadline byDeadline_;
    std::unordered_map<TimerId, ByDeadline::iterator> byId_;
    TimerId nextId_ = 1;
};

}  // namespace detail

class Clock {
public:
    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    // Wall-clock seconds since 1970 (a virtual clock derives it from now()).
    virtual double wallSecondsSince1970() const = 0;

    // Runs fn once, on the clock's firing thread, at or after deadline. The
    // function should only hand work on (e.g. to a dispatch queue).
    virtual TimerId schedule(TimePoint deadline, std::function<void()> fn) = 0;
    // Cancels a timer that has not fired. Returns whether it was pending.
    virtual bool cancel(TimerId id) = 0;

    // The process-wide current clock (a RealClock unless a test set another).
    static std::shared_ptr<Clock> current();
    // Installs clock (null: a RealClock on next use).
    static void setCurrent(std::shared_ptr<Clock> clock);
    // Installs clock and returns the one that was installed (possibly null).
    static std::shared_ptr<Clock> exchangeCurrent(std::shared_ptr<Clock> clock);
};

class RealClock final : public Clock {
public:
    RealClock();
    ~RealClock() override;

    TimePoint now() const override;
    double wallSecondsSince1970() const override;
    TimerId schedule(TimePoint deadline, std::function<void()> fn) override;
    bool cancel(TimerId id) override;

private:
    // Shared with the timer thread, so a clock released from inside one of
    // its own timer functions never pulls the state from under the thread.
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

class VirtualClock final : public Clock {
public:
    // wallOrigin: the wall-clock seconds at virtual time 0.
    explicit VirtualClock(double wallOrigin = 1.7e9);

    TimePoint now() const override;
    double wallSecondsSince1970() const override;
    TimerId schedule(TimePoint deadline, std::function<void()> fn) override;
    bool cancel(TimerId id) override;

    // Deadline of the earliest pending timer, if any.
    std::optional<TimePoint> nextDeadline() const;
    // Moves time to the earliest pending timer no later than limit and fires
    // every timer due at that instant (in scheduling order). Returns false,
    // moving time to limit, when no timer is due by then.
    bool fireNext(TimePoint limit);
    // Moves time forward without firing anything (use advance of the test
    // loop to fire timers in between).
    void setNow(TimePoint t);
    // Cancels every pending timer; their functions are destroyed outside
    // the clock's lock. Returns how many there were.
    size_t cancelAll();

private:
    mutable std::mutex mutex_;
    TimePoint now_{0};
    double wallOrigin_;
    detail::TimerList timers_;
};

}  // namespace foundation
