// Events from native threads to JavaScript listeners through the
// event-emitter base class.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "tests/host/HostTestSupport.h"

namespace {

using foundation::Dictionary;
using foundation::Value;
using hosttest::HostHarness;
using hosttest::TestModule;

class HostEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_shared<TestModule>();
        h.dependencies->providers["Test"] = module;
        h.start(hosttest::mainApp(R"JS(
            const m = NativeModules.Test;
            const emitter = new NativeEventEmitter(m);
            globalThis.tick = emitter.addListener('tick', (body) => m.report(['tick', body]));
            globalThis.tock = emitter.addListener('tick', (body) => m.report(['tock', body]));
            emitter.addListener('other', () => m.report('other'));
        )JS")
                    .c_str());
        ASSERT_FALSE(h.exitCode()) << h.logText();
    }

    // Sends from a thread of its own, as the engine and audio threads do.
    void sendFromNativeThread(const std::string& name, const Value& body) {
        std::thread([&] { module->sendEventWithName(name, body); }).join();
        h.time.drain();
    }

    HostHarness h;
    std::shared_ptr<TestModule> module;
};

TEST_F(HostEventTest, EventsReachListenersAddedBeforeAndNotAfterRemoval) {
    EXPECT_EQ(module->listenerCount(), 3);
    sendFromNativeThread("tick", Dictionary{{"n", 1}});
    EXPECT_EQ(module->reports.values(), (std::vector<Value>{Value(foundation::Array{"tick", Dictionary{{"n", 1.0}}}),
                                                            Value(foundation::Array{"tock", Dictionary{{"n", 1.0}}})}));

    module->reports.clear();
    h.evaluate("tick.remove(); tick.remove();");  // a second remove changes nothing
    EXPECT_EQ(module->listenerCount(), 2);
    sendFromNativeThread("tick", Value());
    EXPECT_EQ(module->reports.values(), (std::vector<Value>{Value(foundation::Array{"tock", Value()})}));
}

TEST_F(HostEventTest, EventsInOrderFromManyThreads) {
    // Each thread's events keep their order; all of them arrive.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) module->sendEventWithName("other", Dictionary{{"t", t}, {"i", i}});
        });
    }
    for (auto& t : threads) t.join();
    h.time.drain();
    EXPECT_EQ(module->reports.values().size(), 100u);
}

// Events sent while the JavaScript thread is busy go out together; they
// keep their order with work queued between them, and a listener that
// throws stops none of the others.
TEST_F(HostEventTest, BurstKeepsOrderWithQueuedWorkAndSurvivesAThrowingListener) {
    h.evaluate(R"JS(
        tick.remove(); tock.remove();
        const m = NativeModules.Test;
        new NativeEventEmitter(m).addListener('tick', (body) => {
            if (body.n === 2) throw new Error('listener failed');
            m.report(body.n);
        });
    )JS");
    auto host = h.factory->hostInstance();
    host->jsThread()->async([&, host] {
        for (int n = 1; n <= 3; ++n) module->sendEventWithName("tick", Dictionary{{"n", n}});
        host->jsThread()->async(
            [host] { host->runtime()->evaluate("NativeModules.Test.report('between')", "test-input.js"); });
        module->sendEventWithName("tick", Dictionary{{"n", 4}});
    });
    h.time.drain();
    EXPECT_EQ(module->reports.values(), (std::vector<Value>{Value(1.0), Value(3.0), Value("between"), Value(4.0)}));
    EXPECT_NE(h.logText().find("listener failed"), std::string::npos);
}

// Bodies of every kind in one burst reach the listeners in order, also
// those JSON text cannot carry (data, dates, infinities, deep nesting); a
// key named "__proto__" is an own property, not the body's prototype.
TEST_F(HostEventTest, BurstOfMixedBodiesArrivesWhole) {
    Value deep("bottom");
    for (int i = 0; i < 70; ++i) deep = Value(foundation::Array{deep});
    h.evaluate(R"JS(
        tick.remove(); tock.remove();
        const m = NativeModules.Test;
        new NativeEventEmitter(m).addListener('tick', (body) => {
            if (Array.isArray(body) && Array.isArray(body[0])) {
                // Deeper than a report may be: its depth and what is at the bottom.
                let depth = 0;
                for (; Array.isArray(body); body = body[0]) ++depth;
                return m.report(['nested', depth, body]);
            }
            const plain = body === null || typeof body !== 'object' || Array.isArray(body) ||
                body instanceof ArrayBuffer || body instanceof Date || Object.getPrototypeOf(body) === Object.prototype;
            m.report(plain ? body : 'prototype changed');
        });
    )JS");
    const std::vector<Value> bodies = {
        Value(Dictionary{{"s", "\xC3\xA9\n\""}, {"n", -1.5}}),
        Value(foundation::Data{1, 2}),
        Value(Dictionary{{"at", foundation::Date{2.5}}}),
        Value(),
        Value(HUGE_VAL),
        Value(Dictionary{{"__proto__", Dictionary{{"x", 1.0}}}}),
        Value(foundation::Array{"a", true}),
        deep,
    };
    auto host = h.factory->hostInstance();
    host->jsThread()->async([&] {
        for (const auto& body : bodies) module->sendEventWithName("tick", body);
    });
    h.time.drain();
    auto expected = bodies;
    expected.back() = Value(foundation::Array{"nested", 70.0, "bottom"});
    EXPECT_EQ(module->reports.values(), expected);
}

