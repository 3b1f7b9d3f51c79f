/*
 * Ties native shared objects to JavaScript objects in one runtime. create evaluates the prelude,
 * which returns hooks (emitter factory, class definer, a weak map of objects by id and event
 * delivery) that are stored as an internal value and called by name. wrap gives a native object an
 * id and a JavaScript object of a private class whose private data is a Holder owning the native
 * object; holders_ maps ids to holders. Release, whether from script, from releaseAll or after
 * collection, runs the will-release hook, drops the holder's ownership, forgets the id and runs
 * the did-release hook. The released_ flag makes it happen once per object.
 */
#include "sdk/SharedObjectRegistry.h"

#include "host/NativeLog.h"
#include "sdk/Exceptions.h"

namespace sdk {

// The private data of each wrapped object. object is the strong reference that keeps the native
// side alive until release or finalization empties it, and the weak registry lets the finalizer
// tell whether the registry still exists.
struct SharedObjectRegistry::Holder {
    std::shared_ptr<SharedObject> object;
    std::weak_ptr<SharedObjectRegistry> registry;
    uint64_t id = 0;
};

namespace {

// Listeners live in a WeakMap keyed by object, so they add no properties and go away with the
// object. emit walks a copy but skips listeners removed during delivery. objects holds WeakRefs,
// so registering keeps nothing alive, and lookup yields undefined once the object is collected.
// defineClass makes a named function that requires new and calls construct; methods are
// non-enumerable values and properties enumerable accessors.
constexpr const char* kPrelude = R"JS((function (native) {
  'use strict';
  const listenersOf = new WeakMap();
  const listeners = (object, eventName, create) => {
    let byName = listenersOf.get(object);
    if (!byName) { if (!create) return undefined; byName = new Map(); listenersOf.set(object, byName); }
    let set = byName.get(eventName);
    if (!set && create) { set = new Set(); byName.set(eventName, set); }
    return set;
  };

  class EventEmitter {
    addListener(eventName, listener) {
      if (typeof listener !== 'function') throw new TypeError('addListener(): the listener must be a function');
      const set = listeners(this, eventName, true);
      set.add(listener);
      return { remove: () => { set.delete(listener); } };
    }
    removeListener(eventName, listener) {
      const set = listeners(this, eventName, false);
      if (set) set.delete(listener);
    }
    removeAllListeners(eventName) {
      const byName = listenersOf.get(this);
      if (byName) byName.delete(eventName);
    }
    emit(eventName, ...args) {
      const set = listeners(this, eventName, false);
      if (!set) return;
      for (const listener of Array.from(set)) if (set.has(listener)) listener.apply(this, args);
    }
    listenerCount(eventName) {
      const set = listeners(this, eventName, false);
      return set ? set.size : 0;
    }
  }

  class SharedObject extends EventEmitter {
    release() { native.release(this); }
  }

  const objects = new Map();
  const lookup = (id) => { const ref = objects.get(id); return ref ? ref.deref() : undefined; };

  return {
    makeEmitter() { return Object.create(EventEmitter.prototype); },
    sharedPrototype: SharedObject.prototype,
    defineClass(name, construct, functions, properties) {
      const C = { [name]: function (...args) {
        if (!new.target) throw new TypeError(`Class constructor ${name} cannot be invoked without 'new'`);
        return construct(new.target.prototype, args);
      } }[name];
      C.prototype = Object.create(SharedObject.prototype, { constructor: { value: C, writable: true, configurable: true } });
      for (const key of Object.keys(functions)) {
        Object.defineProperty(C.prototype, key, { value: functions[key], writable: true, configurable: true });
      }
      for (const key of Object.keys(properties)) {
        const { get, set } = properties[key];
        Object.defineProperty(C.prototype, key, { get, set, enumerable: true, configurable: true });
      }
      return C;
    },
    register(id, object) { objects.set(id, new WeakRef(object)); },
    forget(id) { objects.delete(id); },
    lookup,
    emit(id, eventName, body) { const object = lookup(id); if (object) object.emit(eventName, body); },
  };
}))JS";

// Catches and logs only std::exception, so a failing hook does not stop the rest of the release
// sequence.
void runHook(const std::shared_ptr<SharedObject>& object, void (SharedObject::*hook)()) {
    try {
        ((*object).*hook)();
    } catch (const std::exception& e) {
        host::logError(std::string("A shared object's release hook failed: ") + e.what());
    }
}

}  // namespace

