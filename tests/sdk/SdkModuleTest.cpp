// Bundle-driven tests of SDK modules: functions, asynchronous functions,
// exceptions, records, classes with properties, shared objects and their
// events and release, module events, hooks and permissions.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/sdk/SdkTestSupport.h"

namespace {

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
// Exported by JavaScriptCore, declared in none of its public headers: a full
// collection that also runs the finalizers of what it collected.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef);

using sdktest::Counter;
using sdktest::SdkHarness;

// Each test gets its own harness h. run starts the application once, so a test that needs more
// JavaScript afterwards goes through h.evaluate or the host's JS thread.
class SdkModuleTest : public ::testing::Test {
protected:
    // Runs body in the application "main" and answers what it reported;
    // the body ends with done().
    std::vector<Value> run(const std::string& body) {
        // The prelude stores P on globalThis so that later h.evaluate calls can reach it. report
        // forwards to the probe's report function, and done exits with code 0, which the next line
        // checks.
        h.start(hosttest::mainApp(
                    "const P = globalThis.P = requireNativeModule('Probe'); const report = (v) => P.report(v);\n"
                    "const done = () => __corvessa.exit(0);\n" +
                    body)
                    .c_str());
        // When the exit code is not 0, the log text is printed to show why the script stopped.
        EXPECT_EQ(h.exitCode(), std::optional<int>(0)) << h.logText();
        // probe yields nullptr once the app context is gone, and an empty list is returned then.
        auto module = sdktest::probe(h);
        return module ? module->reports.values() : std::vector<Value>{};
    }
    // Builds the dictionary that attempt reports for a failure. A null code stands for errors
    // raised by JavaScript itself, and the class test compares only the message of those.
    static Value error(const char* code, const std::string& message) {
        return Value(Dictionary{{"code", code}, {"message", message}});
    }

