// Native modules by name.
//
// Two sources feed it. Module classes register themselves with the host at
// load time (a static ModuleRegistrar in their source file): each becomes a
// runtime class and a module known by its module name, or by its class
// name when the module name is empty. A host's dependency provider adds
// the module provider table. A ModuleRegistry (one per running host)
// resolves a JavaScript module name in this order: the host's built-in
// modules, the provider table, the registered module classes (created once
// per host, on the main queue when they ask for main-queue set-up). The
// object found must be a NativeModule that answers getModuleBinding; the
// registry binds it to the runtime and its method queue and keeps its
// method table.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/DependencyProvider.h"
#include "host/ModuleTable.h"
#include "platform/app/RuntimeClass.h"

namespace host {

class JsRuntime;

struct ModuleClassRegistration {
    platform::ClassRef cls;
    std::string moduleName;  // never empty (the class name stands in)
    bool requiresMainQueueSetup = false;
};

// Load-time registration (thread-safe). A module name registered twice
// keeps the first registration.
void registerModuleClass(ModuleClassRegistration registration);
std::vector<ModuleClassRegistration> registeredModuleClasses();

// `static host::ModuleRegistrar<Foo> registrar("Foo");` in Foo's source file.
template <typename T>
struct ModuleRegistrar {
    explicit ModuleRegistrar(std::string className, std::string moduleName = {}, bool requiresMainQueueSetup = false) {
        auto cls = platform::registerClass<T>(className);
        registerModuleClass({cls, moduleName.empty() ? className : std::move(moduleName), requiresMainQueueSetup});
    }
};

class ModuleRegistry {
public:
    ModuleRegistry(std::weak_ptr<JsRuntime> runtime, std::shared_ptr<DependencyProvider> dependencyProvider);
    ~ModuleRegistry();

    // A module of the host itself; it wins over every other source.
    void addBuiltinModule(const std::string& name, std::shared_ptr<NativeModule> module);

    // The method table for a module name, created and bound on first use;
    // null when no source has the name (or its object cannot be bound).
    // JavaScript thread only.
    std::shared_ptr<ModuleBinding> bindingFor(std::string_view name);

    // Invalidates every bound module. JavaScript thread only.
    void invalidate();

private:
    std::shared_ptr<NativeModule> findModule(std::string_view name, ModuleProvider*& provider);
    std::shared_ptr<ModuleBinding> bind(const std::string& name, std::shared_ptr<NativeModule> module,
                                        ModuleProvider* provider);

    std::weak_ptr<JsRuntime> runtime_;
    std::shared_ptr<DependencyProvider> dependencyProvider_;
    std::map<std::string, std::shared_ptr<NativeModule>, std::less<>> builtins_;
    std::map<std::string, std::shared_ptr<ModuleBinding>, std::less<>> bindings_;
};

}  // namespace host
