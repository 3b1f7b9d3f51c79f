/*
 * Registers the registry class under the SDK's name and lists the application's module classes,
 * delegate subscribers, host delegate handlers and entitlements. Two helpers build list entries
 * from a C++ type and a class-name string. Each getter builds its list afresh whenever it is
 * called, so nothing is shared between calls.
 */
#include "shell/AppModuleRegistry.h"

#include "audio/AudioModule.h"
#include "platform/app/RuntimeClass.h"
#include "shell/PlatformModules.h"
#include "shell/PlatformSubscribers.h"

namespace shell {

namespace {
// A namespace-scope object, so the registration happens during static initialization.
const platform::ClassRegistrar<AppModuleRegistry> moduleRegistryRegistrar(sdk::kModuleRegistryClassName);

// Builds one getModuleClasses() entry from type T and its class-name string, with an empty name
// override.
template <typename T>
std::pair<sdk::ModuleClass, std::optional<std::string>> unnamed(std::string className) {
    return {sdk::moduleClass<T>(std::move(className)), std::nullopt};
}

// Builds a class reference for T typed as AppDelegateSubscriber, from which
// SubscriberManager::shared() creates one instance.
template <typename T>
sdk::AppDelegateSubscriberClass subscriber(std::string className) {
    return sdk::classRef<T, sdk::AppDelegateSubscriber>(std::move(className));
}
}  // namespace

// The order of this list is the load order, so moving an entry changes when that module loads
// relative to the others. Each string repeats its type's name, the audio one without its
// namespace.
std::vector<std::pair<sdk::ModuleClass, std::optional<std::string>>> AppModuleRegistry::getModuleClasses() {
    return {
        unnamed<DomWebViewModule>("DomWebViewModule"),
        unnamed<NativeFetchModule>("NativeFetchModule"),
        unnamed<AppInfoModule>("AppInfoModule"),
        unnamed<AssetDownloadModule>("AssetDownloadModule"),
        unnamed<audio::AudioModule>("AudioModule"),
        unnamed<BlurViewModule>("BlurViewModule"),
        unnamed<ConstantsModule>("ConstantsModule"),
        unnamed<FileSystemModule>("FileSystemModule"),
        unnamed<LegacyFileSystemModule>("LegacyFileSystemModule"),
        unnamed<FontLoaderModule>("FontLoaderModule"),
        unnamed<FontUtilsModule>("FontUtilsModule"),
        unnamed<KeepAwakeModule>("KeepAwakeModule"),
        unnamed<LinearGradientModule>("LinearGradientModule"),
        unnamed<MediaLibraryModule>("MediaLibraryModule"),
        unnamed<MediaLibraryNextModule>("MediaLibraryNextModule"),
        unnamed<BackgroundNotificationTasksModule>("BackgroundNotificationTasksModule"),
        unnamed<NotificationBadgeModule>("NotificationBadgeModule"),
        unnamed<NotificationCategoriesModule>("NotificationCategoriesModule"),
        unnamed<NotificationsEmitterModule>("NotificationsEmitterModule"),
        unnamed<NotificationsHandlerModule>("NotificationsHandlerModule"),
        unnamed<NotificationPermissionsModule>("NotificationPermissionsModule"),
        unnamed<NotificationPresenterModule>("NotificationPresenterModule"),
        unnamed<PushTokenModule>("PushTokenModule"),
        unnamed<NotificationSchedulerModule>("NotificationSchedulerModule"),
        unnamed<NotificationServerRegistrationModule>("NotificationServerRegistrationModule"),
        unnamed<LaunchScreenModule>("LaunchScreenModule"),
    };
}

// SubscriberManager::shared() creates one subscriber per entry, after the legacy wrapper and in
// this order, so callbacks reach the file-system subscriber first.
std::vector<sdk::AppDelegateSubscriberClass> AppModuleRegistry::getAppDelegateSubscribers() {
    return {
        subscriber<FileSystemBackgroundSessionSubscriber>("FileSystemBackgroundSessionSubscriber"),
        subscriber<NotificationsAppDelegateSubscriber>("NotificationsAppDelegateSubscriber"),
        subscriber<LaunchScreenAppDelegateSubscriber>("LaunchScreenAppDelegateSubscriber"),
    };
}

std::vector<std::pair<std::string, sdk::HostDelegateHandlerClass>> AppModuleRegistry::getHostDelegateHandlers() {
    // An empty list, so no name maps to a handler class.
    return {};
}

sdk::AppCodeSignEntitlements AppModuleRegistry::getAppCodeSignEntitlements() {
    // Parses the fixed text on every call instead of keeping a parsed value.
    return sdk::AppCodeSignEntitlements::fromJSON("{}");
}

}  // namespace shell