    SdkHarness h;
};

// attempt awaits whatever f returns, so plain results and promises are reported alike. Because
// each call is awaited in turn, reports arrive in call order, and a throw or rejection is reported
// as its code and message.
constexpr const char* kCatch =
    "const attempt = async (f) => { try { report(await f()); } catch (e) { report({ code: e.code, message: e.message }); } };\n";

// greet without its optional second argument falls back to "Hello". A std::runtime_error becomes
// ERR_UNEXPECTED carrying its what() text. settle rejects through its Promise with the code it
// chooses. whereAmI shows that asynchronous functions run on the module's queue. bytes returns the
// buffer reversed.
TEST_F(SdkModuleTest, FunctionsAndAsyncFunctionsAnswerOrFailWithTheReason) {
    auto reports = run(std::string(kCatch) + R"JS(
        (async () => {
          await attempt(() => P.add(2, 3));
          await attempt(() => P.greet('Ada'));
          await attempt(() => P.greet('Ada', 'Hi'));
          await attempt(() => P.fail('disk full'));
          await attempt(() => P.add(1));
          await attempt(() => P.add(1, 2, 3));
          await attempt(() => P.add('1', 2));
          await attempt(() => P.addAsync(0.5, 0.25));
          await attempt(() => P.failAsync('no network'));
          await attempt(() => P.crashAsync());
          await attempt(() => P.addAsync(1));
          await attempt(() => P.settle(true));
          await attempt(() => P.settle(false));
          await attempt(() => P.whereAmI());
          report([P.PI, Array.from(new Uint8Array(P.bytes(new Uint8Array([1, 2, 3]))))]);
          done();
        })();
    )JS");
    const std::vector<Value> expected = {
        Value(5.0),
        Value("Hello, Ada"),
        Value("Hi, Ada"),
        error("ERR_PROBE", "Probe failed: disk full"),
        error("ERR_ARGUMENT_COUNT", "Received 1 argument, but 2 arguments were expected"),
        error("ERR_ARGUMENT_COUNT", "Received 3 arguments, but 2 arguments were expected"),
        error("ERR_ARGUMENT_CAST", "argument 1 of 'add': expected a number, got string \"1\""),
        Value(0.75),
        error("ERR_PROBE", "Probe failed: no network"),
        error("ERR_UNEXPECTED", "plain failure"),
        error("ERR_ARGUMENT_COUNT", "Received 1 argument, but 2 arguments were expected"),
        Value("yes"),
        error("E_NO", "no"),
        Value("corvessa.modules.Probe"),
        Value(Array{3.14, Array{3.0, 2.0, 1.0}}),
    };
    // The size is asserted first so that the indexed loop below cannot read past the reports.
    ASSERT_EQ(reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(reports[i], expected[i]) << i << ": " << reports[i].debugDescription();
}

// Per the expectations, an empty object yields all defaults, and count 3.9 becomes 3. The unknown
// key extra is ignored, and the path '/a b.mp3' becomes a percent-encoded file URL. null or
// undefined for a non-optional field keeps its default, while null for the optional live clears
// it, so it drops out of the result.
TEST_F(SdkModuleTest, RecordsKeepDefaultsForAbsentKeysAndRejectWrongTypes) {
    auto reports = run(std::string(kCatch) + R"JS(
        (async () => {
          await attempt(() => P.options({}));
          await attempt(() => P.options({ rate: 2, count: 3.9, label: 'x', mode: 'fast', live: null, tags: ['a'], uri: '/a b.mp3', extra: 1 }));
          await attempt(() => P.options({ rate: undefined, count: null }));
          await attempt(() => P.options({ rate: 'fast' }));
          await attempt(() => P.options({ mode: 'Fast' }));
          await attempt(() => P.options({ tags: ['a', 2] }));
          await attempt(() => P.options({ uri: 'https://not a url' }));
          await attempt(() => P.options([]));
          done();
        })();
    )JS");
    // Failure reasons nest from the outside in: argument, then field, then element index.
    const std::vector<Value> expected = {
        Value(Dictionary{{"rate", 1.5}, {"count", 2.0}, {"mode", "slow"}, {"live", false}, {"tags", Array{}}}),
        Value(Dictionary{{"rate", 2.0},
                         {"count", 3.0},
                         {"label", "x"},
                         {"mode", "fast"},
                         {"tags", Array{"a"}},
                         {"uri", "file:///a%20b.mp3"}}),
        Value(Dictionary{{"rate", 1.5}, {"count", 2.0}, {"mode", "slow"}, {"live", false}, {"tags", Array{}}}),
        error("ERR_ARGUMENT_CAST", "argument 1 of 'options': field 'rate': expected a number, got string \"fast\""),
        error("ERR_ARGUMENT_CAST",
              "argument 1 of 'options': field 'mode': expected one of \"slow\" \"fast\", got string \"Fast\""),
        error("ERR_ARGUMENT_CAST", "argument 1 of 'options': field 'tags': element 1: expected a string, got number 2"),
        error("ERR_ARGUMENT_CAST",
              "argument 1 of 'options': field 'uri': expected a URL, got string \"https://not a url\""),
        error("ERR_ARGUMENT_CAST", "argument 1 of 'options': expected an object, got an array"),
    };
    ASSERT_EQ(reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(reports[i], expected[i]) << i << ": " << reports[i].debugDescription();
}

// Counter(5) gives value 5 and doubled 10. increment() then returns 6 and increment(10) returns
// 16, and incrementLater returns 17 after both. Only the properties appear as keys of the
// prototype. makeCounter and sameCounter hand back the same shared_ptr, which maps to the very
// same JavaScript object, and a Label is not a Counter.
TEST_F(SdkModuleTest, ClassesHaveConstructorsPropertiesAndFunctions) {
    auto reports = run(std::string(kCatch) + R"JS(
        (async () => {
          const c = new P.Counter(5);
          report([c instanceof P.Counter, c.value, c.doubled, c.increment(), c.increment(10), await c.incrementLater()]);
          c.value = 40;
          report([c.value, Object.keys(Object.getPrototypeOf(c)).sort()]);
          await attempt(() => { 'use strict'; c.doubled = 1; });
          await attempt(() => { c.value = 'x'; });
          await attempt(() => P.Counter(1));
          await attempt(() => P.Counter.prototype.increment.call({}));
          await attempt(() => new P.Counter('a'));
          report(new P.Counter().value);
          const made = P.makeCounter(7);
          report([made instanceof P.Counter, made === P.sameCounter(), made.value]);
          const label = P.label('hello');
          report([P.labelText(label), label instanceof P.Counter]);
          done();
        })();
    )JS");
    const std::vector<Value> expected = {
        Value(Array{true, 5.0, 10.0, 6.0, 16.0, 17.0}),
        Value(Array{40.0, Array{"doubled", "value"}}),
        error(nullptr, "Attempted to assign to readonly property."),
        error("ERR_ARGUMENT_CAST", "property 'value': expected a number, got string \"x\""),
        error(nullptr, "Class constructor Counter cannot be invoked without 'new'"),
        error("ERR_INCOMPATIBLE_RECEIVER", "The function must be called on an instance of 'Counter'"),
        error("ERR_ARGUMENT_CAST", "argument 1 of 'constructor': expected a number, got string \"a\""),
        Value(0.0),
        Value(Array{true, true, 7.0}),
        Value(Array{"hello", false}),
    };
    ASSERT_EQ(reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Errors that JavaScript itself throws carry no code, so for those only the message is
        // compared.
        if (expected[i]["code"].isNull() && expected[i].isDictionary()) {
            EXPECT_EQ(reports[i]["message"], expected[i]["message"])
                << i;  // errors JavaScript itself throws carry no code
            continue;
        }
        EXPECT_EQ(reports[i], expected[i]) << i << ": " << reports[i].debugDescription();
    }
}

// Listeners belong to one object: b's tick never reaches a, and a's 'other' event has no listener.
// The event emitted on a separate thread is still delivered, and it comes last, after the module's
// 'ping'. The undeclared event is logged and not delivered.
TEST_F(SdkModuleTest, SharedObjectEventsReachTheirListeners) {
    run(R"JS(
        const a = new P.Counter(1), b = new P.Counter(2);
        globalThis.a = a;
        globalThis.sub = a.addListener('tick', (body) => report(['a', body]));
        b.addListener('tick', (body) => report(['b', body]));
        P.addListener('ping', (body) => report(['module', body]));
        a.announce('tick'); b.announce('tick'); a.announce('other');
        P.ping('hi');
        a.announceFromThread();
        done();
    )JS");
    auto module = sdktest::probe(h);
    EXPECT_EQ(module->reports.values(),
              (std::vector<Value>{Value(Array{"a", Dictionary{{"value", 1.0}}}),
                                  Value(Array{"b", Dictionary{{"value", 2.0}}}),
                                  Value(Array{"module", Dictionary{{"text", "hi"}}}), Value(Array{"a", 1.0})}));
    EXPECT_NE(h.logText().find("sent the undeclared event 'undeclared'"), std::string::npos);

    // Clearing first lets the next check see only what the evaluation below reports.
    module->reports.clear();
    h.evaluate("sub.remove(); a.announce('tick'); P.report('after');");
    // After sub.remove(), a's tick reaches no listener, so only 'after' is recorded.
    EXPECT_EQ(module->reports.values(), std::vector<Value>{Value("after")});
}

// A second release does not run the hook again. Reading a property or calling a method afterwards
// fails with ERR_RELEASED_OBJECT, and passing the released object as an argument fails as a cast
// error.
TEST_F(SdkModuleTest, ReleaseRunsTheHookOnceAndTheObjectIsDoneAfterwards) {
    // released is static and shared by every Counter in the executable, so it is reset before
    // counting.
    Counter::released = 0;
    run(std::string(kCatch) + R"JS(
        (async () => {
          const c = new P.Counter(3);
          c.release();
          c.release();
          await attempt(() => c.value);
          await attempt(() => c.increment());
          await attempt(() => P.report(c));
          globalThis.kept = new P.Counter(4);
          globalThis.kept2 = P.makeCounter(5);
          done();
        })();
    )JS");
    EXPECT_EQ(Counter::released, 1);
    auto reports = sdktest::probe(h)->reports.values();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0], error("ERR_RELEASED_OBJECT", "The native object of this 'Counter' was released"));
    EXPECT_EQ(reports[1], reports[0]);
    EXPECT_EQ(reports[2]["code"], Value("ERR_ARGUMENT_CAST"));

    // Destroying the module's context releases what JavaScript still holds
    // and runs OnDestroy.
    auto module = sdktest::probe(h);
    EXPECT_EQ(module->created, 1);
    // invalidate releases the two counters still held from JavaScript, kept and kept2, which adds
    // 2 to the 1 released above and makes 3.
    h.factory->invalidate();
    EXPECT_EQ(Counter::released, 3);
    EXPECT_EQ(module->destroyed, 1);
    // After invalidation the factory has no app context left.
    EXPECT_FALSE(h.factory->appContext());
}

// A collection just before the runtime shuts down finalizes objects whose
// release was still to come in a block of its own: the shutdown drops that
// block, and the objects still go through their release hooks, once.
TEST_F(SdkModuleTest, ObjectsCollectedJustBeforeTheRuntimeShutsDownStillRunTheirReleaseHook) {
    // None of the 40 counters is referenced after the loop, so the forced collection can finalize
    // all of them.
    Counter::released = 0;
    run("(() => { for (let i = 0; i < 40; ++i) new P.Counter(i); })(); done();");
    auto host = h.factory->hostInstance();
    // The collection and the shutdown are posted to the JS thread, which the runtime and its
    // context belong to.
    host->jsThread()->async([host] {
        JSSynchronousGarbageCollectForDebugging(host->runtime()->context());
        host->runtime()->shutdown();
    });
    // Drains h.time so that the posted block runs before the count is read.
    h.time.drain();
    EXPECT_EQ(Counter::released, 40);
}

// A getter among the arguments may release the object the call is on, or a
// release may come while an asynchronous call waits for its turn: the call
// then fails as any call after release does, not running on it.
TEST_F(SdkModuleTest, ArgumentsThatReleaseTheirObjectMakeTheCallFail) {
    // All three cases expect the released-object error rather than a cast error or a result.
    // holdForScript blocks the module's queue so that incrementLater is still waiting when e is
    // released, and openForScript, a synchronous function, lets the queue go on.
    auto reports = run(std::string(kCatch) + R"JS(
        (async () => {
          // Each getter runs while the native side converts the argument.
          const c = new P.Counter(1);
          const amounts = Object.defineProperty([1], 1, { enumerable: true, get() { c.release(); return 2; } });
          await attempt(() => c.incrementEach(amounts));
          const d = new P.Counter(1);
          await attempt(() => { d.value = { get x() { d.release(); return 5; } }; });
          // Released while its asynchronous call waits for the module's queue.
          const e = new P.Counter(1);
          P.holdForScript();
          const later = e.incrementLater();
          e.release();
          P.openForScript();
          await attempt(() => later);
          done();
        })();
    )JS");
    const Value released = error("ERR_RELEASED_OBJECT", "The native object of this 'Counter' was released");
    EXPECT_EQ(reports, (std::vector<Value>{released, released, released}));
}

// The same holds for shared objects handed in as arguments: one released by
// a getter of a later argument, or while the call waits for the module's
// queue, makes the call fail instead of reaching the function.
TEST_F(SdkModuleTest, ArgumentObjectsReleasedBeforeTheCallRunsMakeItFail) {
    // The getter of the second argument releases c after c has been converted, yet the call still
    // fails on argument 1. In [f, f] the same object appears twice, which is accepted: 4 + 4 gives
    // 8.
    auto reports = run(std::string(kCatch) + R"JS(
        (async () => {
          const c = new P.Counter(1);
          await attempt(() => P.counterValue(c, { get x() { c.release(); return 1; } }));
          const d = new P.Counter(2), e = new P.Counter(3);
          P.holdForScript();
          const later = P.counterValueLater([d, e]);
          e.release();
          P.openForScript();
          await attempt(() => later);
          const f = new P.Counter(4);
          await attempt(() => P.counterValueLater([f, f]));
          done();
        })();
    )JS");
    EXPECT_EQ(reports,
              (std::vector<Value>{
                  error("ERR_ARGUMENT_CAST", "argument 1 of 'counterValue': the shared object was released"),
                  error("ERR_ARGUMENT_CAST", "argument 1 of 'counterValueLater': the shared object was released"),
                  Value(8.0)}));
}

// A call with more arguments than its function takes fails before any is
// converted: extra arguments, however many and large, cost nothing.
TEST_F(SdkModuleTest, CallsWithTooManyArgumentsFailBeforeReadingThem) {
    // reads staying 0 shows that the extra object's getter never runs. increment takes one
    // optional argument, so its message names a range from 0 to 1.
    auto reports = run(std::string(kCatch) + R"JS(
        (async () => {
          let reads = 0;
          const extra = { get x() { ++reads; return 1; } };
          const c = new P.Counter(1);
          await attempt(() => P.add(1, 2, extra));
          await attempt(() => P.addAsync(1, 2, extra));
          await attempt(() => c.increment(1, extra));
          report(reads);
          done();
        })();
    )JS");
    const Value tooMany = error("ERR_ARGUMENT_COUNT", "Received 3 arguments, but 2 arguments were expected");
    EXPECT_EQ(reports, (std::vector<Value>{tooMany, tooMany,
                                           error("ERR_ARGUMENT_COUNT",
                                                 "Received 2 arguments, but between 0 and 1 argument were expected"),
                                           Value(0.0)}));
}

// Per the expectations, only the background and foreground transitions made after probe count once
// each; the first transition to foreground adds nothing.
TEST_F(SdkModuleTest, AppStateHooksFollowTheApplication) {
    run("done();");
    auto app = platform::UIApplication::sharedApplication();
    app->transitionToForeground();
    auto module = sdktest::probe(h);
    app->transitionToBackground();
    app->transitionToForeground();
    EXPECT_EQ(module->backgrounds, 1);
    EXPECT_EQ(module->foregrounds, 1);
}

// As the reports show, the requester's initial status 2 reads as undetermined. Asking sets status
// 1 (granted), and a second ask resolves without calling requestPermissions again. A type with no
// registered requester is rejected with E_PERMISSIONS_UNKNOWN.
TEST_F(SdkModuleTest, PermissionsAreAskedAndReadThroughRequesters) {
    auto reports = run(std::string(kCatch) + R"JS(
        (async () => {
          await attempt(() => P.getPermission());
          await attempt(() => P.askPermission());
          await attempt(() => P.askPermission());
          await attempt(() => P.getUnknownPermission());
          done();
        })();
    )JS");
    // expires is never and scope is test in every response; scope comes from the requester's
    // getPermissions dictionary.
    auto response = [](const char* status, bool granted, bool canAskAgain) {
        return Value(Dictionary{{"status", status},
                                {"granted", granted},
                                {"canAskAgain", canAskAgain},
                                {"expires", "never"},
                                {"scope", "test"}});
    };
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0], response("undetermined", false, true));
    EXPECT_EQ(reports[1], response("granted", true, true));
    EXPECT_EQ(reports[2], response("granted", true, true));
    EXPECT_EQ(sdktest::probe(h)->requester->requests, 1);  // a granted permission is not asked again
    EXPECT_EQ(reports[3], error("E_PERMISSIONS_UNKNOWN", "Unrecognized permission requester"));

    // With status set to 0, the direct C++ read below reports denied and that the user cannot be
    // asked again.
    sdktest::probe(h)->requester->status = 0;
    sdk::Permissions& permissions = *h.factory->appContext()->permissions();
    Value denied;
    // Called straight from C++ with an empty rejecter; only the resolve path is expected here.
    permissions.getPermission<sdktest::TestRequester>([&](const Value& v) { denied = v; }, {});
    EXPECT_EQ(denied, response("denied", false, false));
}

