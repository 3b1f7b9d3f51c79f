// The queue player module driven from JavaScript, on scripted media played
// in real time:
//  - "add" of 10,000 track dictionaries and "getQueue" of the resulting
//    queue (tracks per second), beside the JavaScript loop that builds the
//    same dictionaries;
//  - the conversion of a list of track dictionaries into a Value on the
//    calling thread alone (its CPU time is what "setQueue" holds the
//    JavaScript thread for, apart from contention);
//  - "playback-progress-updated" at a 10 ms interval: the rate a JavaScript
//    listener (which serialises each body) receives, and how far behind
//    playback its latest event is when the window closes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "host/JsConvert.h"
#include "host/HostFactory.h"
#include "platform/MediaBackend.h"
#include "platform/app/UIWindow.h"
#include "platform/testing/ScriptedBackend.h"
#include "queueplayer/Verdimo.h"
#include "tests/queueplayer/HostStubs.h"

namespace {

namespace fs = std::filesystem;
using foundation::Value;

constexpr int kTracks = 10000;

// A JavaScript function making n track dictionaries.
const char* const kMakeTracks = R"JS((n) => {
  const tracks = [];
  for (let i = 0; i < n; i++) {
    tracks.push({ url: 'scripted://bench', title: `Track ${i}`, artist: `Artist ${i % 100}`, album: 'Album',
                  duration: 180, artwork: 'https://example.invalid/cover.png', id: i });
  }
  return tracks;
})JS";

const std::string kBundle = std::string(R"JS(
const player = TurboModuleRegistry.getEnforcing('NativeVerdimo');
const bench = TurboModuleRegistry.getEnforcing('Bench');
globalThis.player = player;
globalThis.bench = bench;
globalThis.makeTracks = )JS") + kMakeTracks + R"JS(;
AppRegistry.registerRunnable('main', () => { player.setupPlayer({}).then(() => bench.done('ready')); });
)JS";

// "Bench.done(value)": the bundle's answer to the benchmark.
class BenchModule final : public host::NativeModule, public host::ModuleProvider {
public:
    std::shared_ptr<host::ModuleBinding> getModuleBinding(const host::ModuleBindingParams& params) override {
        return std::make_shared<Binding>(params);
    }
    void expect() {
        std::lock_guard lock(mutex_);
        answer_.reset();
    }
    std::optional<Value> answer() const {
        std::lock_guard lock(mutex_);
        return answer_;
    }

private:
    class Binding final : public host::ModuleBinding {
    public:
        explicit Binding(const host::ModuleBindingParams& params) : ModuleBinding(params) {
            registerMethodOf<BenchModule>("done", {host::arg::any}, host::MethodKind::Object,
                                          [](BenchModule& m, const host::MethodCall& c) {
                                              std::lock_guard lock(m.mutex_);
                                              m.answer_ = c.arg(0);
                                              return Value();
                                          });
        }
    };
    mutable std::mutex mutex_;
    std::optional<Value> answer_;
};

