// The JavaScript-level suites: the module's method table and events on
// scripted media, and the main road on the real media backend.
#include <gtest/gtest.h>

#include "foundation/Dispatch.h"
#include "platform/MediaBackend.h"
#include "platform/testing/ScriptedPlatform.h"
#include "tests/queueplayer/JsSuite.h"
#include "bundle/tools/WavWriter.h"
#include "platform/gst/GstBackend.h"
#include "tests/queueplayer/TestSupport.h"

namespace queueplayer {
namespace {

using foundation::Array;
using foundation::Dictionary;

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

TEST(QueuePlayerJs, MidStreamFailureOrderOnScriptedMedia) {
    platform::testing::ScriptedPlatform platform;
    platform::testing::ScriptedMedia media;
    media.duration = 30.0;
    media.loadDelay = foundation::milliseconds(50);
    media.failAt = 0.5;
    platform.addMedia("scripted://breaks", media);
    auto result = testsupport::runJsSuite("failure_order.test.js", {{"song", "scripted://breaks"}},
                                          [&](const auto& finished) {
                                              platform.drain();
                                              for (int step = 0; step < 60000 && !finished(); ++step) {
                                                  platform.advance(foundation::milliseconds(10));
                                              }
                                          });
    EXPECT_EQ(result.exitCode, std::optional<int>(0)) << result.output;
}

TEST(QueuePlayerJs, MainRoadOnTheRealBackend) {
    platform::MediaBackend::setCurrent(platform::gst::makeBackend({platform::gst::AudioOutput::null()}));
    testsupport::ScratchDir dir;
    Array tracks;
    for (double frequency : {440.0, 550.0, 660.0}) {
        auto path = dir.path() / ("tone-" + std::to_string(int(frequency)) + ".wav");
        ASSERT_TRUE(wav::writeSineWav(path.string(), frequency, 3.0, {.channels = 1}));
        tracks.emplace_back("file://" + path.string());
    }
    auto result = testsupport::runJsSuite("main_road.test.js", {{"tracks", tracks}}, [](const auto& finished) {
        foundation::MainLoop::runUntil(finished, std::chrono::seconds(60));
    });
    EXPECT_EQ(result.exitCode, std::optional<int>(0)) << result.output;
    foundation::drainAllQueues();
    platform::MediaBackend::setCurrent(nullptr);
}

}  // namespace
}  // namespace queueplayer
