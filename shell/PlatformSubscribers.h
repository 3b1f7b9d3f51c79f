// The application-delegate subscribers of the platform packages the
// application uses. Each is a stand-in that takes no part in any callback
// (the subscriber defaults): the packages' own handling is not part of this
// build.
#pragma once

#include "sdk/AppDelegateSubscriber.h"

namespace shell {

// The file-system package's handler of background URL-session events.
class FileSystemBackgroundSessionSubscriber final : public sdk::AppDelegateSubscriber {};

// The notification service: remote-notification registration, failure and
// delivery.
class NotificationsAppDelegateSubscriber final : public sdk::AppDelegateSubscriber {};

// The launch-screen controller: root view customisation.
class LaunchScreenAppDelegateSubscriber final : public sdk::AppDelegateSubscriber {};

}  // namespace shell
