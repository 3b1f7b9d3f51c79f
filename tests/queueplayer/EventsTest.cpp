// Events to JavaScript: engine listeners, remote commands and
// interruptions on the scripted platform.
#include <gtest/gtest.h>

#include "platform/AVAudioSession.h"
#include "platform/MPNowPlayingInfoCenter.h"
#include "platform/MPRemoteCommandCenter.h"
#include "platform/app/UIApplication.h"
#include "platform/testing/ScriptedRemote.h"
#include "platform/testing/ScriptedSession.h"
#include "tests/queueplayer/TestSupport.h"

namespace queueplayer {
namespace {

using engine::AVPlayerWrapperState;
using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
using platform::MPRemoteCommandHandlerStatus;
using platform::testing::ScriptedRemote;
using platform::testing::ScriptedSession;
using testsupport::call;
using testsupport::track;
using testsupport::tracks;

// Each helper wraps one module call in call() and asserts that the promise resolved. A fatal
// assertion inside a void helper returns only from the helper, so the test goes on after a
// rejection that has already been recorded as a failure.
class Events : public testsupport::ModuleFixture {
protected:
    void addTracks(const Array& dicts) {
        ASSERT_TRUE(call([&](auto& res, auto& rej) { impl->add(dicts, -1, res, rej); }).resolved);
    }
    // Takes a pointer to any member with the (Resolve, Reject) signature, such as play, pause,
    // stop or reset, and calls it on impl.
    void invoke(void (NativeVerdimoImpl::*method)(const Resolve&, const Reject&)) {
        ASSERT_TRUE(call([&](auto& res, auto& rej) { (impl.get()->*method)(res, rej); }).resolved);
    }
    void updateOptions(const Dictionary& options) {
        ASSERT_TRUE(call([&](auto& res, auto& rej) { impl->updateOptions(options, res, rej); }).resolved);
    }
    // Advances in 10 ms steps until an event named name has been sent.
    bool advanceUntilEvent(const std::string& name, double limitMs = 10000) {
        // The check comes before each step, so an event that was already sent returns true with no
        // time passing. The default limit allows up to 1000 steps of 10 ms.
        for (double t = 0; t < limitMs; t += 10) {
            if (!events->bodies(name).empty()) return true;
            advance(10);
        }
        return false;
    }
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        // Collects the "state" string of every playback-state body in send order. Each body is
        // assumed to carry a string state.
        for (const auto& body : events->bodies("playback-state")) out.push_back(*body["state"].asString());
        return out;
    }
};

// Two songs of one second each. Adding them sends a single active-track change for index 0 with
// lastPosition 0. Playing through to the queue end then sends a second change that carries A's
// last index, last track and about 1.0 s as the last position.
TEST_F(Events, PlayThroughReportsTracksStatesAndTheQueueEnd) {
    addSongs({"scripted://a", "scripted://b"}, 1);
    setUpPlayer();
    addTracks({track("scripted://a", "A"), track("scripted://b", "B")});
    drain();
    auto changes = events->bodies("playback-active-track-changed");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0],
              Value(Dictionary{{"lastPosition", 0.0}, {"index", 0}, {"track", track("scripted://a", "A")}}));
    // Loading a queue turns on remote control events, and the now-playing info marks the track as
    // not live.
    EXPECT_TRUE(platform::UIApplication::sharedApplication()->isReceivingRemoteControlEvents());
    auto info = platform::MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo().value_or(Dictionary{});
    EXPECT_EQ(Value(info)[platform::MPNowPlayingInfoPropertyIsLiveStream], Value(false));

    invoke(&NativeVerdimoImpl::play);
    ASSERT_TRUE(advanceUntilEvent("playback-queue-ended"));
    drain();
    changes = events->bodies("playback-active-track-changed");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_NEAR(*changes[1]["lastPosition"].asDouble(), 1.0, 0.05);
    EXPECT_EQ(changes[1]["lastIndex"], Value(0));
    EXPECT_EQ(changes[1]["lastTrack"], Value(track("scripted://a", "A")));
    EXPECT_EQ(changes[1]["index"], Value(1));
    EXPECT_EQ(changes[1]["track"], Value(track("scripted://b", "B")));
    // The first play-when-ready event is the one sent by play.
    EXPECT_EQ(events->bodies("playback-play-when-ready-changed").front(), Value(Dictionary{{"playWhenReady", true}}));

    auto s = states();
    EXPECT_NE(std::find(s.begin(), s.end(), "playing"), s.end());
    EXPECT_EQ(s.back(), "ended");
    auto names = events->names();
    // Only the state and queue-ended names are kept, so the order check below concerns these two
    // kinds alone. Other events sent between them do not matter.
    std::erase_if(names, [](const std::string& n) { return n != "playback-state" && n != "playback-queue-ended"; });
    auto ended = std::find(names.begin(), names.end(), "playback-queue-ended");
    // Keeps ended - 1 from pointing before the first name.
    ASSERT_NE(ended, names.begin());
    EXPECT_EQ(*(ended - 1), "playback-state") << "the ended state comes right before the queue end";
    auto queueEnded = events->bodies("playback-queue-ended")[0];
    // In the queue-ended body, "track" is the index 1, not the track dictionary.
    EXPECT_EQ(queueEnded["track"], Value(1));
    EXPECT_NEAR(*queueEnded["position"].asDouble(), 1.0, 0.05);
}

