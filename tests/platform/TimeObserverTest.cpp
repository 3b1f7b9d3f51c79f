// Periodic and boundary time observers on virtual time.
#include <gtest/gtest.h>

#include "platform/AVPlayerTimeObservers.h"
#include "platform/SystemMediaPlayer.h"
#include "platform/testing/ScriptedPlatform.h"

namespace platform {
namespace {

using foundation::milliseconds;
using foundation::seconds;
using testing::ScriptedMedia;
using testing::ScriptedPlatform;

class TimeObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptedMedia m;
        m.duration = 10;
        platform.addMedia("scripted://song", m);
        player = AVPlayer::create(AVPlayerItem::create(AVURLAsset::create(*foundation::URL::parse("scripted://song"))));
        platform.drain();
    }

    ScriptedPlatform platform;
    std::shared_ptr<AVPlayer> player;
};

TEST_F(TimeObserverTest, PeriodicTicksAtTheIntervalOnTheMainQueueAndStopAfterRemoval) {
    std::vector<double> ticks;
    auto token = player->addPeriodicTimeObserverForInterval(CMTime::make(1, 2), nullptr, [&](CMTime t) {
        EXPECT_TRUE(foundation::MainLoop::isMainThread());
        ticks.push_back(t.seconds());
    });
    platform.drain();
    EXPECT_EQ(ticks, (std::vector<double>{0.0}));  // once at registration

    player->play();
    platform.advance(milliseconds(1600));
    // Start of playback, then every half second of media time.
    EXPECT_EQ(ticks, (std::vector<double>{0.0, 0.0, 0.5, 1.0, 1.5}));

    player->removeTimeObserver(token);
    platform.advance(seconds(3));
    EXPECT_EQ(ticks.size(), 5u);
}

// A tick reads the player's position once: the reading its block gets also
// sets the next timer (a position query costs a pipeline query on the real
// backend).
TEST_F(TimeObserverTest, EachTickReadsThePositionOnce) {
    int reads = 0;
    auto* clock = foundation::Clock::current().get();
    foundation::TimePoint start = clock->now();
    auto observers = AVPlayerTimeObservers::create([&](std::shared_ptr<void>&) {
        ++reads;
        double elapsed = std::chrono::duration<double>(clock->now() - start).count();
        return std::optional(AVPlayerTimeObservers::Timing{true, 1.0, CMTime::makeWithSeconds(elapsed, 1000)});
    });
    std::vector<double> ticks;
    observers->addPeriodic(CMTime::make(1, 2), foundation::DispatchQueue::main(),
                           [&](CMTime t) { ticks.push_back(t.seconds()); });
    platform.drain();
    ticks.clear();
    reads = 0;
    platform.advance(milliseconds(2000));
    EXPECT_EQ(ticks, (std::vector<double>{0.5, 1.0, 1.5, 2.0}));
    EXPECT_EQ(reads, 4);
    observers->shutdown();
}

// An output clock a little slower than the system clock (as a sound card's
// may be) has the position just short of the multiple when the timer fires:
// that is still the tick for it, not one more a millisecond later.
TEST_F(TimeObserverTest, APositionRunningBehindTheClockTicksOncePerInterval) {
    auto* clock = foundation::Clock::current().get();
    foundation::TimePoint start = clock->now();
    auto observers = AVPlayerTimeObservers::create([&](std::shared_ptr<void>&) {
        double elapsed = std::chrono::duration<double>(clock->now() - start).count();
        return std::optional(
            AVPlayerTimeObservers::Timing{true, 1.0, CMTime::makeWithSeconds(elapsed * 0.999, 1000000)});
    });
    std::vector<double> ticks;
    observers->addPeriodic(CMTime::make(1, 2), foundation::DispatchQueue::main(),
                           [&](CMTime t) { ticks.push_back(t.seconds()); });
    platform.drain();
    ticks.clear();
    platform.advance(milliseconds(2100));
    ASSERT_EQ(ticks.size(), 4u);
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], 0.5 * double(i + 1), 0.005);
    observers->shutdown();
}

TEST_F(TimeObserverTest, PeriodicFiresOnPauseSeekAndRateChange) {
    std::vector<double> ticks;
    player->addPeriodicTimeObserverForInterval(CMTime::make(10, 1), nullptr,
                                               [&](CMTime t) { ticks.push_back(t.seconds()); });
    player->play();
    platform.advance(milliseconds(500));
    ticks.clear();

    player->pause();
    platform.drain();
    EXPECT_EQ(ticks, (std::vector<double>{0.5}));

    player->seekToTime(CMTime::make(4, 1), CMTime::zero(), CMTime::zero());
    platform.drain();
    EXPECT_EQ(ticks, (std::vector<double>{0.5, 4.0}));

    player->setRate(2.0f);
    platform.advance(milliseconds(250));
    EXPECT_EQ(ticks.size(), 3u);  // once as playback starts at the new rate
    EXPECT_DOUBLE_EQ(player->currentTime().seconds(), 4.5);
}

// An interval far shorter than anything shown ticks at most once a
// millisecond: a nanosecond from JavaScript ran the main queue without pause.
TEST_F(TimeObserverTest, ATinyIntervalTicksAtMostEveryMillisecond) {
    std::vector<double> ticks;
    player->addPeriodicTimeObserverForInterval(CMTime::make(1, 1000000), nullptr,
                                               [&](CMTime t) { ticks.push_back(t.seconds()); });
    player->play();
    platform.drain();
    ticks.clear();
    platform.advance(milliseconds(10));
    EXPECT_EQ(ticks.size(), 10u);
    EXPECT_DOUBLE_EQ(ticks.back(), 0.01);
}

TEST_F(TimeObserverTest, BoundaryFiresOnceWhenPlaybackCrossesIt) {
    std::vector<double> fired;
    auto token = player->addBoundaryTimeObserverForTimes({CMTime::make(1, 1000), CMTime::make(2, 1)}, nullptr,
                                                         [&] { fired.push_back(player->currentTime().seconds()); });
    platform.advance(seconds(3));
    EXPECT_TRUE(fired.empty());  // paused: nothing crossed

    player->play();
    platform.advance(milliseconds(1));
    EXPECT_EQ(fired, (std::vector<double>{0.001}));
    platform.advance(seconds(3));
    EXPECT_EQ(fired, (std::vector<double>{0.001, 2.0}));

    // A seek is no crossing; playing over the time again is.
    player->seekToTime(CMTime::make(1, 1), CMTime::zero(), CMTime::zero());
    platform.advance(milliseconds(999));
    EXPECT_EQ(fired.size(), 2u);
    platform.advance(milliseconds(1));
    EXPECT_EQ(fired.size(), 3u);

    player->seekToTime(CMTime::make(1, 1), CMTime::zero(), CMTime::zero());
    player->removeTimeObserver(token);
    platform.advance(seconds(2));
    EXPECT_EQ(fired.size(), 3u);
}

TEST_F(TimeObserverTest, RemovingFromInsideTheBlockStopsIt) {
    int calls = 0;
    AVTimeObserverToken token;
    token = player->addPeriodicTimeObserverForInterval(CMTime::make(1, 10), nullptr, [&](CMTime) {
        if (++calls == 3) player->removeTimeObserver(token);
    });
    player->play();
    platform.advance(seconds(2));
    EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace platform
