#include "audio/AudioComponent.h"

#include "audio/AudioComponentRegistry.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioPlaylist.h"
#include "audio/AudioRecorder.h"
#include "audio/AudioStream.h"
#include "audio/AudioExceptions.h"
#include "foundation/Uuid.h"

namespace audio {

AudioComponent::AudioComponent(std::string id) : id_(id.empty() ? foundation::newUuidString() : std::move(id)) {}

std::shared_ptr<AudioComponentRegistry> AudioComponent::owningRegistry() const {
    std::lock_guard lock(mutex_);
    return owningRegistry_.lock();
}

void AudioComponent::setOwningRegistry(std::weak_ptr<AudioComponentRegistry> registry) {
    std::lock_guard lock(mutex_);
    owningRegistry_ = std::move(registry);
}

void AudioComponent::sharedObjectWillRelease() {
    if (auto registry = owningRegistry()) removeFrom(*registry);
}

// ---- PlayerComponent, AudioPlayer, AudioPlaylist ----

PlayerComponent::PlayerComponent(std::shared_ptr<platform::AVPlayer> player, std::string id)
    : AudioComponent(std::move(id)), player_(std::move(player)) {}

std::shared_ptr<platform::AVPlayer> PlayerComponent::systemPlayer() const {
    std::lock_guard lock(playerMutex_);
    return player_;
}

void PlayerComponent::setSystemPlayer(std::shared_ptr<platform::AVPlayer> player) {
    std::lock_guard lock(playerMutex_);
    player_ = std::move(player);
}

bool PlayerComponent::isPlaying() const {
    auto player = systemPlayer();
    return player && player->timeControlStatus() == platform::AVPlayerTimeControlStatus::Playing;
}

float PlayerComponent::volume() const {
    auto player = systemPlayer();
    return player ? player->volume() : 1.0f;
}

void PlayerComponent::setVolume(float volume) {
    if (auto player = systemPlayer()) player->setVolume(volume);
}

void PlayerComponent::pause() {
    if (auto player = systemPlayer()) player->pause();
}

void PlayerComponent::resumePlayback() {
    if (auto player = systemPlayer()) player->play();
}

AudioPlayer::AudioPlayer(std::shared_ptr<platform::AVPlayer> player, std::string id)
    : PlayerComponent(std::move(player), std::move(id)) {}

void AudioPlayer::removeFrom(AudioComponentRegistry& registry) { registry.remove(*this); }

AudioPlaylist::AudioPlaylist(std::shared_ptr<platform::AVQueuePlayer> player, std::string id)
    : PlayerComponent(std::move(player), std::move(id)) {}

void AudioPlaylist::resumePlayback() {
    if (auto player = systemPlayer()) player->playImmediatelyAtRate(rate_.load());
}

void AudioPlaylist::removeFrom(AudioComponentRegistry& registry) { registry.remove(*this); }

}  // namespace audio
