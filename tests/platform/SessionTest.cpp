// The shared audio session: setters and their refusals, activation,
// readings, inputs, permission and the notifications the hooks post.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/AVAudioApplication.h"
#include "platform/MPNowPlayingInfoCenter.h"
#include "platform/MPRemoteCommandCenter.h"
#include "platform/SharedAudioSession.h"
#include "platform/testing/ScriptedPlatform.h"
#include "tests/platform/Recorders.h"

namespace platform {
namespace {

using testing::ScriptedPlatform;
using testing::ScriptedSession;

TEST(SessionTest, CategorySettersApplyValidCombinationsAndRefuseOthersUnchanged) {
    ScriptedPlatform platform;
    // A fresh platform starts the shared session at SoloAmbient in the default mode.
    auto session = AVAudioSession::sharedInstance();
    EXPECT_EQ(session->category(), AVAudioSessionCategorySoloAmbient);
    EXPECT_EQ(session->mode(), AVAudioSessionModeDefault);

    struct Case {
        const char* name;
        AVAudioSessionCategory category;
        AVAudioSessionMode mode;
        AVAudioSessionRouteSharingPolicy policy;
        AVAudioSessionCategoryOptions options;
        bool accepted;
    };
    using P = AVAudioSessionRouteSharingPolicy;
    // Each row names its combination; accepted says whether the four-argument setter should take
    // it.
    const Case cases[] = {
        {"playback mixing", AVAudioSessionCategoryPlayback, AVAudioSessionModeDefault, P::Default, 0x1, true},
        {"play and record, speaker and bluetooth", AVAudioSessionCategoryPlayAndRecord, AVAudioSessionModeDefault,
         P::Default, 0xD, true},
        {"record, measurement", AVAudioSessionCategoryRecord, AVAudioSessionModeMeasurement, P::Default, 0, true},
        {"long-form audio", AVAudioSessionCategoryPlayback, AVAudioSessionModeSpokenAudio, P::LongFormAudio, 0, true},
        {"interrupt spoken audio", AVAudioSessionCategoryPlayback, AVAudioSessionModeDefault, P::Default, 0x11, true},
        {"speaker without recording", AVAudioSessionCategoryPlayback, AVAudioSessionModeDefault, P::Default, 0x8,
         false},
        {"mixing in ambient", AVAudioSessionCategoryAmbient, AVAudioSessionModeDefault, P::Default, 0x1, false},
        {"bluetooth in playback", AVAudioSessionCategoryPlayback, AVAudioSessionModeDefault, P::Default, 0x4, false},
        {"long-form with mixing", AVAudioSessionCategoryPlayback, AVAudioSessionModeDefault, P::LongFormVideo, 0x2,
         false},
        {"long-form in play and record", AVAudioSessionCategoryPlayAndRecord, AVAudioSessionModeDefault,
         P::LongFormAudio, 0, false},
        {"unknown bits", AVAudioSessionCategoryPlayAndRecord, AVAudioSessionModeDefault, P::Default, 0x100, false},
        {"unknown category", "Karaoke", AVAudioSessionModeDefault, P::Default, 0, false},
        {"unknown mode", AVAudioSessionCategoryPlayback, "Loud", P::Default, 0, false},
        {"policy out of range", AVAudioSessionCategoryPlayback, AVAudioSessionModeDefault, P(4), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting to SoloAmbient with no options before each row checks a refusal against that
        // known state, not whatever the previous accepted row left.
        ASSERT_FALSE(session->setCategory(AVAudioSessionCategorySoloAmbient, AVAudioSessionModeDefault, 0));
        auto error = session->setCategory(c.category, c.mode, c.policy, c.options);
        // The setter returns an optional error, so !error is true exactly when the combination was
        // taken.
        EXPECT_EQ(!error, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(session->category(), c.category);
            EXPECT_EQ(session->mode(), c.mode);
            EXPECT_EQ(session->routeSharingPolicy(), c.policy);
            EXPECT_EQ(session->categoryOptions(), c.options);
        } else {
            // A refusal reports BadParam and leaves category and options as the reset set them.
            EXPECT_EQ(error->code, AVAudioSessionErrorCodeBadParam);
            EXPECT_EQ(session->category(), AVAudioSessionCategorySoloAmbient);
            EXPECT_EQ(session->categoryOptions(), 0u);
        }
    }
}

// The two-argument setter changes category and options but keeps the mode set before: Measurement
// survives the switch to PlayAndRecord with 0x2, while the three-argument form resets the mode to
// Default.
TEST(SessionTest, SetCategoryWithOptionsKeepsTheMode) {
    ScriptedPlatform platform;
    auto session = AVAudioSession::sharedInstance();
    ASSERT_FALSE(session->setCategory(AVAudioSessionCategoryRecord, AVAudioSessionModeMeasurement, 0));
    ASSERT_FALSE(session->setCategory(AVAudioSessionCategoryPlayAndRecord, 0x2));
    EXPECT_EQ(session->mode(), AVAudioSessionModeMeasurement);
    EXPECT_EQ(session->categoryOptions(), 0x2u);
    ASSERT_FALSE(session->setCategory(AVAudioSessionCategoryPlayback, AVAudioSessionModeDefault, 0x1));
    EXPECT_EQ(session->mode(), AVAudioSessionModeDefault);
}

TEST(SessionTest, ActivationAndOtherReadings) {
    ScriptedPlatform platform;
    auto session = AVAudioSession::sharedInstance();
    // setActive returns an optional error, empty on success: activation and deactivation with the
    // notify option both succeed, while an unknown option bit is refused.
    EXPECT_FALSE(session->setActive(true));
    EXPECT_TRUE(session->isActive());
    EXPECT_FALSE(session->setActive(false, AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation));
    EXPECT_FALSE(session->isActive());
    EXPECT_TRUE(session->setActive(true, 0x8));  // unknown option

    // The scripted refusal makes the next activation return this error and leaves the session
    // inactive.
    ScriptedSession::refuseActivation(
        NSError{NSOSStatusErrorDomain, AVAudioSessionErrorCodeCannotInterruptOthers, "busy"});
    auto refused = session->setActive(true);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, AVAudioSessionErrorCodeCannotInterruptOthers);
    EXPECT_FALSE(session->isActive());

    EXPECT_FALSE(session->isOtherAudioPlaying());
    // The other-audio reading follows the scripted value.
    ScriptedSession::setOtherAudioPlaying(true);
    EXPECT_TRUE(session->isOtherAudioPlaying());

    // 44100 is accepted; 0 and 1e6 are refused and leave the preferred rate at 44100.
    EXPECT_FALSE(session->setPreferredSampleRate(44100));
    EXPECT_EQ(session->preferredSampleRate(), 44100);
    EXPECT_TRUE(session->setPreferredSampleRate(0));
    EXPECT_TRUE(session->setPreferredSampleRate(1e6));
    EXPECT_EQ(session->preferredSampleRate(), 44100);
}

TEST(SessionTest, InputsAndTheRoute) {
    ScriptedPlatform platform;
    auto session = AVAudioSession::sharedInstance();
    // The default scripted inputs are one built-in microphone.
    auto inputs = session->availableInputs();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0]->portType(), AVAudioSessionPortBuiltInMic);
    EXPECT_TRUE(session->currentRoute().inputs.empty());  // not a recording category

