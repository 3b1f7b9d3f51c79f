/*
 * Builds a console object whose five methods each capture a log level and format every argument,
 * joining them with spaces for logJavaScript. Formatting prefers strings as they are, symbols as
 * Symbol(description), plain objects as JSON, and anything else, functions and Error instances
 * included, as its string conversion. The object goes onto the global as a non-enumerable
 * "console".
 */
#include "host/Console.h"

#include <utility>

#include "host/JsRuntime.h"
#include "host/NativeLog.h"

namespace host {

namespace {

// Looks up the global Error on every call, so replacing it with a non-object makes nothing count
// as an error.
bool isError(JSContextRef ctx, JSObjectRef object) {
    JSValueRef errorCtor = getProperty(ctx, JSContextGetGlobalObject(ctx), "Error");
    return JSValueIsObject(ctx, errorCtor) &&
           JSValueIsInstanceOfConstructor(ctx, object, JSValueToObject(ctx, errorCtor, nullptr), nullptr);
}

std::string format(JSContextRef ctx, JSValueRef value) {
    if (JSValueIsString(ctx, value)) return toUtf8(ctx, value);
    if (JSValueIsSymbol(ctx, value)) {
        // A symbol refuses conversion to a string; it is shown as String()
        // shows it, with its description.
        JSValueRef description = getProperty(ctx, JSValueToObject(ctx, value, nullptr), "description");
        return "Symbol(" + (JSValueIsString(ctx, description) ? toUtf8(ctx, description) : std::string()) + ")";
    }
    if (JSValueIsObject(ctx, value)) {
        JSObjectRef object = JSValueToObject(ctx, value, nullptr);
        // Functions and errors skip JSON and fall through to their string conversion, which keeps
        // an error's message.
        if (!JSObjectIsFunction(ctx, object) && !isError(ctx, object)) {
            JSValueRef exception = nullptr;
            // When JSON creation fails, for example on a cycle, it returns null, the exception is
            // dropped, and the value falls through to its string conversion.
            if (JSStringRef json = JSValueCreateJSONString(ctx, value, 0, &exception)) {
                auto text = toUtf8(json);
                JSStringRelease(json);
                return text;
            }
        }
    }
    return toUtf8(ctx, value);
}

}  // namespace

void installConsole(JsRuntime& runtime) {
    JSContextRef ctx = runtime.context();
    JSObjectRef console = JSObjectMake(ctx, nullptr, nullptr);
    const std::pair<const char*, foundation::LogLevel> methods[] = {
        {"log", foundation::LogLevel::Info},     {"info", foundation::LogLevel::Info},
        {"warn", foundation::LogLevel::Warning}, {"error", foundation::LogLevel::Error},
        {"debug", foundation::LogLevel::Debug},
    };
    for (const auto& [name, level] : methods) {
        // Each function captures its own copy of the level.
        auto fn = runtime.makeFunction(name, [level = level](const JsCall& call) -> JSValueRef {
            std::string line;
            for (size_t i = 0; i < call.argumentCount; ++i) {
                if (i) line += ' ';
                line += format(call.ctx, call.arguments[i]);
            }
            logJavaScript(level, line);
            return nullptr;
        });
        setProperty(ctx, console, name, fn);
    }
    // DontEnum keeps console out of enumeration of the global object.
    setProperty(ctx, runtime.global(), "console", console, kJSPropertyAttributeDontEnum);
}

}  // namespace host
