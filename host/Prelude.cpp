/*
 * Supplies the JavaScript half of the host and the native calls into it. The prelude script
 * evaluates to a factory that, given the global object and an object holding the natives
 * getNativeModule and exit, defines AppRegistry, DeviceEventEmitter, NativeEventEmitter,
 * TurboModuleRegistry, the NativeModules proxy and a frozen __corvessa as writable, non-enumerable
 * globals, and returns a hooks object. installPrelude runs the factory once per runtime and stores
 * the hooks among the runtime's internals, where emitDeviceEvents and runRegisteredApplication
 * look them up; without them the first does nothing and the second returns false. A
 * NativeEventEmitter tells its module about each listener through addListener before adding it,
 * and calls removeListeners(1) once when that listener is removed, whether by its subscription or
 * by removeAllListeners.
 */
#include "host/Prelude.h"

#include <algorithm>

#include "host/JsConvertJson.h"
#include "host/NativeLog.h"

namespace host {

namespace {

// Evaluated once per runtime; returns the hooks the native side calls.
constexpr const char* kPrelude = R"JS((function (global, native) {
  'use strict';

  // A listener's entry may carry onRemove, run once when the listener is
  // removed, whichever way: a native module's count of its listeners
  // goes down by that listener alone.
  const checkListener = (listener) => {
    if (typeof listener !== 'function') throw new TypeError('EventEmitter.addListener(): listener must be a function');
  };
  const listen = (emitter, eventType, listener, context, onRemove) => {
    checkListener(listener);
    let set = emitter._listeners.get(eventType);
    if (!set) { set = new Set(); emitter._listeners.set(eventType, set); }
    const entry = { listener, context, onRemove };
    set.add(entry);
    return { remove: () => { if (set.delete(entry) && onRemove) onRemove(); } };
  };

  class EventEmitter {
    constructor() { this._listeners = new Map(); }
    addListener(eventType, listener, context) { return listen(this, eventType, listener, context); }
    emit(eventType, ...args) {
      const set = this._listeners.get(eventType);
      if (!set) return;
      for (const entry of Array.from(set)) {
        if (set.has(entry)) entry.listener.apply(entry.context, args);
      }
    }
    // emit(eventType, arg) without the rest array and apply.
    emitOne(eventType, arg) {
      const set = this._listeners.get(eventType);
      if (!set) return;
      if (set.size === 1) {
        const entry = set.values().next().value;
        entry.listener.call(entry.context, arg);
        return;
      }
      for (const entry of Array.from(set)) {
        if (set.has(entry)) entry.listener.call(entry.context, arg);
      }
    }
    // The sets are emptied too, so that their subscriptions and an emit
    // under way see the removal.
    removeAllListeners(eventType) {
      const sets = eventType === undefined ? Array.from(this._listeners.values()) : [this._listeners.get(eventType)];
      if (eventType === undefined) this._listeners.clear(); else this._listeners.delete(eventType);
      const removed = [];
      for (const set of sets) {
        if (!set) continue;
        for (const entry of set) removed.push(entry);
        set.clear();
      }
      for (const entry of removed) if (entry.onRemove) entry.onRemove();
    }
    listenerCount(eventType) {
      const set = this._listeners.get(eventType);
      return set ? set.size : 0;
    }
  }

  const DeviceEventEmitter = new EventEmitter();

  // Listeners of a native module's events: counted by the module, called
  // through DeviceEventEmitter.
  class NativeEventEmitter {
    constructor(nativeModule) { this._nativeModule = nativeModule; }
    // The module counts the listener before it is added: a count the
    // module refused (an event type of the wrong kind) adds no listener.
    addListener(eventType, listener, context) {
      checkListener(listener);
      const module = this._nativeModule;
      if (module && typeof module.addListener === 'function') module.addListener(eventType);
      const counted = module && typeof module.removeListeners === 'function';
      const subscription =
        listen(DeviceEventEmitter, eventType, listener, context, counted ? () => module.removeListeners(1) : undefined);
      return { remove() { subscription.remove(); } };
    }
    emit(eventType, ...args) { DeviceEventEmitter.emit(eventType, ...args); }
    removeAllListeners(eventType) { DeviceEventEmitter.removeAllListeners(eventType); }
    listenerCount(eventType) { return DeviceEventEmitter.listenerCount(eventType); }
  }

