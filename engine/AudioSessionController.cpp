/*
 * Makes the shared system audio session's failing calls throw AudioSessionError, and implements
 * the controller: a lazily created process-wide instance, interruption observation through the
 * notification center, activation with a tracked flag, and translation of interruption
 * notifications into InterruptionType values for the delegate. Observation starts in create only
 * after the controller is owned by a shared_ptr, because the observer closure captures a weak
 * reference taken from weak_from_this.
 */
#include "engine/AudioSessionController.h"

namespace engine {

namespace {

// Each call fetches the shared instance again instead of keeping it.
std::shared_ptr<platform::AVAudioSession> session() { return platform::AVAudioSession::sharedInstance(); }

// A set result carries the session's error; an unset one means the call succeeded.
void throwIfFailed(const platform::NSErrorResult& result) {
    if (result) throw AudioSessionError(*result);
}

// The value under key as an unsigned integer, or none.
std::optional<uint64_t> unsignedValue(const foundation::Dictionary& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    // A missing key, a non-integer value or a negative value all give none; e.g. -1 gives none
    // instead of wrapping to a huge unsigned number.
    auto value = it->second.asInteger();
    if (!value || *value < 0) return std::nullopt;
    return uint64_t(*value);
}

}  // namespace

bool SystemAudioSession::isOtherAudioPlaying() const { return session()->isOtherAudioPlaying(); }
platform::AVAudioSessionMode SystemAudioSession::mode() const { return session()->mode(); }
platform::AVAudioSessionCategoryOptions SystemAudioSession::categoryOptions() const {
    return session()->categoryOptions();
}

void SystemAudioSession::setCategory(const platform::AVAudioSessionCategory& category,
                                     const platform::AVAudioSessionMode& mode,
                                     platform::AVAudioSessionCategoryOptions options) {
    throwIfFailed(session()->setCategory(category, mode, options));
}

void SystemAudioSession::setActive(bool active, platform::AVAudioSessionSetActiveOptions options) {
    throwIfFailed(session()->setActive(active, options));
}

std::shared_ptr<AudioSessionController> AudioSessionController::shared() {
    // The heap-allocated shared_ptr is never deleted, so the controller is not destroyed during
    // static destruction; the language makes this one-time initialization thread-safe.
    static const auto* instance =
        new std::shared_ptr<AudioSessionController>(create(std::make_shared<SystemAudioSession>()));
    return *instance;
}

std::shared_ptr<AudioSessionController> AudioSessionController::create(std::shared_ptr<AudioSession> audioSession,
                                                                       foundation::NotificationCenter& center) {
    // Plain new is needed because the constructor is private and make_shared cannot reach it.
    std::shared_ptr<AudioSessionController> controller(new AudioSessionController(std::move(audioSession), center));
    // Must come after the shared_ptr owns the controller: before that weak_from_this is empty and
    // the closure could never reach it.
    controller->setObservingForInterruptions(true);
    return controller;
}

AudioSessionController::~AudioSessionController() {
    // Only removes the observer when observation is still on.
    if (isObservingForInterruptions_) notificationCenter_.removeObserver(this);
}

bool AudioSessionController::isObservingForInterruptions() const {
    std::lock_guard lock(mutex_);
    return isObservingForInterruptions_;
}

void AudioSessionController::setObservingForInterruptions(bool observe) {
    std::lock_guard lock(mutex_);
    // Returning on the same value keeps a repeated true from adding a second observer.
    if (observe == isObservingForInterruptions_) return;
    if (observe) {
        std::weak_ptr<AudioSessionController> weak = weak_from_this();
        notificationCenter_.addObserver(this, platform::AVAudioSessionInterruptionNotification, nullptr,
                                        [weak](const foundation::Notification& notification) {
                                            // A notification posted after the controller is gone
                                            // does nothing, because the lock fails.
                                            if (auto self = weak.lock()) self->handleInterruption(notification);
                                        });
    } else {
        notificationCenter_.removeObserver(this, platform::AVAudioSessionInterruptionNotification);
    }
    isObservingForInterruptions_ = observe;
}

std::shared_ptr<AudioSessionControllerDelegate> AudioSessionController::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void AudioSessionController::setDelegate(std::weak_ptr<AudioSessionControllerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void AudioSessionController::activateSession() {
    // setActive throws before the flag is set, so a failure leaves the flag unchanged.
    audioSession_->setActive(true, 0);
    audioSessionIsActive_ = true;
}

void AudioSessionController::deactivateSession() {
    audioSession_->setActive(false, 0);
    audioSessionIsActive_ = false;
}

void AudioSessionController::set(const platform::AVAudioSessionCategory& category) {
    // Passing the current mode and options back means only the category changes.
    audioSession_->setCategory(category, audioSession_->mode(), audioSession_->categoryOptions());
}

void AudioSessionController::handleInterruption(const foundation::Notification& notification) {
    const auto& info = notification.userInfo;
    auto type = unsignedValue(info, platform::AVAudioSessionInterruptionTypeKey);
    // A missing or unreadable type means the notification is ignored.
    if (!type) return;
    std::optional<InterruptionType> interruption;
    if (*type == uint64_t(platform::AVAudioSessionInterruptionType::Began)) {
        interruption = InterruptionType::began();
    } else if (*type == uint64_t(platform::AVAudioSessionInterruptionType::Ended)) {
        auto options = unsignedValue(info, platform::AVAudioSessionInterruptionOptionKey);
        // Missing options count as no resume; options with the ShouldResume bit set give
        // ended(true).
        bool shouldResume = options && (*options & platform::AVAudioSessionInterruptionOptionShouldResume);
        interruption = InterruptionType::ended(shouldResume);
    } else {
        // Any other type value is ignored.
        return;
    }
    // delegate() releases the mutex before the call, so the delegate can call back into the
    // controller without deadlocking.
    if (auto d = delegate()) d->handleInterruption(*interruption);
}

}  // namespace engine
