// End to end: the player classes on the GStreamer backend.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "GstTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "platform/AVPlayer.h"
#include "platform/gst/GstBackend.h"

namespace gsttest {
namespace {

using namespace platform;

// Waits until a condition set from another thread holds.
class Flag {
public:
    void set() {
        std::lock_guard lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

class PlayerOnGstTest : public ::testing::Test {
protected:
    void SetUp() override {
        MediaBackend::setCurrent(gst::makeBackend({.output = gst::AudioOutput::wavFile((dir / "out.wav").string())}));
    }
    void TearDown() override { MediaBackend::setCurrent(nullptr); }

    ScratchDir dir;
};

TEST_F(PlayerOnGstTest, AFilePlaysToItsEnd) {
    auto item = AVPlayerItem::create(foundation::URL::fileURL(makeSine(dir / "sine.wav", 1.0, 440)));
    auto player = AVPlayer::create(item);
    Flag ended;
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto token = center.addObserverForName(AVPlayerItemDidPlayToEndTimeNotification, item.get(),
                                           [&](const foundation::Notification&) { ended.set(); });
    player->play();
    EXPECT_TRUE(ended.wait());
    center.removeObserver(token);
    EXPECT_EQ(item->status(), AVPlayerItemStatus::ReadyToPlay);
    EXPECT_NEAR(item->duration().seconds(), 1.0, 0.05);
    player.reset();
    auto pcm = readWav(dir / "out.wav");
    ASSERT_TRUE(pcm);
    EXPECT_NEAR(pcm->seconds(), 1.0, 0.05);
}

TEST_F(PlayerOnGstTest, A404FailsThePlayer) {
    TestServer server;
    auto item = AVPlayerItem::create(*foundation::URL::parse(server.url("/missing.mp3")));
    auto player = AVPlayer::create(item);
    Flag failed;
    auto token = player->addObserver("status", foundation::KVOInitial | foundation::KVONew,
                                     [&](const std::string&, const foundation::Dictionary& change, void*) {
                                         auto status = change.find(foundation::kKVOChangeNewKey);
                                         if (status != change.end() && status->second == foundation::Value(2)) {
                                             failed.set();
                                         }
                                     });
    player->play();
    EXPECT_TRUE(failed.wait());
    player->removeObserver(token);
    EXPECT_EQ(player->status(), AVPlayerStatus::Failed);
    ASSERT_TRUE(player->error());
    EXPECT_EQ(player->error()->domain, NSURLErrorDomain);
    EXPECT_EQ(player->error()->code, NSURLErrorResourceUnavailable);
}

}  // namespace
}  // namespace gsttest
