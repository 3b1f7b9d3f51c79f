// Hooks that play the platform's part around the shared audio session:
// interruptions, route changes, media-services resets, other audio, inputs,
// refused activation and the microphone permission prompt.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/AVAudioSession.h"

namespace platform::testing {

class ScriptedSession {
public:
    // Posts the notifications on the calling thread, with the session as the
    // sender. An interruption that begins deactivates the session.
    static void postInterruptionBegan();
    // options: the AVAudioSessionInterruptionOptionKey value; none leaves
    // the key out.
    static void postInterruptionEnded(std::optional<uint64_t> options = AVAudioSessionInterruptionOptionShouldResume);
    static void postRouteChange(AVAudioSessionRouteChangeReason reason);
    // Resets the session to its start state (inactive, solo ambient, default
    // mode, no options, no preferences), then posts the notification.
    static void postMediaServicesReset();

    static void setOtherAudioPlaying(bool playing);
    // As the platform does: an input that joins is announced with a route
    // change, reason NewDeviceAvailable, on the calling thread.
    static void setAvailableInputs(std::vector<AVAudioSessionPortDescriptionPtr> inputs);
    // While set, setActive(true) fails with this error.
    static void refuseActivation(std::optional<NSError> error);
    // While set, setActive(false) fails with this error.
    static void refuseDeactivation(std::optional<NSError> error);

    // How the permission prompt answers: granted, denied, or (none) not until
    // answerPermissionPrompt is called.
    static void setPermissionPromptAnswer(std::optional<bool> granted);
    // Answers the requests waiting at the prompt (asynchronously, as the
    // platform does) and decides the permission.
    static void answerPermissionPrompt(bool granted);
    // Sets the permission as if decided earlier (e.g. denied in settings).
    static void setRecordPermission(AVAudioSessionRecordPermission permission);

    // Back to the start state: session settings, inputs (one built-in
    // microphone), permission undetermined with a granting prompt, no
    // refusal, no other audio.
    static void reset();

private:
    // Runs f on the session's state under its lock.
    static void withState(const std::function<void(AVAudioSession::State&)>& f);
};

}  // namespace platform::testing
