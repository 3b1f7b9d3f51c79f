// AVAudioApplication: the application's audio settings; here only the
// microphone permission, which is the audio session's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

enum class AVAudioApplicationRecordPermission : uint64_t {
    Undetermined = 0x756e6474,  // 'undt'
    Denied = 0x64656e79,        // 'deny'
    Granted = 0x67726e74,       // 'grnt'
};

class AVAudioApplication {
public:
    static std::shared_ptr<AVAudioApplication> sharedInstance();

    AVAudioApplicationRecordPermission recordPermission() const;
    // As AVAudioSession::requestRecordPermission.
    static void requestRecordPermissionWithCompletionHandler(std::function<void(bool granted)> response);
};

}  // namespace platform
