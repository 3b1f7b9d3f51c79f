// The queue player module driven from JavaScript, on scripted media played
// in real time. Each figure prints its ratio against a baseline measured in
// the same run, since the machine is shared:
//  - "add" of 10,000 track dictionaries against the JavaScript loop that
//    builds the same dictionaries, and the native memory each queued
//    track keeps (malloc's bytes in use after the add, per track);
//  - "getQueue" of that queue, and its peak resident memory per track
//    against that of building the same dictionaries in JavaScript;
//  - "setQueue" of 20,000 and 100,000 tracks: how long the call holds the
//    JavaScript thread (converting the argument) and until it settles;
//  - the reading of a list of track dictionaries inside a JavaScript call
//    (what "setQueue" holds the JavaScript thread for), and beside it the
//    generic conversion of the same list into a Value;
//  - "playback-progress-updated" at a 10 ms interval: the rate a JavaScript
//    listener (which serialises each body) receives, and how far behind
//    playback its latest event is when the window closes.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/js_bench_support.h"
#include "host/HostFactory.h"
#include "host/JsConvert.h"
#include "platform/MediaBackend.h"
#include "platform/testing/ScriptedBackend.h"
#include "queueplayer/TrackList.h"
#include "queueplayer/Verdimo.h"
#include "tests/queueplayer/HostStubs.h"

namespace {

using foundation::Value;
using Clock = std::chrono::steady_clock;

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
globalThis.makeTracks = )JS") +
                            kMakeTracks + R"JS(;
AppRegistry.registerRunnable('main', () => { player.setupPlayer({}).then(() => bench.done('ready')); });
)JS";

jsbench::Answer benchAnswer;

// What Bench.convert(value) converted, freed outside the measurement.
Value converted;

// "Bench.done(value)" sets the answer; "Bench.convert(value)" has the host
// convert its argument on the JavaScript thread, as for any module call;
// "Bench.readTracks(list)" reads it as "add" and "setQueue" read theirs.
class BenchModule final : public host::NativeModule, public host::ModuleProvider {
public:
    std::shared_ptr<host::ModuleBinding> getModuleBinding(const host::ModuleBindingParams& params) override {
        return std::make_shared<Binding>(params);
    }

private:
    class Binding final : public host::ModuleBinding {
    public:
        explicit Binding(const host::ModuleBindingParams& params) : ModuleBinding(params) {
            registerMethodOf<BenchModule>("done", {host::arg::any}, host::MethodKind::Object,
                                          [](BenchModule&, const host::MethodCall& c) {
                                              benchAnswer.set(c.arg(0));
                                              return Value();
                                          });
            registerMethodOf<BenchModule>("convert", {host::arg::any}, host::MethodKind::Object,
                                          [](BenchModule&, const host::MethodCall& c) {
                                              converted = c.takeArg(0);
                                              return Value();
                                          });
            registerMethodOf<BenchModule>("readTracks",
                                          {host::ArgSpec{host::ArgType::Array, false, &queueplayer::TrackList::read}},
                                          host::MethodKind::Object, [](BenchModule&, const host::MethodCall& c) {
                                              converted = c.takeArg(0);
                                              return Value();
                                          });
        }
    };
};

using BenchHost = jsbench::StartedHost<host::HostFactory, host::DefaultHostFactoryDelegate>;

BenchHost& benchHost() {
    static auto* host = [] {
        auto backend = platform::testing::ScriptedBackend::create();
        platform::testing::ScriptedMedia media;
        media.duration = 600;
        backend->addMedia("scripted://bench", media);
        platform::MediaBackend::setCurrent(backend);
        auto dependencies = std::make_shared<queueplayer::testsupport::ModulesOnlyDependencies>();
        dependencies->providers["NativeVerdimo"] = std::make_shared<queueplayer::Verdimo>();
        dependencies->providers["Bench"] = std::make_shared<BenchModule>();
        return new BenchHost(kBundle, benchAnswer, std::move(dependencies));
    }();
    return *host;
}

void expectNumber(benchmark::State& state, const Value& answer) {
    if (!answer.isNumber()) state.SkipWithError(("unexpected answer " + answer.debugDescription()).c_str());
}

