/*
 * Builds the JavaScript object of one native module and delivers its events. jsObject builds the
 * object once per holder through build. build asks the shared-object registry for an event
 * emitter, then adds the definition's constants, one function per module function and one class
 * per class description. It keeps the emitter's id so that sendEvent, from any thread, can route
 * declared events to that object. Each generated function checks and converts its arguments and
 * binds the definition, then runs it at once or queues it on the module's serial queue and answers
 * through a promise. Native exceptions reach JavaScript through toJsError.
 */
#include "sdk/ModuleHolder.h"

#include <algorithm>

#include "host/NativeLog.h"
#include "sdk/Logger.h"
#include "sdk/SharedObjectRegistry.h"

namespace sdk {

namespace {

// Turns what module code throws into the JavaScript error it becomes.
host::JsError toJsError(const std::exception_ptr& error) {
    // Rethrowing is the only way to recover the type held by an exception_ptr. The specific
    // catches come before std::exception so they keep their own code. A ConversionError becomes a
    // TypeError with code ERR_ARGUMENT_CAST, any other std::exception becomes ERR_UNEXPECTED with
    // its message, and anything else gets a fixed message.
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return host::JsError(e.reason(), e.code());
    } catch (const host::JsError& e) {
        return e;
    } catch (const host::ConversionError& e) {
        return host::JsError(e.what(), "ERR_ARGUMENT_CAST", "TypeError");
    } catch (const std::exception& e) {
        return host::JsError(e.what(), "ERR_UNEXPECTED");
    } catch (...) {
        return host::JsError("Unknown native error", "ERR_UNEXPECTED");
    }
}

// Converts the raw arguments in order through the runtime; reserve sizes the array once for
// argumentCount. Conversion can run script code, which is why callers check for a release
// afterwards.
foundation::Array argumentsOf(const host::JsCall& call) {
    foundation::Array args;
    args.reserve(call.argumentCount);
    for (size_t i = 0; i < call.argumentCount; ++i) args.push_back(call.runtime.toValue(call.arguments[i]));
    return args;
}

// Converting a call's arguments runs the script's getters, which may
// release the object the call is on: the call then fails as one made after
// the release does.
void throwIfReleased(const std::shared_ptr<SharedObject>& self, const std::string& className) {
    // A null self, as module functions have, never throws here.
    if (self && self->isReleased()) throw ReleasedObjectException(className);
}

// The JavaScript function of one module or class function. Class functions
// find their object through `this`.
//
// Asynchronous functions run on the module's queue. A definition's code may
// use its module, so each call holds the module while it runs, and a call
// still queued when the module has gone (the application tearing down) is
// dropped: nothing is left to answer.
JSObjectRef makeFunction(host::JsRuntime& runtime, const FunctionDefinition& def, const std::string& owner,
                         bool isClassFunction, foundation::DispatchQueuePtr queue,
                         std::weak_ptr<SharedObjectRegistry> registry, std::weak_ptr<Module> module) {
    // The closure copies the definition and holds the registry and module only weakly, so the
    // JavaScript function keeps neither of them alive.
    return runtime.makeFunction(
        def.name, [def, owner, isClassFunction, queue, registry, module](const host::JsCall& call) -> JSValueRef {
            std::shared_ptr<SharedObject> self;
            Invocation invocation;
            // Shared by both paths, in this order: receiver, count, conversion, release check,
            // bind. For a class function, a `this` that is not a shared object (or a registry
            // already gone) throws IncompatibleReceiverException, and objectFor itself throws
            // ReleasedObjectException for an object released earlier.
            auto bindCall = [&] {
                if (isClassFunction) {
                    auto r = registry.lock();
                    self = r ? r->objectFor(call.thisObject, owner) : nullptr;
                    if (!self) throw IncompatibleReceiverException(owner);
                }
                // Counted before any is converted: extra arguments cost nothing.
                detail::checkCount(def.name, call.argumentCount, def.requiredArguments, def.maximumArguments);
                auto args = argumentsOf(call);
                throwIfReleased(self, owner);
                invocation = def.bind(self, std::move(args));
            };
            // Synchronous functions throw their error straight into JavaScript; Promise::detached
            // gives the invocation a promise nobody observes, and its return value is converted
            // back.
            if (!def.isAsync) {
                try {
                    bindCall();
                    return call.runtime.toJs(invocation(Promise::detached()));
                } catch (...) {
                    throw toJsError(std::current_exception());
                }
            }
            // The promise is made before bindCall so that a receiver, count or argument error
            // rejects it instead of throwing, and the caller always receives a promise.
            auto [promise, promiseObject] = Promise::create(call.runtime);
            try {
                bindCall();
            } catch (...) {
                auto error = toJsError(std::current_exception());
                promise.reject(error.code(), error.what());
                return promiseObject;
            }
            // The object may be released while the call waits its turn (a
            // release in the same turn of JavaScript): it then fails as a call
            // made after the release, and touches nothing.
            queue->async([invocation = std::move(invocation), promise = promise, takesPromise = def.takesPromise,
                          module, self = std::move(self), owner] {
                const auto alive = module.lock();
                if (!alive) return;
                try {
                    throwIfReleased(self, owner);
                    // With takesPromise the definition settles the promise itself and its return
                    // value is ignored; otherwise the return value resolves it.
                    foundation::Value result = invocation(promise);
                    if (!takesPromise) promise.resolve(result);
                } catch (...) {
                    auto error = toJsError(std::current_exception());
                    promise.reject(error.code(), error.what());
                }
            });
            return promiseObject;
        });
}

// Builds three plain objects for the registry's defineClass: functions by name, properties as
// {get, set} accessor pairs, and a construct function. Every closure holds the registry weakly.
JSObjectRef makeClass(host::JsRuntime& runtime, const ClassDescription& cls, const foundation::DispatchQueuePtr& queue,
                      const std::shared_ptr<SharedObjectRegistry>& registry, const std::weak_ptr<Module>& module) {
    JSContextRef ctx = runtime.context();
    std::weak_ptr<SharedObjectRegistry> weak = registry;

    JSObjectRef functions = JSObjectMake(ctx, nullptr, nullptr);
    for (const auto& fn : cls.functions)
        host::setProperty(ctx, functions, fn.name, makeFunction(runtime, fn, cls.name, true, queue, weak, module));

    JSObjectRef properties = JSObjectMake(ctx, nullptr, nullptr);
    for (const auto& property : cls.properties) {
        JSObjectRef accessors = JSObjectMake(ctx, nullptr, nullptr);
        // The getter has no separate release check: release resets the holder's object, so
        // objectFor throws ReleasedObjectException once the object is released.
        auto getter = runtime.makeFunction("get " + property.name,
                                           [property, name = cls.name, weak](const host::JsCall& call) -> JSValueRef {
                                               try {
                                                   auto r = weak.lock();
                                                   auto self = r ? r->objectFor(call.thisObject, name) : nullptr;
                                                   if (!self) throw IncompatibleReceiverException(name);
                                                   return call.runtime.toJs(property.get(self));
                                               } catch (...) {
                                                   throw toJsError(std::current_exception());
                                               }
                                           });
        host::setProperty(ctx, accessors, "get", getter);
        // A property without a setter gets only a get accessor, so under JavaScript's accessor
        // rules assigning to it throws in strict code and is ignored otherwise.
        if (property.set) {
            auto setter = runtime.makeFunction(
                "set " + property.name, [property, name = cls.name, weak](const host::JsCall& call) -> JSValueRef {
                    try {
                        auto r = weak.lock();
                        auto self = r ? r->objectFor(call.thisObject, name) : nullptr;
                        if (!self) throw IncompatibleReceiverException(name);
                        // As with function calls, the value is converted before the release check
                        // because conversion can run script.
                        auto value = call.runtime.toValue(call.argument(0));
                        throwIfReleased(self, name);
                        property.set(self, value);
                        return nullptr;
                    } catch (...) {
                        throw toJsError(std::current_exception());
                    }
                });
            host::setProperty(ctx, accessors, "set", setter);
        }
        host::setProperty(ctx, properties, property.name, accessors);
    }

    auto constructor = cls.constructor;
    JSObjectRef construct =
        runtime.makeFunction("construct", [constructor, name = cls.name, weak](const host::JsCall& call) -> JSValueRef {
            try {
                if (!constructor) throw host::typeError("The class " + name + " cannot be constructed from JavaScript");
                JSValueRef prototype = call.argument(0);
                foundation::Value args = call.runtime.toValue(call.argument(1));
                Invocation invocation =
                    constructor->bind(nullptr, args.isArray() ? *args.asArray() : foundation::Array{});
                auto object = invocation(Promise::detached()).object<SharedObject>();
                auto r = weak.lock();
                // Also fails when the registry is gone. When the returned object is already
                // wrapped, wrap below gives back its existing JavaScript object instead of a new
                // one.
                if (!object || !r) throw host::JsError("The constructor of " + name + " gave no object");
                JSValueRef js = r->wrap(object, prototype);
                if (!js) throw host::JsError("The constructor of " + name + " gave a released object");
                return js;
            } catch (...) {
                throw toJsError(std::current_exception());
            }
        });

    // A null class is returned as is, and build then leaves it off the module. On success, the
    // class's prototype is recorded for cls.type so that objects of that type wrapped without a
    // prototype, such as function results, get the class's methods.
    JSObjectRef jsClass = registry->defineClass(cls.name, construct, functions, properties);
    if (jsClass) {
        JSValueRef prototype = host::getProperty(ctx, jsClass, "prototype");
        registry->setPrototypeForType(cls.type, JSValueToObject(ctx, prototype, nullptr));
    }
    return jsClass;
}

}  // namespace