    auto headset = std::make_shared<AVAudioSessionPortDescription>("Headset", AVAudioSessionPortHeadsetMic, "wired-1");
    ScriptedSession::setAvailableInputs({inputs[0], headset});
    // Switching to PlayAndRecord puts the first available input, the built-in mic, on the route.
    ASSERT_FALSE(session->setCategory(AVAudioSessionCategoryPlayAndRecord, AVAudioSessionModeDefault, 0));
    EXPECT_EQ(session->currentRoute().inputs.at(0)->UID(), inputs[0]->UID());
    // Preferring the published headset moves the route to its UID.
    EXPECT_FALSE(session->setPreferredInput(headset));
    EXPECT_EQ(session->preferredInput(), headset);
    EXPECT_EQ(session->currentRoute().inputs.at(0)->UID(), "wired-1");

    auto stranger = std::make_shared<AVAudioSessionPortDescription>("USB", AVAudioSessionPortUSBAudio, "usb-9");
    // A port that was never published is refused and the headset stays preferred; nullptr then
    // clears the preference.
    EXPECT_TRUE(session->setPreferredInput(stranger));
    EXPECT_EQ(session->preferredInput(), headset);
    EXPECT_FALSE(session->setPreferredInput(nullptr));
    EXPECT_EQ(session->preferredInput(), nullptr);
}

