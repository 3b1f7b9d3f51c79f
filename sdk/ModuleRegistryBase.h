// ModuleRegistryBase: the base of the application's module registry, the
// generated list of what the SDK should load. The application registers
// its registry as the runtime class kModuleRegistryClassName; the SDK
// creates it (anew each time it asks) to read the lists:
//  - getModuleClasses: module classes with an optional name (none: the
//    name the module's definition gives), registered when a JavaScript
//    runtime starts;
//  - getAppDelegateSubscribers: subscriber classes, registered on first
//    use of the subscriber manager, after the legacy delegate wrapper;
//  - getHostDelegateHandlers: (package name, handler class) pairs, created
//    at the same time; the SDK's factory delegate asks them for the root
//    view controller;
//  - getAppCodeSignEntitlements: the application's entitlements.
// The base answers empty lists and no entitlements.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Value.h"
#include "platform/app/UIWindow.h"
#include "sdk/AppContext.h"
#include "sdk/AppDelegateSubscriber.h"
#include "sdk/ClassRef.h"

namespace sdk {

inline constexpr const char* kModuleRegistryClassName = "CorvessaModulesProvider";

// Customises how the host shows the application.
class HostDelegateHandler {
public:
    virtual ~HostDelegateHandler() = default;
    // A root view controller to use instead of the default one, or null.
    virtual std::shared_ptr<platform::UIViewController> createRootViewController() { return nullptr; }
};

using AppDelegateSubscriberClass = ClassRef<AppDelegateSubscriber>;
using HostDelegateHandlerClass = ClassRef<HostDelegateHandler>;

// The application's code-sign entitlements that the SDK reads.
struct AppCodeSignEntitlements {
    std::optional<std::vector<std::string>> appGroups;  // "com.apple.security.application-groups"

    // Parses a JSON object; text that is not one gives no entitlements.
    static AppCodeSignEntitlements fromJSON(std::string_view json);
    bool operator==(const AppCodeSignEntitlements&) const = default;
};

class ModuleRegistryBase : public foundation::Object {
public:
    virtual std::vector<std::pair<ModuleClass, std::optional<std::string>>> getModuleClasses() { return {}; }
    virtual std::vector<AppDelegateSubscriberClass> getAppDelegateSubscribers() { return {}; }
    virtual std::vector<std::pair<std::string, HostDelegateHandlerClass>> getHostDelegateHandlers() { return {}; }
    virtual AppCodeSignEntitlements getAppCodeSignEntitlements() { return {}; }

    // A new instance of the application's registry; null (with an error on
    // the SDK's logger) when the class is missing or is not a registry.
    static std::shared_ptr<ModuleRegistryBase> applicationRegistry();
};

// The host delegate handlers created from the application's registry
// (once, on first use), in its order.
std::vector<std::shared_ptr<HostDelegateHandler>> hostDelegateHandlers();

}  // namespace sdk
