/*
 * Implements the scripted session hooks by changing the shared AVAudioSession's state under its
 * own mutex, or by forwarding to AVAudioSessionEvents for notifications and input changes. Every
 * state setter goes through withState, so each change is made while holding that lock.
 * answerPermissionPrompt takes the waiting requests under the lock and answers them only after
 * releasing it, each on the global queue.
 */
#include "platform/testing/ScriptedSession.h"

#include <algorithm>

#include "foundation/Dispatch.h"
#include "foundation/NotificationCenter.h"
#include "platform/AVAudioSessionEvents.h"
#include "platform/AVAudioSessionState.h"

namespace platform::testing {
// Looks up the shared session on each call and holds its mutex_ for the whole of f.
void ScriptedSession::withState(const std::function<void(AVAudioSession::State&)>& f) {
    auto session = AVAudioSession::sharedInstance();
    // Reading and writing state_ under mutex_ keeps each change whole against other users of the
    // same lock.
    std::lock_guard lock(session->mutex_);
    f(*session->state_);
}

void ScriptedSession::postInterruptionBegan() { AVAudioSessionEvents::postInterruptionBegan(); }

void ScriptedSession::postInterruptionEnded(std::optional<uint64_t> options) {
    AVAudioSessionEvents::postInterruptionEnded(options);
}

void ScriptedSession::postRouteChange(AVAudioSessionRouteChangeReason reason) {
    AVAudioSessionEvents::postRouteChange(reason);
}

void ScriptedSession::postMediaServicesReset() { AVAudioSessionEvents::postMediaServicesReset(); }

void ScriptedSession::setOtherAudioPlaying(bool playing) {
    withState([&](AVAudioSession::State& s) { s.otherAudioPlaying = playing; });
}

void ScriptedSession::setAvailableInputs(std::vector<AVAudioSessionPortDescriptionPtr> inputs) {
    AVAudioSessionEvents::setAvailableInputs(std::move(inputs));
}

// Passing none clears the refusal, so setActive(true) can succeed again.
void ScriptedSession::refuseActivation(std::optional<NSError> error) {
    withState([&](AVAudioSession::State& s) { s.activationRefusal = std::move(error); });
}

void ScriptedSession::refuseDeactivation(std::optional<NSError> error) {
    withState([&](AVAudioSession::State& s) { s.deactivationRefusal = std::move(error); });
}

void ScriptedSession::setPermissionPromptAnswer(std::optional<bool> granted) {
    withState([&](AVAudioSession::State& s) { s.promptAnswer = granted; });
}

void ScriptedSession::answerPermissionPrompt(bool granted) {
    // The swap empties the waiting list while the lock is held, so a request that arrives
    // afterwards waits for a later answer instead of being answered twice or lost.
    std::vector<std::function<void(bool)>> waiting;
    withState([&](AVAudioSession::State& s) {
        waiting.swap(s.waitingAtPrompt);
        // Deciding the permission in the same locked step means a response reading the permission
        // sees the answer it was given.
        s.permission = granted ? AVAudioSessionRecordPermission::Granted : AVAudioSessionRecordPermission::Denied;
    });
    for (auto& response : waiting) {
        // Each response is moved into its own task and runs after the lock is released, so a
        // response that touches the session does not run under its mutex.
        foundation::DispatchQueue::global()->async([response = std::move(response), granted] { response(granted); });
    }
}

void ScriptedSession::setRecordPermission(AVAudioSessionRecordPermission permission) {
    withState([&](AVAudioSession::State& s) { s.permission = permission; });
}

void ScriptedSession::reset() {
    // The start state is whatever a default-constructed State holds.
    withState([](AVAudioSession::State& s) { s = AVAudioSession::State{}; });
}

}  // namespace platform::testing
