// The time observers of one player: periodic and boundary blocks timed by
// the current clock and the player's position. Internal to AVPlayer.
//
// The player tells it when timing changes (timingChanged). It reads the
// player's timing through the function given at creation while holding its
// own lock, so the last reading decides how the timers are armed; the player
// therefore never calls in while holding its own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "platform/CMTime.h"

namespace platform {

class AVTimeObserver;

class AVPlayerTimeObservers : public std::enable_shared_from_this<AVPlayerTimeObservers> {
public:
    struct Timing {
        bool advancing = false;  // playing at a non-zero rate
        double rate = 0;
        CMTime position = CMTime::invalid();
    };
    // None when the player is gone. The source stores a reference to the
    // player in keepAlive, which the caller releases after its own lock, so
    // the player is never destroyed under that lock.
    using TimingSource = std::function<std::optional<Timing>(std::shared_ptr<void>& keepAlive)>;

    static std::shared_ptr<AVPlayerTimeObservers> create(TimingSource timing);

    std::shared_ptr<AVTimeObserver> addPeriodic(CMTime interval, foundation::DispatchQueuePtr queue,
                                                std::function<void(CMTime)> block);
    std::shared_ptr<AVTimeObserver> addBoundary(std::vector<CMTime> times, foundation::DispatchQueuePtr queue,
                                                std::function<void()> block);
    void remove(const std::shared_ptr<AVTimeObserver>& token);

    // The player started, stopped, changed rate, or (jumped) its position
    // moved by a seek or an item change. Periodic observers fire once when
    // the position jumped or the pace changed; all timers are re-armed.
    void timingChanged(bool jumped);
    // Removes every observer (the player is going away).
    void shutdown();

private:
    explicit AVPlayerTimeObservers(TimingSource timing) : timing_(std::move(timing)) {}

    void fireNow(const std::shared_ptr<AVTimeObserver>& observer);
    // readAt: when timing was read (now when absent); the timer is set from it.
    void arm(const std::shared_ptr<AVTimeObserver>& observer, const Timing& timing, bool jumped,
             std::optional<foundation::TimePoint> readAt = std::nullopt);
    void onTimer(const std::shared_ptr<AVTimeObserver>& observer, uint64_t generation);

    const TimingSource timing_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<AVTimeObserver>> observers_;
    bool lastAdvancing_ = false;
    double lastRate_ = 0;
};

}  // namespace platform
