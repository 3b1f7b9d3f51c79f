// "AudioPlayer" as JavaScript sees it on the scripted platform: the status
// dictionary and its partial updates, rate clamping, looping by a queued
// copy, replacement, preloaded players and the media-services rebuild.
#include "tests/audio/PlayerJsSupport.h"

namespace {

using namespace playertest;
using platform::testing::ScriptedMedia;

// These sources are registered with the scripted platform in the fixture's constructor; kBroken
// always fails to open.
constexpr const char* kA = "https://example.test/a.mp3";
constexpr const char* kB = "https://example.test/b.mp3";
constexpr const char* kBroken = "https://example.test/broken.mp3";

// Builds scripted media that finishes loading after loadMillis and reports the given duration.
ScriptedMedia media(int loadMillis, double duration) {
    ScriptedMedia m;
    m.loadDelay = std::chrono::milliseconds(loadMillis);
    m.duration = duration;
    return m;
}

class AudioPlayerTest : public PlayerJsTest {
protected:
    // Source a loads in 50 ms and lasts 3 s, and b loads in 200 ms and lasts 2 s. The broken
    // source fails after 20 ms with an error whose message later shows up as the status error.
    AudioPlayerTest() {
        platform.addMedia(kA, media(50, 3.0));
        platform.addMedia(kB, media(200, 2.0));
        ScriptedMedia broken;
        broken.loadDelay = std::chrono::milliseconds(20);
        broken.openError = platform::NSError{platform::NSURLErrorDomain, -1100, "The file is not there."};
        platform.addMedia(kBroken, broken);
    }
    // A player p on source a with its status events reported as "s".
    void startWithA(const char* interval = "250") {
        // The interval is pasted into the script as written, so tests can pass values such as NaN
        // or 1e-12. The 100 ms advance below covers a's 50 ms load.
        run(std::string("globalThis.p = new A.AudioPlayer({ uri: '") + kA + "' }, " + interval +
            ", false, 0); listen(p, 'playbackStatusUpdate', 's');");
        advance(100);
    }
    // Returns the last value reported, or an empty Value if nothing was reported.
    Value status() {
        js("report(p.currentStatus)");
        auto values = take();
        return values.empty() ? Value() : values.back();
    }
};

TEST_F(AudioPlayerTest, StatusWithoutAnItemHasAllSeventeenKeys) {
    // The id is taken from what the player reports (values[1]), so the expected dictionary accepts
    // whatever id it is given.
    run("const p = new A.AudioPlayer(null, 100, false, 0); report(p.currentStatus); report(p.id); report(p.muted);");
    auto values = take();
    ASSERT_EQ(values.size(), 3u);
    // With no item, isBuffering is true, isLoaded false, and currentOffsetFromLive and error are
    // null.
    Dictionary expected{{"id", values[1]},
                        {"currentTime", 0.0},
                        {"playbackState", "unknown"},
                        {"timeControlStatus", "paused"},
                        {"reasonForWaitingToPlay", "unknown"},
                        {"mute", false},
                        {"duration", 0.0},
                        {"playing", false},
                        {"loop", false},
                        {"didJustFinish", false},
                        {"isLoaded", false},
                        {"playbackRate", 1.0},
                        {"shouldCorrectPitch", true},
                        {"isBuffering", true},
                        {"isLive", false},
                        {"currentOffsetFromLive", Value()},
                        {"error", Value()}};
    EXPECT_EQ(values[0], Value(expected)) << values[0].debugDescription();
}

TEST_F(AudioPlayerTest, LoadsPlaysReportsPeriodicallyAndFinishes) {
    startWithA();
    // Loading produces exactly one status update before play.
    auto loaded = tagged(take(), "s");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(
        pick(loaded[0], {"isLoaded", "playing", "duration", "playbackState"}),
        Value(Dictionary{{"isLoaded", true}, {"playing", false}, {"duration", 3.0}, {"playbackState", "readyToPlay"}}));

    js("p.play()");
    // With a 250 ms interval, the last periodic report comes at about 500 ms of play, hence
    // currentTime near 0.5.
    advance(600);
    auto ticks = tagged(take(), "s");
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_EQ(pick(ticks.back(), {"playing", "timeControlStatus"}),
              Value(Dictionary{{"playing", true}, {"timeControlStatus", "playing"}}));
    EXPECT_NEAR(*ticks.back()["currentTime"].asDouble(), 0.5, 0.01);

    // 3000 ms more runs past the 3 s end. Exactly one report carries didJustFinish, with playing
    // false and currentTime equal to the duration.
    advance(3000);
    auto end = tagged(take(), "s");
    std::vector<Value> finished;
    for (const auto& s : end)
        if (s["didJustFinish"] == Value(true)) finished.push_back(s);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(pick(finished[0], {"playing", "currentTime"}),
              Value(Dictionary{{"playing", false}, {"currentTime", 3.0}}));
}

TEST_F(AudioPlayerTest, PlaybackRateIsClampedAndWaitsWhilePaused) {
    startWithA();
    take();
    struct Case {
        const char* rate;
        double stored;
    } cases[] = {{"3", 2.0}, {"-1", 0.0}, {"NaN", 0.0}, {"0.5", 0.5}, {"1e308", 2.0}};
    for (const auto& c : cases) {
        js(std::string("p.setPlaybackRate(") + c.rate + "); report(p.playbackRate);");
        EXPECT_EQ(take(), std::vector<Value>{Value(c.stored)}) << c.rate;
    }
    // A stored rate of 0 plays at 1.
    js("p.setPlaybackRate(0); p.play();");
    advance(100);
    take();
    js("report(p.playbackRate)");
    EXPECT_EQ(take(), std::vector<Value>{Value(1.0)});
}

// A rate set between play and the start of playback (the item still
// loading) is the rate it then plays at, for a player and a playlist.
TEST_F(AudioPlayerTest, RateSetWhileWaitingToPlayIsTheRateItPlaysAt) {
    // Both play calls come before their items load, and the rate is set after play while they
    // wait.
    run(std::string("globalThis.p = new A.AudioPlayer({ uri: '") + kA +
        "' }, 250, false, 0);"
        "globalThis.pl = new A.AudioPlaylist([{ uri: '" +
        kB +
        "' }], 250, 'none');"
        "p.play(); pl.play(); p.setPlaybackRate(1.5); pl.playbackRate = 1.5;");
    advance(600);  // a loads in 50 ms, b in 200 ms
    js("report([p.playing, p.playbackRate, p.currentStatus.playbackRate, p.currentTime,"
       "        pl.playing, pl.playbackRate, pl.currentStatus.playbackRate, pl.currentTime])");
    auto values = take();
    ASSERT_EQ(values.size(), 1u);
    ASSERT_TRUE(values[0].isArray());
    const auto& row = *values[0].asArray();
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[0], Value(true));
    EXPECT_EQ(row[1], Value(1.5));
    EXPECT_EQ(row[2], Value(1.5));
    // a loads at 50 ms, so it plays about 550 ms of the 600 at rate 1.5, about 0.825 s. b loads at
    // 200 ms and plays 400 ms, about 0.6 s.
    EXPECT_NEAR(*row[3].asDouble(), 0.55 * 1.5, 0.05);
    EXPECT_EQ(row[4], Value(true));
    EXPECT_EQ(row[5], Value(1.5));
    EXPECT_EQ(row[6], Value(1.5));
    EXPECT_NEAR(*row[7].asDouble(), 0.4 * 1.5, 0.05);
}

