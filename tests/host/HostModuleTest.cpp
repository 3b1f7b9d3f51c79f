// Bundle-driven tests of native module calls: promises, argument
// conversion and checking, method queues, synchronous methods, constants.
#include <gtest/gtest.h>

#include "host/JsRecordList.h"
#include "tests/host/HostTestSupport.h"

namespace {

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
using hosttest::HostHarness;
using hosttest::TestModule;

// Each test gets a fresh TestModule registered as "Test". Tests that need another provider must
// add it before calling run(), because run() starts the harness.
class HostModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_shared<TestModule>();
        h.dependencies->providers["Test"] = module;
    }
    // The values reported by the bundle; fails the test when it did not
    // finish with exit code 0.
    std::vector<Value> run(const char* source) {
        // The scripts end with __corvessa.exit(0), which is what the exit-code check expects. The
        // reports are read after start returns.
        h.start(hosttest::mainApp(source).c_str());
        EXPECT_EQ(h.exitCode(), std::optional<int>(0)) << h.logText();
        return module->reports.values();
    }

    HostHarness h;
    std::shared_ptr<TestModule> module;
};

TEST_F(HostModuleTest, PromiseResolvesAndRejectsWithCodeAndMessage) {
    // Expects three reports. The first is the resolved echo. The second is a rejection that keeps
    // the code and message passed from JavaScript and is an Error instance. The third is a native
    // exception, which surfaces as E_NATIVE_EXCEPTION carrying the native message.
    auto reports = run(R"JS(
        const m = TurboModuleRegistry.getEnforcing('Test');
        (async () => {
          m.report(await m.echo('hello'));
          try { await m.fail('E_NOPE', 'It did not work'); m.report('resolved?'); }
          catch (e) { m.report({ code: e.code, message: e.message, isError: e instanceof Error }); }
          try { await m.explode(); } catch (e) { m.report({ code: e.code, message: e.message }); }
          __corvessa.exit(0);
        })();
    )JS");
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0], Value("hello"));
    EXPECT_EQ(reports[1], Value(Dictionary{{"code", "E_NOPE"}, {"message", "It did not work"}, {"isError", true}}));
    EXPECT_EQ(reports[2], Value(Dictionary{{"code", "E_NATIVE_EXCEPTION"}, {"message", "native failure"}}));
}

TEST_F(HostModuleTest, ArgumentsConvertBothWays) {
    // Each value goes to native code and back; the native side's view and
    // the value JavaScript gets back are both checked.
    auto reports = run(R"JS(
        const m = NativeModules.Test;
        const values = [
          42, -0.5, 1e300, true, false, null, undefined, '', 'héllo ✓ 😀',
          [1, 'two', [3, [4]], null, undefined],
          { a: 1, nested: { deep: [true, { x: 'y' }] }, skipped: undefined, fn() {} },
          new Uint8Array([1, 2, 255]),
        ];
        (async () => {
          for (const v of values) m.report(await m.echo(v));
          const back = await m.echo(new Uint8Array([9, 8]).buffer);
          m.report({ isBuffer: back instanceof ArrayBuffer, bytes: Array.from(new Uint8Array(back)) });
          __corvessa.exit(0);
        })();
    )JS");
    // On the native side, numbers arrive as doubles. undefined becomes an empty Value, just like
    // null, both alone and inside arrays. Object keys whose values are undefined or functions are
    // dropped. The Uint8Array and the ArrayBuffer are left out of this list and checked
    // separately.
    const std::vector<Value> expected = {
        Value(42.0),
        Value(-0.5),
        Value(1e300),
        Value(true),
        Value(false),
        Value(),
        Value(),
        Value(""),
        Value("héllo ✓ 😀"),
        Value(Array{1.0, "two", Array{3.0, Array{4.0}}, Value(), Value()}),
        Value(Dictionary{{"a", 1.0}, {"nested", Dictionary{{"deep", Array{true, Dictionary{{"x", "y"}}}}}}}),
    };
    auto native = module->received.values();
    // There are two native values beyond the expected list. The Uint8Array is seen natively as
    // Data {1, 2, 255}. The ArrayBuffer, echoed last, comes back to JavaScript as an ArrayBuffer
    // holding the same bytes.
    ASSERT_EQ(native.size(), expected.size() + 2);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(native[i], expected[i]) << "native side of value " << i << ": " << native[i].debugDescription();
        EXPECT_EQ(reports[i], expected[i]) << "round trip of value " << i << ": " << reports[i].debugDescription();
    }
    EXPECT_EQ(native[expected.size()], Value(foundation::Data{1, 2, 255}));
    EXPECT_EQ(reports.back(), Value(Dictionary{{"isBuffer", true}, {"bytes", Array{9.0, 8.0}}}));
}

