// AVPlayer over the scripted backend: lifecycle, seeking, stalls, failures
// and timed metadata, on virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/SystemMediaPlayer.h"
#include "platform/testing/ScriptedPlatform.h"
#include "tests/foundation/ThreadTestSupport.h"
#include "tests/platform/Recorders.h"

namespace platform {
namespace {

using foundation::milliseconds;
using foundation::seconds;
using foundation::testing::Gate;
using testing::ScriptedMedia;
using testing::ScriptedPlatform;
using testsupport::KVORecorder;
using testsupport::NotificationRecorder;

// The integers that the KVO logs carry for timeControlStatus. The assertions compare recorder
// output against these values, so they must match how the recorder reports that status.
constexpr int kPaused = 0, kWaiting = 1, kPlaying = 2;

// Builds an item for a URL and asks it to load the "playable" key. The parse result is
// dereferenced, so the URL must parse.
std::shared_ptr<AVPlayerItem> itemFor(const std::string& url) {
    return AVPlayerItem::create(AVURLAsset::create(*foundation::URL::parse(url)), {"playable"});
}

// Scripted media with the given duration in seconds and a 50 ms load delay by default. Most tests
// below advance virtual time by exactly that delay to open the item.
ScriptedMedia media(double duration, foundation::Duration loadDelay = milliseconds(50)) {
    ScriptedMedia m;
    m.duration = duration;
    m.loadDelay = loadDelay;
    return m;
}

TEST(PlayerTest, LoadsPlaysAndEndsAtItsDuration) {
    ScriptedPlatform platform;
    platform.addMedia("scripted://song1", media(3));
    auto item = itemFor("scripted://song1");
    auto player = AVPlayer::create(item);
    KVORecorder itemLog(*item, {"status", "duration"});
    KVORecorder playerLog(*player, {"timeControlStatus", "rate", "currentItem.status"});
    NotificationRecorder ends({AVPlayerItemDidPlayToEndTimeNotification});

    // play() is called before the item has loaded. drain alone does not reach the 50 ms load
    // delay, so the item stays Unknown and the player waits with the minimize-stalls reason.
    player->play();
    platform.drain();
    EXPECT_EQ(item->status(), AVPlayerItemStatus::Unknown);
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::WaitingToPlayAtSpecifiedRate);
    EXPECT_EQ(player->reasonForWaitingToPlay(), std::optional<std::string>(AVPlayerWaitingToMinimizeStallsReason));

    // Advancing exactly the load delay opens the item. Its status, the player's status, the 3 s
    // duration and playback all take effect at this point.
    platform.advance(milliseconds(50));
    EXPECT_EQ(item->status(), AVPlayerItemStatus::ReadyToPlay);
    EXPECT_EQ(player->status(), AVPlayerStatus::ReadyToPlay);
    EXPECT_DOUBLE_EQ(item->duration().seconds(), 3.0);
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::Playing);
    EXPECT_EQ(player->reasonForWaitingToPlay(), std::nullopt);

    // After 1.5 s of virtual play the time is exactly 1.5, still short of the 3 s end, so no end
    // notification has been posted yet.
    platform.advance(milliseconds(1500));
    EXPECT_DOUBLE_EQ(player->currentTime().seconds(), 1.5);
    EXPECT_TRUE(ends.named(AVPlayerItemDidPlayToEndTimeNotification).empty());

