// The JavaScript-level suites: the module's method table and events on
// scripted media, and the main road on the real media backend.
#include <gtest/gtest.h>

#include "bundle/tools/WavWriter.h"
#include "foundation/Dispatch.h"
#include "host/JsRecordList.h"
#include "platform/MediaBackend.h"
#include "platform/gst/GstBackend.h"
#include "platform/testing/ScriptedPlatform.h"
#include "tests/queueplayer/JsSuite.h"
#include "tests/queueplayer/TestSupport.h"
#include "tests/support/Sanitizers.h"

namespace queueplayer {
namespace {

using foundation::Array;
using foundation::Dictionary;

// Several seeds of a thousand steps; two under a sanitizer, which runs the
// real backend several times slower.
const Dictionary kModelRun{{"seeds", ::testsupport::kSanitized ? Array{1.0, 2.0} : Array{1.0, 2.0, 3.0, 4.0}},
                           {"steps", 1000.0}};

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

TEST(QueuePlayerJs, ShortAndLongTrackListsOnScriptedMedia) {
#if defined(__SANITIZE_THREAD__)
    // Lists of a thousand tracks and more stall JavaScriptCore's collector
    // under ThreadSanitizer (see above).
    GTEST_SKIP() << "too slow under ThreadSanitizer";
#endif
    platform::testing::ScriptedPlatform platform;
    Array songs;
    for (const char* url : {"scripted://l1", "scripted://l2"}) {
        platform.addMedia(url, platform::testing::ScriptedMedia{});
        songs.emplace_back(url);
    }
    const Dictionary props{{"songs", songs}, {"readerLength", double(host::kMinReaderLength)}};
    auto result = testsupport::runJsSuite("track_lists.test.js", props, [&](const auto& finished) {
        platform.drain();
        for (int step = 0; step < 6000 && !finished(); ++step) platform.advance(foundation::milliseconds(10));
    });
    EXPECT_EQ(result.exitCode, std::optional<int>(0)) << result.output;
}

TEST(QueuePlayerJs, MidStreamFailureOrderOnScriptedMedia) {
    platform::testing::ScriptedPlatform platform;
    platform::testing::ScriptedMedia media;
    media.duration = 30.0;
    media.loadDelay = foundation::milliseconds(50);
    media.failAt = 0.5;
    platform.addMedia("scripted://breaks", media);
    auto result =
        testsupport::runJsSuite("failure_order.test.js", {{"song", "scripted://breaks"}}, [&](const auto& finished) {
            platform.drain();
            for (int step = 0; step < 60000 && !finished(); ++step) {
                platform.advance(foundation::milliseconds(10));
            }
        });
    EXPECT_EQ(result.exitCode, std::optional<int>(0)) << result.output;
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
        EXPECT_TRUE(wav::writeSineWav(path.string(), frequency, seconds, {.channels = 1}));
        tracks.emplace_back("file://" + path.string());
    }
    props["tracks"] = std::move(tracks);
    auto result = testsupport::runJsSuite(suite, props, [](const auto& finished) {
        // The suite bounds every call itself; this bound only ends a run
        // that stopped answering altogether.
        foundation::MainLoop::runUntil(finished, std::chrono::seconds(240));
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

// Rapid replacements while items are still being probed: a call that does not
// settle (a probe cancel stuck on the discoverer) fails the run.
TEST(QueuePlayerJs, RandomQueueOperationsFollowTheModelOnTheRealBackend) {
#if defined(__SANITIZE_THREAD__)
    // JavaScriptCore's collector spins under ThreadSanitizer (see above) and
    // even a short run outlasts the time limit on a two-core machine. The
    // probe-cancel races it drives are covered by the backend's own tests.
    GTEST_SKIP() << "too slow under ThreadSanitizer";
#endif
    auto result = runOnRealBackend("queue_model.test.js", 3, 1.0, kModelRun);
    EXPECT_EQ(result.exitCode, std::optional<int>(0)) << result.output;
}

// Rates the tempo element cannot take, seeks past the end of any size, and a
// zero rate reported as not playing.
TEST(QueuePlayerJs, HostileRatesAndSeeksOnTheRealBackend) {
    auto result = runOnRealBackend("hostile_backend.test.js", 2, 2.0);
    EXPECT_EQ(result.exitCode, std::optional<int>(0)) << result.output;
}

}  // namespace
}  // namespace queueplayer
