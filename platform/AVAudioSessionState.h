// The audio session's state, shared by the session and the scripted hooks
// that play the platform's part. Guarded by the session's mutex.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/AVAudioSession.h"

namespace platform {

// Builds a new port on each call, using the same string for its name and UID.
inline AVAudioSessionPortDescriptionPtr builtInMicrophone() {
    return std::make_shared<AVAudioSessionPortDescription>("Built-In Microphone", AVAudioSessionPortBuiltInMic,
                                                           "Built-In Microphone");
}

// All fields are guarded by the session's mutex. The default values are the state a new or reset
// session starts in.
struct AVAudioSession::State {
    AVAudioSessionCategory category = AVAudioSessionCategorySoloAmbient;
    AVAudioSessionMode mode = AVAudioSessionModeDefault;
    AVAudioSessionRouteSharingPolicy policy = AVAudioSessionRouteSharingPolicy::Default;
    AVAudioSessionCategoryOptions options = 0;
    bool active = false;
    bool otherAudioPlaying = false;
    double preferredSampleRate = 0;
    // The snapshot starts with the built-in microphone, so a recording category has an input to
    // route before the platform reports any devices.
    std::vector<AVAudioSessionPortDescriptionPtr> inputs{builtInMicrophone()};
    AVAudioSessionPortDescriptionPtr preferredInput;
    AVAudioSessionRecordPermission permission = AVAudioSessionRecordPermission::Undetermined;
    // With true, the first request grants the permission. With no value, requests wait in
    // waitingAtPrompt.
    std::optional<bool> promptAnswer = true;
    std::vector<std::function<void(bool)>> waitingAtPrompt;
    // When set, setActive returns this error instead of activating or deactivating.
    std::optional<NSError> activationRefusal;
    std::optional<NSError> deactivationRefusal;
};

}  // namespace platform