    // Another 2 s reaches 3.5 s of play, past the 3 s end. The time stops at the duration, exactly
    // one end notification names this item, and the rate drops to 0.
    platform.advance(seconds(2));
    auto ended = ends.named(AVPlayerItemDidPlayToEndTimeNotification);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].object.get(), item.get());
    EXPECT_DOUBLE_EQ(item->currentTime().seconds(), 3.0);
    EXPECT_EQ(player->rate(), 0.0f);

    // The logs hold only new values. Item status goes from Unknown to ReadyToPlay once, so the log
    // is [1]. timeControlStatus passes through Waiting, Playing and Paused. Rate changes twice, to
    // the play rate and then back to 0.
    EXPECT_EQ(itemLog.ints("status"), (std::vector<int64_t>{1}));
    EXPECT_EQ(playerLog.ints("currentItem.status"), (std::vector<int64_t>{1}));
    EXPECT_EQ(playerLog.ints("timeControlStatus"), (std::vector<int64_t>{kWaiting, kPlaying, kPaused}));
    auto rates = playerLog.values("rate");
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates[1].numberAsDouble(), 0.0);
}

TEST(PlayerTest, StatusObservationReportsTheCurrentValueAtOnce) {
    ScriptedPlatform platform;
    platform.addMedia("scripted://song1", media(3));
    auto player = AVPlayer::create(itemFor("scripted://song1"));
    // With KVOInitial the recorder receives the current status (0) as soon as it registers, before
    // any time passes. Opening the item at 50 ms then appends 1.
    KVORecorder log(*player, {"status"}, foundation::KVONew | foundation::KVOInitial);
    EXPECT_EQ(log.ints("status"), (std::vector<int64_t>{0}));
    platform.advance(milliseconds(50));
    EXPECT_EQ(log.ints("status"), (std::vector<int64_t>{0, 1}));
}

TEST(PlayerTest, SeeksCompleteWithTheirFinishedFlag) {
    ScriptedPlatform platform;
    auto m = media(60);
    // Each seek takes 20 ms of virtual time to land, so two seeks issued at the same instant
    // overlap.
    m.seekDelay = milliseconds(20);
    platform.addMedia("scripted://song1", m);
    auto player = AVPlayer::create(itemFor("scripted://song1"));
    // The item is opened first so that the seeks below run against a ready item.
    platform.advance(milliseconds(50));

    std::vector<std::pair<int, bool>> done;
    // record(n) returns a completion handler that appends the seek number and its finished flag to
    // done, in the order the completions arrive.
    auto record = [&](int n) { return [&done, n](bool finished) { done.emplace_back(n, finished); }; };

    // A newer seek cuts the older one short.
    player->seekToTime(CMTime::make(10, 1), CMTime::zero(), CMTime::zero(), record(1));
    player->seekToTime(CMTime::make(20, 1), CMTime::zero(), CMTime::zero(), record(2));
    platform.advance(milliseconds(20));
    // Seek 1 completes unfinished before seek 2 completes finished. Only seek 2's 20 s target is
    // applied.
    EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
    EXPECT_DOUBLE_EQ(player->currentTime().seconds(), 20.0);

    // Cancelled seeks complete unfinished at once; the later landing is dropped.
    done.clear();
    player->seekToTime(CMTime::make(30, 1), record(3));
    // cancelPendingSeeks completes seek 3 with false at once. Advancing past the 20 ms seek delay
    // must not add a second completion, so done holds a single entry.
    player->currentItem()->cancelPendingSeeks();
    platform.advance(milliseconds(20));
    EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{3, false}}));

    // Nothing to seek: unfinished.
    done.clear();
    // With no current item a seek has nothing to act on. It completes with false once the queue
    // drains.
    player->replaceCurrentItemWithPlayerItem(nullptr);
    player->seekToTime(CMTime::make(5, 1), record(4));
    platform.drain();
    EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{4, false}}));
}

TEST(PlayerTest, SeekBeforeReadyLandsOnceTheItemOpens) {
    ScriptedPlatform platform;
    platform.addMedia("scripted://song1", media(60));
    auto player = AVPlayer::create(itemFor("scripted://song1"));
    std::optional<bool> finished;
    // The seek is issued while the item is still loading. It is held and applied when the item
    // opens at 50 ms, completing finished with the time at 42.
    player->seekToTime(CMTime::make(42, 1), CMTime::zero(), CMTime::zero(), [&](bool f) { finished = f; });
    platform.advance(milliseconds(50));
    EXPECT_EQ(finished, true);
    EXPECT_DOUBLE_EQ(player->currentTime().seconds(), 42.0);
}