TEST_F(Events, ClearingTheQueueReportsTheLastTrackOnly) {
    addSongs({"scripted://a"}, 30);
    setUpPlayer();
    addTracks({track("scripted://a")});
    invoke(&NativeVerdimoImpl::play);
    advance(2000);
    ASSERT_TRUE(platform::AVAudioSession::sharedInstance()->isActive());
    // Clearing here means only the events sent by reset are counted.
    events->clear();
    invoke(&NativeVerdimoImpl::reset);
    drain();
    auto changes = events->bodies("playback-active-track-changed");
    ASSERT_EQ(changes.size(), 1u);
    // The event keeps only the last* keys. The missing index and track mean nothing is active
    // after the reset.
    EXPECT_TRUE(changes[0]["lastPosition"].isDouble()) << "reset stops first, so the position is the stopped one";
    EXPECT_EQ(changes[0]["lastIndex"], Value(0));
    EXPECT_EQ(changes[0]["lastTrack"], Value(track("scripted://a")));
    EXPECT_EQ(changes[0].find("index"), nullptr);
    EXPECT_EQ(changes[0].find("track"), nullptr);
    EXPECT_FALSE(platform::UIApplication::sharedApplication()->isReceivingRemoteControlEvents());
    EXPECT_FALSE(platform::AVAudioSession::sharedInstance()->isActive());
}

TEST_F(Events, ProgressEventsOnlyWithAnIntervalAndATrack) {
    addSongs({"scripted://a"}, 30);
    setUpPlayer();
    // An interval is set, but nothing is queued yet, so no progress event may be sent.
    updateOptions({{"progressUpdateEventInterval", 0.25}});
    invoke(&NativeVerdimoImpl::play);  // nothing queued yet
    advance(1000);
    EXPECT_TRUE(events->bodies("playback-progress-updated").empty());

    // Empty options bring the interval back to 0. The earlier play keeps play-when-ready set, so
    // the track starts as soon as it is added.
    updateOptions({});
    addTracks({track("scripted://a")});
    advance(3000);
    EXPECT_TRUE(events->bodies("playback-progress-updated").empty()) << "an interval of 0 sends none";

    updateOptions({{"progressUpdateEventInterval", 0.25}});
    advance(1000);
    auto progress = events->bodies("playback-progress-updated");
    ASSERT_GE(progress.size(), 3u);
    const auto& last = *progress.back().asDictionary();
    // The four keys are position, duration, buffered and track.
    EXPECT_EQ(last.size(), 4u);
    // The track plays for 3000 ms at interval 0 and then 1000 ms at 0.25 s, so the position is
    // about 4.0 s.
    EXPECT_NEAR(*last.at("position").asDouble(), 4.0, 0.3);
    EXPECT_EQ(last.at("duration"), Value(30.0));
    EXPECT_TRUE(last.at("buffered").isDouble());
    EXPECT_EQ(last.at("track"), Value(0));

    // An interval below the millisecond the ticks are counted in ticks every
    // millisecond, not never.
    updateOptions({{"progressUpdateEventInterval", 0.0004}});
    events->clear();
    advance(100);
    EXPECT_GE(events->bodies("playback-progress-updated").size(), 50u);
}

