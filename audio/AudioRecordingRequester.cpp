/*
 * Works out the microphone permission status from two inputs, the session's record permission and
 * whether the main bundle declares the microphone usage key. getPermissions reads both and hands
 * them to the static permissions, which is also callable alone. requestPermissions asks the
 * platform and then answers with a fresh getPermissions.
 */
#include "audio/AudioRecordingRequester.h"

#include "platform/app/NSBundle.h"
#include "sdk/Logger.h"

namespace audio {

using platform::AVAudioSessionRecordPermission;

foundation::Dictionary AudioRecordingRequester::permissions(AVAudioSessionRecordPermission systemStatus,
                                                            bool hasUsageDescription) {
    // Stays Undetermined only when the key exists and the system status is neither Denied nor
    // Granted.
    sdk::PermissionStatus status = sdk::PermissionStatus::Undetermined;
    // The missing key is checked first, so it wins over any system status: a Granted session still
    // answers Denied, and the message is logged on every call.
    if (!hasUsageDescription) {
        sdk::Logger::error(kMissingDescriptionMessage);
        status = sdk::PermissionStatus::Denied;
    } else if (systemStatus == AVAudioSessionRecordPermission::Denied) {
        status = sdk::PermissionStatus::Denied;
    } else if (systemStatus == AVAudioSessionRecordPermission::Granted) {
        status = sdk::PermissionStatus::Granted;
    }
    return {{"status", static_cast<uint32_t>(status)}};
}

foundation::Dictionary AudioRecordingRequester::getPermissions() {
    auto systemStatus = platform::AVAudioSession::sharedInstance()->recordPermission();
    auto bundle = platform::NSBundle::mainBundle();
    // A null main bundle counts the same as a missing key.
    bool hasDescription = bundle && bundle->objectForInfoDictionaryKey("NSMicrophoneUsageDescription").has_value();
    return permissions(systemStatus, hasDescription);
}

void AudioRecordingRequester::requestPermissions(host::PromiseResolveBlock resolve, host::PromiseRejectBlock reject) {
    std::weak_ptr<AudioRecordingRequester> weakSelf = weak_from_this();
    platform::AVAudioSession::sharedInstance()->requestRecordPermission(
        [weakSelf, resolve = std::move(resolve), reject = std::move(reject)](bool) {
            if (auto self = weakSelf.lock()) {
                resolve(foundation::Value(self->getPermissions()));
            } else {
                reject(kRejectCode, kRejectMessage, {});
            }
        });
}

}  // namespace audio