TEST(PlayerTest, StallWaitsPostsStalledAndPlaysWhenDataReturns) {
    ScriptedPlatform platform;
    // With zero load delay, playback starts right away. The stall entry runs the data out at 2.0 s
    // of media time for 1 s.
    auto m = media(10, milliseconds(0));
    m.stalls = {{2.0, seconds(1)}};
    platform.addMedia("scripted://song1", m);
    auto item = itemFor("scripted://song1");
    auto player = AVPlayer::create(item);
    NotificationRecorder stalls({AVPlayerItemPlaybackStalledNotification});
    player->play();
    // After 2 s of play the stall point is reached. The player waits, the buffer flags flip, and
    // exactly one stalled notification names the item.
    platform.advance(seconds(2));

    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::WaitingToPlayAtSpecifiedRate);
    EXPECT_EQ(player->reasonForWaitingToPlay(), std::optional<std::string>(AVPlayerWaitingToMinimizeStallsReason));
    EXPECT_FALSE(item->isPlaybackLikelyToKeepUp());
    EXPECT_TRUE(item->isPlaybackBufferEmpty());
    auto stalled = stalls.named(AVPlayerItemPlaybackStalledNotification);
    ASSERT_EQ(stalled.size(), 1u);
    EXPECT_EQ(stalled[0].object.get(), item.get());

    // At 999 ms into the 1 s stall the time is still 2.0. The final 1 ms ends the stall and
    // playback resumes, so 500 ms later the time is 2.5.
    platform.advance(milliseconds(999));
    EXPECT_DOUBLE_EQ(player->currentTime().seconds(), 2.0);
    platform.advance(milliseconds(1));
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::Playing);
    EXPECT_TRUE(item->isPlaybackLikelyToKeepUp());
    platform.advance(milliseconds(500));
    EXPECT_DOUBLE_EQ(player->currentTime().seconds(), 2.5);
}

// One parameter row: the URL to open, an optional edit to the scripted media, and the error code
// that the item (and, for open failures, the player) must report.
struct FailureCase {
    const char* name;
    const char* url;  // registered unless it is "scripted://missing"
    std::function<void(ScriptedMedia&)> script;
    int64_t code;
    bool playerFails;  // the item failed to open (else it broke off while playing)
};

