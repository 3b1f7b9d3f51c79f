/*
 * Exposes the record permission by forwarding both the query and the request to the shared audio
 * session.
 */
#include "platform/AVAudioApplication.h"

#include "platform/AVAudioSession.h"

namespace platform {

std::shared_ptr<AVAudioApplication> AVAudioApplication::sharedInstance() {
    // Never destroyed: queues still running as the process exits may reach it.
    static const auto* instance = new std::shared_ptr<AVAudioApplication>(std::make_shared<AVAudioApplication>());
    return *instance;
}

AVAudioApplicationRecordPermission AVAudioApplication::recordPermission() const {
    // The session's numeric value is cast as it is, so it must use the same numbers as these
    // enumerators.
    return static_cast<AVAudioApplicationRecordPermission>(AVAudioSession::sharedInstance()->recordPermission());
}

void AVAudioApplication::requestRecordPermissionWithCompletionHandler(std::function<void(bool granted)> response) {
    AVAudioSession::sharedInstance()->requestRecordPermission(std::move(response));
}

}  // namespace platform
