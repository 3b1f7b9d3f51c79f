// Conversions between foundation::Value (what JavaScript hands over) and
// the typed arguments, results, fields and properties of module code.
//
// Convertible<T> exists for: foundation::Value (anything), bool, double,
// float, integers (numbers truncated toward zero; out of range is an
// error), std::string, foundation::Dictionary, foundation::Array,
// foundation::Data and sdk::ArrayBuffer (bytes), foundation::URL (as the
// host converts strings), std::optional<T> (null is none), std::vector<T>,
// std::map<std::string, T>, string enumerations (sdk/Enumerable.h),
// records (sdk/Record.h) and std::shared_ptr<T> of shared objects.
//
// fromValue throws sdk::ArgumentCastException whose reason says what was
// expected and what came ("expected a number, got string \"x\""), prefixed
// with where it came from for nested values ("field 'channels': ...",
// "element 2: ...").
#pragma once

#include <concepts>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "foundation/Url.h"
#include "foundation/Value.h"
#include "sdk/ArrayBuffer.h"
#include "sdk/Enumerable.h"
#include "sdk/Exceptions.h"
#include "sdk/Record.h"
#include "sdk/SharedObject.h"

namespace sdk {

// `string "abc"`, `number 3`, `bool true`, `null`, `an object`, `an array` ...
std::string describeValue(const foundation::Value& value);
// Marked noreturn so that fromValue bodies ending in a throwCast call need no return statement
// after it.
[[noreturn]] void throwCast(std::string_view expected, const foundation::Value& got);
// Rethrows a cast failure with a location prefix ("field 'x'").
[[noreturn]] void rethrowCastWithContext(const ArgumentCastException& error, std::string_view context);
std::optional<foundation::URL> urlFromValue(const foundation::Value& value);

// Only declared here, so a type with no matching specialisation fails to compile; Enable is the
// slot the floating-point and integer specialisations fill through enable_if.
template <typename T, typename Enable = void>
struct Convertible;

// Used by the record field reader and writer to treat std::optional members differently: null
// resets them, and an empty one is left out of the output.
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <>
struct Convertible<foundation::Value> {
    // True only here and for std::optional, the two conversions that take null without throwing.
    static constexpr bool optional = true;
    static foundation::Value fromValue(const foundation::Value& v) { return v; }
    static foundation::Value toValue(const foundation::Value& v) { return v; }
};

template <>
struct Convertible<bool> {
    static constexpr bool optional = false;
    static bool fromValue(const foundation::Value& v) {
        if (auto b = v.asBool()) return *b;
        throwCast("a boolean", v);
    }
    static foundation::Value toValue(bool b) { return foundation::Value(b); }
};

template <typename T>
struct Convertible<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static constexpr bool optional = false;
    static T fromValue(const foundation::Value& v) {
        // Integers and doubles both pass, so 3 and 3.5 are accepted; the double is then narrowed
        // to T.
        if (!v.isNumber()) throwCast("a number", v);
        return static_cast<T>(*v.numberAsDouble());
    }
    static foundation::Value toValue(T d) { return foundation::Value(static_cast<double>(d)); }
};

template <typename T>
struct Convertible<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr bool optional = false;
    static T fromValue(const foundation::Value& v) {
        if (!v.isNumber()) throwCast("a number", v);
        // A double outside int64_t (NaN and the infinities too) is out of
        // range, not the 0 or the bound it would truncate to.
        std::optional<int64_t> whole = v.asInteger();
        // A value that is not already an integer is truncated toward zero: 3.9 gives 3 and -2.5
        // gives -2. An empty result means the double has no int64_t value.
        if (!whole) whole = foundation::truncatedInt64(*v.asDouble());
        if (!whole) throwCast("a number in range", v);
        int64_t i = *whole;
        // Range checks run on the int64_t, so for uint8_t, -1 and 300 both throw "a number in
        // range" instead of wrapping.
        if constexpr (std::is_unsigned_v<T>) {
            if (i < 0 || static_cast<uint64_t>(i) > std::numeric_limits<T>::max()) throwCast("a number in range", v);
        } else {
            if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
                throwCast("a number in range", v);
        }
        return static_cast<T>(i);
    }
    static foundation::Value toValue(T i) {
        // Value keeps unsigned numbers beyond int64_t as doubles.
        if constexpr (std::is_unsigned_v<T>) return foundation::Value(static_cast<unsigned long long>(i));
        else return foundation::Value(static_cast<int64_t>(i));
    }
};