TEST_F(Events, StateAndErrorBodies) {
    // Every wrapper state maps to a plain state name, and idle maps to "none". Only failed adds an
    // error dictionary with a fixed code and message.
    const std::pair<AVPlayerWrapperState, const char*> states[] = {
        {AVPlayerWrapperState::loading, "loading"},     {AVPlayerWrapperState::ready, "ready"},
        {AVPlayerWrapperState::buffering, "buffering"}, {AVPlayerWrapperState::paused, "paused"},
        {AVPlayerWrapperState::stopped, "stopped"},     {AVPlayerWrapperState::playing, "playing"},
        {AVPlayerWrapperState::idle, "none"},           {AVPlayerWrapperState::ended, "ended"},
    };
    for (const auto& [state, name] : states) {
        EXPECT_EQ(Value(impl->getPlaybackStateBodyKeyValues(state)), Value(Dictionary{{"state", name}}));
    }
    EXPECT_EQ(Value(impl->getPlaybackStateBodyKeyValues(AVPlayerWrapperState::failed)),
              Value(Dictionary{
                  {"state", "error"},
                  {"error", Dictionary{{"code", "ios_playback_error"}, {"message", "A playback error occurred"}}}}));
}

// Each case starts from a reset, drained player with cleared events. It must produce exactly one
// playback-error with a string error, and the last playback-state must carry the case's code and
// message.
TEST_F(Events, FailuresCarryTheirCodes) {
    setUpPlayer();
    struct Case {
        const char* name;
        std::function<void()> load;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"unknown media", [&] { addTracks({track("scripted://missing")}); }, "ios_failed_to_load_resource",
         "Failed to load resource"},
        {"a header value with a line break",
         [&] {
             addSongs({"scripted://a"}, 30);
             // The CR LF inside a header value must fail the load rather than be sent. The loop at
             // the end checks every request the backend recorded, across all cases.
             addTracks({Dictionary{{"url", "scripted://a"}, {"headers", Dictionary{{"X-A", "1\r\nInjected: yes"}}}}});
         },
         "ios_failed_to_load_resource", "Failed to load resource"},
        {"a source that is no URL",
         [&] {
             // Loads through the engine player directly, skipping add, with a string that is not a
             // URL and a stream source type.
             impl->player()->load(std::make_shared<engine::DefaultAudioItem>("not a url", std::nullopt, std::nullopt,
                                                                             std::nullopt, engine::SourceType::stream));
         },
         "ios_invalid_source_url", "The source url was invalid"},
    };
    for (const auto& c : cases) {
        invoke(&NativeVerdimoImpl::reset);
        drain();
        events->clear();
        c.load();
        advance(500);
        auto errors = events->bodies("playback-error");
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_TRUE(errors[0]["error"].isString()) << c.name;
        auto last = events->bodies("playback-state").back();
        EXPECT_EQ(last, Value(Dictionary{{"state", "error"},
                                         {"error", Dictionary{{"code", c.code}, {"message", c.message}}}}))
            << c.name;
    }
    for (const auto& request : platform.backend().requests()) {
        for (const auto& [name, value] : request.headers) {
            EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos)
                << "a header with a line break reached the backend";
        }
    }
}