// The platform replaces the inputs as it finds them: inputs that join are
// announced as a newly plugged device, once per publication; the same set
// again, or inputs leaving, are not announced.
TEST(SessionTest, InputsThatJoinAreAnnouncedAsANewDevice) {
    // The session stays in SoloAmbient here, so announcing inputs does not depend on a recording
    // category.
    ScriptedPlatform platform;
    auto session = AVAudioSession::sharedInstance();
    testsupport::NotificationRecorder log({AVAudioSessionRouteChangeNotification});
    // Each port's UID equals its name, so fresh objects with a known UID stand for the same
    // device.
    auto port = [](const char* uid) {
        return std::make_shared<AVAudioSessionPortDescription>(uid, AVAudioSessionPortUSBAudio, uid);
    };
    auto uids = [&] {
        std::vector<std::string> out;
        for (const auto& p : session->availableInputs()) out.push_back(p->UID());
        return out;
    };
    using Uids = std::vector<std::string>;
    struct Step {
        const char* name;
        std::vector<AVAudioSessionPortDescriptionPtr> published;
        Uids listed;
        size_t announcements;  // so far
    };
    // announcements is cumulative: the empty start, a repeat and a departure add nothing, while
    // usb-3 joining as usb-2 leaves adds one, 2 in all; the nullptr entry is dropped from the
    // list.
    const Step steps[] = {
        {"nothing known yet", {}, {}, 0},
        {"the devices join", {port("usb-1"), port("usb-2")}, {"usb-1", "usb-2"}, 1},
        {"the same devices, new objects", {port("usb-1"), port("usb-2")}, {"usb-1", "usb-2"}, 1},
        {"one leaves", {port("usb-2")}, {"usb-2"}, 1},
        {"one leaves as another joins", {port("usb-3"), nullptr}, {"usb-3"}, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ScriptedSession::setAvailableInputs(step.published);
        EXPECT_EQ(uids(), step.listed);
        // Every announcement so far is checked at each step: sent by the session with reason
        // NewDeviceAvailable.
        const auto routes = log.named(AVAudioSessionRouteChangeNotification);
        ASSERT_EQ(routes.size(), step.announcements);
        for (const auto& route : routes) {
            EXPECT_EQ(route.object.get(), session.get());
            EXPECT_EQ(route.userInfo.at(AVAudioSessionRouteChangeReasonKey).asInteger(),
                      int64_t(AVAudioSessionRouteChangeReason::NewDeviceAvailable));
        }
    }
}

// An input the platform has not published is refused at once, and works
// once it has joined; a preferred input that leaves is no longer preferred.
TEST(SessionTest, PreferringAnInputBeforeItJoinsIsRefusedAtOnce) {
    ScriptedPlatform platform;
    auto session = AVAudioSession::sharedInstance();
    // A recording category gives the route an input once one is available.
    ASSERT_FALSE(session->setCategory(AVAudioSessionCategoryPlayAndRecord, AVAudioSessionModeDefault, 0));
    ScriptedSession::setAvailableInputs({});
    auto headset = std::make_shared<AVAudioSessionPortDescription>("Headset", AVAudioSessionPortHeadsetMic, "wired-1");

    auto refused = session->setPreferredInput(headset);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, AVAudioSessionErrorCodeBadParam);
    EXPECT_TRUE(session->currentRoute().inputs.empty());

    // Once published, the same object is accepted and becomes the route's input.
    ScriptedSession::setAvailableInputs({headset});
    EXPECT_FALSE(session->setPreferredInput(headset));
    EXPECT_EQ(session->currentRoute().inputs.at(0)->UID(), "wired-1");
    // Withdrawing every input clears the preference and empties the route.
    ScriptedSession::setAvailableInputs({});
    EXPECT_EQ(session->preferredInput(), nullptr);
    EXPECT_TRUE(session->currentRoute().inputs.empty());
}

TEST(SessionTest, PermissionRequestsAnswerLaterOnAnotherThread) {
    ScriptedPlatform platform;
    auto session = AVAudioSession::sharedInstance();
    EXPECT_EQ(session->recordPermission(), AVAudioSessionRecordPermission::Undetermined);

    // The prompt waits for the test's answer.
    ScriptedSession::setPermissionPromptAnswer(std::nullopt);
    std::atomic<int> answers{0};
    // granted and onMain start true so the checks below pass only if a response ran, gave false
    // and was off the main thread; they are atomic because the responses come from another thread.
    std::atomic<bool> granted{true};
    std::atomic<bool> onMain{true};
    auto respond = [&](bool g) {
        granted = g;
        onMain = foundation::MainLoop::isMainThread();
        ++answers;
    };
    session->requestRecordPermission(respond);
    // Both requests wait on one prompt: a single false answer answers both and sets Denied in both
    // readings.
    AVAudioApplication::requestRecordPermissionWithCompletionHandler(respond);
    platform.drain();
    EXPECT_EQ(answers, 0);
    ScriptedSession::answerPermissionPrompt(false);
    platform.drain();
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(granted);
    EXPECT_FALSE(onMain);
    EXPECT_EQ(session->recordPermission(), AVAudioSessionRecordPermission::Denied);
    EXPECT_EQ(AVAudioApplication::sharedInstance()->recordPermission(), AVAudioApplicationRecordPermission::Denied);

    // Once decided, requests answer with the decision.
    session->requestRecordPermission(respond);
    platform.drain();
    EXPECT_EQ(answers, 3);
    EXPECT_FALSE(granted);

    ScriptedSession::reset();  // undetermined, with a prompt that grants
    session->requestRecordPermission(respond);
    platform.drain();
    // The reset prompt grants, so the request answers true and the reading becomes Granted.
    EXPECT_TRUE(granted);
    EXPECT_EQ(session->recordPermission(), AVAudioSessionRecordPermission::Granted);
}

