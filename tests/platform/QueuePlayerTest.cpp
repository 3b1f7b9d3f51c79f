// AVQueuePlayer: the list, advancing at item end, and the three actions.
#include <gtest/gtest.h>

#include <functional>

#include "platform/SystemMediaPlayer.h"
#include "platform/testing/ScriptedPlatform.h"
#include "tests/platform/Recorders.h"

namespace platform {
namespace {

using foundation::milliseconds;
using foundation::seconds;
using testing::ScriptedMedia;
using testing::ScriptedPlatform;

// Registers three 2 s media and builds one item for each. Tests that loop call SetUp again to get
// fresh items on the same platform.
class QueuePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* url : {"scripted://a", "scripted://b", "scripted://c"}) {
            ScriptedMedia m;
            m.duration = 2;
            platform.addMedia(url, m);
        }
        a = make("scripted://a");
        b = make("scripted://b");
        c = make("scripted://c");
    }
    // Creates an item with no keys requested. The parse result is dereferenced, so url must parse.
    static std::shared_ptr<AVPlayerItem> make(const char* url) {
        return AVPlayerItem::create(AVURLAsset::create(*foundation::URL::parse(url)));
    }

    ScriptedPlatform platform;
    std::shared_ptr<AVPlayerItem> a, b, c;
};

TEST_F(QueuePlayerTest, ActionAtItemEnd) {
    struct Case {
        AVPlayerActionAtItemEnd action;
        bool advances;  // b is current after a ends, else a still is
        float rate;
        double time;
    };
    for (const auto& k : {Case{AVPlayerActionAtItemEnd::Advance, true, 1.0f, 0.5},
                          Case{AVPlayerActionAtItemEnd::Pause, false, 0.0f, 2.0},
                          Case{AVPlayerActionAtItemEnd::None, false, 1.0f, 2.0}}) {
        SCOPED_TRACE(static_cast<int>(k.action));
        // Fresh items for each case, since the previous case already played a to its end.
        SetUp();
        auto player = AVQueuePlayer::create({a, b});
        EXPECT_EQ(player->actionAtItemEnd(), AVPlayerActionAtItemEnd::Advance);
        player->setActionAtItemEnd(k.action);
        testsupport::NotificationRecorder ends({AVPlayerItemDidPlayToEndTimeNotification});
        player->play();
        // a ends at 2 s, so at 2.5 s: with Advance, b has played 0.5 s at rate 1; with Pause, the
        // player stays on a at 2 s with rate 0; with None, it stays on a at 2 s with the rate
        // still 1. In all three, exactly one end notification names a.
        platform.advance(milliseconds(2500));
        EXPECT_EQ(player->currentItem(), k.advances ? b : a);
        EXPECT_EQ(player->rate(), k.rate);
        EXPECT_DOUBLE_EQ(player->currentTime().seconds(), k.time);
        auto ended = ends.named(AVPlayerItemDidPlayToEndTimeNotification);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].object.get(), a.get());
    }
}

// The item after the current one is prepared while the current one plays:
// however slowly it would load, it goes on at the instant the current one
// ends, also after the list changed under it.
TEST_F(QueuePlayerTest, TheNextItemGoesOnWithoutAGap) {
    ScriptedMedia slow;
    slow.duration = 2;
    slow.loadDelay = milliseconds(400);
    // 400 ms of loading plus 300 ms of startup buffering fits inside a's 2 s, so a next item
    // prepared during a can start the instant a ends.
    slow.startupBuffering = milliseconds(300);
    platform.addMedia("scripted://slow-b", slow);
    platform.addMedia("scripted://slow-c", slow);
    using Edit = std::function<void(AVQueuePlayer&, const std::shared_ptr<AVPlayerItem>&)>;
    struct Case {
        const char* name;
        Edit edit;            // at 1 s, with c
        const char* current;  // at 2.5 s
        double time;
    };
    // Removing slowB or inserting otherC after a at 1 s leaves 1 s to prepare the new next item,
    // enough for its 700 ms. Either way it has played 0.5 s at 2.5 s.
    const Case cases[] = {
        {"as queued", [](AVQueuePlayer&, const auto&) {}, "b", 0.5},
        {"next removed", [](AVQueuePlayer& p, const auto&) { p.removeItem(p.items()[1]); }, "c", 0.5},
        {"other inserted next", [](AVQueuePlayer& p, const auto& other) { p.insertItem(other, p.items()[0]); }, "c",
         0.5},
        {"pausing at the end",
         [](AVQueuePlayer& p, const auto&) { p.setActionAtItemEnd(AVPlayerActionAtItemEnd::Pause); }, "a", 2.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto first = make("scripted://a");
        auto slowB = make("scripted://slow-b");
        auto slowC = make("scripted://slow-c");
        auto player = AVQueuePlayer::create({first, slowB, slowC});
        auto otherC = make("scripted://slow-c");
        player->play();
        platform.advance(milliseconds(1000));
        // The edit happens at 1 s, halfway through a's 2 s.
        k.edit(*player, otherC);
        platform.advance(milliseconds(1500));
        // Any item other than first and slowB is named "c", so otherC counts as c in the insertion
        // case.
        std::string current = player->currentItem() == first ? "a" : player->currentItem() == slowB ? "b" : "c";
        EXPECT_EQ(current, k.current);
        EXPECT_DOUBLE_EQ(player->currentTime().seconds(), k.time);
        // Once the player has moved on, the new current item must already be open and playing,
        // which shows it was prepared before a ended.
        if (current != "a") {
            EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::Playing);
            EXPECT_EQ(player->currentItem()->status(), AVPlayerItemStatus::ReadyToPlay);
        }
    }
}