// Each holder gets its own serial queue named after the module, so a module's asynchronous calls
// run one at a time in the order they were made.
ModuleHolder::ModuleHolder(std::string name, std::shared_ptr<Module> module, ModuleDefinition definition,
                           std::weak_ptr<SharedObjectRegistry> registry)
    : name_(std::move(name)),
      module_(std::move(module)),
      definition_(std::move(definition)),
      queue_(foundation::DispatchQueue::serial("corvessa.modules." + name_,
                                               foundation::DispatchQueue::Latency::Interactive)),
      registry_(std::move(registry)) {}

// The private constructor means holders exist only as shared_ptr. The module points back through
// holder_, which Module::sendEvent locks, so the module does not own its holder.
std::shared_ptr<ModuleHolder> ModuleHolder::create(std::string name, std::shared_ptr<Module> module,
                                                   ModuleDefinition definition,
                                                   std::weak_ptr<SharedObjectRegistry> registry) {
    std::shared_ptr<ModuleHolder> holder(
        new ModuleHolder(std::move(name), module, std::move(definition), std::move(registry)));
    module->holder_ = holder;
    return holder;
}

// object_ is a retained runtime handle, 0 until the first build, which keeps the object alive
// across collections. A missing registry or a failed build returns null and leaves object_ at 0,
// so a later call tries again.
JSValueRef ModuleHolder::jsObject(host::JsRuntime& runtime) {
    if (object_) return runtime.get(object_);
    auto registry = registry_.lock();
    if (!registry) return nullptr;
    JSObjectRef object = build(runtime, registry);
    if (!object) return nullptr;
    object_ = runtime.retain(object);
    return object;
}

