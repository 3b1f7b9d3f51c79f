// JsRuntime: one JavaScriptCore global context on a JsThread, with what
// every layer above needs to talk to it: native functions, long-lived
// references, value conversion with object bridges, evaluation and calls
// that report JavaScript errors, and an orderly shutdown.
//
// Everything but post() runs on the JavaScript thread. Microtasks (promise
// reactions) run when the outermost call into JavaScript returns.
//
// Errors: an exception that escapes an evaluation or a call made through
// callFunction is uncaught; a promise rejected without a handler when the
// microtasks have run is an unhandled rejection. Both are written to the
// native log with their source file, line and stack and handed to the
// error handler (uncaught exceptions as fatal).
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"
#include "host/JsConvert.h"
#include "host/JsThread.h"

namespace host {

// Thrown by native functions to throw a JavaScript error of the given
// constructor ("Error", "TypeError", "RangeError") with an optional
// "code" property.
class JsError : public std::runtime_error {
public:
    explicit JsError(const std::string& message, std::string code = {}, std::string constructor = "Error")
        : std::runtime_error(message), code_(std::move(code)), constructor_(std::move(constructor)) {}
    const std::string& code() const { return code_; }
    const std::string& constructor() const { return constructor_; }

private:
    std::string code_;
    std::string constructor_;
};

inline JsError typeError(const std::string& message) { return JsError(message, {}, "TypeError"); }

// A JavaScript error as the native log reports it.
struct JsException {
    std::string message;    // "TypeError: x is not a function"
    std::string sourceURL;  // empty when unknown
    int line = 0;           // 0 when unknown
    int column = 0;
    std::string stack;

    // "message (file:line:column)" followed by the stack, if any.
    std::string description() const;
};

class JsRuntime;

// One call of a native function.
struct JsCall {
    JsRuntime& runtime;
    JSContextRef ctx;
    JSObjectRef thisObject;
    size_t argumentCount;
    const JSValueRef* arguments;

    // The argument at index, undefined when absent.
    JSValueRef argument(size_t index) const;
};

// Returns the call's result (null pointer: undefined). May throw JsError
// (or any std::exception, which becomes an Error).
using NativeFunction = std::function<JSValueRef(const JsCall&)>;

class JsRuntime : public std::enable_shared_from_this<JsRuntime> {
public:
    using Handle = uint64_t;
    using ErrorHandler = std::function<void(const JsException& error, bool fatal)>;

    // Creates the context. JavaScript thread only.
    static std::shared_ptr<JsRuntime> create(std::shared_ptr<JsThread> thread);
    ~JsRuntime();
    JsRuntime(const JsRuntime&) = delete;
    JsRuntime& operator=(const JsRuntime&) = delete;

    JSGlobalContextRef context() const { return ctx_; }
    JSObjectRef global() const;
    const std::shared_ptr<JsThread>& thread() const { return thread_; }
    bool isShutDown() const { return ctx_ == nullptr; }

    // Any thread: runs fn on the JavaScript thread, unless the runtime is
    // gone or shut down by then.
    void post(std::function<void(JsRuntime&)> fn);

    // Any thread: an event for the device event handler, in order with
    // post(). Events posted one after another reach the handler together.
    void postDeviceEvent(std::string name, foundation::Value body);
    // Takes device events on the JavaScript thread (none set: dropped).
    using DeviceEventHandler = std::function<void(JsRuntime&, JsEventRun& events)>;
    void setDeviceEventHandler(DeviceEventHandler handler) { deviceEventHandler_ = std::move(handler); }
    // JavaScript thread: hands events to the handler.
    void deliverDeviceEvents(JsEventRun& events);

    // Evaluates a script. Returns its value, or null after reporting an
    // uncaught exception (a syntax error included).
    JSValueRef evaluate(std::string_view source, std::string_view sourceURL);
    // Calls function; returns its result, or null after reporting an
    // uncaught exception.
    JSValueRef callFunction(JSObjectRef function, JSObjectRef thisObject, std::initializer_list<JSValueRef> args);
    JSValueRef callFunction(JSObjectRef function, JSObjectRef thisObject, const std::vector<JSValueRef>& args);
    JSValueRef callFunction(JSObjectRef function, JSObjectRef thisObject, const JSValueRef* args, size_t count);

    // A JavaScript function that runs fn. The function keeps fn (and what it
    // captures) alive until it is collected or the runtime shuts down.
    JSObjectRef makeFunction(std::string_view name, NativeFunction fn);

    // Keeps a value alive until release() or shutdown.
    Handle retain(JSValueRef value);
    // The retained value, or null for an unknown handle.
    JSValueRef get(Handle handle) const;
    void release(Handle handle);

    // Values of the host and SDK kept by name for their own use (the
    // prelude's hooks, for example); kept alive like retain().
    void setInternal(const std::string& name, JSValueRef value);
    // The value, or null when none was set.
    JSValueRef internal(std::string_view name) const;

    // Conversions with the runtime's object bridges.
    foundation::Value toValue(JSValueRef value) const { return host::toValue(ctx_, value, bridges_); }
    JSValueRef toJs(const foundation::Value& value) const { return host::toJs(ctx_, value, bridges_); }
    void addObjectBridge(std::shared_ptr<ObjectBridge> bridge) { bridges_.push_back(std::move(bridge)); }
    const ObjectBridges& bridges() const { return bridges_; }

    void setErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }
    // Logs the exception and hands it to the error handler.
    void reportException(JSValueRef exception, bool fatal = true);
    // Logs message as a fatal error that did not come from JavaScript
    // (a missing bundle, for example) and hands it to the error handler.
    void reportFatal(const std::string& message, const std::string& sourceURL = {});
    JsException describeException(JSValueRef exception) const;

    // Runs at shutdown, latest registration first, before the context goes.
    void addShutdownHook(std::function<void()> hook) { shutdownHooks_.push_back(std::move(hook)); }
    // Runs the hooks, releases every retained value and the context.
    // JavaScript thread only; later calls do nothing.
    void shutdown();

private:
    explicit JsRuntime(std::shared_ptr<JsThread> thread);
    void installRejectionTracker();

    std::shared_ptr<JsThread> thread_;
    JSGlobalContextRef ctx_ = nullptr;
    ObjectBridges bridges_;
    std::map<Handle, JSValueRef> retained_;
    Handle nextHandle_ = 1;
    std::map<std::string, Handle, std::less<>> internals_;
    ErrorHandler errorHandler_;
    std::vector<std::function<void()>> shutdownHooks_;
    std::shared_ptr<JsEventSink> deviceEvents_;
    DeviceEventHandler deviceEventHandler_;
};

}  // namespace host