TEST_F(AudioPlayerTest, LoopingPlaysTheQueuedCopyAndTurningItOffFinishesOnce) {
    startWithA();
    // 3500 ms is 0.5 s into the second pass of the 3 s source, and looping must report no finish
    // at the wrap.
    js("p.loop = true; p.play();");
    advance(3500);
    auto reports = tagged(take(), "s");
    for (const auto& s : reports) EXPECT_NE(s["didJustFinish"], Value(true));
    auto now = status();
    EXPECT_EQ(now["playing"], Value(true));
    EXPECT_NEAR(*now["currentTime"].asDouble(), 0.5, 0.05);

    // With looping off, the pass in progress plays to its end: one finish at 3.0, with loop
    // already false.
    js("p.loop = false");
    advance(3000);
    std::vector<Value> finished;
    for (const auto& s : tagged(take(), "s"))
        if (s["didJustFinish"] == Value(true)) finished.push_back(s);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]["currentTime"], Value(3.0));
    EXPECT_EQ(finished[0]["loop"], Value(false));
}

TEST_F(AudioPlayerTest, ReplacementWaitBelongsToItsItem) {
    struct Case {
        const char* name;
        // Each script runs in the same call as replace, so it acts while b, which takes 200 ms, is
        // still loading.
        const char* afterReplace;  // run before the new item is ready
        const char* source;
        bool plays;
    } cases[] = {
        {"resumes when ready", "", kB, true},
        {"a pause cancels the wait", "p.pause();", kB, false},
        {"a failed item never starts", "", kBroken, false},
        {"a later replacement takes over", "p.replace({ uri: 'https://example.test/none.mp3' });", kB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWithA();
        js("p.play()");
        // After the playing state is established, the report made right after replace is discarded
        // by take() below; only the state after 500 ms counts.
        advance(50);  // the system player reports playing on a later turn
        js(std::string("p.replace({ uri: '") + c.source + "' }); report(p.playing);" + c.afterReplace);
        // 500 ms covers b's 200 ms load and the broken source's 20 ms failure.
        advance(500);
        take();
        js("report(p.playing)");
        EXPECT_EQ(take(), std::vector<Value>{Value(c.plays)});
        // Releasing the player keeps it from playing on into the next case, which makes a new p.
        js("p.release()");
    }
}

TEST_F(AudioPlayerTest, FailedItemReportsItsError) {
    // The broken source produces a single report, whose error is the media's message, with
    // isLoaded false.
    run(std::string("globalThis.p = new A.AudioPlayer({ uri: '") + kBroken +
        "' }, 100, false, 0);"
        "listen(p, 'playbackStatusUpdate', 's');");
    advance(100);
    auto reports = tagged(take(), "s");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(pick(reports[0], {"error", "isLoaded"}),
              Value(Dictionary{{"error", "The file is not there."}, {"isLoaded", false}}));
}

TEST_F(AudioPlayerTest, PreloadedPlayerIsTakenOverOnce) {
    // The async wrapper lets the preload run. The 100 ms advance covers a's 50 ms load.
    run(std::string("(async () => { await A.preload({ uri: '") + kA + "' }, 5); })();");
    advance(100);
    js(std::string("globalThis.p = new A.AudioPlayer({ uri: '") + kA +
       "' }, 100, false, 0);"
       "report(p.isLoaded); A.getPreloadedSources().then(report);"
       "globalThis.q = new A.AudioPlayer({ uri: '" +
       kA + "' }, 100, false, 0); report(q.isLoaded);");
    // Order: p's isLoaded (true, having taken the preloaded item), then q's isLoaded (false, since
    // the item is gone), then the preloaded list, which resolves later and is empty.
    EXPECT_EQ(take(), (std::vector<Value>{Value(true), Value(false), Value(foundation::Array{})}));
}

TEST_F(AudioPlayerTest, MediaServicesRebuildKeepsTimeRateMuteVolumeAndPitch) {
    startWithA();
    // After 1000 ms at rate 1.5 the time is near 1.5 s, so a currentTime above 1.4 after the
    // rebuild shows that time was kept rather than restarted.
    js("p.muted = true; p.volume = 0.25; p.shouldCorrectPitch = false; p.setPlaybackRate(1.5); p.play();");
    advance(1000);
    take();
    platform::testing::ScriptedSession::postMediaServicesReset();
    advance(200);
    auto reports = tagged(take(), "s");
    size_t resets = 0;
    // Each report is counted as 0 or 1, so exactly one report may carry mediaServicesDidReset.
    for (const auto& s : reports) resets += s["mediaServicesDidReset"] == Value(true);
    EXPECT_EQ(resets, 1u);
    js("report([p.muted, p.volume, p.playing, p.playbackRate])");
    EXPECT_EQ(take(), std::vector<Value>{Value(foundation::Array{true, 0.25, true, 1.5})});
    EXPECT_GT(*status()["currentTime"].asDouble(), 1.4);

    // The app pausing before the rebuilt item is ready keeps its pause, and
    // the reset is still reported, once.
    platform::testing::ScriptedSession::postMediaServicesReset();
    // The pause comes before the rebuilt item has loaded (a needs 50 ms), yet the player must stay
    // paused.
    js("p.pause()");
    advance(200);
    resets = 0;
    for (const auto& s : tagged(take(), "s")) resets += s["mediaServicesDidReset"] == Value(true);
    EXPECT_EQ(resets, 1u);
    js("report(p.playing)");
    EXPECT_EQ(take(), std::vector<Value>{Value(false)});

    // A rebuilt item that fails reports no reset, neither then nor at the
    // app's next call.
    ScriptedMedia gone;
    gone.loadDelay = std::chrono::milliseconds(20);
    gone.openError = platform::NSError{platform::NSURLErrorDomain, -1100, "The file is not there."};
    // Registering kA again with failing media makes the next rebuild fail.
    platform.addMedia(kA, gone);
    platform::testing::ScriptedSession::postMediaServicesReset();
    advance(200);
    // This later pause is the app's next call, checked for any delayed reset report.
    js("p.pause()");
    advance(100);
    for (const auto& s : tagged(take(), "s")) EXPECT_NE(s["mediaServicesDidReset"], Value(true));

    // Without a source (none, one without uri, or replaced by one without
    // uri) there is nothing to rebuild: only the update, once each.
    js("globalThis.e = [new A.AudioPlayer(null, 100, false, 0), new A.AudioPlayer({}, 100, false, 0), p];"
       "p.replace({}); e.forEach((x, i) => listen(x, 'playbackStatusUpdate', 'e' + i));");
    take();
    platform::testing::ScriptedSession::postMediaServicesReset();
    advance(100);
    auto late = take();
    std::vector<size_t> updates;
    for (const char* tag : {"e0", "e1", "e2"}) {
        auto bodies = tagged(late, tag);
        updates.push_back(std::count_if(bodies.begin(), bodies.end(),
                                        [](const Value& s) { return s["mediaServicesDidReset"] == Value(true); }));
    }
    EXPECT_EQ(updates, (std::vector<size_t>{1, 1, 1}));
}

TEST_F(AudioPlayerTest, PlayerStillLoadingWhenTheSessionIsTakenStaysSilent) {
    // b takes 200 ms to load: the app's play comes while it is still loading.
    using platform::testing::ScriptedSession;
    // Each load() makes a new p on b and plays it at once, so the session is taken during b's 200
    // ms load.
    run(std::string("globalThis.load = () => { globalThis.p = new A.AudioPlayer({ uri: '") + kB +
        "' }, 100, false, 0); p.play(); };");
    // Two ways of taking the session: an interruption beginning, and a route change with the old
    // device unavailable.
    const std::pair<const char*, void (*)()> takers[] = {
        {"interruption", [] { ScriptedSession::postInterruptionBegan(); }},
        {"lost output",
         [] { ScriptedSession::postRouteChange(platform::AVAudioSessionRouteChangeReason::OldDeviceUnavailable); }},
    };
    for (const auto& [name, takeSession] : takers) {
        SCOPED_TRACE(name);
        js("load()");
        takeSession();
        // 500 ms is well past b's load, so a player that was waiting would have started by now.
        advance(500);
        js("report(p.playing); p.release();");
        EXPECT_EQ(take(), std::vector<Value>{Value(false)});
    }

    // The interruption's end with should-resume starts it.
    js("load()");
    ScriptedSession::postInterruptionBegan();
    advance(500);
    ScriptedSession::postInterruptionEnded(platform::AVAudioSessionInterruptionOptionShouldResume);
    advance(100);
    js("report(p.playing)");
    EXPECT_EQ(take(), std::vector<Value>{Value(true)});
}

TEST_F(AudioPlayerTest, PlayerStillLoadingKeepsTheSessionActiveWhenAnotherPauses) {
    // While p plays, q on b is asked to play in the same call as p's pause. At 150 ms q has not
    // loaded yet; at 350 ms it has.
    startWithA();
    js("p.play()");
    advance(200);
    // b takes 200 ms to load: the deferred deactivation of a's pause comes
    // while b is asked to play and still loading.
    js(std::string("globalThis.q = new A.AudioPlayer({ uri: '") + kB + "' }, 100, false, 0); p.pause(); q.play();");
    advance(150);
    EXPECT_TRUE(platform::AVAudioSession::sharedInstance()->isActive());
    advance(200);
    js("report(q.playing)");
    // Only the last value is checked, since status reports from p come first.
    EXPECT_EQ(take().back(), Value(true));
    EXPECT_TRUE(platform::AVAudioSession::sharedInstance()->isActive());
}

// The app's own play or pause during an interruption decides: its end does
// not start a player that the app paused meanwhile, and a play that the
// interruption paused again is resumed.
TEST_F(AudioPlayerTest, AppPauseDuringAnInterruptionOutlastsItsEnd) {
    using platform::testing::ScriptedSession;
    startWithA();
    js(std::string("globalThis.l = new A.AudioPlaylist([{ uri: '") + kA + "' }], 100, 'none');");
    // Both a player and a playlist are checked, with the same sequence of calls.
    js("p.play(); l.play();");
    advance(200);
    ScriptedSession::postInterruptionBegan();
    js("p.play(); l.play();");
    advance(100);
    // The app's pause comes after its own play during the interruption and before the interruption
    // ends, so the pause is the app's last word.
    js("p.pause(); l.pause();");
    ScriptedSession::postInterruptionEnded(platform::AVAudioSessionInterruptionOptionShouldResume);
    advance(100);
    js("report(['now', [p.playing, l.playing]])");
    // The "now" tag separates this report from the status events.
    EXPECT_EQ(tagged(take(), "now"), std::vector<Value>{Value(std::vector<Value>{false, false})});

    js("p.play()");
    ScriptedSession::postInterruptionBegan();
    // The last app call before the second interruption is play, so the end with should-resume
    // resumes it.
    js("p.play(); p.pause(); p.play();");
    ScriptedSession::postInterruptionBegan();
    ScriptedSession::postInterruptionEnded(platform::AVAudioSessionInterruptionOptionShouldResume);
    advance(100);
    js("report(['now', p.playing])");
    EXPECT_EQ(tagged(take(), "now"), std::vector<Value>{Value(true)});
}

TEST_F(AudioPlayerTest, ReplacementLoadingWhenAnInterruptionBeginsWaitsForItsEnd) {
    using platform::testing::ScriptedSession;
    startWithA();
    js("p.play()");
    advance(200);
    // b takes 200 ms to load; the player goes on with it once it has.
    js(std::string("p.replace({ uri: '") + kB + "' })");
    ScriptedSession::postInterruptionBegan();
    advance(500);
    js("report(p.playing)");
    EXPECT_EQ(take().back(), Value(false));

    ScriptedSession::postInterruptionEnded(platform::AVAudioSessionInterruptionOptionShouldResume);
    advance(100);
    js("report(p.playing)");
    EXPECT_EQ(take().back(), Value(true));
}

TEST_F(AudioPlayerTest, BadIntervalOrSeekTimeDoNothingHarmful) {
    // None of these intervals yields a periodic report. The check is that playback and seeking
    // still behave normally.
    for (const char* interval : {"0", "NaN", "-5", "1e-12"}) {
        SCOPED_TRACE(interval);
        startWithA(interval);
        // Drops the load report, so any report tagged "s" afterwards would be a periodic one.
        take();
        // seekTo(NaN) must resolve exactly once and leave the time alone: after 1000 ms of play,
        // currentTime is about 1.0.
        js("p.play(); p.seekTo(NaN).then(() => report('seeked'));");
        advance(1000);
        auto reports = take();
        EXPECT_TRUE(tagged(reports, "s").empty());
        EXPECT_EQ(std::count(reports.begin(), reports.end(), Value("seeked")), 1);
        EXPECT_NEAR(*status()["currentTime"].asDouble(), 1.0, 0.05);
        js("p.release()");
    }
}

TEST_F(AudioPlayerTest, SeekReportsTheNewTime) {
    startWithA();
    take();
    // The seek produces one status report with the new time, and it comes before the promise's
    // report.
    js("p.seekTo(2, 100).then(() => report('seeked'))");
    advance(100);
    auto reports = take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(tagged(reports, "s")[0]["currentTime"], Value(2.0));
    EXPECT_EQ(reports[1], Value("seeked"));
}

}  // namespace
