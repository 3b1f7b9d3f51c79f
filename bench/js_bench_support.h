// Shared set-up of the benchmarks that drive a module from a running
// host's JavaScript: the bundle answers through a bench module's
// "done(value)", which sets an Answer; run() evaluates a body on the
// JavaScript thread and waits for that answer on the main loop; memory
// readings for per-track figures; and the benchmarks' main().
#pragma once

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/Value.h"
#include "host/HostInstance.h"
#include "host/JsRuntime.h"
#include "host/JsThread.h"
#include "platform/app/UIWindow.h"
#include "tests/host/HostTestSupport.h"

namespace jsbench {

// The value the bundle last passed to done().
class Answer {
public:
    void expect() {
        std::lock_guard lock(mutex_);
        value_.reset();
    }
    void set(foundation::Value value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    // Runs the main loop until done() was called; "timed out" after two minutes.
    foundation::Value wait() {
        foundation::MainLoop::runUntil(
            [this] {
                std::lock_guard lock(mutex_);
                return value_.has_value();
            },
            std::chrono::seconds(120));
        std::lock_guard lock(mutex_);
        return value_.value_or(foundation::Value("timed out"));
    }

private:
    std::mutex mutex_;
    std::optional<foundation::Value> value_;
};

// Runs body inside an async function on host's JavaScript thread and
// answers what it passes to bench.done(value) (a failure answers
// "failed: <message>").
inline foundation::Value run(const std::shared_ptr<host::HostInstance>& host, Answer& answer, const std::string& body) {
    answer.expect();
    std::string source = "(async () => { " + body + " })().catch((e) => bench.done('failed: ' + e.message));";
    host->jsThread()->async([host, source] {
        if (host->runtime()) host->runtime()->evaluate(source, "bench.js");
    });
    return answer.wait();
}

// A host that Factory (host::HostFactory or sdk::HostFactory) starts with
// bundle, ready once the bundle has called bench.done(); it lives until the
// process ends.
template <typename Factory, typename DelegateBase>
class StartedHost {
public:
    StartedHost(const std::string& bundle, Answer& answer, std::shared_ptr<host::DependencyProvider> dependencies)
        : answer_(answer) {
        delegate_->url = foundation::URL::fileURL(hosttest::writeBundle(bundle));
        delegate_->setDependencyProvider(std::move(dependencies));
        factory_ = std::make_unique<Factory>(delegate_);
        answer_.expect();
        factory_->start("main", window_, {}, std::nullopt);
        answer_.wait();
    }

    // Runs body inside an async function and answers what it passes to
    // bench.done(value).
    foundation::Value run(const std::string& body) { return jsbench::run(factory_->hostInstance(), answer_, body); }

private:
    foundation::LogCapture quiet_;  // the modules warn about events nobody listens to
    Answer& answer_;
    std::shared_ptr<hosttest::TestFactoryDelegate<DelegateBase>> delegate_ =
        std::make_shared<hosttest::TestFactoryDelegate<DelegateBase>>();
    std::shared_ptr<platform::UIWindow> window_ =
        std::make_shared<platform::UIWindow>(platform::CGRect{{0, 0}, {390, 844}});
    std::unique_ptr<Factory> factory_;
};

// Bytes the C library's allocator has handed out and not taken back.
inline double mallocBytesInUse() { return double(mallinfo2().uordblks) + double(mallinfo2().hblkhd); }

// The process's resident size now, and its peak since resetPeakResidentBytes().
inline double residentBytes(const char* field = "VmRSS:") {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) * 1024;
    }
    return 0;
}
inline double peakResidentBytes() { return residentBytes("VmHWM:"); }
inline void resetPeakResidentBytes() { std::ofstream("/proc/self/clear_refs") << "5"; }

// How far run raises the resident size at its peak, in bytes.
template <typename F>
double peakResidentGrowth(F&& run) {
    const double before = residentBytes();
    resetPeakResidentBytes();
    run();
    return peakResidentBytes() - before;
}

// main() of a benchmark whose hosts live to the end of the process.
inline int runMain(int argc, char** argv) {
    foundation::MainLoop::bindToCurrentThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::_Exit(0);
}

}  // namespace jsbench
