/*
 * Keeps the player's state behind one mutex and turns player calls and renderer reports into state
 * changes. Each operation does its locked work inside change(), adding what must follow (key-value
 * reports, item updates, notifications, time-observer nudges) to a DeferredEffects; deliver() runs
 * queued effects one at a time with the mutex released. Renderer reports come through Listener and
 * are checked with isCurrentReport(id): the open item has render id openId, and the prepared next
 * item has preparedId. A fresh id is drawn from nextRenderId on each open or prepare, so reports
 * about an item the player has left are dropped.
 */
#include "platform/AVPlayerCore.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"

namespace platform {
namespace {

// RenderWaitReason::None and ToMinimizeStalls both fall through to the minimise-stalls reason, as
// does any value the switch does not list.
const char* waitReasonName(RenderWaitReason reason) {
    switch (reason) {
        case RenderWaitReason::EvaluatingBufferingRate: return AVPlayerWaitingWhileEvaluatingBufferingRateReason;
        case RenderWaitReason::NoItemToPlay: return AVPlayerWaitingWithNoItemToPlayReason;
        case RenderWaitReason::None:
        case RenderWaitReason::ToMinimizeStalls: break;
    }
    return AVPlayerWaitingToMinimizeStallsReason;
}

// Turns an NSError into the dictionary placed under AVPlayerItemFailedToPlayToEndTimeErrorKey in
// the notification.
foundation::Value errorValue(const NSError& error) {
    return foundation::Dictionary{
        {"domain", error.domain}, {"code", error.code}, {"localizedDescription", error.localizedDescription}};
}

// No string becomes an empty Value, so observers of reasonForWaitingToPlay see null rather than an
// empty string.
foundation::Value optionalString(const std::optional<std::string>& s) {
    return s ? foundation::Value(*s) : foundation::Value();
}

}  // namespace

// Hands renderer reports to the player while it exists (held weakly, so a
// renderer never keeps its player alive).
struct AVPlayer::Core::Listener final : RenderListener {
    explicit Listener(std::weak_ptr<AVPlayer> target) : player(std::move(target)) {}

    // A report that arrives after the player is gone is dropped. The locked pointer keeps the
    // player alive until the Core call returns.
    template <typename F>
    void with(F&& f) {
        if (auto p = player.lock()) f(*p->core_);
    }

    // Each report is forwarded unchanged; the matching Core handler decides whether it is still
    // current.
    void renderItemReady(RenderItemId id, CMTime duration, std::vector<CMTimeRange> seekable) override {
        with([&](Core& c) { c.onReady(id, duration, std::move(seekable)); });
    }
    void renderItemFailed(RenderItemId id, NSError error) override {
        with([&](Core& c) { c.onFailed(id, std::move(error)); });
    }
    void renderFailedToPlayToEnd(RenderItemId id, NSError error) override {
        with([&](Core& c) { c.onFailedToPlayToEnd(id, std::move(error)); });
    }
    void renderDurationChanged(RenderItemId id, CMTime duration) override {
        with([&](Core& c) { c.onDuration(id, duration); });
    }
    void renderSeekableRangesChanged(RenderItemId id, std::vector<CMTimeRange> seekable) override {
        with([&](Core& c) { c.onSeekable(id, std::move(seekable)); });
    }
    void renderBuffer(RenderItemId id, BufferReport report) override {
        with([&](Core& c) { c.onBuffer(id, std::move(report)); });
    }
    void renderPlayback(RenderItemId id, RenderPlayback playback, RenderWaitReason reason) override {
        with([&](Core& c) { c.onPlayback(id, playback, reason); });
    }
    void renderStalled(RenderItemId id) override {
        with([&](Core& c) { c.onStalled(id); });
    }
    void renderReachedEnd(RenderItemId id) override {
        with([&](Core& c) { c.onReachedEnd(id); });
    }
    void renderTimedMetadata(RenderItemId id, std::vector<AVMetadataItem> items) override {
        with([&](Core& c) { c.onTimedMetadata(id, std::move(items)); });
    }

