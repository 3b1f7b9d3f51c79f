// The state and renderer of one AVPlayer (and the list of an AVQueuePlayer).
// Internal to the player classes.
//
// Locking: one mutex guards the state and is held across calls into the
// renderer, so the renderer sees commands in the order the state changed.
// Key-value changes, notifications, item updates and completions are
// collected while it is held, appended to the player's delivery queue before
// it is released, and run after, so observers may call back into the player.
// One thread at a time runs the queue, in order: the call that appended
// effects runs them unless another thread is already running the queue, in
// which case that thread runs them too before it stops. So observers see
// changes in the order the state made them, whichever threads made them; a
// call made from an observer has its effects run after that observer
// returns. Renderer calls may come from the renderer's reporting thread
// (inside a report), so a renderer must not make its calls wait for that
// thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/AVPlayer.h"
#include "platform/AVPlayerTimeObservers.h"

namespace platform {

// Work collected under the player's lock and run after it is released.
class DeferredEffects {
public:
    void add(std::function<void()> effect) { effects_.push_back(std::move(effect)); }
    // Appends the effects to queue, in the order they were added.
    void moveTo(std::deque<std::function<void()>>& queue) {
        for (auto& effect : effects_) queue.push_back(std::move(effect));
        effects_.clear();
    }

private:
    std::vector<std::function<void()>> effects_;
};

struct AVPlayer::Core {
    Core(AVPlayer& owner, AVPlayerActionAtItemEnd action);
    ~Core();

    // Creates the renderer (throws without a backend) and makes the first
    // item current.
    void start(const std::shared_ptr<AVPlayer>& self, std::vector<std::shared_ptr<AVPlayerItem>> items);

    // ---- player operations ----
    std::shared_ptr<AVPlayerItem> currentItem() const;
    void replaceCurrentItem(std::shared_ptr<AVPlayerItem> item);
    void setRate(float rate);
    void seek(CMTime time, CMTime before, CMTime after, AVSeekCompletion completion);
    static std::optional<CMTime> seekTarget(CMTime time, CMTime duration);
    CMTime currentTime() const;
    std::optional<CMTime> currentTimeOf(const AVPlayerItem* item) const;
    void cancelPendingSeeks(const AVPlayerItem* item);
    void itemSettingsChanged(const AVPlayerItem* item);
    AVPlayerTimeObservers::Timing timing() const;

    // ---- queue operations ----
    std::vector<std::shared_ptr<AVPlayerItem>> items() const;
    bool canInsert(const std::shared_ptr<AVPlayerItem>& item, const std::shared_ptr<AVPlayerItem>& after) const;
    void insert(std::shared_ptr<AVPlayerItem> item, const std::shared_ptr<AVPlayerItem>& after);
    void remove(const std::shared_ptr<AVPlayerItem>& item);
    void removeAll();
    void advance();

    // ---- renderer reports ----
    void onReady(RenderItemId id, CMTime duration, std::vector<CMTimeRange> seekable);
    void onFailed(RenderItemId id, NSError error);
    void onFailedToPlayToEnd(RenderItemId id, NSError error);
    // The current item failed: on opening, the player fails with it;
    // mid-stream, the item posts its failed-to-play-to-end notification.
    void failCurrent(RenderItemId id, NSError error, bool midStream);
    void onDuration(RenderItemId id, CMTime duration);
    void onSeekable(RenderItemId id, std::vector<CMTimeRange> seekable);
    void onBuffer(RenderItemId id, BufferReport report);
    void onPlayback(RenderItemId id, RenderPlayback playback, RenderWaitReason reason);
    void onStalled(RenderItemId id);
    void onReachedEnd(RenderItemId id);
    void onTimedMetadata(RenderItemId id, std::vector<AVMetadataItem> items);
    void onSeekDone(uint64_t seekId, bool finished);

    // ---- state (guarded by mutex) ----
    struct PendingSeek {
        uint64_t id;
        const AVPlayerItem* item;
        AVSeekCompletion completion;
    };

    AVPlayer& owner;
    std::weak_ptr<AVPlayer> self;
    struct Listener;
    std::shared_ptr<Listener> listener;
    std::unique_ptr<MediaRenderer> renderer;
    std::shared_ptr<AVPlayerTimeObservers> observers;

    mutable std::mutex mutex;
    std::vector<std::shared_ptr<AVPlayerItem>> queue;  // current item first
    RenderItemId openId = 0;
    RenderItemId nextRenderId = 1;
    bool currentReady = false;
    bool currentFailed = false;
    bool atEnd = false;
    RenderPlayback renderPlayback = RenderPlayback::Paused;
    RenderWaitReason renderReason = RenderWaitReason::None;

    float rate = 0;
    float volume = 1;
    bool muted = false;
    bool automaticallyWaits = true;
    bool allowsExternalPlayback = true;
    AVPlayerActionAtItemEnd actionAtItemEnd;
    AVPlayerStatus status = AVPlayerStatus::Unknown;
    std::optional<NSError> error;
    AVPlayerTimeControlStatus timeControl = AVPlayerTimeControlStatus::Paused;
    std::optional<std::string> waitReason;

    std::vector<PendingSeek> seeks;
    uint64_t nextSeekId = 1;

    // Effects waiting to run, oldest first, and whether a thread is running
    // them (see deliver).
    std::deque<std::function<void()>> undelivered;
    bool delivering = false;

    // The item after the current one as the renderer's next item (gapless
    // advance), under its reserved render id.
    std::shared_ptr<AVPlayerItem> preparedItem;
    RenderItemId preparedId = 0;
    // Tells the renderer which item follows the current one (none unless
    // the player advances at the item end) when that changed, or always
    // with force (after an open, which the renderer expects).
    void syncNextLocked(bool force = false);

private:
    // Runs collect(fx) under the mutex, queues the effects it collected
    // before releasing it, then delivers them.
    template <typename F>
    void change(F&& collect) {
        DeferredEffects fx;
        {
            std::lock_guard lock(mutex);
            collect(fx);
            fx.moveTo(undelivered);
        }
        deliver();
    }
    // Runs the queued effects unless another thread is running them.
    void deliver();
    const std::shared_ptr<AVPlayerItem>& currentLocked() const;
    bool isCurrentReport(RenderItemId id) const { return id != 0 && id == openId; }
    void openCurrentLocked(DeferredEffects& fx);
    std::optional<RenderItemConfig> configLocked(const AVPlayerItem& item) const;
    void detachLocked(const std::shared_ptr<AVPlayerItem>& item, CMTime leftAt, DeferredEffects& fx);
    void currentChangedLocked(const std::shared_ptr<AVPlayerItem>& old, DeferredEffects& fx);
    void advanceLocked(CMTime leftAt, DeferredEffects& fx);
    void refreshControlLocked(DeferredEffects& fx);
    void setStatusLocked(AVPlayerStatus newStatus, std::optional<NSError> newError, DeferredEffects& fx);
    void setRateLocked(float requested, DeferredEffects& fx);
    void emit(DeferredEffects& fx, const char* key, foundation::Value value, foundation::Value old = {});
    void timingChanged(DeferredEffects& fx, bool jumped);
};

}  // namespace platform
