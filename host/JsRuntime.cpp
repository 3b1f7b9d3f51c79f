/*
 * Implements JsRuntime around one JavaScriptCore global context. Native functions share one class
 * whose private data is a FunctionHolder, so each engine call goes through callNative, which turns
 * C++ exceptions into JavaScript ones. Retained values sit in a map of handles, and internals
 * point into that map. Work and device events from other threads reach the runtime through weak
 * references, so queued tasks never keep it alive. shutdown() runs the hooks, unprotects every
 * retained value and releases the context, and only then does isShutDown() report true.
 */
#include "host/JsRuntime.h"

#include <climits>

#include "host/NativeLog.h"

// Exported by JavaScriptCore but not declared in its public headers: the
// function is called with (promise, reason) for each promise that is still
// rejected without a handler once the microtasks have run.
extern "C" void JSGlobalContextSetUnhandledRejectionCallback(JSGlobalContextRef ctx, JSObjectRef function,
                                                             JSValueRef* exception);

namespace host {

namespace {

// Private data of each native function object, owned by it and deleted in finalizeNative when the
// object is collected; runtime lets callNative build the JsCall.
struct FunctionHolder {
    NativeFunction function;
    JsRuntime* runtime;
};

JSValueRef callNative(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t argc,
                      const JSValueRef argv[], JSValueRef* exception) {
    auto* holder = static_cast<FunctionHolder*>(JSObjectGetPrivate(function));
    // A function without a holder does nothing and returns undefined.
    if (!holder) return JSValueMakeUndefined(ctx);
    try {
        // JsError keeps its code and constructor, ConversionError becomes a TypeError, and any
        // other std::exception becomes a plain Error.
        JSValueRef result = holder->function(JsCall{*holder->runtime, ctx, thisObject, argc, argv});
        return result ? result : JSValueMakeUndefined(ctx);
    } catch (const JsError& e) {
        *exception = makeError(ctx, e.what(), e.code(), e.constructor());
    } catch (const ConversionError& e) {
        *exception = makeError(ctx, e.what(), {}, "TypeError");
    } catch (const std::exception& e) {
        *exception = makeError(ctx, e.what());
    }
    // Reached only after a catch has set *exception, so the engine throws it and ignores this
    // value.
    return JSValueMakeUndefined(ctx);
}

void finalizeNative(JSObjectRef function) { delete static_cast<FunctionHolder*>(JSObjectGetPrivate(function)); }

JSClassRef nativeFunctionClass() {
    // Made once, on first use, and shared by every runtime of the process; it is never released.
    static JSClassRef cls = [] {
        JSClassDefinition def = kJSClassDefinitionEmpty;
        def.className = "NativeFunction";
        def.callAsFunction = callNative;
        def.finalize = finalizeNative;
        return JSClassCreate(&def);
    }();
    return cls;
}

// A line or column of a thrown value: 0 (unknown) unless a positive number an
// int holds, as a thrown object may carry anything there.
int toInt(JSContextRef ctx, JSValueRef v) {
    if (!v || !JSValueIsNumber(ctx, v)) return 0;
    double number = JSValueToNumber(ctx, v, nullptr);
    // A non-number is 0, and so is NaN, because it fails both comparisons. Otherwise the value is
    // truncated: 12.7 gives 12, while 0, -3 or 3e9 give 0.
    return number >= 1 && number <= double(INT_MAX) ? static_cast<int>(number) : 0;
}

// Hands device events to the runtime's handler while the runtime lives.
class DeviceEventSink final : public JsEventSink {
public:
    // Holds the runtime weakly so that events still queued on the thread do not keep it alive.
    explicit DeviceEventSink(std::weak_ptr<JsRuntime> runtime) : runtime_(std::move(runtime)) {}
    void deliver(JsEventRun& events) override {
        if (auto runtime = runtime_.lock(); runtime && !runtime->isShutDown()) runtime->deliverDeviceEvents(events);
    }

private:
    std::weak_ptr<JsRuntime> runtime_;
};

}  // namespace

std::string JsException::description() const {
    std::string out = message;
    if (!sourceURL.empty()) {
        out.append(" (").append(sourceURL);
        if (line > 0) out.append(":").append(std::to_string(line));
        if (column > 0) out.append(":").append(std::to_string(column));
        out.append(")");
    }
    if (!stack.empty()) out.append("\n").append(stack);
    return out;
}

JSValueRef JsCall::argument(size_t index) const {
    return index < argumentCount ? arguments[index] : JSValueMakeUndefined(ctx);
}

JsRuntime::JsRuntime(std::shared_ptr<JsThread> thread) : thread_(std::move(thread)) {}

std::shared_ptr<JsRuntime> JsRuntime::create(std::shared_ptr<JsThread> thread) {
    // Built with new because the constructor is private. The rest is set up after the shared_ptr
    // exists: the sink needs it to take a weak reference, and the tracker needs ctx_ for
    // makeFunction.
    std::shared_ptr<JsRuntime> runtime(new JsRuntime(std::move(thread)));
    runtime->ctx_ = JSGlobalContextCreate(nullptr);
    JsString name("Corvessa");
    JSGlobalContextSetName(runtime->ctx_, name);
    runtime->installRejectionTracker();
    runtime->deviceEvents_ = std::make_shared<DeviceEventSink>(runtime);
    return runtime;
}

JsRuntime::~JsRuntime() {
    // ctx_ is null here when shutdown() has already run.
    if (!ctx_) return;
    if (thread_->isCurrent()) {
        shutdown();
    } else {
        // The context can only go on its own thread; leaving it is safer
        // than releasing it from here.
        logError("JavaScript runtime destroyed off its thread; its context is leaked");
    }
}

JSObjectRef JsRuntime::global() const { return JSContextGetGlobalObject(ctx_); }

void JsRuntime::post(std::function<void(JsRuntime&)> fn) {
    // The task holds only a weak reference, and it checks for shutdown when it runs, not when it
    // is posted.
    std::weak_ptr<JsRuntime> weak = weak_from_this();
    thread_->async([weak, fn = std::move(fn)] {
        auto runtime = weak.lock();
        if (runtime && !runtime->isShutDown()) fn(*runtime);
    });
}

void JsRuntime::postDeviceEvent(std::string name, foundation::Value body) {
    thread_->asyncEvent(deviceEvents_, JsEvent{std::move(name), std::move(body)});
}

void JsRuntime::deliverDeviceEvents(JsEventRun& events) {
    if (deviceEventHandler_) deviceEventHandler_(*this, events);
}

JSValueRef JsRuntime::evaluate(std::string_view source, std::string_view sourceURL) {
    JsString script(source);
    JsString url(sourceURL);
    JSValueRef exception = nullptr;
    JSValueRef result = JSEvaluateScript(ctx_, script, nullptr, url, 1, &exception);
    if (exception) {
        reportException(exception, true);
        return nullptr;
    }
    return result;
}

JSValueRef JsRuntime::callFunction(JSObjectRef function, JSObjectRef thisObject,
                                   std::initializer_list<JSValueRef> args) {
    return callFunction(function, thisObject, args.begin(), args.size());
}

JSValueRef JsRuntime::callFunction(JSObjectRef function, JSObjectRef thisObject, const std::vector<JSValueRef>& args) {
    return callFunction(function, thisObject, args.data(), args.size());
}

JSValueRef JsRuntime::callFunction(JSObjectRef function, JSObjectRef thisObject, const JSValueRef* args, size_t count) {
    // Returns null without reporting anything when the runtime is shut down or no function is
    // given.
    if (!ctx_ || !function) return nullptr;
    JSValueRef exception = nullptr;
    JSValueRef result = JSObjectCallAsFunction(ctx_, function, thisObject, count, args, &exception);
    if (exception) {
        reportException(exception, true);
        return nullptr;
    }
    return result;
}

JSObjectRef JsRuntime::makeFunction(std::string_view name, NativeFunction fn) {
    auto* holder = new FunctionHolder{std::move(fn), this};
    JSObjectRef function = JSObjectMake(ctx_, nativeFunctionClass(), holder);
    // Give it the Function prototype so call/apply/bind work as usual.
    JSValueRef functionCtor = getProperty(ctx_, global(), "Function");
    if (JSValueIsObject(ctx_, functionCtor)) {
        JSValueRef proto = getProperty(ctx_, JSValueToObject(ctx_, functionCtor, nullptr), "prototype");
        JSObjectSetPrototype(ctx_, function, proto);
    }
    setProperty(ctx_, function, "name", makeString(ctx_, name),
                kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum);
    return function;
}

JsRuntime::Handle JsRuntime::retain(JSValueRef value) {
    JSValueProtect(ctx_, value);
    // Handles start at 1 and only grow, so a released handle is never handed out again and get()
    // on it returns null.
    Handle handle = nextHandle_++;
    retained_.emplace(handle, value);
    return handle;
}

JSValueRef JsRuntime::get(Handle handle) const {
    auto it = retained_.find(handle);
    return it == retained_.end() ? nullptr : it->second;
}

void JsRuntime::release(Handle handle) {
    auto it = retained_.find(handle);
    // An unknown or already released handle does nothing, so releasing twice unprotects once.
    if (it == retained_.end()) return;
    JSValueUnprotect(ctx_, it->second);
    retained_.erase(it);
}

void JsRuntime::setInternal(const std::string& name, JSValueRef value) {
    // Releasing the old handle first keeps one protected value per name.
    if (auto it = internals_.find(name); it != internals_.end()) release(it->second);
    internals_[name] = retain(value);
}

JSValueRef JsRuntime::internal(std::string_view name) const {
    auto it = internals_.find(name);
    return it == internals_.end() ? nullptr : get(it->second);
}

JsException JsRuntime::describeException(JSValueRef exception) const {
    JsException e;
    // message is the string conversion of the thrown value, whatever it is. The location and stack
    // come only from an object and are kept only when they have the expected type.
    e.message = toUtf8(ctx_, exception);
    if (JSValueIsObject(ctx_, exception)) {
        JSObjectRef o = JSValueToObject(ctx_, exception, nullptr);
        JSValueRef url = getProperty(ctx_, o, "sourceURL");
        if (url && JSValueIsString(ctx_, url)) e.sourceURL = toUtf8(ctx_, url);
        e.line = toInt(ctx_, getProperty(ctx_, o, "line"));
        e.column = toInt(ctx_, getProperty(ctx_, o, "column"));
        JSValueRef stack = getProperty(ctx_, o, "stack");
        if (stack && JSValueIsString(ctx_, stack)) e.stack = toUtf8(ctx_, stack);
    }
    return e;
}

void JsRuntime::reportException(JSValueRef exception, bool fatal) {
    JsException e = describeException(exception);
    logJavaScript(foundation::LogLevel::Error,
                  (fatal ? "Uncaught exception: " : "Unhandled promise rejection: ") + e.description());
    if (errorHandler_) errorHandler_(e, fatal);
}

void JsRuntime::reportFatal(const std::string& message, const std::string& sourceURL) {
    JsException e;
    e.message = message;
    e.sourceURL = sourceURL;
    logJavaScript(foundation::LogLevel::Error, e.description());
    if (errorHandler_) errorHandler_(e, true);
}

void JsRuntime::installRejectionTracker() {
    JSObjectRef tracker = makeFunction("onUnhandledRejection", [](const JsCall& call) -> JSValueRef {
        // The engine passes (promise, reason), so argument 1 is the reason. It is reported as not
        // fatal.
        call.runtime.reportException(call.argument(1), false);
        return nullptr;
    });
    JSValueRef exception = nullptr;
    JSGlobalContextSetUnhandledRejectionCallback(ctx_, tracker, &exception);
}

void JsRuntime::shutdown() {
    if (!ctx_) return;
    // Moving the hooks out and clearing the member leaves it empty even if a hook registers
    // another. The hooks run newest first, while the context is still alive.
    auto hooks = std::move(shutdownHooks_);
    shutdownHooks_.clear();
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
    // Internals hold handles into retained_, so this unprotects them too, and clearing internals_
    // only drops their names.
    for (auto& [handle, value] : retained_) JSValueUnprotect(ctx_, value);
    retained_.clear();
    internals_.clear();
    bridges_.clear();
    errorHandler_ = nullptr;
    deviceEventHandler_ = nullptr;
    JSGlobalContextRef ctx = ctx_;
    // ctx_ is cleared before the release, so isShutDown() is true from here on and later calls
    // return early.
    ctx_ = nullptr;
    JSGlobalContextRelease(ctx);
}

}  // namespace host
