// End to end: the player classes on the GStreamer backend.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "GstTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "platform/AVPlayer.h"
#include "platform/gst/GstBackend.h"

namespace gsttest {
namespace {

using namespace platform;

// Waits until a condition set from another thread holds.
class Flag {
public:
    // Sets the flag and wakes every waiter while holding the mutex, so a waiter between checking
    // set_ and going to sleep cannot miss it.
    void set() {
        std::lock_guard lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    // True once set() has run, even if it ran before this call, since the predicate is checked
    // before sleeping; false if the timeout passes first.
    bool wait(std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// Each test installs a backend that writes what it plays to out.wav in the test's scratch
// directory; TearDown clears the current backend so no test sees another's.
class PlayerOnGstTest : public ::testing::Test {
protected:
    void SetUp() override {
        MediaBackend::setCurrent(gst::makeBackend({.output = gst::AudioOutput::wavFile((dir / "out.wav").string())}));
    }
    void TearDown() override { MediaBackend::setCurrent(nullptr); }

    ScratchDir dir;
};

// The 1 s sine should be reported as a 1 s item and end within Flag's 20 s wait; the player is
// released before out.wav is read back and measured.
TEST_F(PlayerOnGstTest, AFilePlaysToItsEnd) {
    auto item = AVPlayerItem::create(foundation::URL::fileURL(makeSine(dir / "sine.wav", 1.0, 440)));
    auto player = AVPlayer::create(item);
    Flag ended;
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto token = center.addObserverForName(AVPlayerItemDidPlayToEndTimeNotification, item.get(),
                                           [&](const foundation::Notification&) { ended.set(); });
    player->play();
    EXPECT_TRUE(ended.wait());
    center.removeObserver(token);
    EXPECT_EQ(item->status(), AVPlayerItemStatus::ReadyToPlay);
    EXPECT_NEAR(item->duration().seconds(), 1.0, 0.05);
    player.reset();
    auto pcm = readWav(dir / "out.wav");
    ASSERT_TRUE(pcm);
    EXPECT_NEAR(pcm->seconds(), 1.0, 0.05);
}

TEST_F(PlayerOnGstTest, A404FailsThePlayer) {
    TestServer server;
    auto item = AVPlayerItem::create(*foundation::URL::parse(server.url("/missing.mp3")));
    auto player = AVPlayer::create(item);
    Flag failed;
    // With KVOInitial the observer also gets the status current at registration, so a failure
    // reached before this call still sets the flag.
    auto token = player->addObserver("status", foundation::KVOInitial | foundation::KVONew,
                                     [&](const std::string&, const foundation::Dictionary& change, void*) {
                                         auto status = change.find(foundation::kKVOChangeNewKey);
                                         if (status != change.end() && status->second == foundation::Value(2)) {
                                             failed.set();
                                         }
                                     });
    player->play();
    EXPECT_TRUE(failed.wait());
    player->removeObserver(token);
    EXPECT_EQ(player->status(), AVPlayerStatus::Failed);
    ASSERT_TRUE(player->error());
    EXPECT_EQ(player->error()->domain, NSURLErrorDomain);
    EXPECT_EQ(player->error()->code, NSURLErrorResourceUnavailable);
}

// A player playing a long file at the real-time pace, and what it shows:
// the time-control status, position progress and the end of the item.
class Playing {
public:
    // Three observers feed one mutex and condition: status changes only wake waiters, the end
    // notification sets ended, and a 50 ms periodic observer (50/1000 s) on the global queue
    // records the latest position. Each callback captures this.
    explicit Playing(const fs::path& file)
        : item_(AVPlayerItem::create(foundation::URL::fileURL(file))), player_(AVPlayer::create(item_)) {
        status_ = player_->addObserver("timeControlStatus", foundation::KVOInitial | foundation::KVONew,
                                       [this](const std::string&, const foundation::Dictionary&, void*) { notify(); });
        ended_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
            AVPlayerItemDidPlayToEndTimeNotification, item_.get(), [this](const foundation::Notification&) {
                std::lock_guard lock(mutex_);
                ended = true;
                changed_.notify_all();
            });
        ticks_ = player_->addPeriodicTimeObserverForInterval(CMTime::make(50, 1000),
                                                             foundation::DispatchQueue::global(), [this](CMTime time) {
                                                                 std::lock_guard lock(mutex_);
                                                                 latest_ = time.seconds();
                                                                 changed_.notify_all();
                                                             });
    }
    // Removes every observer before the members go, so no callback can still reach this object.
    ~Playing() {
        player_->removeTimeObserver(ticks_);
        player_->removeObserver(status_);
        foundation::NotificationCenter::defaultCenter().removeObserver(ended_);
    }

    AVPlayer& player() { return *player_; }
    bool waitFor(AVPlayerTimeControlStatus status) {
        return wait([&] { return player_->timeControlStatus() == status; });
    }
    // Whether the position moves on past where it is now.
    bool advances() {
        double from = player_->currentTime().seconds();
        return wait([&] { return latest_ > from + 0.1; });
    }
    bool waitForEnd() {
        return wait([&] { return ended; });
    }
    bool hasEnded() {
        std::lock_guard lock(mutex_);
        return ended;
    }

private:
    void notify() {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    // Every wait shares the 10 s bound; done is evaluated under mutex_ at each wake and false is
    // returned on timeout.
    bool wait(const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, done);
    }

    std::shared_ptr<AVPlayerItem> item_;
    std::shared_ptr<AVPlayer> player_;
    foundation::ObservationToken status_;
    foundation::NotificationToken ended_;
    AVTimeObserverToken ticks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    double latest_ = 0;
    bool ended = false;
};

// Plays into the null output, so nothing is written. The 30 s file is made as the fixture is
// built, after the base's dir, which it needs.
class HostileValuesTest : public PlayerOnGstTest {
protected:
    void SetUp() override { MediaBackend::setCurrent(gst::makeBackend({.output = gst::AudioOutput::null()})); }
    fs::path file = makeSine(dir / "long.wav", 30.0, 440);
};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each case starts a fresh player at rate 1. Infinity, NaN and negative rates are refused and rate
// 1 stays; 1e7 is capped at kMaximumPlaybackRate; zero and 1e-30 both end as 0 and pause.
TEST_F(HostileValuesTest, RatesTheBackendCannotPlayAreRefusedCappedOrPause) {
    using TCS = AVPlayerTimeControlStatus;
    struct Case {
        const char* name;
        float rate;
        float taken;  // the player's rate afterwards
        TCS status;   // what is heard
    } cases[] = {
        {"infinity", kInf, 1.0f, TCS::Playing},
        {"NaN", kNaN, 1.0f, TCS::Playing},
        {"negative", -1.0f, 1.0f, TCS::Playing},
        {"1e7", 1e7f, kMaximumPlaybackRate, TCS::Playing},
        {"zero", 0.0f, 0.0f, TCS::Paused},
        {"1e-30", 1e-30f, 0.0f, TCS::Paused},
        {"slowest", kMinimumPlaybackRate, kMinimumPlaybackRate, TCS::Playing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playing playing(file);
        playing.player().play();
        ASSERT_TRUE(playing.waitFor(TCS::Playing));
        playing.player().setRate(c.rate);
        EXPECT_EQ(playing.player().rate(), c.taken);
        EXPECT_TRUE(playing.waitFor(c.status));
        // Only rates of 1 or more are checked for movement: advances needs 0.1 s of progress
        // within its 10 s wait.
        if (c.status == TCS::Playing && c.taken >= 1) {
            EXPECT_TRUE(playing.advances());
        }
        EXPECT_FALSE(playing.hasEnded());
    }
}

// Seeks with zero tolerances from a playing 30 s item: any finite or infinite target past the end
// completes finished and ends the item at 30 s, while NaN and indefinite targets complete
// unfinished and playback goes on.
TEST_F(HostileValuesTest, SeeksPastTheEndEndTheItemWhateverTheirSize) {
    struct Case {
        const char* name;
        CMTime target;
        bool ends;
    } cases[] = {
        {"just past the end", CMTime::makeWithSeconds(31, 1000), true},
        {"1e10 s", CMTime::makeWithSeconds(1e10, 1000), true},
        {"infinity", CMTime::positiveInfinity(), true},
        {"NaN", CMTime::makeWithSeconds(std::nan(""), 1000), false},
        {"indefinite", CMTime::indefinite(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playing playing(file);
        playing.player().play();
        ASSERT_TRUE(playing.waitFor(AVPlayerTimeControlStatus::Playing));
        SeekWaiter seek;
        playing.player().seekToTime(c.target, CMTime::zero(), CMTime::zero(), seek.completion());
        EXPECT_EQ(seek.wait(), c.ends);
        if (c.ends) {
            EXPECT_TRUE(playing.waitForEnd());
            EXPECT_NEAR(playing.player().currentTime().seconds(), 30.0, 0.1);
        } else {
            EXPECT_TRUE(playing.advances());
            EXPECT_FALSE(playing.hasEnded());
        }
    }
}

// A player with no item; the volume is reset to 0.5 before each case so the NaN row shows the
// previous value kept. Others clamp to 0–1: -1 and -inf give 0, 1e30 and inf give 1.
TEST_F(HostileValuesTest, VolumesAreClampedAndNaNIsIgnored) {
    struct Case {
        float volume;
        float taken;
    } cases[] = {{0.25f, 0.25f}, {kNaN, 0.5f}, {-1.0f, 0.0f}, {1e30f, 1.0f}, {kInf, 1.0f}, {-kInf, 0.0f}};
    auto player = AVPlayer::create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        player->setVolume(0.5f);
        player->setVolume(c.volume);
        EXPECT_EQ(player->volume(), c.taken);
    }
}

}  // namespace
}  // namespace gsttest
