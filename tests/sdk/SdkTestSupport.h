// Test support for the module SDK: a probe module with functions, a record,
// an enumeration, a shared-object class and a permission requester, and
// the application's module registry for the test executable.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <thread>

#include "foundation/Dispatch.h"
#include "sdk/AppContext.h"
#include "sdk/ArrayBuffer.h"
#include "sdk/HostFactory.h"
#include "sdk/Module.h"
#include "sdk/ModuleRegistryBase.h"
#include "sdk/Record.h"
#include "tests/foundation/ThreadTestSupport.h"
#include "tests/host/HostTestSupport.h"

namespace sdktest {

// The test enumeration, whose names are given by the EnumCases specialization below.
enum class Mode { slow, fast };

}  // namespace sdktest

// The table's order is the order allCases returns. Its strings are the exact, case-sensitive names
// used for conversion in both directions.
template <>
struct sdk::EnumCases<sdktest::Mode> {
    static constexpr std::array cases{std::pair{sdktest::Mode::slow, std::string_view("slow")},
                                      std::pair{sdktest::Mode::fast, std::string_view("fast")}};
};

namespace sdktest {

// The member defaults are what absent keys leave in place. fields() pairs each key with its member
// for conversion both to and from dictionaries.
struct Options : sdk::Record {
    double rate = 1.5;
    int64_t count = 2;
    std::optional<std::string> label;
    Mode mode = Mode::slow;
    // As the tests show, an absent key keeps false while an explicit null clears it.
    std::optional<bool> live = false;
    std::vector<std::string> tags;
    // The string form is parsed as a URL, and a plain path becomes a file URL; text that does not
    // parse fails the conversion.
    std::optional<foundation::URL> uri;

    static auto fields() {
        return std::tuple{sdk::field("rate", &Options::rate),   sdk::field("count", &Options::count),
                          sdk::field("label", &Options::label), sdk::field("mode", &Options::mode),
                          sdk::field("live", &Options::live),   sdk::field("tags", &Options::tags),
                          sdk::field("uri", &Options::uri)};
    }
};

struct ProbeException : sdk::GenericException<std::string> {
    // The class name "ProbeException" gives the error code ERR_PROBE, the detail becomes param,
    // and the reason carries the "Probe failed: " prefix.
    explicit ProbeException(std::string detail)
        : GenericException("ProbeException", detail, "Probe failed: " + detail) {}
};

// value is atomic because it is read and changed from the module's queue and from the separate
// thread used by announceFromThread. The static counters are shared by all instances and are reset
// by the tests that read them.
class Counter : public sdk::SharedObject {
public:
    explicit Counter(int64_t start) : value(start) {}
    ~Counter() override { ++destroyed; }
    // Counts release hooks; the tests expect one per object, even when release is called twice.
    void sharedObjectWillRelease() override { ++released; }

    std::atomic<int64_t> value;
    static inline std::atomic<int> released{0};
    static inline std::atomic<int> destroyed{0};
};

// A label wrapped as a shared reference.
class Label : public sdk::SharedReference<std::string> {
public:
    using SharedReference::SharedReference;
};

class TestRequester : public sdk::PermissionsRequester {
public:
    // The initial status 2 reads as undetermined in the tests.
    std::atomic<int> status{2};
    std::atomic<int> requests{0};
    foundation::Dictionary getPermissions() override { return {{"status", status.load()}, {"scope", "test"}}; }
    // Records the request, sets status 1 and resolves with the updated permissions; the rejecter
    // is left unused.
    void requestPermissions(host::PromiseResolveBlock resolve, host::PromiseRejectBlock) override {
        ++requests;
        status = 1;
        resolve(foundation::Value(getPermissions()));
    }
};

class ProbeModule : public sdk::Module {
public:
    using Module::Module;

