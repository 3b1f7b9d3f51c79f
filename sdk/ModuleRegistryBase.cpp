/*
 * Reads the application's entitlements from JSON and finds the application's module registry by
 * its runtime class name. From that registry it creates the host delegate handlers once for the
 * process.
 */
#include "sdk/ModuleRegistryBase.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/app/RuntimeClass.h"
#include "sdk/Logger.h"

namespace sdk {

AppCodeSignEntitlements AppCodeSignEntitlements::fromJSON(std::string_view json) {
    AppCodeSignEntitlements entitlements;
    // With exceptions off, malformed text parses to a discarded value, which is not an object, so
    // bad input gives empty entitlements. appGroups is set only when the key holds an array, and
    // non-string items are skipped: ["a", 1] gives ["a"].
    auto j = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) return entitlements;
    auto groups = j.find("com.apple.security.application-groups");
    if (groups != j.end() && groups->is_array()) {
        std::vector<std::string> list;
        for (const auto& g : *groups)
            if (g.is_string()) list.push_back(g.get<std::string>());
        entitlements.appGroups = std::move(list);
    }
    return entitlements;
}

std::shared_ptr<ModuleRegistryBase> ModuleRegistryBase::applicationRegistry() {
    auto cls = platform::NSClassFromString(kModuleRegistryClassName);
    if (!cls) {
        Logger::error(std::string("The module registry class ") + kModuleRegistryClassName + " cannot be found");
        return nullptr;
    }
    // createInstance makes a new registry on every call.
    auto registry = std::dynamic_pointer_cast<ModuleRegistryBase>(cls->createInstance());
    if (!registry) Logger::error(std::string("The class ") + kModuleRegistryClassName + " is not a module registry");
    return registry;
}

std::vector<std::shared_ptr<HostDelegateHandler>> hostDelegateHandlers() {
    // Function-local static initialisation runs once. The vector is never freed, and each call
    // returns a copy. Null classes and handlers that create nothing are skipped.
    static const auto* handlers = [] {
        auto* list = new std::vector<std::shared_ptr<HostDelegateHandler>>;
        if (auto registry = ModuleRegistryBase::applicationRegistry()) {
            for (const auto& [package, cls] : registry->getHostDelegateHandlers())
                if (cls)
                    if (auto handler = cls.create()) list->push_back(std::move(handler));
        }
        return list;
    }();
    return *handlers;
}

}  // namespace sdk
