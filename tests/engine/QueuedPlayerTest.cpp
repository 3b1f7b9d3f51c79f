// The queued player on the scripted backend: play-through with each repeat
// mode, skips, jumps, removal and clearing, with their events.
#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/CaseName.h"
#include "tests/engine/EngineFixture.h"

namespace engine {
namespace {

using testsupport::streamItem;
using PER = PlaybackEndedReason;
using State = AVPlayerWrapperState;

class EngineQueuedPlayer : public testsupport::EnginePlayerFixture {
protected:
    // Three 2-second songs, queued and playing.
    void queueThreeAndPlay(RepeatMode mode) {
        addSongs({"scripted://a", "scripted://b", "scripted://c"}, 2);
        a = streamItem("scripted://a");
        b = streamItem("scripted://b");
        c = streamItem("scripted://c");
        player->setRepeatMode(mode);
        player->add(std::vector<AudioItemPtr>{a, b, c}, true);
        drain();
    }

    // Advances in 10 ms steps until pred holds (at most limitMs).
    bool advanceUntil(const std::function<bool()>& pred, double limitMs = 20000) {
        // Tests pred before every 10 ms step and once more at the limit, so with the default 20000
        // ms it makes up to 2000 steps; false means pred never held.
        for (double t = 0; t < limitMs; t += 10) {
            if (pred()) return true;
            advance(10);
        }
        return pred();
    }

    // Number of playback-end events logged since the last reset.
    size_t ends() const { return log->playbackEnds().size(); }

