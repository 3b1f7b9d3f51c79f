/*
 * Builds the native module provider table once. Each named runtime class is looked up and
 * instantiated, and it is kept only if it casts to a module provider; any failure is logged and
 * skipped. The application's single builder is heap-allocated and never destroyed, so its table
 * stays valid for the process.
 */
#include "shell/ModuleProviders.h"

#include "host/NativeLog.h"
#include "platform/app/RuntimeClass.h"

namespace shell {

const host::ModuleProviderTable& ModuleProviderTableBuilder::table() {
    // Every later call skips straight to returning table_.
    std::call_once(once_, [this] {
        for (const auto& [moduleName, className] : names_) {
            auto cls = platform::NSClassFromString(className);
            if (!cls) {
                host::logError("Module provider " + className + " cannot be found in the runtime");
                continue;
            }
            auto provider = std::dynamic_pointer_cast<host::ModuleProvider>(cls->createInstance());
            if (!provider) {
                host::logError("Module provider " + className + " does not conform to the module provider protocol");
                continue;
            }
            table_.emplace(moduleName, std::move(provider));
        }
    });
    return table_;
}

const host::ModuleProviderTable& moduleProviderTable() {
    // Never destroyed: the providers live as long as the process.
    static auto* builder =
        new ModuleProviderTableBuilder(std::vector<ModuleProviderName>{{"NativeVerdimo", "Verdimo"}});
    return builder->table();
}

}  // namespace shell
