// The player's loading rules, recovery, seeking, play-when-ready, rate and
// buffering controls, now-playing values and metadata events, on the
// scripted backend.
#include <gtest/gtest.h>

#include "platform/SystemMediaPlayer.h"
#include "tests/engine/EngineFixture.h"

namespace engine {
namespace {

using testsupport::media;
using testsupport::streamItem;
using PER = PlaybackEndedReason;
using S = AVPlayerWrapperState;

// Adds helpers over the engine fixture's player, scripted media backend and now-playing info
// center.
class EngineAudioPlayer : public testsupport::EnginePlayerFixture {
protected:
    // The system player sits behind the wrapper and is replaced when the engine recreates it, so
    // tests compare instances taken at different times.
    std::shared_ptr<platform::AVPlayer> system() { return player->wrapper()->avPlayer(); }

    size_t opensOf(const std::string& url) {
        size_t n = 0;
        // Counts every backend request for the URL. Probes and opens both count, so one successful
        // load adds 2.
        for (const auto& r : platform.backend().requests()) n += r.url.absoluteString() == url;
        return n;
    }

    // The last pushed dictionary's value under key.
    std::optional<foundation::Value> pushed(const char* key) {
        // Returns nullopt when nothing was pushed yet, when the last push cleared the information,
        // or when the key is absent.
        auto pushes = infoCenter->pushes();
        if (pushes.empty() || !pushes.back()) return std::nullopt;
        auto it = pushes.back()->find(key);
        if (it == pushes.back()->end()) return std::nullopt;
        return it->second;
    }
};

// A load with play-when-ready off fails during probing. Setting play-when-ready afterwards has to
// rebuild the system player and load again.
TEST_F(EngineAudioPlayer, FailureWhileLoadingRecoversWhenPlayWhenReadyIsSet) {
    auto broken = media(2);
    // A timed-out probe surfaces as the failedToLoadKeyValue error kind.
    broken.probeError = platform::NSError{platform::NSURLErrorDomain, platform::NSURLErrorTimedOut, "timed out"};
    platform.addMedia("scripted://song", broken);
    player->load(streamItem("scripted://song"), false);
    advance(300);
    ASSERT_EQ(player->playerState(), S::failed);
    EXPECT_EQ(player->playbackError()->kind(), PlaybackError::Kind::failedToLoadKeyValue);
    EXPECT_EQ(log->playbackEnds(), std::vector<PER>{PER::failed});
    // Kept so the test can check that recovery uses a new system player.
    auto failedPlayer = system();

    // Adding the same URL again replaces the broken media with working media.
    platform.addMedia("scripted://song", media(2));  // the source works again
    player->setPlayWhenReady(true);
    advance(300);
    EXPECT_EQ(player->playerState(), S::playing);
    EXPECT_FALSE(player->playbackError()) << "the error is cleared with the new system player";
    EXPECT_EQ(log->recreations(), 1);
    EXPECT_NE(system(), failedPlayer);
    // 3 = the failed probe, then the probe and open of the recovery.
    EXPECT_EQ(opensOf("scripted://song"), 3u) << "one failed probe, then a probe and an open";
}

TEST_F(EngineAudioPlayer, RecoveryAfterABreakResumesAtTheFailedPosition) {
    auto song = media(5);
    // Playback breaks 1.5 s into the 5 s media.
    song.failAt = 1.5;
    platform.addMedia("scripted://song", song);
    player->load(streamItem("scripted://song"), true);
    advance(2000);
    ASSERT_EQ(player->playerState(), S::failed);

    song.failAt.reset();
    // Working media under the same URL lets recovery succeed.
    platform.addMedia("scripted://song", song);
    player->setPlayWhenReady(true);
    advance(200);
    EXPECT_EQ(player->playerState(), S::playing);
    ASSERT_FALSE(log->seeks().empty());
    // Recovery reloads the item and seeks back to where it failed.
    EXPECT_NEAR(log->seeks().back().seconds, 1.5, 0.01);
    EXPECT_GE(player->currentTime(), 1.5);
}

// A new item loaded over a failed one starts at its own beginning: the
// failed item's position, where its recovery would have resumed, is not
// the new item's.
TEST_F(EngineAudioPlayer, AnItemLoadedOverAFailureStartsAtItsBeginning) {
    auto song = media(5);
    song.failAt = 1.5;
    platform.addMedia("scripted://song", song);
    addSongs({"scripted://next"}, 5);
    player->load(streamItem("scripted://song"), true);
    advance(2000);
    ASSERT_EQ(player->playerState(), S::failed);

    player->load(streamItem("scripted://next"), true);
    advance(300);
    EXPECT_EQ(player->playerState(), S::playing);
    // The new item gets no seek, not even to the position left from the failed item.
    EXPECT_TRUE(log->seeks().empty());
    // After 300 ms of clock time, playback from 0 is about 0.2 s in.
    EXPECT_NEAR(player->currentTime(), 0.2, 0.1);
}

TEST_F(EngineAudioPlayer, StopThenPlayReloadsTheLastUrl) {
    addSongs({"scripted://song"}, 5);
    player->load(streamItem("scripted://song"), true);
    advance(1000);
    player->stop();
    drain();
    EXPECT_EQ(player->playerState(), S::stopped);
    EXPECT_FALSE(player->playWhenReady());
    // Stop unloads the system player's item but keeps the engine's current item. That is what lets
    // play reload it.
    EXPECT_EQ(system()->currentItem(), nullptr);
    ASSERT_TRUE(player->currentItem()) << "stop keeps the current item";

    player->play();
    advance(300);
    EXPECT_EQ(player->playerState(), S::playing);
    // 4 = a probe and an open for the first load, and again for the reload that play triggers.
    EXPECT_EQ(opensOf("scripted://song"), 4u) << "probe and open, twice";
    // Stopping ends playback once, with reason playerStopped, and the reload adds no end.
    EXPECT_EQ(log->playbackEnds(), std::vector<PER>{PER::playerStopped});
}

// A cleared player has nothing to reload: neither a stop followed by play
// nor a retry brings back the item the clear dropped.
TEST_F(EngineAudioPlayer, NothingReloadsTheItemAClearDropped) {
    addSongs({"scripted://song"}, 5);
    // The same check runs once with play and once with reload.
    for (bool retry : {false, true}) {
        player->load(streamItem("scripted://song"), true);
        advance(1000);
        player->clear();
        player->stop();
        drain();
        // Counted after the clear, so any reload of the dropped item would raise the count.
        const size_t opens = opensOf("scripted://song");
        if (retry) {
            player->reload(true);
        } else {
            player->play();
        }
        advance(300);
        EXPECT_EQ(opensOf("scripted://song"), opens) << (retry ? "retry" : "play");
        EXPECT_EQ(player->playerState(), S::stopped) << (retry ? "retry" : "play");
        EXPECT_EQ(system()->currentItem(), nullptr) << (retry ? "retry" : "play");
    }
}

TEST_F(EngineAudioPlayer, ReloadStartsOverOrResumesWhereTheItemWas) {
    addSongs({"scripted://song"}, 60);
    player->load(streamItem("scripted://song"), true);
    // After 1.3 s of clock time, reload(true) is expected to resume at about 1.2 s.
    advance(1300);
    player->reload(true);
    advance(300);
    ASSERT_EQ(log->seeks().size(), 1u);
    EXPECT_NEAR(log->seeks()[0].seconds, 1.2, 0.05);
    EXPECT_GE(player->currentTime(), 1.2);

    log->reset();
    // reload(false) starts the item over: no seek, position under 1 s, and the states start again
    // from loading.
    player->reload(false);
    advance(300);
    EXPECT_TRUE(log->seeks().empty());
    EXPECT_LT(player->currentTime(), 1.0);
    EXPECT_EQ(log->states().front(), S::loading);
    // 6 = a probe and open for the first load and for each of the two reloads.
    EXPECT_EQ(opensOf("scripted://song"), 6u) << "probe and open for each of the three loads";
}

TEST_F(EngineAudioPlayer, InvalidSourceFailsWithoutSeekingOrReplayingThePreviousSource) {
    addSongs({"scripted://song"}, 5);
    player->load(streamItem("scripted://song"), true);
    advance(300);
    log->reset();
    // Taken after the good load, so reopening the previous source would show here.
    size_t opensBefore = opensOf("scripted://song");

    // An item whose URL cannot be used, with title "Bad" and a 12 s initial time that must not be
    // applied.
    auto bad = std::make_shared<DefaultAudioItemInitialTime>("bad url", std::nullopt, "Bad", std::nullopt,
                                                             SourceType::stream, nullptr, 12.0);
    player->load(bad, true);
    advance(300);
    EXPECT_EQ(player->playerState(), S::failed);
    ASSERT_TRUE(player->playbackError());
    EXPECT_EQ(player->playbackError()->kind(), PlaybackError::Kind::invalidSourceUrl);
    EXPECT_EQ(player->playbackError()->sourceUrl(), "bad url");
    EXPECT_TRUE(log->seeks().empty());
    EXPECT_EQ(system()->currentItem(), nullptr);
    EXPECT_EQ(opensOf("scripted://song"), opensBefore) << "the previous source must not come back";
    EXPECT_EQ(log->failures().size(), 1u);
    // The now-playing title already follows the failed item, even though nothing plays.
    EXPECT_EQ(infoCenter->nowPlayingInfo()->at(platform::MPMediaItemPropertyTitle), foundation::Value("Bad"));
}

TEST_F(EngineAudioPlayer, InitialTimeZeroStillSeeks) {
    addSongs({"scripted://song"}, 5);
    // An explicit initial time of 0 still counts as a seek, unlike having no initial time.
    player->load(std::make_shared<DefaultAudioItemInitialTime>("scripted://song", std::nullopt, std::nullopt,
                                                               std::nullopt, SourceType::stream, nullptr, 0.0),
                 true);
    advance(300);
    ASSERT_EQ(log->seeks().size(), 1u);
    EXPECT_EQ(log->seeks()[0].seconds, 0.0);
    EXPECT_TRUE(log->seeks()[0].didFinish);
}

TEST_F(EngineAudioPlayer, SeeksBeforeTheItemExistsArePendingAndSum) {
    addSongs({"scripted://song"}, 60);
    player->load(streamItem("scripted://song"), false);
    // Both seeks come before the item exists. They wait and add up, so the item gets one seek to 5
    // + 7 = 12.
    player->seekBy(5);
    player->seekBy(7);
    advance(300);
    ASSERT_EQ(log->seeks().size(), 1u);
    EXPECT_EQ(log->seeks()[0].seconds, 12.0);
    EXPECT_NEAR(player->currentTime(), 12.0, 1e-6);
    EXPECT_EQ(pushed(platform::MPNowPlayingInfoPropertyElapsedPlaybackTime), foundation::Value(12.0));
}

// The system controls show where a seek left the player, also for a target
// that the player cannot reach or that names no time.
TEST_F(EngineAudioPlayer, NowPlayingElapsedTimeIsWhereTheSeekLanded) {
    addSongs({"scripted://song"}, 60);
    player->load(streamItem("scripted://song"), false);
    advance(300);
    // Moving to 20 first makes the clamps to 0 and to the 60 s end visible as real moves.
    player->seekTo(20);
    drain();
    const struct {
        double target;
        double landed;
    } cases[] = {{30, 30}, {-5, 0}, {1000, 60}, {std::nan(""), 60}, {-INFINITY, 0}, {INFINITY, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        player->seekTo(c.target);
        drain();
        ASSERT_NEAR(player->currentTime(), c.landed, 1e-6);
        auto elapsed = pushed(platform::MPNowPlayingInfoPropertyElapsedPlaybackTime);
        ASSERT_TRUE(elapsed && elapsed->asDouble());
        EXPECT_NEAR(*elapsed->asDouble(), c.landed, 1e-6);
    }
}

// A seek waiting for an item that a clear dropped goes with it: the next
// queue starts at its own beginning.
TEST_F(EngineAudioPlayer, ClearDropsASeekWaitingForTheItem) {
    addSongs({"scripted://song", "scripted://next"}, 60);
    player->load(streamItem("scripted://song"), false);
    player->seekTo(20);
    player->seekBy(5);
    // The clear drops both pending seeks, so the next item starts at 0.
    player->clear();
    player->load(streamItem("scripted://next"), false);
    advance(300);
    EXPECT_TRUE(log->seeks().empty());
    EXPECT_NEAR(player->currentTime(), 0, 1e-6);

    // A seek made after the clear waits for the next item as before.
    player->clear();
    // A seek queued after the clear waits for the following load and lands at 8.
    player->seekTo(8);
    player->load(streamItem("scripted://song"), false);
    advance(300);
    EXPECT_NEAR(player->currentTime(), 8, 1e-6);
}

TEST_F(EngineAudioPlayer, PlayWhenReadyArgumentIsAppliedAroundTheLoad) {
    addSongs({"scripted://song"}, 5);
    player->setPlayWhenReady(true);
    // An explicit false overrides the flag set just before, so the item ends up ready but not
    // playing.
    player->load(streamItem("scripted://song"), false);
    advance(300);
    EXPECT_FALSE(player->playWhenReady());
    EXPECT_EQ(player->playerState(), S::ready);

    player->setPlayWhenReady(true);
    player->load(streamItem("scripted://song"));
    advance(300);
    EXPECT_TRUE(player->playWhenReady()) << "no argument leaves the flag alone";
    EXPECT_EQ(player->playerState(), S::playing);
}

TEST_F(EngineAudioPlayer, PausedFromOutsideMidItemClearsPlayWhenReadyAndKeepsTheState) {
    addSongs({"scripted://song"}, 5);
    player->load(streamItem("scripted://song"), true);
    advance(1000);
    ASSERT_EQ(player->playerState(), S::playing);
    // A pause made on the system player directly, not through the engine.
    system()->pause();
    drain();
    EXPECT_FALSE(player->playWhenReady());
    EXPECT_EQ(log->playWhenReadyChanges().back(), false);
    // The outside pause reports a false play-when-ready change, but the wrapper state stays
    // playing.
    EXPECT_EQ(player->playerState(), S::playing) << "only the flag follows an outside pause";
}

TEST_F(EngineAudioPlayer, RateIsKeptWhilePausedAndAppliedOnPlay) {
    addSongs({"scripted://song"}, 60);
    player->load(streamItem("scripted://song"), false);
    advance(300);
    // Paused, the system rate stays 0 while the engine keeps 2.0 for later.
    player->setRate(2.0f);
    EXPECT_EQ(system()->rate(), 0.0f);
    EXPECT_EQ(player->rate(), 2.0f);
    player->play();
    // play applies the stored rate at once, before any clock time passes.
    EXPECT_EQ(system()->rate(), 2.0f);
    advance(1000);
    // One second of clock time at rate 2 moves about 2 s through the item.
    EXPECT_NEAR(player->currentTime(), 2.0, 0.1);
    EXPECT_EQ(pushed(platform::MPNowPlayingInfoPropertyPlaybackRate), foundation::Value(2.0));
}

// A zero rate pauses whatever reports of the start were still on their
// way: here the rate is set from the report delivered just before the one
// that playback started, which the engine then hears after the pause.
TEST_F(EngineAudioPlayer, AZeroRateSetAsPlaybackStartsLeavesThePlayerNotPlaying) {
    addSongs({"scripted://song"}, 60);
    // The wait's reason clears in the batch of reports that ends with the
    // start.
    bool set = false;
    auto token =
        system()->addObserver("reasonForWaitingToPlay", foundation::KVONew,
                              [&](const std::string&, const foundation::Dictionary& change, void*) {
                                  // Fires when the new value is null, which means the wait ended.
                                  // std::exchange makes the rate change happen only on the first
                                  // such report.
                                  if (foundation::valueAt(change, "new").isNull() && !std::exchange(set, true)) {
                                      player->setRate(0.0f);
                                  }
                              });
    player->load(streamItem("scripted://song"), true);
    advance(1000);
    // Removed before the lambda's captured locals go out of scope.
    system()->removeObserver(token);
    ASSERT_TRUE(set);
    EXPECT_NE(player->playerState(), S::playing);
    EXPECT_EQ(system()->rate(), 0.0f);
}

TEST_F(EngineAudioPlayer, PitchAlgorithmComesFromTheItemOrElseThePlayer) {
    using platform::AVAudioTimePitchAlgorithm;
    addSongs({"scripted://song"}, 60);
    // Set on the player, it applies to an item that names no algorithm of its own.
    player->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithm::Spectral);
    player->load(streamItem("scripted://song"));
    advance(300);
    EXPECT_EQ(system()->currentItem()->audioTimePitchAlgorithm(), AVAudioTimePitchAlgorithm::Spectral);

    // An item carrying its own algorithm (Varispeed) wins over the player's Spectral.
    player->load(std::make_shared<DefaultAudioItemTimePitching>("scripted://song", std::nullopt, std::nullopt,
                                                                std::nullopt, SourceType::stream, nullptr,
                                                                AVAudioTimePitchAlgorithm::Varispeed));
    advance(300);
    EXPECT_EQ(system()->currentItem()->audioTimePitchAlgorithm(), AVAudioTimePitchAlgorithm::Varispeed);
}

TEST_F(EngineAudioPlayer, BufferDurationDrivesStallMinimising) {
    // A nonzero buffer duration turns automatic waiting off, and 0 turns it back on.
    player->setBufferDuration(5);
    EXPECT_FALSE(system()->automaticallyWaitsToMinimizeStalling());
    player->setBufferDuration(0);
    EXPECT_TRUE(system()->automaticallyWaitsToMinimizeStalling());
    player->setBufferDuration(3);
    // Turning automatic waiting on clears a buffer duration set earlier.
    player->setAutomaticallyWaitsToMinimizeStalling(true);
    EXPECT_EQ(player->bufferDuration(), 0.0);
    EXPECT_TRUE(system()->automaticallyWaitsToMinimizeStalling());
}

TEST_F(EngineAudioPlayer, TickIntervalReRegistersOnlyWhenItChanges) {
    addSongs({"scripted://song"}, 60);
    player->load(streamItem("scripted://song"), true);
    advance(300);
    log->reset();
    // An interval of 1000/1000 = 1 s. Over 2 s it gives 2 ticks, which shows the observer kept its
    // schedule.
    player->setTimeEventFrequency(TimeEventFrequency::custom(platform::CMTime::make(1000, 1000)));
    advance(2000);
    EXPECT_EQ(log->secondsElapsed().size(), 2u) << "an equal interval leaves the observer alone";

    log->reset();
    player->setTimeEventFrequency(TimeEventFrequency::everyQuarterSecond());
    advance(1000);
    auto ticks = log->secondsElapsed();  // one at registration, then every quarter second
    // 5 = one tick at registration, then four quarter-second ticks within 1 s. A doubled observer
    // would give more.
    ASSERT_EQ(ticks.size(), 5u) << "ticks never double after a change";
    // Starting at i = 2 skips the gap after the registration tick, which need not be a quarter
    // second.
    for (size_t i = 2; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i] - ticks[i - 1], 0.25, 1e-6);
}

TEST_F(EngineAudioPlayer, NowPlayingFollowsTheItemAndClearEmptiesIt) {
    addSongs({"scripted://song"}, 60);
    // The title comes from the item. The artist, album and 60 s duration come from the fixture's
    // media.
    player->load(streamItem("scripted://song", "Title"), true);
    advance(300);
    EXPECT_EQ(pushed(platform::MPMediaItemPropertyTitle), foundation::Value("Title"));
    EXPECT_EQ(pushed(platform::MPMediaItemPropertyArtist), foundation::Value("Artist"));
    EXPECT_EQ(pushed(platform::MPMediaItemPropertyAlbumTitle), foundation::Value("Album"));
    EXPECT_EQ(pushed(platform::MPMediaItemPropertyPlaybackDuration), foundation::Value(60.0));
    EXPECT_EQ(pushed(platform::MPNowPlayingInfoPropertyPlaybackRate), foundation::Value(1.0));
    EXPECT_FALSE(pushed(platform::MPMediaItemPropertyArtwork)) << "no artwork removes the key";

    player->clear();
    drain();
    // A clear pushes nullopt, which empties the information rather than keeping stale values.
    EXPECT_EQ(infoCenter->pushes().back(), std::nullopt);
}

// The system controls tell playing from paused by the now-playing rate: once
// playback halts, the rate drops to 0 at the position where it halted.
TEST_F(EngineAudioPlayer, NowPlayingRateDropsWhenPlaybackHalts) {
    struct Case {
        const char* name;
        std::function<void()> halt;  // from playing 1 s into a 2 s song
        S state;
        double elapsed;
    };
    // Each case starts playing 1.1 s into a 2 s song. A stop resets elapsed to 0. 1.5 s more plays
    // past the end (2). The failure case breaks at 1.5.
    const Case cases[] = {
        {"stopped", [&] { player->stop(); }, S::stopped, 0},
        {"played to the end of the queue", [&] { advance(1500); }, S::ended, 2},
        {"failed while playing", [&] { advance(1500); }, S::failed, 1.5},
    };
    for (const auto& c : cases) {
        auto song = media(2);
        if (c.state == S::failed) song.failAt = 1.5;
        // Re-added each round, so the failAt of one case does not carry into the next.
        platform.addMedia("scripted://song", song);
        player->load(streamItem("scripted://song", "Title"), true);
        advance(1100);
        ASSERT_EQ(player->playerState(), S::playing) << c.name;
        c.halt();
        drain();
        ASSERT_EQ(player->playerState(), c.state) << c.name;
        EXPECT_EQ(pushed(platform::MPNowPlayingInfoPropertyPlaybackRate), foundation::Value(0.0)) << c.name;
        auto elapsed = pushed(platform::MPNowPlayingInfoPropertyElapsedPlaybackTime);
        ASSERT_TRUE(elapsed && elapsed->asDouble()) << c.name;
        EXPECT_NEAR(*elapsed->asDouble(), c.elapsed, 0.05) << c.name;
        EXPECT_EQ(pushed(platform::MPMediaItemPropertyTitle), foundation::Value("Title")) << c.name;
    }

    // A stop with nothing loaded, and a stop and clear, leave no information.
    player->clear();
    player->stop();
    drain();
    EXPECT_EQ(infoCenter->pushes().back(), std::nullopt);
    player->load(streamItem("scripted://song", "Title"), true);
    advance(500);
    player->stop();
    player->clear();
    drain();
    EXPECT_EQ(infoCenter->pushes().back(), std::nullopt);
    // Nor does a rate set with nothing loaded, while play-when-ready is set.
    player->play();
    player->setRate(1.5);
    drain();
    EXPECT_EQ(infoCenter->pushes().back(), std::nullopt);
}

TEST_F(EngineAudioPlayer, ArtworkIsPublishedWithItsSize) {
    addSongs({"scripted://song"}, 60);
    // A 300 by 200 image, whose size the artwork must report as its bounds.
    auto image = std::make_shared<platform::UIImage>(platform::CGSize{300, 200});
    player->load(std::make_shared<DefaultAudioItem>("scripted://song", std::nullopt, std::nullopt, std::nullopt,
                                                    SourceType::stream, image));
    drain();
    auto artwork = pushed(platform::MPMediaItemPropertyArtwork);
    ASSERT_TRUE(artwork);
    auto object = artwork->object<platform::MPMediaItemArtwork>();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->boundsSize(), (platform::CGSize{300, 200}));
    // Any requested size returns the original image.
    EXPECT_EQ(object->imageWithSize({10, 10}), image);
}

