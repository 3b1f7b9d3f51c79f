/*
 * Holds per-runtime app state: the permissions and file-system objects, the shared-object registry
 * and the modules registered by name. create installs a global requireNativeModule that looks up a
 * module's JavaScript object. It also adds a shutdown hook that calls destroy and observers that
 * run every module's background and foreground hooks. mutex_ guards the shared fields, and hooks
 * run outside it on copied lists.
 */
#include "sdk/AppContext.h"

#include "host/JsRuntime.h"
#include "platform/app/UIApplication.h"
#include "sdk/Logger.h"
#include "sdk/ModuleHolder.h"
#include "sdk/SharedObjectRegistry.h"

namespace sdk {

std::shared_ptr<AppContext> AppContext::create(host::JsRuntime& runtime) {
    std::shared_ptr<AppContext> context(new AppContext());
    // A weak reference, so the context does not keep the runtime alive; moduleObject checks it
    // before each lookup.
    context->runtime_ = runtime.weak_from_this();
    context->sharedObjects_ = SharedObjectRegistry::create(runtime);
    context->permissions_ = std::make_shared<Permissions>();
    context->fileSystem_ = std::make_shared<FileSystem>();

    // The function and the shutdown hook capture only this weak pointer; once the context is gone,
    // require reports every name as not found.
    std::weak_ptr<AppContext> weak = context;
    auto require = runtime.makeFunction("requireNativeModule", [weak](const host::JsCall& call) -> JSValueRef {
        std::string name = host::toUtf8(call.ctx, call.argument(0));
        auto self = weak.lock();
        JSValueRef object = self ? self->moduleObject(name) : nullptr;
        // A null object also comes from a shut-down runtime, and is thrown as a JavaScript error
        // with code ERR_MODULE_NOT_FOUND.
        if (!object) throw host::JsError("Cannot find native module '" + name + "'", "ERR_MODULE_NOT_FOUND");
        return object;
    });
    host::setProperty(runtime.context(), runtime.global(), "requireNativeModule", require,
                      kJSPropertyAttributeDontEnum);
    runtime.addShutdownHook([weak] {
        if (auto self = weak.lock()) self->destroy();
    });
    // Must follow the shared_ptr construction, because observeApplicationState takes
    // weak_from_this.
    context->observeApplicationState();
    return context;
}

AppContext::~AppContext() {
    // After destroy the token list is already empty, so only observers of a never-destroyed
    // context are removed here.
    for (auto token : observers_) foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

std::shared_ptr<Permissions> AppContext::permissions() const {
    std::lock_guard lock(mutex_);
    return permissions_;
}

std::shared_ptr<FileSystem> AppContext::fileSystem() const {
    std::lock_guard lock(mutex_);
    return fileSystem_;
}

void AppContext::setPermissions(std::shared_ptr<Permissions> permissions) {
    std::lock_guard lock(mutex_);
    permissions_ = std::move(permissions);
}

void AppContext::setFileSystem(std::shared_ptr<FileSystem> fileSystem) {
    std::lock_guard lock(mutex_);
    fileSystem_ = std::move(fileSystem);
}

std::shared_ptr<Module> AppContext::registerModule(const ModuleClass& moduleClass,
                                                   const std::optional<std::string>& name) {
    if (!moduleClass) {
        Logger::error("Cannot register a module class without a constructor");
        return nullptr;
    }
    std::shared_ptr<Module> module;
    ModuleDefinition definition;
    try {
        // An exception from the constructor or from definition() is logged and nothing is
        // registered.
        module = moduleClass.create(shared_from_this());
        if (module) definition = module->definition();
    } catch (const std::exception& e) {
        Logger::error("Creating module " + moduleClass.name + " failed: " + e.what());
        return nullptr;
    }
    if (!module) return nullptr;
    // The name is the explicit one if given, else the definition's, else the class name; for
    // example, no name and an empty definition name give moduleClass.name.
    std::string moduleName = name ? *name : definition.moduleName();
    if (moduleName.empty()) moduleName = moduleClass.name;
    auto holder = ModuleHolder::create(moduleName, module, std::move(definition), sharedObjects_);

    std::shared_ptr<ModuleHolder> replaced;
    {
        std::lock_guard lock(mutex_);
        // Every holder with the same name is replaced in place, keeping its position; only a new
        // name is appended.
        for (auto& existing : modules_) {
            if (existing->name() == moduleName) {
                replaced = existing;
                existing = holder;
            }
        }
        if (!replaced) modules_.push_back(holder);
    }
    // Hooks run after the lock is released, because holders() locks the non-recursive mutex and a
    // hook that calls back into the context would otherwise deadlock.
    if (replaced) replaced->runHook(replaced->definition().destroyHook(), "OnDestroy");
    holder->runHook(holder->definition().createHook(), "OnCreate");
    return module;
}

std::vector<std::shared_ptr<ModuleHolder>> AppContext::holders() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers iterate and run hooks without holding the lock.
    return modules_;
}

std::shared_ptr<Module> AppContext::module(std::string_view name) const {
    for (const auto& holder : holders())
        if (holder->name() == name) return holder->module();
    return nullptr;
}

std::vector<std::string> AppContext::moduleNames() const {
    std::vector<std::string> names;
    for (const auto& holder : holders()) names.push_back(holder->name());
    return names;
}

JSValueRef AppContext::moduleObject(std::string_view name) {
    auto rt = runtime_.lock();
    // Null once the runtime is freed or shut down.
    if (!rt || rt->isShutDown()) return nullptr;
    for (const auto& holder : holders())
        if (holder->name() == name) return holder->jsObject(*rt);
    return nullptr;
}

void AppContext::destroy() {
    std::vector<std::shared_ptr<ModuleHolder>> modules;
    std::vector<foundation::NotificationToken> observers;
    {
        std::lock_guard lock(mutex_);
        // Makes repeated calls, from the shutdown hook or elsewhere, do nothing.
        if (destroyed_) return;
        destroyed_ = true;
        modules = std::move(modules_);
        // A moved-from vector is only valid, not known to be empty; clear makes it empty.
        modules_.clear();
        observers = std::move(observers_);
        observers_.clear();
    }
    for (auto token : observers) foundation::NotificationCenter::defaultCenter().removeObserver(token);
    // Destroy hooks run in reverse of the list order, so the last-registered module stops first.
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
        (*it)->runHook((*it)->definition().destroyHook(), "OnDestroy");
    // Shared objects are released only after every destroy hook has run.
    if (sharedObjects_) sharedObjects_->releaseAll();
}

bool AppContext::isDestroyed() const {
    std::lock_guard lock(mutex_);
    return destroyed_;
}

void AppContext::observeApplicationState() {
    using Hook = const std::function<void()>& (ModuleDefinition::*)() const;
    std::weak_ptr<AppContext> weak = weak_from_this();
    // Capturing by reference is fine because observe is only called within this function.
    auto observe = [&](const char* notification, Hook hook, const char* what) {
        auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
            notification, nullptr, [weak, hook, what](const foundation::Notification&) {
                auto self = weak.lock();
                if (!self) return;
                // Runs the matching hook of each module held at that moment; a notification
                // arriving after the context is freed is ignored.
                for (const auto& holder : self->holders()) holder->runHook((holder->definition().*hook)(), what);
            });
        // The lock is needed only to append the token, since destroy moves observers_ out under
        // the same lock.
        std::lock_guard lock(mutex_);
        observers_.push_back(token);
    };
    observe(platform::UIApplicationDidEnterBackgroundNotification, &ModuleDefinition::backgroundHook,
            "OnAppEntersBackground");
    observe(platform::UIApplicationWillEnterForegroundNotification, &ModuleDefinition::foregroundHook,
            "OnAppEntersForeground");
}

}  // namespace sdk
