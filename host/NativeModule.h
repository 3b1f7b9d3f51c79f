// NativeModule: the base of the host's native modules. The host creates or
// receives a module object, binds it to the running JavaScript runtime and
// a method queue, asks it for its method table (ModuleProvider) and calls
// it from JavaScript:
//  - promise and void methods run on the module's method queue, off the
//    JavaScript thread: the queue the module names, or a serial queue the
//    host creates for it ("com.corvessa.<module name>Queue");
//  - object (synchronous) methods and constantsToExport run on the
//    JavaScript thread.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <mutex>
#include <string>

#include "foundation/Dispatch.h"
#include "foundation/Value.h"

namespace host {

class JsRuntime;

class NativeModule : public foundation::Object, public std::enable_shared_from_this<NativeModule> {
public:
    NativeModule() = default;
    ~NativeModule() override = default;

    // The module's own method queue; null lets the host create one.
    virtual foundation::DispatchQueuePtr preferredMethodQueue() const { return nullptr; }
    // Constants that JavaScript reads synchronously, as properties of the
    // module object. Called once per host, on the JavaScript thread.
    virtual foundation::Dictionary constantsToExport() { return {}; }
    // Called when the host that bound the module goes away.
    virtual void invalidate() {}

    // The queue the host calls the module's methods on (null before binding).
    foundation::DispatchQueuePtr methodQueue() const;
    // The name JavaScript knows the module by (empty before binding).
    std::string boundModuleName() const;

    // Host side: attaches the module to a runtime and its method queue.
    void bind(const std::weak_ptr<JsRuntime>& runtime, foundation::DispatchQueuePtr methodQueue, std::string name);

protected:
    std::shared_ptr<JsRuntime> runtime() const;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<JsRuntime> runtime_;
    foundation::DispatchQueuePtr methodQueue_;
    std::string name_;
};

}  // namespace host