TEST_F(HostModuleTest, WrongArgumentsAreRejectedWithClearMessages) {
    // Synchronous calls throw a TypeError at once, while promise methods reject instead. Every
    // arity, type and depth failure uses code E_INVALID_ARGUMENT and names the method and the
    // argument, counting arguments from 1.
    auto reports = run(R"JS(
        const m = NativeModules.Test;
        const sync = [
          () => m.add(1),
          () => m.add(1, 2, 3),
          () => m.add('1', 2),
          () => m.add(10n, 2),
          () => m.add(Symbol('s'), 2),
        ];
        for (const call of sync) {
          try { call(); m.report('no error'); }
          catch (e) { m.report({ name: e.name, code: e.code, message: e.message }); }
        }
        const cyclic = {}; cyclic.self = cyclic;
        (async () => {
          for (const call of [() => m.kinds(1, 's', [], {}), () => m.kinds(true, 's', {}, {}), () => m.echo(cyclic), () => m.fail('x')]) {
            try { await call(); m.report('resolved'); } catch (e) { m.report({ code: e.code, message: e.message }); }
          }
          m.report(await m.kinds(true, 's', [1], { k: 'v' }));
          m.report([await m.maybe(), await m.maybe(null), await m.maybe(7)]);
          m.report(m.add(2, 3));
          __corvessa.exit(0);
        })();
    )JS");
    // The twelve reports are five synchronous errors, four async rejections, the kinds result, the
    // maybe list and the add result.
    ASSERT_EQ(reports.size(), 12u);
    auto error = [](const char* name, const char* message) {
        return Value(Dictionary{{"name", name}, {"code", "E_INVALID_ARGUMENT"}, {"message", message}});
    };
    EXPECT_EQ(reports[0], error("TypeError", "Test.add(): argument 2 must be a number, got undefined"));
    EXPECT_EQ(reports[1], error("TypeError", "Test.add(): expected at most 2 arguments, got 3"));
    // A string of the wrong type is quoted in the message, while bigint and symbol values give
    // only their type.
    EXPECT_EQ(reports[2], error("TypeError", "Test.add(): argument 1 must be a number, got string \"1\""));
    EXPECT_EQ(reports[3], error("TypeError", "Test.add(): argument 1 must be a number, got bigint"));
    EXPECT_EQ(reports[4], error("TypeError", "Test.add(): argument 1 must be a number, got symbol"));
    auto rejection = [](const char* message) {
        return Value(Dictionary{{"code", "E_INVALID_ARGUMENT"}, {"message", message}});
    };
    EXPECT_EQ(reports[5], rejection("Test.kinds(): argument 1 must be a boolean, got number 1"));
    // A plain object where an array is required is described only as "object".
    EXPECT_EQ(reports[6], rejection("Test.kinds(): argument 3 must be an array, got object"));
    ASSERT_TRUE(reports[7].isDictionary());
    // The cyclic echo is stopped by the depth limit, so only the "nested more than" part of its
    // message is checked.
    EXPECT_NE((*reports[7].asDictionary()).at("message").asString()->find("nested more than"), std::string::npos);
    EXPECT_EQ(reports[8], rejection("Test.fail(): argument 2 must be a string, got undefined"));
    EXPECT_EQ(reports[9], Value(Array{true, "s", Array{1.0}, Dictionary{{"k", "v"}}}));
    // maybe() called with no argument and called with null both answer "none".
    EXPECT_EQ(reports[10], Value(Array{"none", "none", 7.0}));
    EXPECT_EQ(reports[11], Value(5.0));
}