JSClassRef SharedObjectRegistry::objectClass() {
    // Created once for the process and shared by every registry; finalize is its only callback.
    static JSClassRef cls = [] {
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "SharedObject";
        def.finalize = &SharedObjectRegistry::finalizeObject;
        return JSClassCreate(&def);
    }();
    return cls;
}

// The holder is deleted on every path, which is why finalized must first remove it from holders_.
void SharedObjectRegistry::finalizeObject(JSObjectRef object) {
    auto* holder = static_cast<Holder*>(JSObjectGetPrivate(object));
    if (!holder) return;
    if (auto registry = holder->registry.lock()) {
        registry->finalized(holder);
    } else if (holder->object) {
        // The context is gone without a release: run the hooks here.
        releaseWithoutRuntime(holder->object);
    }
    delete holder;
}

void SharedObjectRegistry::releaseWithoutRuntime(const std::shared_ptr<SharedObject>& object) {
    // exchange returns the earlier value, so a second call returns at once and the hooks run only
    // once.
    if (object->released_.exchange(true)) return;
    runHook(object, &SharedObject::sharedObjectWillRelease);
    runHook(object, &SharedObject::sharedObjectDidRelease);
}

std::shared_ptr<SharedObjectRegistry> SharedObjectRegistry::create(host::JsRuntime& runtime) {
    // Shared ownership must exist before installPrelude because it uses weak_from_this. If the
    // prelude fails, no registry is returned and no object bridge is added.
    std::shared_ptr<SharedObjectRegistry> registry(new SharedObjectRegistry(runtime));
    if (!registry->installPrelude(runtime)) return nullptr;
    runtime.addObjectBridge(registry);
    return registry;
}

SharedObjectRegistry::~SharedObjectRegistry() = default;

bool SharedObjectRegistry::installPrelude(host::JsRuntime& runtime) {
    JSContextRef ctx = runtime.context();
    JSValueRef factory = runtime.evaluate(kPrelude, "corvessa://sdk/prelude.js");
    if (!factory || !JSValueIsObject(ctx, factory)) return false;
    std::weak_ptr<SharedObjectRegistry> weak = weak_from_this();
    JSObjectRef native = JSObjectMake(ctx, nullptr, nullptr);
    host::setProperty(
        ctx, native, "release", runtime.makeFunction("release", [weak](const host::JsCall& call) -> JSValueRef {
            JSValueRef target = call.argument(0);
            auto self = weak.lock();
            if (!self || !JSValueIsObjectOfClass(call.ctx, target, objectClass())) return nullptr;
            auto* holder = static_cast<Holder*>(JSObjectGetPrivate(JSValueToObject(call.ctx, target, nullptr)));
            if (!holder) return nullptr;
            if (auto object = std::move(holder->object)) self->release(object);
            return nullptr;
        }));
    // The prelude evaluates to a factory; calling it with the native object gives the hooks
    // object, kept under the internal name "sdk.prelude".
    JSValueRef hooks = runtime.callFunction(JSValueToObject(ctx, factory, nullptr), nullptr, {native});
    if (!hooks) return false;
    runtime.setInternal("sdk.prelude", hooks);
    return true;
}

// Null when the runtime is gone or shut down, when the hooks are missing, or when the named hook
// is not an object.
JSObjectRef SharedObjectRegistry::hook(const char* name) const {
    auto rt = runtime_.lock();
    if (!rt || rt->isShutDown()) return nullptr;
    JSValueRef hooks = rt->internal("sdk.prelude");
    if (!hooks) return nullptr;
    JSValueRef fn = host::getProperty(rt->context(), JSValueToObject(rt->context(), hooks, nullptr), name);
    return JSValueIsObject(rt->context(), fn) ? JSValueToObject(rt->context(), fn, nullptr) : nullptr;
}

JSObjectRef SharedObjectRegistry::makeEmitter(uint64_t& id) {
    auto rt = runtime_.lock();
    JSValueRef object = rt->callFunction(hook("makeEmitter"), nullptr, std::vector<JSValueRef>{});
    if (!object) return nullptr;
    // The id is taken only after the emitter exists. Registering it lets emit(id, ...) reach it,
    // and it shares the counter with shared objects, so the two kinds of id never collide.
    id = nextId_++;
    rt->callFunction(hook("register"), nullptr, {JSValueMakeNumber(rt->context(), double(id)), object});
    return JSValueToObject(rt->context(), object, nullptr);
}

