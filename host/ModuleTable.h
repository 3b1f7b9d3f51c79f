// Method tables: what a module offers JavaScript. A module provider answers
// getModuleBinding() with a ModuleBinding, the base of generated method
// tables, which holds the module instance and maps each JavaScript method
// name to its declared arguments, its kind and the host function that
// invokes the module.
//
// Calls from JavaScript are checked against the entry before the module
// sees them: more arguments than declared, a missing required argument or
// an argument of the wrong type throws a TypeError (void and object
// methods) or rejects the returned promise with the code
// "E_INVALID_ARGUMENT" (promise methods), with a message naming the
// module, the method and the argument. Missing optional arguments arrive as
// null, so MethodCall::args always has the declared count.
//
// An argument may name its own reader: for an array, the reader converts
// it in place of the generic conversion (a list of track dictionaries read
// straight into the module's own records, say), under the same limits;
// any other value goes the generic way and is checked as above.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"
#include "host/NativeModule.h"
#include "host/Promise.h"

namespace host {

enum class MethodKind {
    Promise,  // answers through resolve/reject; runs on the method queue
    Void,     // no answer; runs on the method queue
    Object,   // a synchronous answer; runs on the JavaScript thread
};

enum class ArgType { Any, Bool, Number, String, Array, Dictionary };

class JsRuntime;
class ValueConversion;

// Reads an array argument into the value the module receives; throws
// ConversionError as the generic conversion would.
using ArrayReader = foundation::Value (*)(JsRuntime& runtime, JSObjectRef array, ValueConversion& conversion);

struct ArgSpec {
    ArgType type = ArgType::Any;
    bool optional = false;         // null and undefined allowed (they arrive as null)
    ArrayReader reader = nullptr;  // for arrays, with ArgType::Array
};

// Shorthands for table declarations: {arg::number, arg::optionalNumber}.
namespace arg {
inline constexpr ArgSpec any{ArgType::Any, true};
inline constexpr ArgSpec boolean{ArgType::Bool};
inline constexpr ArgSpec number{ArgType::Number};
inline constexpr ArgSpec optionalNumber{ArgType::Number, true};
inline constexpr ArgSpec string{ArgType::String};
inline constexpr ArgSpec optionalString{ArgType::String, true};
inline constexpr ArgSpec array{ArgType::Array};
inline constexpr ArgSpec dictionary{ArgType::Dictionary};
inline constexpr ArgSpec optionalDictionary{ArgType::Dictionary, true};
}  // namespace arg

// One invocation of a host function.
struct MethodCall {
    // The converted arguments, padded to the declared count; mutable so a
    // method that keeps an argument can take it (a call runs once).
    mutable foundation::Array args;
    size_t count = 0;                       // how many arguments JavaScript passed
    Promise promise = Promise::detached();  // promise methods: the call's promise
    PromiseResolveBlock resolve;            // promise methods: its blocks
    PromiseRejectBlock reject;

    const foundation::Value& arg(size_t index) const {
        return index < args.size() ? args[index] : foundation::nullValue();
    }
    // Moves an argument out, leaving null in its place.
    foundation::Value takeArg(size_t index) const {
        return index < args.size() ? std::exchange(args[index], foundation::Value()) : foundation::Value();
    }
};

// Invokes the module; the answer matters for object methods only.
using HostFunction = std::function<foundation::Value(NativeModule& module, const MethodCall& call)>;

struct MethodEntry {
    std::string name;
    std::vector<ArgSpec> args;
    MethodKind kind;
    HostFunction function;

    size_t argumentCount() const { return args.size(); }
};

// What the host hands a provider when it asks for a method table.
struct ModuleBindingParams {
    std::string moduleName;
    std::shared_ptr<NativeModule> instance;
};

// Base of generated method tables.
class ModuleBinding {
public:
    explicit ModuleBinding(const ModuleBindingParams& params) : params_(params) {}
    virtual ~ModuleBinding() = default;

    const std::string& moduleName() const { return params_.moduleName; }
    const std::shared_ptr<NativeModule>& instance() const { return params_.instance; }

    // Entries in registration order.
    const std::vector<MethodEntry>& methods() const { return methods_; }
    const MethodEntry* find(std::string_view name) const;

    // Invokes an entry's host function with the module instance.
    foundation::Value invoke(const MethodEntry& entry, const MethodCall& call) const {
        return entry.function(*params_.instance, call);
    }

protected:
    // Registers an entry; a second entry with the same name replaces the first.
    void registerMethod(std::string name, std::vector<ArgSpec> args, MethodKind kind, HostFunction function);

    // Typed form: the function receives the instance as M.
    template <typename M, typename F>
    void registerMethodOf(std::string name, std::vector<ArgSpec> args, MethodKind kind, F function) {
        registerMethod(
            std::move(name), std::move(args), kind,
            [function = std::move(function)](NativeModule& module, const MethodCall& call) -> foundation::Value {
                return function(static_cast<M&>(module), call);
            });
    }

private:
    ModuleBindingParams params_;
    std::vector<MethodEntry> methods_;
    std::map<std::string, size_t, std::less<>> index_;
};

// A module provider answers the module binding method. Module objects that
// JavaScript can call implement it.
class ModuleProvider {
public:
    virtual ~ModuleProvider() = default;
    // A new method table for the given parameters (every call builds a new one).
    virtual std::shared_ptr<ModuleBinding> getModuleBinding(const ModuleBindingParams& params) = 0;
};

using ModuleProviderTable = std::map<std::string, std::shared_ptr<ModuleProvider>, std::less<>>;

}  // namespace host
