// Value <-> JavaScript conversion edge cases, on a bare context.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Url.h"
#include "host/JsConvert.h"
#include "host/JsConvertJson.h"

namespace {

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

class JsConvertTest : public ::testing::Test {
protected:
    ~JsConvertTest() override { JSGlobalContextRelease(ctx); }

    JSValueRef eval(const std::string& source) {
        host::JsString script("(" + source + ")");
        JSValueRef exception = nullptr;
        JSValueRef v = JSEvaluateScript(ctx, script, nullptr, nullptr, 1, &exception);
        EXPECT_FALSE(exception) << host::toUtf8(ctx, exception);
        return v;
    }
    // Serialises a JavaScript value for comparison (JSON with Dates as numbers).
    std::string json(JSValueRef v) {
        JSObjectRef global = JSContextGetGlobalObject(ctx);
        host::setProperty(ctx, global, "__v", v);
        return host::toUtf8(
            ctx, eval("JSON.stringify(__v, (k, x) => (x instanceof ArrayBuffer ? Array.from(new Uint8Array(x)) : x))"));
    }

    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
};

TEST_F(JsConvertTest, JavaScriptToValue) {
    const std::pair<const char*, Value> cases[] = {
        {"'a\\u0000b'", Value(std::string("a\0b", 3))},
        {"'\\ud83d\\ude00 \\ud800'", Value("😀 \xEF\xBF\xBD")},  // a lone surrogate becomes U+FFFD
        {"new Date(1500)", Value(foundation::Date{1.5})},
        {"new DataView(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2)", Value(foundation::Data{2, 3})},
        {"new Float32Array([1]).subarray(0, 1)", Value(foundation::Data{0, 0, 0x80, 0x3f})},
        {"new Uint8Array([1, 2, 3, 4]).subarray(1, 3)", Value(foundation::Data{2, 3})},
        // Views are what the engine made them, whatever their properties say.
        {"Object.defineProperty(new DataView(new ArrayBuffer(2)), 'byteLength', { value: 1 << 20 })",
         Value(foundation::Data{0, 0})},
        {"Object.setPrototypeOf({ byteOffset: 0, byteLength: 1 << 20 }, DataView.prototype)",
         Value(Dictionary{{"byteOffset", 0.0}, {"byteLength", 1048576.0}})},
        {"[undefined, , () => 1, Symbol('s')]", Value(Array{Value(), Value(), Value(), Value()})},
        {"({ f() {}, u: undefined, n: null, k: 1 })", Value(Dictionary{{"n", Value()}, {"k", 1.0}})},
        // An object with Object.prototype is read by its own properties,
        // whatever the engine made it; one without a prototype too.
        {"Object.setPrototypeOf(new Uint8Array([1, 2]), Object.prototype)", Value(Dictionary{{"0", 1.0}, {"1", 2.0}})},
        {"Object.setPrototypeOf([5], Object.prototype)", Value(Dictionary{{"0", 5.0}})},
        {"Object.assign(Object.create(null), { a: [1] })", Value(Dictionary{{"a", Array{1.0}}})},
        // A trap that throws while the object is classified or its names
        // are listed is no failure: the names listed before it are read.
        {"new Proxy({ a: 1 }, { getPrototypeOf() { throw new Error('no'); } })", Value(Dictionary{{"a", 1.0}})},
        {"new Proxy({ a: 1 }, { ownKeys() { throw new Error('no'); } })", Value(Dictionary{})},
        // Object.prototype is the engine's, not what the global "Object"
        // says (last: it replaces the global).
        {"(globalThis.Object = { prototype: Array.prototype }, [{ a: [2] }])",
         Value(Array{Dictionary{{"a", Array{2.0}}}})},
    };
    for (const auto& [source, expected] : cases) {
        Value v = host::toValue(ctx, eval(source));
        EXPECT_EQ(v, expected) << source << " gave " << v.debugDescription();
    }
}

// Traps that throw while an object's properties are listed leave no
// exception pending in the engine: an error made next (what a native call
// throws back at the script) is made.
TEST_F(JsConvertTest, TrapsThatThrowLeaveNoExceptionBehind) {
    const char* cases[] = {
        "new Proxy({ a: 1 }, { ownKeys() { throw new Error('keys'); } })",
        "new Proxy({ a: 1 }, { getPrototypeOf() { throw new Error('prototype'); } })",
        "new Proxy({ a: 1 }, { getOwnPropertyDescriptor() { throw new Error('descriptor'); } })",
        "[new Proxy({}, { ownKeys() { throw new Error('nested'); } }), 1]",
    };
    for (const char* source : cases) {
        EXPECT_NO_THROW(host::toValue(ctx, eval(source))) << source;
        JSObjectRef error = host::makeError(ctx, "refused", "E_TEST", "TypeError");
        ASSERT_TRUE(error) << source;
        EXPECT_EQ(host::toUtf8(ctx, host::getProperty(ctx, error, "code")), "E_TEST") << source;
        EXPECT_EQ(host::toUtf8(ctx, error), "TypeError: refused") << source;
    }
}

// Lists of objects share the text of their property names: objects with
// other names, orders, skipped properties, nesting and non-ASCII text each
// keep their own.
TEST_F(JsConvertTest, ObjectsInAListKeepTheirOwnPropertyNames) {
    Dictionary wide;
    std::string wideSource = "Object.fromEntries(Array.from({ length: 70 }, (_, i) => ['k' + i, i]))";
    for (int i = 0; i < 70; ++i) {
        std::string key = "k";  // appended, not "k" + ...: GCC 12 warns falsely on that at -O3
        key += std::to_string(i);
        wide[key] = double(i);
    }
    const std::pair<std::string, Value> cases[] = {
        {"[{ a: 1, b: 'x' }, { b: 'y', a: 2 }, { c: 3 }]",
         Value(Array{Dictionary{{"a", 1.0}, {"b", "x"}}, Dictionary{{"a", 2.0}, {"b", "y"}}, Dictionary{{"c", 3.0}}})},
        {"[{ a: undefined, f() {}, c: 1 }, { a: 2, b: 3, c: 4 }]",
         Value(Array{Dictionary{{"c", 1.0}}, Dictionary{{"a", 2.0}, {"b", 3.0}, {"c", 4.0}}})},
        {"[{ a: { x: 1, y: 2, z: 3, w: 4 }, b: 5 }, { a: 6 }]",
         Value(Array{Dictionary{{"a", Dictionary{{"x", 1.0}, {"y", 2.0}, {"z", 3.0}, {"w", 4.0}}}, {"b", 5.0}},
                     Dictionary{{"a", 6.0}}})},
        {"[{ 'k\\u00e9': '\\u00fc', k: '\\u03a9' }, { 'k\\ud800': '\\ud800x', k: 'x'.repeat(40) }]",
         Value(Array{Dictionary{{"k\xC3\xA9", "\xC3\xBC"}, {"k", "\xCE\xA9"}},
                     Dictionary{{"k\xEF\xBF\xBD", "\xEF\xBF\xBDx"}, {"k", std::string(40, 'x')}}})},
        {"[" + wideSource + ", " + wideSource + "]", Value(Array{wide, wide})},
    };
    for (const auto& [source, expected] : cases) {
        Value v = host::toValue(ctx, eval(source));
        EXPECT_EQ(v, expected) << source << " gave " << v.debugDescription();
    }
}

TEST_F(JsConvertTest, CyclesAndOversizedValuesAreErrorsNotCrashes) {
#if defined(__SANITIZE_THREAD__)
    // Values of a million elements make JavaScriptCore's collector stop its
    // threads by signal again and again, which spins for minutes under
    // ThreadSanitizer; the other builds run it.
    GTEST_SKIP() << "too slow under ThreadSanitizer";
#endif
    const char* cases[] = {
        "(() => { const a = []; a.push(a); return a; })()",
        "(() => { const a = []; a.length = 2 ** 32 - 1; return a; })()",
        "new Array(2 ** 20 + 1)",
    };
    for (const char* source : cases) EXPECT_THROW(host::toValue(ctx, eval(source)), host::ConversionError) << source;
    // Array-likes read by their names are measured before the names are
    // listed (millions of them took seconds and hundreds of megabytes); a
    // dictionary with a "length" key is no array-like.
    const char* arrayLikes[] = {
        "new String('x'.repeat(2 ** 22))",
        "Object.setPrototypeOf(new String('x'.repeat(2 ** 22)), Object.prototype)",
        "Object.setPrototypeOf(new Array(2 ** 22).fill(0), Object.prototype)",
        "Object.setPrototypeOf(new Uint8Array(2 ** 22), Object.prototype)",
    };
    for (const char* source : arrayLikes) {
        EXPECT_THROW(host::toValue(ctx, eval(source), {}, 1000), host::ConversionError) << source;
    }
    // The refusal comes before the listing: a proxy tells whether its names
    // were asked for.
    JSValueRef watched = eval(
        "(() => { globalThis.listed = false; return new Proxy({ length: 2 ** 22, [2 ** 22 - 1]: 0 },"
        " { ownKeys(t) { globalThis.listed = true; return Reflect.ownKeys(t); } }); })()");
    EXPECT_THROW(host::toValue(ctx, watched, {}, 1000), host::ConversionError);
    EXPECT_FALSE(JSValueToBoolean(ctx, eval("listed")));
    EXPECT_EQ(host::toValue(ctx, eval("({ length: 2 ** 30, a: 1 })"), {}, 10),
              Value(Dictionary{{"length", double(1 << 30)}, {"a", 1.0}}));
    EXPECT_EQ(host::toValue(ctx, eval("new String('ab')"), {}, 2), Value(Dictionary{{"0", "a"}, {"1", "b"}}));
    // Each array is short, but the same one reached over and over adds up.
    JSValueRef shared = eval(
        "(() => { const a = new Array(20).fill(0); const b = new Array(20).fill(a); return new Array(20).fill(b); })()");
    EXPECT_NO_THROW(host::toValue(ctx, shared, {}, 20 + 400 + 8000));
    EXPECT_THROW(host::toValue(ctx, shared, {}, 20 + 400 + 7999), host::ConversionError);
    // Text and bytes count by their size, as each reach copies them: ten
    // elements of 6400 characters or bytes need 10 + 10 * 100.
    const std::pair<const char*, size_t> copies[] = {
        {"new Array(10).fill('x'.repeat(6400))", 1010},
        {"new Array(10).fill(new ArrayBuffer(6400))", 1010},
        {"new Array(10).fill(new Uint8Array(6400))", 1010},
        {"new Array(10).fill({ ['k'.repeat(6400)]: 1 })", 1020},  // and one name each
    };
    for (const auto& [source, budget] : copies) {
        JSValueRef value = eval(source);
        EXPECT_NO_THROW(host::toValue(ctx, value, {}, budget)) << source;
        EXPECT_THROW(host::toValue(ctx, value, {}, budget - 1), host::ConversionError) << source;
    }
}

// Property names are cached across conversions: many more names than the
// cache holds, a nested dictionary whose keys push out its parent's, long
// and non-ASCII names all keep their own text.
TEST_F(JsConvertTest, DictionariesToJavaScriptKeepEveryName) {
    Dictionary many;
    for (int i = 0; i < 1000; ++i)
        many["key" + std::to_string(i)] = Dictionary{{"inner" + std::to_string(i), double(i)}};
    const Value cases[] = {
        Value(many),
        Value(Array{Dictionary{{"position", 1.0}}, Dictionary{{"position", 2.0}, {"state", "playing"}}}),
        Value(
            Dictionary{{std::string(200, 'L'), Dictionary{{std::string(201, 'L'), 1.0}}}, {"\xC3\xA9t\xC3\xA9", 2.0}}),
        // "__proto__" is a key like any other, whatever its value.
        Value(Dictionary{{"__proto__", Dictionary{{"injected", 1.0}}}, {"a", 1.0}}),
        Value(Array{Dictionary{{"__proto__", 5.0}}, Dictionary{{"__proto__", Value()}}}),
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& value : cases) EXPECT_EQ(host::toValue(ctx, host::toJs(ctx, value)), value) << round;
    }
}