    AudioItemPtr a, b, c;
};

// Checks one currentItem event; lastPosition must be present and within 0.05 s of the given value.
// The ASSERT in this void helper returns only from the helper, so the calling test goes on.
void expectCurrentItem(const CurrentItemEventData& e, const AudioItemPtr& item, std::optional<int64_t> index,
                       const AudioItemPtr& lastItem, std::optional<int64_t> lastIndex, double lastPosition) {
    EXPECT_EQ(e.item, item);
    EXPECT_EQ(e.index, index);
    EXPECT_EQ(e.lastItem, lastItem);
    EXPECT_EQ(e.lastIndex, lastIndex);
    ASSERT_TRUE(e.lastPosition);
    EXPECT_NEAR(*e.lastPosition, lastPosition, 0.05);
}

TEST_F(EngineQueuedPlayer, RepeatOffPlaysThroughThenEnds) {
    queueThreeAndPlay(RepeatMode::off);
    ASSERT_EQ(log->currentItems().size(), 1u);
    // The first event has no previous item, no previous index and position 0.
    expectCurrentItem(log->currentItems()[0], a, 0, nullptr, std::nullopt, 0);

    // Each end is followed by the next item's currentItem event.
    for (size_t n = 1; n <= 2; ++n) {
        ASSERT_TRUE(advanceUntil([&] { return ends() == n; }));
        drain();
        EXPECT_EQ(log->currentItems().size(), n + 1);
        EXPECT_EQ(player->currentIndex(), int64_t(n));
    }
    ASSERT_TRUE(advanceUntil([&] { return ends() == 3; }));
    drain();
    // With repeat off the third end has no next item, so the player ends.
    EXPECT_EQ(player->playerState(), State::ended);
    EXPECT_EQ(log->playbackEnds(), (std::vector<PER>{PER::playedUntilEnd, PER::playedUntilEnd, PER::playedUntilEnd}));
    auto items = log->currentItems();
    ASSERT_EQ(items.size(), 3u) << "the last end emits no currentItem event";
    // b replaces a at 2.0 s, a's full length, and c replaces b the same way.
    expectCurrentItem(items[1], b, 1, a, 0, 2.0);
    expectCurrentItem(items[2], c, 2, b, 1, 2.0);
    EXPECT_EQ(log->states().back(), State::ended);
}

// With repeat queue the third end wraps: a fourth event moves from c at index 2 back to a at index
// 0, and playback goes on past 0.5 s.
TEST_F(EngineQueuedPlayer, RepeatQueueWrapsToTheFirstItem) {
    queueThreeAndPlay(RepeatMode::queue);
    ASSERT_TRUE(advanceUntil([&] { return ends() == 3; }));
    drain();
    auto items = log->currentItems();
    ASSERT_EQ(items.size(), 4u);
    expectCurrentItem(items[3], a, 0, c, 2, 2.0);
    EXPECT_EQ(player->currentIndex(), 0);
    EXPECT_EQ(log->playbackEnds(), (std::vector<PER>{PER::playedUntilEnd, PER::playedUntilEnd, PER::playedUntilEnd}));
    ASSERT_TRUE(advanceUntil([&] { return player->playerState() == State::playing && player->currentTime() > 0.5; }));
}

// With repeat track the end turns play-when-ready off, then after 32 ms turns it on and seeks to
// 0; no currentItem event follows since the item is unchanged.
TEST_F(EngineQueuedPlayer, RepeatTrackReplaysTheItemAfter32Milliseconds) {
    queueThreeAndPlay(RepeatMode::track);
    ASSERT_TRUE(advanceUntil([&] { return ends() == 1; }, 5000));
    drain();
    EXPECT_FALSE(player->playWhenReady());
    EXPECT_EQ(log->playWhenReadyChanges().back(), false);
    // 31 ms in, one short of the delay, play-when-ready is still off; the next 1 ms reaches 32.
    advance(31);
    EXPECT_FALSE(player->playWhenReady()) << "the replay waits 32 ms";
    advance(1);
    EXPECT_TRUE(player->playWhenReady());
    ASSERT_FALSE(log->seeks().empty());
    EXPECT_EQ(log->seeks().back().seconds, 0.0);
    EXPECT_EQ(log->currentItems().size(), 1u) << "no currentItem event for a repeated track";
    EXPECT_EQ(player->currentIndex(), 0);
    ASSERT_TRUE(advanceUntil([&] { return player->playerState() == State::playing && player->currentTime() > 0.5; }));
    // The wait above stops at 0.5 s, long before a second end at 2 s, so one end is logged.
    EXPECT_EQ(log->playbackEnds(), std::vector<PER>{PER::playedUntilEnd});
}

// A call made between a repeated track's end and its replay wins: the
// replay neither restarts playback nor seeks back to the start.
struct CallBeforeReplayCase {
    const char* name;
    std::function<void(QueuedAudioPlayer&)> call;
    std::function<void(QueuedAudioPlayer&, const testsupport::EventLog&)> check;
};

void PrintTo(const CallBeforeReplayCase& c, std::ostream* os) { *os << c.name; }

class EngineRepeatTrackCallBeforeReplay : public EngineQueuedPlayer,
                                          public ::testing::WithParamInterface<CallBeforeReplayCase> {};

TEST_P(EngineRepeatTrackCallBeforeReplay, TheCallIsNotUndone) {
    queueThreeAndPlay(RepeatMode::track);
    ASSERT_TRUE(advanceUntil([&] { return ends() == 1; }, 5000));
    drain();
    // 10 ms after the end lands inside the 32 ms gap, so the call is made before the replay is
    // due.
    advance(10);
    log->reset();
    GetParam().call(*player);
    // 100 ms takes the clock well past the replay time, so an undone call would show by now.
    advance(100);
    drain();
    // The replay must not have turned play-when-ready back on.
    EXPECT_FALSE(player->playWhenReady());
    // A seek to 0 would mean the replay ran.
    for (const auto& seek : log->seeks()) EXPECT_NE(seek.seconds, 0.0) << "replayed from the start";
    GetParam().check(*player, *log);
}

std::vector<CallBeforeReplayCase> callBeforeReplayCases() {
    return {
        {"pause", [](QueuedAudioPlayer& p) { p.pause(); },
         [](QueuedAudioPlayer& p, const testsupport::EventLog&) {
             // Paused at the end of a 2-second song.
             EXPECT_NEAR(p.currentTime(), 2.0, 0.01) << "stays at the end";
         }},
        {"stop", [](QueuedAudioPlayer& p) { p.stop(); },
         [](QueuedAudioPlayer& p, const testsupport::EventLog&) { EXPECT_EQ(p.playerState(), State::stopped); }},
        {"stop and clear",
         [](QueuedAudioPlayer& p) {
             p.stop();
             p.clear();
         },
         [](QueuedAudioPlayer& p, const testsupport::EventLog&) {
             EXPECT_EQ(p.currentItem(), nullptr);
             EXPECT_EQ(p.playerState(), State::idle);
         }},
        {"jump to the next item then seek",
         [](QueuedAudioPlayer& p) {
             // false keeps playback off after the jump; the seek then sets the position the replay
             // must not override.
             p.jumpToItem(1, false);
             p.seekTo(1.5);
         },
         [](QueuedAudioPlayer& p, const testsupport::EventLog& log) {
             EXPECT_EQ(p.currentIndex(), 1);
             ASSERT_FALSE(log.seeks().empty());
             EXPECT_EQ(log.seeks().back().seconds, 1.5);
             EXPECT_NEAR(p.currentTime(), 1.5, 0.01);
         }},
    };
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineRepeatTrackCallBeforeReplay, ::testing::ValuesIn(callBeforeReplayCases()),
                         [](const ::testing::TestParamInfo<CallBeforeReplayCase>& testInfo) {
                             return testsupport::caseName(testInfo.param.name);
                         });

// The end of an item that is reported only after a jump has replaced it (the
// report was on its way) neither ends nor advances the item jumped to.
class EngineLateEndReport : public EngineQueuedPlayer, public ::testing::WithParamInterface<RepeatMode> {};

TEST_P(EngineLateEndReport, LeavesTheItemJumpedTo) {
    queueThreeAndPlay(GetParam());
    advance(300);
    // Saves a's player item while it is current, to report its end after it is gone.
    auto ended = player->wrapper()->currentItem();
    ASSERT_TRUE(ended);
    player->jumpToItem(1);
    drain();
    log->reset();
    // The same late end is delivered twice: first with no time passing, then followed by 100 ms so
    // any reaction it started has time to show.
    for (bool loaded : {false, true}) {
        // Calls the end-of-item handler directly with a's item, as a late report would arrive.
        player->AVWrapperItemDidPlayToEndTime(ended);
        drain();
        advance(loaded ? 100 : 0);
    }
    // b stays current and playing, with no end logged and no event naming another item.
    EXPECT_EQ(player->currentIndex(), 1);
    EXPECT_TRUE(player->playWhenReady());
    EXPECT_TRUE(log->playbackEnds().empty());
    for (const auto& e : log->currentItems()) EXPECT_EQ(e.item, b);
    EXPECT_EQ(player->playerState(), State::playing);
}

// Readable test names per mode; the trailing return only runs for a value outside the three
// listed.
std::string repeatModeName(const ::testing::TestParamInfo<RepeatMode>& testInfo) {
    switch (testInfo.param) {
        case RepeatMode::off: return "RepeatOff";
        case RepeatMode::track: return "RepeatTrack";
        case RepeatMode::queue: return "RepeatQueue";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineLateEndReport,
                         ::testing::Values(RepeatMode::off, RepeatMode::queue, RepeatMode::track), repeatModeName);

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Queue operations while playing: which events each emits.
class EngineQueueOperations : public EngineQueuedPlayer {
protected:
    // Every test starts with a playing at index 0, 300 ms in, and an empty log.
    void SetUp() override {
        queueThreeAndPlay(RepeatMode::off);
        advance(300);
        log->reset();
    }
};

TEST_F(EngineQueueOperations, NextAndPreviousAtTheEndsDependOnRepeatQueue) {
    player->previous();
    drain();
    EXPECT_TRUE(log->playbackEnds().empty()) << "previous on item 0 with repeat off does nothing";
    player->setRepeatMode(RepeatMode::queue);
    // With repeat queue, previous on item 0 wraps to c at index 2 and logs skippedToPrevious.
    player->previous();
    drain();
    EXPECT_EQ(player->currentIndex(), 2);
    EXPECT_EQ(log->playbackEnds(), std::vector<PER>{PER::skippedToPrevious});
    ASSERT_EQ(log->currentItems().size(), 1u);
    EXPECT_EQ(log->currentItems()[0].item, c);

    player->setRepeatMode(RepeatMode::off);
    log->reset();
    // The index is now 2, the last item, so next with repeat off finds nothing.
    player->next();
    drain();
    EXPECT_TRUE(log->playbackEnds().empty()) << "next on the last item with repeat off does nothing";
    EXPECT_TRUE(log->currentItems().empty());
}

// With one item and repeat queue, next wraps onto the same item: a skippedToNext end and one seek
// to 0, but no currentItem event since the item does not change.
TEST_F(EngineQueueOperations, NextOnASingleItemWithRepeatQueueReplays) {
    player->clear();
    player->add(a, true);
    player->setRepeatMode(RepeatMode::queue);
    advance(1000);
    log->reset();
    player->next();
    drain();
    EXPECT_EQ(log->playbackEnds(), std::vector<PER>{PER::skippedToNext});
    ASSERT_EQ(log->seeks().size(), 1u);
    EXPECT_EQ(log->seeks()[0].seconds, 0.0);
    EXPECT_TRUE(player->playWhenReady());
    EXPECT_TRUE(log->currentItems().empty());
}

TEST_F(EngineQueueOperations, JumpToTheCurrentIndexOnlySeeks) {
    // Jumping to the index already current is logged as jumpedToIndex and seeks once, without a
    // currentItem event.
    player->jumpToItem(0);
    drain();
    EXPECT_EQ(log->playbackEnds(), std::vector<PER>{PER::jumpedToIndex});
    EXPECT_TRUE(log->currentItems().empty());
    ASSERT_EQ(log->seeks().size(), 1u);

    // Index 3 is past the last of three items; the throw comes before any event.
    EXPECT_THROW(player->jumpToItem(3), QueueError);
    drain();
    EXPECT_EQ(log->playbackEnds().size(), 1u) << "a failed jump emits nothing";

    // The second argument false leaves play-when-ready off; the event records c with lastIndex 0,
    // the item before.
    player->jumpToItem(2, false);
    drain();
    EXPECT_FALSE(player->playWhenReady());
    EXPECT_EQ(log->playbackEnds().back(), PER::jumpedToIndex);
    ASSERT_EQ(log->currentItems().size(), 1u);
    EXPECT_EQ(log->currentItems()[0].item, c);
    EXPECT_EQ(log->currentItems()[0].lastIndex, 0);
}

TEST_F(EngineQueueOperations, RemovingTheOnlyItemClearsThePlayer) {
    // Removed from the back so index 1 still exists: removing 1 first would leave two items and
    // make 2 out of range.
    player->removeItem(2);
    player->removeItem(1);
    drain();
    EXPECT_TRUE(log->currentItems().empty()) << "removing other items emits nothing";
    // Removing the current and only item is reported as cleared, with a currentItem event naming
    // no item and a as the last one.
    player->removeItem(0);
    drain();
    EXPECT_EQ(player->currentIndex(), -1);
    EXPECT_EQ(player->playerState(), State::idle);
    EXPECT_EQ(log->playbackEnds(), std::vector<PER>{PER::cleared});
    ASSERT_EQ(log->currentItems().size(), 1u);
    EXPECT_EQ(log->currentItems()[0].item, nullptr);
    EXPECT_EQ(log->currentItems()[0].index, std::nullopt);
    EXPECT_EQ(log->currentItems()[0].lastItem, a);
}

TEST_F(EngineQueueOperations, ClearReportsTheClearedItemOnce) {
    player->clear();
    drain();
    EXPECT_EQ(log->playbackEnds(), std::vector<PER>{PER::cleared});
    ASSERT_EQ(log->currentItems().size(), 1u);
    EXPECT_EQ(log->currentItems()[0].lastItem, a);
    EXPECT_EQ(log->currentItems()[0].lastIndex, 0);
    EXPECT_EQ(player->playerState(), State::idle);
    EXPECT_TRUE(player->playWhenReady()) << "clear leaves play-when-ready alone";

    // The queue is already empty, so no further currentItem event follows.
    player->clear();
    drain();
    EXPECT_EQ(log->currentItems().size(), 1u) << "clearing an empty queue emits no currentItem";
}

TEST_F(EngineQueueOperations, ErrorsLeaveTheQueueAsItWas) {
    auto before = player->items();
    // 4 is count + 1 for three items, 5 is no index and -1 is negative; each throws and none
    // changes the items or the index.
    EXPECT_THROW(player->addAt({a}, 4), QueueError);
    EXPECT_THROW(player->moveItem(5, 0), QueueError);
    EXPECT_THROW(player->removeItem(-1), QueueError);
    EXPECT_EQ(player->items(), before);
    EXPECT_EQ(player->currentIndex(), 0);
}

}  // namespace
}  // namespace engine