TEST_F(Events, RemoteCommandsBecomeEvents) {
    addSongs({"scripted://a"}, 30);
    setUpPlayer();
    // The capabilities enable the commands pressed below. Both jump events are expected to carry
    // 20.0, the backward one too, though only forwardJumpInterval is set.
    updateOptions({{"capabilities", Array{"play", "pause", "stop", "next", "previous", "jumpForward", "jumpBackward",
                                          "seek", "like", "dislike", "bookmark"}},
                   {"forwardJumpInterval", 20}});
    addTracks({track("scripted://a")});
    drain();
    auto center = platform::MPRemoteCommandCenter::sharedCommandCenter();
    struct Case {
        std::function<std::optional<MPRemoteCommandHandlerStatus>()> press;
        const char* name;
        Value body;
    };
    const Case cases[] = {
        {[&] { return ScriptedRemote::press(center->playCommand()); }, "remote-play", Value()},
        {[&] { return ScriptedRemote::press(center->pauseCommand()); }, "remote-pause", Value()},
        {[&] { return ScriptedRemote::press(center->stopCommand()); }, "remote-stop", Value()},
        {[&] { return ScriptedRemote::press(center->nextTrackCommand()); }, "remote-next", Value()},
        {[&] { return ScriptedRemote::press(center->previousTrackCommand()); }, "remote-previous", Value()},
        {[&] { return ScriptedRemote::press(center->skipForwardCommand()); }, "remote-jump-forward",
         Dictionary{{"interval", 20.0}}},
        {[&] { return ScriptedRemote::press(center->skipBackwardCommand()); }, "remote-jump-backward",
         Dictionary{{"interval", 20.0}}},
        {[&] { return ScriptedRemote::pressChangePlaybackPosition(42.5); }, "remote-seek",
         Dictionary{{"position", 42.5}}},
        {[&] { return ScriptedRemote::press(center->likeCommand()); }, "remote-like", Value()},
        {[&] { return ScriptedRemote::press(center->dislikeCommand()); }, "remote-dislike", Value()},
        {[&] { return ScriptedRemote::press(center->bookmarkCommand()); }, "remote-bookmark", Value()},
        {[&] { return ScriptedRemote::press(center->togglePlayPauseCommand()); }, "remote-play", Value()},
    };
    // Each press must answer Success and send exactly one event with the expected name and body.
    // The toggle sends remote-play here because nothing is playing.
    for (const auto& c : cases) {
        events->clear();
        EXPECT_EQ(c.press(), MPRemoteCommandHandlerStatus::Success) << c.name;
        EXPECT_EQ(events->names(), std::vector<std::string>{c.name});
        EXPECT_EQ(events->bodies(c.name).front(), c.body) << c.name;
    }
    // No press changed playWhenReady. Handlers only forward commands as events.
    EXPECT_FALSE(impl->player()->playWhenReady()) << "JavaScript decides what a command does";

    // Toggle while paused asks JavaScript to play.
    invoke(&NativeVerdimoImpl::play);
    advance(500);
    invoke(&NativeVerdimoImpl::pause);
    advance(100);
    ASSERT_EQ(impl->player()->playerState(), AVPlayerWrapperState::paused);
    events->clear();
    ScriptedRemote::press(center->togglePlayPauseCommand());
    EXPECT_EQ(events->names(), std::vector<std::string>{"remote-play"});

    // Events of the wrong shape fail without an event.
    events->clear();
    // Once the preferred intervals are emptied, the skip press answers CommandFailed.
    center->skipForwardCommand()->setPreferredIntervals({});
    EXPECT_EQ(ScriptedRemote::press(center->skipForwardCommand()), MPRemoteCommandHandlerStatus::CommandFailed);
    auto seek = impl->player()->remoteCommandController()->handleChangePlaybackPositionCommand();
    // A plain MPRemoteCommandEvent, not a change-position event, is the wrong shape for the seek
    // handler.
    EXPECT_EQ(seek(platform::MPRemoteCommandEvent(center->changePlaybackPositionCommand(), 0)),
              MPRemoteCommandHandlerStatus::CommandFailed);
    EXPECT_TRUE(events->names().empty());

    // With the module gone a handler answers success and sends nothing.
    auto next = impl->player()->remoteCommandController()->handleNextTrackCommand();
    impl.reset();
    drain();
    EXPECT_EQ(next(platform::MPRemoteCommandEvent(center->nextTrackCommand(), 0)),
              MPRemoteCommandHandlerStatus::Success);
    EXPECT_TRUE(events->names().empty());
}

