#include "platform/AVPlayerTimeObservers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace platform {

// A registration. Timer fields are guarded by the owning set's mutex;
// runMutex is held while the block runs, so removal waits for a running
// block and no block starts after removal (the same thread may remove it
// from inside its block).
class AVTimeObserver {
public:
    bool periodic = true;
    CMTime interval;
    std::vector<double> times;  // boundary times in seconds, ascending
    foundation::DispatchQueuePtr queue;
    std::function<void(CMTime)> periodicBlock;
    std::function<void()> boundaryBlock;

    uint64_t generation = 0;
    std::optional<foundation::TimerId> timer;
    double passed = -std::numeric_limits<double>::infinity();  // boundary times up to here have fired
    double due = 0;                                            // the multiple the periodic timer is set for
    double ticked = -std::numeric_limits<double>::infinity();  // the multiple its timer last fired for

    std::recursive_mutex runMutex;
    std::atomic<bool> alive{true};

    template <typename F>
    void run(F&& f) {
        std::lock_guard lock(runMutex);
        if (alive) f();
    }
};

namespace {

constexpr double kEpsilon = 1e-9;
// Periodic blocks run at most this often, whatever their interval: more
// often shows nothing more and keeps their queue busy without pause.
constexpr foundation::Duration kShortestTickGap = std::chrono::milliseconds(1);

foundation::DispatchQueuePtr orMain(foundation::DispatchQueuePtr queue) {
    return queue ? std::move(queue) : foundation::DispatchQueue::main();
}

void cancelTimer(AVTimeObserver& o) {
    if (o.timer) foundation::Clock::current()->cancel(*o.timer);
    o.timer.reset();
    ++o.generation;
}

}  // namespace

std::shared_ptr<AVPlayerTimeObservers> AVPlayerTimeObservers::create(TimingSource timing) {
    return std::shared_ptr<AVPlayerTimeObservers>(new AVPlayerTimeObservers(std::move(timing)));
}

std::shared_ptr<AVTimeObserver> AVPlayerTimeObservers::addPeriodic(CMTime interval, foundation::DispatchQueuePtr queue,
                                                                   std::function<void(CMTime)> block) {
    auto o = std::make_shared<AVTimeObserver>();
    o->periodic = true;
    o->interval = interval;
    o->queue = orMain(std::move(queue));
    o->periodicBlock = std::move(block);
    std::shared_ptr<void> keepAlive;
    std::lock_guard lock(mutex_);
    observers_.push_back(o);
    fireNow(o);
    if (auto timing = timing_(keepAlive)) arm(o, *timing, true);
    return o;
}

std::shared_ptr<AVTimeObserver> AVPlayerTimeObservers::addBoundary(std::vector<CMTime> times,
                                                                   foundation::DispatchQueuePtr queue,
                                                                   std::function<void()> block) {
    auto o = std::make_shared<AVTimeObserver>();
    o->periodic = false;
    for (const auto& t : times) {
        if (t.isNumeric()) o->times.push_back(t.seconds());
    }
    std::sort(o->times.begin(), o->times.end());
    o->queue = orMain(std::move(queue));
    o->boundaryBlock = std::move(block);
    std::shared_ptr<void> keepAlive;
    std::lock_guard lock(mutex_);
    observers_.push_back(o);
    if (auto timing = timing_(keepAlive)) arm(o, *timing, true);
    return o;
}

void AVPlayerTimeObservers::remove(const std::shared_ptr<AVTimeObserver>& token) {
    if (!token) return;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(observers_.begin(), observers_.end(), token);
        if (it == observers_.end()) return;
        cancelTimer(**it);
        observers_.erase(it);
    }
    std::lock_guard run(token->runMutex);
    token->alive = false;
}

void AVPlayerTimeObservers::shutdown() {
    std::vector<std::shared_ptr<AVTimeObserver>> all;
    {
        std::lock_guard lock(mutex_);
        for (auto& o : observers_) cancelTimer(*o);
        all.swap(observers_);
    }
    for (auto& o : all) {
        std::lock_guard run(o->runMutex);
        o->alive = false;
    }
}

