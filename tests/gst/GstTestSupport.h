// Helpers of the GStreamer backend's integration tests: media made at test
// time, WAV analysis, a listener that records reports, and the loop-back
// HTTP server of tests/support.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gst/gst.h>

#include "platform/MediaBackend.h"
#include "tests/support/HttpServer.h"
#include "tests/support/ScratchDir.h"

namespace gsttest {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using ::testsupport::ScratchDir;

// Runs a gst-launch style description to its end; false on error.
bool runPipeline(const std::string& description);
// Plays pipeline (which this takes) to its end, for at most timeout; false
// on error or time-out. The pipeline is stopped and unreferenced after.
bool playToEnd(GstElement* pipeline, GstClockTime timeout);
// A sine WAV (S16LE, 44.1 kHz, stereo).
fs::path makeSine(const fs::path& path, double seconds, double frequency);
// White noise of exactly `frames` frames (S16LE, 44.1 kHz, stereo): every
// stretch of it is unlike every other, so it lines up with itself at one
// offset only.
fs::path makeNoise(const fs::path& path, int frames);
// An MP3 with ID3 tags "title=...,artist=..." in taginject's syntax.
fs::path makeTaggedMp3(const fs::path& path, double seconds, const std::string& tags);
// A Matroska (Vorbis) file with chapters at the given start times (ms),
// named "Chapter 1", "Chapter 2" ...; built by ffmpeg.
fs::path makeChaptered(const fs::path& path, double seconds, const std::vector<int>& startsMs);
std::string readFile(const fs::path& path);

struct Pcm {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
    double seconds() const { return channels && rate ? double(samples.size()) / channels / rate : 0; }
    // Upward zero crossings of the first channel per second, between 10 %
    // and 90 % of the signal.
    double frequency() const;
    // The largest absolute sample.
    int peak() const;
};
std::optional<Pcm> readWav(const fs::path& path);

platform::MediaRequest fileRequest(const fs::path& path);
// A request for a URL given as text (which must parse).
platform::MediaRequest urlRequest(const std::string& url);

// A source that must fail, and the error it must fail with.
struct ExpectedFailure {
    const char* name;
    platform::MediaRequest request;
    const char* domain;
    int64_t code;
};

// One report of a renderer.
struct Report {
    enum Kind { Ready, ItemFailed, FailedToEnd, Duration, Seekable, Buffer, Playback, Stalled, End, Timed };
    Kind kind = Ready;
    platform::RenderItemId item = 0;
    platform::CMTime duration;
    std::vector<platform::CMTimeRange> ranges;
    platform::NSError error;
    platform::BufferReport buffer;
    platform::RenderPlayback playback = platform::RenderPlayback::Paused;
    platform::RenderWaitReason reason = platform::RenderWaitReason::None;
    std::vector<platform::AVMetadataItem> metadata;
};

// Records reports; checks they come one at a time, never on the test's
// thread.
class RecordingListener : public platform::RenderListener {
public:
    // Waits (real time, generous bound) for a report after the first `from`
    // ones that matches; none on time-out.
    std::optional<Report> waitFor(const std::function<bool(const Report&)>& match, size_t from = 0,
                                  std::chrono::milliseconds timeout = 20s);
    std::optional<Report> waitFor(Report::Kind kind, size_t from = 0, std::chrono::milliseconds timeout = 20s);
    std::optional<Report> waitForPlayback(platform::RenderPlayback playback, size_t from = 0,
                                          std::chrono::milliseconds timeout = 20s);
    std::vector<Report> reports() const;
    size_t count() const;
    bool overlapped() const { return overlapped_; }
    bool onTestThread() const { return onTestThread_; }

    void renderItemReady(platform::RenderItemId, platform::CMTime, std::vector<platform::CMTimeRange>) override;
    void renderItemFailed(platform::RenderItemId, platform::NSError) override;
    void renderFailedToPlayToEnd(platform::RenderItemId, platform::NSError) override;
    void renderDurationChanged(platform::RenderItemId, platform::CMTime) override;
    void renderSeekableRangesChanged(platform::RenderItemId, std::vector<platform::CMTimeRange>) override;
    void renderBuffer(platform::RenderItemId, platform::BufferReport) override;
    void renderPlayback(platform::RenderItemId, platform::RenderPlayback, platform::RenderWaitReason) override;
    void renderStalled(platform::RenderItemId) override;
    void renderReachedEnd(platform::RenderItemId) override;
    void renderTimedMetadata(platform::RenderItemId, std::vector<platform::AVMetadataItem>) override;

private:
    void add(Report report);

    std::thread::id testThread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
    std::atomic<int> inside_{0};
    std::atomic<bool> overlapped_{false};
    std::atomic<bool> onTestThread_{false};
};

// Waits for a seek completion.
class SeekWaiter {
public:
    std::function<void(bool)> completion();
    std::optional<bool> wait(std::chrono::milliseconds timeout = 20s);

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<bool> finished_;
};

using TestServer = ::testsupport::HttpServer;

}  // namespace gsttest
