/*
 * Plays the platform's side of the shared session. Each hook is a friend of the session, so it
 * edits the session's State directly under the session mutex. It then releases the lock and posts
 * the matching notification, with the session as sender, through the default centre. Only the
 * interruption-began, media-reset and input hooks change state; the others only post.
 */
#include "platform/AVAudioSessionEvents.h"

#include <algorithm>

#include "foundation/NotificationCenter.h"
#include "platform/AVAudioSessionState.h"

namespace platform {
namespace {

// Every notification carries the shared session as sender. The user info is empty unless a caller
// supplies it.
void post(const char* name, foundation::Dictionary userInfo = {}) {
    foundation::NotificationCenter::defaultCenter().post(name, AVAudioSession::sharedInstance(), std::move(userInfo));
}

}  // namespace

// The session is marked inactive before posting, so observers that read isActive see false.
void AVAudioSessionEvents::postInterruptionBegan() {
    auto session = AVAudioSession::sharedInstance();
    {
        std::lock_guard lock(session->mutex_);
        session->state_->active = false;
    }
    post(AVAudioSessionInterruptionNotification,
         {{AVAudioSessionInterruptionTypeKey, static_cast<uint64_t>(AVAudioSessionInterruptionType::Began)}});
}

// Changes no state. Reactivating after the interruption is left to whoever receives the
// notification.
void AVAudioSessionEvents::postInterruptionEnded(std::optional<uint64_t> options) {
    foundation::Dictionary info{
        {AVAudioSessionInterruptionTypeKey, static_cast<uint64_t>(AVAudioSessionInterruptionType::Ended)}};
    if (options) info[AVAudioSessionInterruptionOptionKey] = *options;
    post(AVAudioSessionInterruptionNotification, std::move(info));
}

void AVAudioSessionEvents::postRouteChange(AVAudioSessionRouteChangeReason reason) {
    post(AVAudioSessionRouteChangeNotification, {{AVAudioSessionRouteChangeReasonKey, static_cast<uint64_t>(reason)}});
}

// A default-constructed State supplies the start values, so the reset matches a new session. The
// inputs, permission, prompt answer, waiting responses, other-audio flag and refusals are kept.
void AVAudioSessionEvents::postMediaServicesReset() {
    auto session = AVAudioSession::sharedInstance();
    {
        std::lock_guard lock(session->mutex_);
        auto& s = *session->state_;
        AVAudioSession::State fresh;
        s.category = fresh.category;
        s.mode = fresh.mode;
        s.policy = fresh.policy;
        s.options = fresh.options;
        s.active = false;
        s.preferredSampleRate = 0;
        s.preferredInput = nullptr;
    }
    post(AVAudioSessionMediaServicesWereResetNotification);
}

void AVAudioSessionEvents::setAvailableInputs(std::vector<AVAudioSessionPortDescriptionPtr> inputs) {
    // Null ports are dropped first, so every later UID() call has an object.
    std::erase(inputs, nullptr);
    auto session = AVAudioSession::sharedInstance();
    bool joined = false;
    {
        std::lock_guard lock(session->mutex_);
        auto& s = *session->state_;
        auto hasUid = [](const std::vector<AVAudioSessionPortDescriptionPtr>& ports, const std::string& uid) {
            return std::any_of(ports.begin(), ports.end(),
                               [&](const AVAudioSessionPortDescriptionPtr& p) { return p->UID() == uid; });
        };
        // An input joins when its uid is missing from the old snapshot. For example, going from
        // {A} to {A, B} joins, while going from {A, B} to {A} does not, because removals are never
        // announced.
        joined = std::any_of(inputs.begin(), inputs.end(),
                             [&](const AVAudioSessionPortDescriptionPtr& p) { return !hasUid(s.inputs, p->UID()); });
        s.inputs = std::move(inputs);
        if (s.preferredInput && !hasUid(s.inputs, s.preferredInput->UID())) s.preferredInput = nullptr;
    }
    // Posted after the lock is released, since observers may read the session in response.
    if (joined) postRouteChange(AVAudioSessionRouteChangeReason::NewDeviceAvailable);
}

}  // namespace platform
