/*
 * Builds the JavaScript object for a bound module: its exported constants as properties, then one
 * native function per method-table entry. Each function checks and converts its arguments against
 * the entry, then either queues the call on the module's method queue (promise and void methods)
 * or runs it at once and converts the result (object methods). Every function captures the binding
 * and its index, so the entry is looked up in the binding's table at call time. Exceptions from
 * the module become a rejected promise, a log line or a JsError, depending on the kind.
 */
#include "host/ModuleObject.h"

#include "host/NativeLog.h"

namespace host {

namespace {

// Wording for argument error messages; the return after the switch covers values outside the
// enumeration.
const char* typeName(ArgType type) {
    switch (type) {
        case ArgType::Any: return "a value";
        case ArgType::Bool: return "a boolean";
        case ArgType::Number: return "a number";
        case ArgType::String: return "a string";
        case ArgType::Array: return "an array";
        case ArgType::Dictionary: return "an object";
    }
    return "a value";
}

bool matches(ArgType type, const foundation::Value& v) {
    switch (type) {
        // Any accepts every value, null included.
        case ArgType::Any: return true;
        case ArgType::Bool: return v.isBool();
        case ArgType::Number: return v.isNumber();
        case ArgType::String: return v.isString();
        case ArgType::Array: return v.isArray();
        case ArgType::Dictionary: return v.isDictionary();
    }
    return false;
}

// Converts and checks the arguments of a call; throws JsError (a
// TypeError with code E_INVALID_ARGUMENT) when they do not fit the entry.
foundation::Array checkedArguments(const JsCall& call, const std::string& moduleName, const MethodEntry& entry) {
    // Prefix for every message, for example "LinkingManager.addListener(): ...".
    const std::string where = moduleName + "." + entry.name + "()";
    auto fail = [&](const std::string& message) {
        return JsError(where + ": " + message, "E_INVALID_ARGUMENT", "TypeError");
    };
    const size_t declared = entry.argumentCount();
    // Only too many arguments is an error; fewer are allowed. With declared 1 and 3 passed the
    // message reads "expected at most 1 argument, got 3"; with declared 0 and 2 passed, "expected
    // no arguments, got 2".
    if (call.argumentCount > declared) {
        throw fail("expected " + std::string(declared == 0 ? "no" : "at most " + std::to_string(declared)) +
                   " argument" + (declared == 1 ? "" : "s") + ", got " + std::to_string(call.argumentCount));
    }
    foundation::Array args;
    args.reserve(declared);
    // One slot per declared argument, whatever the caller passed.
    for (size_t i = 0; i < declared; ++i) {
        const ArgSpec& spec = entry.args[i];
        JSValueRef js = call.argument(i);
        foundation::Value v;
        try {
            ValueConversion conversion(call.runtime.context(), call.runtime.bridges());
            // When the spec has a reader and the value is an array, the reader builds the argument
            // itself and the type check below is skipped.
            JSObjectRef array = spec.reader ? conversion.asArray(js) : nullptr;
            if (array) {
                args.push_back(spec.reader(call.runtime, array, conversion));
                continue;
            }
            v = conversion.convert(js, 0);
        } catch (const ConversionError& e) {
            // The position is 1-based to match the message wording.
            throw fail("argument " + std::to_string(i + 1) + ": " + e.what());
        }
        // A JavaScript undefined or null counts as an omitted argument: it is allowed only when
        // the spec is optional, and then it is passed on as a null Value.
        if (v.isNull() && (JSValueIsUndefined(call.ctx, js) || JSValueIsNull(call.ctx, js))) {
            if (!spec.optional) {
                throw fail("argument " + std::to_string(i + 1) + " must be " + typeName(spec.type) + ", got " +
                           describe(call.ctx, js));
            }
        } else if (!matches(spec.type, v)) {
            throw fail("argument " + std::to_string(i + 1) + " must be " + typeName(spec.type) + ", got " +
                       describe(call.ctx, js));
        }
        args.push_back(std::move(v));
    }
    return args;
}

// Runs a promise or void method on the module's method queue. What the
// module throws is logged and, for promise methods, rejects the promise.
void dispatch(const std::shared_ptr<ModuleBinding>& binding, size_t index, MethodCall method) {
    // The block holds the binding, which keeps the module alive until the call has run, and
    // fetches the entry by index on the queue.
    binding->instance()->methodQueue()->async([binding, index, method = std::move(method)] {
        const MethodEntry& e = binding->methods()[index];
        try {
            binding->invoke(e, method);
        } catch (const std::exception& ex) {
            logError(binding->moduleName() + "." + e.name + " failed: " + ex.what());
            if (e.kind == MethodKind::Promise) method.promise.reject("E_NATIVE_EXCEPTION", ex.what());
        }
    });
}

JSValueRef callPromiseMethod(const JsCall& call, const std::shared_ptr<ModuleBinding>& binding, size_t index) {
    const MethodEntry& entry = binding->methods()[index];
    // The promise exists before the check, so bad arguments give JavaScript a rejected promise
    // rather than a thrown error.
    auto [promise, promiseObject] = Promise::create(call.runtime);
    MethodCall method;
    try {
        method.args = checkedArguments(call, binding->moduleName(), entry);
    } catch (const JsError& e) {
        promise.reject(e.code(), e.what());
        return promiseObject;
    }
    // count keeps how many arguments JavaScript really passed, since args always has one entry per
    // declared slot.
    method.count = call.argumentCount;
    method.promise = promise;
    method.resolve = promise.resolver();
    method.reject = promise.rejecter();
    dispatch(binding, index, std::move(method));
    return promiseObject;
}

JSValueRef callVoidMethod(const JsCall& call, const std::shared_ptr<ModuleBinding>& binding, size_t index) {
    MethodCall method;
    // Unlike a promise method, an argument error here leaves this function as a thrown JsError.
    method.args = checkedArguments(call, binding->moduleName(), binding->methods()[index]);
    method.count = call.argumentCount;
    dispatch(binding, index, std::move(method));
    return nullptr;
}

JSValueRef callObjectMethod(const JsCall& call, const std::shared_ptr<ModuleBinding>& binding, size_t index) {
    const MethodEntry& entry = binding->methods()[index];
    MethodCall method;
    method.args = checkedArguments(call, binding->moduleName(), entry);
    method.count = call.argumentCount;
    foundation::Value result;
    try {
        // Runs at once on the calling thread instead of the method queue; a JsError passes through
        // unchanged, and any other std::exception is rewrapped with the method name and
        // E_NATIVE_EXCEPTION.
        result = binding->invoke(entry, method);
    } catch (const JsError&) {
        throw;
    } catch (const std::exception& ex) {
        throw JsError(binding->moduleName() + "." + entry.name + "(): " + ex.what(), "E_NATIVE_EXCEPTION");
    }
    return call.runtime.toJs(result);
}

}  // namespace

JSObjectRef makeModuleObject(JsRuntime& runtime, const std::shared_ptr<ModuleBinding>& binding) {
    JSContextRef ctx = runtime.context();
    JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
    foundation::Dictionary constants;
    try {
        // A failing constantsToExport is logged and the object just gets no constants; the methods
        // are still installed.
        constants = binding->instance()->constantsToExport();
    } catch (const std::exception& e) {
        logError(binding->moduleName() + ": constantsToExport failed: " + e.what());
    }
    for (const auto& [name, value] : constants) setProperty(ctx, object, name, runtime.toJs(value));
    const auto& methods = binding->methods();
    for (size_t i = 0; i < methods.size(); ++i) {
        NativeFunction fn;
        switch (methods[i].kind) {
            case MethodKind::Promise:
                fn = [binding, i](const JsCall& call) { return callPromiseMethod(call, binding, i); };
                break;
            case MethodKind::Void:
                fn = [binding, i](const JsCall& call) { return callVoidMethod(call, binding, i); };
                break;
            case MethodKind::Object:
                fn = [binding, i](const JsCall& call) { return callObjectMethod(call, binding, i); };
                break;
        }
        setProperty(ctx, object, methods[i].name, runtime.makeFunction(methods[i].name, std::move(fn)));
    }
    return object;
}

}  // namespace host
