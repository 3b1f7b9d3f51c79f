// Remote commands and the now-playing centre.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/MPNowPlayingInfoCenter.h"
#include "platform/MPRemoteCommandCenter.h"
#include "platform/testing/ScriptedPlatform.h"
#include "tests/platform/Recorders.h"

namespace platform {
namespace {

using testing::ScriptedPlatform;
using testing::ScriptedRemote;
using Status = MPRemoteCommandHandlerStatus;

TEST(RemoteCommandTest, PressesReachTheHandlersWithTheirEventKindAndReturnTheStatus) {
    ScriptedPlatform platform;
    auto center = MPRemoteCommandCenter::sharedCommandCenter();
    ASSERT_EQ(center->allCommands().size(), 12u);

    // A plain press on skip-forward carries the first preferred interval, 15; pressSkip supplies
    // its own, 5.
    center->skipForwardCommand()->setPreferredIntervals({15, 30});
    double skipped = 0;
    center->skipForwardCommand()->addTargetWithHandler([&](const MPRemoteCommandEvent& e) {
        auto* skip = dynamic_cast<const MPSkipIntervalCommandEvent*>(&e);
        // An event of the wrong kind answers CommandFailed, which the Success expectations below
        // would catch.
        if (!skip) return Status::CommandFailed;
        skipped = skip->interval();
        EXPECT_EQ(e.command(), MPRemoteCommandCenter::sharedCommandCenter()->skipForwardCommand());
        return Status::Success;
    });
    double position = -1;
    center->changePlaybackPositionCommand()->addTargetWithHandler([&](const MPRemoteCommandEvent& e) {
        auto* change = dynamic_cast<const MPChangePlaybackPositionCommandEvent*>(&e);
        // -2 marks an event of the wrong kind, apart from the untouched -1.
        position = change ? change->positionTime() : -2;
        return Status::Success;
    });
    std::optional<bool> negative;
    center->dislikeCommand()->addTargetWithHandler([&](const MPRemoteCommandEvent& e) {
        // The reference form of dynamic_cast throws std::bad_cast on a wrong event kind instead of
        // yielding null.
        negative = dynamic_cast<const MPFeedbackCommandEvent&>(e).isNegative();
        return Status::Success;
    });
    center->nextTrackCommand()->addTargetWithHandler([](const MPRemoteCommandEvent&) { return Status::NoSuchContent; });

    EXPECT_EQ(ScriptedRemote::press(center->skipForwardCommand()), Status::Success);
    EXPECT_EQ(skipped, 15);
    EXPECT_EQ(ScriptedRemote::pressSkip(center->skipForwardCommand(), 5), Status::Success);
    EXPECT_EQ(skipped, 5);
    EXPECT_EQ(ScriptedRemote::pressChangePlaybackPosition(42.5), Status::Success);
    EXPECT_EQ(position, 42.5);
    EXPECT_EQ(ScriptedRemote::pressFeedback(center->dislikeCommand(), true), Status::Success);
    EXPECT_EQ(negative, true);
    EXPECT_EQ(ScriptedRemote::press(center->nextTrackCommand()), Status::NoSuchContent);
    EXPECT_EQ(ScriptedRemote::press(center->playCommand()), std::nullopt);  // no handler
}

TEST(RemoteCommandTest, TargetsAreRemovedByTokenAndDisabledCommandsReceiveNothing) {
    ScriptedPlatform platform;
    auto play = MPRemoteCommandCenter::sharedCommandCenter()->playCommand();
    int first = 0, second = 0;
    auto a = play->addTargetWithHandler([&](const MPRemoteCommandEvent&) {
        ++first;
        return Status::CommandFailed;
    });
    auto b = play->addTargetWithHandler([&](const MPRemoteCommandEvent&) {
        ++second;
        return Status::Success;
    });

    // Every handler hears the press; the first failure is the answer.
    EXPECT_EQ(ScriptedRemote::press(play), Status::CommandFailed);
    EXPECT_EQ(first + second, 2);

    play->removeTarget(nullptr);  // removes nothing
    // Removing a leaves only b, so the next press answers Success and first stays at 1.
    play->removeTarget(a);
    EXPECT_EQ(play->targetCount(), 1u);
    EXPECT_EQ(ScriptedRemote::press(play), Status::Success);
    EXPECT_EQ(first, 1);

    // Logs only the new values of enabled, so the two setter calls below give exactly {false,
    // true}.
    testsupport::KVORecorder enabled(*play, {"enabled"});
    play->setEnabled(false);
    // A disabled command answers no status at all and does not run b, so second stays at 2.
    EXPECT_EQ(ScriptedRemote::press(play), std::nullopt);
    EXPECT_EQ(second, 2);
    play->setEnabled(true);
    EXPECT_EQ(enabled.values("enabled"), (std::vector<foundation::Value>{false, true}));

    // A handler may remove its own target while it runs.
    play->removeTarget(b);
    // self is declared before the handler so the lambda captures it by reference and sees the
    // token once it is assigned.
    std::shared_ptr<MPRemoteCommandTarget> self;
    self = play->addTargetWithHandler([&](const MPRemoteCommandEvent&) {
        play->removeTarget(self);
        return Status::Success;
    });
    EXPECT_EQ(ScriptedRemote::press(play), Status::Success);
    EXPECT_EQ(play->targetCount(), 0u);

    // A handler removed by an earlier one during the press is not called.
    int removedCalls = 0;
    // later exists before the first handler is added, so that handler can remove a target
    // registered after it; the press answers Success because the removed target's CommandFailed
    // never counts.
    std::shared_ptr<MPRemoteCommandTarget> later;
    play->addTargetWithHandler([&](const MPRemoteCommandEvent&) {
        play->removeTarget(later);
        return Status::Success;
    });
    later = play->addTargetWithHandler([&](const MPRemoteCommandEvent&) {
        ++removedCalls;
        return Status::CommandFailed;
    });
    EXPECT_EQ(ScriptedRemote::press(play), Status::Success);
    EXPECT_EQ(removedCalls, 0);
}

TEST(RemoteCommandTest, NowPlayingCentreHoldsTheDictionaryAndReportsChanges) {
    ScriptedPlatform platform;
    auto center = MPNowPlayingInfoCenter::defaultCenter();
    EXPECT_EQ(center->nowPlayingInfo(), std::nullopt);
    testsupport::KVORecorder log(*center, {"nowPlayingInfo"});

    // Artwork of 300 × 300 whose image handler returns null; only its size is read back.
    auto artwork = std::make_shared<MPMediaItemArtwork>(CGSize{300, 300}, [](CGSize) { return nullptr; });
    center->setNowPlayingInfo(foundation::Dictionary{{MPMediaItemPropertyTitle, "Song"},
                                                     {MPMediaItemPropertyPlaybackDuration, 215.5},
                                                     {MPMediaItemPropertyArtwork, artwork}});
    auto info = center->nowPlayingInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(*(*info)[MPMediaItemPropertyTitle].asString(), "Song");
    EXPECT_EQ((*info)[MPMediaItemPropertyArtwork].object<MPMediaItemArtwork>()->boundsSize(), (CGSize{300, 300}));

    center->setNowPlayingInfo(std::nullopt);
    EXPECT_EQ(center->nowPlayingInfo(), std::nullopt);
    // Two writes give two changes: the dictionary, then a null value for the cleared info.
    auto changes = log.values("nowPlayingInfo");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].isDictionary());
    EXPECT_TRUE(changes[1].isNull());
}

