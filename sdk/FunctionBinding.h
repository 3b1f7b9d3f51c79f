// Type-erased functions, constructors and properties of module
// definitions, made from typed C++ callables.
//
// A function's parameters are converted from the JavaScript arguments with
// Convertible<P>. Trailing optional parameters (std::optional, Value) may
// be left out; more arguments than parameters, or fewer than the required
// ones, fail with ArgumentCountException; an argument that cannot be
// converted, or whose shared object is released before the function runs,
// fails with ArgumentCastException naming the argument. An
// asynchronous function whose last parameter is host::Promise settles the
// promise itself; any other function's result resolves it.
//
// Class functions and properties take the object first, as T& or
// std::shared_ptr<T>.
#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "foundation/Value.h"
#include "host/Promise.h"
#include "sdk/Convertible.h"
#include "sdk/Exceptions.h"
#include "sdk/SharedObject.h"

namespace sdk {

using Promise = host::Promise;

// A bound call: runs the function with converted arguments. The promise is
// the call's promise (asynchronous functions) or a detached one.
using Invocation = std::function<foundation::Value(const Promise& promise)>;

struct FunctionDefinition {
    std::string name;
    bool isAsync = false;
    bool takesPromise = false;
    size_t requiredArguments = 0;
    size_t maximumArguments = 0;
    // Converts the arguments on the JavaScript thread and answers the call.
    // Throws sdk::Exception for count and cast failures (and for a receiver
    // that is not of the class, for class functions).
    std::function<Invocation(const std::shared_ptr<SharedObject>& self, const foundation::Array& args)> bind;
};

struct PropertyDefinition {
    std::string name;
    std::function<foundation::Value(const std::shared_ptr<SharedObject>& self)> get;
    // Null for read-only properties.
    std::function<void(const std::shared_ptr<SharedObject>& self, const foundation::Value& value)> set;
};

namespace detail {

template <typename F>
struct CallableTraits : CallableTraits<decltype(&std::remove_cvref_t<F>::operator())> {};
template <typename C, typename R, typename... A>
struct CallableTraits<R (C::*)(A...) const> {
    using Result = R;
    using Args = std::tuple<A...>;
};
template <typename C, typename R, typename... A>
struct CallableTraits<R (C::*)(A...)> : CallableTraits<R (C::*)(A...) const> {};
template <typename R, typename... A>
struct CallableTraits<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
};

template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

// Converts argument index for a parameter of type P.
template <typename P>
P convertArgument(const foundation::Array& args, size_t index, const std::string& function) {
    const foundation::Value& v = index < args.size() ? args[index] : foundation::nullValue();
    try {
        return Convertible<P>::fromValue(v);
    } catch (const ArgumentCastException& e) {
        rethrowCastWithContext(e, "argument " + std::to_string(index + 1) + " of '" + function + "'");
    }
}

template <typename Tuple, size_t... I>
Tuple convertArguments(const foundation::Array& args, const std::string& function, std::index_sequence<I...>) {
    // Braced initialisation converts left to right.
    return Tuple{convertArgument<std::tuple_element_t<I, Tuple>>(args, I, function)...};
}

// Whether a converted argument holds a shared object released since
// JavaScript handed it over (by a getter of a later argument, or while an
// asynchronous call waited for its queue).
template <typename T>
bool holdsReleased(const T&);
template <typename T>
requires std::derived_from<T, SharedObject>
bool holdsReleased(const std::shared_ptr<T>& object);
template <typename T>
bool holdsReleased(const std::optional<T>& value);
template <typename T>
bool holdsReleased(const std::vector<T>& values);
template <typename T>
bool holdsReleased(const std::map<std::string, T>& values);

template <typename T>
bool holdsReleased(const T&) {
    return false;
}
template <typename T>
requires std::derived_from<T, SharedObject>
bool holdsReleased(const std::shared_ptr<T>& object) { return object && object->isReleased(); }
template <typename T>
bool holdsReleased(const std::optional<T>& value) {
    return value && holdsReleased(*value);
}
template <typename T>
bool holdsReleased(const std::vector<T>& values) {
    for (const auto& v : values)
        if (holdsReleased(v)) return true;
    return false;
}
template <typename T>
bool holdsReleased(const std::map<std::string, T>& values) {
    for (const auto& [key, v] : values)
        if (holdsReleased(v)) return true;
    return false;
}

// Fails the call when an argument's shared object was released: the
// function would run on an object that is done.
template <typename Tuple, size_t... I>
void checkNotReleased(const Tuple& values, const std::string& function, std::index_sequence<I...>) {
    [[maybe_unused]] auto check = [&](const auto& value, size_t index) {
        if (holdsReleased(value))
            throw ArgumentCastException("argument " + std::to_string(index + 1) + " of '" + function +
                                        "': the shared object was released");
    };
    (check(std::get<I>(values), I), ...);
}

template <typename Tuple, size_t... I>
constexpr size_t requiredCount(std::index_sequence<I...>) {
    size_t required = 0;
    ((required = Convertible<std::tuple_element_t<I, Tuple>>::optional ? required : I + 1), ...);
    return required;
}

template <typename T>
std::decay_t<T> decayCopy(T&& v) {
    return std::forward<T>(v);
}

void checkCount(const std::string& function, size_t received, size_t required, size_t maximum);

template <typename R>
foundation::Value resultValue(R&& result) {
    return Convertible<std::decay_t<R>>::toValue(std::forward<R>(result));
}

// The object a class function was called on, as the parameter type Self
// (T& or std::shared_ptr<T>).
template <typename Self>
auto receiver(const std::shared_ptr<SharedObject>& self, const std::string& className) {
    using S = std::remove_cvref_t<Self>;
    if constexpr (IsSharedPtr<S>::value) {
        auto object = std::dynamic_pointer_cast<typename S::element_type>(self);
        if (!object) throw IncompatibleReceiverException(className);
        return object;
    } else {
        auto object = std::dynamic_pointer_cast<S>(self);
        if (!object) throw IncompatibleReceiverException(className);
        return object;
    }
}

template <typename Self, typename Object>
decltype(auto) asSelf(const Object& object) {
    if constexpr (IsSharedPtr<std::remove_cvref_t<Self>>::value) {
        return object;
    } else {
        return static_cast<Self>(*object);
    }
}

// The parameters of F after skipping Skip leading ones (the receiver).
template <size_t Skip, typename Tuple, size_t... I>
auto dropFront(std::index_sequence<I...>) -> std::tuple<std::tuple_element_t<I + Skip, Tuple>...>;

template <typename Tuple>
constexpr bool lastIsPromise() {
    if constexpr (std::tuple_size_v<Tuple> == 0) {
        return false;
    } else {
        return std::is_same_v<std::remove_cvref_t<std::tuple_element_t<std::tuple_size_v<Tuple> - 1, Tuple>>, Promise>;
    }
}

// Builds a definition. With HasSelf, the first parameter is the receiver.
template <bool HasSelf, typename F>
FunctionDefinition makeFunction(std::string name, std::string className, bool isAsync, F function) {
    using Traits = CallableTraits<F>;
    using AllArgs = typename Traits::Args;
    constexpr size_t skip = HasSelf ? 1 : 0;
    using Params = decltype(dropFront<skip, AllArgs>(std::make_index_sequence<std::tuple_size_v<AllArgs> - skip>()));
    constexpr bool takesPromise = lastIsPromise<Params>();
    constexpr size_t jsCount = std::tuple_size_v<Params> - (takesPromise ? 1 : 0);
    using JsParams = decltype(dropFront<0, Params>(std::make_index_sequence<jsCount>()));
    using Values = decltype(std::apply([](auto&&... p) { return std::tuple<std::remove_cvref_t<decltype(p)>...>(); },
                                       std::declval<JsParams>()));
    static_assert(!takesPromise || std::is_void_v<typename Traits::Result>,
                  "a function that settles its promise returns nothing");

    FunctionDefinition def;
    def.name = name;
    def.isAsync = isAsync;
    def.takesPromise = takesPromise;
    def.requiredArguments = requiredCount<Values>(std::make_index_sequence<jsCount>());
    def.maximumArguments = jsCount;
    def.bind = [name, className, function = std::move(function), required = def.requiredArguments](
                   const std::shared_ptr<SharedObject>& self, const foundation::Array& args) -> Invocation {
        checkCount(name, args.size(), required, jsCount);
        auto values =
            std::make_shared<Values>(convertArguments<Values>(args, name, std::make_index_sequence<jsCount>()));
        if constexpr (HasSelf) {
            using Self = std::tuple_element_t<0, AllArgs>;
            auto object = receiver<Self>(self, className);
            return [name, function, object, values](const Promise& promise) -> foundation::Value {
                checkNotReleased(*values, name, std::make_index_sequence<jsCount>());
                return std::apply(
                    [&](auto&... v) -> foundation::Value {
                        if constexpr (takesPromise) {
                            function(asSelf<Self>(object), v..., promise);
                            return {};
                        } else if constexpr (std::is_void_v<typename Traits::Result>) {
                            function(asSelf<Self>(object), v...);
                            return {};
                        } else {
                            return resultValue(function(asSelf<Self>(object), v...));
                        }
                    },
                    *values);
            };
        } else {
            return [name, function, values](const Promise& promise) -> foundation::Value {
                checkNotReleased(*values, name, std::make_index_sequence<jsCount>());
                return std::apply(
                    [&](auto&... v) -> foundation::Value {
                        if constexpr (takesPromise) {
                            function(v..., promise);
                            return {};
                        } else if constexpr (std::is_void_v<typename Traits::Result>) {
                            function(v...);
                            return {};
                        } else {
                            return resultValue(function(v...));
                        }
                    },
                    *values);
            };
        }
    };
    return def;
}

}  // namespace detail
}  // namespace sdk
