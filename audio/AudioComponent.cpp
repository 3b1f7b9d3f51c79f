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

// ---- AudioPlayer ----

AudioPlayer::AudioPlayer(std::shared_ptr<platform::AVPlayer> player, std::string id)
    : AudioComponent(std::move(id)), player_(std::move(player)) {}

std::shared_ptr<platform::AVPlayer> AudioPlayer::systemPlayer() const {
    std::lock_guard lock(playerMutex_);
    return player_;
}

bool AudioPlayer::isPlaying() const {
    auto player = systemPlayer();
    return player && player->timeControlStatus() == platform::AVPlayerTimeControlStatus::Playing;
}

float AudioPlayer::volume() const {
    auto player = systemPlayer();
    return player ? player->volume() : 1.0f;
}

void AudioPlayer::setVolume(float volume) {
    if (auto player = systemPlayer()) player->setVolume(volume);
}

void AudioPlayer::pause() {
    if (auto player = systemPlayer()) player->pause();
}

void AudioPlayer::resumePlayback() {
    if (auto player = systemPlayer()) player->play();
}

void AudioPlayer::removeFrom(AudioComponentRegistry& registry) { registry.remove(*this); }

// ---- AudioPlaylist ----

AudioPlaylist::AudioPlaylist(std::shared_ptr<platform::AVQueuePlayer> player, std::string id)
    : AudioComponent(std::move(id)), player_(std::move(player)) {}

bool AudioPlaylist::isPlaying() const {
    return player_ && player_->timeControlStatus() == platform::AVPlayerTimeControlStatus::Playing;
}

float AudioPlaylist::volume() const { return player_ ? player_->volume() : 1.0f; }

void AudioPlaylist::setVolume(float volume) {
    if (player_) player_->setVolume(volume);
}

void AudioPlaylist::pause() {
    if (player_) player_->pause();
}

void AudioPlaylist::resumePlayback() {
    if (player_) player_->playImmediatelyAtRate(rate_.load());
}

void AudioPlaylist::removeFrom(AudioComponentRegistry& registry) { registry.remove(*this); }

// ---- AudioRecorder ----

AudioRecorder::AudioRecorder(std::string id) : AudioComponent(std::move(id)) {}

RecordingState AudioRecorder::currentState() const {
    std::lock_guard lock(stateMutex_);
    return state_;
}

void AudioRecorder::setState(RecordingState state) {
    std::lock_guard lock(stateMutex_);
    state_ = state;
}

bool AudioRecorder::isRecording() const { return currentState() == RecordingState::recording; }

void AudioRecorder::stopSystemRecorder() {
    std::lock_guard lock(stateMutex_);
    if (state_ == RecordingState::recording || state_ == RecordingState::paused) state_ = RecordingState::stopped;
}

void AudioRecorder::startRecording() {
    if (!allowsRecording) throw RecordingDisabledException();
    std::lock_guard lock(stateMutex_);
    if (state_ == RecordingState::paused || state_ == RecordingState::prepared) state_ = RecordingState::recording;
}

void AudioRecorder::pauseRecording() {
    std::lock_guard lock(stateMutex_);
    if (state_ == RecordingState::recording) state_ = RecordingState::paused;
}

void AudioRecorder::removeFrom(AudioComponentRegistry& registry) { registry.remove(*this); }

// ---- AudioStream ----

AudioStream::AudioStream(std::string id) : AudioComponent(std::move(id)) {}

void AudioStream::removeFrom(AudioComponentRegistry& registry) { registry.remove(*this); }

}  // namespace audio