void AVPlayerTimeObservers::timingChanged(bool jumped) {
    std::shared_ptr<void> keepAlive;
    std::lock_guard lock(mutex_);
    auto timing = timing_(keepAlive);
    if (!timing) return;
    bool paceChanged = timing->advancing != lastAdvancing_ || (timing->advancing && timing->rate != lastRate_);
    lastAdvancing_ = timing->advancing;
    lastRate_ = timing->rate;
    for (auto& o : observers_) {
        if (o->periodic && (jumped || paceChanged)) fireNow(o);
        arm(o, *timing, jumped);
    }
}

// Posts one run of a periodic block with the position at the time it runs.
void AVPlayerTimeObservers::fireNow(const std::shared_ptr<AVTimeObserver>& observer) {
    std::weak_ptr<AVPlayerTimeObservers> weakSelf = weak_from_this();
    observer->queue->async([weakSelf, observer] {
        auto self = weakSelf.lock();
        if (!self) return;
        std::shared_ptr<void> keepAlive;
        auto timing = self->timing_(keepAlive);
        if (!timing) return;
        observer->run([&] { observer->periodicBlock(timing->position); });
    });
}

// Arms the observer's next timer from timing (mutex_ held).
void AVPlayerTimeObservers::arm(const std::shared_ptr<AVTimeObserver>& observer, const Timing& timing, bool jumped,
                                std::optional<foundation::TimePoint> readAt) {
    auto& o = *observer;
    cancelTimer(o);
    if (!timing.position.isNumeric()) return;
    double position = timing.position.seconds();
    if (jumped) {
        o.passed = position;
        o.ticked = -std::numeric_limits<double>::infinity();
    }
    o.passed = std::max(o.passed, position);
    if (!timing.advancing || timing.rate <= 0) return;

    double next;
    if (o.periodic) {
        double interval = o.interval.isNumeric() ? o.interval.seconds() : 0;
        if (interval <= 0) return;
        next = (std::floor(position / interval + kEpsilon) + 1) * interval;
        // A position read a little short of the multiple that just fired
        // (an output clock slower than this one) waits for the one after.
        if (std::abs(next - o.ticked) <= interval * 1e-6) next = o.ticked + interval;
        o.due = next;
    } else {
        auto it = std::upper_bound(o.times.begin(), o.times.end(), o.passed + kEpsilon);
        if (it == o.times.end()) return;
        next = *it;
    }
    auto delay = foundation::nanosecondsOf(std::ceil((next - position) / timing.rate * 1e9));
    if (o.periodic) delay = std::max(delay, kShortestTickGap);
    auto deadline = readAt.value_or(foundation::Clock::current()->now()) + std::max(delay, foundation::Duration(0));
    std::weak_ptr<AVPlayerTimeObservers> weakSelf = weak_from_this();
    uint64_t generation = o.generation;
    auto fire = [weakSelf, observer, generation] {
        if (auto self = weakSelf.lock()) self->onTimer(observer, generation);
    };
    if (delay.count() > 0) {
        o.timer = o.queue->asyncAfterDeadline(deadline, std::move(fire));
    } else {
        o.queue->async(std::move(fire));
    }
}

void AVPlayerTimeObservers::onTimer(const std::shared_ptr<AVTimeObserver>& observer, uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        if (observer->generation != generation) return;
        observer->timer.reset();
        if (observer->periodic) observer->ticked = observer->due;
    }
    // One reading of the position serves the block and the next timer.
    std::shared_ptr<void> keepAlive;
    foundation::TimePoint readAt = foundation::Clock::current()->now();
    auto timing = timing_(keepAlive);
    if (!timing) return;
    if (observer->periodic) {
        observer->run([&] { observer->periodicBlock(timing->position); });
    } else if (timing->position.isNumeric()) {
        double position = timing->position.seconds();
        bool crossed = false;
        {
            std::lock_guard lock(mutex_);
            if (observer->generation != generation) return;
            auto it = std::upper_bound(observer->times.begin(), observer->times.end(), observer->passed + kEpsilon);
            if (it != observer->times.end() && position + 1e-6 >= *it) {
                crossed = true;
                observer->passed = std::max(position, *it);
            }
        }
        if (crossed) observer->run([&] { observer->boundaryBlock(); });
    }
    std::lock_guard lock(mutex_);
    if (observer->generation != generation) return;  // re-armed meanwhile
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) return;
    arm(observer, *timing, false, readAt);
}

}  // namespace platform