JSObjectRef SharedObjectRegistry::defineClass(const std::string& name, JSObjectRef construct, JSObjectRef functions,
                                              JSObjectRef properties) {
    auto rt = runtime_.lock();
    JSValueRef cls = rt->callFunction(hook("defineClass"), nullptr,
                                      {host::makeString(rt->context(), name), construct, functions, properties});
    return cls ? JSValueToObject(rt->context(), cls, nullptr) : nullptr;
}

void SharedObjectRegistry::setPrototypeForType(std::type_index type, JSObjectRef prototype) {
    auto rt = runtime_.lock();
    // Replacing a type's prototype releases the old handle, so each type keeps a single retained
    // prototype.
    if (auto it = prototypes_.find(type); it != prototypes_.end()) rt->release(it->second);
    prototypes_[type] = rt->retain(prototype);
}

JSValueRef SharedObjectRegistry::wrap(const std::shared_ptr<SharedObject>& object, JSValueRef prototype) {
    auto rt = runtime_.lock();
    if (!object || object->released_.load() || !rt || rt->isShutDown()) return nullptr;
    JSContextRef ctx = rt->context();
    // Id 0 means the object was never wrapped.
    uint64_t id = object->id_.load();
    if (id) {
        // One JavaScript object per native object. When that object was
        // collected, its release is on the way: the native object is done.
        JSValueRef existing = rt->callFunction(hook("lookup"), nullptr, {JSValueMakeNumber(ctx, double(id))});
        return existing && JSValueIsObject(ctx, existing) ? existing : nullptr;
    }
    id = nextId_++;
    // The first wrap assigns the id and the registry. The registry is written under the object's
    // mutex because SharedObject::emit reads it from any thread.
    object->id_ = id;
    {
        std::lock_guard lock(object->mutex_);
        object->registry_ = weak_from_this();
    }
    // Prototype choice: the one passed in, else the prototype registered for the object's dynamic
    // type, else the prelude's plain shared prototype.
    if (!prototype) {
        auto it = prototypes_.find(std::type_index(typeid(*object)));
        prototype = it != prototypes_.end() ? rt->get(it->second) : nullptr;
    }
    if (!prototype)
        prototype =
            host::getProperty(ctx, JSValueToObject(ctx, rt->internal("sdk.prelude"), nullptr), "sharedPrototype");
    // The JavaScript object owns the holder through its private data, and finalizeObject deletes
    // it; holders_ only points to it.
    auto* holder = new Holder{object, weak_from_this(), id};
    JSObjectRef js = JSObjectMake(ctx, objectClass(), holder);
    JSObjectSetPrototype(ctx, js, prototype);
    holders_[id] = holder;
    rt->callFunction(hook("register"), nullptr, {JSValueMakeNumber(ctx, double(id)), js});
    return js;
}

std::shared_ptr<SharedObject> SharedObjectRegistry::objectFor(JSValueRef value, const std::string& className) const {
    auto rt = runtime_.lock();
    // A value that is not a shared object gives null, and callers turn that into
    // IncompatibleReceiverException; a released one throws.
    if (!rt || !value || !JSValueIsObjectOfClass(rt->context(), value, objectClass())) return nullptr;
    auto* holder = static_cast<Holder*>(JSObjectGetPrivate(JSValueToObject(rt->context(), value, nullptr)));
    if (!holder || !holder->object) throw ReleasedObjectException(className);
    return holder->object;
}

void SharedObjectRegistry::release(const std::shared_ptr<SharedObject>& object) {
    if (object->released_.exchange(true)) return;
    runHook(object, &SharedObject::sharedObjectWillRelease);
    uint64_t id = object->id_.load();
    if (auto it = holders_.find(id); it != holders_.end()) {
        // The JavaScript object remains, but with an empty holder every later function or property
        // call on it throws.
        it->second->object.reset();
        holders_.erase(it);
    }
    // After forget, lookup and emit for this id find nothing.
    if (auto rt = runtime_.lock(); rt && !rt->isShutDown())
        rt->callFunction(hook("forget"), nullptr, {JSValueMakeNumber(rt->context(), double(id))});
    runHook(object, &SharedObject::sharedObjectDidRelease);
}

