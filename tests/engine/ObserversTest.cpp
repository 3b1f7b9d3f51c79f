// The player and item observers: single registrations, payload parsing,
// stale outputs, and the move to a new system player.
#include <gtest/gtest.h>

#include "engine/AVPlayerWrapper.h"
#include "platform/SystemMediaPlayer.h"
#include "tests/engine/EngineFixture.h"

namespace engine {
namespace {

using testsupport::streamItem;

// Keeps every value each delegate callback receives, in arrival order, so a test can count which
// reports got through and compare their payloads; the item argument is ignored.
class RecordingItemDelegate : public AVPlayerItemObserverDelegate {
public:
    void itemDidUpdateDuration(const std::shared_ptr<platform::AVPlayerItem>&, double seconds) override {
        durations.push_back(seconds);
    }
    void itemDidUpdatePlaybackLikelyToKeepUp(const std::shared_ptr<platform::AVPlayerItem>&, bool value) override {
        keepUp.push_back(value);
    }
    void itemDidReceiveTimedMetadata(const std::shared_ptr<platform::AVPlayerItem>&,
                                     const std::vector<platform::AVTimedMetadataGroup>& groups) override {
        metadata.push_back(groups);
    }
    std::vector<double> durations;
    std::vector<bool> keepUp;
    std::vector<std::vector<platform::AVTimedMetadataGroup>> metadata;
};

// Counts the item's outputs that are metadata outputs: the cast yields null for any other output
// type, and the comparison adds 1 or 0 to the total.
size_t metadataOutputs(const platform::AVPlayerItem& item) {
    size_t n = 0;
    for (const auto& o : item.outputs())
        n += std::dynamic_pointer_cast<platform::AVPlayerItemMetadataOutput>(o) != nullptr;
    return n;
}

class EngineObservers : public testsupport::EnginePlayerFixture {
protected:
    // Each call builds a new asset and item; the parse result is dereferenced without a check, so
    // the URL must parse.
    std::shared_ptr<platform::AVPlayerItem> makeItem() {
        return platform::AVPlayerItem::create(platform::AVURLAsset::create(*foundation::URL::parse("scripted://x")));
    }
    // Loads a track that fails to open, then plays it again from a source
    // that works, which replaces the failed system player; answers that one.
    std::shared_ptr<platform::AVPlayer> failThenPlayAgain() {
        auto broken = testsupport::media(5);
        // Setting openError on the scripted media makes opening this URL fail, so the load below
        // ends in the failed state checked after it.
        broken.openError = platform::NSError{platform::NSURLErrorDomain, platform::NSURLErrorBadServerResponse, "bad"};
        platform.addMedia("scripted://song", broken);
        player->load(streamItem("scripted://song"), true);
        // Lets 300 ms of scripted time pass before the state is read.
        advance(300);
        // Saved so the replacement can be told apart from the failed player.
        auto failed = player->wrapper()->avPlayer();
        EXPECT_EQ(player->playerState(), AVPlayerWrapperState::failed);
        // Registering working media under the same URL lets the second attempt open.
        platform.addMedia("scripted://song", testsupport::media(5));
        // Asking to play again after the failure is the step expected to replace the system
        // player.
        player->setPlayWhenReady(true);
        advance(300);
        EXPECT_NE(player->wrapper()->avPlayer(), failed);
        // The failed player is handed back so callers can check what it still carries.
        return failed;
    }
};

// Calling startObserving twice on the same item must not stack registrations: each key-value key,
// the metadata output and the notification registrations appear once, and one stop removes them
// all.
TEST_F(EngineObservers, ObservingAnItemTwiceLeavesOneOfEachRegistration) {
    auto item = makeItem();
    auto observer = AVPlayerItemObserver::create();
    auto notifications = AVPlayerItemNotificationObserver::create();
    // Taken as a baseline since the default center is shared, so only the change is compared.
    size_t before = foundation::NotificationCenter::defaultCenter().observerCount();
    for (int i = 0; i < 2; ++i) {
        observer->startObserving(item);
        notifications->startObserving(item);
    }
    for (const char* key : {"duration", "loadedTimeRanges", "playbackLikelyToKeepUp"}) {
        EXPECT_EQ(item->observationCount(key), 1u) << key;
    }
    EXPECT_EQ(metadataOutputs(*item), 1u);
    // One item observed twice is expected to add three notification observers, not six.
    EXPECT_EQ(foundation::NotificationCenter::defaultCenter().observerCount(), before + 3);

    observer->stopObservingCurrentItem();
    notifications->stopObservingCurrentItem();
    EXPECT_EQ(item->observationCount("duration"), 0u);
    EXPECT_EQ(metadataOutputs(*item), 0u);
    EXPECT_EQ(foundation::NotificationCenter::defaultCenter().observerCount(), before);
}

// The test drops its reference to the item before stopping; the registrations must still be
// removed and the observer must report it is no longer observing.
TEST_F(EngineObservers, StoppingAfterTheItemIsGoneStillRemovesItsRegistrations) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    size_t before = center.observerCount();
    auto notifications = AVPlayerItemNotificationObserver::create();
    auto item = makeItem();
    notifications->startObserving(item);
    item.reset();
    notifications->stopObservingCurrentItem();
    EXPECT_EQ(center.observerCount(), before);
    EXPECT_FALSE(notifications->isObserving());
}

TEST_F(EngineObservers, ItemReportsAreParsedAndMalformedOnesIgnored) {
    using foundation::Value;
    auto observer = AVPlayerItemObserver::create();
    auto delegate = std::make_shared<RecordingItemDelegate>();
    observer->setDelegate(delegate);
    // Reports are accepted only with this context; the last call passes nullptr and is expected to
    // be ignored.
    void* context = observer->observationContext();
    // Wraps a value as a key-value change dictionary under the new-value key, the shape
    // observeValue parses.
    auto change = [](Value v) { return foundation::Dictionary{{foundation::kKVOChangeNewKey, std::move(v)}}; };
    auto range = [](double start, double length) {
        return Value::boxed(platform::CMTimeRange{platform::CMTime::makeWithSeconds(start, 1000),
                                                  platform::CMTime::makeWithSeconds(length, 1000)});
    };

    // Ranges start 10 length 4 and start 20 length 8: the first range's length, 4, is reported as
    // a duration and the second range adds no report.
    observer->observeValue("loadedTimeRanges", nullptr, change(foundation::Array{range(10, 4), range(20, 8)}), context);
    // An empty range list yields no report, which keeps the total at three.
    observer->observeValue("loadedTimeRanges", nullptr, change(foundation::Array{}), context);
    // CMTime 3/1 is 3 seconds, the second recorded duration.
    observer->observeValue("duration", nullptr, change(Value::boxed(platform::CMTime::make(3, 1))), context);
    // An indefinite time is forwarded and arrives as NaN, the third recorded duration.
    observer->observeValue("duration", nullptr, change(Value::boxed(platform::CMTime::indefinite())), context);
    // A string here and, next, a dictionary with no new value are both dropped.
    observer->observeValue("duration", nullptr, change("3"), context);
    observer->observeValue("duration", nullptr, {}, context);
    observer->observeValue("playbackLikelyToKeepUp", nullptr, change(true), context);
    // An integer 1 is not taken as a bool, so keepUp holds only the true from the line above.
    observer->observeValue("playbackLikelyToKeepUp", nullptr, change(1), context);
    // Correct payload but a null context: dropped, so 9 never appears.
    observer->observeValue("duration", nullptr, change(Value::boxed(platform::CMTime::make(9, 1))), nullptr);

    ASSERT_EQ(delegate->durations.size(), 3u);
    EXPECT_EQ(delegate->durations[0], 4.0) << "the first range's length, not its end";
    EXPECT_EQ(delegate->durations[1], 3.0);
    EXPECT_TRUE(std::isnan(delegate->durations[2])) << "indefinite passes unfiltered";
    EXPECT_EQ(delegate->keepUp, std::vector<bool>{true});
}

// The observer keeps only its newest metadata output; groups arriving from one it replaced are not
// forwarded, while even an empty batch from the current output is.
TEST_F(EngineObservers, MetadataFromAnOutputThatIsNoLongerCurrentIsDropped) {
    auto observer = AVPlayerItemObserver::create();
    auto delegate = std::make_shared<RecordingItemDelegate>();
    observer->setDelegate(delegate);
    observer->startObserving(makeItem());
    auto stale = observer->currentMetadataOutput();
    // Observing a second item gives the observer a new output, so the one saved above is stale.
    observer->startObserving(makeItem());
    observer->metadataOutputDidOutputTimedMetadataGroups(stale, {platform::AVTimedMetadataGroup{}});
    EXPECT_TRUE(delegate->metadata.empty());
    observer->metadataOutputDidOutputTimedMetadataGroups(observer->currentMetadataOutput(), {});
    EXPECT_EQ(delegate->metadata.size(), 1u);
}

TEST_F(EngineObservers, RecreatedPlayerLeavesNoObservationOnTheOldOne) {
    auto old = failThenPlayAgain();
    EXPECT_EQ(old->observationCount("status"), 0u);
    EXPECT_EQ(old->observationCount("timeControlStatus"), 0u);
    EXPECT_EQ(player->wrapper()->avPlayer()->observationCount("status"), 1u);
    // playerTimeObserver is reached only through the concrete wrapper type; the assert stops the
    // test if the wrapper is some other type.
    auto* wrapper = dynamic_cast<AVPlayerWrapper*>(player->wrapper().get());
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->playerTimeObserver()->player(), player->wrapper()->avPlayer());
    EXPECT_TRUE(wrapper->playerTimeObserver()->hasBoundaryObserver());
    EXPECT_TRUE(wrapper->playerTimeObserver()->hasPeriodicObserver());
    log->reset();
    // Two elapsed-seconds events over 2000 ms are expected; ticks still arriving from the old
    // player would raise the count.
    advance(2000);
    EXPECT_EQ(log->secondsElapsed().size(), 2u) << "ticks come from the new player only";
}

// The settings are set on the wrapper and read back from the same wrapper after failThenPlayAgain
// has replaced its system player, so they must be carried over to the new one.
TEST_F(EngineObservers, RecreatedPlayerKeepsTheVolumeMuteAndStallSettings) {
    auto wrapper = player->wrapper();
    wrapper->setVolume(0.25f);
    wrapper->setMuted(true);
    wrapper->setAutomaticallyWaitsToMinimizeStalling(false);
    failThenPlayAgain();
    EXPECT_EQ(wrapper->volume(), 0.25f);
    EXPECT_TRUE(wrapper->isMuted());
    EXPECT_FALSE(wrapper->automaticallyWaitsToMinimizeStalling());
}

}  // namespace
}  // namespace engine