// gtest calls PrintTo to print a parameter, so a failing case is shown by its name rather than as
// a dump of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PlayerFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PlayerFailureTest, MapsToFailedStatusWithTheErrorCode) {
    const auto& c = GetParam();
    ScriptedPlatform platform;
    // The media lasts 10 s with a 10 ms load. Five seconds of play covers both an open failure and
    // a break at 2.0 s.
    auto m = media(10, milliseconds(10));
    if (c.script) c.script(m);
    // The missing URL is left unregistered, so opening it fails with the file-does-not-exist code.
    if (std::string(c.url) != "scripted://missing") platform.addMedia(c.url, m);
    auto item = itemFor(c.url);
    auto player = AVPlayer::create(item);
    NotificationRecorder failures({AVPlayerItemFailedToPlayToEndTimeNotification});
    player->play();
    platform.advance(seconds(5));

    EXPECT_EQ(item->status(), AVPlayerItemStatus::Failed);
    ASSERT_TRUE(item->error());
    EXPECT_EQ(item->error()->code, c.code);
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::Paused);
    auto posted = failures.named(AVPlayerItemFailedToPlayToEndTimeNotification);
    // An open failure also fails the player and posts no failed-to-play-to-end notification. A
    // break during play leaves the player ReadyToPlay and delivers the error through that
    // notification's userInfo, as a dictionary with a "code" entry.
    if (c.playerFails) {
        EXPECT_EQ(player->status(), AVPlayerStatus::Failed);
        ASSERT_TRUE(player->error());
        EXPECT_EQ(player->error()->code, c.code);
        EXPECT_TRUE(posted.empty());
    } else {
        EXPECT_EQ(player->status(), AVPlayerStatus::ReadyToPlay);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].userInfo.at(AVPlayerItemFailedToPlayToEndTimeErrorKey)["code"].asInteger(), c.code);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PlayerFailureTest,
    ::testing::Values(FailureCase{"UnknownUrl", "scripted://missing", nullptr, NSURLErrorFileDoesNotExist, true},
                      FailureCase{
                          "OpenError", "scripted://a",
                          [](ScriptedMedia& m) {
                              m.openError = NSError{NSURLErrorDomain, NSURLErrorNotConnectedToInternet, "offline"};
                          },
                          NSURLErrorNotConnectedToInternet, true},
                      FailureCase{"NotPlayable", "scripted://a", [](ScriptedMedia& m) { m.playable = false; },
                                  AVErrorFileFormatNotRecognized, true},
                      FailureCase{"BreaksOffWhilePlaying", "scripted://a",
                                  [](ScriptedMedia& m) {
                                      // failAt makes playback break off at 2 s of media time,
                                      // after a successful open. This is the only row with
                                      // playerFails false.
                                      m.failAt = 2.0;
                                      m.failError = NSError{NSURLErrorDomain, NSURLErrorNetworkConnectionLost, "lost"};
                                  },
                                  NSURLErrorNetworkConnectionLost, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PlayerTest, ANewItemMakesAFailedPlayerReadyAgain) {
    ScriptedPlatform platform;
    platform.addMedia("scripted://good", media(10));
    auto player = AVPlayer::create(itemFor("scripted://missing"));
    platform.advance(milliseconds(50));
    ASSERT_EQ(player->status(), AVPlayerStatus::Failed);
    // Replacing the item of a failed player clears its Failed status and its error once the new
    // item opens, 50 ms later.
    player->replaceCurrentItemWithPlayerItem(itemFor("scripted://good"));
    platform.advance(milliseconds(50));
    EXPECT_EQ(player->status(), AVPlayerStatus::ReadyToPlay);
    EXPECT_FALSE(player->error());
}

TEST(PlayerTest, ReportsOfAReplacedItemAreDropped) {
    ScriptedPlatform platform;
    // The slow item would open at 100 ms, but it is replaced at 50 ms, before that.
    platform.addMedia("scripted://slow", media(10, milliseconds(100)));
    platform.addMedia("scripted://fast", media(10, milliseconds(10)));
    auto slow = itemFor("scripted://slow");
    auto player = AVPlayer::create(slow);
    KVORecorder log(*player, {"currentItem", "currentItem.status"});
    platform.advance(milliseconds(50));
    auto fast = itemFor("scripted://fast");
    player->replaceCurrentItemWithPlayerItem(fast);
    // 200 ms reaches past both load delays. The slow item's open report arrives after the
    // replacement and is dropped, so the slow item stays Unknown.
    platform.advance(milliseconds(200));
    EXPECT_EQ(slow->status(), AVPlayerItemStatus::Unknown);
    EXPECT_EQ(fast->status(), AVPlayerItemStatus::ReadyToPlay);
    auto items = log.values("currentItem");
    // currentItem changes once, to fast. currentItem.status logs 0 when the still-unknown fast
    // item becomes current, then 1 when it opens.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].object<AVPlayerItem>(), fast);
    EXPECT_EQ(log.ints("currentItem.status"), (std::vector<int64_t>{0, 1}));
}

TEST(PlayerTest, RefusedRequestHeadersNeverReachTheBackend) {
    ScriptedPlatform platform;
    platform.addMedia("scripted://song1", media(10));
    // The header value contains a CR LF pair, which would split it into a second header line.
    auto asset = AVURLAsset::create(*foundation::URL::parse("scripted://song1"),
                                    {{AVURLAssetHTTPHeaderFieldsKey, foundation::Dictionary{{"X-A", "1\r\nEvil: 2"}}}});
    auto item = AVPlayerItem::create(asset, {"playable"});
    auto player = AVPlayer::create(item);
    player->play();
    platform.advance(milliseconds(100));
    EXPECT_EQ(item->status(), AVPlayerItemStatus::Failed);
    EXPECT_EQ(player->status(), AVPlayerStatus::Failed);
    // The refused header fails both the item and the player, and the backend records no request at
    // all. This shows the value is rejected before any request is made.
    EXPECT_TRUE(platform.backend().requests().empty());
}

// A push delegate that checks it is called on the main thread and collects each timed item's
// string value, or "?" when an item has none.
struct MetadataSink final : AVPlayerItemMetadataOutputPushDelegate {
    void metadataOutputDidOutputTimedMetadataGroups(const std::shared_ptr<AVPlayerItemMetadataOutput>& output,
                                                    const std::vector<AVTimedMetadataGroup>& groups) override {
        EXPECT_TRUE(foundation::MainLoop::isMainThread());
        for (const auto& g : groups) {
            for (const auto& item : g.items) titles.push_back(item.stringValue().value_or("?"));
        }
    }
    std::vector<std::string> titles;
};

TEST(PlayerTest, TimedMetadataReachesTheOutputDelegateOnTheMainQueue) {
    ScriptedPlatform platform;
    auto m = media(30, milliseconds(0));
    AVMetadataItem first, second;
    first.identifier = second.identifier = metadata::IdentifierIcyMetadataStreamTitle;
    first.value = "First";
    second.value = "Second";
    // The groups are listed out of time order, with 5 s before 0 s. The expectations below require
    // delivery by time: First at 0 s, then Second at 5 s.
    m.timedMetadata = {{5.0, {second}}, {0.0, {first}}};
    platform.addMedia("scripted://radio", m);
    auto item = itemFor("scripted://radio");
    auto output = AVPlayerItemMetadataOutput::create();
    auto sink = std::make_shared<MetadataSink>();
    output->setDelegate(sink, nullptr);
    item->addOutput(output);
    auto player = AVPlayer::create(item);
    player->play();
    // After 1 s only the 0 s group is due. The further 5 s brings the total to 6 s, which passes
    // the 5 s group.
    platform.advance(seconds(1));
    EXPECT_EQ(sink->titles, (std::vector<std::string>{"First"}));
    platform.advance(seconds(5));
    EXPECT_EQ(sink->titles, (std::vector<std::string>{"First", "Second"}));
    item->removeOutput(output);
    EXPECT_TRUE(item->outputs().empty());
}

// Reads the new value from a KVO change dictionary as an integer, or -1 when it is not one.
int64_t newInt(const foundation::Dictionary& change) {
    return change.at(foundation::kKVOChangeNewKey).asInteger().value_or(-1);
}

TEST(PlayerTest, ObserversSeeChangesFromTwoThreadsInTheOrderTheyWereMade) {
    // The renderer's Playing is held in an observer that acts on values as
    // the engine does, while another thread pauses: the pause must reach
    // the observer after Playing, or it is left believing the player plays.
    ScriptedPlatform platform;
    platform.addMedia("scripted://song1", media(10));
    auto player = AVPlayer::create(itemFor("scripted://song1"));
    platform.advance(milliseconds(50));

    Gate entered, release;
    // held lets only the first Playing report block. Any later Playing report passes straight
    // through.
    std::atomic<bool> held = false;
    std::mutex mutex;
    std::vector<int64_t> seen;
    auto token = player->addObserver("timeControlStatus", foundation::KVONew,
                                     [&](const std::string&, const foundation::Dictionary& change, void*) {
                                         int64_t value = newInt(change);
                                         // The first Playing report opens entered and then blocks
                                         // until the pauser thread has called pause. This way, the
                                         // pause happens while Playing is still being delivered.
                                         if (value == kPlaying && !held.exchange(true)) {
                                             entered.open();
                                             release.wait();
                                         }
                                         // seen is locked because reports can arrive on the pauser
                                         // thread as well as on this one.
                                         std::lock_guard lock(mutex);
                                         seen.push_back(value);
                                     });
    // Waits until the observer is blocked inside the Playing report, pauses from this second
    // thread, then releases the observer.
    std::thread pauser([&] {
        entered.wait();
        player->pause();
        release.open();
    });
    player->play();
    platform.drain();
    pauser.join();
    player->removeObserver(token);

    // Paused must come after Playing, even though pause() ran while the Playing report was still
    // in progress.
    EXPECT_EQ(seen, (std::vector<int64_t>{kWaiting, kPlaying, kPaused}));
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::Paused);
}