// An argument with its own reader: arrays go to it, with the same limits
// and messages; anything else is checked as usual. Short lists are read
// generically until a long one has the list reader made: the long lists
// come last.
TEST_F(HostModuleTest, ArgumentReadersTakeArraysUnderTheSameRules) {
    // LONG is the native kMinReaderLength, so long() appends exactly that many elements: a
    // one-element array at every third index and an object everywhere else.
    const std::string source = "const LONG = " + std::to_string(host::kMinReaderLength) + ";" + R"JS(
        const m = NativeModules.Test;
        const long = (l) => l.concat(Array.from({ length: LONG }, (_, i) => (i % 3 ? { a: i, s: 'f' } : [i])));
        const list = [{ a: 1, s: 'x' }, { s: 'y', a: 2, skip: undefined }, 5, [1], { o: { p: [true] } }];
        const huge = []; huge.length = 2 ** 32 - 1;
        let deep = {}; for (let i = 0; i < 100; i++) deep = { deep };
        (async () => {
          m.report(await m.records(list));
          m.report(await m.echo(list));
          for (const bad of [{}, null, 'str', Object.setPrototypeOf([1], Object.prototype), huge, [{ deep }]]) {
            try { await m.records(bad); m.report('resolved'); } catch (e) { m.report({ code: e.code, message: e.message }); }
          }
          let inner;
          m.report(await m.records([{ get a() { inner = m.records([{ x: 1 }]); return 1; } }]));
          m.report(await inner);
          m.report(await m.records(long(list)));
          m.report(await m.echo(long(list)));
          try { await m.records(long([{ deep }])); } catch (e) { m.report({ code: e.code, message: e.message }); }
          __corvessa.exit(0);
        })();
    )JS";
    auto reports = run(source.c_str());
    // The thirteen reports are the short list twice, six rejections, the outer and inner nested
    // calls, the long list twice, and the deep long list.
    ASSERT_EQ(reports.size(), 13u);
    // records and echo return the same value for the short list, so the reader converts in the
    // same way the generic path does.
    EXPECT_EQ(reports[0], reports[1]);
    auto rejection = [](const std::string& message) {
        return Value(Dictionary{{"code", "E_INVALID_ARGUMENT"}, {"message", "Test.records(): " + message}});
    };
    EXPECT_EQ(reports[2], rejection("argument 1 must be an array, got object"));
    EXPECT_EQ(reports[3], rejection("argument 1 must be an array, got null"));
    EXPECT_EQ(reports[4], rejection("argument 1 must be an array, got string \"str\""));
    // An array whose prototype was replaced by Object.prototype is refused, even though its type
    // is still printed as "array".
    EXPECT_EQ(reports[5], rejection("argument 1 must be an array, got array"));
    // An array of length 2^32-1 is refused by its length alone, against the 1048576 limit,
    // although every element is empty.
    EXPECT_EQ(reports[6], rejection("argument 1: array of length 4294967295 is longer than 1048576"));
    EXPECT_EQ(reports[7], rejection("argument 1: value is nested more than 64 levels deep (a cycle?)"));
    // A getter that starts a second records call while the first call is reading still yields the
    // single key "a". The inner call then resolves with its own list.
    EXPECT_EQ(reports[8], Value(Array{Dictionary{{"a", 1.0}}}));
    EXPECT_EQ(reports[9], Value(Array{Dictionary{{"x", 1.0}}}));
    EXPECT_EQ(reports[10], reports[11]);
    // The deep element placed after the long prefix fails with the same depth message as the short
    // case.
    EXPECT_EQ(reports[12], reports[7]);
}

TEST_F(HostModuleTest, PromiseAndVoidMethodsRunOnTheMethodQueue) {
    // A module constructed with its own serial queue reports that queue's label. The default
    // module reports com.corvessa.TestQueue, the same label its methodQueue() returns.
    auto named = std::make_shared<TestModule>(foundation::DispatchQueue::serial("test.named-queue"));
    h.dependencies->providers["Named"] = named;
    auto reports = run(R"JS(
        (async () => {
          NativeModules.Test.report(await NativeModules.Test.whereAmI());
          NativeModules.Test.report(await NativeModules.Named.whereAmI());
          __corvessa.exit(0);
        })();
    )JS");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], Value("com.corvessa.TestQueue"));
    EXPECT_EQ(reports[1], Value("test.named-queue"));
    EXPECT_EQ(module->methodQueue()->label(), "com.corvessa.TestQueue");
}

TEST_F(HostModuleTest, ConstantsAndSynchronousMethodsAnswerAtOnce) {
    // A constant is readable both as a property and through getConstants(), and the synchronous
    // add returns its value directly. A missing module reads as undefined through NativeModules
    // and through TurboModuleRegistry.get; only getEnforcing throws.
    auto reports = run(R"JS(
        const m = NativeModules.Test;
        m.report([m.VERSION, m.getConstants(), m.add(0.5, 0.25), NativeModules.Missing, TurboModuleRegistry.get('Missing')]);
        try { TurboModuleRegistry.getEnforcing('Missing'); } catch (e) { m.report(e.message); }
        m.report(NativeModules.Test === TurboModuleRegistry.get('Test'));
        __corvessa.exit(0);
    )JS");
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0], Value(Array{3.0, Dictionary{{"VERSION", 3.0}}, 0.75, Value(), Value()}));
    EXPECT_EQ(reports[1], Value("TurboModuleRegistry.getEnforcing(...): 'Missing' could not be found."));
    // NativeModules and TurboModuleRegistry hand out the same object for a given module.
    EXPECT_EQ(reports[2], Value(true));
}

// Registration by class: a module class registered at load time is found
// by its class name when it reports no module name.
class RegisteredModule : public TestModule {};
// This static registrar runs when the program loads, before any test starts the harness.
host::ModuleRegistrar<RegisteredModule> registeredModule("RegisteredModule");

TEST_F(HostModuleTest, ModulesRegisteredByClassAreFoundByName) {
    auto reports = run(R"JS(
        NativeModules.Test.report(typeof NativeModules.RegisteredModule.echo);
        __corvessa.exit(0);
    )JS");
    EXPECT_EQ(reports, std::vector<Value>{Value("function")});
    // The class's runtime name is exactly "RegisteredModule", which is the name the bundle uses to
    // find it.
    EXPECT_EQ(platform::NSStringFromClass(platform::classOf<RegisteredModule>()), "RegisteredModule");
}

}  // namespace