TEST(RemoteCommandTest, ObserversHearTheNowPlayingWritesInTheOrderTheyWereStored) {
    // A writes, and while its report is on its way B writes: B's report
    // must not overtake A's, or observers would be left showing A.
    ScriptedPlatform platform;
    auto center = MPNowPlayingInfoCenter::defaultCenter();
    std::mutex mutex;
    std::condition_variable changed;
    std::string heard;
    bool bDone = false;
    std::thread b;
    // The callback expects every change to carry a dictionary with a title, so the observer is
    // removed before the info is cleared at the end.
    auto token = center->addObserver(
        "nowPlayingInfo", foundation::KVONew, [&](const std::string&, const foundation::Dictionary& change, void*) {
            auto it = change.find(foundation::kKVOChangeNewKey);
            const auto* info = it->second.asDictionary();
            const std::string title = *info->at(MPMediaItemPropertyTitle).asString();
            if (title == "A") {
                // On A's report, B's write starts on a second thread while this callback is still
                // running; the test joins b once the first write returns.
                b = std::thread([&] {
                    center->setNowPlayingInfo(foundation::Dictionary{{MPMediaItemPropertyTitle, "B"}});
                    std::lock_guard lock(mutex);
                    bDone = true;
                    changed.notify_all();
                });
                // Gives B the chance to overtake (it cannot once writes are ordered).
                std::unique_lock lock(mutex);
                // The wait is bounded, so if B's write is held back until this report finishes,
                // the callback goes on after 200 ms instead of waiting forever.
                changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return bDone; });
            }
            // heard is written under the mutex because B's report may run on the other thread; the
            // last report to land decides it, so it must match the stored title.
            std::lock_guard lock(mutex);
            heard = title;
        });
    center->setNowPlayingInfo(foundation::Dictionary{{MPMediaItemPropertyTitle, "A"}});
    // Joining waits for B's write to return before the observer is removed.
    b.join();
    center->removeObserver(token);
    EXPECT_EQ(heard, *center->nowPlayingInfo()->at(MPMediaItemPropertyTitle).asString());
    center->setNowPlayingInfo(std::nullopt);
}

}  // namespace
}  // namespace platform