// Values of one exact kind, read through Value's accessor for it.
template <typename T, const T* (foundation::Value::*Get)() const, const char* Expected>
struct ExactKindConvertible {
    static constexpr bool optional = false;
    static T fromValue(const foundation::Value& v) {
        // Get returns a pointer that is null when the value holds another kind, which selects the
        // throwing path.
        if (const T* p = (v.*Get)()) return *p;
        throwCast(Expected, v);
    }
    static foundation::Value toValue(const T& t) { return foundation::Value(t); }
};

// Named character arrays with linkage, because a string literal cannot be passed directly as the
// Expected template argument.
inline constexpr char kExpectedString[] = "a string";
inline constexpr char kExpectedObject[] = "an object";
inline constexpr char kExpectedArray[] = "an array";
inline constexpr char kExpectedBytes[] = "an ArrayBuffer or typed array";

template <>
struct Convertible<std::string> : ExactKindConvertible<std::string, &foundation::Value::asString, kExpectedString> {};
template <>
struct Convertible<foundation::Dictionary>
    : ExactKindConvertible<foundation::Dictionary, &foundation::Value::asDictionary, kExpectedObject> {};
template <>
struct Convertible<foundation::Array>
    : ExactKindConvertible<foundation::Array, &foundation::Value::asArray, kExpectedArray> {};
template <>
struct Convertible<foundation::Data>
    : ExactKindConvertible<foundation::Data, &foundation::Value::asData, kExpectedBytes> {};

template <>
struct Convertible<ArrayBuffer> {
    static constexpr bool optional = false;
    static ArrayBuffer fromValue(const foundation::Value& v) {
        // Accepts exactly what the Data conversion accepts, and a failure reports "an ArrayBuffer
        // or typed array".
        return ArrayBuffer(Convertible<foundation::Data>::fromValue(v));
    }
    static foundation::Value toValue(const ArrayBuffer& b) { return b.toValue(); }
};

template <>
struct Convertible<foundation::URL> {
    static constexpr bool optional = false;
    static foundation::URL fromValue(const foundation::Value& v) {
        // The host decides which values form a URL; an empty result turns into a cast error, and
        // toValue writes the URL back as its absolute string.
        if (auto url = urlFromValue(v)) return *url;
        throwCast("a URL", v);
    }
    static foundation::Value toValue(const foundation::URL& u) { return foundation::Value(u.absoluteString()); }
};

template <typename T>
struct Convertible<std::optional<T>> {
    static constexpr bool optional = true;
    static std::optional<T> fromValue(const foundation::Value& v) {
        // Null becomes none; any other value goes to the inner conversion, whose errors pass
        // through unchanged.
        if (v.isNull()) return std::nullopt;
        return Convertible<T>::fromValue(v);
    }
    static foundation::Value toValue(const std::optional<T>& o) {
        // An empty optional becomes a default-constructed Value.
        return o ? Convertible<T>::toValue(*o) : foundation::Value();
    }
};

template <typename T>
struct Convertible<std::vector<T>> {
    static constexpr bool optional = false;
    static std::vector<T> fromValue(const foundation::Value& v) {
        const auto* a = v.asArray();
        if (!a) throwCast("an array", v);
        std::vector<T> out;
        out.reserve(a->size());
        for (size_t i = 0; i < a->size(); ++i) {
            try {
                out.push_back(Convertible<T>::fromValue((*a)[i]));
            } catch (const ArgumentCastException& e) {
                // Each failure gets its index as a prefix, and nested prefixes build up outermost
                // first: a vector of records whose element 1 has a bad field 'a' reports "element
                // 1: field 'a': expected ...". The first bad element stops the conversion.
                rethrowCastWithContext(e, "element " + std::to_string(i));
            }
        }
        return out;
    }
    static foundation::Value toValue(const std::vector<T>& items) {
        foundation::Array a;
        a.reserve(items.size());
        for (const auto& item : items) a.push_back(Convertible<T>::toValue(item));
        return foundation::Value(std::move(a));
    }
};

template <typename T>
struct Convertible<std::map<std::string, T>> {
    static constexpr bool optional = false;
    static std::map<std::string, T> fromValue(const foundation::Value& v) {
        const auto* d = v.asDictionary();
        if (!d) throwCast("an object", v);
        std::map<std::string, T> out;
        for (const auto& [key, item] : *d) {
            try {
                out.emplace(key, Convertible<T>::fromValue(item));
            } catch (const ArgumentCastException& e) {
                // The failing key prefixes the reason, as in "key 'volume': expected a number, got
                // null".
                rethrowCastWithContext(e, "key '" + key + "'");
            }
        }
        return out;
    }
    static foundation::Value toValue(const std::map<std::string, T>& items) {
        foundation::Dictionary d;
        for (const auto& [key, item] : items) d.emplace(key, Convertible<T>::toValue(item));
        return foundation::Value(std::move(d));
    }
};

