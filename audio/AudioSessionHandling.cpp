// The module's side of the shared audio session: the audio mode, the
// session notifications, pausing and resuming for the background, and the
// deferred deactivation.
#include "audio/AudioExceptions.h"
#include "audio/AudioModule.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioRecorder.h"
#include "audio/AudioStream.h"
#include "audio/AudioUtils.h"
#include "audio/Playable.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"

namespace audio {
namespace {

using platform::AVAudioSession;
using platform::AVAudioSessionCategoryOptions;

constexpr foundation::Duration kDeactivationDelay = foundation::milliseconds(100);

// An unsigned integer under key, or none (absent, or of another type).
std::optional<uint64_t> unsignedValue(const foundation::Dictionary& info, const char* key) {
    auto it = info.find(std::string_view(key));
    if (it == info.end() || !it->second.isInteger()) return std::nullopt;
    auto value = it->second.asInteger();
    if (!value || *value < 0) return std::nullopt;
    return static_cast<uint64_t>(*value);
}

// Playing, or asked to play and about to: a player still loading when the
// session is taken away would otherwise start sounding once it has loaded.
bool isPlayingOrAboutTo(const Playable& playable) { return playable.isPlaying() || playable.isWaitingToPlay(); }

struct CategoryChoice {
    platform::AVAudioSessionCategory category;
    AVAudioSessionCategoryOptions options = 0;
    // setCategory:mode:options: with the default mode (else the mode stays).
    bool withDefaultMode = false;
};

CategoryChoice chooseCategory(const AudioMode& mode) {
    using namespace platform;
    if (!mode.playsInSilentMode) {
        // Validation let through only mixWithOthers and doNotMix here.
        return {mode.interruptionMode == InterruptionMode::doNotMix ? AVAudioSessionCategorySoloAmbient
                                                                    : AVAudioSessionCategoryAmbient,
                0, true};
    }
    if (!mode.allowsRecording) {
        switch (mode.interruptionMode) {
            case InterruptionMode::mixWithOthers:
                return {AVAudioSessionCategoryPlayback, AVAudioSessionCategoryOptionMixWithOthers, false};
            case InterruptionMode::doNotMix: return {AVAudioSessionCategoryPlayback, 0, true};
            case InterruptionMode::duckOthers:
                return {AVAudioSessionCategoryPlayback, AVAudioSessionCategoryOptionDuckOthers, false};
        }
    }
    AVAudioSessionCategoryOptions options = AVAudioSessionCategoryOptionAllowBluetooth;
    if (!mode.shouldRouteThroughEarpiece) options |= AVAudioSessionCategoryOptionDefaultToSpeaker;
    if (mode.interruptionMode == InterruptionMode::mixWithOthers) options |= AVAudioSessionCategoryOptionMixWithOthers;
    if (mode.interruptionMode == InterruptionMode::duckOthers) options |= AVAudioSessionCategoryOptionDuckOthers;
    return {AVAudioSessionCategoryPlayAndRecord, options, false};
}

}  // namespace

void AudioModule::printDiagnostic(const char* text, const std::string& description) {
    foundation::printLine(std::string(text) + description);
}

AudioModule::ModeState AudioModule::modeState() const {
    std::lock_guard lock(mutex_);
    return {shouldPlayInBackground_,    interruptionMode_, allowsRecording_,
            allowsBackgroundRecording_, sessionOptions_,   lastConfiguredMode_};
}

void AudioModule::setAudioMode(const AudioMode& mode) {
    AudioUtils::validateAudioMode(mode);
    std::lock_guard lock(mutex_);
    lastConfiguredMode_ = mode;
    shouldPlayInBackground_ = mode.shouldPlayInBackground;
    interruptionMode_ = mode.interruptionMode;
    allowsRecording_ = mode.allowsRecording;
    allowsBackgroundRecording_ = mode.allowsBackgroundRecording;

    for (const auto& [id, recorder] : registry_->allRecorders()) {
        if (!mode.allowsRecording && recorder->isRecording()) recorder->stopSystemRecorder();
        recorder->allowsRecording = mode.allowsRecording;
    }

    const auto choice = chooseCategory(mode);
    sessionOptions_ = choice.options;
    auto session = AVAudioSession::sharedInstance();
    auto error = choice.withDefaultMode ? session->setCategory(choice.category, platform::AVAudioSessionModeDefault, 0)
                                        : session->setCategory(choice.category, choice.options);
    if (error) throw AudioSessionErrorException(error->localizedDescription);
}

void AudioModule::setupInterruptionHandling() {
    std::lock_guard lock(mutex_);
    if (observing_) return;
    observing_ = true;
    auto& center = foundation::NotificationCenter::defaultCenter();
    const void* session = AVAudioSession::sharedInstance().get();
    // The notifications come on the session's own queue, and one may be
    // under way as the module goes: each call holds the module while it runs.
    auto observe = [&](const std::string& name, void (AudioModule::*handle)(const foundation::Notification&)) {
        std::weak_ptr<sdk::Module> weak = weak_from_this();
        center.addObserver(this, name, session, [weak, handle](const foundation::Notification& n) {
            if (auto self = std::static_pointer_cast<AudioModule>(weak.lock())) ((*self).*handle)(n);
        });
    };
    observe(platform::AVAudioSessionInterruptionNotification, &AudioModule::handleAudioSessionInterruption);
    observe(platform::AVAudioSessionRouteChangeNotification, &AudioModule::handleAudioSessionRouteChange);
    observe(platform::AVAudioSessionMediaServicesWereResetNotification, &AudioModule::handleMediaServicesReset);
}

void AudioModule::handleAudioSessionInterruption(const foundation::Notification& notification) {
    auto type = unsignedValue(notification.userInfo, platform::AVAudioSessionInterruptionTypeKey);
    if (!type) return;
    std::lock_guard lock(mutex_);
    if (*type == static_cast<uint64_t>(platform::AVAudioSessionInterruptionType::Began)) {
        handleInterruptionBegan();
    } else if (*type == static_cast<uint64_t>(platform::AVAudioSessionInterruptionType::Ended)) {
        interruptionUnderway_ = false;
        if (auto options = unsignedValue(notification.userInfo, platform::AVAudioSessionInterruptionOptionKey)) {
            handleInterruptionEnded(*options);
        } else {
            restoreDuckedVolumes();
            if (auto error = AVAudioSession::sharedInstance()->setActive(true)) {
                printDiagnostic(kReactivateFailed, error->localizedDescription);
            }
        }
    }
}

void AudioModule::handleInterruptionBegan() {
    std::lock_guard lock(mutex_);
    // A playable still ducked from an earlier interruption keeps its saved
    // volume and is not halved again. A begin while the previous interruption
    // has not ended (its corked output went away with its pipeline) joins
    // it: the one end resumes what either of them paused.
    if (!interruptionUnderway_) {
        interruptedPlayers_.clear();
        pausedByInterruption_.clear();
    }
    interruptionUnderway_ = true;
    for (const auto& playable : registry_->allPlayables()) {
        if (isPlayingOrAboutTo(*playable)) interrupt(*playable);
    }
    pauseRecordersForSession();
}

void AudioModule::interrupt(Playable& playable) {
    std::lock_guard lock(mutex_);
    interruptedPlayers_.insert(playable.id());
    if (interruptionMode_ == InterruptionMode::duckOthers) {
        if (playerVolumes_.count(playable.id())) return;
        const float volume = playable.volume();
        playerVolumes_[playable.id()] = volume;
        playable.setVolume(volume * 0.5f);
    } else {
        pausedByInterruption_[playable.id()] = playable.appPlayOrPauseCount();
        playable.pause();
    }
}

void AudioModule::handleInterruptionEnded(uint64_t options) {
    std::lock_guard lock(mutex_);
    if (auto error = AVAudioSession::sharedInstance()->setActive(true)) {
        printDiagnostic(kReactivateFailed, error->localizedDescription);
        restoreDuckedVolumes();
        return;
    }
    if (options & platform::AVAudioSessionInterruptionOptionShouldResume) {
        resumeInterruptedPlayers();
    } else {
        // Paused playables and recorders stay paused; ducking ends anyway.
        // The recorders it paused are the app's now (in the foreground it
        // paused every one the module holds), so a later end does not start
        // them.
        restoreDuckedVolumes();
        if (!inBackground_) recordersPausedBySession_.clear();
    }
}

void AudioModule::restoreDuckedVolumes() {
    std::lock_guard lock(mutex_);
    if (playerVolumes_.empty()) return;
    for (const auto& playable : registry_->allPlayables()) {
        auto it = playerVolumes_.find(playable->id());
        if (it != playerVolumes_.end()) playable->setVolume(it->second);
    }
    playerVolumes_.clear();
}

void AudioModule::resumeInterruptedPlayers() {
    std::lock_guard lock(mutex_);
    restoreDuckedVolumes();
    // In the background, what the mode does not keep running there waits
    // for the return to the foreground, as if the background had paused it.
    const bool holdPlayers = inBackground_ && !shouldPlayInBackground_;
    for (const auto& playable : registry_->allPlayables()) {
        // Ducked playables kept playing; only the paused ones start again
        // (one ducked by an earlier start may have been paused by a later),
        // unless the app has played or paused them since.
        auto paused = pausedByInterruption_.find(playable->id());
        if (interruptedPlayers_.count(playable->id()) && paused != pausedByInterruption_.end() &&
            paused->second == playable->appPlayOrPauseCount()) {
            if (holdPlayers) {
                playable->setWasPlaying(true);
            } else {
                playable->resumePlayback();
            }
        }
    }
    if (!inBackground_ || allowsBackgroundRecording_) resumeRecordersPausedBySession();
    interruptedPlayers_.clear();
    pausedByInterruption_.clear();
    playerVolumes_.clear();
}

void AudioModule::handleAudioSessionRouteChange(const foundation::Notification& notification) {
    auto reason = unsignedValue(notification.userInfo, platform::AVAudioSessionRouteChangeReasonKey);
    if (reason != static_cast<uint64_t>(platform::AVAudioSessionRouteChangeReason::OldDeviceUnavailable)) return;
    std::lock_guard lock(mutex_);
    pauseAllPlayers();
    if (!interruptionUnderway_) return;
    // Those the interruption paused would start again at its end through
    // whatever output is left: the lost output takes them over, as it would
    // have had they still been playing.
    for (const auto& playable : registry_->allPlayables()) {
        if (pausedByInterruption_.erase(playable->id())) playable->setWasPlaying(true);
    }
}

void AudioModule::handleMediaServicesReset(const foundation::Notification&) {
    std::lock_guard lock(mutex_);
    // The interruptions went with the services: no end comes for one that
    // was under way, and what it paused stays paused.
    interruptionUnderway_ = false;
    reconfigureAudioSession();
    for (const auto& [id, recorder] : registry_->allRecorders()) recorder->handleMediaServicesReset();
    for (const auto& [id, player] : registry_->allPlayers()) player->handleMediaServicesReset();
}

void AudioModule::reconfigureAudioSession() {
    std::lock_guard lock(mutex_);
    try {
        if (lastConfiguredMode_) setAudioMode(*lastConfiguredMode_);
        if (auto error = AVAudioSession::sharedInstance()->setActive(true)) {
            throw AudioSessionErrorException(error->localizedDescription);
        }
    } catch (const sdk::Exception& e) {
        printDiagnostic(kReconfigureFailed, e.reason());
    }
}

void AudioModule::pauseAllPlayers() {
    std::lock_guard lock(mutex_);
    for (const auto& playable : registry_->allPlayables()) {
        if (!isPlayingOrAboutTo(*playable)) continue;
        playable->setWasPlaying(true);
        playable->pause();
    }
}

void AudioModule::resumeAllPlayers() {
    std::lock_guard lock(mutex_);
    for (const auto& playable : registry_->allPlayables()) {
        if (!playable->wasPlaying()) continue;
        playable->resumePlayback();
        playable->setWasPlaying(false);
    }
}

void AudioModule::pauseAllRecorders() { pauseRecordersForSession(); }

void AudioModule::resumeAllRecorders() { resumeRecordersPausedBySession(); }

void AudioModule::pauseRecordersForSession() {
    std::lock_guard lock(mutex_);
    for (const auto& [id, recorder] : registry_->allRecorders()) {
        if (!recorder->isRecording()) continue;
        recorder->pauseRecording();
        recordersPausedBySession_.insert(id);
    }
}

void AudioModule::resumeRecordersPausedBySession() {
    std::lock_guard lock(mutex_);
    for (const auto& [id, recorder] : registry_->allRecorders()) {
        if (!recordersPausedBySession_.count(id)) continue;
        // Only a recorder still where the module left it starts again: one
        // the app stopped or restarted meanwhile is the app's.
        if (!recorder->allowsRecording || recorder->isRecording() ||
            recorder->currentState() != RecordingState::paused) {
            continue;
        }
        try {
            recorder->startRecording();
        } catch (const std::exception&) {
            // Recording no longer allowed: the recorder stays paused.
        }
    }
    recordersPausedBySession_.clear();
}

void AudioModule::deactivateSession() {
    std::weak_ptr<AudioComponentRegistry> weakRegistry = registry_;
    foundation::DispatchQueue::global()->asyncAfter(kDeactivationDelay, [weakRegistry] {
        auto registry = weakRegistry.lock();
        if (registry) {
            for (const auto& playable : registry->allPlayables()) {
                if (isPlayingOrAboutTo(*playable)) return;
            }
            for (const auto& [id, recorder] : registry->allRecorders()) {
                if (recorder->isRecording()) return;
            }
            for (const auto& [id, stream] : registry->allStreams()) {
                if (stream->isStreaming()) return;
            }
        }
        if (auto error = AVAudioSession::sharedInstance()->setActive(
                false, platform::AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation)) {
            printDiagnostic(kDeactivateFailed, error->localizedDescription);
        }
    });
}

}  // namespace audio
