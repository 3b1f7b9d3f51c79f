// End to end on the GStreamer backend: a queue of two short WAV files that
// the test writes plays through to the ended state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "bundle/tools/WavWriter.h"
#include "engine/QueuedAudioPlayer.h"
#include "foundation/Dispatch.h"
#include "platform/gst/GstBackend.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/ScratchDir.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// A mono 16-bit sine wave of the given length.
void writeSine(const fs::path& path, double seconds, double frequency) {
    // ASSERT_TRUE in a void helper returns only from this helper on failure, so the calling test
    // keeps running after a write that failed. At 22050 samples a second, half a second is 11025
    // mono samples.
    ASSERT_TRUE(wav::writeSineWav(path.string(), frequency, seconds, {.sampleRate = 22050, .channels = 1}));
}

// Both files are queued, and the test waits for the queue to reach the ended state on its own. It
// then checks the index, the two end reasons, the two current-item changes and that no failure was
// logged.
TEST(EngineRealBackend, TwoFileQueuePlaysThroughToEnded) {
    ::testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    writeSine(dir / "one.wav", 0.5, 440);
    writeSine(dir / "two.wav", 0.5, 660);
    // The backend is set before the player is created, and it renders into out.wav in the scratch
    // directory.
    platform::MediaBackend::setCurrent(
        platform::gst::makeBackend({.output = platform::gst::AudioOutput::wavFile((dir / "out.wav").string())}));
    {
        auto center = std::make_shared<testsupport::RecordingInfoCenter>();
        auto player =
            QueuedAudioPlayer::create(NowPlayingInfoController::create(center), RemoteCommandController::create());
        auto log = testsupport::EventLog::listenTo(player->event);
        auto one = std::make_shared<DefaultAudioItem>((dir / "one.wav").string(), std::nullopt, "One", std::nullopt,
                                                      SourceType::file);
        auto two = std::make_shared<DefaultAudioItem>((dir / "two.wav").string(), std::nullopt, "Two", std::nullopt,
                                                      SourceType::file);
        player->add(std::vector<AudioItemPtr>{one, two}, true);

        bool ended = foundation::MainLoop::runUntil(
            [&] { return player->playerState() == AVPlayerWrapperState::ended; }, foundation::seconds(30));
        // Drains the queues before checking, so that events queued when the state changed are
        // already in the log.
        foundation::drainAllQueues();
        ASSERT_TRUE(ended) << "state " << rawValue(player->playerState());
        // Index 1 is the second file: the player stays on the last item once it has ended.
        EXPECT_EQ(player->currentIndex(), 1);
        EXPECT_EQ(log->playbackEnds(), (std::vector<PlaybackEndedReason>{PlaybackEndedReason::playedUntilEnd,
                                                                         PlaybackEndedReason::playedUntilEnd}));
        auto items = log->currentItems();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].item, one);
        EXPECT_EQ(items[1].item, two);
        // The second change names the first file as the item it replaced.
        EXPECT_EQ(items[1].lastItem, one);
        EXPECT_TRUE(log->failures().empty());
        // The player is released and its queued work is drained while the backend is still
        // installed.
        player.reset();
        foundation::drainAllQueues();
    }
    platform::MediaBackend::setCurrent(nullptr);
}

}  // namespace
}  // namespace engine