TEST_F(SdkModuleTest, MissingModulesAreReported) {
    auto reports = run(std::string(kCatch) + R"JS(
        (async () => {
          await attempt(() => requireNativeModule('Nope'));
          done();
        })();
    )JS");
    EXPECT_EQ(reports, std::vector<Value>{error("ERR_MODULE_NOT_FOUND", "Cannot find native module 'Nope'")});
}

// An asynchronous call still queued when the application tears down does not
// run on the module that went (it used to, on freed memory).
TEST_F(SdkModuleTest, CallsQueuedAtTeardownDoNotReachTheModuleThatWent) {
    // P.hold occupies the module's queue, so P.touch is queued behind it. Waiting on holding
    // ensures hold is running before the factory is reset.
    run("done();");
    std::weak_ptr<sdktest::ProbeModule> module = sdktest::probe(h);
    ASSERT_FALSE(module.expired());
    const int before = sdktest::ProbeModule::touches.load();
    auto host = h.factory->hostInstance();
    // runAndWait returns only after both calls have been made on the JS thread, so touch is
    // already queued.
    host->jsThread()->runAndWait([host] { host->runtime()->evaluate("P.hold(); P.touch();", "calls.js"); });
    sdktest::ProbeModule::holding.waitFor(1);

    // Resetting the factory tears the application down while the module's queue is still blocked
    // by hold.
    h.factory.reset();
    // Opening the gate lets hold finish, and the queued touch would run next if it still reached
    // the module.
    sdktest::ProbeModule::gate.open();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!module.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // The module must be freed within 20 seconds; the queues are drained below before touches is
    // read.
    ASSERT_TRUE(module.expired());
    foundation::drainAllQueues();
    // An unchanged touches count shows that the queued call never reached the module.
    EXPECT_EQ(sdktest::ProbeModule::touches.load(), before);
}

}  // namespace
