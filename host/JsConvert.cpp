#include "host/JsConvert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "foundation/Url.h"

namespace host {

namespace {

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        uint32_t cp = nextCodePoint(s, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

JSObjectRef globalConstructor(JSContextRef ctx, std::string_view name) {
    JSValueRef v = getProperty(ctx, JSContextGetGlobalObject(ctx), name);
    return JSValueIsObject(ctx, v) ? JSValueToObject(ctx, v, nullptr) : nullptr;
}

struct Walk;
void countText(Walk& walk, size_t length);

// The bytes an ArrayBuffer holds, or null when object is not one.
std::optional<foundation::Data> arrayBufferBytes(JSContextRef ctx, JSObjectRef object, Walk& walk) {
    if (JSValueGetTypedArrayType(ctx, object, nullptr) != kJSTypedArrayTypeArrayBuffer) return std::nullopt;
    auto* bytes = static_cast<const uint8_t*>(JSObjectGetArrayBufferBytesPtr(ctx, object, nullptr));
    size_t size = JSObjectGetArrayBufferByteLength(ctx, object, nullptr);
    if (!bytes) return foundation::Data();
    countText(walk, size);
    return foundation::Data(bytes, bytes + size);
}

// The window of its buffer that a typed array or DataView shows, or null
// when object is neither. Read through the engine's own record of the view,
// so an object dressed up with a view's prototype or with redefined
// "byteOffset"/"byteLength" properties is not taken for one.
std::optional<foundation::Data> viewBytes(JSContextRef ctx, JSObjectRef object, Walk& walk) {
    JSObjectRef buffer = JSObjectGetTypedArrayBuffer(ctx, object, nullptr);
    if (!buffer) return std::nullopt;
    auto* base = static_cast<const uint8_t*>(JSObjectGetArrayBufferBytesPtr(ctx, buffer, nullptr));
    size_t capacity = JSObjectGetArrayBufferByteLength(ctx, buffer, nullptr);
    size_t offset = JSObjectGetTypedArrayByteOffset(ctx, object, nullptr);
    size_t length = JSObjectGetTypedArrayByteLength(ctx, object, nullptr);
    if (!base || offset > capacity || length > capacity - offset) return foundation::Data();
    countText(walk, length);
    return foundation::Data(base + offset, base + offset + length);
}

std::optional<std::string> asciiText(JSStringRef string);
std::string stringText(JSStringRef string);

// The property names of a conversion's objects: a list of dictionaries (a
// queue of tracks, say) repeats the same keys in the same order, so each
// name is compared with the one the previous object had at its place and
// its text reused, not converted again.
class KeyTexts {
public:
    KeyTexts() = default;
    KeyTexts(const KeyTexts&) = delete;
    KeyTexts& operator=(const KeyTexts&) = delete;
    ~KeyTexts() {
        for (auto& key : keys_) {
            if (key.name) JSStringRelease(key.name);
        }
    }

    const std::string& text(size_t index, JSStringRef name) {
        if (index < keys_.size()) {
            Key& key = keys_[index];
            if (key.name == name || (key.name && JSStringIsEqual(key.name, name))) return key.text;
            if (key.name) JSStringRelease(key.name);
            key = Key{JSStringRetain(name), stringText(name)};
            return key.text;
        }
        if (index >= kLimit) {
            spare_ = stringText(name);
            return spare_;
        }
        keys_.resize(index);  // places of skipped properties stay empty
        keys_.push_back(Key{JSStringRetain(name), stringText(name)});
        return keys_.back().text;
    }

private:
    struct Key {
        JSStringRef name = nullptr;
        std::string text;
    };
    static constexpr size_t kLimit = 64;
    std::vector<Key> keys_;
    std::string spare_;
};

// One conversion's limits: how deep it is and how many values it has made.
struct Walk {
    const ObjectBridges& bridges;
    size_t maxValues = kMaxValues;
    size_t values = 0;
    KeyTexts keys;
    // The context's own Object.prototype (that of a new object, so a
    // script that replaced the global "Object" cannot change it); found
    // on the first object.
    JSValueRef objectPrototype = nullptr;
    JSStringRef lengthName = nullptr;  // made on the first object listed

    Walk(const ObjectBridges& bridgesIn, size_t maxValuesIn) : bridges(bridgesIn), maxValues(maxValuesIn) {}
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() {
        if (lengthName) JSStringRelease(lengthName);
    }
};

foundation::Value convert(JSContextRef ctx, JSValueRef value, Walk& walk, int depth);
foundation::Value convertOfType(JSContextRef ctx, JSValueRef value, JSType type, Walk& walk, int depth);
JSObjectRef asObject(JSValueRef value);

void countValues(Walk& walk, size_t n) {
    if (n > walk.maxValues - walk.values)
        throw ConversionError("value holds more than " + std::to_string(walk.maxValues) + " elements");
    walk.values += n;
}

// Text and bytes count too, one element for every kTextPerValue: a string
// or buffer reached over and over is copied each time.
void countText(Walk& walk, size_t length) { countValues(walk, length / kTextPerValue); }

// UTF-8 text of a string that is plain ASCII, read straight from the
// engine's own characters; none for any other string (the caller then
// goes through the UTF-16 characters, which copies Latin-1 strings).
std::optional<std::string> asciiText(JSStringRef string) {
    size_t length = JSStringGetLength(string);
    std::string out(length, '\0');
    // The buffer holds length bytes and the terminator std::string keeps.
    size_t written = JSStringGetUTF8CString(string, out.data(), length + 1);
    if (written != length + 1) return std::nullopt;
    for (char c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    return out;
}

std::string stringText(JSStringRef string) {
    if (auto ascii = asciiText(string)) return std::move(*ascii);
    return toUtf8(string);
}

std::string stringValueText(JSContextRef ctx, JSValueRef value, Walk& walk) {
    JsString s = JsString::adopt(JSValueToStringCopy(ctx, value, nullptr));
    if (!s.get()) return {};
    countText(walk, JSStringGetLength(s));
    return stringText(s);
}

// The properties of a plain object, as a dictionary.
foundation::Value convertProperties(JSContextRef ctx, JSObjectRef object, Walk& walk, int depth);

size_t arrayLength(JSContextRef ctx, JSObjectRef object, Walk& walk) {
    double length = JSValueToNumber(ctx, getProperty(ctx, object, "length"), nullptr);
    if (!(length >= 0)) length = 0;
    if (length > double(kMaxArrayLength))
        throw ConversionError("array of length " + toUtf8(ctx, JSValueMakeNumber(ctx, length)) + " is longer than " +
                              std::to_string(kMaxArrayLength));
    auto count = static_cast<size_t>(length);
    countValues(walk, count);
    return count;
}

JSValueRef objectPrototype(JSContextRef ctx, Walk& walk) {
    if (!walk.objectPrototype) walk.objectPrototype = JSObjectGetPrototype(ctx, JSObjectMake(ctx, nullptr, nullptr));
    return walk.objectPrototype;
}

bool isPlain(JSContextRef ctx, JSObjectRef object, Walk& walk) {
    return JSObjectGetPrototype(ctx, object) == objectPrototype(ctx, walk);
}

// Arrays read as arrays unless their prototype was made Object.prototype.
bool readsAsArray(JSContextRef ctx, JSObjectRef object, bool plain) { return !plain && JSValueIsArray(ctx, object); }

foundation::Value convertArray(JSContextRef ctx, JSObjectRef object, Walk& walk, int depth) {
    const size_t count = arrayLength(ctx, object, walk);
    foundation::Array a;
    a.reserve(count);
    for (size_t i = 0; i < count; ++i)
        a.push_back(convert(ctx, JSObjectGetPropertyAtIndex(ctx, object, unsigned(i), nullptr), walk, depth + 1));
    return foundation::Value(std::move(a));
}

// An object whose prototype is Object.prototype is read as a plain object
// at once: it is no array, buffer, view, date or function (unless a
// script gave one of those this prototype, and then its own properties
// are what it shows). Each test below costs a call into the engine, and
// the engine's lock, so a list of track dictionaries skips them.
foundation::Value convertObject(JSContextRef ctx, JSObjectRef object, Walk& walk, int depth) {
    const bool plain = isPlain(ctx, object, walk);
    if (readsAsArray(ctx, object, plain)) return convertArray(ctx, object, walk, depth);
    for (const auto& bridge : walk.bridges) {
        if (auto native = bridge->fromJs(ctx, object)) return foundation::Value(std::move(native));
    }
    if (plain) return convertProperties(ctx, object, walk, depth);
    if (auto bytes = arrayBufferBytes(ctx, object, walk)) return foundation::Value(std::move(*bytes));
    if (auto bytes = viewBytes(ctx, object, walk)) return foundation::Value(std::move(*bytes));
    if (JSValueIsDate(ctx, object)) {
        double ms = JSValueToNumber(ctx, object, nullptr);
        return foundation::Value(foundation::Date{ms / 1000.0});
    }
    if (JSObjectIsFunction(ctx, object)) return foundation::Value();
    return convertProperties(ctx, object, walk, depth);
}

// Listing an object's property names runs the script's traps (a proxy's
// ownKeys or getPrototypeOf) but reports nothing they throw: the exception
// stays pending in the engine, and the next engine call that reports
// exceptions takes it as its own (making an error object then fails). A call
// that cannot throw by itself takes it here; the object keeps the names
// listed before the throw, as a getter that throws leaves its property out.
void dropPendingException(JSContextRef ctx) {
    JSValueRef pending = nullptr;
    JSValueToNumber(ctx, JSValueMakeNumber(ctx, 0), &pending);
}

// The engine lists one name per index of an array-like (a String wrapper,
// or an array or typed array given another prototype), however cheap the
// object was to make: one whose length is over what is left of the budget
// is refused before its names are listed. A numeric "length" counts only
// when the object is an array or has the index before it, so a dictionary
// that merely has a "length" key is read as before.
void countIndexed(JSContextRef ctx, JSObjectRef object, Walk& walk) {
    double length = double(JSObjectGetTypedArrayLength(ctx, object, nullptr));
    if (length == 0) {
        if (!walk.lengthName) walk.lengthName = JSStringCreateWithUTF8CString("length");
        JSValueRef value = JSObjectGetProperty(ctx, object, walk.lengthName, nullptr);
        if (!value || !JSValueIsNumber(ctx, value)) return;
        length = JSValueToNumber(ctx, value, nullptr);
        if (!(length > double(walk.maxValues - walk.values))) return;
        bool indexed = JSValueIsArray(ctx, object);
        if (!indexed && length == std::floor(length) && length <= double(UINT32_MAX)) {
            JSValueRef exception = nullptr;
            indexed = JSObjectHasPropertyForKey(ctx, object, JSValueMakeNumber(ctx, length - 1), &exception);
        }
        if (!indexed) return;
    }
    if (length > double(walk.maxValues - walk.values))
        throw ConversionError("value of length " + toUtf8(ctx, JSValueMakeNumber(ctx, length)) + " holds more than " +
                              std::to_string(walk.maxValues) + " elements");
}

foundation::Value convertProperties(JSContextRef ctx, JSObjectRef object, Walk& walk, int depth) {
    countIndexed(ctx, object, walk);
    foundation::Dictionary d;
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(ctx, object);
    dropPendingException(ctx);
    size_t count = JSPropertyNameArrayGetCount(names);
    try {
        countValues(walk, count);
        for (size_t i = 0; i < count; ++i)
            countText(walk, JSStringGetLength(JSPropertyNameArrayGetNameAtIndex(names, i)));
        for (size_t i = 0; i < count; ++i) {
            JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
            JSValueRef item = JSObjectGetProperty(ctx, object, name, nullptr);
            if (!item) continue;
            JSType type = JSValueGetType(ctx, item);
            if (type == kJSTypeUndefined) continue;
            if (type == kJSTypeObject && JSObjectIsFunction(ctx, asObject(item))) continue;
            // A copy: converting the value reuses the cache for its own keys.
            std::string key = walk.keys.text(i, name);
            auto converted = convertOfType(ctx, item, type, walk, depth + 1);
            d.insert_or_assign(std::move(key), std::move(converted));
        }
    } catch (...) {
        JSPropertyNameArrayRelease(names);
        throw;
    }
    JSPropertyNameArrayRelease(names);
    return foundation::Value(std::move(d));
}

// An object value is its own object reference: no call needed to get it.
JSObjectRef asObject(JSValueRef value) { return const_cast<JSObjectRef>(value); }

// value converted, its type already known (each engine call takes the
// engine's lock, so a list of tracks asks each property's type once).
foundation::Value convertOfType(JSContextRef ctx, JSValueRef value, JSType type, Walk& walk, int depth) {
    if (depth > kMaxDepth)
        throw ConversionError("value is nested more than " + std::to_string(kMaxDepth) + " levels deep (a cycle?)");
    switch (type) {
        case kJSTypeUndefined:
        case kJSTypeNull: return foundation::Value();
        case kJSTypeBoolean: return foundation::Value(JSValueToBoolean(ctx, value));
        case kJSTypeNumber: return foundation::Value(JSValueToNumber(ctx, value, nullptr));
        case kJSTypeString: return foundation::Value(stringValueText(ctx, value, walk));
        case kJSTypeObject: return convertObject(ctx, asObject(value), walk, depth);
        default: return foundation::Value();  // symbols, big integers
    }
}

foundation::Value convert(JSContextRef ctx, JSValueRef value, Walk& walk, int depth) {
    if (!value) return convertOfType(ctx, value, kJSTypeUndefined, walk, depth);
    return convertOfType(ctx, value, JSValueGetType(ctx, value), walk, depth);
}

void freeBytes(void* bytes, void*) { delete[] static_cast<uint8_t*>(bytes); }

}  // namespace

uint32_t nextCodePoint(std::string_view s, size_t& i) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
        ++i;
        return c;
    } else if ((c >> 5) == 0x6) {
        cp = c & 0x1F;
        len = 2;
    } else if ((c >> 4) == 0xE) {
        cp = c & 0x0F;
        len = 3;
    } else if ((c >> 3) == 0x1E) {
        cp = c & 0x07;
        len = 4;
    } else {
        ++i;
        return 0xFFFD;
    }
    bool ok = i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc >> 6) != 0x2) ok = false;
        else cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

