// SharedObjectRegistry: the JavaScript side of one runtime's shared objects
// and module objects (internal to the SDK).
//
// It installs the SDK's prelude (the EventEmitter and SharedObject base
// classes and the class factory), wraps native shared objects in
// JavaScript objects of their class, finds the native object behind a
// JavaScript one, delivers events to a JavaScript object's listeners by
// the object's id, and releases objects (JavaScript release(), garbage
// collection, or all at once when the application context goes).
//
// JavaScript objects are tracked by id through weak references, so an
// event for an object JavaScript has dropped finds nothing.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "foundation/Value.h"
#include "host/JsConvert.h"
#include "host/JsRuntime.h"
#include "sdk/SharedObject.h"

namespace sdk {

class SharedObjectRegistry final : public host::ObjectBridge,
                                   public std::enable_shared_from_this<SharedObjectRegistry> {
public:
    // JavaScript thread. Null (after reporting the error) if the prelude failed.
    static std::shared_ptr<SharedObjectRegistry> create(host::JsRuntime& runtime);
    ~SharedObjectRegistry() override;

    // JavaScript thread.

    // A new JavaScript object of class prototype (the EventEmitter base
    // when null) for a new module object, with its id for events.
    JSObjectRef makeEmitter(uint64_t& id);
    // A class constructor: `new C(...args)` calls construct(prototype, args),
    // which answers the new object; functions and properties go on the
    // prototype.
    JSObjectRef defineClass(const std::string& name, JSObjectRef construct, JSObjectRef functions,
                            JSObjectRef properties);
    // Remembers the prototype of a class for objects of type that reach
    // JavaScript from native code.
    void setPrototypeForType(std::type_index type, JSObjectRef prototype);
    // The JavaScript object of a native object: the existing one, or a new
    // one with prototype (or the prototype of its type). Null for a
    // released object.
    JSValueRef wrap(const std::shared_ptr<SharedObject>& object, JSValueRef prototype = nullptr);
    // The native object behind a JavaScript object; null when it is not a
    // shared object. Throws ReleasedObjectException for a released one.
    std::shared_ptr<SharedObject> objectFor(JSValueRef value, const std::string& className) const;
    // Releases every object (the application context is going).
    void releaseAll();

    // Any thread: calls the listeners of event on the JavaScript object with id.
    void emit(uint64_t id, const std::string& event, const foundation::Value& body,
              std::function<void()> delivered = nullptr);

    // ObjectBridge.
    JSValueRef toJs(JSContextRef ctx, const std::shared_ptr<foundation::Object>& object) override;
    std::shared_ptr<foundation::Object> fromJs(JSContextRef ctx, JSObjectRef object) override;

    struct Holder;

private:
    explicit SharedObjectRegistry(host::JsRuntime& runtime) : runtime_(runtime.weak_from_this()) {}
    bool installPrelude(host::JsRuntime& runtime);
    JSObjectRef hook(const char* name) const;
    void release(const std::shared_ptr<SharedObject>& object);
    void finalized(Holder* holder);
    static void finalizeObject(JSObjectRef object);
    // Runs the release hooks of an object that no runtime will release (once, as release() would).
    static void releaseWithoutRuntime(const std::shared_ptr<SharedObject>& object);
    static JSClassRef objectClass();

    std::weak_ptr<host::JsRuntime> runtime_;
    std::atomic<uint64_t> nextId_{1};
    // JavaScript thread state.
    std::map<uint64_t, Holder*> holders_;
    std::unordered_map<std::type_index, host::JsRuntime::Handle> prototypes_;
};

}  // namespace sdk
