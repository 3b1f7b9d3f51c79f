// The players on the real GStreamer backend: the sampling tap hands every
// decoded sample over unchanged, rate changes keep or move the pitch as
// asked, and a looping player goes on with its queued copy (sampling too).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "audio/AudioPlayer.h"
#include "audio/AudioTapProcessor.h"
#include "platform/gst/GstBackend.h"
#include "tests/gst/GstTestSupport.h"

namespace {

using namespace gsttest;
using namespace platform;

// Waits (bounded) for a condition that other threads make true.
class Signal {
public:
    void notify(const std::function<void()>& change) {
        std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, done);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

class AudioPlayerGstTest : public ::testing::Test {
protected:
    void TearDown() override {
        foundation::drainAllQueues();
        MediaBackend::setCurrent(nullptr);
    }
    void use(gst::AudioOutput output) { MediaBackend::setCurrent(gst::makeBackend({.output = std::move(output)})); }
    static audio::AudioSource source(const fs::path& path) {
        audio::AudioSource s;
        s.uri = foundation::URL::fileURL(path);
        return s;
    }
    // Waits until the item is ready, then until it played to its end.
    bool waitReady(const std::shared_ptr<AVPlayerItem>& item) {
        bool ready = false;
        auto token =
            item->addObserver("status", foundation::KVOInitial | foundation::KVONew,
                              [&](const std::string&, const foundation::Dictionary&, void*) {
                                  signal.notify([&] { ready = item->status() == AVPlayerItemStatus::ReadyToPlay; });
                              });
        bool ok = signal.waitFor([&] { return ready; });
        item->removeObserver(token);
        return ok;
    }
    bool playToEnd(const std::shared_ptr<AVPlayerItem>& item, const std::function<void()>& play) {
        bool ended = false;
        auto& center = foundation::NotificationCenter::defaultCenter();
        auto token =
            center.addObserverForName(AVPlayerItemDidPlayToEndTimeNotification, item.get(),
                                      [&](const foundation::Notification&) { signal.notify([&] { ended = true; }); });
        play();
        bool ok = signal.waitFor([&] { return ended; });
        center.removeObserver(token);
        return ok;
    }