    std::weak_ptr<AVPlayer> player;
};

// owner is the player that holds this Core. The renderer, listener and observers stay unset until
// start runs.
AVPlayer::Core::Core(AVPlayer& player, AVPlayerActionAtItemEnd action) : owner(player), actionAtItemEnd(action) {}

AVPlayer::Core::~Core() {
    // The time observers are shut down before the renderer goes, since their timing source reads
    // the renderer.
    if (observers) observers->shutdown();
    // Seeks still pending complete unfinished, later and elsewhere: their
    // callers may wait on them.
    for (auto& seek : seeks) {
        if (seek.completion) foundation::DispatchQueue::global()->async([c = std::move(seek.completion)] { c(false); });
    }
    // The last reference may go on the renderer's own reporting thread; the
    // renderer waits for its threads when destroyed, so destroy it elsewhere.
    // No copy of the pointer may stay behind on this thread, so hand over a
    // raw one.
    if (renderer) {
        MediaRenderer* doomed = renderer.release();
        foundation::DispatchQueue::global()->async([doomed] { delete doomed; });
    }
}

// Must run once the player is held by a shared_ptr, because self is its weak copy. Null and
// repeated items are skipped and the first copy is kept: [a, null, a, b] becomes the queue [a, b],
// and only a is opened.
void AVPlayer::Core::start(const std::shared_ptr<AVPlayer>& player, std::vector<std::shared_ptr<AVPlayerItem>> items) {
    self = player;
    auto backend = MediaBackend::current();
    if (!backend) throw std::runtime_error("No media backend is available to create a player.");
    listener = std::make_shared<Listener>(player);
    renderer = backend->createRenderer(listener);
    std::weak_ptr<AVPlayer> weak = player;
    observers = AVPlayerTimeObservers::create(
        [weak](std::shared_ptr<void>& keepAlive) -> std::optional<AVPlayerTimeObservers::Timing> {
            auto p = weak.lock();
            if (!p) return std::nullopt;
            keepAlive = p;
            return p->core_->timing();
        });
    change([&](DeferredEffects& fx) {
        for (auto& item : items) {
            if (item && std::find(queue.begin(), queue.end(), item) == queue.end()) queue.push_back(std::move(item));
        }
        if (!queue.empty()) openCurrentLocked(fx);
    });
}

// Effects queued by other threads' calls may run here after those calls
// returned, so the player they refer to is held until the queue is empty.
// An effect that throws does not stop the ones behind it; the first
// exception reaches this caller once the queue is empty.
void AVPlayer::Core::deliver() {
    auto keep = self.lock();
    std::unique_lock lock(mutex);
    // Another thread is already in the loop below. It picks up what was queued here, so reports
    // stay one at a time and in order.
    if (delivering) return;
    delivering = true;
    std::exception_ptr failure;
    while (!undelivered.empty()) {
        auto effect = std::move(undelivered.front());
        undelivered.pop_front();
        // Effects run without the mutex so observers can call back into the player. Their own
        // effects join the back of this queue.
        lock.unlock();
        try {
            effect();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        // What it captured goes without the lock: an item released here
        // may call into the player.
        effect = nullptr;
        lock.lock();
    }
    delivering = false;
    lock.unlock();
    // Only the first failure is rethrown; any later exceptions are dropped.
    if (failure) std::rethrow_exception(failure);
}

// ---- helpers (mutex held) ----

const std::shared_ptr<AVPlayerItem>& AVPlayer::Core::currentLocked() const {
    // The current item is always the queue front. The static empty pointer lets the function
    // return a reference when the queue is empty.
    static const std::shared_ptr<AVPlayerItem> none;
    return queue.empty() ? none : queue.front();
}

void AVPlayer::Core::emit(DeferredEffects& fx, const char* key, foundation::Value value, foundation::Value old) {
    // Value and old are captured now, so each report carries the values from the moment of the
    // change, even though it is delivered later.
    fx.add([&owner = owner, key, value = std::move(value), old = std::move(old)] {
        owner.didChangeValueForKey(key, value, old);
    });
}

void AVPlayer::Core::timingChanged(DeferredEffects& fx, bool jumped) {
    // jumped is true for seeks and item changes and false for rate and control changes. The
    // observers pointer is copied so the effect does not reach into Core when it runs.
    fx.add([obs = observers, jumped] {
        if (obs) obs->timingChanged(jumped);
    });
}

// Clears the per-item flags and draws a new render id, so reports about the previous item stop
// matching. There are three ways out: no item closes the renderer with openId 0; an item that
// already failed, or whose asset gives no request, closes it and marks it failed; otherwise the
// renderer opens the item.
void AVPlayer::Core::openCurrentLocked(DeferredEffects& fx) {
    auto item = currentLocked();
    // Whatever the outcome, the renderer then learns the item after it.
    struct SyncNext {
        Core& core;
        ~SyncNext() { core.syncNextLocked(true); }
    } syncNext{*this};
    currentReady = false;
    currentFailed = false;
    atEnd = false;
    renderPlayback = RenderPlayback::Paused;
    renderReason = RenderWaitReason::None;
    if (!item) {
        openId = 0;
        renderer->close();
        return;
    }
    openId = nextRenderId++;
    // Attached before any outcome, so a failed item still belongs to this player.
    item->attach(self.lock());
    if (item->status() == AVPlayerItemStatus::Failed) {
        currentFailed = true;
        renderer->close();
        return;
    }
    auto request = item->asset()->request();
    if (!request) {
        // Refused options never reach the backend.
        currentFailed = true;
        renderer->close();
        auto err = item->asset()->requestError().value_or(NSError{NSURLErrorDomain, NSURLErrorBadURL, "Bad request."});
        fx.add([item, err] { item->markFailed(err); });
        // The player's status turns failed here, with the item's error. A later item that opens
        // sets it back to ready in onReady.
        setStatusLocked(AVPlayerStatus::Failed, err, fx);
        return;
    }
    // The prepared next item keeps its id: the renderer already plays it.
    if (item == preparedItem) openId = preparedId;
    preparedItem.reset();
    preparedId = 0;
    renderer->open(openId, *configLocked(*item));
    CMTime resumeAt = item->leftAtTime();
    // Only a numeric position past zero is resumed. An item left at 12.5 s reopens and seeks to
    // 12.5 s with zero tolerance. This seek is not listed in seeks, so it completes nobody.
    if (resumeAt.isNumeric() && resumeAt.seconds() > 0) {
        renderer->seek(resumeAt, CMTime::zero(), CMTime::zero(), [](bool) {});
    }
    // The renderer opens paused. A nonzero player rate carries over to the new item.
    if (rate != 0) renderer->setRate(rate);
}

// None when the asset gives no request. Without an audio mix, the tap stays default-constructed.
std::optional<RenderItemConfig> AVPlayer::Core::configLocked(const AVPlayerItem& item) const {
    auto request = item.asset()->request();
    if (!request) return std::nullopt;
    MTAudioProcessingTapRef tap;
    if (auto mix = item.audioMix()) tap = mix->audioTapForTrack(1);
    return RenderItemConfig{*request, item.preferredForwardBufferDuration(), item.audioTimePitchAlgorithm(),
                            automaticallyWaits, std::move(tap)};
}

// The next item is prepared only when the action is Advance, the current item is open and has not
// failed, and queue[1] has not failed and gives a request. When nothing changed and force is off,
// the renderer is not told again. Each new preparation gets a fresh id, and clearing sends id 0
// with an empty config.
void AVPlayer::Core::syncNextLocked(bool force) {
    std::shared_ptr<AVPlayerItem> next;
    std::optional<RenderItemConfig> config;
    if (actionAtItemEnd == AVPlayerActionAtItemEnd::Advance && openId != 0 && !currentFailed && queue.size() > 1 &&
        queue[1]->status() != AVPlayerItemStatus::Failed) {
        config = configLocked(*queue[1]);
        if (config) next = queue[1];
    }
    if (next == preparedItem && !force) return;
    preparedItem = next;
    preparedId = next ? nextRenderId++ : 0;
    renderer->setNextItem(preparedId, config.value_or(RenderItemConfig{}));
}

void AVPlayer::Core::detachLocked(const std::shared_ptr<AVPlayerItem>& item, CMTime leftAt, DeferredEffects& fx) {
    // The item keeps leftAt, which openCurrentLocked reads back as leftAtTime when the item is
    // opened again.
    if (item) item->detach(leftAt);
}

// currentItem is reported with its old value, then currentItem.status without one. After that the
// time control is recomputed and the observers are told of a jump.
void AVPlayer::Core::currentChangedLocked(const std::shared_ptr<AVPlayerItem>& old, DeferredEffects& fx) {
    const auto& item = currentLocked();
    foundation::Value oldItem = old ? foundation::Value(old) : foundation::Value();
    emit(fx, "currentItem", item ? foundation::Value(item) : foundation::Value(), oldItem);
    emit(fx, "currentItem.status", item ? foundation::Value(static_cast<int>(item->status())) : foundation::Value());
    refreshControlLocked(fx);
    timingChanged(fx, true);
}

// The front item leaves with the position it reached, and the next one (if any) is opened. With an
// empty queue nothing happens.
void AVPlayer::Core::advanceLocked(CMTime leftAt, DeferredEffects& fx) {
    if (queue.empty()) return;
    auto old = queue.front();
    queue.erase(queue.begin());
    detachLocked(old, leftAt, fx);
    openCurrentLocked(fx);
    currentChangedLocked(old, fx);
}

// The checks are made in this order. A zero rate is paused. No item waits with the no-item reason.
// A failed or ended item is paused. An unopened item waits to minimise stalls. Otherwise the
// renderer's state decides: for example, Waiting with EvaluatingBufferingRate waits with that
// reason.
void AVPlayer::Core::refreshControlLocked(DeferredEffects& fx) {
    using TCS = AVPlayerTimeControlStatus;
    TCS control = TCS::Paused;
    std::optional<std::string> reason;
    if (rate == 0) {
        control = TCS::Paused;
    } else if (!currentLocked()) {
        control = TCS::WaitingToPlayAtSpecifiedRate;
        reason = AVPlayerWaitingWithNoItemToPlayReason;
    } else if (currentFailed || atEnd) {
        control = TCS::Paused;
    } else if (!currentReady) {
        control = TCS::WaitingToPlayAtSpecifiedRate;
        reason = AVPlayerWaitingToMinimizeStallsReason;
    } else {
        switch (renderPlayback) {
            case RenderPlayback::Playing: control = TCS::Playing; break;
            case RenderPlayback::Waiting:
                control = TCS::WaitingToPlayAtSpecifiedRate;
                reason = waitReasonName(renderReason);
                break;
            case RenderPlayback::Paused:
                // Asked to play; the renderer has not started yet.
                control = TCS::WaitingToPlayAtSpecifiedRate;
                reason = AVPlayerWaitingWhileEvaluatingBufferingRateReason;
                break;
        }
    }
    // Each value is reported only when it changed, and the reason goes out before
    // timeControlStatus.
    if (reason != waitReason) {
        auto old = waitReason;
        waitReason = reason;
        emit(fx, "reasonForWaitingToPlay", optionalString(reason), optionalString(old));
    }
    if (control != timeControl) {
        auto old = timeControl;
        timeControl = control;
        emit(fx, "timeControlStatus", static_cast<int>(control), static_cast<int>(old));
        timingChanged(fx, false);
    }
}

void AVPlayer::Core::setStatusLocked(AVPlayerStatus newStatus, std::optional<NSError> newError, DeferredEffects& fx) {
    // The error is replaced even when the status stays. So onReady, passing none, clears a stale
    // error while the status is already ready.
    error = std::move(newError);
    if (newStatus == status) return;
    auto old = status;
    status = newStatus;
    emit(fx, "status", static_cast<int>(newStatus), static_cast<int>(old));
}

// A refused rate is only logged. An unchanged rate reports nothing. While no item is open, or the
// current one failed, the rate is only stored, and openCurrentLocked applies it on the next open.
// The reports go out as rate first, then the time control, then timing.
void AVPlayer::Core::setRateLocked(float requested, DeferredEffects& fx) {
    std::optional<float> playable = playableRate(requested);
    if (!playable) {
        foundation::systemLog(foundation::LogLevel::Warning, "AVPlayer",
                              "rate " + std::to_string(requested) + " refused; the rate stays");
        return;
    }
    float newRate = *playable;
    if (newRate == rate) return;
    float old = rate;
    rate = newRate;
    if (openId != 0 && !currentFailed) renderer->setRate(newRate);
    emit(fx, "rate", static_cast<double>(newRate), static_cast<double>(old));
    refreshControlLocked(fx);
    timingChanged(fx, false);
}

// ---- player operations ----

std::shared_ptr<AVPlayerItem> AVPlayer::Core::currentItem() const {
    std::lock_guard lock(mutex);
    return currentLocked();
}

void AVPlayer::Core::replaceCurrentItem(std::shared_ptr<AVPlayerItem> item) {
    change([&](DeferredEffects& fx) {
        // An unchanged item does nothing. leftAt is read before reopening, while the renderer
        // still plays the old item.
        auto old = currentLocked();
        if (old == item) return;
        CMTime leftAt = old ? renderer->currentTime() : CMTime::invalid();
        // The item is first removed from any later place in the queue, so it is never listed
        // twice. For example, [a, b, c] replaced with c becomes [c, b], and [a, b] replaced with
        // none becomes [b].
        if (item) std::erase(queue, item);
        if (queue.empty()) {
            if (item) queue.push_back(item);
        } else if (item) {
            queue.front() = item;
        } else {
            queue.erase(queue.begin());
        }
        detachLocked(old, leftAt, fx);
        openCurrentLocked(fx);
        currentChangedLocked(old, fx);
    });
}

void AVPlayer::Core::setRate(float newRate) {
    change([&](DeferredEffects& fx) { setRateLocked(newRate, fx); });
}

void AVPlayer::Core::seek(CMTime time, CMTime before, CMTime after, AVSeekCompletion completion) {
    change([&](DeferredEffects& fx) {
        const auto& item = currentLocked();
        // With nothing open to seek, the completion runs with false on a global queue, outside the
        // player's report order.
        if (!item || currentFailed || openId == 0) {
            if (completion) foundation::DispatchQueue::global()->async([c = std::move(completion)] { c(false); });
            return;
        }
        std::optional<CMTime> target = seekTarget(time, item->duration());
        if (!target) {
            if (completion) foundation::DispatchQueue::global()->async([c = std::move(completion)] { c(false); });
            return;
        }
        time = *target;
        uint64_t seekId = nextSeekId++;
        // The raw item pointer lets cancelPendingSeeks find this seek later. Clearing atEnd lets
        // the time control leave the ended, paused state.
        seeks.push_back({seekId, item.get(), std::move(completion)});
        atEnd = false;
        std::weak_ptr<AVPlayer> weak = self;
        // The renderer's completion holds the player weakly and goes through onSeekDone by id. A
        // seek that was already cancelled therefore never completes a second time.
        renderer->seek(time, before, after, [weak, seekId](bool finished) {
            if (auto p = weak.lock()) p->core_->onSeekDone(seekId, finished);
        });
        refreshControlLocked(fx);
    });
}

// Where a seek to time lands in an item of this duration; none when time
// names no place.
std::optional<CMTime> AVPlayer::Core::seekTarget(CMTime time, CMTime duration) {
    // With a duration of 60 s: 75 s or positive infinity gives 60 s, -3 s or negative infinity
    // gives zero, and an indefinite time gives none. While the duration is not numeric, a late
    // time passes through unchanged.
    if (!time.isValid() || time.isIndefinite()) return std::nullopt;
    if (time.isNegativeInfinity() || (time.isNumeric() && time.value < 0)) return CMTime::zero();
    if (duration.isNumeric() && (time.isPositiveInfinity() || time.seconds() > duration.seconds())) return duration;
    return time;
}

void AVPlayer::Core::onSeekDone(uint64_t seekId, bool finished) {
    change([&](DeferredEffects& fx) {
        auto it = std::find_if(seeks.begin(), seeks.end(), [&](const PendingSeek& s) { return s.id == seekId; });
        // A missing id was already completed with false by cancelPendingSeeks.
        if (it == seeks.end()) return;  // cancelled
        if (it->completion) fx.add([c = std::move(it->completion), finished] { c(finished); });
        seeks.erase(it);
        timingChanged(fx, true);
    });
}

void AVPlayer::Core::cancelPendingSeeks(const AVPlayerItem* item) {
    change([&](DeferredEffects& fx) {
        // Matches by item address. Each removed seek completes with false in the normal report
        // order.
        std::erase_if(seeks, [&](PendingSeek& s) {
            if (s.item != item) return false;
            if (s.completion) fx.add([c = std::move(s.completion)] { c(false); });
            return true;
        });
    });
}

CMTime AVPlayer::Core::currentTime() const {
    std::lock_guard lock(mutex);
    const auto& item = currentLocked();
    if (!item) return CMTime::invalid();
    CMTime t = openId != 0 ? renderer->currentTime() : CMTime::invalid();
    // Falls back to the item's leftAtTime when no item is open, the item failed, or the renderer
    // has no valid position yet.
    return t.isValid() ? t : item->leftAtTime();
}

std::optional<CMTime> AVPlayer::Core::currentTimeOf(const AVPlayerItem* item) const {
    std::lock_guard lock(mutex);
    // Gives none unless item is the current one and is open with a valid renderer position.
    if (currentLocked().get() != item || openId == 0) return std::nullopt;
    CMTime t = renderer->currentTime();
    if (!t.isValid()) return std::nullopt;
    return t;
}

void AVPlayer::Core::itemSettingsChanged(const AVPlayerItem* item) {
    // A plain lock rather than change(), so nothing is reported. The settings go straight to the
    // renderer.
    std::lock_guard lock(mutex);
    if (preparedItem.get() == item) {
        // Prepared with the old settings: prepare it again.
        preparedItem.reset();
        // With preparedItem cleared, syncNextLocked sees a change and prepares the item again
        // under a fresh id.
        syncNextLocked();
        return;
    }
    if (currentLocked().get() != item || openId == 0 || currentFailed) return;
    renderer->setPitchAlgorithm(item->audioTimePitchAlgorithm());
    renderer->setPreferredForwardBufferDuration(item->preferredForwardBufferDuration());
    auto mix = item->audioMix();
    renderer->setAudioTap(mix ? mix->audioTapForTrack(1) : nullptr);
}

AVPlayerTimeObservers::Timing AVPlayer::Core::timing() const {
    std::lock_guard lock(mutex);
    AVPlayerTimeObservers::Timing t;
    // Time advances only while playing at a nonzero rate and not at the item's end.
    t.advancing = timeControl == AVPlayerTimeControlStatus::Playing && rate != 0 && !atEnd;
    t.rate = rate;
    t.position = currentLocked() && openId != 0 ? renderer->currentTime() : CMTime::invalid();
    return t;
}

// ---- renderer reports ----

void AVPlayer::Core::onReady(RenderItemId id, CMTime duration, std::vector<CMTimeRange> seekable) {
    change([&](DeferredEffects& fx) {
        // Stale reports are ignored. markReady runs even when the item was already ready, so its
        // duration and seekable ranges are refreshed. The player's status becomes ready and its
        // error is cleared.
        if (!isCurrentReport(id)) return;
        auto item = currentLocked();
        currentReady = true;
        bool changed = item->status() != AVPlayerItemStatus::ReadyToPlay;
        fx.add([item, duration, seekable = std::move(seekable)]() mutable {
            item->markReady(duration, std::move(seekable));
        });
        if (changed) emit(fx, "currentItem.status", static_cast<int>(AVPlayerItemStatus::ReadyToPlay));
        setStatusLocked(AVPlayerStatus::ReadyToPlay, std::nullopt, fx);
        refreshControlLocked(fx);
    });
}

void AVPlayer::Core::onFailed(RenderItemId id, NSError err) { failCurrent(id, std::move(err), false); }

void AVPlayer::Core::onFailedToPlayToEnd(RenderItemId id, NSError err) { failCurrent(id, std::move(err), true); }

// midStream separates a playback failure, which posts the notification and leaves the player's
// status, from an open failure, which also fails the player. currentItem.status is reported in
// both cases, even when the item had already failed.
void AVPlayer::Core::failCurrent(RenderItemId id, NSError err, bool midStream) {
    change([&](DeferredEffects& fx) {
        if (!isCurrentReport(id)) return;
        auto item = currentLocked();
        currentFailed = true;
        fx.add([item, err] { item->markFailed(err); });
        emit(fx, "currentItem.status", static_cast<int>(AVPlayerItemStatus::Failed));
        if (midStream) {
            // The player itself stays usable; the item says why it stopped.
            fx.add([item, err] {
                foundation::NotificationCenter::defaultCenter().post(
                    AVPlayerItemFailedToPlayToEndTimeNotification, item,
                    foundation::Dictionary{{AVPlayerItemFailedToPlayToEndTimeErrorKey, errorValue(err)}});
            });
        } else {
            setStatusLocked(AVPlayerStatus::Failed, err, fx);
        }
        refreshControlLocked(fx);
    });
}

void AVPlayer::Core::onDuration(RenderItemId id, CMTime duration) {
    change([&](DeferredEffects& fx) {
        if (!isCurrentReport(id)) return;
        // The item's duration is updated in report order, outside the lock.
        fx.add([item = currentLocked(), duration] { item->setDuration(duration); });
    });
}

void AVPlayer::Core::onSeekable(RenderItemId id, std::vector<CMTimeRange> seekable) {
    change([&](DeferredEffects& fx) {
        if (!isCurrentReport(id)) return;
        fx.add([item = currentLocked(), seekable = std::move(seekable)]() mutable {
            item->setSeekableTimeRanges(std::move(seekable));
        });
    });
}

// Buffer state reaches the item as one call, so its four values change together.
void AVPlayer::Core::onBuffer(RenderItemId id, BufferReport report) {
    change([&](DeferredEffects& fx) {
        if (!isCurrentReport(id)) return;
        fx.add([item = currentLocked(), report = std::move(report)]() mutable {
            item->setBuffer(report.likelyToKeepUp, report.bufferEmpty, report.bufferFull,
                            std::move(report.loadedTimeRanges));
        });
    });
}

void AVPlayer::Core::onPlayback(RenderItemId id, RenderPlayback playback, RenderWaitReason reason) {
    change([&](DeferredEffects& fx) {
        if (!isCurrentReport(id)) return;
        // The renderer's latest state is stored and only read back through refreshControlLocked.
        renderPlayback = playback;
        renderReason = reason;
        refreshControlLocked(fx);
    });
}

void AVPlayer::Core::onStalled(RenderItemId id) {
    change([&](DeferredEffects& fx) {
        if (!isCurrentReport(id)) return;
        fx.add([item = currentLocked()] {
            foundation::NotificationCenter::defaultCenter().post(AVPlayerItemPlaybackStalledNotification, item);
        });
    });
}

void AVPlayer::Core::onReachedEnd(RenderItemId id) {
    change([&](DeferredEffects& fx) {
        // atEnd drops repeated end reports until a seek or a new item clears it.
        if (!isCurrentReport(id) || atEnd) return;
        auto ended = currentLocked();
        // The end position is read before the action, because Advance reopens the renderer on the
        // next item.
        CMTime endTime = renderer->currentTime();
        atEnd = true;
        switch (actionAtItemEnd) {
            // Pause drops the rate to zero. Advance leaves the item at endTime and opens the next.
            // None keeps the rate while atEnd holds the time control at paused.
            case AVPlayerActionAtItemEnd::Pause: setRateLocked(0, fx); break;
            case AVPlayerActionAtItemEnd::Advance: advanceLocked(endTime, fx); break;
            case AVPlayerActionAtItemEnd::None: break;
        }
        refreshControlLocked(fx);
        timingChanged(fx, false);
        // After the action, so a handler that seeks back and plays again
        // is not undone by it.
        fx.add([ended] {
            foundation::NotificationCenter::defaultCenter().post(AVPlayerItemDidPlayToEndTimeNotification, ended);
        });
    });
}

void AVPlayer::Core::onTimedMetadata(RenderItemId id, std::vector<AVMetadataItem> items) {
    change([&](DeferredEffects& fx) {
        if (!isCurrentReport(id)) return;
        // The renderer's position is read under the lock, when the report arrives, not when the
        // item delivers it.
        fx.add([item = currentLocked(), items = std::move(items), time = renderer->currentTime()] {
            item->deliverTimedMetadata(items, time);
        });
    });
}

}  // namespace platform
