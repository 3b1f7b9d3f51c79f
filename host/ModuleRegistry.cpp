/*
 * Holds a process-wide list of module classes registered by name, and per registry finds, binds
 * and caches modules by name. Lookup tries the built-in modules, then the dependency provider,
 * then the registered classes, and stops at the first name match. A found module is given a method
 * queue and its name, asked for its binding, and the binding is cached so later lookups reuse it.
 * invalidate() tells every bound module and empties both caches.
 */
#include "host/ModuleRegistry.h"

#include <mutex>

#include "foundation/Dispatch.h"
#include "host/JsRuntime.h"
#include "host/NativeLog.h"

namespace host {

namespace {
struct Registrations {
    std::mutex mutex;
    std::vector<ModuleClassRegistration> list;
};
Registrations& registrations() {
    // Allocated on first use and never deleted, so it exists whenever a registrar runs and is
    // never torn down during static destruction.
    static auto* r = new Registrations;  // filled by static registrars before main
    return *r;
}
}  // namespace

void registerModuleClass(ModuleClassRegistration registration) {
    auto& r = registrations();
    std::lock_guard lock(r.mutex);
    // The first registration of a name wins; later ones with the same name are dropped without a
    // message.
    for (const auto& existing : r.list)
        if (existing.moduleName == registration.moduleName) return;
    r.list.push_back(std::move(registration));
}

std::vector<ModuleClassRegistration> registeredModuleClasses() {
    auto& r = registrations();
    std::lock_guard lock(r.mutex);
    // Returns a copy, so callers iterate and create instances without holding the mutex.
    return r.list;
}

ModuleRegistry::ModuleRegistry(std::weak_ptr<JsRuntime> runtime, std::shared_ptr<DependencyProvider> dependencyProvider)
    : runtime_(std::move(runtime)), dependencyProvider_(std::move(dependencyProvider)) {}

ModuleRegistry::~ModuleRegistry() = default;

void ModuleRegistry::addBuiltinModule(const std::string& name, std::shared_ptr<NativeModule> module) {
    builtins_[name] = std::move(module);
}

std::shared_ptr<NativeModule> ModuleRegistry::findModule(std::string_view name, ModuleProvider*& provider) {
    if (auto it = builtins_.find(name); it != builtins_.end()) {
        // The provider may come out null here, in which case bind() logs and gives no binding.
        provider = dynamic_cast<ModuleProvider*>(it->second.get());
        return it->second;
    }
    if (dependencyProvider_) {
        const auto& providers = dependencyProvider_->moduleProviders();
        // A name mapped to a null provider is passed over and the lookup goes on to registered
        // classes.
        if (auto it = providers.find(name); it != providers.end() && it->second) {
            provider = it->second.get();
            auto module = std::dynamic_pointer_cast<NativeModule>(it->second);
            // A provider that is not a NativeModule ends the lookup with nullptr instead of
            // falling through.
            if (!module) logError("The provider of module " + std::string(name) + " is not a native module");
            return module;
        }
    }
    for (const auto& registration : registeredModuleClasses()) {
        if (registration.moduleName != name) continue;
        std::shared_ptr<foundation::Object> instance;
        // Classes that need main-queue setup off the main thread are created synchronously on the
        // main queue; the caller waits until that is done.
        if (registration.requiresMainQueueSetup && !foundation::MainLoop::isMainThread()) {
            foundation::DispatchQueue::main()->sync([&] { instance = registration.cls->createInstance(); });
        } else {
            instance = registration.cls->createInstance();
        }
        auto module = std::dynamic_pointer_cast<NativeModule>(instance);
        if (!module) {
            logError("The class " + registration.cls->name() + " registered for module " + registration.moduleName +
                     " is not a native module");
            return nullptr;
        }
        provider = dynamic_cast<ModuleProvider*>(module.get());
        return module;
    }
    return nullptr;
}

std::shared_ptr<ModuleBinding> ModuleRegistry::bindingFor(std::string_view name) {
    if (auto it = bindings_.find(name); it != bindings_.end()) return it->second;
    ModuleProvider* provider = nullptr;
    auto module = findModule(name, provider);
    if (!module) return nullptr;
    auto binding = bind(std::string(name), std::move(module), provider);
    // Only successes are cached, so a failed name is looked up and created again on the next call.
    if (binding) bindings_.emplace(std::string(name), binding);
    return binding;
}

std::shared_ptr<ModuleBinding> ModuleRegistry::bind(const std::string& name, std::shared_ptr<NativeModule> module,
                                                    ModuleProvider* provider) {
    if (!provider) {
        logError("Module " + name + " does not answer getModuleBinding");
        return nullptr;
    }
    auto queue = module->preferredMethodQueue();
    // Without a preferred queue the module gets a new serial queue of its own, labelled from its
    // name.
    if (!queue)
        queue = foundation::DispatchQueue::serial("com.corvessa." + name + "Queue",
                                                  foundation::DispatchQueue::Latency::Interactive);
    // The module learns its queue and name before getModuleBinding runs, so the binding can rely
    // on them.
    module->bind(runtime_, std::move(queue), name);
    auto binding = provider->getModuleBinding(ModuleBindingParams{name, module});
    if (!binding) logError("Module " + name + " gave no method table");
    return binding;
}

void ModuleRegistry::invalidate() {
    for (auto& [name, binding] : bindings_) {
        try {
            // A module that throws is logged and the loop goes on; built-in modules that were
            // never bound are not invalidated.
            binding->instance()->invalidate();
        } catch (const std::exception& e) {
            logError("Module " + name + " failed to invalidate: " + e.what());
        }
    }
    bindings_.clear();
    builtins_.clear();
}

}  // namespace host
