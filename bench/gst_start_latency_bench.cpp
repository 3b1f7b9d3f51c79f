// Time from play (setRate(1)) to the Playing report for a local file on the
// GStreamer renderer, with the output CORVESSA_AUDIO_OUTPUT names (the
// default device when unset). Each iteration opens the file, waits until it
// is ready (not timed), then times play → Playing.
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

#include "platform/gst/GstBackend.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// Counts ready and playing reports.
class Reports : public RenderListener {
public:
    bool waitReady(int count) { return waitFor(ready_, count); }
    bool waitPlaying(int count) { return waitFor(playing_, count); }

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
    void bump(int& counter) {
        std::lock_guard lock(mutex_);
        ++counter;
        changed_.notify_all();
    }
    bool waitFor(int& counter, int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return counter >= count; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    int ready_ = 0;
    int playing_ = 0;
};

void BM_PlayToPlayingReport(benchmark::State& state) {
    fs::path dir = fs::temp_directory_path() / ("corvessa-gst-latency-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "sine.wav";
    std::string make = "gst-launch-1.0 -q audiotestsrc num-buffers=430 ! audio/x-raw,rate=44100,channels=2 ! "
                       "wavenc ! filesink location=" + file.string();
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("could not make the WAV");
        return;
    }
    auto reports = std::make_shared<Reports>();
    auto renderer = gst::makeBackend()->createRenderer(reports);
    RenderItemConfig config;
    config.request.url = foundation::URL::fileURL(file);
    int round = 0;
    std::vector<double> latencies;
    for (auto _ : state) {
        ++round;
        renderer->open(RenderItemId(round), config);
        if (!reports->waitReady(round)) {
            state.SkipWithError("not ready");
            break;
        }
        auto start = std::chrono::steady_clock::now();
        renderer->setRate(1.0f);
        if (!reports->waitPlaying(round)) {
            state.SkipWithError("never played");
            break;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1e3);
        renderer->setRate(0.0f);
    }
    renderer.reset();
    fs::remove_all(dir);
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["max_ms"] = latencies.back();
}
BENCHMARK(BM_PlayToPlayingReport)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
