#include "platform/AVAudioSessionEvents.h"

#include <algorithm>

#include "foundation/NotificationCenter.h"
#include "platform/AVAudioSessionState.h"

namespace platform {
namespace {

void post(const char* name, foundation::Dictionary userInfo = {}) {
    foundation::NotificationCenter::defaultCenter().post(name, AVAudioSession::sharedInstance(), std::move(userInfo));
}

}  // namespace

void AVAudioSessionEvents::postInterruptionBegan() {
    auto session = AVAudioSession::sharedInstance();
    {
        std::lock_guard lock(session->mutex_);
        session->state_->active = false;
    }
    post(AVAudioSessionInterruptionNotification,
         {{AVAudioSessionInterruptionTypeKey, static_cast<uint64_t>(AVAudioSessionInterruptionType::Began)}});
}

void AVAudioSessionEvents::postInterruptionEnded(std::optional<uint64_t> options) {
    foundation::Dictionary info{
        {AVAudioSessionInterruptionTypeKey, static_cast<uint64_t>(AVAudioSessionInterruptionType::Ended)}};
    if (options) info[AVAudioSessionInterruptionOptionKey] = *options;
    post(AVAudioSessionInterruptionNotification, std::move(info));
}

void AVAudioSessionEvents::postRouteChange(AVAudioSessionRouteChangeReason reason) {
    post(AVAudioSessionRouteChangeNotification, {{AVAudioSessionRouteChangeReasonKey, static_cast<uint64_t>(reason)}});
}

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
    auto session = AVAudioSession::sharedInstance();
    {
        std::lock_guard lock(session->mutex_);
        auto& s = *session->state_;
        s.inputs = std::move(inputs);
        s.inputsPending = false;
        if (s.preferredInput) {
            auto same = [&](const AVAudioSessionPortDescriptionPtr& p) { return p->UID() == s.preferredInput->UID(); };
            if (std::none_of(s.inputs.begin(), s.inputs.end(), same)) s.preferredInput = nullptr;
        }
    }
    session->inputsPublished_.notify_all();
}

void AVAudioSessionEvents::expectAvailableInputs() {
    auto session = AVAudioSession::sharedInstance();
    std::lock_guard lock(session->mutex_);
    session->state_->inputsPending = true;
}

}  // namespace platform
