/*
 * Implements the player as a thin front over a shared Core. The Core holds the queue, rate,
 * volume, status and observers under its mutex. Getters lock the core and copy one field. Setters
 * that affect playback update the field and forward it to the renderer inside the same lock, so
 * the field and the renderer cannot be seen out of step. create builds the player first and then
 * passes its shared pointer to the core's start, so the core starts only once the player is owned
 * by a shared pointer.
 */
#include "platform/AVPlayer.h"

#include "platform/AVPlayerCore.h"

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"

namespace platform {

// The core keeps a reference to this player and the action taken at the end of an item.
AVPlayer::AVPlayer(AVPlayerActionAtItemEnd defaultAction, std::vector<std::shared_ptr<AVPlayerItem>>)
    : core_(std::make_shared<Core>(*this, defaultAction)) {}

AVPlayer::~AVPlayer() = default;

std::shared_ptr<AVPlayer> AVPlayer::create() { return create(nullptr); }

// A null item gives an empty queue. Players made here always begin with Pause as the end-of-item
// action.
std::shared_ptr<AVPlayer> AVPlayer::create(std::shared_ptr<AVPlayerItem> item) {
    auto player = std::shared_ptr<AVPlayer>(new AVPlayer(AVPlayerActionAtItemEnd::Pause, {}));
    std::vector<std::shared_ptr<AVPlayerItem>> items;
    if (item) items.push_back(std::move(item));
    player->core_->start(player, std::move(items));
    return player;
}

std::shared_ptr<AVPlayerItem> AVPlayer::currentItem() const { return core_->currentItem(); }

void AVPlayer::replaceCurrentItemWithPlayerItem(std::shared_ptr<AVPlayerItem> item) {
    core_->replaceCurrentItem(std::move(item));
}

AVPlayerActionAtItemEnd AVPlayer::actionAtItemEnd() const {
    std::lock_guard lock(core_->mutex);
    return core_->actionAtItemEnd;
}

void AVPlayer::setActionAtItemEnd(AVPlayerActionAtItemEnd action) {
    std::lock_guard lock(core_->mutex);
    core_->actionAtItemEnd = action;
    // Runs while the lock is still held, so the new action and its effect on the queue are applied
    // together.
    core_->syncNextLocked();
}

float AVPlayer::rate() const {
    std::lock_guard lock(core_->mutex);
    return core_->rate;
}

void AVPlayer::setRate(float rate) { core_->setRate(rate); }

// Plays at once at the rate; the renderer still waits for data it lacks.
void AVPlayer::playImmediatelyAtRate(float rate) { core_->setRate(rate); }

float AVPlayer::volume() const {
    std::lock_guard lock(core_->mutex);
    return core_->volume;
}

void AVPlayer::setVolume(float volume) {
    // NaN is logged and dropped because clamp cannot place it in range. Other values are clamped,
    // so 1.5 becomes 1.0 and -0.2 becomes 0.
    if (std::isnan(volume)) {
        foundation::systemLog(foundation::LogLevel::Warning, "AVPlayer", "volume NaN ignored");
        return;
    }
    volume = std::clamp(volume, 0.0f, 1.0f);
    std::lock_guard lock(core_->mutex);
    core_->volume = volume;
    core_->renderer->setVolume(volume);
}

bool AVPlayer::isMuted() const {
    std::lock_guard lock(core_->mutex);
    return core_->muted;
}

void AVPlayer::setMuted(bool muted) {
    std::lock_guard lock(core_->mutex);
    core_->muted = muted;
    core_->renderer->setMuted(muted);
}

bool AVPlayer::automaticallyWaitsToMinimizeStalling() const {
    std::lock_guard lock(core_->mutex);
    return core_->automaticallyWaits;
}

void AVPlayer::setAutomaticallyWaitsToMinimizeStalling(bool wait) {
    std::lock_guard lock(core_->mutex);
    core_->automaticallyWaits = wait;
    core_->renderer->setAutomaticallyWaitsToMinimizeStalling(wait);
}

bool AVPlayer::allowsExternalPlayback() const {
    std::lock_guard lock(core_->mutex);
    return core_->allowsExternalPlayback;
}

void AVPlayer::setAllowsExternalPlayback(bool allow) {
    std::lock_guard lock(core_->mutex);
    core_->allowsExternalPlayback = allow;
}

AVPlayerStatus AVPlayer::status() const {
    std::lock_guard lock(core_->mutex);
    return core_->status;
}

std::optional<NSError> AVPlayer::error() const {
    std::lock_guard lock(core_->mutex);
    return core_->error;
}

AVPlayerTimeControlStatus AVPlayer::timeControlStatus() const {
    std::lock_guard lock(core_->mutex);
    return core_->timeControl;
}

std::optional<std::string> AVPlayer::reasonForWaitingToPlay() const {
    std::lock_guard lock(core_->mutex);
    return core_->waitReason;
}

CMTime AVPlayer::currentTime() const { return core_->currentTime(); }

void AVPlayer::seekToTime(CMTime time, AVSeekCompletion completion) {
    // The default tolerance lets the backend land where it can seek quickly.
    core_->seek(time, CMTime::positiveInfinity(), CMTime::positiveInfinity(), std::move(completion));
}

void AVPlayer::seekToTime(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter, AVSeekCompletion completion) {
    core_->seek(time, toleranceBefore, toleranceAfter, std::move(completion));
}

AVTimeObserverToken AVPlayer::addPeriodicTimeObserverForInterval(CMTime interval, foundation::DispatchQueuePtr queue,
                                                                 std::function<void(CMTime)> block) {
    // Observers live in the core, and the returned token is what removeTimeObserver needs.
    return core_->observers->addPeriodic(interval, std::move(queue), std::move(block));
}

AVTimeObserverToken AVPlayer::addBoundaryTimeObserverForTimes(const std::vector<CMTime>& times,
                                                              foundation::DispatchQueuePtr queue,
                                                              std::function<void()> block) {
    return core_->observers->addBoundary(times, std::move(queue), std::move(block));
}

void AVPlayer::removeTimeObserver(const AVTimeObserverToken& token) { core_->observers->remove(token); }

// Answers key-path lookups from a single locked read of the core. The current item is the front of
// the queue. Enums come back as int and the rate as double. An absent wait reason, an empty queue
// or an unknown key path gives an empty Value; for example, "currentItem.status" with no item
// gives an empty Value.
foundation::Value AVPlayer::valueForKey(const std::string& keyPath) const {
    std::lock_guard lock(core_->mutex);
    const auto& c = *core_;
    auto item = c.queue.empty() ? nullptr : c.queue.front();
    if (keyPath == "status") return static_cast<int>(c.status);
    if (keyPath == "timeControlStatus") return static_cast<int>(c.timeControl);
    if (keyPath == "rate") return static_cast<double>(c.rate);
    if (keyPath == "reasonForWaitingToPlay")
        return c.waitReason ? foundation::Value(*c.waitReason) : foundation::Value();
    if (keyPath == "currentItem") return item ? foundation::Value(item) : foundation::Value();
    if (keyPath == "currentItem.status") {
        return item ? foundation::Value(static_cast<int>(item->status())) : foundation::Value();
    }
    return {};
}

}  // namespace platform
