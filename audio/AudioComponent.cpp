/*
 * Implements the shared base of registry-held audio objects and the player wrapper built on it.
 * AudioComponent fixes an id at construction and guards a weak back reference to its registry with
 * a mutex, so release can reach the registry without keeping it alive. PlayerComponent holds a
 * replaceable system player behind its own mutex. Every accessor first takes a snapshot through
 * systemPlayer, then calls the player outside the lock, and most answer fixed defaults when there
 * is no player or item. observeCurrentItem links key-value subscriptions back to the owner through
 * weak pointers.
 */
#include "audio/AudioComponent.h"

#include "audio/AudioComponentRegistry.h"
#include "audio/AudioExceptions.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioPlaylist.h"
#include "audio/AudioRecorder.h"
#include "audio/AudioStream.h"
#include "foundation/Uuid.h"

namespace audio {

// An empty id is replaced by a fresh UUID string, so components created without an id still get
// their own registry keys.
AudioComponent::AudioComponent(std::string id) : id_(id.empty() ? foundation::newUuidString() : std::move(id)) {}

std::shared_ptr<AudioComponentRegistry> AudioComponent::owningRegistry() const {
    std::lock_guard lock(mutex_);
    // lock() answers null once the registry is gone or after setOwningRegistry({}), which
    // removeAll does, so callers must check the result.
    return owningRegistry_.lock();
}

void AudioComponent::setOwningRegistry(std::weak_ptr<AudioComponentRegistry> registry) {
    std::lock_guard lock(mutex_);
    owningRegistry_ = std::move(registry);
}

void AudioComponent::sharedObjectWillRelease() {
    // A strong reference is taken first so the registry stays alive through removeFrom. A
    // component whose back reference removeAll cleared does nothing here.
    if (auto registry = owningRegistry()) removeFrom(*registry);
}

// ---- PlayerComponent ----

PlayerComponent::PlayerComponent(std::shared_ptr<platform::AVPlayer> player, std::string id)
    : AudioComponent(std::move(id)), player_(std::move(player)) {}

std::shared_ptr<platform::AVPlayer> PlayerComponent::systemPlayer() const {
    // The shared_ptr is copied under the lock, so a caller keeps a usable player even if
    // setSystemPlayer swaps it at the same time.
    std::lock_guard lock(playerMutex_);
    return player_;
}

bool PlayerComponent::isMuted() const {
    auto player = systemPlayer();
    return player && player->isMuted();
}

void PlayerComponent::setMuted(bool muted) {
    if (auto player = systemPlayer()) player->setMuted(muted);
}

void PlayerComponent::setSystemPlayer(std::shared_ptr<platform::AVPlayer> player) {
    std::lock_guard lock(playerMutex_);
    player_ = std::move(player);
}

double PlayerComponent::currentTime() const {
    auto player = systemPlayer();
    auto item = player ? player->currentItem() : nullptr;
    // An indefinite time, whose seconds are NaN, comes back as 0 through secondsOrZero.
    return item ? secondsOrZero(item->currentTime()) : 0.0;
}

double PlayerComponent::duration() const {
    auto player = systemPlayer();
    auto item = player ? player->currentItem() : nullptr;
    return item ? secondsOrZero(item->duration()) : 0.0;
}

bool PlayerComponent::isLoaded() const {
    auto player = systemPlayer();
    auto item = player ? player->currentItem() : nullptr;
    return item && item->status() == platform::AVPlayerItemStatus::ReadyToPlay;
}

bool PlayerComponent::isBufferingNow() const {
    auto player = systemPlayer();
    // With no player this counts as buffering. Otherwise isBuffering decides, and it reports false
    // for a playing player.
    return !player || isBuffering(*player, isPlaying());
}

float PlayerComponent::rateWhilePlayingOr(float storedRate) const {
    auto player = systemPlayer();
    // The live rate is answered only while actually playing. A paused player reports rate 0, so
    // the caller's stored rate is returned instead.
    if (player && player->timeControlStatus() == platform::AVPlayerTimeControlStatus::Playing) return player->rate();
    return storedRate;
}

std::optional<platform::CMTime> PlayerComponent::periodicInterval(double millis) {
    // The timescale is nanoseconds, so 500 ms becomes value 500000000 over 1000000000. Zero,
    // negative or NaN millis give a non-positive or non-numeric time, and the result is nullopt.
    const auto interval = platform::CMTime::makeWithSeconds(millis / 1000.0, 1000000000);
    if (!interval.isNumeric() || interval.value <= 0) return std::nullopt;
    return interval;
}

std::vector<KeyValueSubscription> PlayerComponent::observeCurrentItem(const std::shared_ptr<platform::AVPlayer>& player,
                                                                      std::weak_ptr<PlayerComponent> owner) {
    std::vector<KeyValueSubscription> subscriptions;
    // Both subscriptions hold only a weak owner, so the observed player does not keep the
    // component alive, and callbacks that arrive after the owner is gone are dropped.
    subscriptions.emplace_back(player, "currentItem.status", [owner](const foundation::Value& status) {
        if (auto o = owner.lock()) o->onCurrentItemStatus(status);
    });
    subscriptions.emplace_back(player, "currentItem", [owner](const foundation::Value&) {
        if (auto o = owner.lock()) o->onCurrentItemChanged();
    });
    // The caller must keep the returned subscriptions. AudioPlayer stores them in cancellables_
    // and destroys them in teardownPlayer.
    return subscriptions;
}

bool PlayerComponent::isPlaying() const {
    auto player = systemPlayer();
    return player && player->timeControlStatus() == platform::AVPlayerTimeControlStatus::Playing;
}

bool PlayerComponent::isWaitingToPlay() const {
    auto player = systemPlayer();
    return player && player->timeControlStatus() == platform::AVPlayerTimeControlStatus::WaitingToPlayAtSpecifiedRate;
}

float PlayerComponent::volume() const {
    auto player = systemPlayer();
    // With no player the volume reads as full (1.0).
    return player ? player->volume() : 1.0f;
}

void PlayerComponent::setVolume(float volume) {
    if (auto player = systemPlayer()) player->setVolume(volume);
}

void PlayerComponent::pause() {
    // Without a player this does nothing.
    if (auto player = systemPlayer()) player->pause();
}

void PlayerComponent::resumePlayback() {
    if (auto player = systemPlayer()) player->play();
}

}  // namespace audio
