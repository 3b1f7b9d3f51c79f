// The application's module registry: what the module SDK loads. The SDK
// finds it by the runtime class name sdk::kModuleRegistryClassName and
// creates it whenever it asks; every getter builds a new list.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/ModuleRegistryBase.h"

namespace shell {

class AppModuleRegistry final : public sdk::ModuleRegistryBase {
public:
    // 26 module classes in load order, the audio module fifth; no pair
    // carries a name (each module takes the one its definition gives).
    std::vector<std::pair<sdk::ModuleClass, std::optional<std::string>>> getModuleClasses() override;
    // File-system background sessions, notifications, launch screen.
    std::vector<sdk::AppDelegateSubscriberClass> getAppDelegateSubscribers() override;
    // None.
    std::vector<std::pair<std::string, sdk::HostDelegateHandlerClass>> getHostDelegateHandlers() override;
    // None: the entitlements of the JSON text "{}".
    sdk::AppCodeSignEntitlements getAppCodeSignEntitlements() override;
};

}  // namespace shell
