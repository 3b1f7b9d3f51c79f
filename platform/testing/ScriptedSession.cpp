#include "platform/testing/ScriptedSession.h"

#include <algorithm>

#include "foundation/Dispatch.h"
#include "foundation/NotificationCenter.h"
#include "platform/AVAudioSessionState.h"

namespace platform::testing {
namespace {

void post(const char* name, foundation::Dictionary userInfo = {}) {
    foundation::NotificationCenter::defaultCenter().post(name, AVAudioSession::sharedInstance(), std::move(userInfo));
}

}  // namespace

void ScriptedSession::withState(const std::function<void(AVAudioSession::State&)>& f) {
    auto session = AVAudioSession::sharedInstance();
    std::lock_guard lock(session->mutex_);
    f(*session->state_);
}

void ScriptedSession::postInterruptionBegan() {
    withState([](AVAudioSession::State& s) { s.active = false; });
    post(AVAudioSessionInterruptionNotification,
         {{AVAudioSessionInterruptionTypeKey, static_cast<uint64_t>(AVAudioSessionInterruptionType::Began)}});
}

void ScriptedSession::postInterruptionEnded(std::optional<uint64_t> options) {
    foundation::Dictionary info{
        {AVAudioSessionInterruptionTypeKey, static_cast<uint64_t>(AVAudioSessionInterruptionType::Ended)}};
    if (options) info[AVAudioSessionInterruptionOptionKey] = *options;
    post(AVAudioSessionInterruptionNotification, std::move(info));
}

void ScriptedSession::postRouteChange(AVAudioSessionRouteChangeReason reason) {
    post(AVAudioSessionRouteChangeNotification, {{AVAudioSessionRouteChangeReasonKey, static_cast<uint64_t>(reason)}});
}

void ScriptedSession::postMediaServicesReset() {
    withState([](AVAudioSession::State& s) {
        AVAudioSession::State fresh;
        s.category = fresh.category;
        s.mode = fresh.mode;
        s.policy = fresh.policy;
        s.options = fresh.options;
        s.active = false;
        s.preferredSampleRate = 0;
        s.preferredInput = nullptr;
    });
    post(AVAudioSessionMediaServicesWereResetNotification);
}

void ScriptedSession::setOtherAudioPlaying(bool playing) {
    withState([&](AVAudioSession::State& s) { s.otherAudioPlaying = playing; });
}

void ScriptedSession::setAvailableInputs(std::vector<AVAudioSessionPortDescriptionPtr> inputs) {
    withState([&](AVAudioSession::State& s) {
        s.inputs = std::move(inputs);
        if (s.preferredInput && std::find(s.inputs.begin(), s.inputs.end(), s.preferredInput) == s.inputs.end()) {
            s.preferredInput = nullptr;
        }
    });
}

void ScriptedSession::refuseActivation(std::optional<NSError> error) {
    withState([&](AVAudioSession::State& s) { s.activationRefusal = std::move(error); });
}

void ScriptedSession::setPermissionPromptAnswer(std::optional<bool> granted) {
    withState([&](AVAudioSession::State& s) { s.promptAnswer = granted; });
}

void ScriptedSession::answerPermissionPrompt(bool granted) {
    std::vector<std::function<void(bool)>> waiting;
    withState([&](AVAudioSession::State& s) {
        waiting.swap(s.waitingAtPrompt);
        s.permission = granted ? AVAudioSessionRecordPermission::Granted : AVAudioSessionRecordPermission::Denied;
    });
    for (auto& response : waiting) {
        foundation::DispatchQueue::global()->async([response = std::move(response), granted] { response(granted); });
    }
}

void ScriptedSession::setRecordPermission(AVAudioSessionRecordPermission permission) {
    withState([&](AVAudioSession::State& s) { s.permission = permission; });
}

void ScriptedSession::reset() {
    withState([](AVAudioSession::State& s) { s = AVAudioSession::State{}; });
}

}  // namespace platform::testing
