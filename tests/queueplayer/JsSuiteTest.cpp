// The JavaScript-level suites: the module's method table and events on
// scripted media, and the main road on the real media backend.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "foundation/Dispatch.h"
#include "platform/MediaBackend.h"
#include "platform/testing/ScriptedPlatform.h"
#include "tests/queueplayer/JsSuite.h"
#include "tests/queueplayer/TestSupport.h"

#if defined(QUEUEPLAYER_HAVE_GST)
#include "platform/gst/GstBackend.h"
#endif

namespace queueplayer {
namespace {

using foundation::Array;
using foundation::Dictionary;

const Dictionary kModelRun{{"seeds", Array{1.0, 2.0, 3.0, 4.0}}, {"steps", 1000.0}};

TEST(QueuePlayerJs, RandomQueueOperationsFollowTheModelOnScriptedMedia) {
#if defined(__SANITIZE_THREAD__)
    // Thousands of calls make JavaScriptCore's allocator stop its threads by
    // signal again and again; under ThreadSanitizer, which holds signals
    // back, its scavenger then spins for minutes. Run under the other builds.
    GTEST_SKIP() << "too slow under ThreadSanitizer";
#endif
    platform::testing::ScriptedPlatform platform;
    Array tracks;
    for (const char* url : {"scripted://m1", "scripted://m2", "scripted://m3"}) {
        platform::testing::ScriptedMedia media;
        media.duration = 1.0;
        media.loadDelay = foundation::milliseconds(5);
        platform.addMedia(url, media);
        tracks.emplace_back(url);
    }
    Dictionary props = kModelRun;
    props["tracks"] = tracks;
    auto result = testsupport::runJsSuite("queue_model.test.js", props, [&](const auto& finished) {
        platform.drain();
        for (int step = 0; step < 200000 && !finished(); ++step) platform.advance(foundation::milliseconds(10));
    });
    EXPECT_EQ(result.exitCode, std::optional<int>(0)) << result.output;
}

TEST(QueuePlayerJs, MethodTableAndEventsOnScriptedMedia) {
    platform::testing::ScriptedPlatform platform;
    Array songs;
    for (const char* url : {"scripted://s1", "scripted://s2", "scripted://s3", "scripted://s4"}) {
        platform::testing::ScriptedMedia media;
        media.duration = 1.0;
        media.loadDelay = foundation::milliseconds(50);
        platform.addMedia(url, media);
        songs.emplace_back(url);
    }
    auto result = testsupport::runJsSuite("method_table.test.js", {{"songs", songs}}, [&](const auto& finished) {
        platform.drain();
        for (int step = 0; step < 60000 && !finished(); ++step) platform.advance(foundation::milliseconds(10));
    });
    EXPECT_EQ(result.exitCode, std::optional<int>(0)) << result.output;
}

#if defined(QUEUEPLAYER_HAVE_GST)
// A mono 16-bit WAV of a sine tone.
void writeTone(const std::filesystem::path& path, double seconds, double frequency) {
    const int rate = 44100;
    const auto frames = static_cast<uint32_t>(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    u32(36 + frames * 2);
    out << "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    out << "data";
    u32(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) u16(static_cast<uint16_t>(int16_t(8000 * std::sin(2 * M_PI * frequency * i / rate))));
}

// Runs a suite on the real backend (null audio output) with props.tracks
// naming count tone files of the given length; returns its result.
testsupport::SuiteResult runOnRealBackend(const std::string& suite, int count, double seconds,
                                          foundation::Dictionary props = {}) {
    platform::MediaBackend::setCurrent(platform::gst::makeBackend({platform::gst::AudioOutput::null()}));
    testsupport::ScratchDir dir;
    Array tracks;
    for (int i = 0; i < count; ++i) {
        double frequency = 440.0 + 110.0 * i;
        auto path = dir.path() / ("tone-" + std::to_string(int(frequency)) + ".wav");
        writeTone(path, seconds, frequency);
        tracks.emplace_back("file://" + path.string());
    }
    props["tracks"] = std::move(tracks);
    auto result = testsupport::runJsSuite(suite, props, [](const auto& finished) {
        foundation::MainLoop::runUntil(finished, std::chrono::seconds(60));
    });
    foundation::drainAllQueues();
    platform::MediaBackend::setCurrent(nullptr);
    return result;
}

TEST(QueuePlayerJs, MainRoadOnTheRealBackend) {
    auto result = runOnRealBackend("main_road.test.js", 3, 3.0);
    EXPECT_EQ(result.exitCode, std::optional<int>(0)) << result.output;
}

TEST(QueuePlayerJs, HostileInputOnTheRealBackend) {
    auto result = runOnRealBackend("hostile_input.test.js", 3, 2.0);
    EXPECT_EQ(result.exitCode, std::optional<int>(0)) << result.output;
}

// Needs probe cancelling that never waits on the discoverer: without it the
// method queue sticks within some hundred steps and the run fails on its
// first call that does not settle.
TEST(QueuePlayerJs, DISABLED_RandomQueueOperationsFollowTheModelOnTheRealBackend) {
    auto result = runOnRealBackend("queue_model.test.js", 3, 1.0, kModelRun);
    EXPECT_EQ(result.exitCode, std::optional<int>(0)) << result.output;
}

// Needs a backend that bounds the rate it gives the tempo element, ends a
// track on any seek past its end and reports a zero rate as not playing.
TEST(QueuePlayerJs, DISABLED_HostileRatesAndSeeksOnTheRealBackend) {
    auto result = runOnRealBackend("hostile_backend.test.js", 2, 2.0);
    EXPECT_EQ(result.exitCode, std::optional<int>(0)) << result.output;
}
#endif

}  // namespace
}  // namespace queueplayer