TEST(PlayerTest, AChangeMadeByAnObserverIsReportedAfterTheOneItObserved) {
    // The first observer pauses as playback starts; the observers after it
    // must still hear the start before the pause.
    ScriptedPlatform platform;
    platform.addMedia("scripted://song1", media(10));
    auto player = AVPlayer::create(itemFor("scripted://song1"));
    platform.advance(milliseconds(50));
    auto token = player->addObserver("timeControlStatus", foundation::KVONew,
                                     [&](const std::string&, const foundation::Dictionary& change, void*) {
                                         // Pauses from inside the Playing report, so the pause's
                                         // own reports are raised while Playing is still being
                                         // delivered.
                                         if (newInt(change) == kPlaying) player->pause();
                                     });
    // Registered after the pausing observer, so this recorder is one of the later observers that
    // must hear Playing before Paused.
    KVORecorder log(*player, {"timeControlStatus", "rate"});

    player->play();
    platform.drain();
    player->removeObserver(token);

    // The rate changes twice, to the play rate and then to 0 from the observer's pause.
    EXPECT_EQ(log.ints("timeControlStatus"), (std::vector<int64_t>{kWaiting, kPlaying, kPaused}));
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::Paused);
    auto rates = log.values("rate");
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates[1].numberAsDouble(), 0.0);
}