// The toggle asks JavaScript to play whenever nothing plays or is starting:
// a headset button on a loaded, stopped or finished queue must start it.
TEST_F(Events, ToggleAsksToPauseOnlyWhilePlaybackRunsOrStarts) {
    addSongs({"scripted://a"}, 1);
    // Loads in 50 ms, plays to 0.5 s, then stalls for 2 s, so it is buffering about 550 to 2550 ms
    // after play.
    platform::testing::ScriptedMedia slow;  // stalls for two seconds, half a second in
    slow.duration = 30;
    slow.loadDelay = foundation::milliseconds(50);
    slow.stalls = {{0.5, foundation::milliseconds(2000)}};
    platform.addMedia("scripted://slow", slow);
    platform::testing::ScriptedMedia broken;
    // Opening fails, which drives the player to the failed state.
    broken.openError = platform::NSError{platform::NSURLErrorDomain, platform::NSURLErrorBadServerResponse, "bad"};
    platform.addMedia("scripted://broken", broken);
    setUpPlayer();
    updateOptions({{"capabilities", Array{"play", "pause"}}});
    auto center = platform::MPRemoteCommandCenter::sharedCommandCenter();

    // Queues url, with play-when-ready set when play, lets ms pass, then
    // calls then (if any) and lets 100 ms pass.
    using Method = void (NativeVerdimoImpl::*)(const Resolve&, const Reject&);
    auto queue = [&](const char* url, bool play, double ms, Method then = nullptr) {
        // Play comes before add, so play-when-ready is already set when the track arrives. This is
        // the only difference between "loading" and "loading to play".
        if (play) invoke(&NativeVerdimoImpl::play);
        addTracks({track(url)});
        advance(ms);
        if (!then) return;
        invoke(then);
        advance(100);
    };
    struct Case {
        const char* name;
        std::function<void()> reach;  // from a reset player
        AVPlayerWrapperState state;
        const char* event;
    };
    // Each case reaches its state from a reset player. For example, the one-second song with 2000
    // ms passed has ended, and the slow song at 1000 ms is still inside its stall.
    const Case cases[] = {
        {"loading", [&] { queue("scripted://a", false, 0); }, AVPlayerWrapperState::loading, "remote-play"},
        {"loading to play", [&] { queue("scripted://a", true, 0); }, AVPlayerWrapperState::loading, "remote-pause"},
        {"loaded, not started", [&] { queue("scripted://a", false, 200); }, AVPlayerWrapperState::ready, "remote-play"},
        {"buffering", [&] { queue("scripted://slow", true, 1000); }, AVPlayerWrapperState::buffering, "remote-pause"},
        {"playing", [&] { queue("scripted://a", true, 500); }, AVPlayerWrapperState::playing, "remote-pause"},
        {"paused", [&] { queue("scripted://a", true, 500, &NativeVerdimoImpl::pause); }, AVPlayerWrapperState::paused,
         "remote-play"},
        {"stopped", [&] { queue("scripted://a", true, 500, &NativeVerdimoImpl::stop); }, AVPlayerWrapperState::stopped,
         "remote-play"},
        {"queue ended", [&] { queue("scripted://a", true, 2000); }, AVPlayerWrapperState::ended, "remote-play"},
        {"failed", [&] { queue("scripted://broken", true, 500); }, AVPlayerWrapperState::failed, "remote-play"},
        {"empty", [] {}, AVPlayerWrapperState::idle, "remote-play"},
    };
    for (const auto& c : cases) {
        // The reset and 100 ms before each case leave an empty player. The ASSERT stops the test
        // if a case fails to reach its state, since the toggle result would mean nothing then.
        invoke(&NativeVerdimoImpl::reset);
        advance(100);
        c.reach();
        drain();
        ASSERT_EQ(impl->player()->playerState(), c.state) << c.name;
        events->clear();
        EXPECT_EQ(ScriptedRemote::press(center->togglePlayPauseCommand()), MPRemoteCommandHandlerStatus::Success)
            << c.name;
        EXPECT_EQ(events->names(), std::vector<std::string>{c.event}) << c.name;
    }
}

