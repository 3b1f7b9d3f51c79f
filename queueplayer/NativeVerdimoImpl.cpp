// Creation, teardown, setup, options and the audio-session configuration.
#include "queueplayer/NativeVerdimoImpl.h"

#include <algorithm>
#include <cmath>

#include "engine/NowPlayingInfoController.h"
#include "engine/RemoteCommandController.h"
#include "host/NativeLog.h"
#include "platform/MPRemoteCommandCenter.h"
#include "queueplayer/Capability.h"
#include "queueplayer/JsNames.h"

namespace queueplayer {

namespace {

// The strings of an array that holds nothing but strings; none otherwise.
std::optional<std::vector<std::string>> stringArray(const foundation::Value& value) {
    // A non-array, or any non-string element, rejects the whole value, so ["a", 1] gives none
    // rather than ["a"].
    const auto* array = value.asArray();
    if (!array) return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(array->size());
    for (const auto& element : *array) {
        const auto* text = element.asString();
        if (!text) return std::nullopt;
        strings.push_back(*text);
    }
    return strings;
}

}  // namespace

// Construction is split because shared_from_this and weak_from_this work only once a shared_ptr
// owns the object, and becoming delegate and listening need them.
std::shared_ptr<NativeVerdimoImpl> NativeVerdimoImpl::create() {
    std::shared_ptr<NativeVerdimoImpl> impl(new NativeVerdimoImpl());
    impl->audioSessionController_->setDelegate(impl);
    // Playback then starts only after an explicit play or play-when-ready request.
    impl->player_->setPlayWhenReady(false);
    impl->startListening();
    return impl;
}

// The player gets its own now-playing and remote-command controllers, the latter around the shared
// command centre; the audio-session controller is the shared one.
NativeVerdimoImpl::NativeVerdimoImpl()
    : player_(engine::QueuedAudioPlayer::create(
          engine::NowPlayingInfoController::create(),
          engine::RemoteCommandController::create(platform::MPRemoteCommandCenter::sharedCommandCenter()))),
      audioSessionController_(engine::AudioSessionController::shared()) {}

NativeVerdimoImpl::~NativeVerdimoImpl() {
    // A player that was never set up is left alone; otherwise playback stops and the queue
    // empties.
    if (hasInitialized_.load()) {
        player_->stop();
        player_->clear();
    }
}

std::shared_ptr<NativeVerdimoImplDelegate> NativeVerdimoImpl::delegate() const {
    // The mutex guards delegate_, the jump intervals and session_, all of which are read from
    // several threads.
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void NativeVerdimoImpl::setDelegate(std::weak_ptr<NativeVerdimoImplDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

NativeVerdimoImpl::SessionConfiguration NativeVerdimoImpl::sessionConfiguration() const {
    std::lock_guard lock(mutex_);
    return session_;
}

bool NativeVerdimoImpl::checkInitialized(const Reject& reject) const {
    if (hasInitialized_.load()) return true;
    reject(std::string(js::rejection::playerNotInitialized), "The player is not initialized. Call setupPlayer first.",
           {});
    return false;
}

void NativeVerdimoImpl::isServiceRunning(const Resolve& resolve, const Reject&) { resolve(true); }

void NativeVerdimoImpl::setupPlayer(const foundation::Dictionary& config, const Resolve& resolve,
                                    const Reject& reject) {
    // A second setup is rejected before any setting is touched.
    if (hasInitialized_.load()) {
        reject(std::string(js::rejection::playerAlreadyInitialized),
               "The player has already been initialized via setupPlayer.", {});
        return;
    }
    // A buffer of NaN or infinite seconds means nothing to a media pipeline.
    if (auto minBuffer = foundation::valueAt(config, "minBuffer").numberAsDouble()) {
        if (std::isfinite(*minBuffer)) player_->setBufferDuration(*minBuffer);
        else host::logWarning("setupPlayer: ignoring the non-finite minBuffer " + std::to_string(*minBuffer));
    }
    // Without the key, the earlier value is kept, which is false unless set.
    if (auto autoHandle = foundation::valueAt(config, "autoHandleInterruptions").asBool()) {
        shouldResumePlaybackAfterInterruptionEnds_.store(*autoHandle);
    }
    // An absent or non-boolean autoUpdateMetadata counts as true.
    player_->setAutomaticallyUpdateNowPlayingInfo(
        foundation::valueAt(config, "autoUpdateMetadata").asBool().value_or(true));
    {
        std::lock_guard lock(mutex_);
        if (const auto* raw = foundation::valueAt(config, "iosCategory").asString()) {
            // Unknown raw values leave the current category, mode or policy in place.
            if (auto category = sessionCategoryFromRawValue(*raw)) session_.category = *category;
        }
        if (const auto* raw = foundation::valueAt(config, "iosCategoryMode").asString()) {
            if (auto mode = sessionCategoryModeFromRawValue(*raw)) session_.mode = *mode;
        }
        if (const auto* raw = foundation::valueAt(config, "iosCategoryPolicy").asString()) {
            if (auto policy = sessionCategoryPolicyFromRawValue(*raw)) session_.policy = *policy;
        }
        // Options are rebuilt from scratch on every setup; an unknown name contributes 0, so one
        // known and one unknown name set only the known flag.
        session_.options = 0;
        if (auto names = stringArray(foundation::valueAt(config, "iosCategoryOptions"))) {
            for (const auto& name : *names) session_.options |= sessionCategoryOptionFromRawValue(name).value_or(0);
        }
    }
    // The initialized flag is set last, so checkInitialized keeps rejecting until the session and
    // the remote handlers are both configured.
    configureAudioSession();
    installRemoteCommandHandlers();
    hasInitialized_.store(true);
    resolve(nullptr);
}

void NativeVerdimoImpl::updateOptions(const foundation::Dictionary& options, const Resolve& resolve,
                                      const Reject& reject) {
    if (!checkInitialized(reject)) return;

    // Missing or malformed capabilities mean none, which clears every remote command.
    auto names = stringArray(foundation::valueAt(options, "capabilities")).value_or(std::vector<std::string>{});
    auto contains = [&](Capability capability) {
        return std::find(names.begin(), names.end(), rawValue(capability)) != names.end();
    };
    // Having both play and pause also enables toggle play-pause.
    if (contains(Capability::play) && contains(Capability::pause)) {
        names.emplace_back(rawValue(Capability::togglePlayPause));
    }

    std::optional<double> forward;
    std::optional<double> backward;
    {
        std::lock_guard lock(mutex_);
        // Intervals persist across calls: an absent key keeps the earlier value, and both are
        // copied under the lock for use after it.
        if (auto interval = foundation::valueAt(options, "forwardJumpInterval").numberAsDouble())
            forwardJumpInterval_ = interval;
        if (auto interval = foundation::valueAt(options, "backwardJumpInterval").numberAsDouble())
            backwardJumpInterval_ = interval;
        forward = forwardJumpInterval_;
        backward = backwardJumpInterval_;
    }
    const auto* like = foundation::valueAt(options, "likeOptions").asDictionary();
    const auto* dislike = foundation::valueAt(options, "dislikeOptions").asDictionary();
    const auto* bookmark = foundation::valueAt(options, "bookmarkOptions").asDictionary();
    std::vector<engine::RemoteCommand> commands;
    for (const auto& name : names) {
        if (auto capability = capabilityFromRawValue(name)) {
            // Unknown capability names are skipped; the option dictionaries may be null and are
            // passed along as they are.
            commands.push_back(mapToPlayerCommand(*capability, forward, backward, like, dislike, bookmark));
        }
    }
    player_->setRemoteCommands(std::move(commands));

    // An absent, zero or negative interval turns progress events off and restores the player's
    // one-second tick.
    double interval = foundation::valueAt(options, "progressUpdateEventInterval").numberAsDouble().value_or(0);
    shouldEmitProgressEvent_.store(interval > 0);
    // Counted in milliseconds; a positive interval shorter than one would
    // round to no interval at all, and no tick would ever come.
    auto tick = platform::CMTime::makeWithSeconds(interval, 1000);
    // For 0.0004 seconds the value rounds to 0 at timescale 1000, so it is raised to 1 ms.
    if (tick.isNumeric() && tick.value < 1) tick = platform::CMTime::make(1, 1000);
    player_->setTimeEventFrequency(interval > 0 ? engine::TimeEventFrequency::custom(tick)
                                                : engine::TimeEventFrequency::everySecond());
    resolve(nullptr);
}

void NativeVerdimoImpl::configureAudioSession() {
    // No caller waits on these: playback goes on and the platform decides
    // what is heard, so a refusal is logged with its cause.
    if (!player_->currentItem()) {
        // With no current item the session is deactivated even when play-when-ready is set.
        try {
            audioSessionController_->deactivateSession();
        } catch (const engine::AudioSessionError& e) {
            host::logWarning(std::string("Could not deactivate the audio session: ") + e.what());
        }
        return;
    }
    // An item waiting without play-when-ready leaves the session as it is.
    if (!player_->playWhenReady()) return;
    try {
        audioSessionController_->activateSession();
    } catch (const engine::AudioSessionError& e) {
        host::logWarning(std::string("Could not activate the audio session: ") + e.what());
    }
    // The category is applied even when activation failed, using a copy of the configuration taken
    // under the mutex.
    auto session = sessionConfiguration();
    if (auto error = platform::AVAudioSession::sharedInstance()->setCategory(session.category, session.mode,
                                                                             session.policy, session.options)) {
        host::logWarning("Could not set the audio session category " + session.category + ": " +
                         error->localizedDescription);
    }
}

}  // namespace queueplayer
