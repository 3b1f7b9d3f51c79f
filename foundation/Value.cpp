/*
 * Carries the out-of-line parts of Value: exact-kind and numeric accessors over the variant,
 * dictionary lookup that falls back to one shared null value, saturating double-to-integer
 * conversion, and a recursive JSON-like debug rendering. The numeric accessors call
 * truncateToInt64, and operator[] and valueAt share nullValue, so a miss returns a reference
 * without allocating.
 */
#include "foundation/Value.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace foundation {

Date Date::now() {
    using namespace std::chrono;
    // Seconds since the system clock's epoch, with the fraction kept in the double.
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

const Value& nullValue() {
    // A function-local static is built once, on first call, and its reference stays valid for
    // later lookups.
    static const Value null;
    return null;
}

// Values at or beyond 2^63 saturate, so 1e19 gives INT64_MAX. -2^63 itself maps to INT64_MIN,
// which is its exact value.
int64_t truncateToInt64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= kInt64Bound) return std::numeric_limits<int64_t>::max();
    if (d <= -kInt64Bound) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

std::optional<int64_t> truncatedInt64(double d) {
    // Written as a negated range test because every comparison with NaN is false, so NaN and both
    // infinities fall out here.
    if (!(d >= -kInt64Bound && d < kInt64Bound)) return std::nullopt;  // also NaN
    return static_cast<int64_t>(d);
}

std::optional<bool> Value::asBool() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<int64_t> Value::asInteger() const {
    if (auto* i = std::get_if<int64_t>(&v_)) return *i;
    return std::nullopt;
}

std::optional<double> Value::asDouble() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    return std::nullopt;
}

std::optional<Date> Value::asDate() const {
    if (auto* d = std::get_if<Date>(&v_)) return *d;
    return std::nullopt;
}

std::optional<double> Value::numberAsDouble() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    // Integers beyond 2^53 round to the nearest double.
    if (auto* i = std::get_if<int64_t>(&v_)) return double(*i);
    return std::nullopt;
}

std::optional<int64_t> Value::numberAsInteger() const {
    if (auto* i = std::get_if<int64_t>(&v_)) return *i;
    if (auto* d = std::get_if<double>(&v_)) return truncateToInt64(*d);
    return std::nullopt;
}

std::optional<bool> Value::numberAsBool() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    if (auto* i = std::get_if<int64_t>(&v_)) return *i != 0;
    // NaN compares unequal to 0, so a NaN double reads as true.
    if (auto* d = std::get_if<double>(&v_)) return *d != 0;
    return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
    auto* d = asDictionary();
    if (!d) return nullptr;
    // The map's std::less<> lets the string_view key be compared directly, without building a
    // std::string.
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

const Value& Value::operator[](std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : nullValue();
}

const Value& valueAt(const Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullValue() : it->second;
}

// Variant equality needs the same alternative. Objects compare as shared_ptr, by pointer, and a
// NaN double never equals itself.
bool Value::operator==(const Value& other) const { return v_ == other.v_; }

namespace {
void appendEscaped(std::string& out, const std::string& s) {
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void describe(const Value& v, std::string& out) {
    // kind() is the variant index, so each case matches the alternative at that position.
    switch (v.kind()) {
        case Value::Kind::Null: out += "null"; break;
        case Value::Kind::Bool: out += *v.asBool() ? "true" : "false"; break;
        case Value::Kind::Integer: out += std::to_string(*v.asInteger()); break;
        case Value::Kind::Double: {
            char buf[40];
            // %.17g prints enough digits to read back the same double.
            std::snprintf(buf, sizeof buf, "%.17g", *v.asDouble());
            out += buf;
            break;
        }
        case Value::Kind::String: appendEscaped(out, *v.asString()); break;
        case Value::Kind::Data: out += "<data " + std::to_string(v.asData()->size()) + " bytes>"; break;
        case Value::Kind::Date: {
            char buf[48];
            std::snprintf(buf, sizeof buf, "<date %.3f>", v.asDate()->secondsSince1970);
            out += buf;
            break;
        }
        case Value::Kind::Array: {
            out += '[';
            bool first = true;
            for (auto& e : *v.asArray()) {
                if (!first) out += ',';
                first = false;
                describe(e, out);
            }
            out += ']';
            break;
        }
        case Value::Kind::Dictionary: {
            out += '{';
            bool first = true;
            // The map is ordered by key, so dictionaries always render in sorted key order.
            for (auto& [k, e] : *v.asDictionary()) {
                if (!first) out += ',';
                first = false;
                appendEscaped(out, k);
                out += ':';
                describe(e, out);
            }
            out += '}';
            break;
        }
        case Value::Kind::Object: {
            auto& o = *v.asObject();
            out += "<object ";
            // typeid on the dereferenced object gives the dynamic type's implementation-defined
            // name.
            out += o ? typeid(*o).name() : "null";
            out += '>';
            break;
        }
    }
}
}  // namespace

std::string Value::debugDescription() const {
    std::string out;
    describe(*this, out);
    return out;
}

}  // namespace foundation