TEST_F(JsConvertTest, ValueToJavaScript) {
    const std::pair<Value, std::string> cases[] = {
        {Value(int64_t(7)), "7"},
        {Value(std::string("a\0b", 3)), "\"a\\u0000b\""},
        {Value(std::string(300, 'a')), "\"" + std::string(300, 'a') + "\""},
        {Value("\xC3\xA9 \xF0\x9F\x98\x80"), "\"\xC3\xA9 \xF0\x9F\x98\x80\""},
        {Value(foundation::Data{1, 255}), "[1,255]"},
        {Value(foundation::Date{1.5}), "\"1970-01-01T00:00:01.500Z\""},
        {Value::boxed(*foundation::URL::parse("https://x.example/")), "\"https://x.example/\""},
        {Value::boxed(3), "null"},  // an object no bridge knows
        {Value(Dictionary{{"a", Array{true, Value()}}}), "{\"a\":[true,null]}"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(json(host::toJs(ctx, value)), expected) << value.debugDescription();
}

// JSON text parses to what toJs() makes, to the bit: text that needs
// escapes or is not valid UTF-8, numbers at the edges of the format, -0,
// nesting. Values JSON cannot carry leave the text as it was.
TEST_F(JsConvertTest, JsonTextMakesWhatToJsMakes) {
    const Value same[] = {
        Value(std::string("q\"b\\s/\n\t\x01\x7f\0e", 12)),
        Value("\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8"),
        Value("bad \xC3 \xED\xA0\x80 \xF4\x90\x80\x80 \xF0\x9F\x98"),  // malformed, surrogate, too high, cut off
        Value(-0.0),
        Value(5e-324),
        Value(1.7976931348623157e308),
        Value(1e21),
        Value(0.1),
        Value(int64_t(1) << 60),
        Value(Dictionary{{"b", Array{true, false, Value(), Dictionary{}}}, {"a\"\xC3\xA9", Array{}}, {"1", 2}}),
        Value(Dictionary{{"__proto__", Dictionary{{"x", 1}}}, {"y", 2}}),
    };
    for (const auto& value : same) {
        std::string text = "[";
        ASSERT_TRUE(host::appendJson(text, value)) << value.debugDescription();
        text += "]";
        JSValueRef parsed = host::parseJson(ctx, std::u16string(text.begin(), text.end()));
        ASSERT_TRUE(parsed) << text;
        JSObjectRef global = JSContextGetGlobalObject(ctx);
        host::setProperty(ctx, global, "__a",
                          JSObjectGetPropertyAtIndex(ctx, JSValueToObject(ctx, parsed, nullptr), 0, nullptr));
        host::setProperty(ctx, global, "__b", host::toJs(ctx, value));
        // Same structure, key order and numbers, -0 included.
        EXPECT_TRUE(JSValueToBoolean(ctx, eval(R"JS((() => {
            const same = (a, b) => typeof a === 'object' && a !== null
                ? typeof b === 'object' && b !== null && Array.isArray(a) === Array.isArray(b) &&
                  Object.keys(a).join('\0') === Object.keys(b).join('\0') && Object.keys(a).every((k) => same(a[k], b[k]))
                : Object.is(a, b);
            return same(__a, __b);
        })())JS")))
            << text;
    }
    const Value other[] = {
        Value(foundation::Data{1}),
        Value(foundation::Date{1}),
        Value(std::nan("")),
        Value(-HUGE_VAL),
        Value::boxed(*foundation::URL::parse("https://x.example/")),
        Value(Array{1, Dictionary{{"d", foundation::Data{}}}}),
    };
    for (const auto& value : other) {
        std::string text = "[1,";
        EXPECT_FALSE(host::appendJson(text, value)) << value.debugDescription();
        EXPECT_EQ(text, "[1,");
    }
}

}  // namespace