// Artwork that arrives when the test says, like a download.
struct SlowArtworkItem : DefaultAudioItem {
    using DefaultAudioItem::DefaultAudioItem;
    // Holds the handler without calling it. The test calls it later to stand in for artwork
    // arriving.
    void getArtwork(ArtworkHandler handler) override { pending = std::move(handler); }
    // Counts cancellations, so tests can check when the player ends a pending artwork load.
    void cancelArtwork() override { ++cancels; }
    ArtworkHandler pending;
    int cancels = 0;
};

TEST_F(EngineAudioPlayer, LateArtworkOfAnItemNoLongerCurrentIsDropped) {
    addSongs({"scripted://a", "scripted://b"}, 60);
    auto a = std::make_shared<SlowArtworkItem>("scripted://a", std::nullopt, "A", std::nullopt, SourceType::stream);
    auto b = std::make_shared<SlowArtworkItem>("scripted://b", std::nullopt, "B", std::nullopt, SourceType::stream);
    player->add(std::vector<AudioItemPtr>{a, b});
    // Moves the queue to b while a's artwork is still pending.
    player->next();
    drain();
    // a's artwork arrives late, after b became current, and must be ignored.
    a->pending(std::make_shared<platform::UIImage>(platform::CGSize{1, 1}));
    drain();
    EXPECT_FALSE(pushed(platform::MPMediaItemPropertyArtwork)) << "a's artwork must not show beside b";
    EXPECT_EQ(pushed(platform::MPMediaItemPropertyTitle), foundation::Value("B"));

    // b's own artwork, arriving while b is current, is published with its size.
    b->pending(std::make_shared<platform::UIImage>(platform::CGSize{2, 2}));
    drain();
    ASSERT_TRUE(pushed(platform::MPMediaItemPropertyArtwork));
    EXPECT_EQ(pushed(platform::MPMediaItemPropertyArtwork)->object<platform::MPMediaItemArtwork>()->boundsSize(),
              (platform::CGSize{2, 2}));
}

