// Value: the dynamic value that crosses every layer (option dictionaries,
// event bodies, key-value reports, notification user info, JavaScript
// arguments). Integers and doubles are distinct kinds, as number objects
// are on the original platform: an integer reads as a double and a double
// reads as an integer only through the explicit numeric accessors.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

namespace foundation {

// Base of every reference object that a Value can carry (players, items,
// media times boxed for key-value reports, images ...).
class Object {
public:
    virtual ~Object() = default;
};

// A copyable value carried opaquely inside a Value (e.g. a media time).
template <typename T>
class Boxed final : public Object {
public:
    explicit Boxed(T v) : value(std::move(v)) {}
    T value;
};

// Wall-clock instant, seconds since 1970 as a double (like NSDate).
struct Date {
    double secondsSince1970 = 0;
    static Date now();
    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;
};

using Data = std::vector<uint8_t>;

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;

class Value {
public:
    // Scoped enumerators never hide the type names Data, Array and Dictionary,
    // but GCC 12's -Wshadow says they do.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
    enum class Kind { Null, Bool, Integer, Double, String, Data, Date, Array, Dictionary, Object };
#pragma GCC diagnostic pop

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(int64_t(i)) {}
    Value(unsigned i) : v_(int64_t(i)) {}
    Value(long i) : v_(int64_t(i)) {}
    Value(long long i) : v_(int64_t(i)) {}
    // Unsigned values beyond the integer range become doubles rather than
    // wrapping to negative integers.
    Value(unsigned long i) : Value(static_cast<unsigned long long>(i)) {}
    Value(unsigned long long i) {
        if (i <= static_cast<unsigned long long>(INT64_MAX)) v_ = int64_t(i);
        else v_ = double(i);
    }
    Value(double d) : v_(d) {}
    Value(float f) : v_(double(f)) {}
    // A null C string gives the null value.
    Value(const char* s) {
        if (s) v_ = std::string(s);
    }
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Data d) : v_(std::move(d)) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dictionary d) : v_(std::move(d)) {}
    Value(std::shared_ptr<Object> o) : v_(std::move(o)) {}
    template <typename T, typename = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Value(std::shared_ptr<T> o) : v_(std::shared_ptr<Object>(std::move(o))) {}

    // Wraps a plain copyable value as an opaque object.
    template <typename T>
    static Value boxed(T v) {
        return Value(std::shared_ptr<Object>(std::make_shared<Boxed<T>>(std::move(v))));
    }

    Kind kind() const { return Kind(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isString() const { return kind() == Kind::String; }
    bool isData() const { return kind() == Kind::Data; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }
    bool isObject() const { return kind() == Kind::Object; }

    // Exact-kind accessors: none when the kind differs.
    std::optional<bool> asBool() const;
    std::optional<int64_t> asInteger() const;
    std::optional<double> asDouble() const;
    const std::string* asString() const { return std::get_if<std::string>(&v_); }
    const Data* asData() const { return std::get_if<Data>(&v_); }
    std::optional<Date> asDate() const;
    const Array* asArray() const { return std::get_if<Array>(&v_); }
    Array* asArray() { return std::get_if<Array>(&v_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&v_); }
    Dictionary* asDictionary() { return std::get_if<Dictionary>(&v_); }
    const std::shared_ptr<Object>* asObject() const { return std::get_if<std::shared_ptr<Object>>(&v_); }

    // Numeric accessors accepting either number kind (and, for numberAsBool,
    // a bool). Doubles convert to integers by truncation toward zero, NaN
    // giving 0 and out-of-range values the nearest limit.
    std::optional<double> numberAsDouble() const;
    std::optional<int64_t> numberAsInteger() const;
    std::optional<bool> numberAsBool() const;

    // Typed object access: the object if it is a T (dynamic_cast), else null.
    template <typename T>
    std::shared_ptr<T> object() const {
        auto* o = asObject();
        return o ? std::dynamic_pointer_cast<T>(*o) : nullptr;
    }
    // Boxed value access: the value if this holds a Boxed<T>.
    template <typename T>
    std::optional<T> unboxed() const {
        auto b = object<Boxed<T>>();
        if (!b) return std::nullopt;
        return b->value;
    }

    // Dictionary lookup: null pointer when this is not a dictionary or the
    // key is absent.
    const Value* find(std::string_view key) const;
    // Convenience: the value at key, or a shared null value.
    const Value& operator[](std::string_view key) const;

    // Equality: same kind and equal content; objects compare by identity.
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // A JSON-like rendering for logs and test failure messages.
    std::string debugDescription() const;

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, Data, Date, Array, Dictionary,
                 std::shared_ptr<Object>>
        v_;
};

const Value& nullValue();

// The value at key in a dictionary, or the shared null value.
const Value& valueAt(const Dictionary& dictionary, std::string_view key);

// 2^63: exactly representable as a double, so every double in
// [-2^63, 2^63) truncates to an int64_t without overflow.
inline constexpr double kInt64Bound = 9223372036854775808.0;
// Saturating double -> int64 truncation (NaN -> 0).
int64_t truncateToInt64(double d);
// The double truncated toward zero when it is finite and in int64_t's range;
// none otherwise.
std::optional<int64_t> truncatedInt64(double d);

}  // namespace foundation
