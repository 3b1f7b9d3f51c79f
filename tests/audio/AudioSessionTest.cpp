// The module's handling of the shared audio session: the audio-mode table
// and its validation, interruptions with and without resuming and with
// ducking, lost outputs, media-services resets, the background hooks and
// the deferred deactivation.
#include <gtest/gtest.h>

#include "audio/AudioExceptions.h"
#include "tests/audio/AudioTestSupport.h"

namespace {

using audio::InterruptionMode;
using audio::RecordingState;
using audiotest::AudioModuleTest;
using audiotest::FakePlayer;
using audiotest::FakePlaylist;
using audiotest::FakeRecorder;
using audiotest::FakeStream;
using platform::AVAudioSession;
using platform::testing::ScriptedSession;
namespace p = platform;

// Fixture over the module from AudioModuleTest. session is the platform's shared session, whose
// category, options, mode and activity the tests read back after the module acts.
class AudioSessionTest : public AudioModuleTest {
protected:
    std::shared_ptr<AVAudioSession> session = AVAudioSession::sharedInstance();
};

// Walks the mode table. Each row sets silent-mode, recording, earpiece and interruption flags,
// then names the category and options that must result and whether the session mode is reset.
TEST_F(AudioSessionTest, AudioModeChoosesCategoryOptionsAndWhetherTheModeIsReset) {
    struct Case {
        bool silent;
        bool recording;
        bool earpiece;
        InterruptionMode interruption;
        // Bound to a platform category constant, which outlives the table.
        const std::string& category;
        uint64_t options;
        bool defaultMode;  // setCategory:mode:options: (else the mode is kept)
    };
    // Rows that differ only in earpiece show it removing 0x8 from the recording options (0xD to
    // 0x5, 0xC to 0x4, 0xE to 0x6) while leaving the playback options alone. Only the doNotMix
    // playback row and the two rows without silent mode reset the mode.
    const Case cases[] = {
        {true, false, false, InterruptionMode::mixWithOthers, p::AVAudioSessionCategoryPlayback, 0x1, false},
        {true, false, false, InterruptionMode::doNotMix, p::AVAudioSessionCategoryPlayback, 0x0, true},
        {true, false, false, InterruptionMode::duckOthers, p::AVAudioSessionCategoryPlayback, 0x2, false},
        {true, false, true, InterruptionMode::mixWithOthers, p::AVAudioSessionCategoryPlayback, 0x1, false},
        {true, true, false, InterruptionMode::mixWithOthers, p::AVAudioSessionCategoryPlayAndRecord, 0xD, false},
        {true, true, true, InterruptionMode::mixWithOthers, p::AVAudioSessionCategoryPlayAndRecord, 0x5, false},
        {true, true, false, InterruptionMode::doNotMix, p::AVAudioSessionCategoryPlayAndRecord, 0xC, false},
        {true, true, true, InterruptionMode::doNotMix, p::AVAudioSessionCategoryPlayAndRecord, 0x4, false},
        {true, true, false, InterruptionMode::duckOthers, p::AVAudioSessionCategoryPlayAndRecord, 0xE, false},
        {true, true, true, InterruptionMode::duckOthers, p::AVAudioSessionCategoryPlayAndRecord, 0x6, false},
        {false, false, false, InterruptionMode::mixWithOthers, p::AVAudioSessionCategoryAmbient, 0x0, true},
        {false, false, false, InterruptionMode::doNotMix, p::AVAudioSessionCategorySoloAmbient, 0x0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.category << " options " << c.options);
        // The session mode is set to Measurement before each row, with a false result taken as
        // success. This lets the mode check below tell a reset to Default from a kept mode.
        ASSERT_FALSE(session->setMode(p::AVAudioSessionModeMeasurement));
        module->setAudioMode(mode(c.silent, c.interruption, c.recording, false, c.earpiece));
        EXPECT_EQ(session->category(), c.category);
        EXPECT_EQ(session->categoryOptions(), c.options);
        // The module records the options it applied, and they must equal what the session reports.
        EXPECT_EQ(module->modeState().sessionOptions, c.options);
        EXPECT_EQ(session->mode(), c.defaultMode ? p::AVAudioSessionModeDefault : p::AVAudioSessionModeMeasurement);
        // Setting the mode configures the session without activating it.
        EXPECT_FALSE(session->isActive());
    }
}

TEST_F(AudioSessionTest, ImpossibleModesFailWithTheFirstMatchingRuleAndChangeNothing) {
    struct Case {
        audio::AudioMode mode;
        const char* reason;
    };
    // Rows are ordered so each breaks one more rule than the next. The first asks for ducking,
    // recording and background together and gets the ducking message; the second asks for
    // recording and background and gets the recording message; the third asks only for background.
    const Case cases[] = {
        {mode(false, InterruptionMode::duckOthers, true, true),
         "Impossible audio mode: playsInSilentMode == false and duckOthers == true cannot be set on iOS"},
        {mode(false, InterruptionMode::mixWithOthers, true, true),
         "Impossible audio mode: playsInSilentMode == false and allowsRecording == true cannot be set on iOS"},
        {mode(false, InterruptionMode::doNotMix, false, true),
         "Impossible audio mode: playsInSilentMode == false and staysActiveInBackground == true cannot be set on iOS."},
    };
    // A recording recorder is in place so the end can confirm that a rejected mode stops nothing.
    auto recorder = add<FakeRecorder>("r", RecordingState::recording, true);
    for (const auto& c : cases) {
        try {
            module->setAudioMode(c.mode);
            ADD_FAILURE() << "accepted: " << c.reason;
        } catch (const audio::InvalidAudioModeException& e) {
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
    // Nothing was stored or applied: there is no configured mode, and the session is still in
    // SoloAmbient, its category before any mode is set. The recorder is still recording and still
    // allowed to.
    EXPECT_FALSE(module->modeState().lastConfiguredMode);
    EXPECT_EQ(session->category(), p::AVAudioSessionCategorySoloAmbient);
    EXPECT_EQ(recorder->currentState(), RecordingState::recording);
    EXPECT_TRUE(recorder->allowsRecording);
}

TEST_F(AudioSessionTest, ModeWithoutRecordingStopsRecordersAndALaterModeOnlyReenablesThem) {
    auto recording = add<FakeRecorder>("a", RecordingState::recording, true);
    auto prepared = add<FakeRecorder>("b", RecordingState::prepared, true);
    // A mode without recording stops the recording recorder and disables both recorders, so the
    // prepared one now throws when asked to start.
    module->setAudioMode(mode(true, InterruptionMode::mixWithOthers, false));
    EXPECT_EQ(recording->currentState(), RecordingState::stopped);
    EXPECT_FALSE(recording->allowsRecording);
    EXPECT_FALSE(prepared->allowsRecording);
    EXPECT_THROW(prepared->startRecording(), audio::RecordingDisabledException);

    // Allowing recording again only re-enables the recorders. The stopped one stays stopped and
    // the prepared one is not started.
    module->setAudioMode(mode(true, InterruptionMode::mixWithOthers, true));
    EXPECT_TRUE(recording->allowsRecording && prepared->allowsRecording);
    EXPECT_EQ(recording->currentState(), RecordingState::stopped);
    EXPECT_EQ(prepared->currentState(), RecordingState::prepared);
}

TEST_F(AudioSessionTest, InterruptionPausesAndResumesOnlyWhatItPaused) {
    module->setAudioMode(mode(true, InterruptionMode::doNotMix, true));
    auto playing = add<FakePlayer>("p1", true);
    auto idle = add<FakePlayer>("p2", false);
    auto playlist = add<FakePlaylist>("l1", true);
    auto recording = add<FakeRecorder>("r1", RecordingState::recording);
    auto prepared = add<FakeRecorder>("r2", RecordingState::prepared);
    auto pausedByApp = add<FakeRecorder>("r3", RecordingState::paused);

    // The start of an interruption pauses the playing player, the playlist and the recording
    // recorder, and makes no pause call on the idle player.
    ScriptedSession::postInterruptionBegan();
    EXPECT_FALSE(playing->playing || playlist->playing);
    EXPECT_EQ(idle->pauses, 0);
    EXPECT_EQ(recording->currentState(), RecordingState::paused);

    // With should-resume, the end reactivates the session and resumes exactly what the start
    // paused; the idle player stays off.
    ScriptedSession::postInterruptionEnded(p::AVAudioSessionInterruptionOptionShouldResume);
    EXPECT_TRUE(session->isActive());
    EXPECT_TRUE(playing->playing && playlist->playing);
    EXPECT_FALSE(idle->playing);
    EXPECT_EQ(recording->currentState(), RecordingState::recording);
    // The microphone never starts without the app asking.
    EXPECT_EQ(prepared->currentState(), RecordingState::prepared);
    EXPECT_EQ(pausedByApp->currentState(), RecordingState::paused);
}

TEST_F(AudioSessionTest, SecondBeginWithoutAnEndKeepsWhatTheFirstPaused) {
    module->setAudioMode(mode(true, InterruptionMode::doNotMix, true));
    auto first = add<FakePlayer>("p1", true);
    auto recorder = add<FakeRecorder>("r", RecordingState::recording);
    ScriptedSession::postInterruptionBegan();
    // p2 starts playing between two starts with no end between them. The second start pauses it
    // and adds it to what the first paused, so one end resumes both.
    auto second = add<FakePlayer>("p2", true);
    ScriptedSession::postInterruptionBegan();
    EXPECT_FALSE(first->playing || second->playing);

    ScriptedSession::postInterruptionEnded(p::AVAudioSessionInterruptionOptionShouldResume);
    EXPECT_TRUE(first->playing && second->playing);
    EXPECT_EQ(recorder->currentState(), RecordingState::recording);

    // Once an interruption has ended, the next one starts afresh: what the
    // earlier one left paused stays the app's.
    first->pause();
    // Here the first interruption ends without should-resume, leaving second paused. At the next
    // start nothing plays, so its resuming end restarts nothing, and the player the app paused
    // stays paused.
    ScriptedSession::postInterruptionBegan();
    ScriptedSession::postInterruptionEnded(0);
    ScriptedSession::postInterruptionBegan();
    ScriptedSession::postInterruptionEnded(p::AVAudioSessionInterruptionOptionShouldResume);
    EXPECT_FALSE(first->playing);
    EXPECT_FALSE(second->playing);

    // A media-services reset ends an interruption whose end will not come.
    second->resumePlayback();
    // The start pauses second, and the reset then closes that interruption. The next start
    // therefore pauses only first, and its end resumes only first.
    ScriptedSession::postInterruptionBegan();
    ScriptedSession::postMediaServicesReset();
    first->resumePlayback();
    ScriptedSession::postInterruptionBegan();
    ScriptedSession::postInterruptionEnded(p::AVAudioSessionInterruptionOptionShouldResume);
    EXPECT_TRUE(first->playing);
    EXPECT_FALSE(second->playing);
}

TEST_F(AudioSessionTest, InterruptionEndWithoutResumeLeavesEverythingPaused) {
    auto player = add<FakePlayer>("p", true);
    auto recorder = add<FakeRecorder>("r", RecordingState::recording);
    // Runs once with options 0 and once with no options at all; both count as an end without
    // should-resume.
    for (std::optional<uint64_t> options : {std::optional<uint64_t>(0), std::optional<uint64_t>()}) {
        // Playing and recording are restored before each pass, so both passes start from the same
        // state.
        player->playing = true;
        recorder->setState(RecordingState::recording);
        ScriptedSession::postInterruptionBegan();
        ScriptedSession::postInterruptionEnded(options);
        // The session is reactivated even though nothing is resumed, and the player gets no resume
        // call.
        EXPECT_TRUE(session->isActive());
        EXPECT_FALSE(player->playing);
        EXPECT_EQ(player->resumes, 0);
        EXPECT_EQ(recorder->currentState(), RecordingState::paused);
    }
}

TEST_F(AudioSessionTest, DuckingHalvesOnceAndTheEndRestoresEvenAfterAModeChange) {
    module->setAudioMode(mode(true, InterruptionMode::duckOthers));
    // Levels are 0.8 for the playing player and 0.6 for the idle one.
    auto player = add<FakePlayer>("p", true, 0.8f);
    auto quiet = add<FakePlayer>("q", false, 0.6f);

    ScriptedSession::postInterruptionBegan();
    ScriptedSession::postInterruptionBegan();  // a second one keeps the first's volumes
    EXPECT_TRUE(player->playing);
    // Under duckOthers a start halves the playing player's level from 0.8 to 0.4 without pausing
    // it. The second start does not halve it again to 0.2, and the idle player is not ducked.
    EXPECT_FLOAT_EQ(player->level, 0.4f);
    EXPECT_FLOAT_EQ(quiet->level, 0.6f);

    // The mode changes to doNotMix before the end, yet the end still restores 0.8 and makes no
    // pause or resume call, because the player was ducked, not paused.
    module->setAudioMode(mode(true, InterruptionMode::doNotMix));
    ScriptedSession::postInterruptionEnded(p::AVAudioSessionInterruptionOptionShouldResume);
    EXPECT_FLOAT_EQ(player->level, 0.8f);
    EXPECT_EQ(player->pauses + player->resumes, 0);

    // Without should-resume the ducking ends as well.
    module->setAudioMode(mode(true, InterruptionMode::duckOthers));
    ScriptedSession::postInterruptionBegan();
    ScriptedSession::postInterruptionEnded(0);
    EXPECT_FLOAT_EQ(player->level, 0.8f);

    // A start after a change of mode pauses what an earlier one ducked; the
    // end restores its volume and resumes it.
    ScriptedSession::postInterruptionBegan();
    module->setAudioMode(mode(true, InterruptionMode::doNotMix));
    // This second start, now under doNotMix, pauses the player that the earlier start ducked. The
    // end then restores its 0.8 and resumes it.
    ScriptedSession::postInterruptionBegan();
    EXPECT_FALSE(player->playing);
    ScriptedSession::postInterruptionEnded(p::AVAudioSessionInterruptionOptionShouldResume);
    EXPECT_TRUE(player->playing);
    EXPECT_FLOAT_EQ(player->level, 0.8f);
}

TEST_F(AudioSessionTest, RefusedReactivationPrintsAndResumesNothing) {
    auto player = add<FakePlayer>("p", true);
    ScriptedSession::postInterruptionBegan();
    // From here the session refuses to activate with this error, so each end below fails to
    // reactivate.
    ScriptedSession::refuseActivation(p::NSError{p::NSOSStatusErrorDomain, 560557684, "busy"});
    ScriptedSession::postInterruptionEnded(p::AVAudioSessionInterruptionOptionShouldResume);
    ScriptedSession::postInterruptionEnded(std::nullopt);
    EXPECT_FALSE(player->playing);
    int printed = 0;
    // Both ends, with should-resume and with no options, print the reason once each, hence two
    // lines.
    for (const auto& line : logs.lines()) printed += line.text == "Failed to reactivate audio session: busy";
    EXPECT_EQ(printed, 2);
}

TEST_F(AudioSessionTest, MalformedNotificationsAreIgnored) {
    auto player = add<FakePlayer>("p", true);
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Interruption infos that must be dropped: no type, a string, a negative number, a double, and
    // a value outside the known types.
    const foundation::Dictionary infos[] = {
        {},
        {{p::AVAudioSessionInterruptionTypeKey, "1"}},
        {{p::AVAudioSessionInterruptionTypeKey, -1}},
        {{p::AVAudioSessionInterruptionTypeKey, 1.0}},
        {{p::AVAudioSessionInterruptionTypeKey, 7}},
    };
    for (const auto& info : infos) center.post(p::AVAudioSessionInterruptionNotification, session, info);
    // Route changes with a string reason or no reason are ignored too, as is the interruption
    // below from a sender that is not the session.
    center.post(p::AVAudioSessionRouteChangeNotification, session, {{p::AVAudioSessionRouteChangeReasonKey, "2"}});
    center.post(p::AVAudioSessionRouteChangeNotification, session, {});
    // From another sender.
    center.post(p::AVAudioSessionInterruptionNotification, std::make_shared<int>(0),
                {{p::AVAudioSessionInterruptionTypeKey, 1}});
    // The player keeps playing with no pause call, so none of the posts reached it.
    EXPECT_TRUE(player->playing);
    EXPECT_EQ(player->pauses, 0);
}

TEST_F(AudioSessionTest, LostOutputPausesPlayersUntilTheForeground) {
    auto player = add<FakePlayer>("p", true);
    auto recorder = add<FakeRecorder>("r", RecordingState::recording);
    // A new device appearing leaves playback alone. The old device leaving pauses the player and
    // marks it as was-playing, while the recorder keeps recording.
    ScriptedSession::postRouteChange(p::AVAudioSessionRouteChangeReason::NewDeviceAvailable);
    EXPECT_TRUE(player->playing);
    ScriptedSession::postRouteChange(p::AVAudioSessionRouteChangeReason::OldDeviceUnavailable);
    EXPECT_FALSE(player->playing);
    EXPECT_TRUE(player->wasPlaying());
    EXPECT_EQ(recorder->currentState(), RecordingState::recording);

    // Returning to the foreground resumes the marked player and clears its mark.
    module->onAppEntersForeground();
    EXPECT_TRUE(player->playing);
    EXPECT_FALSE(player->wasPlaying());
}

TEST_F(AudioSessionTest, OutputLostDuringAnInterruptionKeepsItsPlayersFromTheEnd) {
    module->setAudioMode(mode(true, InterruptionMode::doNotMix));
    auto player = add<FakePlayer>("p", true);
    ScriptedSession::postInterruptionBegan();
    ScriptedSession::postRouteChange(p::AVAudioSessionRouteChangeReason::OldDeviceUnavailable);
    // An output lost mid-interruption hands the player from the interruption's care to the
    // foreground's. The resuming end leaves it paused and marked, and the foreground resumes it.
    ScriptedSession::postInterruptionEnded(p::AVAudioSessionInterruptionOptionShouldResume);
    EXPECT_FALSE(player->playing) << "resumed through the output that is left";
    EXPECT_TRUE(player->wasPlaying());
    module->onAppEntersForeground();
    EXPECT_TRUE(player->playing);

    // An interruption that has ended without resuming leaves its players
    // paused for good: a later lost output does not mark them.
    ScriptedSession::postInterruptionBegan();
    ScriptedSession::postInterruptionEnded(0);
    // The route change finds the player paused by the ended interruption rather than playing, so
    // it is not marked, and the foreground leaves it paused.
    ScriptedSession::postRouteChange(p::AVAudioSessionRouteChangeReason::OldDeviceUnavailable);
    EXPECT_FALSE(player->wasPlaying());
    module->onAppEntersForeground();
    EXPECT_FALSE(player->playing);
}

TEST_F(AudioSessionTest, BackgroundAndForegroundFollowTheTwoFlagsIndependently) {
    struct Case {
        bool background;
        bool backgroundRecording;
    };
    // All four combinations of the background and background-recording flags; each pass adds new
    // fakes after setting the mode.
    for (const auto& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(::testing::Message() << c.background << c.backgroundRecording);
        module->setAudioMode(
            mode(true, InterruptionMode::mixWithOthers, true, c.background, false, c.backgroundRecording));
        auto player = add<FakePlayer>("p", true);
        auto recorder = add<FakeRecorder>("r", RecordingState::recording);
        auto prepared = add<FakeRecorder>("s", RecordingState::prepared);
        // Entering the background pauses players unless background is set and pauses the recording
        // recorder unless background recording is set. The foreground resumes whichever was
        // paused, and the prepared recorder is never started.
        module->onAppEntersBackground();
        EXPECT_EQ(player->playing, c.background);
        EXPECT_EQ(recorder->currentState(), c.backgroundRecording ? RecordingState::recording : RecordingState::paused);
        module->onAppEntersForeground();
        EXPECT_TRUE(player->playing);
        EXPECT_EQ(recorder->currentState(), RecordingState::recording);
        EXPECT_EQ(prepared->currentState(), RecordingState::prepared);
    }
}

TEST_F(AudioSessionTest, InterruptionEndingInTheBackgroundLeavesTheResumeToTheForeground) {
    struct Case {
        bool background;
        bool backgroundRecording;
    };
    // Both flags off, then both on.
    for (const auto& c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(::testing::Message() << c.background << c.backgroundRecording);
        module->setAudioMode(mode(true, InterruptionMode::doNotMix, true, c.background, false, c.backgroundRecording));
        auto player = add<FakePlayer>("p", true);
        auto recorder = add<FakeRecorder>("r", RecordingState::recording);
        ScriptedSession::postInterruptionBegan();
        module->onAppEntersBackground();
        // The resuming end arrives in the background and resumes only what the background flags
        // allow. What stays paused is resumed on return to the foreground.
        ScriptedSession::postInterruptionEnded(p::AVAudioSessionInterruptionOptionShouldResume);
        EXPECT_EQ(player->playing, c.background);
        EXPECT_EQ(recorder->currentState(), c.backgroundRecording ? RecordingState::recording : RecordingState::paused);
        module->onAppEntersForeground();
        EXPECT_TRUE(player->playing);
        EXPECT_EQ(recorder->currentState(), RecordingState::recording);
    }
}

// An interruption that ended without resuming leaves its recorders to the
// app: a later interruption's end does not start them.
TEST_F(AudioSessionTest, AnInterruptionEndedWithoutResumingLeavesItsRecordersToTheApp) {
    module->setAudioMode(mode(true, InterruptionMode::mixWithOthers, true));
    auto recorder = add<FakeRecorder>("r", RecordingState::recording);
    ScriptedSession::postInterruptionBegan();
    // The first interruption ends without should-resume, so the recorder stays paused. The second
    // start finds nothing recording, and its resuming end starts nothing.
    ScriptedSession::postInterruptionEnded(0);
    ScriptedSession::postInterruptionBegan();
    ScriptedSession::postInterruptionEnded(p::AVAudioSessionInterruptionOptionShouldResume);
    EXPECT_EQ(recorder->currentState(), RecordingState::paused);
}

TEST_F(AudioSessionTest, ReturnToTheForegroundDuringAnInterruptionLeavesTheResumeToItsEnd) {
    // Runs once under doNotMix and once under duckOthers.
    for (auto interruption : {InterruptionMode::doNotMix, InterruptionMode::duckOthers}) {
        SCOPED_TRACE(int(interruption));
        module->setAudioMode(mode(true, interruption, true));
        auto player = add<FakePlayer>("p", true, 0.8f);
        auto recorder = add<FakeRecorder>("r", RecordingState::recording);
        module->onAppEntersBackground();
        ScriptedSession::postInterruptionBegan();
        // The foreground comes while the interruption is still on, so it resumes nothing; the end
        // of the interruption does.
        module->onAppEntersForeground();
        // Ducking lets the player sound at half its volume; otherwise it
        // stays paused, as does the microphone.
        EXPECT_EQ(player->playing, interruption == InterruptionMode::duckOthers);
        EXPECT_FLOAT_EQ(player->level, interruption == InterruptionMode::duckOthers ? 0.4f : 0.8f);
        EXPECT_EQ(recorder->currentState(), RecordingState::paused);
        ScriptedSession::postInterruptionEnded(p::AVAudioSessionInterruptionOptionShouldResume);
        // The end resumes the paused player, restores the ducked one's 0.8 and resumes the
        // recorder.
        EXPECT_TRUE(player->playing);
        EXPECT_FLOAT_EQ(player->level, 0.8f);
        EXPECT_EQ(recorder->currentState(), RecordingState::recording);
    }
}

TEST_F(AudioSessionTest, MediaServicesResetReappliesTheModeAndResetsPlayersAndRecorders) {
    auto player = add<FakePlayer>("p", false);
    auto playlist = add<FakePlaylist>("l", true);
    auto recorder = add<FakeRecorder>("r", RecordingState::prepared);

    ScriptedSession::postMediaServicesReset();  // no mode yet: only activation
    EXPECT_TRUE(session->isActive());
    EXPECT_EQ(session->category(), p::AVAudioSessionCategorySoloAmbient);
    // The reset reactivates the session and resets the player and the recorder once each, idle or
    // not. It neither pauses nor resumes the playlist.
    EXPECT_EQ(player->resets, 1);
    EXPECT_EQ(recorder->resets, 1);
    EXPECT_EQ(playlist->pauses + playlist->resumes, 0);

    module->setAudioMode(mode(true, InterruptionMode::duckOthers));
    // With a mode set, the reset reapplies it, giving the Playback category and the 0x2 options
    // the mode table gives for silent-mode ducking. The player is reset a second time.
    ScriptedSession::postMediaServicesReset();
    EXPECT_TRUE(session->isActive());
    EXPECT_EQ(session->category(), p::AVAudioSessionCategoryPlayback);
    EXPECT_EQ(session->categoryOptions(), 0x2u);
    EXPECT_EQ(player->resets, 2);
}

TEST_F(AudioSessionTest, SetIsAudioActiveFalsePausesPlayersEvenWhenTheSessionRefuses) {
    auto player = add<FakePlayer>("p", true);
    // The session is activated first, with a false result taken as success.
    ASSERT_FALSE(session->setActive(true));
    // Deactivation is refused with this error, so setIsAudioActive(false) must throw with the
    // message built from it.
    ScriptedSession::refuseDeactivation(p::NSError{p::NSOSStatusErrorDomain, 560030580, "Session is busy"});
    try {
        module->setIsAudioActive(false);
        ADD_FAILURE() << "no exception";
    } catch (const audio::AudioStateException& e) {
        EXPECT_EQ(e.reason(), "Failed to change audio state: Session is busy");
    }
    // Players are paused even though the session stayed active. Once the refusal is cleared, the
    // same call deactivates it.
    EXPECT_FALSE(player->playing);
    EXPECT_TRUE(session->isActive());
    ScriptedSession::refuseDeactivation(std::nullopt);
    module->setIsAudioActive(false);
    EXPECT_FALSE(session->isActive());
}

TEST_F(AudioSessionTest, DeferredDeactivationWaitsAndSparesWhatStillSounds) {
    auto player = add<FakePlayer>("p", false);
    auto recorder = add<FakeRecorder>("r", RecordingState::idle);
    auto stream = add<FakeStream>("s");
    // Each case turns on one thing that still sounds, or nothing. It turns that thing off again at
    // the end, so the next case starts quiet.
    struct Case {
        const char* what;
        std::function<void(bool)> set;
    };
    const Case cases[] = {
        {"nothing", [](bool) {}},
        {"a playing player", [&](bool on) { player->playing = on; }},
        {"a recording recorder",
         [&](bool on) { recorder->setState(on ? RecordingState::recording : RecordingState::idle); }},
        {"a streaming stream", [&](bool on) { stream->streaming = on; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(session->setActive(true));
        c.set(true);
        // deactivateSession waits 100 ms. At 99 ms the session is still active; at 100 ms it is
        // inactive only when nothing plays, records or streams.
        module->deactivateSession();
        platform.advance(foundation::milliseconds(99));
        EXPECT_TRUE(session->isActive());
        platform.advance(foundation::milliseconds(1));
        EXPECT_EQ(session->isActive(), std::string(c.what) != "nothing");
        c.set(false);
    }
}

TEST_F(AudioSessionTest, PlayerStartedWithinTheDelayKeepsTheSessionActive) {
    auto first = add<FakePlayer>("a", true);
    auto second = add<FakePlayer>("b", false);
    ASSERT_FALSE(session->setActive(true));
    // The only playing player is paused, so the deferred deactivation would take effect at 100 ms.
    first->pause();
    module->deactivateSession();
    platform.advance(foundation::milliseconds(50));
    // Another player starts 50 ms in, so at 150 ms the session is still active.
    second->resumePlayback();
    platform.advance(foundation::milliseconds(100));
    EXPECT_TRUE(session->isActive());

    second->pause();
    // With both players paused, a new deferred deactivation takes effect after 100 ms.
    module->deactivateSession();
    platform.advance(foundation::milliseconds(100));
    EXPECT_FALSE(session->isActive());
}

}  // namespace
