// ModuleHolder: one registered module of an application context with its
// definition, its serial queue for asynchronous functions and, once
// JavaScript asked for it, its JavaScript object (internal to the SDK).
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Dispatch.h"
#include "host/JsRuntime.h"
#include "sdk/Module.h"
#include "sdk/ModuleDefinition.h"

namespace sdk {

class SharedObjectRegistry;

class ModuleHolder : public std::enable_shared_from_this<ModuleHolder> {
public:
    static std::shared_ptr<ModuleHolder> create(std::string name, std::shared_ptr<Module> module,
                                                ModuleDefinition definition,
                                                std::weak_ptr<SharedObjectRegistry> registry);

    const std::string& name() const { return name_; }
    const std::shared_ptr<Module>& module() const { return module_; }
    const ModuleDefinition& definition() const { return definition_; }
    const foundation::DispatchQueuePtr& queue() const { return queue_; }

    // The module's JavaScript object, built on first use. JavaScript thread.
    JSValueRef jsObject(host::JsRuntime& runtime);

    // Any thread.
    void sendEvent(const std::string& name, const foundation::Value& body);

    // Runs a hook of the definition, logging what it throws.
    void runHook(const std::function<void()>& hook, const char* what) const;

private:
    ModuleHolder(std::string name, std::shared_ptr<Module> module, ModuleDefinition definition,
                 std::weak_ptr<SharedObjectRegistry> registry);
    JSObjectRef build(host::JsRuntime& runtime, const std::shared_ptr<SharedObjectRegistry>& registry);

    std::string name_;
    std::shared_ptr<Module> module_;
    ModuleDefinition definition_;
    foundation::DispatchQueuePtr queue_;
    const std::weak_ptr<SharedObjectRegistry> registry_;
    host::JsRuntime::Handle object_ = 0;
    std::atomic<uint64_t> emitterId_{0};
};

}  // namespace sdk
