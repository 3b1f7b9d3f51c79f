// Test support for bundle-driven host and SDK tests: writes a bundle, starts
// a host factory on it under virtual time, and offers a test module that
// records what JavaScript reports.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/Directories.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "host/EventEmitter.h"
#include "host/HostFactory.h"
#include "host/JsRuntime.h"
#include "host/ModuleTable.h"

#include "tests/host/RecordListSupport.h"
#include "tests/support/ValuePrinting.h"

namespace hosttest {

// Writes source to a fresh file and answers its path.
inline std::filesystem::path writeBundle(std::string_view source, const std::string& name = "main.jsbundle") {
    static std::atomic<int> counter{0};
    auto dir = foundation::temporaryDirectory() /
               ("corvessa-bundle-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    auto path = dir / name;
    std::ofstream(path, std::ios::binary) << source;
    return path;
}

class TestDependencyProvider final : public host::DependencyProvider {
public:
    host::ModuleProviderTable providers;
    std::vector<std::string> mainQueueModules;

    const std::vector<std::string>& URLRequestHandlerClassNames() override { return none_; }
    const std::vector<std::string>& imageDataDecoderClassNames() override { return none_; }
    const std::vector<std::string>& imageURLLoaderClassNames() override { return none_; }
    std::vector<std::string> unstableModulesRequiringMainQueueSetup() override { return mainQueueModules; }
    const host::ComponentClassTable& thirdPartyComponents() override { return components_; }
    const host::ModuleProviderTable& moduleProviders() override { return providers; }

private:
    std::vector<std::string> none_;
    host::ComponentClassTable components_;
};

template <typename Base>
class TestFactoryDelegate final : public Base {
public:
    std::optional<foundation::URL> url;
    std::optional<foundation::URL> bundleURL() override { return url; }
};

// Records values JavaScript hands over with report(value), synchronously.
class Recorder {
public:
    void add(const foundation::Value& v) {
        std::lock_guard lock(mutex_);
        values_.push_back(v);
    }
    std::vector<foundation::Value> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        values_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<foundation::Value> values_;
};

// A bundle whose application "main" runs body.
inline std::string mainApp(std::string_view body) {
    return "AppRegistry.registerRunnable('main', () => {\n" + std::string(body) + "\n});\n";
}

// Starts a factory (host or SDK) on a bundle; the test thread is the main
// thread and time is virtual.
template <typename Factory, typename DelegateBase>
class Harness {
public:
    foundation::VirtualTime time;
    foundation::LogCapture logs;
    std::shared_ptr<TestDependencyProvider> dependencies = std::make_shared<TestDependencyProvider>();
    std::shared_ptr<TestFactoryDelegate<DelegateBase>> delegate = std::make_shared<TestFactoryDelegate<DelegateBase>>();
    std::shared_ptr<platform::UIWindow> window =
        std::make_shared<platform::UIWindow>(platform::CGRect{{0, 0}, {390, 844}});
    std::unique_ptr<Factory> factory;
    std::vector<int> exits;

    Harness() { delegate->setDependencyProvider(dependencies); }
    ~Harness() { factory.reset(); }

    // Starts the host on source (no bundle at all when source is null) and
    // waits until every queue is idle.
    void start(const char* source, platform::LaunchOptions options = std::nullopt,
               const foundation::Dictionary& initialProperties = {}, const std::string& moduleName = "main") {
        if (source) delegate->url = foundation::URL::fileURL(writeBundle(source));
        factory = std::make_unique<Factory>(delegate);
        factory->setExitHandler([this](int code) {
            std::lock_guard lock(exitMutex_);
            exits.push_back(code);
        });
        factory->start(moduleName, window, initialProperties, options);
        time.drain();
    }

    // Evaluates more JavaScript in the running host and drains.
    void evaluate(const std::string& source) {
        auto host = factory->hostInstance();
        host->jsThread()->async([host, source] {
            if (host->runtime()) host->runtime()->evaluate(source, "test-input.js");
        });
        time.drain();
    }

    std::optional<int> exitCode() const { return factory->hostInstance()->exitCode(); }

    // The log lines on the system channel of a category, joined.
    std::string logText(std::string_view category = "") const {
        std::string text;
        for (const auto& line : logs.lines())
            if (category.empty() || line.category == category) text += line.text + "\n";
        return text;
    }

private:
    std::mutex exitMutex_;
};

// A host module for tests. JavaScript name: as bound ("Test" usually).
//   echo(any) -> promise of the argument       fail(code, message) -> rejection
//   add(number, number) -> sum (object)        report(any): records (object)
//   whereAmI() -> promise of the queue label   maybe(optional number) -> promise
//   kinds(bool, string, array, object) -> promise of the four values
//   explode() -> promise; the native side throws
//   addListener / removeListeners              getConstants() -> {VERSION: 3}
// An array argument read as a list of records, given on as the generic
// conversion would give it.
inline foundation::Value readRecords(host::JsRuntime& runtime, JSObjectRef array, host::ValueConversion& conversion) {
    RecordsAsValues sink;
    host::readRecordList(runtime, array, conversion, sink);
    return foundation::Value(std::move(sink.list));
}

class TestModule : public host::EventEmitter, public host::ModuleProvider {
public:
    explicit TestModule(foundation::DispatchQueuePtr queue = nullptr) : queue_(std::move(queue)) {}

    Recorder reports;
    Recorder received;  // arguments of echo as native code saw them

    foundation::DispatchQueuePtr preferredMethodQueue() const override { return queue_; }
    std::vector<std::string> supportedEvents() const override { return {"tick", "other"}; }
    foundation::Dictionary constantsToExport() override { return {{"VERSION", 3}}; }

    std::shared_ptr<host::ModuleBinding> getModuleBinding(const host::ModuleBindingParams& params) override {
        return std::make_shared<Binding>(params);
    }

private:
    class Binding final : public host::ModuleBinding {
    public:
        explicit Binding(const host::ModuleBindingParams& p) : ModuleBinding(p) {
            using host::MethodCall;
            using host::MethodKind;
            using V = foundation::Value;
            namespace arg = host::arg;
            registerMethodOf<TestModule>("echo", {arg::any}, MethodKind::Promise,
                                         [](TestModule& m, const MethodCall& c) {
                                             m.received.add(c.arg(0));
                                             c.resolve(c.arg(0));
                                             return V();
                                         });
            registerMethodOf<TestModule>("fail", {arg::string, arg::string}, MethodKind::Promise,
                                         [](TestModule&, const MethodCall& c) {
                                             c.reject(*c.arg(0).asString(), *c.arg(1).asString(), {});
                                             return V();
                                         });
            registerMethodOf<TestModule>(
                "add", {arg::number, arg::number}, MethodKind::Object,
                [](TestModule&, const MethodCall& c) { return V(*c.arg(0).asDouble() + *c.arg(1).asDouble()); });
            registerMethodOf<TestModule>("report", {arg::any}, MethodKind::Object,
                                         [](TestModule& m, const MethodCall& c) {
                                             m.reports.add(c.arg(0));
                                             return V();
                                         });
            registerMethodOf<TestModule>("whereAmI", {}, MethodKind::Promise, [](TestModule& m, const MethodCall& c) {
                auto* q = foundation::DispatchQueue::current();
                c.resolve(V(q ? q->label() : std::string("none")));
                return V();
            });
            registerMethodOf<TestModule>("maybe", {arg::optionalNumber}, MethodKind::Promise,
                                         [](TestModule&, const MethodCall& c) {
                                             c.resolve(c.arg(0).isNull() ? V("none") : c.arg(0));
                                             return V();
                                         });
            registerMethodOf<TestModule>("kinds", {arg::boolean, arg::string, arg::array, arg::dictionary},
                                         MethodKind::Promise, [](TestModule&, const MethodCall& c) {
                                             c.resolve(V(c.args));
                                             return V();
                                         });
            registerMethodOf<TestModule>("records", {host::ArgSpec{host::ArgType::Array, false, &readRecords}},
                                         MethodKind::Promise, [](TestModule&, const MethodCall& c) {
                                             c.resolve(c.arg(0));
                                             return V();
                                         });
            registerMethodOf<TestModule>("explode", {}, MethodKind::Promise, [](TestModule&, const MethodCall&) -> V {
                throw std::runtime_error("native failure");
            });
            registerMethodOf<TestModule>("addListener", {arg::string}, MethodKind::Void,
                                         [](TestModule& m, const MethodCall& c) {
                                             m.addListener(*c.arg(0).asString());
                                             return V();
                                         });
            registerMethodOf<TestModule>("removeListeners", {arg::number}, MethodKind::Void,
                                         [](TestModule& m, const MethodCall& c) {
                                             m.removeListeners(*c.arg(0).numberAsDouble());
                                             return V();
                                         });
            registerMethodOf<TestModule>("getConstants", {}, MethodKind::Object,
                                         [](TestModule& m, const MethodCall&) { return V(m.constantsToExport()); });
        }
    };

    foundation::DispatchQueuePtr queue_;
};

using HostHarness = Harness<host::HostFactory, host::DefaultHostFactoryDelegate>;

}  // namespace hosttest