TEST_F(Events, InterruptionsDuckAndResumeOnlyWhenAsked) {
    addSongs({"scripted://a"}, 30);
    // A new module with the events delegate is created for each setting. The prior impl is
    // replaced.
    for (bool autoHandle : {false, true}) {
        impl = NativeVerdimoImpl::create();
        impl->setDelegate(events);
        setUpPlayer({{"autoHandleInterruptions", autoHandle}});
        addTracks({track("scripted://a")});
        drain();
        events->clear();
        // Three interruption events give three bodies: began gives paused true, ended without
        // options gives paused and permanent, and ended with ShouldResume gives paused false.
        ScriptedSession::postInterruptionBegan();
        ScriptedSession::postInterruptionEnded(0);
        ScriptedSession::postInterruptionEnded(platform::AVAudioSessionInterruptionOptionShouldResume);
        drain();
        EXPECT_EQ(events->bodies("remote-duck"),
                  (std::vector<Value>{Dictionary{{"paused", true}}, Dictionary{{"paused", true}, {"permanent", true}},
                                      Dictionary{{"paused", false}}}));
        // playWhenReady was never set, so it ends true only when the module handled the resume
        // itself.
        EXPECT_EQ(impl->player()->playWhenReady(), autoHandle);
    }
}

TEST_F(Events, MetadataEventsWrapTheConversions) {
    using platform::AVMetadataItem;
    // Builds a metadata item with one identifier and a text value, placed at time 0.
    auto titled = [](const char* identifier, const char* text) {
        AVMetadataItem item;
        item.identifier = identifier;
        item.value = text;
        item.time = platform::CMTime::make(0, 1);
        return item;
    };
    platform::testing::ScriptedMedia media;
    media.duration = 30;
    media.commonMetadata = {titled(platform::metadata::CommonIdentifierTitle, "Song")};
    media.chapterLocales = {"en"};
    media.chaptersByLocale["en"] = {
        platform::AVTimedMetadataGroup{{titled(platform::metadata::CommonIdentifierTitle, "Intro")}, {}}};
    // The timed item is at 1.0 s, inside the 2000 ms of playback below, so it is reached.
    media.timedMetadata = {{1.0, {titled(platform::metadata::CommonIdentifierArtist, "Live")}}};
    platform.addMedia("scripted://tagged", media);
    setUpPlayer();
    addTracks({track("scripted://tagged")});
    invoke(&NativeVerdimoImpl::play);
    advance(2000);

    auto common = events->bodies("metadata-common-received");
    ASSERT_FALSE(common.empty());
    EXPECT_EQ(common[0], Value(Dictionary{{"metadata", Dictionary{{"title", "Song"}}}}));
    auto chapters = events->bodies("metadata-chapter-received");
    ASSERT_FALSE(chapters.empty());
    EXPECT_EQ(chapters[0]["metadata"].asArray()->at(0)["title"], Value("Intro"));
    auto timed = events->bodies("metadata-timed-received");
    ASSERT_FALSE(timed.empty());
    EXPECT_EQ(timed[0]["metadata"].asArray()->at(0)["artist"], Value("Live"));
    // The converted timed entry also keeps the raw items as an array.
    EXPECT_TRUE(timed[0]["metadata"].asArray()->at(0)["raw"].isArray());
}

TEST_F(Events, SupportedEventsAndNoDelegate) {
    const auto& names = NativeVerdimoImpl::supportedEvents();
    // The list has a fixed size and fixed entries at its start, at index 22 and at its end.
    ASSERT_EQ(names.size(), 24u);
    EXPECT_EQ(names.front(), "remote-duck");
    EXPECT_EQ(names[22], "metadata-common-received");
    EXPECT_EQ(names.back(), "remote-play-pause");

    // With an empty delegate, an interruption must send nothing and must not fail.
    impl->setDelegate({});
    ScriptedSession::postInterruptionBegan();
    drain();
    EXPECT_TRUE(events->names().empty());
}

}  // namespace
}  // namespace queueplayer