TEST_F(QueuePlayerTest, RunsOutOfItemsWaitingWithNoItemToPlay) {
    auto player = AVQueuePlayer::create({a, b});
    testsupport::KVORecorder log(*player, {"currentItem"});
    player->play();
    // Five seconds covers both 2 s items. currentItem changes twice, to b and then to null, the
    // player waits with the no-item reason, and the time is NaN.
    platform.advance(seconds(5));
    EXPECT_EQ(player->currentItem(), nullptr);
    EXPECT_TRUE(player->items().empty());
    EXPECT_EQ(log.values("currentItem").size(), 2u);
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::WaitingToPlayAtSpecifiedRate);
    EXPECT_EQ(player->reasonForWaitingToPlay(), std::optional<std::string>(AVPlayerWaitingWithNoItemToPlayReason));
    EXPECT_TRUE(std::isnan(player->currentTime().seconds()));

    // An item inserted into the empty queue becomes current and plays.
    player->insertItem(c, nullptr);
    platform.advance(milliseconds(500));
    EXPECT_EQ(player->currentItem(), c);
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::Playing);
}

TEST_F(QueuePlayerTest, EditsTheList) {
    auto player = AVQueuePlayer::create({a});
    // Both inserts go right after a. c lands after a, then b lands between a and c, giving a, b,
    // c.
    player->insertItem(c, a);
    player->insertItem(b, a);
    EXPECT_EQ(player->items(), (std::vector<std::shared_ptr<AVPlayerItem>>{a, b, c}));

    EXPECT_FALSE(player->canInsertItem(b, nullptr));                                  // already queued
    EXPECT_FALSE(player->canInsertItem(make("scripted://a"), make("scripted://b")));  // unknown anchor
    // Inserting an item that is already queued leaves the list at three entries.
    player->insertItem(b, nullptr);
    EXPECT_EQ(player->items().size(), 3u);

    player->removeItem(b);
    EXPECT_EQ(player->items(), (std::vector<std::shared_ptr<AVPlayerItem>>{a, c}));
    player->removeItem(a);  // the current one: the next takes over
    EXPECT_EQ(player->currentItem(), c);
    // a is placed after c. Advancing then drops c and leaves only a, now current.
    player->insertItem(a, c);
    player->advanceToNextItem();
    EXPECT_EQ(player->items(), (std::vector<std::shared_ptr<AVPlayerItem>>{a}));
    // removeAllItems empties the list and clears the current item.
    player->removeAllItems();
    EXPECT_TRUE(player->items().empty());
    EXPECT_EQ(player->currentItem(), nullptr);
}

TEST_F(QueuePlayerTest, ALeftItemResumesWhereItWasWhenItComesBack) {
    auto player = AVQueuePlayer::create({a, b});
    player->play();
    platform.advance(milliseconds(1200));
    // Removing the playing item keeps its position, 1.2 s into its 2 s.
    player->removeItem(a);
    EXPECT_DOUBLE_EQ(a->currentTime().seconds(), 1.2);
    player->pause();
    // The player is paused so that no playback time passes. a goes to the end, and removing b
    // makes a current again, resuming at 1.2 s.
    player->insertItem(a, nullptr);
    player->removeItem(b);
    platform.drain();
    EXPECT_EQ(player->currentItem(), a);
    EXPECT_DOUBLE_EQ(player->currentTime().seconds(), 1.2);
}

}  // namespace
}  // namespace platform