template <Enumerable E>
struct Convertible<E> {
    static constexpr bool optional = false;
    static E fromValue(const foundation::Value& v) {
        const auto* s = v.asString();
        if (s) {
            if (auto e = enumFromString<E>(*s)) return *e;
        }
        // A non-string value and an unknown string get the same message, listing every case in
        // EnumCases order, as in expected one of "low" "high".
        std::string expected = "one of";
        for (const auto& c : EnumCases<E>::cases) expected += " \"" + std::string(c.second) + "\"";
        throwCast(expected, v);
    }
    static foundation::Value toValue(E e) { return foundation::Value(std::string(enumToString(e))); }
};

template <typename R>
requires std::derived_from<R, Record>
struct Convertible<R> {
    static constexpr bool optional = false;

    // GCC 12 at -O3 takes the optional fields of the value-initialised
    // record for uninitialised where it inlines them (a false report).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    static R fromValue(const foundation::Value& v) {
        const auto* d = v.asDictionary();
        if (!d) throwCast("an object", v);
        // Value-initialised, so every field whose key is absent keeps the record's default value.
        R record{};
        // fields() returns a tuple of descriptors, each with a key and a member pointer; the fold
        // reads them in tuple order, and the first failure stops the rest.
        std::apply([&](const auto&... fields) { (readField(record, *d, fields), ...); }, R::fields());
        return record;
    }
#pragma GCC diagnostic pop

    static foundation::Value toValue(const R& record) {
        foundation::Dictionary d;
        std::apply([&](const auto&... fields) { (writeField(record, d, fields), ...); }, R::fields());
        return foundation::Value(std::move(d));
    }

private:
    template <typename F>
    static void readField(R& record, const foundation::Dictionary& d, const F& field) {
        using T = std::remove_cvref_t<decltype(record.*(field.member))>;
        auto it = d.find(std::string_view(field.key));
        // A missing key is not an error; the field keeps its default value.
        if (it == d.end()) return;
        // Null clears an optional field; for a non-optional field, null is ignored and the default
        // stays in place.
        if (it->second.isNull()) {
            if constexpr (IsOptional<T>::value) record.*(field.member) = std::nullopt;
            return;
        }
        try {
            // Any other value must convert to the member's type; a failure is prefixed with "field
            // 'key'" before it is rethrown.
            record.*(field.member) = Convertible<T>::fromValue(it->second);
        } catch (const ArgumentCastException& e) {
            rethrowCastWithContext(e, std::string("field '") + field.key + "'");
        }
    }

    template <typename F>
    static void writeField(const R& record, foundation::Dictionary& d, const F& field) {
        using T = std::remove_cvref_t<decltype(record.*(field.member))>;
        const auto& value = record.*(field.member);
        if constexpr (IsOptional<T>::value) {
            // Empty optional fields are left out of the dictionary, not written as null.
            if (!value) return;
        }
        d.emplace(field.key, Convertible<T>::toValue(value));
    }
};

template <typename T>
requires std::derived_from<T, SharedObject>
struct Convertible<std::shared_ptr<T>> {
    static constexpr bool optional = false;
    static std::shared_ptr<T> fromValue(const foundation::Value& v) {
        // object<T>() gives a null pointer when the value holds no shared object or one of another
        // class, and that leads to the cast error.
        if (auto object = v.object<T>()) return object;
        throwCast("a shared object of the expected class", v);
    }
    static foundation::Value toValue(const std::shared_ptr<T>& object) {
        // A null pointer becomes a default-constructed Value; any other pointer is wrapped as a
        // foundation::Object.
        return object ? foundation::Value(std::static_pointer_cast<foundation::Object>(object)) : foundation::Value();
    }
};

// Reads a record from a value (throws ArgumentCastException).
template <typename R>
R recordFromValue(const foundation::Value& value) {
    return Convertible<R>::fromValue(value);
}
template <typename R>
foundation::Dictionary recordToDictionary(const R& record) {
    // Convertible<R>::toValue always builds a Dictionary value, so asDictionary returns non-null
    // here.
    return *Convertible<R>::toValue(record).asDictionary();
}

}  // namespace sdk
