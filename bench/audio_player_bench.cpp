// The audio module's players driven from JavaScript, in real time:
//  - "playbackStatusUpdate" at a 10 ms interval on scripted media: the
//    rate a JavaScript listener (which serialises each status) receives;
//  - "audioSampleUpdate" on the GStreamer backend with a null output: the
//    samples per second JavaScript receives from the sampling tap, against
//    the rate at which the same file decodes without a tap (ratio).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <fstream>

#include "audio/AudioModule.h"
#include "bench/js_bench_support.h"
#include "foundation/Dispatch.h"
#include "platform/MediaBackend.h"
#include "platform/gst/GstBackend.h"
#include "platform/testing/ScriptedBackend.h"
#include "sdk/HostFactory.h"
#include "sdk/ModuleRegistryBase.h"
#include "tests/host/HostTestSupport.h"

namespace {

namespace fs = std::filesystem;
using foundation::Value;

// "Bench.done(value)": the bundle's answer to the benchmark.
class Bench : public sdk::Module {
public:
    using Module::Module;
    // The one slot that done() fills. It is static so the capture-free lambda in definition() can
    // reach it, and benchHost hands this same object to the host it builds.
    static inline jsbench::Answer answer;

    sdk::ModuleDefinition definition() override {
        sdk::ModuleDefinition d;
        d.name("Bench");
        d.function("done", [](Value v) { answer.set(std::move(v)); });
        return d;
    }
};

// Registry for the benchmark host: the audio module and Bench, each with no option string, and no
// delegate subscribers, no delegate handlers and empty entitlements.
struct BenchModules : sdk::ModuleRegistryBase {
    std::vector<std::pair<sdk::ModuleClass, std::optional<std::string>>> getModuleClasses() override {
        return {{sdk::moduleClass<audio::AudioModule>("AudioModule"), std::nullopt},
                {sdk::moduleClass<Bench>("Bench"), std::nullopt}};
    }
    std::vector<sdk::AppDelegateSubscriberClass> getAppDelegateSubscribers() override { return {}; }
    std::vector<std::pair<std::string, sdk::HostDelegateHandlerClass>> getHostDelegateHandlers() override { return {}; }
    sdk::AppCodeSignEntitlements getAppCodeSignEntitlements() override {
        return sdk::AppCodeSignEntitlements::fromJSON("{}");
    }
};
// This is a namespace-scope object, so the registry is registered under the SDK's registry class
// name during static initialisation, before main runs.
platform::ClassRegistrar<BenchModules> registrar(sdk::kModuleRegistryClassName);

// Every later script relies on the globals A and bench that this bundle sets. Its main runnable
// answers 'ready'.
const char* const kBundle = R"JS(
globalThis.A = requireNativeModule('Ambrelo');
globalThis.bench = requireNativeModule('Bench');
AppRegistry.registerRunnable('main', () => bench.done('ready'));
)JS";

using BenchHost = jsbench::StartedHost<sdk::HostFactory, sdk::HostFactoryDelegate>;

// Built on first use and never deleted, so one host serves both benchmarks and stays alive until
// the process exits.
BenchHost& benchHost() {
    static auto* host = new BenchHost(kBundle, Bench::answer, std::make_shared<hosttest::TestDependencyProvider>());
    return *host;
}

// Returns true when the script answered anything but a dictionary, after marking the run as failed
// with the answer's debug description. Callers then break out of their loop.
bool skipUnlessDictionary(benchmark::State& state, const Value& answer) {
    if (answer.asDictionary()) return false;
    state.SkipWithError(("unexpected answer " + answer.debugDescription()).c_str());
    return true;
}