JSObjectRef ModuleHolder::build(host::JsRuntime& runtime, const std::shared_ptr<SharedObjectRegistry>& registry) {
    JSContextRef ctx = runtime.context();
    uint64_t id = 0;
    // makeEmitter writes the emitter's id into id only on success.
    JSObjectRef object = registry->makeEmitter(id);
    if (!object) return nullptr;
    for (const auto& [key, value] : definition_.constantValues())
        host::setProperty(ctx, object, key, runtime.toJs(value));
    for (const auto& fn : definition_.functions())
        host::setProperty(ctx, object, fn.name, makeFunction(runtime, fn, name_, false, queue_, registry, module_));
    for (const auto& cls : definition_.classes()) {
        if (JSObjectRef jsClass = makeClass(runtime, cls, queue_, registry, module_))
            host::setProperty(ctx, object, cls.name, jsClass);
    }
    // emitterId_ is atomic because sendEvent reads it from any thread. It stays 0 until build
    // finishes, and the registry's emit drops events for id 0.
    emitterId_ = id;
    return object;
}

void ModuleHolder::sendEvent(const std::string& name, const foundation::Value& body) {
    const auto& events = definition_.eventNames();
    // The declared names are searched linearly; an undeclared event is logged and never reaches
    // JavaScript.
    if (std::find(events.begin(), events.end(), name) == events.end()) {
        Logger::warn("Module " + name_ + " sent the undeclared event '" + name + "'; it is dropped");
        return;
    }
    // The registry posts the delivery to the JavaScript thread; with the registry gone the event
    // is dropped.
    if (auto registry = registry_.lock()) registry->emit(emitterId_.load(), name, body);
}

// An empty hook is skipped. Only std::exception is caught and logged; anything else thrown
// propagates to the caller.
void ModuleHolder::runHook(const std::function<void()>& hook, const char* what) const {
    if (!hook) return;
    try {
        hook();
    } catch (const std::exception& e) {
        Logger::error("The " + std::string(what) + " hook of module " + name_ + " failed: " + e.what());
    }
}

// Once the holder is gone, events sent by the module are dropped silently.
void Module::sendEvent(const std::string& name, const foundation::Value& body) {
    if (auto holder = holder_.lock()) holder->sendEvent(name, body);
}

}  // namespace sdk
