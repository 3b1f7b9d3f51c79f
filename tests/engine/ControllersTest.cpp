// The now-playing controller, the remote command controller with its default
// handlers, and the audio session controller.
#include <gtest/gtest.h>

#include "engine/AudioSessionController.h"
#include "platform/testing/ScriptedRemote.h"
#include "platform/testing/ScriptedSession.h"
#include "tests/engine/EngineFixture.h"

namespace engine {
namespace {

using Status = platform::MPRemoteCommandHandlerStatus;
using platform::testing::ScriptedRemote;
using testsupport::RecordingInfoCenter;
using testsupport::streamItem;

// ---- now playing ----

class EngineNowPlaying : public ::testing::Test {
protected:
    // Controller writes are queued; time.drain() runs them before the recorded pushes are read.
    foundation::VirtualTime time;
    std::shared_ptr<RecordingInfoCenter> center = std::make_shared<RecordingInfoCenter>();
    std::shared_ptr<NowPlayingInfoController> controller = NowPlayingInfoController::create(center);
};

// Trace: setWithoutUpdate stores the artist without pushing; set(title "T") pushes artist and
// title; the batch pushes once, the last title "T3" winning, with duration 215.5; set(title
// nullopt) pushes a third time without a title.
TEST_F(EngineNowPlaying, WritesPushTheWholeDictionaryInOrder) {
    controller->setWithoutUpdate({MediaItemProperty::artist("A")});
    controller->set(MediaItemProperty::title("T"));
    controller->set(
        {MediaItemProperty::duration(215.5), MediaItemProperty::title("T2"), MediaItemProperty::title("T3")});
    controller->set(MediaItemProperty::title(std::nullopt));
    time.drain();
    auto pushes = center->pushes();
    ASSERT_EQ(pushes.size(), 3u) << "setWithoutUpdate pushes nothing of its own";
    EXPECT_EQ(*pushes[0], (foundation::Dictionary{{platform::MPMediaItemPropertyArtist, "A"},
                                                  {platform::MPMediaItemPropertyTitle, "T"}}));
    EXPECT_EQ(pushes[1]->at(platform::MPMediaItemPropertyTitle), foundation::Value("T3"));
    EXPECT_EQ(pushes[1]->at(platform::MPMediaItemPropertyPlaybackDuration).asDouble(), 215.5);
    EXPECT_FALSE(pushes[2]->contains(platform::MPMediaItemPropertyTitle)) << "no value removes the key";
}

// clear pushes no dictionary at all and forgets the stored artist, so the next push holds only the
// media type, written as the unsigned value 1 for Audio.
TEST_F(EngineNowPlaying, ClearPushesNoneAndStartsAfresh) {
    controller->set(MediaItemProperty::artist("A"));
    controller->clear();
    controller->set(NowPlayingInfoProperty::mediaType(platform::MPNowPlayingInfoMediaType::Audio));
    time.drain();
    auto pushes = center->pushes();
    ASSERT_EQ(pushes.size(), 3u);
    EXPECT_EQ(pushes[1], std::nullopt);
    EXPECT_EQ(*pushes[2], (foundation::Dictionary{{platform::MPNowPlayingInfoPropertyMediaType, uint64_t(1)}}));
}

TEST_F(EngineNowPlaying, ChangesRunOnTheInfoQueue) {
    std::string label;
    // The probe records the label of the dispatch queue that setNowPlayingInfo runs on, writing it
    // into the test's local string by reference.
    class QueueProbe : public NowPlayingInfoCenter {
    public:
        explicit QueueProbe(std::string& label) : label_(label) {}
        std::optional<foundation::Dictionary> nowPlayingInfo() const override { return std::nullopt; }
        void setNowPlayingInfo(std::optional<foundation::Dictionary>) override {
            label_ = foundation::DispatchQueue::current()->label();
        }

    private:
        std::string& label_;
    };
    auto c = NowPlayingInfoController::create(std::make_shared<QueueProbe>(label));
    c->set(MediaItemProperty::title("T"));
    time.drain();
    EXPECT_EQ(label, kInfoQueueLabel);
}

// ---- remote commands ----

class EngineRemoteCommands : public testsupport::EnginePlayerFixture {
protected:
    platform::MPRemoteCommandCenter& center() { return *remote->center(); }
};

// A second enable replaces the first list: next loses its target, the repeated play keeps one
// target, and skipForward takes the newer interval 15; enable({}) then removes every target and
// forgets the stored target pointers.
TEST_F(EngineRemoteCommands, EnableKeepsExactlyOneHandlerPerListedCommand) {
    remote->enable({RemoteCommand::play(), RemoteCommand::skipForward({30}), RemoteCommand::next()});
    remote->enable({RemoteCommand::skipForward({15}), RemoteCommand::play(), RemoteCommand::play()});
    EXPECT_TRUE(center().playCommand()->isEnabled());
    EXPECT_EQ(center().playCommand()->targetCount(), 1u);
    EXPECT_TRUE(center().skipForwardCommand()->isEnabled());
    EXPECT_EQ(center().skipForwardCommand()->targetCount(), 1u);
    EXPECT_EQ(center().skipForwardCommand()->preferredIntervals(), std::vector<double>{15});
    EXPECT_FALSE(center().nextTrackCommand()->isEnabled());
    EXPECT_EQ(center().nextTrackCommand()->targetCount(), 0u);

    remote->enable({});
    for (const auto& command : center().allCommands()) EXPECT_EQ(command->targetCount(), 0u) << command->name();
    EXPECT_FALSE(center().playCommand()->isEnabled());
    EXPECT_TRUE(remote->commandTargetPointers().empty());
}

// setHandler only changes the stored slot: the press before re-enabling still reaches the default
// handler (Success), and the one after reaches the new handler, which counts one call.
TEST_F(EngineRemoteCommands, FeedbackValuesAndSlotWritesApplyOnTheNextEnable) {
    remote->enable({RemoteCommand::like(true, "Like it", "Like")});
    EXPECT_TRUE(center().likeCommand()->isActive());
    EXPECT_EQ(center().likeCommand()->localizedTitle(), "Like it");
    EXPECT_EQ(center().likeCommand()->localizedShortTitle(), "Like");

    int calls = 0;
    remote->setHandler(RemoteCommandHandlerSlot::like, [&](const platform::MPRemoteCommandEvent&) {
        ++calls;
        return Status::NoSuchContent;
    });
    EXPECT_EQ(ScriptedRemote::press(center().likeCommand()), Status::Success) << "the old handler stays registered";
    remote->enable({RemoteCommand::like(true, "Like it", "Like")});
    EXPECT_EQ(ScriptedRemote::press(center().likeCommand()), Status::NoSuchContent);
    EXPECT_EQ(calls, 1);
}

// An item that implements RemoteCommandable has its own commands (stop) replace the player's list
// while it is loaded; syncRemoteCommandsWithCommandCenter restores play and pause and disables
// stop.
TEST_F(EngineRemoteCommands, ItemCommandsReplaceThePlayersList) {
    struct CommandItem : DefaultAudioItem, RemoteCommandable {
        using DefaultAudioItem::DefaultAudioItem;
        std::vector<RemoteCommand> getRemoteCommands() override { return {RemoteCommand::stop()}; }
    };
    addSongs({"scripted://a"}, 5);
    player->setRemoteCommands({RemoteCommand::play(), RemoteCommand::pause()});
    // Before anything is loaded, play is not registered with a live target.
    EXPECT_FALSE(center().playCommand()->isEnabled() && center().playCommand()->targetCount() > 0)
        << "nothing is enabled before an item is loaded";
    player->add(
        std::make_shared<CommandItem>("scripted://a", std::nullopt, std::nullopt, std::nullopt, SourceType::stream));
    EXPECT_EQ(remote->enabledCommands(), std::vector<RemoteCommand>{RemoteCommand::stop()});
    player->syncRemoteCommandsWithCommandCenter();
    EXPECT_EQ(remote->enabledCommands(), (std::vector<RemoteCommand>{RemoteCommand::play(), RemoteCommand::pause()}));
    EXPECT_FALSE(center().stopCommand()->isEnabled());
}

// The default handlers are driven through the command centre and checked against the player and
// the seek log.
TEST_F(EngineRemoteCommands, DefaultHandlersActOnThePlayer) {
    addSongs({"scripted://a", "scripted://b"}, 60);
    player->add(std::vector<AudioItemPtr>{streamItem("scripted://a"), streamItem("scripted://b")});
    player->setRemoteCommands({RemoteCommand::play(), RemoteCommand::pause(), RemoteCommand::next(),
                               RemoteCommand::skipForward({10, 30}), RemoteCommand::skipBackward({}),
                               RemoteCommand::changePlaybackPosition(), RemoteCommand::bookmark(false, "", "")});
    EXPECT_EQ(ScriptedRemote::press(center().playCommand()), Status::Success);
    EXPECT_TRUE(player->playWhenReady());
    advance(1000);
    // The event asks for 99 s but the seek lands near 1 s of play plus the command's first
    // interval, 10, hence between 10 and 12.
    EXPECT_EQ(ScriptedRemote::pressSkip(center().skipForwardCommand(), 99), Status::Success);
    drain();
    ASSERT_FALSE(log->seeks().empty());
    EXPECT_GT(log->seeks().back().seconds, 10.0) << "moves by the command's first interval, not the event's";
    EXPECT_LT(log->seeks().back().seconds, 12.0);
    // skipBackward was registered with no intervals, so its handler has nothing to skip by and
    // fails.
    EXPECT_EQ(ScriptedRemote::press(center().skipBackwardCommand()), Status::CommandFailed) << "no interval";
    EXPECT_EQ(ScriptedRemote::pressChangePlaybackPosition(42), Status::Success);
    drain();
    EXPECT_EQ(log->seeks().back().seconds, 42.0);
    EXPECT_EQ(ScriptedRemote::press(center().nextTrackCommand()), Status::Success);
    EXPECT_EQ(player->currentIndex(), 1);
    EXPECT_EQ(ScriptedRemote::press(center().pauseCommand()), Status::Success);
    EXPECT_FALSE(player->playWhenReady());

    // Once the player is released, its handlers fail, while bookmark is still expected to succeed
    // without it.
    player.reset();
    drain();
    EXPECT_EQ(ScriptedRemote::press(center().playCommand()), Status::CommandFailed) << "the player is gone";
    EXPECT_EQ(ScriptedRemote::press(center().bookmarkCommand()), Status::Success);
}

// toggle, stop and previous are checked while paused, playing and still loading, then again after
// the player is released.
TEST_F(EngineRemoteCommands, DefaultToggleStopAndPreviousActOnThePlayer) {
    addSongs({"scripted://a", "scripted://b"}, 60);
    player->setRemoteCommands({RemoteCommand::togglePlayPause(), RemoteCommand::stop(), RemoteCommand::previous()});
    player->add(std::vector<AudioItemPtr>{streamItem("scripted://a"), streamItem("scripted://b")}, false);
    advance(300);
    ASSERT_FALSE(player->playWhenReady());
    // Toggle follows what the player does: paused plays, playing pauses, and
    // waiting to play (still loading) counts as playing.
    EXPECT_EQ(ScriptedRemote::press(center().togglePlayPauseCommand()), Status::Success);
    EXPECT_TRUE(player->playWhenReady());
    advance(300);
    EXPECT_EQ(player->playerState(), AVPlayerWrapperState::playing);
    EXPECT_EQ(ScriptedRemote::press(center().togglePlayPauseCommand()), Status::Success);
    EXPECT_FALSE(player->playWhenReady());
    player->next();
    player->play();
    // After next and play the new item is still loading, so the status is not Paused; the toggle
    // must still treat that as playing.
    ASSERT_NE(player->wrapper()->avPlayer()->timeControlStatus(), platform::AVPlayerTimeControlStatus::Paused);
    EXPECT_EQ(ScriptedRemote::press(center().togglePlayPauseCommand()), Status::Success);
    EXPECT_FALSE(player->playWhenReady()) << "a toggle while waiting to play pauses";

    EXPECT_EQ(ScriptedRemote::press(center().previousTrackCommand()), Status::Success);
    EXPECT_EQ(player->currentIndex(), 0);
    advance(300);
    // Stop ends playback with the playerStopped reason and leaves the wrapper in the stopped
    // state.
    EXPECT_EQ(ScriptedRemote::press(center().stopCommand()), Status::Success);
    drain();
    EXPECT_EQ(player->playerState(), AVPlayerWrapperState::stopped);
    ASSERT_FALSE(log->playbackEnds().empty());
    EXPECT_EQ(log->playbackEnds().back(), PlaybackEndedReason::playerStopped);

    player.reset();
    drain();
    for (const auto& command :
         {center().togglePlayPauseCommand(), center().stopCommand(), center().previousTrackCommand()}) {
        EXPECT_EQ(ScriptedRemote::press(command), Status::CommandFailed) << command->name() << ": the player is gone";
    }
}

// A plain AudioPlayer has no queue, so previous fails; the press goes through the fixture's
// center() yet reaches plainRemote's handlers, since both controllers share one command centre.
TEST_F(EngineRemoteCommands, PreviousOnAPlainPlayerFails) {
    auto plainRemote = RemoteCommandController::create();
    auto plain = AudioPlayer::create(nowPlaying, plainRemote);
    plainRemote->enable({RemoteCommand::previous()});
    EXPECT_EQ(ScriptedRemote::press(center().previousTrackCommand()), Status::CommandFailed);
}

// Registering skipBackward({5}) on plainRemote replaces the fixture's handlers in the shared
// centre.
TEST_F(EngineRemoteCommands, NextOnAPlainPlayerFailsAndNaNTimeSkipsFromZero) {
    auto plainRemote = RemoteCommandController::create();
    auto plain = AudioPlayer::create(nowPlaying, plainRemote);
    plainRemote->enable({RemoteCommand::next(), RemoteCommand::skipBackward({5})});
    EXPECT_EQ(ScriptedRemote::press(center().nextTrackCommand()), Status::CommandFailed);
    // Without an item the time is NaN: the skip goes to minus the interval,
    // pending until the next item exists.
    auto events = testsupport::EventLog::listenTo(plain->event);
    EXPECT_EQ(ScriptedRemote::press(center().skipBackwardCommand()), Status::Success);
    addSongs({"scripted://a"}, 5);
    plain->load(streamItem("scripted://a"));
    advance(300);
    ASSERT_EQ(events->seeks().size(), 1u);
    EXPECT_EQ(events->seeks()[0].seconds, -5.0);
}

// ---- audio session ----

class FakeSession : public AudioSession {
public:
    // Fixed mode and options let set(category) be checked for passing the session's current values
    // through.
    bool isOtherAudioPlaying() const override { return false; }
    platform::AVAudioSessionMode mode() const override { return platform::AVAudioSessionModeSpokenAudio; }
    platform::AVAudioSessionCategoryOptions categoryOptions() const override { return 0x2; }
    void setCategory(const platform::AVAudioSessionCategory& category, const platform::AVAudioSessionMode& mode,
                     platform::AVAudioSessionCategoryOptions options) override {
        calls.push_back(category + "|" + mode + "|" + std::to_string(options));
    }
    // With refuse set, setActive throws before recording anything, as a refusal by the session
    // would.
    void setActive(bool active, platform::AVAudioSessionSetActiveOptions) override {
        if (refuse) throw AudioSessionError({"NSOSStatusErrorDomain", 561017449, "refused"});
        calls.push_back(active ? "active" : "inactive");
    }
    // refuse makes setActive throw; calls records every category and activation call in order.
    bool refuse = false;
    std::vector<std::string> calls;
};

// Delegate that records every interruption it is handed, in order.
class Interruptions : public AudioSessionControllerDelegate {
public:
    void handleInterruption(InterruptionType type) override { received.push_back(type); }
    std::vector<InterruptionType> received;
};

// Type 1 means began and 0 means ended; for ended, bit 1 of the option makes shouldResume true (1
// and 3) and anything else gives false (0, 2, missing, or a string). Unknown types, non-integer
// types and an empty dictionary produce no call.
TEST(EngineAudioSession, InterruptionsAreParsedAndMalformedOnesIgnored) {
    using foundation::Dictionary;
    const char* typeKey = platform::AVAudioSessionInterruptionTypeKey;
    const char* optionKey = platform::AVAudioSessionInterruptionOptionKey;
    struct Case {
        Dictionary info;
        std::optional<InterruptionType> expected;
    };
    const Case cases[] = {
        {{{typeKey, 1}}, InterruptionType::began()},
        {{{typeKey, 0}, {optionKey, 1}}, InterruptionType::ended(true)},
        {{{typeKey, 0}, {optionKey, 3}}, InterruptionType::ended(true)},
        {{{typeKey, 0}, {optionKey, 0}}, InterruptionType::ended(false)},
        {{{typeKey, 0}, {optionKey, 2}}, InterruptionType::ended(false)},
        {{{typeKey, 0}}, InterruptionType::ended(false)},
        {{{typeKey, 0}, {optionKey, "1"}}, InterruptionType::ended(false)},
        {{{typeKey, 2}}, std::nullopt},
        {{{typeKey, -1}}, std::nullopt},
        {{{typeKey, "1"}}, std::nullopt},
        {{{typeKey, 1.0}}, std::nullopt},
        {{}, std::nullopt},
    };
    foundation::NotificationCenter center;
    auto controller = AudioSessionController::create(std::make_shared<FakeSession>(), center);
    auto delegate = std::make_shared<Interruptions>();
    controller->setDelegate(delegate);
    for (const auto& c : cases) {
        delegate->received.clear();
        // Delivery is checked with no drain, so the controller handles the post synchronously on
        // the posting thread.
        center.post(platform::AVAudioSessionInterruptionNotification, nullptr, c.info);
        if (c.expected) {
            ASSERT_EQ(delegate->received.size(), 1u) << foundation::Value(c.info).debugDescription();
            EXPECT_EQ(delegate->received[0], *c.expected) << foundation::Value(c.info).debugDescription();
        } else {
            EXPECT_TRUE(delegate->received.empty()) << foundation::Value(c.info).debugDescription();
        }
    }
}

// The controller observes from creation, and enabling it again adds no observer. A refused
// activation throws and leaves the flag false. set(category) forwards the session's mode and
// options, and 0x2 prints as 2.
TEST(EngineAudioSession, ActivationCategoryAndObservation) {
    foundation::NotificationCenter center;
    auto session = std::make_shared<FakeSession>();
    auto controller = AudioSessionController::create(session, center);
    EXPECT_TRUE(controller->isObservingForInterruptions());
    size_t observers = center.observerCount();
    controller->setObservingForInterruptions(true);
    EXPECT_EQ(center.observerCount(), observers) << "observing twice adds one observation";

    controller->activateSession();
    EXPECT_TRUE(controller->audioSessionIsActive());
    session->refuse = true;
    // The flag is cleared first, so the check below shows that the refused activation did not set
    // it.
    controller->setAudioSessionIsActive(false);
    EXPECT_THROW(controller->activateSession(), AudioSessionError);
    EXPECT_FALSE(controller->audioSessionIsActive()) << "a refused activation leaves the flag";
    session->refuse = false;
    controller->set(platform::AVAudioSessionCategoryPlayback);
    EXPECT_EQ(session->calls.back(), std::string(platform::AVAudioSessionCategoryPlayback) + "|" +
                                         platform::AVAudioSessionModeSpokenAudio + "|2");

    controller->setObservingForInterruptions(false);
    EXPECT_EQ(center.observerCount(), observers - 1);
}

// shared() is wired to the scripted platform's system session; an ended interruption without
// options arrives as ended(false).
TEST(EngineAudioSession, SharedControllerHearsTheSystemSession) {
    platform::testing::ScriptedPlatform platform;
    auto delegate = std::make_shared<Interruptions>();
    AudioSessionController::shared()->setDelegate(delegate);
    platform::testing::ScriptedSession::postInterruptionBegan();
    platform::testing::ScriptedSession::postInterruptionEnded(std::nullopt);
    ASSERT_EQ(delegate->received.size(), 2u);
    EXPECT_EQ(delegate->received[0], InterruptionType::began());
    EXPECT_EQ(delegate->received[1], InterruptionType::ended(false));
    AudioSessionController::shared()->activateSession();
    EXPECT_TRUE(platform::AVAudioSession::sharedInstance()->isActive());
}

}  // namespace
}  // namespace engine