void BM_JsStatusEventsAt10ms(benchmark::State& state) {
    // The scripted entry has duration 600 and sits at the URI the script opens. It becomes the
    // current backend before any script runs, so the player is built on it.
    auto backend = platform::testing::ScriptedBackend::create();
    platform::testing::ScriptedMedia media;
    media.duration = 600;
    backend->addMedia("scripted://bench", media);
    platform::MediaBackend::setCurrent(backend);
    auto& host = benchHost();
    for (auto _ : state) {
        // The script counts status events for 3000 ms after play, timing from the first event
        // rather than from play. It sums each status's JSON length so the listener pays for
        // serialising it.
        auto answer = host.run(R"JS(
            const player = new A.AudioPlayer({ uri: 'scripted://bench' }, 10, true, 0);
            let count = 0, first = 0, serialised = 0;
            player.addListener('playbackStatusUpdate', (status) => {
              if (count++ === 0) first = Date.now();
              serialised += JSON.stringify(status).length;
            });
            player.play();
            setTimeout(() => {
              const elapsedMs = Date.now() - first;
              player.release();
              bench.done({ count, elapsedMs, serialised });
            }, 3000);)JS");
        if (skipUnlessDictionary(state, answer)) break;
        // If a field is missing, the count falls back to 0 and the elapsed time to 1 ms, so the
        // division never divides by zero. For example, 290 events over 2900 ms give 100 per
        // second, the rate a 10 ms interval should produce.
        const double count = answer["count"].numberAsDouble().value_or(0);
        const double elapsed = answer["elapsedMs"].numberAsDouble().value_or(1);
        state.SetIterationTime(elapsed / 1000);
        state.counters["events_per_s"] = count * 1000 / elapsed;
        state.counters["expected_per_s"] = 100;
    }
    // Clears the scripted backend so it does not carry into the next benchmark.
    platform::MediaBackend::setCurrent(nullptr);
}
// One iteration, since each takes about three seconds of real time. Manual time reports the
// measured span, not the loop's wall time.
BENCHMARK(BM_JsStatusEventsAt10ms)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Ten seconds of stereo noise at 44.1 kHz.
fs::path noiseFile() {
    // Written once per process under a name carrying the process id, so overlapping runs do not
    // share a file.
    static const fs::path path = [] {
        auto p = fs::temp_directory_path() / ("corvessa-audio-bench-" + std::to_string(::getpid()) + ".wav");
        // 441000 frames is 10 s at 44100 Hz. At 4 bytes a frame (two 16-bit channels), the data
        // chunk is 1,764,000 bytes.
        const uint32_t frames = 441000, bytes = frames * 4;
        std::ofstream out(p, std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out << "RIFF";
        // The RIFF size counts everything after this field: 4 bytes of WAVE, 24 of fmt chunk and 8
        // of data header make the 36.
        u32(36 + bytes);
        out << "WAVEfmt ";
        // The fmt body is 16 bytes: format 1 (PCM), 2 channels, 44100 Hz, 176400 bytes a second,
        // 4-byte frames, 16 bits a sample.
        u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
        out << "data";
        u32(bytes);
        uint32_t seed = 1;
        // 882000 values, one per channel per frame. Each is the top 16 bits of a linear
        // congruential state seeded with 1, so every run writes identical noise.
        for (uint32_t i = 0; i < frames * 2; ++i) u16(uint16_t((seed = seed * 1664525u + 1013904223u) >> 16));
        return p;
    }();
    return path;
}

// Plays the file to its end; answers { ms, samples } (samples delivered
// to JavaScript when sampling).
Value playThrough(BenchHost& host, bool sampling) {
    // The file URL and the sampling flag are spliced in as constants. The 1 ms poll starts the
    // clock only once the player has loaded, and done is deferred so it runs after the finishing
    // listener returns.
    return host.run("const file = '" + foundation::URL::fileURL(noiseFile()).absoluteString() + "';" +
                    "const sampling = " + (sampling ? "true" : "false") + ";" + R"JS(
        // Held in a global until the end: an object that only its own
        // listeners reach is garbage, and once collected its events reach
        // nobody (the sample events make the collector run mid-play).
        const player = globalThis.benchPlayer = new A.AudioPlayer({ uri: file }, 100000, true, 0);
        let samples = 0, start = 0;
        player.addListener('audioSampleUpdate', (event) => {
          for (const channel of event.channels) samples += channel.frames.length;
        });
        const waitReady = setInterval(() => {
          if (!player.isLoaded) return;
          clearInterval(waitReady);
          if (sampling) player.setAudioSamplingEnabled(true);
          start = Date.now();
          player.play();
        }, 1);
        player.addListener('playbackStatusUpdate', (status) => {
          if (status.didJustFinish) {
            const ms = Date.now() - start;
            player.release();
            globalThis.benchPlayer = undefined;
            setTimeout(() => bench.done({ ms, samples }), 0);
          }
        });)JS");
}

void BM_JsTapSamplesAgainstDecode(benchmark::State& state) {
    // A null audio output lets both plays decode without a device; the plain and tapped plays
    // share this backend and the host.
    platform::MediaBackend::setCurrent(platform::gst::makeBackend({platform::gst::AudioOutput::null()}));
    auto& host = benchHost();
    for (auto _ : state) {
        auto plain = playThrough(host, false);
        auto tapped = playThrough(host, true);
        if (skipUnlessDictionary(state, plain) || skipUnlessDictionary(state, tapped)) break;
        // The file holds 441000 frames of 2 channels, 882000 samples. The script sums frames over
        // channels, so the delivered count is comparable.
        const double samples = 441000.0 * 2;
        const double plainMs = plain["ms"].numberAsDouble().value_or(1);
        const double tappedMs = tapped["ms"].numberAsDouble().value_or(1);
        const double delivered = tapped["samples"].numberAsDouble().value_or(0);
        // The reported time is the tapped play's duration.
        state.SetIterationTime(tappedMs / 1000);
        state.counters["decode_samples_per_s"] = samples * 1000 / plainMs;
        state.counters["js_samples_per_s"] = delivered * 1000 / tappedMs;
        // Example: a 2000 ms plain play decodes 441000 samples/s. A 4000 ms tapped play delivering
        // all 882000 samples gives 220500/s, a ratio of 0.5 and a delivered fraction of 1.
        state.counters["ratio"] = (delivered * 1000 / tappedMs) / (samples * 1000 / plainMs);
        state.counters["delivered_fraction"] = delivered / samples;
    }
}
BENCHMARK(BM_JsTapSamplesAgainstDecode)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return jsbench::runMain(argc, argv); }  // the players live to the end
