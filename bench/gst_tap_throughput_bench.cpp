// Throughput of a pass-through processing tap: a 30 s 44.1 kHz stereo MP3
// played to a WAV file as fast as decoding allows, through the player
// classes, without a tap and with one that fetches every sample. Counters:
// samples per second (all channels) of each run and their ratio (tap / plain).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "gst_bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> tapped{0};

platform::MTAudioProcessingTapRef passThroughTap() {
    platform::MTAudioProcessingTapCallbacks callbacks;
    callbacks.process = [](platform::MTAudioProcessingTap* tap, platform::CMItemCount frames,
                           platform::MTAudioProcessingTapFlags, platform::AudioBufferList* list,
                           platform::CMItemCount* framesOut, platform::MTAudioProcessingTapFlags* flagsOut) {
        list->mBuffers[0].mData = nullptr;
        if (platform::MTAudioProcessingTapGetSourceAudio(tap, frames, list, flagsOut, nullptr, framesOut) ==
            platform::noErr) {
            tapped += list->mBuffers[0].mDataByteSize / sizeof(float);
        }
    };
    platform::MTAudioProcessingTapRef tap;
    platform::MTAudioProcessingTapCreate(nullptr, &callbacks, platform::kMTAudioProcessingTapCreationFlag_PostEffects,
                                         &tap);
    return tap;
}

std::shared_ptr<platform::AVAudioMix> mixWithTap() {
    auto parameters = platform::AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(nullptr);
    parameters->setAudioTapProcessor(passThroughTap());
    auto mix = platform::AVMutableAudioMix::audioMix();
    mix->setInputParameters({parameters});
    return mix;
}

void BM_PassThroughTapAgainstPlainDecode(benchmark::State& state) {
    static gstbench::Media media(1292);  // 30 s
    if (media.mp3.empty()) {
        state.SkipWithError("could not make the MP3");
        return;
    }
    std::string out = (media.dir / "out.wav").string();
    gstbench::playToWav(media.mp3.string(), out);  // warms up plugin loading and caches
    double plainSeconds = 0, tapSeconds = 0;
    int64_t seen = 0;
    bool tapFirst = false;
    for (auto _ : state) {
        tapped = 0;
        double plain = 0, withTap = 0;
        for (int run = 0; run < 2; ++run) {
            bool tap = (run == 0) == tapFirst;
            auto start = Clock::now();
            if (!gstbench::playToWav(media.mp3.string(), out, tap ? mixWithTap() : nullptr)) {
                state.SkipWithError("playback did not end");
                return;
            }
            (tap ? withTap : plain) = std::chrono::duration<double>(Clock::now() - start).count();
        }
        tapFirst = !tapFirst;
        plainSeconds += plain;
        tapSeconds += withTap;
        seen += tapped;
    }
    // Both runs decode the same samples: the tap saw them all.
    double samples = double(seen) / double(state.iterations());
    double plainRate = samples * double(state.iterations()) / plainSeconds;
    double tapRate = double(seen) / tapSeconds;
    state.counters["plain_samples_per_s"] = plainRate;
    state.counters["tap_samples_per_s"] = tapRate;
    state.counters["ratio"] = tapRate / plainRate;
}
BENCHMARK(BM_PassThroughTapAgainstPlainDecode)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