TEST(SessionTest, HooksPostTheNotificationsWithTheirKeys) {
    ScriptedPlatform platform;
    auto session = AVAudioSession::sharedInstance();
    testsupport::NotificationRecorder log({AVAudioSessionInterruptionNotification,
                                           AVAudioSessionRouteChangeNotification,
                                           AVAudioSessionMediaServicesWereResetNotification});
    // Playback with an option and an active session give the media-services reset something to
    // undo.
    ASSERT_FALSE(session->setCategory(AVAudioSessionCategoryPlayback, AVAudioSessionModeDefault, 0x1));
    ASSERT_FALSE(session->setActive(true));

    // A beginning interruption deactivates the session.
    ScriptedSession::postInterruptionBegan();
    EXPECT_FALSE(session->isActive());
    ScriptedSession::postInterruptionEnded();
    // The default end carries option 1; nullopt posts an end without the option key.
    ScriptedSession::postInterruptionEnded(std::nullopt);
    // Nothing is drained, so each hook has delivered its notification by the time it returns.
    auto interruptions = log.named(AVAudioSessionInterruptionNotification);
    ASSERT_EQ(interruptions.size(), 3u);
    // Reports come in posting order: the began report carries type 1, the two ended ones type 0.
    EXPECT_EQ(interruptions[0].object.get(), session.get());
    EXPECT_EQ(interruptions[0].userInfo.at(AVAudioSessionInterruptionTypeKey).asInteger(), 1);
    EXPECT_EQ(interruptions[1].userInfo.at(AVAudioSessionInterruptionTypeKey).asInteger(), 0);
    EXPECT_EQ(interruptions[1].userInfo.at(AVAudioSessionInterruptionOptionKey).asInteger(), 1);
    EXPECT_FALSE(interruptions[2].userInfo.contains(AVAudioSessionInterruptionOptionKey));

    ScriptedSession::postRouteChange(AVAudioSessionRouteChangeReason::OldDeviceUnavailable);
    auto routes = log.named(AVAudioSessionRouteChangeNotification);
    ASSERT_EQ(routes.size(), 1u);
    // OldDeviceUnavailable goes out as reason 2.
    EXPECT_EQ(routes[0].userInfo.at(AVAudioSessionRouteChangeReasonKey).asInteger(), 2);

    ScriptedSession::postMediaServicesReset();
    auto resets = log.named(AVAudioSessionMediaServicesWereResetNotification);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_TRUE(resets[0].userInfo.empty());
    // The reset also drops the category and options set at the start, back to SoloAmbient with
    // none.
    EXPECT_EQ(session->category(), AVAudioSessionCategorySoloAmbient);
    EXPECT_EQ(session->categoryOptions(), 0u);
}

// Players' and modules' queues may still reach the process-wide instances
// while the process exits and its statics go: the instances outlive them.
TEST(SessionDeathTest, ProcessWideInstancesOutliveTheExit) {
    // The threadsafe style re-runs the test binary for the child instead of forking, so the child
    // can start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child leaves through std::exit with the reader still running, so static destructors run
    // under it; the test passes only if the process still ends with code 0, with any output
    // allowed.
    EXPECT_EXIT(
        {
            static std::atomic<bool> reading{false};
            std::thread([] {
                // The reader loops over the four process-wide instances until the process ends;
                // reading is static so the capture-free lambda can use it.
                for (;;) {
                    (void)AVAudioSession::sharedInstance()->category();
                    (void)AVAudioApplication::sharedInstance();
                    (void)MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo();
                    (void)MPRemoteCommandCenter::sharedCommandCenter()->allCommands();
                    // Set after a full round, so the exit starts only once every instance has been
                    // reached at least once.
                    reading = true;
                }
            }).detach();
            while (!reading) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
