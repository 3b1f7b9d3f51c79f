// Shared set-up of the host benchmarks: a running host with a small module
// whose calls JavaScript can batch, and the bare JavaScriptCore call that
// each benchmark is set beside.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <unistd.h>

#include "host/EventEmitter.h"
#include "host/HostInstance.h"
#include "host/ModuleTable.h"
#include "tests/queueplayer/HostStubs.h"

namespace hostbench {

// echo(any) -> promise; done(): wakes the benchmark thread; tick events.
class BenchModule final : public host::EventEmitter, public host::ModuleProvider {
public:
    std::vector<std::string> supportedEvents() const override { return {"tick"}; }

    void signal() {
        std::lock_guard lock(mutex_);
        ++generation_;
        cv_.notify_all();
    }
    // Runs trigger and waits for the next done().
    template <typename F>
    void runAndWait(F trigger) {
        std::unique_lock lock(mutex_);
        uint64_t target = generation_ + 1;
        lock.unlock();
        trigger();
        lock.lock();
        cv_.wait(lock, [&] { return generation_ >= target; });
    }

    std::shared_ptr<host::ModuleBinding> getModuleBinding(const host::ModuleBindingParams& params) override {
        struct Binding final : host::ModuleBinding {
            explicit Binding(const host::ModuleBindingParams& p) : ModuleBinding(p) {
                using host::MethodCall;
                using host::MethodKind;
                registerMethodOf<BenchModule>("echo", {host::arg::any}, MethodKind::Promise,
                                              [](BenchModule&, const MethodCall& c) {
                                                  c.resolve(c.arg(0));
                                                  return foundation::Value();
                                              });
                registerMethodOf<BenchModule>("done", {}, MethodKind::Object, [](BenchModule& m, const MethodCall&) {
                    m.signal();
                    return foundation::Value();
                });
                registerMethodOf<BenchModule>("addListener", {host::arg::string}, MethodKind::Void,
                                              [](BenchModule& m, const MethodCall& c) {
                                                  m.addListener(*c.arg(0).asString());
                                                  return foundation::Value();
                                              });
                registerMethodOf<BenchModule>("removeListeners", {host::arg::number}, MethodKind::Void,
                                              [](BenchModule& m, const MethodCall& c) {
                                                  m.removeListeners(*c.arg(0).numberAsDouble());
                                                  return foundation::Value();
                                              });
            }
        };
        return std::make_shared<Binding>(params);
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t generation_ = 0;
};

inline constexpr int kBatch = 100;

// The bare JavaScriptCore call: JavaScript calling a native callback kBatch
// times, started and ended like the measured batches.
inline constexpr const char* kBareSource =
    "globalThis.bare_run = (n) => { for (let i = 0; i < n; ++i) bare(i); Bench.done(); };\n";

// The bare native callback: does nothing.
inline JSValueRef bareCallback(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return JSValueMakeUndefined(ctx);
}

// A host running source (which may use `Bench`, `bare` and `bare_run`),
// started and ready when the constructor returns.
class RunningHost {
public:
    explicit RunningHost(const std::string& source) {
        auto dir = std::filesystem::temp_directory_path() / ("corvessa-host-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "main.jsbundle") << "const Bench = NativeModules.Bench;\n" << kBareSource << source;
        host::HostInstance::Config config;
        config.bundleURL = foundation::URL::fileURL(dir / "main.jsbundle");
        auto dependencies = std::make_shared<queueplayer::testsupport::ModulesOnlyDependencies>();
        dependencies->providers["Bench"] = module;
        config.dependencyProvider = std::move(dependencies);
        config.exitHandler = [](int) {};
        config.onRuntimeStarted = [](host::HostInstance&, host::JsRuntime& runtime) {
            // The bare JavaScriptCore function, without the host's wrapping.
            host::JsString name("bare");
            JSObjectSetProperty(runtime.context(), runtime.global(), name,
                                JSObjectMakeFunctionWithCallback(runtime.context(), name, bareCallback), 0, nullptr);
        };
        host = host::HostInstance::create(std::move(config));
        host->jsThread()->runAndWait([] {});
    }
    ~RunningHost() { host->invalidate(); }

    // Evaluates a call on the JavaScript thread and waits for Bench.done().
    void call(const std::string& expression) {
        module->runAndWait([&] {
            host->jsThread()->async([h = host, expression] { h->runtime()->evaluate(expression, "bench.js"); });
        });
    }

    std::shared_ptr<BenchModule> module = std::make_shared<BenchModule>();
    std::shared_ptr<host::HostInstance> host;
};

// Times one batch.
template <typename F>
double secondsOf(F batch) {
    auto start = std::chrono::steady_clock::now();
    batch();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a measured batch and a bare batch per iteration, alternating so that
// both see the same machine. The iteration time is the measured batch's;
// the counters give both per-call times and ratio = bare / measured (1.0:
// as fast as the bare call).
template <typename F>
void runBesideBare(benchmark::State& state, RunningHost& h, F measuredBatch) {
    double measured = 0, bare = 0;
    const std::string bareCall = "bare_run(" + std::to_string(kBatch) + ")";
    for (auto _ : state) {
        double m = secondsOf(measuredBatch);
        bare += secondsOf([&] { h.call(bareCall); });
        measured += m;
        state.SetIterationTime(m);
    }
    const double calls = double(state.iterations()) * kBatch;
    state.SetItemsProcessed(int64_t(calls));
    state.counters["us_per_call"] = measured / calls * 1e6;
    state.counters["bare_us_per_call"] = bare / calls * 1e6;
    state.counters["ratio"] = measured > 0 ? bare / measured : 0;
}

}  // namespace hostbench