    // Collects the values sent to "report", in the order they arrive.
    hosttest::Recorder reports;
    std::atomic<int> created{0}, destroyed{0}, backgrounds{0}, foregrounds{0};
    std::shared_ptr<TestRequester> requester = std::make_shared<TestRequester>();
    // Holding the last made counter keeps it alive, so sameCounter returns the same pointer and
    // JavaScript sees the same object.
    std::shared_ptr<Counter> lastCounter;
    // Static so that the teardown test can still read it after the module itself has been freed.
    static inline std::atomic<int> touches{0};
    // gate releases hold, and holding counts the hold calls that have started running.
    static inline foundation::testing::Gate gate;
    static inline foundation::testing::Counter holding;
    // Opened from JavaScript: holds the queue while a script does its part.
    static inline foundation::testing::Gate scriptGate;

    sdk::ModuleDefinition definition() override {
        using foundation::Value;
        sdk::ModuleDefinition d;
        d.name("Probe");
        d.constants({{"PI", 3.14}});
        d.events({"ping"});
        // Registers the requester with the app context's permissions when the module is created;
        // with no context, nothing is registered.
        d.onCreate([this] {
            ++created;
            if (auto context = appContext()) context->permissions()->registerRequesters({requester});
        });
        d.onDestroy([this] { ++destroyed; });
        d.onAppEntersBackground([this] { ++backgrounds; });
        d.onAppEntersForeground([this] { ++foregrounds; });

        d.function("report", [this](Value v) { reports.add(v); });
        d.function("add", [](double a, double b) { return a + b; });
        d.function("greet", [](std::string name, std::optional<std::string> greeting) {
            return greeting.value_or("Hello") + ", " + name;
        });
        d.function("options", [](Options o) { return o; });
        // The declared int return type is never produced, because the body always throws.
        d.function("fail", [](std::string detail) -> int { throw ProbeException(detail); });
        d.function("bytes", [](sdk::ArrayBuffer b) {
            foundation::Data reversed(b.bytes().rbegin(), b.bytes().rend());
            return sdk::ArrayBuffer(std::move(reversed));
        });
        d.asyncFunction("addAsync", [](double a, double b) { return a + b; });
        d.asyncFunction("failAsync", [](std::string detail) -> int { throw ProbeException(detail); });
        d.asyncFunction("crashAsync", []() -> int { throw std::runtime_error("plain failure"); });
        // The Promise parameter settles the call, so the lambda returns nothing.
        d.asyncFunction("settle", [](bool ok, sdk::Promise p) {
            if (ok) p.resolve("yes");
            else p.reject("E_NO", "no");
        });
        // Holds the module's queue until the test opens the gate.
        d.asyncFunction("hold", [] {
            // Counted before waiting, so the test knows the queue is occupied.
            holding.add();
            gate.wait();
        });
        d.asyncFunction("holdForScript", [] { scriptGate.wait(); });
        // A synchronous function, so it can open the gate while the module's queue is blocked.
        d.function("openForScript", [] { scriptGate.open(); });
        // Counts the calls that reach the module: one run after the module went would count too.
        d.asyncFunction("touch", [] { ++touches; });
        d.asyncFunction("whereAmI", [] {
            auto* q = foundation::DispatchQueue::current();
            return q ? q->label() : std::string("none");
        });
        d.function("ping", [this](std::string text) {
            sendEvent("ping", foundation::Dictionary{{"text", text}});
            // An event not listed in events(); the tests expect it to be logged and not delivered.
            sendEvent("undeclared", Value());
        });
        d.asyncFunction("askPermission", [this](sdk::Promise p) {
            appContext()->permissions()->askForPermission<TestRequester>(p.resolver(), p.rejecter());
        });
        d.asyncFunction("getPermission", [this](sdk::Promise p) {
            appContext()->permissions()->getPermission<TestRequester>(p.resolver(), p.rejecter());
        });
        d.asyncFunction("getUnknownPermission", [this](sdk::Promise p) {
            // No requester is registered under ProbeModule, so this call is rejected with
            // E_PERMISSIONS_UNKNOWN.
            appContext()->permissions()->getPermission<ProbeModule>(p.resolver(), p.rejecter());
        });
        d.function("makeCounter", [this](int64_t start) {
            lastCounter = std::make_shared<Counter>(start);
            return lastCounter;
        });
        d.function("sameCounter", [this] { return lastCounter; });
        d.function("label",
                   [](std::string text) { return std::make_shared<Label>(std::make_shared<std::string>(text)); });
        d.function("labelText", [](std::shared_ptr<Label> label) { return *label->ref(); });
        // A shared object handed in as an argument, beside any other value.
        d.function("counterValue", [](std::shared_ptr<Counter> c, Value) { return c->value.load(); });
        d.asyncFunction("counterValueLater", [](std::vector<std::shared_ptr<Counter>> counters) {
            int64_t sum = 0;
            for (const auto& c : counters) sum += c->value.load();
            return sum;
        });

        d.classDefinition<Counter>("Counter", [](sdk::ClassDefinition<Counter>& cls) {
            // With no argument, the counter starts at 0.
            cls.constructor([](std::optional<int64_t> start) { return std::make_shared<Counter>(start.value_or(0)); });
            cls.property(
                "value", [](Counter& c) { return c.value.load(); }, [](Counter& c, int64_t v) { c.value = v; });
            cls.property("doubled", [](Counter& c) { return c.value.load() * 2; });
            // Returns the value after the atomic add.
            cls.function("increment", [](Counter& c, std::optional<int64_t> by) { return c.value += by.value_or(1); });
            cls.function("incrementEach", [](Counter& c, std::vector<int64_t> amounts) {
                for (int64_t by : amounts) c.value += by;
                return c.value.load();
            });
            // Taking a shared_ptr keeps the counter alive while the call waits on the queue.
            cls.asyncFunction("incrementLater", [](std::shared_ptr<Counter> c) { return c->value += 1; });
            cls.function("announce", [](Counter& c, std::string event) {
                c.emit(event, foundation::Dictionary{{"value", c.value.load()}});
            });
            cls.function("announceFromThread", [](std::shared_ptr<Counter> c) {
                // join makes the call return only after the emit from the other thread has
                // finished.
                std::thread([c] { c->emit("tick", foundation::Value(c->value.load())); }).join();
            });
        });
        return d;
    }
};

// The module registry of the test executable (the runtime class the SDK
// looks for), with lists the tests set.
struct TestModulesProvider : sdk::ModuleRegistryBase {
    // ProbeModule is registered under the class name "ProbeModule" and no second name.
    static inline std::vector<std::pair<sdk::ModuleClass, std::optional<std::string>>> modules{
        {sdk::moduleClass<ProbeModule>("ProbeModule"), std::nullopt}};
    static inline std::vector<sdk::AppDelegateSubscriberClass> subscribers;
    static inline std::vector<std::pair<std::string, sdk::HostDelegateHandlerClass>> handlers;

    std::vector<std::pair<sdk::ModuleClass, std::optional<std::string>>> getModuleClasses() override { return modules; }
    std::vector<sdk::AppDelegateSubscriberClass> getAppDelegateSubscribers() override { return subscribers; }
    std::vector<std::pair<std::string, sdk::HostDelegateHandlerClass>> getHostDelegateHandlers() override {
        return handlers;
    }
    sdk::AppCodeSignEntitlements getAppCodeSignEntitlements() override {
        // An empty JSON object gives the test executable no entitlements.
        return sdk::AppCodeSignEntitlements::fromJSON("{}");
    }
};

using SdkHarness = hosttest::Harness<sdk::HostFactory, sdk::HostFactoryDelegate>;

inline std::shared_ptr<ProbeModule> probe(const SdkHarness& h) {
    auto context = h.factory->appContext();
    // nullptr once the app context is gone, otherwise the module registered as "Probe".
    return context ? std::dynamic_pointer_cast<ProbeModule>(context->module("Probe")) : nullptr;
}

}  // namespace sdktest
