// AudioRecordingRequester: answers the permissions service for the
// microphone. The status is the session's record permission, but denied
// whenever the app's information property list lacks
// "NSMicrophoneUsageDescription" (recording would fail), which is logged.
#pragma once

#include <memory>

#include "platform/AVAudioSession.h"
#include "sdk/Permissions.h"

namespace audio {

class AudioRecordingRequester : public sdk::PermissionsRequester,
                                public std::enable_shared_from_this<AudioRecordingRequester> {
public:
    static constexpr const char* kPermissionType = "audioRecording";
    static constexpr const char* kRejectCode = "AudioRecordingRequester";
    static constexpr const char* kRejectMessage = "Failed to request audio recording permission";
    static constexpr const char* kMissingDescriptionMessage =
        "This app is missing NSMicrophoneUsageDescription, so audio recording will fail. Add the key to the app's "
        "Info.plist, or set the `microphonePermission` option in the Ambrelo app configuration.";

    static const char* permissionType() { return kPermissionType; }

    foundation::Dictionary getPermissions() override;
    // Asks the platform (which may answer later, on its own thread) and
    // answers with getPermissions(); rejects when the requester is gone by
    // then.
    void requestPermissions(host::PromiseResolveBlock resolve, host::PromiseRejectBlock reject) override;

    static foundation::Dictionary permissions(platform::AVAudioSessionRecordPermission systemStatus,
                                              bool hasUsageDescription);
};

}  // namespace audio
