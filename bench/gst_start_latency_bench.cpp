// Start latency of the GStreamer renderer on a 5 s WAV, with the output
// CORVESSA_AUDIO_OUTPUT names (the default device when unset):
//  - BM_PlayToPlayingReport: play (setRate(1)) on a ready item to the
//    Playing report.
//  - BM_OpenToFirstAudio: open and play at once to the Playing report (the
//    first buffer has reached the sink), with the asset probed first as
//    the application does (arg 1) or not (arg 0). The baseline, measured in
//    the same run, is the pipeline gst-launch-1.0 runs for
//    "filesrc ! decodebin ! audioconvert ! fakesink" from its creation to
//    the first buffer at its sink; "ratio" compares the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include <gst/gst.h>

#include "platform/gst/GstBackend.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using Clock = std::chrono::steady_clock;

// Counts ready and playing reports.
class Reports : public RenderListener {
public:
    // Both waits take a running total: the counters are never reset, so round n waits until the
    // n-th report of that kind has arrived in all. Each returns false if that total is not reached
    // within 20 s.
    bool waitReady(int count) { return waitFor(ready_, count); }
    bool waitPlaying(int count) { return waitFor(playing_, count); }

    // Only Ready and Playing reports change a counter. Every other callback is deliberately left
    // empty.
    void renderItemReady(RenderItemId, CMTime, std::vector<CMTimeRange>) override { bump(ready_); }
    void renderItemFailed(RenderItemId, NSError) override {}
    void renderFailedToPlayToEnd(RenderItemId, NSError) override {}
    void renderDurationChanged(RenderItemId, CMTime) override {}
    void renderSeekableRangesChanged(RenderItemId, std::vector<CMTimeRange>) override {}
    void renderBuffer(RenderItemId, BufferReport) override {}
    void renderPlayback(RenderItemId, RenderPlayback playback, RenderWaitReason) override {
        if (playback == RenderPlayback::Playing) bump(playing_);
    }
    void renderStalled(RenderItemId) override {}
    void renderReachedEnd(RenderItemId) override {}
    void renderTimedMetadata(RenderItemId, std::vector<AVMetadataItem>) override {}

private:
    // The increment happens under the mutex and wakes every waiter. Each waiter then re-checks its
    // own counter, so one condition variable serves both counts.
    void bump(int& counter) {
        std::lock_guard lock(mutex_);
        ++counter;
        changed_.notify_all();
    }
    bool waitFor(int& counter, int count) {
        std::unique_lock lock(mutex_);
        // The predicate form handles spurious wakeups. It also returns at once when the report
        // came in before the wait began.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return counter >= count; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    int ready_ = 0;
    int playing_ = 0;
};

// A 5 s 44.1 kHz stereo WAV in a folder of its own, removed with it.
struct Wav {
    // The process id in the folder name keeps concurrent runs apart. Each benchmark makes its own
    // Wav, and the destructor removes the whole folder.
    fs::path dir = fs::temp_directory_path() / ("corvessa-gst-latency-" + std::to_string(getpid()));
    fs::path file = dir / "sine.wav";
    bool made = false;
    Wav() {
        fs::create_directories(dir);
        std::string make =
            "gst-launch-1.0 -q audiotestsrc num-buffers=430 ! audio/x-raw,rate=44100,channels=2 ! "
            "wavenc ! filesink location=" +
            file.string();
        // made is true only when gst-launch-1.0 exits with status 0. Both benchmarks skip when it
        // is false.
        made = std::system(make.c_str()) == 0;
    }
    ~Wav() { fs::remove_all(dir); }
};

double milliseconds(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle value: 50 latencies give index 25, the 26th
    // smallest. An empty vector gives 0.
    return values.empty() ? 0 : values[values.size() / 2];
}

// The baseline: milliseconds from making the pipeline to its first buffer.
double baselineFirstBuffer(const fs::path& file) {
    // The clock starts before parsing, so the baseline includes building the pipeline.
    auto start = Clock::now();
    std::string description = "filesrc location=\"" + file.string() +
                              "\" ! decodebin ! audioconvert ! fakesink name=sink signal-handoffs=true";
    // No error object is requested, so a parse failure shows only as a null pipeline and returns
    // -1.
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline) return -1;
    struct First {
        std::mutex mutex;
        std::condition_variable arrived;
        bool seen = false;
    } first;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK.
    // The address of first is passed as the user data. preroll-handoff fires as the first buffer
    // reaches fakesink during preroll.
    g_signal_connect(sink, "preroll-handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer data) {
                         auto* f = static_cast<First*>(data);
                         std::lock_guard lock(f->mutex);
                         f->seen = true;
                         f->arrived.notify_all();
                     }),
                     &first);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // elapsed stays -1 when no buffer arrives within 20 s.
    double elapsed = -1;
    {
        std::unique_lock lock(first.mutex);
        if (first.arrived.wait_for(lock, std::chrono::seconds(20), [&] { return first.seen; })) {
            elapsed = milliseconds(start);
        }
    }
    // The pipeline is taken to NULL before the references are dropped and before first leaves
    // scope.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return elapsed;
}

