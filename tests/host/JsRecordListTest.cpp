// Reading lists of records: the result is the generic conversion's, for
// every kind of element and value, across batches, under the same limits,
// and whatever the application did to its own built-ins.
#include <gtest/gtest.h>

#include <cmath>

#include "host/JsConvert.h"
#include "host/JsRecordList.h"
#include "tests/host/RecordListSupport.h"
#include "tests/support/ValuePrinting.h"

namespace {

using foundation::Value;

class JsRecordListTest : public ::testing::Test {
public:
    JsRecordListTest() { JSValueProtect(ctx, reader); }
    ~JsRecordListTest() override {
        JSValueUnprotect(ctx, reader);
        JSGlobalContextRelease(ctx);
    }

    JSValueRef eval(const std::string& source) {
        host::JsString script(source);
        JSValueRef exception = nullptr;
        JSValueRef v = JSEvaluateScript(ctx, script, nullptr, nullptr, 1, &exception);
        EXPECT_FALSE(exception) << host::toUtf8(ctx, exception);
        return v;
    }

    // The records of source's list as a Value, or "error: ..." as a string.
    Value read(JSValueRef list, size_t maxValues = host::kMaxValues) {
        hosttest::RecordsAsValues sink;
        try {
            host::ValueConversion conversion(ctx, bridges, maxValues);
            JSObjectRef array = conversion.asArray(list);
            if (!array) return Value("error: not an array");
            host::readRecordList(reader, array, conversion, sink);
        } catch (const host::ConversionError& e) {
            return Value(std::string("error: ") + e.what());
        }
        lastKeys = std::move(sink.keyLists);
        return Value(std::move(sink.list));
    }
    Value generic(JSValueRef list, size_t maxValues = host::kMaxValues) {
        try {
            return host::toValue(ctx, list, {}, maxValues);
        } catch (const host::ConversionError& e) {
            return Value(std::string("error: ") + e.what());
        }
    }
    // Each conversion gets a list of its own: getters may change what they read.
    void expectSameAsGeneric(const std::string& source) {
        Value records = read(eval(source));
        Value expected = generic(eval(source));
        EXPECT_TRUE(expected.isArray()) << source;
        EXPECT_EQ(records, expected) << source;
    }

