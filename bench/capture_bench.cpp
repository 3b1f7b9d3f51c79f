// Capture costs. Recorder: CPU (user + system of the whole process, so
// GStreamer's threads count) per second of recorded audio, for AAC and
// 16-bit PCM, recording a non-live 48 kHz stereo sine as fast as the
// encoder goes; beside a plain GStreamer pipeline encoding the same input
// the same way. Converter: frames a second through AVAudioConverter
// (48 kHz stereo float to 16 kHz mono int16, 100 ms buffers) beside
// GStreamer's audio converter called directly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <sys/resource.h>

#include "platform/AVAudioConverter.h"
#include "platform/AVAudioRecorder.h"
#include "platform/AVAudioSettings.h"
#include "platform/gst/GstCaptureBackend.h"
#include "platform/gst/GstCaptureSource.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// Sets how long each recording lasts, scales CPU to a per-second figure and sizes the pipeline's
// buffer count.
constexpr double kSeconds = 10;
// Non-live, so the source produces as fast as downstream consumes rather than in real time. The
// caps match the pipeline variant, so both encode the same input.
constexpr const char* kSource =
    "audiotestsrc is-live=false wave=sine freq=440 samplesperbuffer=1024 ! "
    "capsfilter caps=audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved";

// RUSAGE_SELF sums all threads of the process, so GStreamer's streaming threads are included. Only
// the difference around one recording is used.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Each call gives the same path for a name, so every iteration overwrites the same file.
fs::path scratch(const char* name) { return fs::temp_directory_path() / (std::string("capture-bench-") + name); }

// Turns both the finish callback and the encode-error callback into one wake-up, so an error still
// ends the wait.
class Finished : public AVAudioRecorderDelegate {
public:
    void audioRecorderDidFinishRecording(const std::shared_ptr<AVAudioRecorder>&, bool) override { signal(); }
    void audioRecorderEncodeErrorDidOccur(const std::shared_ptr<AVAudioRecorder>&,
                                          const std::optional<NSError>&) override {
        signal();
    }
    // The predicate copes with a signal that arrives before the wait begins. Resetting done_ under
    // the lock lets the one delegate serve every iteration.
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return done_; });
        done_ = false;
    }

private:
    // done_ is set under the mutex so a waiter cannot check it and miss the notify.
    void signal() {
        std::lock_guard lock(mutex_);
        done_ = true;
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

void recordThroughRecorder(benchmark::State& state, uint32_t formatID, const char* file) {
    gst_init(nullptr, nullptr);
    CaptureBackend::setCurrent(gst::makeCaptureBackend());
    // Replaces the capture source with the non-live sine, whatever name is asked for. The TRUE
    // argument ghosts the bin's unlinked capsfilter pad, so the bin has an output.
    gst::setCaptureSourceFactory(
        [](const std::string&) { return gst_parse_bin_from_description(kSource, TRUE, nullptr); });
    auto delegate = std::make_shared<Finished>();
    double cpu = 0;
    for (auto _ : state) {
        NSError error;
        // The settings are format, 48000 Hz and 2 channels, all passed as doubles.
        auto recorder = AVAudioRecorder::initWithURL(
            foundation::URL::fileURL(scratch(file)),
            {{AVFormatIDKey, double(formatID)}, {AVSampleRateKey, 48000.0}, {AVNumberOfChannelsKey, 2.0}}, &error);
        recorder->setDelegate(delegate);
        // Recorder construction falls outside the measured span; only recording until the delegate
        // fires is counted.
        double before = cpuSeconds();
        recorder->recordForDuration(kSeconds);
        delegate->wait();
        cpu += cpuSeconds() - before;
    }
    // The CPU total is averaged per iteration, then divided by 10 s of audio. For example, 1.5 s
    // over 3 iterations gives 0.05.
    state.counters["cpu_s_per_audio_s"] = cpu / double(state.iterations()) / kSeconds;
    // Undone after the loop so later benchmarks see the default capture source and backend.
    gst::setCaptureSourceFactory(nullptr);
    CaptureBackend::setCurrent(nullptr);
    fs::remove(scratch(file));
}

void recordThroughPipeline(benchmark::State& state, const char* encoder, const char* file) {
    gst_init(nullptr, nullptr);
    std::string description;
    // num-buffers is int(10 × 48000 / 1024) = 468 buffers: 479232 frames, 9.984 s of audio.
    description = std::string("audiotestsrc is-live=false wave=sine freq=440 samplesperbuffer=1024 num-buffers=") +
                  std::to_string(int(kSeconds * 48000 / 1024)) +
                  " ! capsfilter caps=audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved"
                  " ! audioconvert ! audioresample ! level ! audioconvert ! " +
                  encoder + " ! filesink location=" + scratch(file).string();
    double cpu = 0;
    for (auto _ : state) {
        double before = cpuSeconds();
        // Parsing, state changes and teardown all fall inside the CPU span.
        GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        // Blocks with no timeout until end-of-stream or an error; either one ends the iteration.
        GstMessage* message =
            gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        gst_message_unref(message);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        cpu += cpuSeconds() - before;
    }
    state.counters["cpu_s_per_audio_s"] = cpu / double(state.iterations()) / kSeconds;
    fs::remove(scratch(file));
}

void BM_RecorderAac(benchmark::State& state) { recordThroughRecorder(state, kAudioFormatMPEG4AAC, "r.m4a"); }
void BM_PipelineAac(benchmark::State& state) {
    // voaacenc is given S16LE, and mp4mux wraps its output.
    recordThroughPipeline(state, "audio/x-raw,format=S16LE ! voaacenc ! mp4mux", "p.m4a");
}
void BM_RecorderPcm(benchmark::State& state) { recordThroughRecorder(state, kAudioFormatLinearPCM, "r.wav"); }
void BM_PipelinePcm(benchmark::State& state) {
    recordThroughPipeline(state, "audio/x-raw,format=S16LE ! wavenc", "p.wav");
}
// Each iteration encodes 10 s of audio, so the count is fixed at three.
BENCHMARK(BM_RecorderAac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PipelineAac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RecorderPcm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PipelinePcm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- converter throughput ----

constexpr AVAudioFrameCount kBuffer = 4800;

// 4800 frames, 100 ms at 48 kHz, with the same sine at amplitude 0.5 in both channels. The buffer
// holds no valid frames until its frame length is set.
std::shared_ptr<AVAudioPCMBuffer> sineInput() {
    auto buffer =
        AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::initStandardFormatWithSampleRate(48000, 2), kBuffer);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < kBuffer; ++i) buffer->floatChannelData()[c][i] = float(0.5 * std::sin(i * 0.0576));
    buffer->setFrameLength(kBuffer);
    return buffer;
}