    ScratchDir dir;
    Signal signal;
};

TEST_F(AudioPlayerGstTest, TapDeliversEveryFrameOfEveryChannelUnchanged) {
    use(gst::AudioOutput::null());
    auto file = makeNoise(dir / "noise.wav", 30011);
    auto decoded = readWav(file);
    ASSERT_TRUE(decoded);
    auto item = AVPlayerItem::create(foundation::URL::fileURL(file));
    auto player = AVQueuePlayer::create({item});
    player->setActionAtItemEnd(AVPlayerActionAtItemEnd::Pause);
    ASSERT_TRUE(waitReady(item));

    std::vector<std::vector<float>> seen(2);
    int events = 0;
    auto processor = std::make_shared<audio::AudioTapProcessor>(player);
    processor->setSampleBufferCallback([&](const std::vector<std::vector<float>>& channels, double timestamp) {
        signal.notify([&] {
            ++events;
            EXPECT_EQ(timestamp, 0.0);
            ASSERT_EQ(channels.size(), 2u);
            for (size_t c = 0; c < 2; ++c) seen[c].insert(seen[c].end(), channels[c].begin(), channels[c].end());
        });
    });
    ASSERT_TRUE(processor->installTap());
    ASSERT_TRUE(playToEnd(item, [&] { player->play(); }));
    processor->invalidate();
    const int eventsAtInvalidate = events;
    foundation::drainAllQueues();

    ASSERT_GT(events, 1);
    EXPECT_EQ(events, eventsAtInvalidate);
    // The buffer the item prerolled while it got ready went by before the
    // tap was there; everything after it arrives, to the last frame.
    ASSERT_EQ(seen[0].size(), seen[1].size());
    ASSERT_GE(seen[0].size(), 30011u - 4096u);
    const size_t skipped = 30011 - seen[0].size();
    for (size_t f = 0; f < seen[0].size(); ++f) {
        for (size_t c = 0; c < 2; ++c) {
            ASSERT_EQ(seen[c][f], decoded->samples[(skipped + f) * 2 + c] / 32768.0f)
                << "frame " << f << " channel " << c;
        }
    }
}

// Through the player: sampling switched on once the item is ready installs
// the tap, and playback reaches the end with it in place.
TEST_F(AudioPlayerGstTest, PlayerWithSamplingPlaysToTheEnd) {
    use(gst::AudioOutput::null());
    auto file = makeNoise(dir / "noise.wav", 44100);
    auto player = audio::AudioPlayer::make(source(file), 100000, true, 0, nullptr, {});
    auto item = player->systemPlayer()->currentItem();
    ASSERT_TRUE(waitReady(item));
    player->setSamplingEnabled(true);
    EXPECT_TRUE(player->tapInstalled());
    EXPECT_TRUE(playToEnd(item, [&] { player->playAt(1.0f); }));
    player->sharedObjectWillRelease();
}

TEST_F(AudioPlayerGstTest, RateKeepsThePitchOnlyWhenCorrectionIsOn) {
    struct Case {
        bool correctPitch;
        double frequency;
    } cases[] = {{true, 440}, {false, 880}};
    auto file = makeSine(dir / "sine.wav", 2.0, 440);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.correctPitch ? "corrected" : "varispeed");
        const auto out = dir / (std::string(c.correctPitch ? "kept" : "moved") + ".wav");
        use(gst::AudioOutput::wavFile(out.string()));
        auto player = audio::AudioPlayer::make(source(file), 100, true, 0, nullptr, {});
        auto item = player->systemPlayer()->currentItem();
        ASSERT_TRUE(waitReady(item));
        player->setShouldCorrectPitch(c.correctPitch);
        player->setPlaybackRate(2, std::nullopt);
        ASSERT_TRUE(playToEnd(item, [&] { player->playAt(player->currentRate()); }));
        player->sharedObjectWillRelease();
        player.reset();
        foundation::drainAllQueues();
        MediaBackend::setCurrent(nullptr);
        auto pcm = readWav(out);
        ASSERT_TRUE(pcm);
        EXPECT_NEAR(pcm->seconds(), 1.0, 0.1);
        EXPECT_NEAR(pcm->frequency(), c.frequency, c.frequency * 0.03);
    }
}

TEST_F(AudioPlayerGstTest, LoopingGoesOnWithTheQueuedCopy) {
    use(gst::AudioOutput::null());
    auto file = makeSine(dir / "short.wav", 0.3, 440);
    auto player = audio::AudioPlayer::make(source(file), 100, true, 0, nullptr, {});
    auto system = std::static_pointer_cast<AVQueuePlayer>(player->systemPlayer());
    int changes = 0;
    auto token = system->addObserver(
        "currentItem", foundation::KVONew,
        [&](const std::string&, const foundation::Dictionary&, void*) { signal.notify([&] { ++changes; }); });
    auto statusToken =
        system->addObserver("currentItem.status", foundation::KVONew,
                            [&](const std::string&, const foundation::Dictionary&, void*) { signal.notify([] {}); });
    player->setLooping(true);
    player->setSamplingEnabled(true);
    player->playAt(1.0f);
    EXPECT_TRUE(signal.waitFor([&] { return changes >= 3; }));
    // Still asked to play (a non-looping player pauses at the end), with the
    // current item and its next copy queued.
    EXPECT_EQ(system->rate(), 1.0f);
    EXPECT_EQ(system->items().size(), 2u);
    // Sampling goes on with the copies: the pass playing carries the tap.
    EXPECT_TRUE(signal.waitFor([&] {
        auto item = system->currentItem();
        return item && item->status() == AVPlayerItemStatus::ReadyToPlay && item->audioMix();
    }));
    system->removeObserver(statusToken);
    system->removeObserver(token);
    player->sharedObjectWillRelease();
}

}  // namespace