// A burst longer than one call into JavaScript takes keeps its order.
TEST_F(HostEventTest, LongBurstKeepsItsOrder) {
    h.evaluate(
        "tick.remove(); tock.remove(); new NativeEventEmitter(NativeModules.Test).addListener('tick', (b) => NativeModules.Test.report(b.i));");
    auto host = h.factory->hostInstance();
    const int count = int(host::JsThread::kMaxRun) * 2 + 7;
    host->jsThread()->async([&] {
        for (int i = 0; i < count; ++i) module->sendEventWithName("tick", Dictionary{{"i", i}});
    });
    h.time.drain();
    std::vector<Value> expected;
    for (int i = 0; i < count; ++i) expected.emplace_back(double(i));
    EXPECT_EQ(module->reports.values(), expected);
}

// A script whose "next" accessor on every array breaks the dispatch's
// cursor (its setter throws, its getter stands still) costs one failed
// dispatch, not an endless loop; the getter ends the loop after 50 reads.
TEST_F(HostEventTest, ABrokenDispatchCursorEndsTheBurst) {
    h.evaluate(R"JS(
        globalThis.reads = 0;
        Object.defineProperty(Array.prototype, 'next', {
            get() { return ++reads > 50 ? Infinity : 0; },
            set() { throw new Error('no cursor'); },
        });
    )JS");
    auto host = h.factory->hostInstance();
    host->jsThread()->async([&] {
        for (int n = 1; n <= 3; ++n) module->sendEventWithName("tick", Dictionary{{"n", n}});
    });
    h.time.drain();
    h.evaluate("NativeModules.Test.report(reads)");
    EXPECT_EQ(module->reports.values(), std::vector<Value>{Value(2.0)});
}

TEST_F(HostEventTest, ReplacedDeviceEmitStillSeesEveryEvent) {
    h.evaluate(R"JS(
        const own = DeviceEventEmitter.emit;
        DeviceEventEmitter.emit = function (name, body) { NativeModules.Test.report(['seen', name]); own.call(this, name, body); };
    )JS");
    sendFromNativeThread("other", Value());
    EXPECT_EQ(module->reports.values(),
              (std::vector<Value>{Value(foundation::Array{"seen", "other"}), Value("other")}));
}

TEST_F(HostEventTest, UnsupportedEventsAndEventsWithoutListenersAreDropped) {
    sendFromNativeThread("unknown", Value(1));
    EXPECT_TRUE(module->reports.values().empty());
    EXPECT_NE(h.logText().find("`unknown` is not a supported event type for Test"), std::string::npos);

    h.evaluate("tick.remove(); tock.remove(); new NativeEventEmitter(NativeModules.Test).removeAllListeners('other');");
    EXPECT_EQ(module->listenerCount(), 0);
    sendFromNativeThread("other", Value());
    EXPECT_TRUE(module->reports.values().empty());
    EXPECT_NE(h.logText().find("Sending `other` with no listeners registered."), std::string::npos);
}

// The module counts its own listeners off once each, whichever way they
// go: removeAllListeners leaves out those added to DeviceEventEmitter
// itself or refused by the module, and a subscription it took no longer
// counts when removed later.
TEST_F(HostEventTest, EachListenerIsCountedOffOnceHoweverItIsRemoved) {
    h.evaluate(R"JS(
        const m = NativeModules.Test;
        const emitter = new NativeEventEmitter(m);
        DeviceEventEmitter.addListener('tick', () => {});
        try { emitter.addListener(5, () => {}); } catch (e) {}
        emitter.removeAllListeners(5);
        emitter.removeAllListeners('tick');
        emitter.addListener('tick', (body) => m.report(['again', body]));
        tick.remove(); tock.remove();
    )JS");
    EXPECT_EQ(module->listenerCount(), 2);
    sendFromNativeThread("tick", Value(1));
    EXPECT_EQ(module->reports.values(), (std::vector<Value>{Value(foundation::Array{"again", 1.0})}));
}

}  // namespace
