// AVPlayer: plays one current item through a MediaRenderer of the current
// MediaBackend, and publishes what happens as key-value changes,
// notifications and time-observer blocks.
//
// Key-value observable paths: "status" (integer: unknown 0, readyToPlay 1,
// failed 2), "timeControlStatus" (integer: paused 0, waiting to play at the
// specified rate 1, playing 2), "rate" (double), "reasonForWaitingToPlay"
// (string or null), "currentItem" (the item object or null) and
// "currentItem.status" (the current item's status integer, null without an
// item). Reports arrive one at a time, in the order the values changed, on
// the thread that changed the value (the caller's thread for the player's own
// setters, the backend's reporting thread for what playback does) or, while
// another thread is delivering the player's earlier reports, on that thread.
// No player lock is held while they run, so observers may call back into the
// player; the reports of such a call follow once the observer returns.
//
// The player's status is failed while its current item failed to open (the
// error is that item's); an item that later opens makes it ready again.
// Failures during playback leave the player's status alone: the item fails
// and posts AVPlayerItemFailedToPlayToEndTimeNotification.
//
// Time observers run their blocks on the queue given (the main queue when
// none), timed by the current foundation::Clock and the renderer's position.
// Periodic observers fire once at registration, at every multiple of the
// interval while the position advances, and when playback starts, stops,
// jumps (seek, item change) or changes rate. Boundary observers fire when
// normal playback crosses one of their times. After removeTimeObserver
// returns, the observer's block is not started again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Dispatch.h"
#include "foundation/KeyValueObserving.h"
#include "foundation/Value.h"
#include "platform/AVPlayerItem.h"
#include "platform/CMTime.h"
#include "platform/MediaBackend.h"
#include "platform/MediaTypes.h"

namespace platform {

enum class AVPlayerStatus : int { Unknown = 0, ReadyToPlay = 1, Failed = 2 };
enum class AVPlayerTimeControlStatus : int { Paused = 0, WaitingToPlayAtSpecifiedRate = 1, Playing = 2 };
enum class AVPlayerActionAtItemEnd : int { Advance = 0, Pause = 1, None = 2 };

// Values of reasonForWaitingToPlay.
inline constexpr const char* AVPlayerWaitingToMinimizeStallsReason = "AVPlayerWaitingToMinimizeStallsReason";
inline constexpr const char* AVPlayerWaitingWhileEvaluatingBufferingRateReason =
    "AVPlayerWaitingWhileEvaluatingBufferingRateReason";
inline constexpr const char* AVPlayerWaitingWithNoItemToPlayReason = "AVPlayerWaitingWithNoItemToPlayReason";

// Opaque registration of a time observer (removeTimeObserver ends it).
class AVTimeObserver;
using AVTimeObserverToken = std::shared_ptr<AVTimeObserver>;

using AVSeekCompletion = std::function<void(bool finished)>;

class AVPlayer : public foundation::Observable,
                 public foundation::Object,
                 public std::enable_shared_from_this<AVPlayer> {
public:
    // Throws std::runtime_error when no media backend is available.
    static std::shared_ptr<AVPlayer> create();
    static std::shared_ptr<AVPlayer> create(std::shared_ptr<AVPlayerItem> item);
    ~AVPlayer() override;

    AVPlayer(const AVPlayer&) = delete;
    AVPlayer& operator=(const AVPlayer&) = delete;

    std::shared_ptr<AVPlayerItem> currentItem() const;
    // Makes item current (none empties the player); the old item keeps its
    // position, its pending seeks complete with finished = false.
    virtual void replaceCurrentItemWithPlayerItem(std::shared_ptr<AVPlayerItem> item);

    AVPlayerActionAtItemEnd actionAtItemEnd() const;
    void setActionAtItemEnd(AVPlayerActionAtItemEnd action);

    // 0 pauses; another value plays at that rate. The rate taken is the one
    // playableRate gives: NaN, infinite and negative rates are refused (the
    // rate stays), rates too small to be heard pause, huge ones are capped.
    float rate() const;
    void setRate(float rate);
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }
    // Plays at rate without waiting to minimise stalls.
    void playImmediatelyAtRate(float rate);

    // In [0, 1]: other volumes are clamped, NaN is ignored.
    float volume() const;
    void setVolume(float volume);
    bool isMuted() const;
    void setMuted(bool muted);
    bool automaticallyWaitsToMinimizeStalling() const;
    void setAutomaticallyWaitsToMinimizeStalling(bool wait);
    bool allowsExternalPlayback() const;
    void setAllowsExternalPlayback(bool allow);

    AVPlayerStatus status() const;
    std::optional<NSError> error() const;
    AVPlayerTimeControlStatus timeControlStatus() const;
    // One of the AVPlayerWaiting... reasons while waiting, else none.
    std::optional<std::string> reasonForWaitingToPlay() const;
    // The current item's position; invalid (seconds NaN) without one.
    CMTime currentTime() const;

    // Seeks the current item; completion(finished) runs where the player's
    // reports run (on a global queue when there is nothing to seek, with
    // false).
    // A time past the item's end (positive infinity included) seeks to the
    // end, one before its start to the start; an invalid or indefinite time
    // does not move and completes with false.
    void seekToTime(CMTime time, AVSeekCompletion completion = {});
    void seekToTime(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter, AVSeekCompletion completion = {});

    // queue: where the block runs; null means the main queue.
    AVTimeObserverToken addPeriodicTimeObserverForInterval(CMTime interval, foundation::DispatchQueuePtr queue,
                                                           std::function<void(CMTime)> block);
    AVTimeObserverToken addBoundaryTimeObserverForTimes(const std::vector<CMTime>& times,
                                                        foundation::DispatchQueuePtr queue,
                                                        std::function<void()> block);
    void removeTimeObserver(const AVTimeObserverToken& token);

    foundation::Value valueForKey(const std::string& keyPath) const override;

    struct Core;

protected:
    // The player's state and renderer live in Core (AVPlayerCore.h), which
    // also keeps the queue of a queue player: for a plain player it holds
    // at most the current item.
    AVPlayer(AVPlayerActionAtItemEnd defaultAction, std::vector<std::shared_ptr<AVPlayerItem>> items);
    Core& core() const { return *core_; }

private:
    friend class AVPlayerItem;
    std::shared_ptr<Core> core_;
};

}  // namespace platform