  const applications = new Map();
  const AppRegistry = {
    registerComponent(appKey, componentProvider) {
      if (typeof componentProvider !== 'function') throw new TypeError('AppRegistry.registerComponent(): the component provider must be a function');
      applications.set(appKey, (parameters) => {
        const component = componentProvider();
        if (typeof component !== 'function') throw new TypeError(`AppRegistry: the component of "${appKey}" is not a function`);
        return component(parameters.initialProps);
      });
      return appKey;
    },
    registerRunnable(appKey, run) {
      if (typeof run !== 'function') throw new TypeError('AppRegistry.registerRunnable(): run must be a function');
      applications.set(appKey, run);
      return appKey;
    },
    getAppKeys() { return Array.from(applications.keys()); },
    runApplication(appKey, parameters) {
      const run = applications.get(appKey);
      if (!run) {
        throw new Error(`"${appKey}" has not been registered. Registered applications: ${JSON.stringify(Array.from(applications.keys()))}`);
      }
      return run(parameters);
    },
  };

  const TurboModuleRegistry = {
    get(name) { return native.getNativeModule(String(name)); },
    getEnforcing(name) {
      const module = native.getNativeModule(String(name));
      if (module == null) throw new Error(`TurboModuleRegistry.getEnforcing(...): '${name}' could not be found.`);
      return module;
    },
  };

  const NativeModules = new Proxy({}, {
    get(_, name) { return typeof name === 'string' ? native.getNativeModule(name) : undefined; },
  });

  const define = (name, value) => Object.defineProperty(global, name, { value, writable: true, configurable: true, enumerable: false });
  define('AppRegistry', AppRegistry);
  define('DeviceEventEmitter', DeviceEventEmitter);
  define('NativeEventEmitter', NativeEventEmitter);
  define('TurboModuleRegistry', TurboModuleRegistry);
  define('NativeModules', NativeModules);
  define('__corvessa', Object.freeze({ exit: (code) => native.exit(code === undefined ? 0 : code) }));

  return {
    // list: [name, body, name, body, ...]. list.next, the index of the next
    // name, lets the native side go on after a listener threw.
    emitDeviceEvents(list) {
      // A bundle that replaced DeviceEventEmitter.emit still gets every event through it.
      const own = DeviceEventEmitter.emit === EventEmitter.prototype.emit;
      for (let i = list.next || 0; i < list.length; i = list.next) {
        list.next = i + 2;
        if (own) DeviceEventEmitter.emitOne(list[i], list[i + 1]); else DeviceEventEmitter.emit(list[i], list[i + 1]);
      }
    },
    runApplication(appKey, parameters) { return AppRegistry.runApplication(appKey, parameters); },
  };
}))JS";

// Reads one function off the stored hooks object; null when the prelude was never installed or the
// property is not an object, so callers can treat a missing hook as not installed.
JSObjectRef hook(JsRuntime& runtime, std::string_view name) {
    JSValueRef hooks = runtime.internal("host.prelude");
    if (!hooks) return nullptr;
    JSValueRef fn = getProperty(runtime.context(), JSValueToObject(runtime.context(), hooks, nullptr), name);
    return JSValueIsObject(runtime.context(), fn) ? JSValueToObject(runtime.context(), fn, nullptr) : nullptr;
}

}  // namespace