JsString::JsString(std::string_view utf8) {
    // ASCII text without NUL goes in as a C string: the engine keeps it
    // with one byte a character, not two, and no UTF-16 copy is made here.
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte != 0 && byte < 0x80;
    });
    if (ascii) {
        constexpr size_t kInline = 256;
        if (utf8.size() < kInline) {
            char text[kInline];
            std::memcpy(text, utf8.data(), utf8.size());
            text[utf8.size()] = '\0';
            ref_ = JSStringCreateWithUTF8CString(text);
        } else {
            ref_ = JSStringCreateWithUTF8CString(std::string(utf8).c_str());
        }
        return;
    }
    auto u16 = utf8ToUtf16(utf8);
    ref_ = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(u16.data()), u16.size());
}

JsString::~JsString() {
    if (ref_) JSStringRelease(ref_);
}

std::string JsString::utf8() const { return toUtf8(ref_); }

std::string toUtf8(JSStringRef string) {
    if (!string) return {};
    return toUtf8(JSStringGetCharactersPtr(string), JSStringGetLength(string));
}

std::string toUtf8(const JSChar* chars, size_t length) {
    if (std::all_of(chars, chars + length, [](JSChar c) { return c < 0x80; })) {
        // Made at its size: a resize would round the capacity up.
        std::string out(length, '\0');
        std::copy(chars, chars + length, out.begin());
        return out;
    }
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = chars[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string toUtf8(JSContextRef ctx, JSValueRef value) {
    JSValueRef exception = nullptr;
    JSStringRef s = JSValueToStringCopy(ctx, value, &exception);
    if (!s) return {};
    auto text = toUtf8(s);
    JSStringRelease(s);
    return text;
}

JSValueRef makeString(JSContextRef ctx, std::string_view utf8) {
    JsString s(utf8);
    return JSValueMakeString(ctx, s);
}

foundation::Value toValue(JSContextRef ctx, JSValueRef value, const ObjectBridges& bridges) {
    return toValue(ctx, value, bridges, kMaxValues);
}

foundation::Value toValue(JSContextRef ctx, JSValueRef value, const ObjectBridges& bridges, size_t maxValues) {
    Walk walk(bridges, std::min(maxValues, kMaxValues));
    return convert(ctx, value, walk, 0);
}

namespace {

struct ConversionState {
    JSContextRef ctx;
    Walk walk;
};

ConversionState& stateOf(const std::unique_ptr<void, void (*)(void*)>& state) {
    return *static_cast<ConversionState*>(state.get());
}

}  // namespace

ValueConversion::ValueConversion(JSContextRef ctx, const ObjectBridges& bridges, size_t maxValues)
    : state_(new ConversionState{ctx, {bridges, std::min(maxValues, kMaxValues)}},
             [](void* state) { delete static_cast<ConversionState*>(state); }) {}

ValueConversion::~ValueConversion() = default;

JSContextRef ValueConversion::context() const { return stateOf(state_).ctx; }

foundation::Value ValueConversion::convert(JSValueRef value, int depth) {
    auto& state = stateOf(state_);
    return host::convert(state.ctx, value, state.walk, depth);
}

JSObjectRef ValueConversion::asArray(JSValueRef value) {
    auto& state = stateOf(state_);
    if (!value || !JSValueIsObject(state.ctx, value)) return nullptr;
    JSObjectRef object = asObject(value);
    return readsAsArray(state.ctx, object, isPlain(state.ctx, object, state.walk)) ? object : nullptr;
}

size_t ValueConversion::arrayLength(JSObjectRef array) {
    auto& state = stateOf(state_);
    return host::arrayLength(state.ctx, array, state.walk);
}

void ValueConversion::count(size_t n) { countValues(stateOf(state_).walk, n); }

JSValueRef ValueConversion::objectPrototype() {
    auto& state = stateOf(state_);
    return host::objectPrototype(state.ctx, state.walk);
}

namespace {

// The engine strings of recurring property names, kept per thread across
// conversions: events repeat the same few keys ("position", "state" ...),
// and a list of dictionaries repeats them within one conversion. A slot
// holds one short name, chosen by its hash; a name that collides replaces
// the older one. A conversion costs no allocation for names already here.
// The engine never takes over these strings (it reads their characters
// into its own names), so they may be released on any thread.
class KeyCache {
public:
    KeyCache() = default;
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;
    ~KeyCache() {
        for (auto& slot : slots_) {
            if (slot.name) JSStringRelease(slot.name);
        }
    }

    // The engine string for key, valid until the next get() on this thread.
    JSStringRef get(const std::string& key) {
        if (key.size() > kMaxCachedLength) {
            spare_.emplace(key);
            return spare_->get();
        }
        Slot& slot = slots_[std::hash<std::string_view>{}(key) % kSlots];
        if (slot.name && slot.text == key) return slot.name;
        JsString made(key);
        if (slot.name) JSStringRelease(slot.name);
        slot.name = JSStringRetain(made.get());
        slot.text = key;
        return slot.name;
    }

    static KeyCache& forThisThread() {
        thread_local KeyCache cache;
        return cache;
    }

private:
    struct Slot {
        JSStringRef name = nullptr;
        std::string text;
    };
    static constexpr size_t kSlots = 128;
    static constexpr size_t kMaxCachedLength = 48;
    std::array<Slot, kSlots> slots_;
    std::optional<JsString> spare_;  // a long key, alive until the next
};

// Sets a "__proto__" key as the object's own property, as JSON.parse does.
// An assignment would run Object.prototype's setter instead, making value
// the object's prototype (or dropping it when it is no object); without a
// prototype the assignment creates the property.
void setOwnProto(JSContextRef ctx, JSObjectRef object, JSStringRef name, JSValueRef value) {
    JSValueRef prototype = JSObjectGetPrototype(ctx, object);
    JSObjectSetPrototype(ctx, object, JSValueMakeNull(ctx));
    JSObjectSetProperty(ctx, object, name, value, kJSPropertyAttributeNone, nullptr);
    JSObjectSetPrototype(ctx, object, prototype);
}

JSValueRef makeJs(JSContextRef ctx, const foundation::Value& value, const ObjectBridges& bridges, KeyCache& keys) {
    using Kind = foundation::Value::Kind;
    switch (value.kind()) {
        case Kind::Null: return JSValueMakeNull(ctx);
        case Kind::Bool: return JSValueMakeBoolean(ctx, *value.asBool());
        case Kind::Integer:
        case Kind::Double: return JSValueMakeNumber(ctx, *value.numberAsDouble());
        case Kind::String: return makeString(ctx, *value.asString());
        case Kind::Data: {
            const auto& data = *value.asData();
            auto* bytes = new uint8_t[data.empty() ? 1 : data.size()];
            if (!data.empty()) std::memcpy(bytes, data.data(), data.size());
            return JSObjectMakeArrayBufferWithBytesNoCopy(ctx, bytes, data.size(), freeBytes, nullptr, nullptr);
        }
        case Kind::Date: {
            JSValueRef ms = JSValueMakeNumber(ctx, value.asDate()->secondsSince1970 * 1000.0);
            return JSObjectMakeDate(ctx, 1, &ms, nullptr);
        }
        case Kind::Array: {
            // Each element goes into the array as soon as it is made: the
            // collector scans the stack, not a vector on the heap, and
            // would take elements only such a vector held.
            const auto& a = *value.asArray();
            JSObjectRef array = JSObjectMakeArray(ctx, 0, nullptr, nullptr);
            for (size_t i = 0; i < a.size(); ++i)
                JSObjectSetPropertyAtIndex(ctx, array, unsigned(i), makeJs(ctx, a[i], bridges, keys), nullptr);
            return array;
        }
        case Kind::Dictionary: {
            JSObjectRef o = JSObjectMake(ctx, nullptr, nullptr);
            for (const auto& [key, item] : *value.asDictionary()) {
                // The item first: its own keys may take the slot of this one.
                JSValueRef js = makeJs(ctx, item, bridges, keys);
                if (key == "__proto__") [[unlikely]] {
                    setOwnProto(ctx, o, keys.get(key), js);
                    continue;
                }
                JSObjectSetProperty(ctx, o, keys.get(key), js, kJSPropertyAttributeNone, nullptr);
            }
            return o;
        }
        case Kind::Object: {
            if (auto url = value.unboxed<foundation::URL>()) return makeString(ctx, url->absoluteString());
            const auto& object = *value.asObject();
            for (const auto& bridge : bridges) {
                if (JSValueRef v = bridge->toJs(ctx, object)) return v;
            }
            return JSValueMakeNull(ctx);
        }
    }
    return JSValueMakeNull(ctx);
}

}  // namespace

JSValueRef toJs(JSContextRef ctx, const foundation::Value& value, const ObjectBridges& bridges) {
    return makeJs(ctx, value, bridges, KeyCache::forThisThread());
}

std::string describe(JSContextRef ctx, JSValueRef value) {
    if (!value) return "undefined";
    switch (JSValueGetType(ctx, value)) {
        case kJSTypeUndefined: return "undefined";
        case kJSTypeNull: return "null";
        case kJSTypeBoolean: return JSValueToBoolean(ctx, value) ? "boolean true" : "boolean false";
        case kJSTypeNumber: return "number " + toUtf8(ctx, value);
        case kJSTypeString: {
            auto s = toUtf8(ctx, value);
            if (s.size() > 40) s = s.substr(0, 37) + "...";
            return "string \"" + s + "\"";
        }
        case kJSTypeObject: {
            JSObjectRef o = JSValueToObject(ctx, value, nullptr);
            if (JSObjectIsFunction(ctx, o)) return "function";
            if (JSValueIsArray(ctx, o)) return "array";
            return "object";
        }
        case kJSTypeSymbol: return "symbol";
        case kJSTypeBigInt: return "bigint";  // its digits could be millions
    }
    return "value";
}

JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, std::string_view name) {
    JsString n(name);
    return JSObjectGetProperty(ctx, object, n, nullptr);
}

void setProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef value,
                 JSPropertyAttributes attributes) {
    JsString n(name);
    JSObjectSetProperty(ctx, object, n, value, attributes, nullptr);
}

JSObjectRef makeError(JSContextRef ctx, std::string_view message, std::string_view code, std::string_view constructor) {
    JSValueRef arg = makeString(ctx, message);
    JSObjectRef error = nullptr;
    if (constructor != "Error") {
        if (JSObjectRef ctor = globalConstructor(ctx, constructor))
            error = JSObjectCallAsConstructor(ctx, ctor, 1, &arg, nullptr);
    }
    // A call that fails (on an exception the engine still held) takes that
    // exception with it: the second is made.
    for (int attempt = 0; !error && attempt < 2; ++attempt) error = JSObjectMakeError(ctx, 1, &arg, nullptr);
    if (error && !code.empty()) setProperty(ctx, error, "code", makeString(ctx, code));
    return error;
}

}  // namespace host
