/*
 * Keeps one boundary observer and one periodic observer registered on a weakly held player,
 * holding their tokens so that each can be removed from the player it was added to. Registering,
 * changing the player and destruction all remove the old observer before it is dropped. The blocks
 * capture the observer weakly and reach the delegate only through delegate().
 */
#include "engine/AVPlayerTimeObserver.h"

namespace engine {

// If the player has already expired, removeLocked skips both tokens, since there is no player left
// to remove them from.
AVPlayerTimeObserver::~AVPlayerTimeObserver() {
    std::lock_guard lock(mutex_);
    auto player = player_.lock();
    removeLocked(player, periodicTimeObserverToken_);
    removeLocked(player, boundaryTimeStartObserverToken_);
}

// Does nothing on a null player or a null token. Clearing the token afterwards makes a repeated
// removal a no-op and makes hasBoundaryObserver and hasPeriodicObserver return false.
void AVPlayerTimeObserver::removeLocked(const std::shared_ptr<platform::AVPlayer>& player,
                                        platform::AVTimeObserverToken& token) {
    if (!player || !token) return;
    player->removeTimeObserver(token);
    token = nullptr;
}

void AVPlayerTimeObserver::setDelegate(std::weak_ptr<AVPlayerTimeObserverDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<AVPlayerTimeObserverDelegate> AVPlayerTimeObserver::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

std::shared_ptr<platform::AVPlayer> AVPlayerTimeObserver::player() const {
    std::lock_guard lock(mutex_);
    return player_.lock();
}

void AVPlayerTimeObserver::setPlayer(const std::shared_ptr<platform::AVPlayer>& player) {
    std::lock_guard lock(mutex_);
    // The tokens belong to the previous player, so they must be removed from it before player_ is
    // overwritten.
    auto previous = player_.lock();
    removeLocked(previous, boundaryTimeStartObserverToken_);
    removeLocked(previous, periodicTimeObserverToken_);
    player_ = player;
}

platform::CMTime AVPlayerTimeObserver::periodicObserverTimeInterval() const {
    std::lock_guard lock(mutex_);
    return periodicInterval_;
}

void AVPlayerTimeObserver::setPeriodicObserverTimeInterval(platform::CMTime interval) {
    std::lock_guard lock(mutex_);
    // Only stores the value. An observer that is already registered keeps its old interval until
    // registerForPeriodicTimeEvents runs again.
    periodicInterval_ = interval;
}

void AVPlayerTimeObserver::registerForBoundaryTimeEvents() {
    std::lock_guard lock(mutex_);
    auto player = player_.lock();
    if (!player) return;
    removeLocked(player, boundaryTimeStartObserverToken_);
    // A weak capture means the block does not keep this object alive. Once it is destroyed, lock()
    // fails and the tick is dropped.
    std::weak_ptr<AVPlayerTimeObserver> weak = weak_from_this();
    boundaryTimeStartObserverToken_ = player->addBoundaryTimeObserverForTimes({startBoundaryTime()}, nullptr, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate()) delegate->audioDidStart();
    });
}

void AVPlayerTimeObserver::unregisterForBoundaryTimeEvents() {
    std::lock_guard lock(mutex_);
    removeLocked(player_.lock(), boundaryTimeStartObserverToken_);
}

void AVPlayerTimeObserver::registerForPeriodicTimeEvents() {
    std::lock_guard lock(mutex_);
    auto player = player_.lock();
    if (!player) return;
    removeLocked(player, periodicTimeObserverToken_);
    std::weak_ptr<AVPlayerTimeObserver> weak = weak_from_this();
    periodicTimeObserverToken_ =
        player->addPeriodicTimeObserverForInterval(periodicInterval_, nullptr, [weak](platform::CMTime time) {
            auto self = weak.lock();
            if (!self) return;
            if (auto delegate = self->delegate()) delegate->timeEvent(time);
        });
}

void AVPlayerTimeObserver::unregisterForPeriodicEvents() {
    std::lock_guard lock(mutex_);
    removeLocked(player_.lock(), periodicTimeObserverToken_);
}

bool AVPlayerTimeObserver::hasBoundaryObserver() const {
    std::lock_guard lock(mutex_);
    // The tokens are cleared only by removeLocked, so these stay true after the player expires.
    return boundaryTimeStartObserverToken_ != nullptr;
}

bool AVPlayerTimeObserver::hasPeriodicObserver() const {
    std::lock_guard lock(mutex_);
    return periodicTimeObserverToken_ != nullptr;
}

}  // namespace engine