bool installPrelude(JsRuntime& runtime, PreludeNatives natives) {
    JSContextRef ctx = runtime.context();
    // The script is a parenthesised function expression, so evaluating it yields the factory
    // rather than running it; anything but an object ends installation with false.
    JSValueRef factory = runtime.evaluate(kPrelude, "corvessa://host/prelude.js");
    if (!factory || !JSValueIsObject(ctx, factory)) return false;
    // The natives object is the factory's only route back to the host: getNativeModule backs
    // TurboModuleRegistry and NativeModules, and exit backs __corvessa.exit, which passes 0 when
    // called without a code.
    JSObjectRef nativeObject = JSObjectMake(ctx, nullptr, nullptr);
    setProperty(ctx, nativeObject, "getNativeModule",
                runtime.makeFunction("getNativeModule", std::move(natives.getNativeModule)));
    setProperty(ctx, nativeObject, "exit", runtime.makeFunction("exit", std::move(natives.exit)));
    // The factory receives (global, native) and returns the hooks; a null result means it threw.
    JSValueRef hooks =
        runtime.callFunction(JSValueToObject(ctx, factory, nullptr), nullptr, {runtime.global(), nativeObject});
    if (!hooks) return false;
    // Stored before the lookup below, which reads the hooks back through this key.
    runtime.setInternal("host.prelude", hooks);
    // Caching the emit hook under its own key spares each event run a property lookup; when it is
    // absent, emitDeviceEvents finds nothing and returns early.
    if (JSObjectRef emit = hook(runtime, "emitDeviceEvents")) runtime.setInternal("host.emitDeviceEvents", emit);
    runtime.setDeviceEventHandler(emitDeviceEvents);
    return true;
}

void emitDeviceEvents(JsRuntime& runtime, JsEventRun& events) {
    JSValueRef emit = runtime.internal("host.emitDeviceEvents");
    // An empty run, or a runtime without the emit hook, returns before the JSON text is closed or
    // parsed.
    if (!emit || events.count == 0) return;
    JSContextRef ctx = runtime.context();
    JSObjectRef fn = JSValueToObject(ctx, emit, nullptr);
    // The run arrives as the text of one JSON list, parsed with a single
    // engine call instead of a call per object and property; the bodies
    // JSON cannot carry are put in their places after.
    events.json.push_back(u']');
    // The closing bracket appended just above completes the list text; a parse failure drops the
    // whole run with one logged error rather than delivering part of it.
    JSValueRef parsed = parseJson(ctx, events.json);
    if (!parsed || !JSValueIsObject(ctx, parsed)) {
        logError("Dropped " + std::to_string(events.count) + " events the engine could not read");
        return;
    }
    // The list is on the stack, where the collector sees it.
    JSObjectRef list = JSValueToObject(ctx, parsed, nullptr);
    // Each event takes two slots, name then body, so the body of event 3 lands at index 7,
    // replacing the value the parsed text held there.
    for (auto& [index, event] : events.others)
        JSObjectSetPropertyAtIndex(ctx, list, unsigned(2 * index + 1), runtime.toJs(event.body), nullptr);
    const JSValueRef args[] = {list};
    // A listener that throws is reported as uncaught; the events after its
    // own still go out. The cursor is the script's to break (a "next"
    // accessor on Array.prototype): each retry must move it on by at least
    // one event, so the loop ends whatever it reads.
    double cursor = 0;
    // callFunction yields null when the hook threw. Before each event the script sets list.next to
    // the index of the following name, so a retry resumes just past the event whose listener
    // threw.
    while (!runtime.callFunction(fn, nullptr, args, 1)) {
        // Once the runtime is shut down, the remaining events are dropped.
        if (runtime.isShutDown()) return;
        double next = JSValueToNumber(ctx, getProperty(ctx, list, "next"), nullptr);
        // With three events (six slots): a throw in the first leaves next at 2, so cursor becomes
        // 2 and the retry starts at the second event; a throw in the last leaves next at 6, which
        // is not below 6, so the loop ends. A non-number next converts to NaN, fails both tests
        // and also ends it.
        if (!(next >= cursor + 2 && next < double(2 * events.count))) break;
        cursor = next;
    }
}

bool runRegisteredApplication(JsRuntime& runtime, const std::string& appKey, int rootTag,
                              const foundation::Dictionary& initialProps) {
    // Fails without calling anything when the hook is missing; a key never registered makes the
    // JavaScript side throw, which callFunction turns into null and this function into false.
    JSObjectRef fn = hook(runtime, "runApplication");
    if (!fn) return false;
    // rootTag and initialProps travel as one dictionary; a component registration hands only
    // initialProps to its component, while a runnable receives the whole object.
    foundation::Dictionary parameters{{"rootTag", rootTag}, {"initialProps", initialProps}};
    return runtime.callFunction(fn, nullptr,
                                {makeString(runtime.context(), appKey), runtime.toJs(foundation::Value(parameters))}) !=
           nullptr;
}

}  // namespace host