// One host running the bundle with the module, for the whole program.
class BenchHost {
public:
    BenchHost() {
        auto backend = platform::testing::ScriptedBackend::create();
        platform::testing::ScriptedMedia media;
        media.duration = 600;
        backend->addMedia("scripted://bench", media);
        platform::MediaBackend::setCurrent(backend);

        dir_ = fs::temp_directory_path() / ("corvessa-qp-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "main.jsbundle") << kBundle;
        dependencies_->providers["NativeVerdimo"] = std::make_shared<queueplayer::Verdimo>();
        dependencies_->providers["Bench"] = bench_;
        delegate_->url = foundation::URL::fileURL(dir_ / "main.jsbundle");
        delegate_->setDependencyProvider(dependencies_);
        factory_ = std::make_unique<host::HostFactory>(delegate_);
        bench_->expect();
        factory_->start("main", window_, {}, std::nullopt);
        wait();
    }

    // Runs body inside an async function and waits until it calls
    // bench.done(value); answers the value.
    Value run(const std::string& body) {
        bench_->expect();
        auto host = factory_->hostInstance();
        std::string source = "(async () => { " + body + " })().catch((e) => bench.done('failed: ' + e.message));";
        host->jsThread()->async([host, source] {
            if (host->runtime()) host->runtime()->evaluate(source, "bench.js");
        });
        return wait();
    }

private:
    Value wait() {
        foundation::MainLoop::runUntil([this] { return bench_->answer().has_value(); }, std::chrono::seconds(120));
        return bench_->answer().value_or(Value("timed out"));
    }

    foundation::LogCapture quiet_;  // the module warns about events nobody listens to
    fs::path dir_;
    std::shared_ptr<BenchModule> bench_ = std::make_shared<BenchModule>();
    std::shared_ptr<queueplayer::testsupport::ModulesOnlyDependencies> dependencies_ =
        std::make_shared<queueplayer::testsupport::ModulesOnlyDependencies>();
    std::shared_ptr<queueplayer::testsupport::BundleDelegate> delegate_ =
        std::make_shared<queueplayer::testsupport::BundleDelegate>();
    std::shared_ptr<platform::UIWindow> window_ = std::make_shared<platform::UIWindow>(platform::CGRect{{0, 0}, {390, 844}});
    std::unique_ptr<host::HostFactory> factory_;
};

BenchHost& benchHost() {
    static auto* host = new BenchHost();  // lives until the process ends
    return *host;
}

void expectNumber(benchmark::State& state, const Value& answer) {
    if (!answer.isNumber()) state.SkipWithError(("unexpected answer " + answer.debugDescription()).c_str());
}

void BM_JsBuildTrackDictionaries(benchmark::State& state) {
    auto& host = benchHost();
    for (auto _ : state) {
        expectNumber(state, host.run("globalThis.tracks = makeTracks(" + std::to_string(kTracks) +
                                     "); bench.done(tracks.length);"));
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_JsBuildTrackDictionaries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JsAddTracks(benchmark::State& state) {
    auto& host = benchHost();
    host.run("globalThis.tracks = makeTracks(" + std::to_string(kTracks) + "); bench.done(0);");
    for (auto _ : state) {
        state.PauseTiming();
        host.run("await player.reset(); bench.done(0);");
        state.ResumeTiming();
        expectNumber(state, host.run("bench.done(await player.add(tracks, -1));"));
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_JsAddTracks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JsGetQueue(benchmark::State& state) {
    auto& host = benchHost();
    host.run("await player.reset(); await player.add(makeTracks(" + std::to_string(kTracks) + "), -1); bench.done(0);");
    for (auto _ : state) expectNumber(state, host.run("bench.done((await player.getQueue()).length);"));
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_JsGetQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

// "setQueue" of n tracks: how long the call holds the JavaScript thread
// (converting the argument) and how long until its promise settles.
void BM_JsSetQueue(benchmark::State& state) {
    auto& host = benchHost();
    const auto n = std::to_string(state.range(0));
    host.run("globalThis.tracks = makeTracks(" + n + "); bench.done(0);");
    for (auto _ : state) {
        auto answer = host.run(R"JS(
            const start = Date.now();
            const settled = player.setQueue(tracks);
            const blockedMs = Date.now() - start;
            await settled;
            const settledMs = Date.now() - start;
            const queued = (await player.getQueue()).length;
            bench.done({ blockedMs, settledMs, queued });
        )JS");
        if (answer["queued"].numberAsDouble() != double(state.range(0))) {
            state.SkipWithError(("unexpected answer " + answer.debugDescription()).c_str());
            break;
        }
        double settled = answer["settledMs"].numberAsDouble().value_or(0);
        state.SetIterationTime(settled / 1000);
        state.counters["js_blocked_ms"] = answer["blockedMs"].numberAsDouble().value_or(-1);
        state.counters["settled_ms"] = settled;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JsSetQueue)->Arg(20000)->Arg(100000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// host::toValue of n track dictionaries on a bare context, on this thread.
void BM_ConvertTrackList(benchmark::State& state) {
    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    host::JsString script("(" + std::string(kMakeTracks) + ")(" + std::to_string(state.range(0)) + ")");
    JSValueRef tracks = JSEvaluateScript(ctx, script, nullptr, nullptr, 1, nullptr);
    JSValueProtect(ctx, tracks);
    for (auto _ : state) {
        auto value = host::toValue(ctx, tracks);
        if (!value.asArray() || value.asArray()->size() != size_t(state.range(0))) {
            state.SkipWithError("unexpected conversion");
            break;
        }
        state.PauseTiming();
        value = Value();  // freed outside the measurement
        state.ResumeTiming();
    }
    JSValueUnprotect(ctx, tracks);
    JSGlobalContextRelease(ctx);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConvertTrackList)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_JsProgressEventsAt10ms(benchmark::State& state) {
    auto& host = benchHost();
    const double windowMs = 3000;
    for (auto _ : state) {
        auto answer = host.run(R"JS(
            await player.reset();
            await player.add([{ url: 'scripted://bench', title: 'Long' }], -1);
            await player.updateOptions({ progressUpdateEventInterval: 0.01 });
            const emitter = new NativeEventEmitter(player);
            let count = 0, first = 0, lastPosition = 0, serialised = 0;
            const subscription = emitter.addListener('playback-progress-updated', (body) => {
              if (count++ === 0) first = Date.now();
              lastPosition = body.position;
              serialised += JSON.stringify(body).length;
            });
            await player.play();
            setTimeout(async () => {
              const elapsedMs = Date.now() - first;
              const now = (await player.getProgress()).position;
              subscription.remove();
              await player.pause();
              bench.done({ count, elapsedMs, lagMs: (now - lastPosition) * 1000, serialised });
            }, )JS" + std::to_string(windowMs) + ");");
        const auto* result = answer.asDictionary();
        if (!result) {
            state.SkipWithError(("unexpected answer " + answer.debugDescription()).c_str());
            break;
        }
        double count = answer["count"].numberAsDouble().value_or(0);
        double elapsed = answer["elapsedMs"].numberAsDouble().value_or(1);
        state.SetIterationTime(elapsed / 1000);
        state.counters["events_per_s"] = count * 1000 / elapsed;
        state.counters["expected_per_s"] = 100;
        state.counters["behind_ms"] = answer["lagMs"].numberAsDouble().value_or(-1);
    }
}
BENCHMARK(BM_JsProgressEventsAt10ms)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    foundation::MainLoop::bindToCurrentThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::_Exit(0);  // the host and its player live to the end of the process
}
