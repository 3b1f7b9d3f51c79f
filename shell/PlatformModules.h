// The platform modules the application's module registry lists beside its
// own audio module. Each is a stand-in: an SDK module class of its own whose
// definition gives the module's name and nothing else, so that the registry
// holds it in its place and JavaScript finds a module under that name. The
// packages' own functions are not part of this build.
#pragma once

#include <algorithm>
#include <cstddef>

#include "sdk/Module.h"

namespace shell {

// A module name as a template argument.
template <size_t N>
struct ModuleName {
    constexpr ModuleName(const char (&name)[N]) { std::copy_n(name, N, text); }
    char text[N];
};

template <ModuleName Name>
class PlatformModule final : public sdk::Module {
public:
    using sdk::Module::Module;

    sdk::ModuleDefinition definition() override {
        sdk::ModuleDefinition d;
        d.name(Name.text);
        return d;
    }
};

using DomWebViewModule = PlatformModule<"DomWebView">;
using NativeFetchModule = PlatformModule<"NativeFetch">;
using AppInfoModule = PlatformModule<"AppInfo">;
using AssetDownloadModule = PlatformModule<"AssetDownload">;
using BlurViewModule = PlatformModule<"BlurView">;
using ConstantsModule = PlatformModule<"Constants">;
using FileSystemModule = PlatformModule<"FileSystem">;
using LegacyFileSystemModule = PlatformModule<"FileSystemLegacy">;
using FontLoaderModule = PlatformModule<"FontLoader">;
using FontUtilsModule = PlatformModule<"FontUtils">;
using KeepAwakeModule = PlatformModule<"KeepAwake">;
using LinearGradientModule = PlatformModule<"LinearGradient">;
using MediaLibraryModule = PlatformModule<"MediaLibrary">;
using MediaLibraryNextModule = PlatformModule<"MediaLibraryNext">;
using BackgroundNotificationTasksModule = PlatformModule<"NotificationsBackgroundTasks">;
using NotificationBadgeModule = PlatformModule<"NotificationsBadge">;
using NotificationCategoriesModule = PlatformModule<"NotificationCategories">;
using NotificationsEmitterModule = PlatformModule<"NotificationsEmitter">;
using NotificationsHandlerModule = PlatformModule<"NotificationsHandler">;
using NotificationPermissionsModule = PlatformModule<"NotificationPermissions">;
using NotificationPresenterModule = PlatformModule<"NotificationPresenter">;
using PushTokenModule = PlatformModule<"PushToken">;
using NotificationSchedulerModule = PlatformModule<"NotificationScheduler">;
using NotificationServerRegistrationModule = PlatformModule<"NotificationServerRegistration">;
using LaunchScreenModule = PlatformModule<"LaunchScreen">;

}  // namespace shell