TEST(PlayerTest, AThrowingObserverStopsNoOtherReport) {
    // No item, so no renderer report runs beside the calls.
    ScriptedPlatform platform;
    auto player = AVPlayer::create();
    // This rate observer throws on every report it receives.
    auto token = player->addObserver(
        "rate", foundation::KVONew,
        [](const std::string&, const foundation::Dictionary&, void*) { throw std::runtime_error("observer"); });
    KVORecorder log(*player, {"timeControlStatus"});

    // The exception reaches the caller after the rest of its change was
    // reported, and later changes are reported too.
    EXPECT_THROW(player->play(), std::runtime_error);
    // play's timeControlStatus report reached the log even though the rate observer threw during
    // the same call.
    EXPECT_EQ(log.ints("timeControlStatus"), (std::vector<int64_t>{kWaiting}));
    player->removeObserver(token);
    // With the throwing observer removed, pause reports normally and appends Paused.
    player->pause();
    EXPECT_EQ(log.ints("timeControlStatus"), (std::vector<int64_t>{kWaiting, kPaused}));
}

TEST(PlayerTest, ReleasedPlayersCloseTheirRenderers) {
    ScriptedPlatform platform;
    platform.addMedia("scripted://song1", media(10));
    {
        auto player = AVPlayer::create(itemFor("scripted://song1"));
        player->play();
        platform.advance(milliseconds(100));
        // While the player plays, exactly one renderer is live in the backend.
        EXPECT_EQ(platform.backend().liveRenderers(), 1u);
    }
    // The player is released when the scope ends. drain lets its renderer close, and afterwards no
    // renderer remains.
    platform.drain();
    EXPECT_EQ(platform.backend().liveRenderers(), 0u);
}

}  // namespace
}  // namespace platform
