// End to end on the GStreamer backend: a queue of two short WAV files that
// the test writes plays through to the ended state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "engine/QueuedAudioPlayer.h"
#include "foundation/Dispatch.h"
#include "platform/gst/GstBackend.h"
#include "tests/engine/EngineFixture.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// A mono 16-bit sine wave of the given length.
void writeSine(const fs::path& path, double seconds, double frequency) {
    const uint32_t rate = 22050;
    const uint32_t frames = uint32_t(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        u16(uint16_t(int16_t(8000 * std::sin(2 * M_PI * frequency * i / rate))));
    }
}

TEST(EngineRealBackend, TwoFileQueuePlaysThroughToEnded) {
    fs::path dir = fs::temp_directory_path() / ("engine-real-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    writeSine(dir / "one.wav", 0.5, 440);
    writeSine(dir / "two.wav", 0.5, 660);
    platform::MediaBackend::setCurrent(platform::gst::makeBackend(
        {.output = platform::gst::AudioOutput::wavFile((dir / "out.wav").string())}));
    {
        auto center = std::make_shared<testsupport::RecordingInfoCenter>();
        auto player = QueuedAudioPlayer::create(NowPlayingInfoController::create(center),
                                                RemoteCommandController::create());
        auto log = testsupport::EventLog::listenTo(player->event);
        auto one = std::make_shared<DefaultAudioItem>((dir / "one.wav").string(), std::nullopt, "One", std::nullopt,
                                                      SourceType::file);
        auto two = std::make_shared<DefaultAudioItem>((dir / "two.wav").string(), std::nullopt, "Two", std::nullopt,
                                                      SourceType::file);
        player->add(std::vector<AudioItemPtr>{one, two}, true);

        bool ended = foundation::MainLoop::runUntil(
            [&] { return player->playerState() == AVPlayerWrapperState::ended; }, foundation::seconds(30));
        foundation::drainAllQueues();
        ASSERT_TRUE(ended) << "state " << rawValue(player->playerState());
        EXPECT_EQ(player->currentIndex(), 1);
        EXPECT_EQ(log->playbackEnds(),
                  (std::vector<PlaybackEndedReason>{PlaybackEndedReason::playedUntilEnd,
                                                    PlaybackEndedReason::playedUntilEnd}));
        auto items = log->currentItems();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].item, one);
        EXPECT_EQ(items[1].item, two);
        EXPECT_EQ(items[1].lastItem, one);
        EXPECT_TRUE(log->failures().empty());
        player.reset();
        foundation::drainAllQueues();
    }
    platform::MediaBackend::setCurrent(nullptr);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace engine