void SharedObjectRegistry::finalized(Holder* holder) {
    // The entry is erased only when it points to this very holder.
    if (auto it = holders_.find(holder->id); it != holders_.end() && it->second == holder) holders_.erase(it);
    auto object = std::move(holder->object);
    // An empty object means release already ran.
    if (!object) return;
    auto rt = runtime_.lock();
    if (rt && !rt->isShutDown()) {
        // No JavaScript may run inside a finalizer: release in a block of its own. A runtime that
        // shuts down first drops the block unrun (a collection during its teardown); the object's
        // release hooks then run as the block goes.
        std::shared_ptr<std::shared_ptr<SharedObject>> pending(new std::shared_ptr<SharedObject>(std::move(object)),
                                                               [](std::shared_ptr<SharedObject>* left) {
                                                                   if (*left) releaseWithoutRuntime(*left);
                                                                   delete left;
                                                               });
        // If the registry is gone when the block runs, the block returns; pending's last copy then
        // goes and its deleter runs the hooks. On a normal run *pending is moved out, so the
        // deleter finds it empty.
        rt->post([weak = weak_from_this(), pending](host::JsRuntime&) {
            auto self = weak.lock();
            if (!self) return;
            auto released = std::move(*pending);
            self->release(released);
        });
    } else {
        releaseWithoutRuntime(object);
    }
}

void SharedObjectRegistry::releaseAll() {
    // Iterates a copy because release erases from holders_; the holders themselves stay owned by
    // their JavaScript objects.
    auto holders = holders_;
    for (auto& [id, holder] : holders) {
        if (auto object = std::move(holder->object)) release(object);
    }
    holders_.clear();
}

void SharedObjectRegistry::emit(uint64_t id, const std::string& event, const foundation::Value& body,
                                std::function<void()> delivered) {
    auto rt = runtime_.lock();
    // Id 0 (never wrapped or not yet built) or a missing runtime drops the event without calling
    // delivered.
    if (!id || !rt) return;
    rt->post([weak = weak_from_this(), id, event, body, delivered = std::move(delivered)](host::JsRuntime& r) {
        auto self = weak.lock();
        if (!self) return;
        if (JSObjectRef fn = self->hook("emit"))
            r.callFunction(
                fn, nullptr,
                {JSValueMakeNumber(r.context(), double(id)), host::makeString(r.context(), event), r.toJs(body)});
        // Runs after the emit call even if the id found no object, because it was collected or
        // forgotten.
        if (delivered) delivered();
    });
}

JSValueRef SharedObjectRegistry::toJs(JSContextRef ctx, const std::shared_ptr<foundation::Object>& object) {
    auto shared = std::dynamic_pointer_cast<SharedObject>(object);
    // Only shared objects are converted here. One that cannot be wrapped (released, runtime down,
    // or its object collected) becomes JavaScript null.
    if (!shared) return nullptr;
    JSValueRef js = wrap(shared);
    return js ? js : JSValueMakeNull(ctx);
}

std::shared_ptr<foundation::Object> SharedObjectRegistry::fromJs(JSContextRef ctx, JSObjectRef object) {
    if (!JSValueIsObjectOfClass(ctx, object, objectClass())) return nullptr;
    auto* holder = static_cast<Holder*>(JSObjectGetPrivate(object));
    // Thrown as a ConversionError, which toJsError turns into a TypeError with code
    // ERR_ARGUMENT_CAST.
    if (!holder || !holder->object) throw host::ConversionError("the native object of a shared object was released");
    return holder->object;
}

void SharedObject::emit(const std::string& event, const foundation::Value& body) { emit(event, body, nullptr); }

void SharedObject::emit(const std::string& event, const foundation::Value& body, std::function<void()> delivered) {
    std::shared_ptr<SharedObjectRegistry> registry;
    {
        // The lock pairs with the write in wrap. An object never wrapped (no registry) or already
        // released drops the event.
        std::lock_guard lock(mutex_);
        registry = registry_.lock();
    }
    if (!registry || released_.load()) return;
    registry->emit(id_.load(), event, body, std::move(delivered));
}

}  // namespace sdk
