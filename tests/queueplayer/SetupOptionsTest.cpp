// setupPlayer, updateOptions and the audio-session configuration.
#include <gtest/gtest.h>

#include "platform/AVAudioSession.h"
#include "platform/testing/ScriptedSession.h"
#include "tests/queueplayer/TestSupport.h"

namespace queueplayer {
namespace {

using engine::RemoteCommand;
using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
using testsupport::Answer;
using testsupport::call;
using Session = NativeVerdimoImpl::SessionConfiguration;
using Kind = RemoteCommand::Kind;

// Fixture for the setup tests, adding helpers that call updateOptions and read the remote commands
// registered on impl's player.
class SetupOptions : public testsupport::ModuleFixture {
protected:
    // Goes through call, so the test fails unless updateOptions answers exactly once before it
    // returns.
    Answer updateOptions(const Dictionary& options) {
        return call([&](auto& resolve, auto& reject) { impl->updateOptions(options, resolve, reject); });
    }
    // Reads the kinds in the order remoteCommands returns them, and the capability table compares
    // against that order.
    std::vector<Kind> commandKinds() const {
        std::vector<Kind> kinds;
        for (const auto& command : impl->player()->remoteCommands()) kinds.push_back(command.kind());
        return kinds;
    }
    // The enabled command of kind (a play command, after a failure, when none is).
    RemoteCommand command(Kind kind) const {
        // Returns the first command of the kind, so when a kind is registered twice the earlier
        // one is read.
        for (const auto& c : impl->player()->remoteCommands()) {
            if (c.kind() == kind) return c;
        }
        // ADD_FAILURE rather than FAIL, because gtest's FAIL and ASSERT macros can only be used in
        // functions returning void.
        ADD_FAILURE() << "no command of that kind";
        return RemoteCommand::play();
    }
};

// An empty config resolves with null, keeps the engine's buffer, turns now-playing auto-update
// back on, leaves interruption resumption off and stores the default session configuration; a
// second setupPlayer is then rejected without applying anything it carries.
TEST_F(SetupOptions, EmptySetupKeepsTheDefaultsDeactivatesTheSessionAndHappensOnce) {
    auto session = platform::AVAudioSession::sharedInstance();
    // Activates the shared session before setup, so the later isActive check can only pass if
    // setupPlayer deactivates it.
    ASSERT_FALSE(session->setActive(true));
    // Turned off first, so the later check shows that an empty config sets auto-update back to
    // true.
    impl->player()->setAutomaticallyUpdateNowPlayingInfo(false);
    // Taken from the player before setup, because setup without minBuffer must leave this value
    // unchanged.
    double defaultBuffer = impl->player()->bufferDuration();

    auto first = call([&](auto& resolve, auto& reject) { impl->setupPlayer({}, resolve, reject); });
    EXPECT_TRUE(first.resolved);
    EXPECT_TRUE(first.value.isNull());
    EXPECT_TRUE(impl->hasInitialized());
    EXPECT_EQ(impl->player()->bufferDuration(), defaultBuffer);
    EXPECT_TRUE(impl->player()->automaticallyUpdateNowPlayingInfo());
    EXPECT_FALSE(impl->shouldResumePlaybackAfterInterruptionEnds());
    auto config = impl->sessionConfiguration();
    EXPECT_EQ(config.category, platform::AVAudioSessionCategoryPlayback);
    EXPECT_EQ(config.mode, platform::AVAudioSessionModeDefault);
    EXPECT_EQ(config.policy, platform::AVAudioSessionRouteSharingPolicy::Default);
    EXPECT_EQ(config.options, 0u);
    EXPECT_FALSE(session->isActive());

    // This config differs from the stored one in both category (ambient) and buffer (9), so the
    // checks after the rejection show that neither was applied.
    auto second = call([&](auto& resolve, auto& reject) {
        impl->setupPlayer({{"iosCategory", "ambient"}, {"minBuffer", 9}}, resolve, reject);
    });
    EXPECT_TRUE(
        second.rejected("player_already_initialized", "The player has already been initialized via setupPlayer."));
    EXPECT_EQ(impl->sessionConfiguration().category, platform::AVAudioSessionCategoryPlayback);
    EXPECT_EQ(impl->player()->bufferDuration(), defaultBuffer);
}

// Each row gives a config and the session configuration, buffer, auto-update and auto-resume flags
// it must produce; malformed values fall back to the defaults instead of failing setup.
TEST_F(SetupOptions, SetupOptionTable) {
    struct Case {
        const char* name;
        Dictionary config;
        // A row that leaves this as {} expects Session's default-constructed values.
        Session session;
        double buffer = -1;  // -1: the engine default
        bool autoUpdate = true;
        bool autoResume = false;
    };
    using namespace platform;
    // Options are OR-ed bits, with unknown names skipped: mixWithOthers (1) | duckOthers (2) gives
    // 3, and interruptSpokenAudioAndMixWithOthers (17) already contains mixWithOthers, so adding
    // it still gives 17; a non-array value or an array with a non-string entry leaves options at
    // 0, and a category in capitals is not recognised.
    const Case cases[] = {
        {"options with an unknown name",
         {{"iosCategoryOptions", Array{"mixWithOthers", "duckOthers", "loud"}}},
         {AVAudioSessionCategoryPlayback, AVAudioSessionModeDefault, AVAudioSessionRouteSharingPolicy::Default, 3}},
        {"options overlapping",
         {{"iosCategoryOptions", Array{"interruptSpokenAudioAndMixWithOthers", "mixWithOthers"}}},
         {AVAudioSessionCategoryPlayback, AVAudioSessionModeDefault, AVAudioSessionRouteSharingPolicy::Default, 17}},
        {"options as a string", {{"iosCategoryOptions", "mixWithOthers"}}, {}},
        {"options with a number", {{"iosCategoryOptions", Array{"mixWithOthers", 2}}}, {}},
        {"category in capitals", {{"iosCategory", "Ambient"}}, {}},
        {"category, mode, policy",
         {{"iosCategory", "playAndRecord"}, {"iosCategoryMode", "spokenAudio"}, {"iosCategoryPolicy", "longFormAudio"}},
         {AVAudioSessionCategoryPlayAndRecord, AVAudioSessionModeSpokenAudio,
          AVAudioSessionRouteSharingPolicy::LongFormAudio, 0}},
        {"wrong kinds", {{"iosCategory", 1}, {"iosCategoryMode", true}, {"iosCategoryPolicy", Array{}}}, {}},
        {"minBuffer, autoUpdateMetadata false, autoHandleInterruptions",
         {{"minBuffer", 7.5}, {"autoUpdateMetadata", false}, {"autoHandleInterruptions", true}},
         {},
         7.5,
         false,
         true},
        {"wrong kinds for the player options",
         {{"minBuffer", "7"}, {"autoUpdateMetadata", "false"}, {"autoHandleInterruptions", 1}},
         {}},
        {"minBuffer not finite", {{"minBuffer", std::numeric_limits<double>::quiet_NaN()}}, {}},
    };
    // A failing row is named in the message through c.name, since the rows share one loop.
    for (const auto& c : cases) {
        // A fresh module for each row, because a second setupPlayer on the same impl is rejected.
        impl = NativeVerdimoImpl::create();
        double defaultBuffer = impl->player()->bufferDuration();
        auto answer = call([&](auto& resolve, auto& reject) { impl->setupPlayer(c.config, resolve, reject); });
        // Every row, even a malformed one, must resolve; the ASSERT stops the loop at the first
        // row that does not.
        ASSERT_TRUE(answer.resolved) << c.name;
        auto config = impl->sessionConfiguration();
        EXPECT_EQ(config.category, c.session.category) << c.name;
        EXPECT_EQ(config.mode, c.session.mode) << c.name;
        EXPECT_EQ(config.policy, c.session.policy) << c.name;
        EXPECT_EQ(config.options, c.session.options) << c.name;
        // A negative buffer in the row means the engine default read from this fresh player.
        EXPECT_EQ(impl->player()->bufferDuration(), c.buffer < 0 ? defaultBuffer : c.buffer) << c.name;
        EXPECT_EQ(impl->player()->automaticallyUpdateNowPlayingInfo(), c.autoUpdate) << c.name;
        EXPECT_EQ(impl->shouldResumePlaybackAfterInterruptionEnds(), c.autoResume) << c.name;
    }
}

// Before setup, updateOptions is rejected and registers no commands; after setup, a jumpForward
// capability without an interval gets 15 and not the 30 from the rejected call.
TEST_F(SetupOptions, UpdateOptionsBeforeSetupRejectsAndStoresNothing) {
    auto answer = updateOptions({{"capabilities", Array{"jumpForward"}}, {"forwardJumpInterval", 30}});
    EXPECT_TRUE(answer.rejected("player_not_initialized", "The player is not initialized. Call setupPlayer first."));
    EXPECT_TRUE(impl->player()->remoteCommands().empty());
    setUpPlayer();
    ASSERT_TRUE(updateOptions({{"capabilities", Array{"jumpForward"}}}).resolved);
    // 15 is the default interval, which shows the rejected call's forwardJumpInterval was not
    // stored.
    EXPECT_EQ(command(Kind::skipForward).preferredIntervals(), std::vector<double>{15});
}

// Each capability name maps to a command kind, in the given order: play and pause together add
// togglePlayPause after them, seek becomes changePlaybackPosition, jumpBackward becomes
// skipBackward, and unknown or capitalised names are skipped.
TEST_F(SetupOptions, CapabilitiesBecomeRemoteCommandsInOrder) {
    setUpPlayer();
    struct Case {
        Value capabilities;
        std::vector<Kind> kinds;
    };
    // With togglePlayPause named explicitly next to play and pause it appears twice; a non-string
    // entry, a plain string or an absent key leaves no commands at all.
    const Case cases[] = {
        {Array{"play", "pause"}, {Kind::play, Kind::pause, Kind::togglePlayPause}},
        {Array{"pause", "play", "togglePlayPause"},
         {Kind::pause, Kind::play, Kind::togglePlayPause, Kind::togglePlayPause}},
        {Array{"play"}, {Kind::play}},
        {Array{"NOOP", "seek", "Stop", "stop", "next", "previous"},
         {Kind::changePlaybackPosition, Kind::stop, Kind::next, Kind::previous}},
        {Array{"like", "dislike", "bookmark", "jumpBackward"},
         {Kind::like, Kind::dislike, Kind::bookmark, Kind::skipBackward}},
        {Array{"play", 3}, {}},
        {"play", {}},
        {Value(), {}},
    };
    // The rows run in order on one player, and the empty rows after full ones show that each
    // update replaces the command list instead of adding to it.
    for (const auto& c : cases) {
        Dictionary options;
        // A null row leaves the key out, which tests an absent capabilities key rather than a null
        // one.
        if (!c.capabilities.isNull()) options["capabilities"] = c.capabilities;
        ASSERT_TRUE(updateOptions(options).resolved);
        EXPECT_EQ(commandKinds(), c.kinds) << c.capabilities.debugDescription();
    }
}

// Both jump intervals start at 15; a stored forward interval also serves as the backward one until
// a numeric backward interval is given, and a string interval is ignored.
TEST_F(SetupOptions, JumpIntervalsPersistAndFallBackToEachOther) {
    setUpPlayer();
    const Array jumps{"jumpForward", "jumpBackward"};
    ASSERT_TRUE(updateOptions({{"capabilities", jumps}}).resolved);
    EXPECT_EQ(command(Kind::skipForward).preferredIntervals(), std::vector<double>{15});
    EXPECT_EQ(command(Kind::skipBackward).preferredIntervals(), std::vector<double>{15});

    // The next call omits forwardJumpInterval, yet forward stays 30, so intervals persist across
    // updateOptions calls.
    ASSERT_TRUE(updateOptions({{"capabilities", jumps}, {"forwardJumpInterval", 30}}).resolved);
    ASSERT_TRUE(updateOptions({{"capabilities", jumps}, {"backwardJumpInterval", "10"}}).resolved);
    EXPECT_EQ(command(Kind::skipForward).preferredIntervals(), std::vector<double>{30});
    // Backward is 30 because the string "10" was ignored and the backward command falls back to
    // the forward interval.
    EXPECT_EQ(command(Kind::skipBackward).preferredIntervals(), std::vector<double>{30});

    ASSERT_TRUE(updateOptions({{"capabilities", jumps}, {"backwardJumpInterval", 10}}).resolved);
    EXPECT_EQ(command(Kind::skipForward).preferredIntervals(), std::vector<double>{30});
    EXPECT_EQ(command(Kind::skipBackward).preferredIntervals(), std::vector<double>{10});
}

// A feedback option is used only as a dictionary with a bool isActive and a string title;
// otherwise the command is inactive and titled with its default name, as dislike and bookmark show
// here.
TEST_F(SetupOptions, FeedbackOptions) {
    setUpPlayer();
    ASSERT_TRUE(updateOptions({{"capabilities", Array{"like", "dislike", "bookmark"}},
                               {"likeOptions", Dictionary{{"isActive", true}, {"title", "Love it"}}},
                               {"dislikeOptions", Dictionary{{"isActive", "yes"}, {"title", 5}}},
                               {"bookmarkOptions", "Keep"}})
                    .resolved);
    struct Expected {
        Kind kind;
        bool isActive;
        std::string title;
    };
    for (const auto& e : {Expected{Kind::like, true, "Love it"}, Expected{Kind::dislike, false, "Dislike"},
                          Expected{Kind::bookmark, false, "Bookmark"}}) {
        auto c = command(e.kind);
        EXPECT_EQ(c.isActive(), e.isActive) << e.title;
        // One title serves as both the localized title and the short title.
        EXPECT_EQ(c.localizedTitle(), e.title);
        EXPECT_EQ(c.localizedShortTitle(), e.title);
    }
}

TEST_F(SetupOptions, ProgressIntervalSetsTheTicksAndTheProgressEvents) {
    setUpPlayer();
    const std::pair<Value, double> cases[] = {
        {0.5, 0.5}, {2, 2}, {0.0004, 0.001}, {0, 0}, {-1, 0}, {"1", 0}, {Value(), 0},
    };
    for (const auto& [given, seconds] : cases) {
        Dictionary options;
        if (!given.isNull()) options["progressUpdateEventInterval"] = given;
        ASSERT_TRUE(updateOptions(options).resolved);
        EXPECT_EQ(impl->shouldEmitProgressEvent(), seconds > 0) << given.debugDescription();
        auto frequency = impl->player()->timeEventFrequency();
        if (seconds > 0) {
            // The tick is seconds * 1000 at timescale 1000, e.g. 0.5 gives 500/1000 and 0.0004,
            // raised to 0.001, gives 1/1000.
            EXPECT_EQ(frequency.getTime(), platform::CMTime::make(int64_t(seconds * 1000), 1000));
            // Pins the timescale to 1000 as well, so the tick must be expressed in milliseconds.
            EXPECT_EQ(frequency.getTime().timescale, 1000);
        } else {
            EXPECT_EQ(frequency.kind(), engine::TimeEventFrequency::Kind::everySecond) << given.debugDescription();
        }
    }
}

// The stored session configuration is applied, and the session activated, only once there is a
// current track and play-when-ready is set; emptying the player with reset deactivates it.
TEST_F(SetupOptions, TheSessionFollowsTheCurrentTrackAndPlayWhenReady) {
    using namespace platform;
    auto session = AVAudioSession::sharedInstance();
    // Scripted media 30 seconds long, so the track stays current while the session is checked.
    addSongs({"scripted://a"}, 30);
    setUpPlayer({{"iosCategory", "playAndRecord"},
                 {"iosCategoryMode", "voiceChat"},
                 {"iosCategoryOptions", Array{"defaultToSpeaker", "allowBluetooth"}}});
    ASSERT_TRUE(
        call([&](auto& res, auto& rej) { impl->add(testsupport::tracks({"scripted://a"}), -1, res, rej); }).resolved);
    // Runs the platform's queued work, so the session changes the module makes asynchronously are
    // visible.
    drain();
    EXPECT_FALSE(session->isActive()) << "a current track without play-when-ready leaves the session alone";
    // SoloAmbient rather than playAndRecord shows that setupPlayer alone did not apply the
    // configured category.
    EXPECT_EQ(session->category(), AVAudioSessionCategorySoloAmbient);

    ASSERT_TRUE(call([&](auto& res, auto& rej) { impl->play(res, rej); }).resolved);
    drain();
    EXPECT_TRUE(session->isActive());
    EXPECT_EQ(session->category(), AVAudioSessionCategoryPlayAndRecord);
    EXPECT_EQ(session->mode(), AVAudioSessionModeVoiceChat);
    // The two options combine as a bitmask on the session.
    EXPECT_EQ(session->categoryOptions(),
              AVAudioSessionCategoryOptionDefaultToSpeaker | AVAudioSessionCategoryOptionAllowBluetooth);

    ASSERT_TRUE(call([&](auto& res, auto& rej) { impl->reset(res, rej); }).resolved);
    drain();
    EXPECT_FALSE(session->isActive()) << "an emptied player deactivates the session";
}

// When activation is refused, play still resolves and play-when-ready still turns on; the session
// stays inactive, but the category is set.
TEST_F(SetupOptions, RefusedActivationIsSwallowed) {
    using namespace platform;
    addSongs({"scripted://a"}, 30);
    setUpPlayer({{"iosCategory", "ambient"}});
    // Makes the scripted session's activation fail with this error until it is cleared with
    // nullopt at the end of the test.
    platform::testing::ScriptedSession::refuseActivation(
        NSError{NSOSStatusErrorDomain, AVAudioSessionErrorCodeCannotStartPlaying, "no"});
    ASSERT_TRUE(
        call([&](auto& res, auto& rej) { impl->add(testsupport::tracks({"scripted://a"}), -1, res, rej); }).resolved);
    ASSERT_TRUE(call([&](auto& res, auto& rej) { impl->play(res, rej); }).resolved);
    drain();
    auto session = AVAudioSession::sharedInstance();
    EXPECT_FALSE(session->isActive());
    EXPECT_EQ(session->category(), AVAudioSessionCategoryAmbient) << "the category is applied all the same";
    // The last play-when-ready event carries true, so the refusal did not undo play.
    EXPECT_EQ(events->bodies("playback-play-when-ready-changed").back(), Value(Dictionary{{"playWhenReady", true}}));
    platform::testing::ScriptedSession::refuseActivation(std::nullopt);
}

}  // namespace
}  // namespace queueplayer
