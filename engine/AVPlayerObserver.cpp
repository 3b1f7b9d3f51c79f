/*
 * Watches a player's status and timeControlStatus through key-value observation and hands each new
 * value, converted from an integer to the matching enum, to a weakly held delegate. setPlayer
 * stops observing the previous player but does not start on the new one, so startObserving has to
 * follow it. The callbacks hold this object only weakly, so a report that arrives after it is
 * destroyed is dropped.
 */
#include "engine/AVPlayerObserver.h"

namespace engine {

namespace {
constexpr const char* kStatus = "status";
constexpr const char* kTimeControlStatus = "timeControlStatus";
}  // namespace

AVPlayerObserver::~AVPlayerObserver() {
    std::lock_guard lock(mutex_);
    stopObservingLocked();
}

void AVPlayerObserver::setDelegate(std::weak_ptr<AVPlayerObserverDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<platform::AVPlayer> AVPlayerObserver::player() const {
    std::lock_guard lock(mutex_);
    return player_.lock();
}

void AVPlayerObserver::setPlayer(const std::shared_ptr<platform::AVPlayer>& player) {
    std::lock_guard lock(mutex_);
    stopObservingLocked();
    player_ = player;
}

bool AVPlayerObserver::isObserving() const {
    std::lock_guard lock(mutex_);
    return isObserving_;
}

void AVPlayerObserver::startObserving() {
    std::lock_guard lock(mutex_);
    auto player = player_.lock();
    // A second startObserving while already observing, or after the player is gone, does nothing,
    // so the two registrations are not added twice.
    if (isObserving_ || !player) return;
    isObserving_ = true;
    std::weak_ptr<AVPlayerObserver> weak = weak_from_this();
    auto callback = [weak](const std::string& keyPath, const foundation::Dictionary& change, void* context) {
        if (auto self = weak.lock()) self->observeValue(keyPath, change, context);
    };
    player->addObserver(kStatus, statusChangeOptions, callback, this, &context_);
    player->addObserver(kTimeControlStatus, timeControlStatusChangeOptions, callback, this, &context_);
}

void AVPlayerObserver::stopObserving() {
    std::lock_guard lock(mutex_);
    stopObservingLocked();
}

void AVPlayerObserver::stopObservingLocked() {
    auto player = player_.lock();
    if (!player || !isObserving_) return;
    player->removeObserver(this, kStatus, &context_);
    player->removeObserver(this, kTimeControlStatus, &context_);
    isObserving_ = false;
}

void AVPlayerObserver::observeValue(const std::string& keyPath, const foundation::Dictionary& change, void* context) {
    if (context != &context_) return;
    auto found = change.find(foundation::kKVOChangeNewKey);
    if (found == change.end()) return;
    // Only numeric new values go on; a missing new key or any other kind of value is dropped.
    auto value = found->second.isNumber() ? found->second.numberAsInteger() : std::nullopt;
    if (!value) return;
    std::shared_ptr<AVPlayerObserverDelegate> delegate;
    {
        // The lock is held only to read delegate_, so the delegate runs without the observer's
        // lock.
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
    }
    if (!delegate) return;
    // Key paths other than the two registered ones fall through without a delegate call.
    if (keyPath == kStatus) {
        delegate->playerStatusDidChange(platform::AVPlayerStatus(*value));
    } else if (keyPath == kTimeControlStatus) {
        delegate->playerDidChangeTimeControlStatus(platform::AVPlayerTimeControlStatus(*value));
    }
}

}  // namespace engine