TEST_F(EngineAudioPlayer, ArtworkLoadsEndWithTheirItemOrWhenTheArtworkIsSetOtherwise) {
    addSongs({"scripted://a", "scripted://b"}, 60);
    auto a = std::make_shared<SlowArtworkItem>("scripted://a", std::nullopt, "A", std::nullopt, SourceType::stream);
    auto b = std::make_shared<SlowArtworkItem>("scripted://b", std::nullopt, "B", std::nullopt, SourceType::stream);
    player->add(std::vector<AudioItemPtr>{a, b});
    drain();
    // Adding the queue starts loading the first item's artwork.
    ASSERT_TRUE(a->pending);
    EXPECT_EQ(a->cancels, 0);
    player->next();
    drain();
    // Skipping to b cancels a's pending load but not b's.
    EXPECT_EQ(a->cancels, 1) << "skipped past";
    EXPECT_EQ(b->cancels, 0);

    // Artwork set by other means wins over b's own, still loading.
    player->cancelItemArtwork();
    // Cancelling item artwork ends b's load, so the image delivered afterwards is not published.
    EXPECT_EQ(b->cancels, 1);
    b->pending(std::make_shared<platform::UIImage>(platform::CGSize{2, 2}));
    drain();
    EXPECT_FALSE(pushed(platform::MPMediaItemPropertyArtwork));

    // A new load of b's artwork ends with the queue's clearing.
    player->loadNowPlayingMetaValues();
    player->clear();
    // Reloading the now-playing values starts b's artwork again. The clear cancels that load too,
    // making 2 cancellations.
    EXPECT_EQ(b->cancels, 2) << "cleared";
}

