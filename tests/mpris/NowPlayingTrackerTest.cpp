// Reading the now-playing dictionary: status, position, rate, track changes
// and jumps of the elapsed time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/Url.h"
#include "platform/MPNowPlayingInfoCenter.h"
#include "platform/mpris/NowPlayingTracker.h"

namespace platform::mpris {
namespace {

using foundation::Dictionary;
using foundation::seconds;
using foundation::Value;

// Builds a now-playing dictionary with the given title, a fixed artist and the playback rate; the
// elapsed time and the duration are set only when given, so cases can check how their absence is
// read.
Dictionary track(const char* title, std::optional<double> elapsed, double rate, std::optional<double> duration = {}) {
    Dictionary info{{MPMediaItemPropertyTitle, title},
                    {MPMediaItemPropertyArtist, "Artist"},
                    {MPNowPlayingInfoPropertyPlaybackRate, rate}};
    if (elapsed) info[MPNowPlayingInfoPropertyElapsedPlaybackTime] = *elapsed;
    if (duration) info[MPMediaItemPropertyPlaybackDuration] = *duration;
    return info;
}

TEST(NowPlayingTrackerTest, StatusPositionAndRateFollowTheDictionary) {
    struct Case {
        const char* name;
        std::optional<Dictionary> info;
        double afterSeconds;
        const char* status;
        double position;
        double rate;
    };
    // Rate 0 with a default rate of 1.5, so the paused case expects the display rate to come from
    // the default rate rather than from the zero rate.
    Dictionary paused = track("A", 10, 0);
    paused[MPNowPlayingInfoPropertyDefaultPlaybackRate] = 1.5;
    Dictionary integerRate = track("A", 10, 0);
    integerRate[MPNowPlayingInfoPropertyPlaybackRate] = 1;  // an integer number, as scripts may give
    // Worked numbers: playing at rate 2 from 10 s gives 10 + 5 × 2 = 20 after 5 s; at the end of
    // the track, 200 + 30 = 230 is held at the duration of 210; a negative elapsed time becomes 0,
    // and paused with no default rate shows 1.
    const Case cases[] = {
        {"playing moves on by the rate", track("A", 10, 2), 5, "Playing", 20, 2},
        {"paused stays put and shows its default rate", paused, 5, "Paused", 10, 1.5},
        {"an integer rate counts", integerRate, 1, "Playing", 11, 1},
        {"the end of the track holds the position", track("A", 200, 1, 210), 30, "Playing", 210, 1},
        {"no elapsed time is the start", track("A", std::nullopt, 1), 3, "Playing", 0, 1},
        {"a negative elapsed time is the start", track("A", -4, 0), 0, "Paused", 0, 1},
        {"no dictionary", std::nullopt, 3, "Stopped", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NowPlayingTracker tracker;
        // The update is stamped at 100 s, and positions are asked for at 100 + afterSeconds, so
        // the elapsed time runs from the moment of the update.
        tracker.update(c.info, seconds(100));
        auto snapshot = tracker.snapshot();
        EXPECT_STREQ(snapshot.playbackStatus(), c.status);
        EXPECT_DOUBLE_EQ(snapshot.position(seconds(100 + c.afterSeconds)), c.position);
        EXPECT_DOUBLE_EQ(snapshot.displayRate(), c.rate);
    }
}

TEST(NowPlayingTrackerTest, DurationIsKeptOnlyWhenFiniteAndPositive) {
    // Zero, negative, infinite and NaN durations must all leave the snapshot with no duration.
    for (double duration : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        NowPlayingTracker tracker;
        // The time stamp is left default because the duration does not depend on when the update
        // came.
        tracker.update(track("A", 0, 1, duration), {});
        EXPECT_FALSE(tracker.snapshot().duration) << duration;
    }
}

TEST(NowPlayingTrackerTest, ANewTrackGetsANewNumber) {
    auto withUrl = [](const char* url) {
        Dictionary info = track("A", 3, 1);
        info[MPNowPlayingInfoPropertyAssetURL] = Value::boxed(*foundation::URL::parse(url));
        return info;
    };
    struct Case {
        const char* name;
        std::optional<Dictionary> before;
        std::optional<Dictionary> after;
        bool newTrack;
    };
    const Case cases[] = {
        {"new values for the same track", track("A", 3, 1), track("A", 40, 0, 180), false},
        {"another title", track("A", 3, 1), track("B", 3, 1), true},
        {"the same texts after the elapsed time was dropped", track("A", 3, 1), track("A", std::nullopt, 0), true},
        {"after the dictionary was cleared", std::nullopt, track("A", 3, 1), true},
        {"the same asset", withUrl("https://x.test/a.mp3"), withUrl("https://x.test/a.mp3"), false},
        {"another asset", withUrl("https://x.test/a.mp3"), withUrl("https://x.test/b.mp3"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NowPlayingTracker tracker;
        // A first track is set before the case's own "before" dictionary, so a case whose "before"
        // is nullopt starts from a cleared tracker that held a track.
        tracker.update(track("first", 1, 1), {});
        tracker.update(c.before, {});
        const auto before = tracker.snapshot().track;
        tracker.update(c.after, {});
        const auto after = tracker.snapshot().track;
        EXPECT_NE(after, 0u);
        EXPECT_EQ(after != before, c.newTrack);
    }
    NowPlayingTracker cleared;
    cleared.update(track("A", 1, 1), {});
    cleared.update(std::nullopt, {});
    EXPECT_EQ(cleared.snapshot().track, 0u);
}

// Playing at rate 1 from 10 s at time 0 predicts 15 s at time 5, so 15.2 counts as no jump;
// pausing at 90 s one second later is far from the predicted 15.2 and is reported.
TEST(NowPlayingTrackerTest, AJumpOfTheElapsedTimeIsReportedOnce) {
    NowPlayingTracker tracker;
    tracker.update(track("A", 10, 1), seconds(0));
    // Paused where playing for 5 s brought it: no jump.
    tracker.update(track("A", 15.2, 0), seconds(5));
    EXPECT_EQ(tracker.takeJump(), std::nullopt);
    // Sought to 90 s.
    tracker.update(track("A", 90, 0), seconds(6));
    EXPECT_EQ(tracker.takeJump(), 90.0);
    // takeJump clears the pending jump, so a second call right after returns nothing.
    EXPECT_EQ(tracker.takeJump(), std::nullopt);
    // A new track starting elsewhere is no jump.
    tracker.update(track("B", 30, 1), seconds(7));
    EXPECT_EQ(tracker.takeJump(), std::nullopt);
}

}  // namespace
}  // namespace platform::mpris
