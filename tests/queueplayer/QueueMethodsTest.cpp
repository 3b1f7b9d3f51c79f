// Queue, transport and query methods: the set-up guard, the index checks,
// track building and what each method answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/Log.h"
#include "tests/queueplayer/TestSupport.h"

namespace queueplayer {
namespace {

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
using testsupport::Answer;
using testsupport::call;
using testsupport::track;
using testsupport::tracks;

// NaN and the infinities probe how index arguments given as doubles are truncated or rejected.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Shared rejection message for add, skip and updateMetadataForTrack index checks.
const char* const kOutOfBounds = "The track index is out of bounds";

// Each helper wraps one module method in call, which records whether it resolved or rejected and
// with what, so tests can check the Answer directly.
class QueueMethods : public testsupport::ModuleFixture {
protected:
    // Sets the player up with a queue of the given scripted songs (30 s).
    void setUpQueue(const std::vector<std::string>& urls) {
        // Each song is registered as 30 seconds long.
        addSongs(urls, 30);
        setUpPlayer();
        // A before-index of -1 appends. A failing ASSERT here returns only from this helper, and
        // the calling test carries on.
        ASSERT_TRUE(add(tracks(urls), -1).resolved);
        // Lets the queue load before the test inspects or drives it.
        drain();
    }
    Answer add(const Array& dicts, const Value& before) {
        return call([&](auto& res, auto& rej) { impl->add(dicts, before, res, rej); });
    }
    Answer remove(const Array& indexes) {
        return call([&](auto& res, auto& rej) { impl->remove(indexes, res, rej); });
    }
    Answer move(int64_t from, int64_t to) {
        return call([&](auto& res, auto& rej) { impl->move(from, to, res, rej); });
    }
    Answer getTrack(double index) {
        return call([&](auto& res, auto& rej) { impl->getTrack(index, res, rej); });
    }
    // Calls any member that takes only resolve and reject, through a pointer to member.
    Answer query(void (NativeVerdimoImpl::*method)(const Resolve&, const Reject&)) {
        return call([&](auto& res, auto& rej) { (impl.get()->*method)(res, rej); });
    }
};

// Before setupPlayer every method rejects with the same code and message, and none of them touches
// the queue.
TEST_F(QueueMethods, EveryPlayerMethodRejectsBeforeSetup) {
    using M = std::function<void(NativeVerdimoImpl&, const Resolve&, const Reject&)>;
    // Arguments are valid ones, so only the missing setup can cause the rejection.
    const std::pair<const char*, M> methods[] = {
        {"updateOptions", [](auto& m, auto& r, auto& j) { m.updateOptions({}, r, j); }},
        {"load", [](auto& m, auto& r, auto& j) { m.load(track("scripted://a"), r, j); }},
        {"reset", [](auto& m, auto& r, auto& j) { m.reset(r, j); }},
        {"play", [](auto& m, auto& r, auto& j) { m.play(r, j); }},
        {"pause", [](auto& m, auto& r, auto& j) { m.pause(r, j); }},
        {"stop", [](auto& m, auto& r, auto& j) { m.stop(r, j); }},
        {"setPlayWhenReady", [](auto& m, auto& r, auto& j) { m.setPlayWhenReady(true, r, j); }},
        {"getPlayWhenReady", [](auto& m, auto& r, auto& j) { m.getPlayWhenReady(r, j); }},
        {"seekTo", [](auto& m, auto& r, auto& j) { m.seekTo(1, r, j); }},
        {"seekBy", [](auto& m, auto& r, auto& j) { m.seekBy(1, r, j); }},
        {"setVolume", [](auto& m, auto& r, auto& j) { m.setVolume(0.5f, r, j); }},
        {"getVolume", [](auto& m, auto& r, auto& j) { m.getVolume(r, j); }},
        {"setRate", [](auto& m, auto& r, auto& j) { m.setRate(2, r, j); }},
        {"getRate", [](auto& m, auto& r, auto& j) { m.getRate(r, j); }},
        {"getProgress", [](auto& m, auto& r, auto& j) { m.getProgress(r, j); }},
        {"getPlaybackState", [](auto& m, auto& r, auto& j) { m.getPlaybackState(r, j); }},
        {"retry", [](auto& m, auto& r, auto& j) { m.retry(r, j); }},
        {"add", [](auto& m, auto& r, auto& j) { m.add(tracks({"scripted://a"}), -1, r, j); }},
        {"move", [](auto& m, auto& r, auto& j) { m.move(0, 0, r, j); }},
        {"remove", [](auto& m, auto& r, auto& j) { m.remove({}, r, j); }},
        {"removeUpcomingTracks", [](auto& m, auto& r, auto& j) { m.removeUpcomingTracks(r, j); }},
        {"skipToNext", [](auto& m, auto& r, auto& j) { m.skipToNext(0, r, j); }},
        {"skipToPrevious", [](auto& m, auto& r, auto& j) { m.skipToPrevious(0, r, j); }},
        {"updateMetadataForTrack", [](auto& m, auto& r, auto& j) { m.updateMetadataForTrack(0, {}, r, j); }},
        {"updateNowPlayingMetadata", [](auto& m, auto& r, auto& j) { m.updateNowPlayingMetadata({}, r, j); }},
        {"setQueue", [](auto& m, auto& r, auto& j) { m.setQueue(tracks({"scripted://a"}), r, j); }},
        {"getQueue", [](auto& m, auto& r, auto& j) { m.getQueue(r, j); }},
        {"setRepeatMode", [](auto& m, auto& r, auto& j) { m.setRepeatMode(2, r, j); }},
        {"getRepeatMode", [](auto& m, auto& r, auto& j) { m.getRepeatMode(r, j); }},
        {"getTrack", [](auto& m, auto& r, auto& j) { m.getTrack(0, r, j); }},
        {"getActiveTrackIndex", [](auto& m, auto& r, auto& j) { m.getActiveTrackIndex(r, j); }},
        {"getActiveTrack", [](auto& m, auto& r, auto& j) { m.getActiveTrack(r, j); }},
    };
    // Each entry's name goes into the failure message, so one failing method is named.
    for (const auto& [name, method] : methods) {
        auto answer = call([&](auto& res, auto& rej) { method(*impl, res, rej); });
        EXPECT_TRUE(answer.rejected("player_not_initialized", "The player is not initialized. Call setupPlayer first."))
            << name << " answered " << answer.code;
    }
    // skip checks the index first: the queue is empty before setup.
    auto skip = call([&](auto& res, auto& rej) { impl->skip(0, 0, res, rej); });
    EXPECT_TRUE(skip.rejected("index_out_of_bounds", kOutOfBounds));
    // isServiceRunning answers true even before setup.
    EXPECT_TRUE(query(&NativeVerdimoImpl::isServiceRunning).value == Value(true));
    // None of the add or setQueue calls above put a track in the queue.
    EXPECT_TRUE(impl->player()->items().empty());
}

// The before-index of add is truncated toward zero, and the answer is the index the new track
// lands at.
TEST_F(QueueMethods, AddIndexes) {
    const std::vector<std::string> abc = {"scripted://a", "scripted://b", "scripted://c"};
    // resolved holds the answered index, or nothing when add must reject. queue is the expected
    // order afterwards.
    struct Case {
        Value before;
        std::optional<int64_t> resolved;  // none: rejected
        std::vector<std::string> queue;
    };
    // -1 and 3 (the queue size) append. 1.9 truncates to 1. Null and NaN insert at the front. 4,
    // -2 and both infinities reject and leave the queue as it was.
    const Case cases[] = {
        {-1, 3, {"scripted://a", "scripted://b", "scripted://c", "scripted://new"}},
        {3, 3, {"scripted://a", "scripted://b", "scripted://c", "scripted://new"}},
        {1.9, 1, {"scripted://a", "scripted://new", "scripted://b", "scripted://c"}},
        {Value(), 0, {"scripted://new", "scripted://a", "scripted://b", "scripted://c"}},
        {kNaN, 0, {"scripted://new", "scripted://a", "scripted://b", "scripted://c"}},
        {4, std::nullopt, abc},
        {-2, std::nullopt, abc},
        {kInf, std::nullopt, abc},
        {-kInf, std::nullopt, abc},
    };
    for (const auto& c : cases) {
        // A fresh module per case, so every case starts from the same three-track queue.
        impl = NativeVerdimoImpl::create();
        setUpQueue(abc);
        auto answer = add(tracks({"scripted://new"}), c.before);
        if (c.resolved) {
            EXPECT_EQ(answer.value, Value(*c.resolved)) << c.before.debugDescription();
        } else {
            EXPECT_TRUE(answer.rejected("index_out_of_bounds", kOutOfBounds)) << c.before.debugDescription();
        }
        EXPECT_EQ(queueUrls(), c.queue) << c.before.debugDescription();
    }
}

// One bad entry makes add and setQueue reject the whole array, so even the good tracks before it
// are not added.
TEST_F(QueueMethods, TrackArraysThatMakeNoTrackChangeNothing) {
    const std::vector<std::string> ab = {"scripted://a", "scripted://b"};
    setUpQueue(ab);
    // Bad entries: a dictionary without "url", a non-string "url", and a bare string instead of a
    // dictionary.
    const Array bad[] = {
        Array{track("scripted://x"), Dictionary{{"title", "no url"}}, track("scripted://y")},
        Array{track("scripted://x"), Dictionary{{"url", 5}}},
        Array{track("scripted://x"), "scripted://y"},
    };
    for (const auto& dicts : bad) {
        EXPECT_TRUE(add(dicts, -1).rejected("invalid_track_object", "Track is missing a required key"));
        EXPECT_TRUE(call([&](auto& res, auto& rej) {
                        impl->setQueue(dicts, res, rej);
                    }).rejected("invalid_track_object", "Track is missing a required key"));
        EXPECT_EQ(queueUrls(), ab);
    }
    // load rejects a track whose "url" is an array, and the current track stays in place.
    EXPECT_TRUE(call([&](auto& res, auto& rej) {
                    impl->load({{"url", Array{}}}, res, rej);
                }).rejected("invalid_track_object", "Track is missing a required key"));
    EXPECT_EQ(queueUrls(), ab);
    // The current index is unchanged by all the rejected calls.
    EXPECT_EQ(impl->player()->currentIndex(), 0);
}

// Every index is validated before any removal, so one bad index rejects the whole call with
// nothing removed.
TEST_F(QueueMethods, RemoveChecksEveryIndexFirstAndRemovesFromTheEnd) {
    const std::vector<std::string> abcd = {"scripted://a", "scripted://b", "scripted://c", "scripted://d"};
    struct Case {
        Array indexes;
        bool removes;
        std::vector<std::string> queue;
    };
    // 5, -1, 1.5, NaN and "1" each reject, even next to a valid 0 or 1. {3, 1} removes d and then
    // b, leaving a and c, because removing from the end keeps index 1 pointing at b. {2.0, 2}
    // removes c once. An empty array resolves and changes nothing.
    const Case cases[] = {
        {{0, 5}, false, abcd},
        {{1, -1}, false, abcd},
        {{1.5}, false, abcd},
        {{kNaN}, false, abcd},
        {{"1"}, false, abcd},
        {{3, 1}, true, {"scripted://a", "scripted://c"}},
        {{2.0, 2}, true, {"scripted://a", "scripted://b", "scripted://d"}},
        {{}, true, abcd},
    };
    for (const auto& c : cases) {
        // A fresh module per case, so every case starts from a, b, c, d.
        impl = NativeVerdimoImpl::create();
        setUpQueue(abcd);
        auto answer = remove(c.indexes);
        if (c.removes) {
            // A successful remove resolves with null.
            EXPECT_TRUE(answer.resolved && answer.value.isNull()) << Value(c.indexes).debugDescription();
        } else {
            EXPECT_TRUE(answer.rejected("index_out_of_bounds", "One or more of the indexes were out of bounds."))
                << Value(c.indexes).debugDescription();
        }
        EXPECT_EQ(queueUrls(), c.queue) << Value(c.indexes).debugDescription();
    }
}

// fromIndex must lie within the queue, while toIndex is rejected only when negative.
TEST_F(QueueMethods, MoveChecksFromAndOnlyTheLowerBoundOfTo) {
    setUpQueue({"scripted://a", "scripted://b", "scripted://c"});
    EXPECT_TRUE(move(5, 0).rejected("index_out_of_bounds", "The fromIndex is out of bounds"));
    EXPECT_TRUE(move(-1, 0).rejected("index_out_of_bounds", "The fromIndex is out of bounds"));
    EXPECT_TRUE(move(0, -1).rejected("index_out_of_bounds", "The toIndex is out of bounds"));
    // The three rejected moves left the order untouched.
    EXPECT_EQ(queueUrls(), (std::vector<std::string>{"scripted://a", "scripted://b", "scripted://c"}));
    // Any destination past the end means the end, also those that reach the
    // module as the largest integer (2^63 and more, Infinity).
    std::vector<std::string> order = {"scripted://a", "scripted://b", "scripted://c"};
    // Each move takes the first track to the end, so the expected order rotates left by one: a,b,c
    // becomes b,c,a.
    for (double to : {3.0, 10.0, 1e18, 1e19, kInf}) {
        EXPECT_TRUE(move(0, foundation::truncateToInt64(to)).resolved) << to;
        // Mirrors the move in the expected order.
        std::rotate(order.begin(), order.begin() + 1, order.end());
        EXPECT_EQ(queueUrls(), order) << to;
    }
}

// A move that leaves the track where it is changes nothing: the only track
// of a paused queue stays paused where it was.
TEST_F(QueueMethods, MoveOfTheOnlyTrackLeavesPlaybackAlone) {
    // A single 30-second track, played for 5 s and then paused.
    setUpQueue({"scripted://a"});
    ASSERT_TRUE(query(&NativeVerdimoImpl::play).resolved);
    advance(5000);
    ASSERT_TRUE(query(&NativeVerdimoImpl::pause).resolved);
    advance(100);
    const double position = impl->player()->currentTime();
    // About 5 s have played, so a stray restart to 0 would fail the position check below.
    ASSERT_GT(position, 4);
    // 0 is the track's own place, 1 the queue size and 10 past the end, and each leaves the track
    // where it is.
    for (int64_t to : {0, 1, 10}) {
        EXPECT_TRUE(move(0, to).resolved) << to;
        advance(1000);
        EXPECT_FALSE(impl->player()->playWhenReady()) << to;
        EXPECT_EQ(impl->player()->playerState(), engine::AVPlayerWrapperState::paused) << to;
        // The position stays within 10 ms of where the pause left it.
        EXPECT_NEAR(impl->player()->currentTime(), position, 0.01) << to;
    }
    EXPECT_EQ(queueUrls(), std::vector<std::string>{"scripted://a"});
}

// skip rejects out-of-range indexes and carries play-when-ready over to the new track. It seeks
// only when the initial time is zero or more.
TEST_F(QueueMethods, SkipJumpsKeepsPlayingStateAndSeeksOnlyForNonNegativeTimes) {
    setUpQueue({"scripted://a", "scripted://b", "scripted://c"});
    auto skip = [&](int64_t index, double initialTime) {
        return call([&](auto& res, auto& rej) { impl->skip(index, initialTime, res, rej); });
    };
    // Captures log output so the skip message can be checked.
    foundation::LogCapture logs;
    // 3 equals the queue size, so it is already out of bounds.
    EXPECT_TRUE(skip(3, 0).rejected("index_out_of_bounds", kOutOfBounds));
    EXPECT_TRUE(skip(-1, 0).rejected("index_out_of_bounds", kOutOfBounds));

    // Paused (never played): the jump leaves play-when-ready off.
    ASSERT_TRUE(skip(1, -1).resolved);
    drain();
    EXPECT_EQ(impl->player()->currentIndex(), 1);
    EXPECT_FALSE(impl->player()->playWhenReady());
    EXPECT_TRUE(logs.contains(foundation::LogChannel::Print, "Skipping to track: 1"));

    ASSERT_TRUE(query(&NativeVerdimoImpl::play).resolved);
    advance(500);
    ASSERT_EQ(impl->player()->playerState(), engine::AVPlayerWrapperState::playing);
    // Skips while playing to 12 s, so after 500 ms of play the position is about 12 + 0.5 = 12.5.
    ASSERT_TRUE(skip(2, 12).resolved);
    advance(500);
    EXPECT_EQ(impl->player()->currentIndex(), 2);
    EXPECT_TRUE(impl->player()->playWhenReady());
    EXPECT_NEAR(impl->player()->currentTime(), 12.5, 0.2);

    // Going back from track 2 to track 1 with -1 does not seek, so after 1 s of play the position
    // is about 1.
    ASSERT_TRUE(call([&](auto& res, auto& rej) { impl->skipToPrevious(-1, res, rej); }).resolved);
    advance(1000);
    EXPECT_EQ(impl->player()->currentIndex(), 1);
    EXPECT_NEAR(impl->player()->currentTime(), 1, 0.2) << "a negative time does not seek";
    // Seeks the next track to 4 s, and 100 ms later it is about 4.1, within 0.2 of 4.
    ASSERT_TRUE(call([&](auto& res, auto& rej) { impl->skipToNext(4, res, rej); }).resolved);
    advance(100);
    EXPECT_EQ(impl->player()->currentIndex(), 2);
    EXPECT_NEAR(impl->player()->currentTime(), 4, 0.2);
}

// A track chosen while the current one is still loading or buffering on its
// way to play plays too: quick taps through the queue keep playback on.
TEST_F(QueueMethods, SkipWhileATrackLoadsOrBuffersToPlayKeepsPlaying) {
    platform::testing::ScriptedMedia stalling;  // stalls for two seconds, half a second in
    stalling.duration = 30;
    // Loads after 50 ms, so a skip onto it sees the loading state.
    stalling.loadDelay = foundation::milliseconds(50);
    // Stalls at 0.5 s for 2000 ms, so it is buffering from about 0.5 s until about 2.5 s into
    // play.
    stalling.stalls = {{0.5, foundation::milliseconds(2000)}};
    platform.addMedia("scripted://stalling", stalling);
    setUpQueue({"scripted://a", "scripted://b", "scripted://c"});
    // Skips without seeking and stops the test if the skip is rejected.
    auto skip = [&](int64_t index) {
        ASSERT_TRUE(call([&](auto& res, auto& rej) { impl->skip(index, -1, res, rej); }).resolved);
    };
    // Skips to index from the state reached, and expects index to play.
    auto skipPlays = [&](int64_t index, const char* from) {
        skip(index);
        advance(500);
        EXPECT_EQ(impl->player()->currentIndex(), index) << from;
        EXPECT_TRUE(impl->player()->playWhenReady()) << from;
        EXPECT_EQ(impl->player()->playerState(), engine::AVPlayerWrapperState::playing) << from;
    };
    ASSERT_TRUE(query(&NativeVerdimoImpl::play).resolved);
    advance(500);
    ASSERT_EQ(impl->player()->playerState(), engine::AVPlayerWrapperState::playing);

    // Right after skipping while playing, track 1 is still loading.
    skip(1);
    ASSERT_EQ(impl->player()->playerState(), engine::AVPlayerWrapperState::loading);
    skipPlays(2, "loading to play");

    // The stalling track is appended as index 3.
    ASSERT_TRUE(add(tracks({"scripted://stalling"}), -1).resolved);
    skip(3);
    advance(1000);
    // One second in, it is inside its stall, which runs from 0.5 s to about 2.5 s.
    ASSERT_EQ(impl->player()->playerState(), engine::AVPlayerWrapperState::buffering);
    skipPlays(0, "buffering");
}

// getTrack truncates its double index toward zero and resolves without a track for anything
// outside the queue.
TEST_F(QueueMethods, QueriesByIndex) {
    setUpQueue({"scripted://a", "scripted://b", "scripted://c"});
    // 1.9 gives index 1 (b) and -0.5 gives 0 (a). 3, -1, NaN, infinity and 1e300 resolve, not
    // reject, with no "url".
    const std::pair<double, Value> cases[] = {
        {1.9, "scripted://b"}, {-0.5, "scripted://a"}, {3, Value()},     {-1, Value()},
        {kNaN, Value()},       {kInf, Value()},        {1e300, Value()},
    };
    for (const auto& [index, url] : cases) {
        auto answer = getTrack(index);
        ASSERT_TRUE(answer.resolved) << index;
        EXPECT_EQ(answer.value["url"], url) << index;
    }
    EXPECT_EQ(query(&NativeVerdimoImpl::getActiveTrackIndex).value, Value(0));
    // The active track comes back as the same dictionary the track was built from.
    EXPECT_EQ(query(&NativeVerdimoImpl::getActiveTrack).value, Value(track("scripted://a")));

    // After reset, the active index and track are null and the queue is an empty array.
    ASSERT_TRUE(query(&NativeVerdimoImpl::reset).resolved);
    drain();
    EXPECT_TRUE(query(&NativeVerdimoImpl::getActiveTrackIndex).value.isNull());
    EXPECT_TRUE(query(&NativeVerdimoImpl::getActiveTrack).value.isNull());
    EXPECT_EQ(query(&NativeVerdimoImpl::getQueue).value, Value(Array{}));
}

TEST_F(QueueMethods, SetQueueLoadAndMetadataUpdates) {
    setUpQueue({"scripted://a", "scripted://b"});
    // Registers the media the replacement queue and load will use.
    addSongs({"scripted://x", "scripted://y", "scripted://z"}, 30);
    // setQueue replaces the whole queue and starts from index 0.
    ASSERT_TRUE(call([&](auto& res, auto& rej) {
                    impl->setQueue(tracks({"scripted://x", "scripted://y"}), res, rej);
                }).resolved);
    drain();
    EXPECT_EQ(queueUrls(), (std::vector<std::string>{"scripted://x", "scripted://y"}));
    EXPECT_EQ(impl->player()->currentIndex(), 0);

    // load replaces the current track in place, keeps the rest of the queue, and resolves with its
    // index, 0.
    auto load = call([&](auto& res, auto& rej) { impl->load(track("scripted://z"), res, rej); });
    EXPECT_EQ(load.value, Value(0));
    drain();
    EXPECT_EQ(queueUrls(), (std::vector<std::string>{"scripted://z", "scripted://y"}));

    // A track that is not the current one: the queue changes, the
    // now-playing information does not.
    auto update = call([&](auto& res, auto& rej) {
        impl->updateMetadataForTrack(1, {{"title", "Why"}, {"rating", 5}}, res, rej);
    });
    ASSERT_TRUE(update.resolved);
    drain();
    EXPECT_EQ(getTrack(1).value, Value(Dictionary{{"url", "scripted://y"}, {"title", "Why"}, {"rating", 5}}));
    auto info = platform::MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo().value_or(Dictionary{});
    // The now-playing title did not take the non-current track's new title.
    EXPECT_NE(Value(info)[platform::MPMediaItemPropertyTitle], Value("Why"));
    EXPECT_TRUE(call([&](auto& res, auto& rej) {
                    // 2 equals the queue size after the load, so it is out of bounds.
                    impl->updateMetadataForTrack(2, {}, res, rej);
                }).rejected("index_out_of_bounds", kOutOfBounds));

    // The current track: both.
    ASSERT_TRUE(call([&](auto& res, auto& rej) {
                    // Updating index 0, the current track, changes both the queue entry and the
                    // now-playing title.
                    impl->updateMetadataForTrack(0, {{"title", "Zed"}}, res, rej);
                }).resolved);
    drain();
    info = platform::MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo().value_or(Dictionary{});
    EXPECT_EQ(Value(info)[platform::MPMediaItemPropertyTitle], Value("Zed"));
    EXPECT_EQ(getTrack(0).value["title"], Value("Zed"));
}

TEST_F(QueueMethods, TransportValuesAndRepeatModes) {
    setUpQueue({"scripted://a"});
    // Setting playWhenReady to true after volume and rate starts playback, checked by the progress
    // read after one second.
    ASSERT_TRUE(call([&](auto& res, auto& rej) { impl->setVolume(0.25f, res, rej); }).resolved);
    ASSERT_TRUE(call([&](auto& res, auto& rej) { impl->setRate(1.5f, res, rej); }).resolved);
    ASSERT_TRUE(call([&](auto& res, auto& rej) { impl->setPlayWhenReady(true, res, rej); }).resolved);
    EXPECT_EQ(query(&NativeVerdimoImpl::getVolume).value, Value(0.25));
    EXPECT_EQ(query(&NativeVerdimoImpl::getRate).value, Value(1.5));
    EXPECT_EQ(query(&NativeVerdimoImpl::getPlayWhenReady).value, Value(true));
    advance(1000);
    auto progress = query(&NativeVerdimoImpl::getProgress).value;
    // With rate 1.5 a second of play passes about 1.5 s of audio, well over 0.5.
    EXPECT_GT(*progress["position"].asDouble(), 0.5);
    EXPECT_EQ(progress["duration"], Value(30.0));
    EXPECT_TRUE(progress["buffered"].isDouble());
    // The playback state answers as a dictionary holding only "state".
    EXPECT_EQ(query(&NativeVerdimoImpl::getPlaybackState).value, Value(Dictionary{{"state", "playing"}}));

    // Pairs of the mode given and the mode read back: 3, -1 and NaN fall back to 0, and 2.7
    // truncates to 2.
    const std::pair<Value, int> modes[] = {{2, 2}, {1, 1}, {0, 0}, {3, 0}, {-1, 0}, {2.7, 2}, {kNaN, 0}};
    for (const auto& [given, expected] : modes) {
        ASSERT_TRUE(call([&](auto& res, auto& rej) { impl->setRepeatMode(given, res, rej); }).resolved);
        EXPECT_EQ(query(&NativeVerdimoImpl::getRepeatMode).value, Value(expected)) << given.debugDescription();
    }
}

// Spot-checks a few of the exported constants and pins their total count.
TEST_F(QueueMethods, ConstantsHoldThirtyFourEntries) {
    const auto& constants = NativeVerdimoImpl::constantsToExport();
    // Adding or removing an exported constant changes this count.
    EXPECT_EQ(constants.size(), 34u);
    EXPECT_EQ(constants.at("REPEAT_QUEUE"), Value(2));
    EXPECT_EQ(constants.at("STATE_NONE"), Value("none"));
    EXPECT_EQ(constants.at("CAPABILITY_SKIP"), Value("NOOP"));
    EXPECT_EQ(constants.at("TRACK_PLAYBACK_ENDED_REASON_STOPPED"), Value("playerStopped"));
}

}  // namespace
}  // namespace queueplayer
