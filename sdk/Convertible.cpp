/*
 * Out-of-line helpers for the value conversions: a short description of a value, cast errors whose
 * reason joins what was expected with that description, the location prefix for nested failures,
 * URL conversion through the host, and the argument-count check.
 */
#include "sdk/Convertible.h"

#include "host/UrlConversion.h"
#include "sdk/FunctionBinding.h"

namespace sdk {

std::string describeValue(const foundation::Value& value) {
    using Kind = foundation::Value::Kind;
    switch (value.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return *value.asBool() ? "boolean true" : "boolean false";
        case Kind::Integer:
        case Kind::Double: return "number " + value.debugDescription();
        case Kind::String: {
            std::string s = *value.asString();
            // Strings over 40 characters are cut to 37 plus "...", so the quoted text is never
            // longer than 40; a 50-character string shows its first 37 characters.
            if (s.size() > 40) s = s.substr(0, 37) + "...";
            return "string \"" + s + "\"";
        }
        case Kind::Data: return "an ArrayBuffer";
        case Kind::Date: return "a Date";
        case Kind::Array: return "an array";
        case Kind::Dictionary: return "an object";
        case Kind::Object: return "a shared object";
    }
    return "a value";
}

void throwCast(std::string_view expected, const foundation::Value& got) {
    throw ArgumentCastException("expected " + std::string(expected) + ", got " + describeValue(got));
}

void rethrowCastWithContext(const ArgumentCastException& error, std::string_view context) {
    throw ArgumentCastException(std::string(context) + ": " + error.reason());
}

std::optional<foundation::URL> urlFromValue(const foundation::Value& value) { return host::convertToURL(value); }

namespace detail {
void checkCount(const std::string&, size_t received, size_t required, size_t maximum) {
    // A count from required to maximum inclusive passes; with required 1 and maximum 3, counts 0
    // and 4 throw, while 1, 2 and 3 pass.
    if (received > maximum || received < required) throw ArgumentCountException(received, required, maximum);
}
}  // namespace detail

}  // namespace sdk
