// Conversions between JavaScriptCore values and foundation::Value, and the
// string helpers every host file uses. All functions run on the JavaScript
// thread with the context they are given.
//
// JavaScript -> Value: undefined and null give null; booleans; numbers give
// doubles; strings; arrays give arrays (holes and undefined elements give
// null); Dates give dates; ArrayBuffers, typed arrays and DataViews give
// their bytes as data; other objects give dictionaries of their enumerable
// properties, leaving out properties whose value is undefined or a
// function. An object whose prototype is the context's own
// Object.prototype is read that way at once, whatever the engine made it. Objects a registered ObjectBridge recognises give its value.
// Functions, symbols and big integers give null. A value nested deeper
// than kMaxDepth (a cycle, usually), an array longer than kMaxArrayLength,
// or a value holding more than kMaxValues elements and properties in all
// (shared sub-objects count each time they are reached; strings, property
// names and bytes count one more for every kTextPerValue characters or
// bytes, as each is copied) is an error.
//
// Value -> JavaScript: null gives null; numbers of either kind give
// numbers; data gives a new ArrayBuffer holding a copy; dates give Dates;
// a boxed URL gives its absolute string; other objects go to the bridges
// and give null when none takes them.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

namespace host {

// Owns one JSStringRef.
class JsString {
public:
    explicit JsString(std::string_view utf8);
    // Adopts a string returned by a Copy/Create call.
    static JsString adopt(JSStringRef ref) { return JsString(ref); }
    ~JsString();
    JsString(JsString&& other) noexcept : ref_(other.ref_) { other.ref_ = nullptr; }
    JsString& operator=(JsString&&) = delete;
    JsString(const JsString&) = delete;

    JSStringRef get() const { return ref_; }
    operator JSStringRef() const { return ref_; }
    std::string utf8() const;

private:
    explicit JsString(JSStringRef ref) : ref_(ref) {}
    JSStringRef ref_;
};

// The code point of the UTF-8 sequence at s[i] (i < s.size()), moving i
// past it. A malformed or cut-off sequence, an encoded surrogate or a value
// above U+10FFFF gives U+FFFD and moves i one byte.
uint32_t nextCodePoint(std::string_view s, size_t& i);
// UTF-8 text of a JSStringRef (lone surrogates become U+FFFD).
std::string toUtf8(JSStringRef string);
// The same for length UTF-16 code units.
std::string toUtf8(const JSChar* chars, size_t length);
// String conversion of any value (like String(value)); "" when it throws.
std::string toUtf8(JSContextRef ctx, JSValueRef value);
JSValueRef makeString(JSContextRef ctx, std::string_view utf8);

// A failed conversion (too deep, or a bridge that refused the value).
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Converts native objects carried in Values to and from JavaScript
// objects (the module SDK's shared objects, for example).
class ObjectBridge {
public:
    virtual ~ObjectBridge() = default;
    // The JavaScript value for object, or null when this bridge does not
    // handle it.
    virtual JSValueRef toJs(JSContextRef ctx, const std::shared_ptr<foundation::Object>& object) = 0;
    // The native object behind a JavaScript object, or null.
    virtual std::shared_ptr<foundation::Object> fromJs(JSContextRef ctx, JSObjectRef object) = 0;
};

using ObjectBridges = std::vector<std::shared_ptr<ObjectBridge>>;

inline constexpr int kMaxDepth = 64;
inline constexpr size_t kMaxArrayLength = size_t(1) << 20;
inline constexpr size_t kMaxValues = size_t(1) << 22;
inline constexpr size_t kTextPerValue = 64;

// Throws ConversionError.
foundation::Value toValue(JSContextRef ctx, JSValueRef value, const ObjectBridges& bridges = {});
// The same with a smaller element budget than kMaxValues (tests).
foundation::Value toValue(JSContextRef ctx, JSValueRef value, const ObjectBridges& bridges, size_t maxValues);
JSValueRef toJs(JSContextRef ctx, const foundation::Value& value, const ObjectBridges& bridges = {});

// One conversion spread over several calls, for code that reads part of a
// value itself (a list of records, say) and has the rest converted here:
// the same rules, with one element budget and one depth limit for all.
class ValueConversion {
public:
    // bridges must outlive the conversion.
    ValueConversion(JSContextRef ctx, const ObjectBridges& bridges, size_t maxValues = kMaxValues);
    ValueConversion(JSContextRef ctx, ObjectBridges&& bridges, size_t maxValues = kMaxValues) = delete;
    ~ValueConversion();
    ValueConversion(const ValueConversion&) = delete;
    ValueConversion& operator=(const ValueConversion&) = delete;

    JSContextRef context() const;
    // value, found depth levels below the outermost value.
    foundation::Value convert(JSValueRef value, int depth);
    // The array that value is read as (an array whose prototype is not
    // Object.prototype), or null.
    JSObjectRef asArray(JSValueRef value);
    // Its length, counted as that many elements; throws when it is longer
    // than kMaxArrayLength.
    size_t arrayLength(JSObjectRef array);
    // Counts n elements (the properties of an object read elsewhere).
    void count(size_t n);
    // The context's own Object.prototype.
    JSValueRef objectPrototype();

private:
    // The conversion's state, of a type private to its source file.
    std::unique_ptr<void, void (*)(void*)> state_;
};

// A short description of a value for error messages: its kind and, for
// scalars, its value ("string \"abc\"", "number 3", "object", "null").
std::string describe(JSContextRef ctx, JSValueRef value);

// Property helpers.
JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, std::string_view name);
void setProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef value,
                 JSPropertyAttributes attributes = kJSPropertyAttributeNone);

// A new Error (of the given constructor name: "Error", "TypeError" ...)
// with message, and a "code" property when code is not empty.
JSObjectRef makeError(JSContextRef ctx, std::string_view message, std::string_view code = {},
                      std::string_view constructor = "Error");

}  // namespace host