void BM_PlayToPlayingReport(benchmark::State& state) {
    Wav wav;
    if (!wav.made) {
        state.SkipWithError("could not make the WAV");
        return;
    }
    auto reports = std::make_shared<Reports>();
    // One renderer serves every round. Item ids follow round, so the n-th Ready and Playing
    // reports belong to round n.
    auto renderer = gst::makeBackend()->createRenderer(reports);
    RenderItemConfig config;
    config.request.url = foundation::URL::fileURL(wav.file);
    int round = 0;
    std::vector<double> latencies;
    for (auto _ : state) {
        ++round;
        renderer->open(RenderItemId(round), config);
        if (!reports->waitReady(round)) {
            state.SkipWithError("not ready");
            break;
        }
        // The clock starts only after Ready, so the time covers just the step from setRate(1) to
        // the Playing report.
        auto start = Clock::now();
        renderer->setRate(1.0f);
        if (!reports->waitPlaying(round)) {
            state.SkipWithError("never played");
            break;
        }
        latencies.push_back(milliseconds(start));
        // With UseManualTime the iteration time is this latency in seconds: 12.5 ms becomes
        // 0.0125.
        state.SetIterationTime(latencies.back() / 1e3);
        // The rate is set back to 0 before the next round opens its item.
        renderer->setRate(0.0f);
    }
    renderer.reset();
    // A run that skipped before its first sample reports no counters.
    if (latencies.empty()) return;
    state.counters["median_ms"] = median(latencies);
    state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
}
BENCHMARK(BM_PlayToPlayingReport)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_OpenToFirstAudio(benchmark::State& state) {
    // Arg 1 probes the asset first, and arg 0 does not.
    bool probeFirst = state.range(0) != 0;
    Wav wav;
    if (!wav.made) {
        state.SkipWithError("could not make the WAV");
        return;
    }
    auto backend = gst::makeBackend();
    auto reports = std::make_shared<Reports>();
    auto renderer = backend->createRenderer(reports);
    RenderItemConfig config;
    config.request.url = foundation::URL::fileURL(wav.file);
    // The warm-up result is discarded. Only the later per-round runs are recorded.
    baselineFirstBuffer(wav.file);  // loads the plugins both use
    int round = 0;
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        ++round;
        // The clock starts before the optional probe, so its time counts toward ours.
        auto start = Clock::now();
        std::unique_ptr<AssetProbe> probe;
        if (probeFirst) {
            probe = backend->createProbe(config.request);
            std::mutex mutex;
            std::condition_variable answered;
            bool done = false, playable = false;
            probe->start([&](ProbeResult result) {
                std::lock_guard lock(mutex);
                done = true;
                // A probe counts as playable only when it has a description and that description
                // is marked playable.
                playable = result.description && result.description->playable;
                answered.notify_all();
            });
            std::unique_lock lock(mutex);
            // A timeout or an unplayable answer ends the run with an error.
            if (!answered.wait_for(lock, std::chrono::seconds(20), [&] { return done; }) || !playable) {
                state.SkipWithError("the probe failed");
                break;
            }
        }
        // Play is requested right after open, without waiting for Ready. The time therefore spans
        // open to the first audio at the sink.
        renderer->open(RenderItemId(round), config);
        renderer->setRate(1.0f);
        if (!reports->waitPlaying(round)) {
            state.SkipWithError("never played");
            break;
        }
        ours.push_back(milliseconds(start));
        state.SetIterationTime(ours.back() / 1e3);
        renderer->setRate(0.0f);
        renderer->close();
        probe.reset();
        // The baseline runs once per round, after the item is closed and the probe released, so
        // both figures see the same machine state.
        theirs.push_back(baselineFirstBuffer(wav.file));
    }
    renderer.reset();
    if (ours.empty() || theirs.empty()) return;
    state.counters["median_ms"] = median(ours);
    state.counters["baseline_median_ms"] = median(theirs);
    // Medians of 30 ms (ours) and 20 ms (baseline) give a ratio of 1.5.
    state.counters["ratio"] = median(ours) / median(theirs);
}
BENCHMARK(BM_OpenToFirstAudio)->Arg(0)->Arg(1)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
