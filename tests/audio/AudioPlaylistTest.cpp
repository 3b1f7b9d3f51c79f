// "AudioPlaylist" as JavaScript sees it on the scripted platform: moves and
// edits against the rebuild-from-index rule, the loop modes at the ends of
// the list, the end of the list judged at its last playable source, and the
// rate bounds.
#include "tests/audio/PlayerJsSupport.h"

namespace {

using namespace playertest;
using platform::testing::ScriptedMedia;

// Registers four scripted tracks, t0 to t3, under the URLs that the scripts' src helper builds.
// Each loads 10 ms after it is requested and lasts one second, and the timings in the tests below
// are counted against these two numbers.
class AudioPlaylistTest : public PlayerJsTest {
protected:
    AudioPlaylistTest() {
        for (const char* name : {"t0", "t1", "t2", "t3"}) {
            ScriptedMedia m;
            m.loadDelay = std::chrono::milliseconds(10);
            m.duration = 1.0;
            platform.addMedia(std::string("https://example.test/") + name + ".mp3", m);
        }
    }
};

// Sources: 3 tracks, or as given (a source without uri plays nothing).
constexpr const char* kThree = "[src('t0'), src('t1'), src('t2')]";

// One row of the table below. The playlist is built from the row's sources and loop mode,
// optionally played, and op runs once 300 ms have passed. The remaining fields are what must hold
// after settleMillis more.
struct Case {
    const char* name;
    const char* sources;
    const char* loop;
    bool playing;    // play before the operation
    const char* op;  // after 300 ms of the first track (or the track set up by `before`)
    // Milliseconds advanced after op before the reports and state are read; 0 reads them at once.
    int settleMillis;
    // Expected currentIndex. The count below is checked both as trackCount and as sources.length,
    // so the two must agree.
    int64_t index;
    int64_t count;
    bool playingAfter;
    std::vector<std::pair<int64_t, int64_t>> trackChanges;  // during op and settling
    // The bounds of 0.15 and 0.2 are far below the 0.4 s a track would reach had it kept its first
    // 0.3 s and played through 100 ms of settling. Passing therefore shows the track restarted or
    // changed.
    double maxTime;  // the current time is at most this (restart checks); <0 skips
};

TEST_F(AudioPlaylistTest, MovesAndEditsFollowTheRebuildRule) {
    // The first case runs no op: the playlist starts at index 1 because source 0 has no uri. Since
    // the setup's reports are discarded, that initial choice is not checked as a track change.
    const Case cases[] = {
        {"first source without item starts at the next",
         "[{}, src('t1'), src('t2')]",
         "none",
         false,
         "",
         0,
         1,
         3,
         false,
         {},
         -1},
        {"next moves on", kThree, "none", true, "pl.next()", 100, 1, 3, true, {{0, 1}}, 0.2},
        {"next on the last does nothing without loop all",
         kThree,
         "single",
         false,
         "pl.skipTo(2); pl.next()",
         0,
         2,
         3,
         false,
         {{0, 2}},
         -1},
        {"next on the last with loop all goes to 0 playing",
         kThree,
         "all",
         true,
         "pl.skipTo(2); pl.next()",
         100,
         0,
         3,
         true,
         {{0, 2}, {2, 0}},
         0.2},
        {"next on the last with loop all stays paused",
         kThree,
         "all",
         false,
         "pl.skipTo(2); pl.next()",
         0,
         0,
         3,
         false,
         {{0, 2}, {2, 0}},
         -1},
        {"previous on 0 does nothing", kThree, "none", true, "pl.previous()", 0, 0, 3, true, {}, -1},
        {"previous on 0 with loop all goes to the last",
         kThree,
         "all",
         false,
         "pl.previous()",
         0,
         2,
         3,
         false,
         {{0, 2}},
         -1},
        {"previous moves back and plays",
         kThree,
         "none",
         true,
         "pl.skipTo(2); pl.previous()",
         100,
         1,
         3,
         true,
         {{0, 2}, {2, 1}},
         0.2},
        {"previous passes over a source without item",
         "[src('t0'), {}, src('t2')]",
         "none",
         true,
         "pl.skipTo(2); pl.previous()",
         100,
         0,
         3,
         true,
         {{0, 2}, {2, 0}},
         0.2},
        {"previous on the first playable source with loop all goes to the last playable one",
         "[{}, src('t1'), src('t2'), {}]",
         "all",
         true,
         "pl.previous()",
         100,
         2,
         4,
         true,
         {{1, 2}},
         0.2},
        {"skipTo out of range does nothing",
         kThree,
         "none",
         true,
         "pl.skipTo(-1); pl.skipTo(3); pl.skipTo(NaN)",
         0,
         0,
         3,
         true,
         {},
         -1},
        {"skipTo the current index restarts it", kThree, "none", true, "pl.skipTo(0)", 100, 0, 3, true, {}, 0.15},
        {"insert at the end restarts the current track",
         kThree,
         "none",
         true,
         "pl.insert(src('t3'), 3)",
         100,
         0,
         4,
         true,
         {},
         0.15},
        {"insert beyond the end does nothing", kThree, "none", true, "pl.insert(src('t3'), 4)", 0, 0, 3, true, {}, -1},
        {"insert before the current shifts it",
         kThree,
         "none",
         false,
         "pl.skipTo(1); pl.insert(src('t3'), 0)",
         0,
         2,
         4,
         false,
         {{0, 1}},
         -1},
        {"remove after the current goes on undisturbed", kThree, "none", true, "pl.remove(2)", 0, 0, 2, true, {}, -1},
        {"remove before the current keeps it, restarted",
         kThree,
         "none",
         true,
         "pl.skipTo(2); pl.remove(0)",
         100,
         1,
         2,
         true,
         {{0, 2}},
         0.15},
        {"remove the current plays the one that took its place",
         kThree,
         "none",
         true,
         "pl.remove(0)",
         100,
         0,
         2,
         true,
         {},
         0.2},
        {"remove the last current moves to the new last",
         kThree,
         "none",
         true,
         "pl.skipTo(2); pl.remove(2)",
         100,
         1,
         2,
         true,
         {{0, 2}},
         0.2},
        {"remove the only track leaves an empty list",
         "[src('t0')]",
         "none",
         true,
         "pl.remove(0)",
         100,
         0,
         0,
         false,
         {},
         -1},
        {"a source added once the only track was removed waits for play",
         "[src('t0')]",
         "none",
         true,
         "pl.remove(0); pl.add(src('t1'))",
         100,
         0,
         1,
         false,
         {},
         -1},
        {"a source added once the only playable track was removed waits for play",
         "[src('t0'), {}]",
         "none",
         true,
         "pl.remove(0); pl.add(src('t1'))",
         100,
         1,
         2,
         false,
         {{0, 1}},
         -1},
        {"a source added after a skip past the last playable track waits for play",
         "[src('t0'), {}]",
         "none",
         true,
         "pl.skipTo(1); pl.add(src('t1'))",
         100,
         2,
         3,
         false,
         {{0, 2}},
         -1},
        {"add appends without a rebuild", kThree, "none", true, "pl.add(src('t3'))", 0, 0, 4, true, {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports are kept in a static list, so they are cleared before each case; otherwise a
        // previous case's reports would be taken here.
        audiojs::TestProbe::reports.clear();
        // Builds the playlist under the global pl with the case's sources and loop mode and tags
        // each trackChanged event with 't'. play is called only for rows whose playing field is
        // set.
        run(std::string("globalThis.src = (n) => ({ uri: 'https://example.test/' + n + '.mp3' });"
                        "globalThis.pl = new A.AudioPlaylist(") +
            c.sources + ", 10000, '" + c.loop + "'); listen(pl, 'trackChanged', 't');" +
            (c.playing ? "pl.play();" : ""));
        // 300 ms lets the 10 ms load finish and the first playable track reach about 0.29 s, well
        // above the maxTime bounds. take then drops everything reported so far, so only the op's
        // track changes are compared.
        advance(300);
        take();
        js(c.op);
        advance(c.settleMillis);
        auto reports = take();
        std::vector<std::pair<int64_t, int64_t>> changes;
        // Each trackChanged report becomes a (previousIndex, currentIndex) pair. An absent or
        // non-number index becomes -9, so it cannot match any expected pair.
        for (const auto& t : tagged(reports, "t"))
            changes.emplace_back(int64_t(t["previousIndex"].numberAsDouble().value_or(-9)),
                                 int64_t(t["currentIndex"].numberAsDouble().value_or(-9)));
        EXPECT_EQ(changes, c.trackChanges);
        // One report holds the whole state as an array of index, count, playing, current time and
        // the number of sources, read by position below.
        js("report([pl.currentIndex, pl.trackCount, pl.playing, pl.currentTime, pl.sources.length])");
        auto state = take();
        ASSERT_EQ(state.size(), 1u);
        ASSERT_TRUE(state[0].isArray());
        const auto& row = *state[0].asArray();
        EXPECT_EQ(row[0], Value(double(c.index)));
        EXPECT_EQ(row[1], Value(double(c.count)));
        EXPECT_EQ(row[2], Value(c.playingAfter));
        EXPECT_EQ(row[4], Value(double(c.count)));
        // Rows with a negative maxTime skip the time check.
        if (c.maxTime >= 0) {
            EXPECT_LE(*row[3].asDouble(), c.maxTime);
        }
        // Released before the next case builds a new playlist under the same global name.
        js("pl.release()");
    }
}

// Each row starts at index start, plays that track to its end and checks whether the list reports
// finishing, then where it stands and whether it still plays.
TEST_F(AudioPlaylistTest, TheEndOfTheListFollowsTheLoopMode) {
    struct EndCase {
        const char* loop;
        const char* sources;
        int64_t start;
        bool finishes;
        int64_t index;
        bool playing;
    } cases[] = {
        {"none", kThree, 2, true, 2, false},
        {"all", kThree, 2, false, 0, true},
        {"single", kThree, 2, false, 2, true},
        // The last source has no item: the list ends at the one before.
        {"none", "[src('t0'), src('t1'), {}]", 1, true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.loop) + " " + c.sources);
        audiojs::TestProbe::reports.clear();
        run(std::string("globalThis.src = (n) => ({ uri: 'https://example.test/' + n + '.mp3' });"
                        "globalThis.pl = new A.AudioPlaylist(") +
            c.sources + ", 10000, '" + c.loop + "'); listen(pl, 'playlistStatusUpdate', 's');");
        // Lets the 10 ms loads complete before the skip and play.
        advance(100);
        js(std::string("pl.skipTo(") + std::to_string(c.start) + "); pl.play();");
        // 1300 ms covers the 1 s track once it starts, leaving time after its end for the loop
        // modes to restart playback.
        advance(1300);
        auto statuses = tagged(take(), "s");
        // didJustFinish must appear exactly once when the list ends and never when a loop mode
        // carries playback on.
        auto finished = std::count_if(statuses.begin(), statuses.end(),
                                      [](const Value& s) { return s["didJustFinish"] == Value(true); });
        EXPECT_EQ(finished, c.finishes ? 1 : 0);
        js("report([pl.currentIndex, pl.playing, pl.currentTime])");
        auto state = take();
        ASSERT_EQ(state.size(), 1u);
        ASSERT_TRUE(state[0].isArray());
        const auto& row = *state[0].asArray();
        EXPECT_EQ(row[0], Value(double(c.index)));
        EXPECT_EQ(row[1], Value(c.playing));
        // A looping row must have started its track over: under all the index is 0, under single
        // it stays 2. Either way the time is below 0.5 s instead of at the 1 s end.
        if (c.playing) {
            EXPECT_LT(*row[2].asDouble(), 0.5);
        }
        if (c.finishes) {
            // A source inserted once the list has ended becomes current
            // without starting to play.
            js("pl.insert(src('t3'), pl.trackCount)");
            advance(300);
            take();
            js("report([pl.currentIndex, pl.playing, pl.currentTime])");
            auto inserted = take();
            ASSERT_EQ(inserted.size(), 1u);
            ASSERT_TRUE(inserted[0].isArray());
            // Index 3 follows from both finishing rows having three sources, so inserting at
            // trackCount placed t3 last. A time of exactly 0 after 300 ms shows it never played.
            EXPECT_EQ((*inserted[0].asArray())[0], Value(3.0));
            EXPECT_EQ((*inserted[0].asArray())[1], Value(false));
            EXPECT_EQ((*inserted[0].asArray())[2], Value(0.0));
        }
        js("pl.release()");
    }
}

// Checks that clear empties the list and reports it, then that playbackRate and volume clamp
// out-of-range values and that loop takes a new mode.
TEST_F(AudioPlaylistTest, ClearRateAndVolume) {
    run("globalThis.src = (n) => ({ uri: 'https://example.test/' + n + '.mp3' });"
        "globalThis.pl = new A.AudioPlaylist([src('t0'), src('t1')], 10000, 'none');"
        "listen(pl, 'playlistStatusUpdate', 's'); pl.play();");
    advance(100);
    // Drops the reports from building and playing, so the statuses read next come from clear
    // alone.
    take();
    js("pl.clear()");
    auto statuses = tagged(take(), "s");
    ASSERT_FALSE(statuses.empty());
    // The last status after clear shows an empty list at index 0, not playing; pick compares only
    // these three keys.
    EXPECT_EQ(pick(statuses.back(), {"trackCount", "currentIndex", "playing"}),
              Value(Dictionary{{"trackCount", 0.0}, {"currentIndex", 0.0}, {"playing", false}}));
    js("report([pl.currentIndex, pl.sources.length])");
    EXPECT_EQ(take(), std::vector<Value>{Value(foundation::Array{0.0, 0.0})});

    // Each rate is set and read back. 5 clamps to 2.0; 0, -1 and NaN all become the lowest rate;
    // 1.5 passes through unchanged. Volume 3 reads back as 1.0.
    js("for (const r of [5, 0, -1, NaN, 1.5]) { pl.playbackRate = r; report(pl.playbackRate); }"
       "pl.volume = 3; report(pl.volume); pl.loop = 'all'; report(pl.loop);");
    auto values = take();
    // The lowest rate is compared as 0.1f widened to double, so it matches a value held as a float
    // rather than the double 0.1.
    std::vector<Value> expected{Value(2.0), Value(double(0.1f)), Value(double(0.1f)), Value(double(0.1f)),
                                Value(1.5), Value(1.0),          Value("all")};  // volumes clamp to the player's range
    // Only non-array values are compared, which are the ones this script reports one at a time.
    values.erase(std::remove_if(values.begin(), values.end(), [](const Value& v) { return v.isArray(); }),
                 values.end());
    EXPECT_EQ(values, expected);
}

}  // namespace