// Milliseconds a call of run takes, start to answer.
template <typename F>
double timedMs(F&& run) {
    auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Builds n track dictionaries in JavaScript into globalThis.tracks;
// answers the milliseconds the loop took.
double buildTracksMs(BenchHost& host, int64_t n) {
    return timedMs([&] { host.run("globalThis.tracks = makeTracks(" + std::to_string(n) + "); bench.done(0);"); });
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

// "add" of kTracks dictionaries into an empty queue; ratio: its time over
// that of the JavaScript loop building the same dictionaries; bytes per
// track: what malloc keeps for the queued tracks.
void BM_JsAddTracks(benchmark::State& state) {
    auto& host = benchHost();
    double addMs = 0, buildMs = 0, bytes = 0;
    for (auto _ : state) {
        host.run("await player.reset(); bench.done(0);");
        buildMs += buildTracksMs(host, kTracks);
        const double before = jsbench::mallocBytesInUse();
        double ms = timedMs([&] { expectNumber(state, host.run("bench.done(await player.add(tracks, -1));")); });
        bytes += jsbench::mallocBytesInUse() - before;
        addMs += ms;
        state.SetIterationTime(ms / 1000);
    }
    const double n = double(state.iterations());
    state.counters["ratio"] = addMs / buildMs;
    state.counters["us_per_track"] = addMs * 1000 / (n * kTracks);
    state.counters["bytes_per_track"] = bytes / (n * kTracks);
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_JsAddTracks)->UseManualTime()->Unit(benchmark::kMillisecond);

// "getQueue" of kTracks tracks; ratio: its time over that of building the
// same dictionaries in JavaScript; beside it, how far each raises the
// resident memory at its peak, per track.
void BM_JsGetQueue(benchmark::State& state) {
    auto& host = benchHost();
    host.run("await player.reset(); await player.add(makeTracks(" + std::to_string(kTracks) + "), -1); bench.done(0);");
    double getMs = 0, buildMs = 0, peak = 0, buildPeak = 0;
    for (auto _ : state) {
        host.run("globalThis.tracks = null; bench.done(0);");
        buildPeak += jsbench::peakResidentGrowth([&] { buildMs += buildTracksMs(host, kTracks); });
        host.run("globalThis.tracks = null; bench.done(0);");
        double ms = 0;
        peak += jsbench::peakResidentGrowth([&] {
            ms = timedMs([&] { expectNumber(state, host.run("bench.done((await player.getQueue()).length);")); });
        });
        getMs += ms;
        state.SetIterationTime(ms / 1000);
    }
    const double n = double(state.iterations());
    state.counters["ratio"] = getMs / buildMs;
    state.counters["peak_bytes_per_track"] = peak / (n * kTracks);
    state.counters["js_peak_bytes_per_track"] = buildPeak / (n * kTracks);
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_JsGetQueue)->UseManualTime()->Unit(benchmark::kMillisecond);

// "setQueue" of n tracks: how long the call holds the JavaScript thread
// (converting the argument) and how long until its promise settles; ratio:
// the blocked time over the time JavaScript takes to build the same
// dictionaries; bytes per track: what malloc keeps for the queue.
void BM_JsSetQueue(benchmark::State& state) {
    auto& host = benchHost();
    const int64_t n = state.range(0);
    for (auto _ : state) {
        host.run("await player.reset(); bench.done(0);");
        const double buildMs = buildTracksMs(host, n);
        const double before = jsbench::mallocBytesInUse();
        auto answer = host.run(R"JS(
            const start = Date.now();
            const settled = player.setQueue(tracks);
            const blockedMs = Date.now() - start;
            await settled;
            const settledMs = Date.now() - start;
            bench.done({ blockedMs, settledMs });
        )JS");
        const double bytes = jsbench::mallocBytesInUse() - before;
        auto queued = host.run("bench.done((await player.getQueue()).length);");
        if (queued.numberAsDouble() != double(n)) {
            state.SkipWithError(("unexpected answer " + queued.debugDescription()).c_str());
            break;
        }
        const double settled = answer["settledMs"].numberAsDouble().value_or(0);
        const double blocked = answer["blockedMs"].numberAsDouble().value_or(-1);
        state.SetIterationTime(settled / 1000);
        state.counters["js_blocked_ms"] = blocked;
        state.counters["settled_ms"] = settled;
        state.counters["ratio"] = blocked / buildMs;
        state.counters["bytes_per_track"] = bytes / double(n);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_JsSetQueue)->Arg(20000)->Arg(100000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reading of n track dictionaries inside a call from JavaScript, as a
// module call makes it: by the track-list reader (what "add" and "setQueue"
// hold the JavaScript thread for) or by the generic conversion into a
// Value; ratio: its time over that of building the dictionaries.
void convertTrackList(benchmark::State& state, const char* method) {
    auto& host = benchHost();
    const int64_t n = state.range(0);
    double convertMs = 0, buildMs = 0;
    for (auto _ : state) {
        buildMs += buildTracksMs(host, n);
        auto answer = host.run(std::string("const start = Date.now(); bench.") + method +
                               "(tracks); bench.done(Date.now() - start);");
        converted = Value();
        const double ms = answer.numberAsDouble().value_or(0);
        convertMs += ms;
        state.SetIterationTime(ms / 1000);
    }
    host.run("globalThis.tracks = null; bench.done(0);");
    state.counters["ratio"] = convertMs / buildMs;
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ReadTrackList(benchmark::State& state) { convertTrackList(state, "readTracks"); }
BENCHMARK(BM_ReadTrackList)->Arg(20000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ConvertTrackList(benchmark::State& state) { convertTrackList(state, "convert"); }
BENCHMARK(BM_ConvertTrackList)->Arg(20000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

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
            }, )JS" + std::to_string(windowMs) +
                               ");");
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

int main(int argc, char** argv) { return jsbench::runMain(argc, argv); }  // the host lives to the end
