// AudioPlayer: what it reads from the system player (computed values and
// the status dictionary), its sampling tap and its lock-screen functions.
#include <cmath>

#include "audio/AudioPlayer.h"
#include "audio/AudioTapProcessor.h"
#include "audio/MediaController.h"

namespace audio {

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
using namespace platform;

// Zero until the system player reports ReadyToPlay, so a player that is still loading or has
// failed reports no length instead of whatever duration() holds.
double AudioPlayer::readyDuration() const {
    auto player = systemPlayer();
    return player && player->status() == AVPlayerStatus::ReadyToPlay ? duration() : 0.0;
}

// A source counts as live when its current item's duration is indefinite; with no player or no
// current item it is not live.
bool AudioPlayer::isLive() const {
    auto player = systemPlayer();
    auto item = player ? player->currentItem() : nullptr;
    return item && item->duration().isIndefinite();
}

// Seconds from the date the current item is playing to now, so playback 30 seconds behind that
// date gives about 30. It is empty when there is no player, no item or no date.
std::optional<double> AudioPlayer::currentOffsetFromLive() const {
    auto player = systemPlayer();
    auto item = player ? player->currentItem() : nullptr;
    auto date = item ? item->currentDate() : std::nullopt;
    if (!date) return std::nullopt;
    return foundation::Date::now().secondsSince1970 - date->secondsSince1970;
}

// With no system player the player counts as paused; otherwise only a rate of exactly zero does.
bool AudioPlayer::isPaused() const {
    auto player = systemPlayer();
    return !player || player->rate() == 0.0f;
}

float AudioPlayer::playbackRate() const { return rateWhilePlayingOr(currentRate_.load()); }

std::optional<Metadata> AudioPlayer::metadata() const {
    // Returned as a copy taken under mutex_, which every metadata writer in this file also holds.
    std::lock_guard lock(mutex_);
    return metadata_;
}

// Builds the full status from the live system player. A missing player reads as paused, status
// Unknown, not muted and buffering. "didJustFinish" is always false and "error" always null here,
// so callers that need other values pass them in the partial to updateStatus.
Dictionary AudioPlayer::currentStatus() const {
    auto player = systemPlayer();
    const auto control = player ? player->timeControlStatus() : AVPlayerTimeControlStatus::Paused;
    const bool playing = control == AVPlayerTimeControlStatus::Playing;
    const auto status = player ? player->status() : AVPlayerStatus::Unknown;
    // Each known time-control value maps to its own name, and any other value gives "unknown".
    const char* controlText = control == AVPlayerTimeControlStatus::Playing ? "playing"
                              : control == AVPlayerTimeControlStatus::WaitingToPlayAtSpecifiedRate
                                  ? "waitingToPlayAtSpecifiedRate"
                              : control == AVPlayerTimeControlStatus::Paused ? "paused"
                                                                             : "unknown";
    // Read once so the key holds null when there is no offset.
    auto offset = currentOffsetFromLive();
    return Dictionary{
        {"id", id()},
        {"currentTime", currentTime()},
        {"playbackState", status == AVPlayerStatus::ReadyToPlay ? "readyToPlay"
                          : status == AVPlayerStatus::Failed    ? "failed"
                                                                : "unknown"},
        {"timeControlStatus", controlText},
        {"reasonForWaitingToPlay",
         reasonForWaitingToPlayString(player ? player->reasonForWaitingToPlay() : std::nullopt)},
        {"mute", player && player->isMuted()},
        {"duration", status == AVPlayerStatus::ReadyToPlay ? duration() : 0.0},
        {"playing", playing},
        {"loop", isLooping_.load()},
        {"didJustFinish", false},
        {"isLoaded", isLoaded()},
        {"playbackRate", playing && player ? player->rate() : currentRate_.load()},
        {"shouldCorrectPitch", shouldCorrectPitch_.load()},
        {"isBuffering", !player || isBuffering(*player, playing)},
        {"isLive", isLive()},
        {"currentOffsetFromLive", offset ? Value(*offset) : Value()},
        {"error", Value()},
    };
}

void AudioPlayer::updateStatus(const Dictionary& partial) {
    // The partial is laid over the computed status key by key, so {"didJustFinish": true} replaces
    // the default false and every other key stays live. The now-playing info is refreshed only
    // while this player holds the lock screen.
    Dictionary status = currentStatus();
    for (const auto& [key, value] : partial) status[key] = value;
    emit("playbackStatusUpdate", Value(std::move(status)));
    if (activeForLockScreen_) MediaController::shared()->updateNowPlayingInfo(self());
}

// ---- sampling ----

void AudioPlayer::uninstallSamplingTap() {
    // tapMutex_ is held for the whole removal, and installTap takes it too, so an install cannot
    // slip in between clearing the flag and uninstalling.
    std::lock_guard tapLock(tapMutex_);
    tapInstalled_ = false;
    std::shared_ptr<AudioTapProcessor> processor;
    {
        std::lock_guard lock(mutex_);
        // The processor is copied under mutex_ and used after the lock is released, so its calls
        // run without mutex_ held.
        processor = audioProcessor_;
    }
    if (processor) {
        processor->uninstallTap();
        // Dropping the callback after uninstalling stops any further sample buffers from reaching
        // this player.
        processor->setSampleBufferCallback(nullptr);
    }
}

void AudioPlayer::setSamplingEnabled(bool enabled) {
    // exchange stores the new value and returns the old one, so a call that repeats the current
    // setting does nothing.
    if (samplingEnabled_.exchange(enabled) == enabled) return;
    if (!enabled) {
        uninstallSamplingTap();
        // Disabling also drops a pending install, so a later load does not put the tap back.
        shouldInstallAudioTap_ = false;
        return;
    }
    // Before the player is loaded, the request is only flagged in shouldInstallAudioTap_.
    if (isLoaded()) {
        installTap();
    } else {
        shouldInstallAudioTap_ = true;
    }
}

void AudioPlayer::installTap() {
    std::lock_guard tapLock(tapMutex_);
    auto player = systemPlayer();
    auto item = player ? player->currentItem() : nullptr;
    // An item that is missing or not ReadyToPlay cannot take a tap yet, so the request stays
    // flagged.
    if (!item || item->status() != AVPlayerItemStatus::ReadyToPlay) {
        shouldInstallAudioTap_ = true;
        return;
    }
    std::shared_ptr<AudioTapProcessor> old;
    {
        std::lock_guard lock(mutex_);
        old = audioProcessor_;
    }
    // A tap on an item that is no longer current (a loop's earlier pass)
    // samples nothing: it is replaced.
    if (old && old->isTapInstalledOn(item)) {
        tapInstalled_ = true;
        return;
    }
    // The stale processor is invalidated before its replacement is built.
    if (old) old->invalidate();
    auto processor = std::make_shared<AudioTapProcessor>(player);
    // The callback holds only a weak reference, so the tap does not keep the player alive and
    // stops emitting once the player is gone.
    std::weak_ptr<AudioPlayer> weak = self();
    // Runs on the audio thread: builds the event and hands it to the SDK,
    // which delivers it on the JavaScript thread.
    processor->setSampleBufferCallback([weak](const std::vector<std::vector<float>>& channels, double timestamp) {
        auto s = weak.lock();
        // samplingEnabled_ is checked again because sampling can be turned off while a buffer is
        // still in flight.
        if (!s || !s->samplingEnabled_) return;
        Array list;
        list.reserve(channels.size());
        for (const auto& samples : channels) {
            Array frames(samples.begin(), samples.end());
            // Each channel becomes {"frames": [samples]}, in channel order.
            list.push_back(Value(Dictionary{{"frames", Value(std::move(frames))}}));
        }
        s->emit("audioSampleUpdate", Value(Dictionary{{"channels", Value(std::move(list))}, {"timestamp", timestamp}}));
    });
    // The processor is stored even when installation fails, and tapInstalled_ records whether it
    // took.
    const bool installed = processor->installTap();
    {
        std::lock_guard lock(mutex_);
        audioProcessor_ = processor;
    }
    tapInstalled_ = installed;
}

// ---- lock screen ----

void AudioPlayer::setActiveForLockScreen(bool active, std::optional<Metadata> metadata,
                                         std::optional<LockScreenOptions> options) {
    {
        std::lock_guard lock(mutex_);
        // The metadata is stored even when the player is being deactivated.
        metadata_ = std::move(metadata);
    }
    activeForLockScreen_ = active;
    if (active) {
        MediaController::shared()->setActivePlayer(self(), options);
    } else {
        MediaController::shared()->setActivePlayer(nullptr, std::nullopt);
    }
}

void AudioPlayer::updateLockScreenMetadata(std::optional<Metadata> metadata) {
    // This does nothing unless this player holds the lock screen, and then the metadata is not
    // stored either.
    if (!activeForLockScreen_) return;
    {
        std::lock_guard lock(mutex_);
        metadata_ = std::move(metadata);
    }
    MediaController::shared()->updateNowPlayingInfo(self());
}

void AudioPlayer::clearLockScreenControls() {
    // Only the player that holds the lock screen clears it, so clearing an inactive player leaves
    // another player's controls alone.
    if (!activeForLockScreen_) return;
    {
        std::lock_guard lock(mutex_);
        metadata_.reset();
    }
    activeForLockScreen_ = false;
    MediaController::shared()->setActivePlayer(nullptr, std::nullopt);
}

}  // namespace audio