void BM_AVAudioConverter(benchmark::State& state) {
    gst_init(nullptr, nullptr);
    auto input = sineInput();
    auto target = AVAudioFormat::initWithCommonFormat(AVAudioCommonFormat::PCMFormatInt16, 16000, 1, true);
    auto converter = AVAudioConverter::initFromFormat(input->format(), target);
    for (auto _ : state) {
        // A third of 4800 input frames is 1600 at 16 kHz. One spare frame gives a capacity of
        // 1601.
        auto out = AVAudioPCMBuffer::initWithPCMFormat(target, kBuffer / 3 + 1);
        bool handed = false;
        // The block hands over the input once, then returns nullptr with NoDataNow. Each call
        // therefore converts exactly one 100 ms buffer.
        converter->convertToBuffer(*out, nullptr, [&](AVAudioPacketCount, AVAudioConverterInputStatus* s) {
            *s = handed ? AVAudioConverterInputStatus::NoDataNow : AVAudioConverterInputStatus::HaveData;
            return std::exchange(handed, true) ? nullptr : input;
        });
        // Reading the first output sample keeps the conversion from being optimised away.
        benchmark::DoNotOptimize(out->int16ChannelData()[0][0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBuffer);
}

void BM_GstAudioConverter(benchmark::State& state) {
    gst_init(nullptr, nullptr);
    auto input = sineInput();
    GstAudioInfo in, out;
    gst_audio_info_set_format(&in, GST_AUDIO_FORMAT_F32, 48000, 2, nullptr);
    // Non-interleaved, matching the separate per-channel float arrays that channelBytes exposes.
    in.layout = GST_AUDIO_LAYOUT_NON_INTERLEAVED;
    gst_audio_info_set_format(&out, GST_AUDIO_FORMAT_S16, 16000, 1, nullptr);
    // Kaiser resampling and no dither. gst_audio_converter_new takes ownership of this structure.
    GstStructure* config =
        gst_structure_new("config", GST_AUDIO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_AUDIO_RESAMPLER_METHOD,
                          GST_AUDIO_RESAMPLER_METHOD_KAISER, GST_AUDIO_CONVERTER_OPT_DITHER_METHOD,
                          GST_TYPE_AUDIO_DITHER_METHOD, GST_AUDIO_DITHER_NONE, nullptr);
    GstAudioConverter* converter = gst_audio_converter_new(GST_AUDIO_CONVERTER_FLAG_NONE, &in, &out, config);
    std::vector<int16_t> output(kBuffer);
    gpointer inputs[2] = {input->channelBytes(0), input->channelBytes(1)};
    for (auto _ : state) {
        gsize frames = gst_audio_converter_get_out_frames(converter, kBuffer);
        gpointer outputs[1] = {output.data()};
        gst_audio_converter_samples(converter, GST_AUDIO_CONVERTER_FLAG_NONE, inputs, kBuffer, outputs, frames);
        benchmark::DoNotOptimize(output[0]);
    }
    gst_audio_converter_free(converter);
    // Items count input frames, as in the converter benchmark above, so the two rates compare
    // directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * kBuffer);
}

BENCHMARK(BM_AVAudioConverter);
BENCHMARK(BM_GstAudioConverter);

}  // namespace

BENCHMARK_MAIN();