    const host::ObjectBridges bridges;
    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    JSObjectRef reader = host::makeRecordListReader(ctx);
    std::vector<host::RecordKeys> lastKeys;
    Value innerResult;
};

TEST_F(JsRecordListTest, GivesWhatTheGenericConversionGives) {
    const char* cases[] = {
        // Shapes that change, come back, grow and shrink.
        "[{ a: 1, b: 2 }, { b: 1, a: 2 }, { a: 1 }, { a: 1, b: 2, c: 3 }, { a: 1, b: 2, c: 3 }, {}]",
        // Left out: undefined, functions, getters that throw; kept as null: symbols, big integers.
        "[{ a: undefined, b: 1 }, { a: () => 1, b: 2 }, { get a() { throw 1; }, b: 3 }, { a: null, b: Symbol('s'), c: "
        "10n }]",
        "[{ z: -0, i: Infinity, m: -1e308, t: true, f: false, e: '' }]",
        // Values read generically: objects, arrays, dates, views, long strings.
        "[{ s: 'x'.repeat(5000), d: new Date(1500), u: new Uint8Array([1, 2, 3]).subarray(1), a: [1, [2]], o: { x: { "
        "y: 1 } } }]",
        "[{ v: Object.defineProperty(new DataView(new ArrayBuffer(2)), 'byteLength', { value: 1 << 20 }) }]",
        // Text: non-ASCII, surrogate pairs split over two values, lone
        // surrogates, and two keys that read the same in UTF-8.
        "[{ k: '\\u00e9\\ud83d\\ude00\\ud800', 'k\\u00e9': 1, '\\ud800': 1, '\\udfff': 2 }, { '\\ud800': 1, "
        "'\\udfff': undefined }, { a: '\\ud83d', b: '\\ude00' }]",
        // Elements that are no plain object.
        "[{ 2: 'x', 1: 'y', b: 1 }, 5, 'str', null, undefined, , () => 1, [1, 2], new Date(0), new (class { "
        "constructor() { this.a = 1; } })(), Object.assign(Object.create(null), { q: 1 }), "
        "Object.assign(Object.create({ inherited: 1 }), { own: 2 }), Object.setPrototypeOf([5], Object.prototype)]",
        // More keys than the reader takes, a long key.
        "[Object.fromEntries(Array.from({ length: 70 }, (_, i) => ['k' + i, i])), { ['x'.repeat(5000)]: 1 }, { a: 1 "
        "}]",
        // Objects that change while they are read, and proxies.
        "[{ get a() { delete this.b; return 1; }, b: 2, c: {} }, { a: 1 }]",
        "[{ get a() { this.z = 1; return 1; }, b: 2 }, { a: 1, b: 2 }]",
        "[new Proxy({ a: 1, b: 'x' }, {}), new Proxy({ a: 1 }, { getPrototypeOf() { throw new Error('no'); } })]",
        "(() => { let n = 0; const keys = () => (++n % 2 ? ['a'] : ['a', 'b']); return [new Proxy({ a: 1, b: { c: 1 } "
        "}, { ownKeys: keys })]; })()",
        // Many elements: several batches, shapes changing across them, values taken generically among them.
        "Array.from({ length: 600 }, (_, i) => (i % 7 ? { url: 'u' + i, title: '\\u00e9'.repeat(100 + i % 300), n: i } "
        ": { "
        "n: i, nested: { i }, long: 'y'.repeat(4097 + i % 3), url: undefined }))",
        "[]",
    };
    for (const char* source : cases) expectSameAsGeneric(source);
    const Value nan = read(eval("[{ n: NaN }]"));
    const auto* list = nan.asArray();
    ASSERT_TRUE(list && list->size() == 1);
    EXPECT_TRUE(std::isnan((*list)[0]["n"].asDouble().value_or(0)));
}

TEST_F(JsRecordListTest, ObjectsOfOneShapeShareOneKeyList) {
    read(eval("[{ b: 1, a: 2 }, { b: 3, a: 4 }, { b: 5, a: undefined }, { b: 6, a: undefined }, { b: 7, a: 8 }]"));
    ASSERT_EQ(lastKeys.size(), 5u);
    EXPECT_EQ(*lastKeys[0], (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(lastKeys[1], lastKeys[0]);
    EXPECT_EQ(*lastKeys[2], (std::vector<std::string>{"b"}));
    EXPECT_EQ(lastKeys[3], lastKeys[2]);
    EXPECT_EQ(lastKeys[4], lastKeys[0]);
}

TEST_F(JsRecordListTest, LimitsFailAsInTheGenericConversion) {
    const std::pair<const char*, size_t> cases[] = {
        {"(() => { const a = []; a.length = 2 ** 32 - 1; return a; })()", host::kMaxValues},
        {"[{ a: 1 }, { a: (() => { let v = {}; for (let i = 0; i < 100; i++) v = { v }; return v; })() }]",
         host::kMaxValues},
        {"(() => { const t = { a: 1 }; t.self = t; return [t]; })()", host::kMaxValues},
        // The budget runs out before the nested value is reached.
        {"[Object.fromEntries(Array.from({ length: 60 }, (_, i) => ['k' + i, i])), { d: (() => { let v = {}; for (let i "
         "= 0; i < 100; i++) v = { v }; return v; })() }, ...new Array(14).fill(0)]",
         79},
        {"[{ a: [1, 2, 3] }, { a: [1, 2, 3] }, { a: 1 }]", 11},
        {"[{ a: [1, 2, 3] }, { a: [1, 2, 3] }, { a: 1 }]", 12},  // just enough
        {"Array.from({ length: 100 }, (_, i) => ({ a: i, b: i }))", 299},
        {"[{ a: 1, s: 'x'.repeat(5000), b: [[1, 2]] }, ...Array.from({ length: 30 }, () => ({ c: 1 }))]", 35},
    };
    for (const auto& [source, budget] : cases) {
        JSValueRef list = eval(source);
        JSValueProtect(ctx, list);
        EXPECT_EQ(read(list, budget), generic(list, budget)) << source << " within " << budget;
        JSValueUnprotect(ctx, list);
    }
    // Text counts by its length, in values and keys alike: ten records of
    // one 640-character string or key need 10 + 10 * (1 + 10).
    for (const char* source : {"Array.from({ length: 10 }, () => ({ s: 'x'.repeat(640) }))",
                               "Array.from({ length: 10 }, () => ({ ['k'.repeat(640)]: 1 }))"}) {
        JSValueRef list = eval(source);
        JSValueProtect(ctx, list);
        EXPECT_TRUE(read(list, 120).isArray()) << source;
        EXPECT_EQ(read(list, 120), generic(list, 120)) << source;
        EXPECT_TRUE(read(list, 119).isString()) << source;
        EXPECT_EQ(read(list, 119), generic(list, 119)) << source;
        JSValueUnprotect(ctx, list);
    }
}

// The reader uses nothing the application can replace: its own built-ins
// are those of a context of its own, and it writes only to its own arrays.
TEST_F(JsRecordListTest, ReplacedBuiltInsChangeNothing) {
    eval(R"JS(
        Object.getPrototypeOf = () => Object.prototype;
        Object.defineProperty(Array.prototype, '0', { set() { throw new Error('setter'); }, configurable: true });
        Object.defineProperty(Object.prototype, 'length', { get() { throw new Error('length'); }, configurable: true });
        Object.defineProperty(Float64Array.prototype, 'length', { get() { return 1e9; } });
        String.prototype.concat = () => 'x';
    )JS");
    expectSameAsGeneric("[{ a: 1, b: 'x' }, [1], new Date(5), { a: 2, b: 'y' }]");
}

// A getter that reads another list while this one is read (a module call
// from inside a track's getter).
TEST_F(JsRecordListTest, ListsReadWhileAnotherIsReadKeepTheirOwnResults) {
    auto readAgain = [](JSContextRef, JSObjectRef function, JSObjectRef, size_t argc, const JSValueRef argv[],
                        JSValueRef*) -> JSValueRef {
        auto* self = static_cast<JsRecordListTest*>(JSObjectGetPrivate(function));
        if (self && argc == 1) self->innerResult = self->read(argv[0]);
        return nullptr;
    };
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.callAsFunction = readAgain;
    JSClassRef cls = JSClassCreate(&definition);
    host::setProperty(ctx, JSContextGetGlobalObject(ctx), "readAgain", JSObjectMake(ctx, cls, this));
    JSClassRelease(cls);
    expectSameAsGeneric(
        "[{ a: 1, s: 'outer' }, { get a() { readAgain([{ x: 'inner', y: [1] }, { x: 'again' }]); return 2; }, s: "
        "'outer' }, { a: 3, s: 'outer', o: {} }]");
    EXPECT_EQ(innerResult,
              Value(foundation::Array{foundation::Dictionary{{"x", "inner"}, {"y", foundation::Array{1.0}}},
                                      foundation::Dictionary{{"x", "again"}}}));
}

}  // namespace