TEST_F(EngineAudioPlayer, NoAutomaticNowPlayingWritesWhenTurnedOff) {
    addSongs({"scripted://song"}, 60);
    // Automatic updates off: loading, seeking and rate changes push nothing.
    player->setAutomaticallyUpdateNowPlayingInfo(false);
    player->load(streamItem("scripted://song"), true);
    advance(300);
    player->seekTo(10);
    player->setRate(1.5f);
    advance(300);
    EXPECT_TRUE(infoCenter->pushes().empty());
    player->clear();  // the queue's clear clears the information twice
    drain();
    // Only the clear pushes, and it pushes two nullopt values.
    EXPECT_EQ(infoCenter->pushes(), (std::vector<std::optional<foundation::Dictionary>>{std::nullopt, std::nullopt}));
}

TEST_F(EngineAudioPlayer, ChaptersAreReportedPerLocaleAndFormatsOnlyWithoutChapters) {
    platform::AVMetadataItem title;
    title.identifier = platform::metadata::CommonIdentifierTitle;
    title.commonKey = "title";
    title.value = "T";
    auto chaptered = media(60);
    chaptered.commonMetadata = {title};
    chaptered.chapterLocales = {"en", "fr"};
    // "en" has one chapter group and "fr" has none. Each listed locale is still reported, which
    // gives 2 chapter reports.
    chaptered.chaptersByLocale = {{"en", {platform::AVTimedMetadataGroup{{title}, {}}}}, {"fr", {}}};
    chaptered.metadataFormats = {platform::metadata::FormatID3};
    chaptered.metadataByFormat = {{platform::metadata::FormatID3, {title}}};
    platform.addMedia("scripted://chapters", chaptered);
    // The same media without chapter locales, but with two metadata formats. Timed metadata is
    // reported per format instead of chapters.
    auto plain = chaptered;
    plain.chapterLocales.clear();
    plain.metadataFormats = {platform::metadata::FormatID3, platform::metadata::FormatiTunes};
    platform.addMedia("scripted://formats", plain);

    player->load(streamItem("scripted://chapters"));
    advance(300);
    EXPECT_EQ(log->commonMetadata().size(), 1u);
    EXPECT_EQ(log->chapterMetadata().size(), 2u);
    EXPECT_TRUE(log->timedMetadata().empty());

    log->reset();
    player->load(streamItem("scripted://formats"));
    advance(300);
    EXPECT_TRUE(log->chapterMetadata().empty());
    auto timed = log->timedMetadata();
    ASSERT_EQ(timed.size(), 2u);
    ASSERT_EQ(timed[0].size(), 1u);
    EXPECT_EQ(timed[0][0].items.size(), 1u);
    // The timed group covers the whole 60 s item.
    EXPECT_EQ(timed[0][0].timeRange.durationSeconds(), 60.0);
}

}  // namespace
}  // namespace engine
