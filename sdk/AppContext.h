// AppContext: the module SDK's application context, one per JavaScript
// runtime. It owns the SDK modules of that runtime, their JavaScript
// objects and shared objects, and the services modules use (permissions,
// file system). The SDK's host factory creates it when the runtime starts
// and registers the module registry's module classes with it; it is
// destroyed with the runtime (OnDestroy hooks run, every shared object is
// released).
//
// The application's background and foreground notifications run the
// modules' OnAppEntersBackground/OnAppEntersForeground hooks on the
// posting (main) thread.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "sdk/ClassRef.h"
#include "sdk/FileSystem.h"
#include "sdk/Module.h"
#include "sdk/Permissions.h"

namespace host {
class JsRuntime;
}

namespace sdk {

class AppContext;
class ModuleHolder;
class SharedObjectRegistry;

using ModuleClass = ClassRef<Module, std::shared_ptr<AppContext>>;

// ModuleClass for T (constructed with the application context).
template <typename T>
ModuleClass moduleClass(std::string name) {
    return classRef<T, Module, std::shared_ptr<AppContext>>(std::move(name));
}

class AppContext : public std::enable_shared_from_this<AppContext> {
public:
    // JavaScript thread: installs requireNativeModule in the runtime and
    // hooks its own destruction to the runtime's shutdown.
    static std::shared_ptr<AppContext> create(host::JsRuntime& runtime);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // Services; either may be null (a context without that service).
    std::shared_ptr<Permissions> permissions() const;
    std::shared_ptr<FileSystem> fileSystem() const;
    void setPermissions(std::shared_ptr<Permissions> permissions);
    void setFileSystem(std::shared_ptr<FileSystem> fileSystem);

    // Creates a module of the class, reads its definition and runs its
    // OnCreate hook. The module is known by name when given, else by the
    // name its definition gives. A name already taken replaces the earlier
    // module (after its OnDestroy). JavaScript thread.
    std::shared_ptr<Module> registerModule(const ModuleClass& moduleClass,
                                           const std::optional<std::string>& name = std::nullopt);

    std::shared_ptr<Module> module(std::string_view name) const;
    // Module names in registration order.
    std::vector<std::string> moduleNames() const;

    // The module's JavaScript object (built on first use), or null.
    // JavaScript thread.
    JSValueRef moduleObject(std::string_view name);

    // OnDestroy hooks in reverse registration order, then the release of
    // every shared object. JavaScript thread; later calls do nothing.
    void destroy();
    bool isDestroyed() const;

    std::shared_ptr<host::JsRuntime> runtime() const { return runtime_.lock(); }
    const std::shared_ptr<SharedObjectRegistry>& sharedObjects() const { return sharedObjects_; }

private:
    AppContext() = default;
    void observeApplicationState();
    std::vector<std::shared_ptr<ModuleHolder>> holders() const;

    std::weak_ptr<host::JsRuntime> runtime_;
    std::shared_ptr<SharedObjectRegistry> sharedObjects_;

    mutable std::mutex mutex_;
    std::shared_ptr<Permissions> permissions_;
    std::shared_ptr<FileSystem> fileSystem_;
    std::vector<std::shared_ptr<ModuleHolder>> modules_;
    bool destroyed_ = false;
    std::vector<foundation::NotificationToken> observers_;
};

}  // namespace sdk
