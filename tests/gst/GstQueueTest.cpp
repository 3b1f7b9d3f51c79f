// The queue player on the GStreamer backend: advancing, list edits and the
// action at item end, heard in the WAV output; an advance leaves no gap.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "GstTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "platform/AVQueuePlayer.h"
#include "platform/gst/GstBackend.h"

namespace gsttest {
namespace {

using namespace platform;

constexpr int kRate = 44100;
constexpr int kOneMillisecond = kRate / 1000;

// The offset (frames, within ±range) at which the start of `piece` lines up
// best with `out` around frame `at`, by normalised cross-correlation of the
// first channel over a 50 ms window.
int bestLag(const Pcm& out, const Pcm& piece, long at, int range = 10 * kOneMillisecond) {
    const long window = std::min<long>(kRate / 20, long(piece.samples.size()) / piece.channels);
    const long outFrames = long(out.samples.size()) / out.channels;
    double best = -2;
    int bestLag = range + 1;
    for (int lag = -range; lag <= range; ++lag) {
        long start = at + lag;
        if (start < 0 || start + window > outFrames) continue;
        double dot = 0, a = 0, b = 0;
        for (long i = 0; i < window; ++i) {
            double x = out.samples[size_t(start + i) * out.channels];
            double y = piece.samples[size_t(i) * piece.channels];
            dot += x * y;
            a += x * x;
            b += y * y;
        }
        double score = a > 0 && b > 0 ? dot / std::sqrt(a * b) : -1;
        if (score > best) {
            best = score;
            bestLag = lag;
        }
    }
    return bestLag;
}

long frames(const Pcm& pcm) { return long(pcm.samples.size()) / pcm.channels; }

// Records the items whose end was posted, in order, and waits for a count.
class EndLog {
public:
    EndLog() {
        token_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
            AVPlayerItemDidPlayToEndTimeNotification, nullptr, [this](const foundation::Notification& n) {
                std::lock_guard lock(mutex_);
                ended_.push_back(static_cast<const AVPlayerItem*>(n.object.get()));
                changed_.notify_all();
            });
    }
    ~EndLog() { foundation::NotificationCenter::defaultCenter().removeObserver(token_); }
    std::vector<const AVPlayerItem*> waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [&] { return ended_.size() >= count; });
        return ended_;
    }

private:
    foundation::NotificationToken token_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<const AVPlayerItem*> ended_;
};

class QueueOnGstTest : public ::testing::Test {
protected:
    void SetUp() override {
        MediaBackend::setCurrent(gst::makeBackend({.output = gst::AudioOutput::wavFile(out().string())}));
        // Odd lengths, so no end falls on a buffer boundary by luck.
        for (auto [name, count] : {std::pair{"a", 22050 + 37}, {"b", 30011}, {"c", 17003}}) {
            auto path = makeNoise(dir / (std::string(name) + ".wav"), count);
            pcm[name] = *readWav(path);
            items[name] = AVPlayerItem::create(foundation::URL::fileURL(path));
        }
    }
    void TearDown() override { MediaBackend::setCurrent(nullptr); }
    fs::path out() const { return dir / "out.wav"; }

    // The output is the pieces back to back: each starts within 1 ms of
    // where the previous one ended, and the length adds up within 1 ms.
    void expectBackToBack(const std::vector<std::string>& names) {
        auto output = readWav(out());
        ASSERT_TRUE(output);
        long at = 0;
        for (const auto& name : names) {
            SCOPED_TRACE(name);
            int lag = bestLag(*output, pcm.at(name), at);
            EXPECT_LE(std::abs(lag), kOneMillisecond) << "gap or overlap of " << lag << " frames";
            at += frames(pcm.at(name));
        }
        EXPECT_NEAR(double(frames(*output)), double(at), kOneMillisecond);
    }

    ScratchDir dir;
    std::map<std::string, Pcm> pcm;
    std::map<std::string, std::shared_ptr<AVPlayerItem>> items;
};

TEST_F(QueueOnGstTest, AdvancingLeavesNoGapAndKeepsEachItemsOwnTime) {
    auto a = items["a"], b = items["b"];
    auto player = AVQueuePlayer::create({a, b});
    std::vector<std::shared_ptr<AVPlayerItem>> currents;
    std::mutex mutex;
    auto token = player->addObserver("currentItem", foundation::KVONew,
                                     [&](const std::string&, const foundation::Dictionary& change, void*) {
                                         std::lock_guard lock(mutex);
                                         auto value = change.find(foundation::kKVOChangeNewKey);
                                         currents.push_back(value->second.object<AVPlayerItem>());
                                     });
    EndLog ends;
    player->play();
    auto ended = ends.waitFor(2);
    player->removeObserver(token);
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0], a.get());
    EXPECT_EQ(ended[1], b.get());
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(currents.size(), 2u);
        EXPECT_EQ(currents[0], b);
        EXPECT_EQ(currents[1], nullptr);
    }
    // The next item reported its own duration and ended at it.
    EXPECT_EQ(b->status(), AVPlayerItemStatus::ReadyToPlay);
    EXPECT_NEAR(b->duration().seconds(), double(frames(pcm["b"])) / kRate, 0.001);
    EXPECT_NEAR(b->currentTime().seconds(), b->duration().seconds(), 0.05);
    player.reset();
    expectBackToBack({"a", "b"});
}

TEST_F(QueueOnGstTest, ListEditsAndTheActionAtItemEndDecideWhatIsHeard) {
    struct Case {
        const char* name;
        std::vector<std::string> start;
        std::function<void(AVQueuePlayer&, std::map<std::string, std::shared_ptr<AVPlayerItem>>&)> edit;
        std::vector<std::string> heard;
    };
    using Items = std::map<std::string, std::shared_ptr<AVPlayerItem>>;
    const Case cases[] = {
        {"advance through three", {"a", "b", "c"}, [](AVQueuePlayer&, Items&) {}, {"a", "b", "c"}},
        {"pause at the end",
         {"a", "b"},
         [](AVQueuePlayer& p, Items&) { p.setActionAtItemEnd(AVPlayerActionAtItemEnd::Pause); },
         {"a"}},
        {"remove the next", {"a", "b", "c"}, [](AVQueuePlayer& p, Items& i) { p.removeItem(i["b"]); }, {"a", "c"}},
        {"insert after the current",
         {"a", "b"},
         [](AVQueuePlayer& p, Items& i) { p.insertItem(i["c"], i["a"]); },
         {"a", "c", "b"}},
        {"advance before playing", {"a", "b"}, [](AVQueuePlayer& p, Items&) { p.advanceToNextItem(); }, {"b"}},
        {"remove the current", {"a", "c"}, [](AVQueuePlayer& p, Items& i) { p.removeItem(i["a"]); }, {"c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<std::shared_ptr<AVPlayerItem>> start;
        for (const auto& name : c.start) start.push_back(items[name]);
        auto player = AVQueuePlayer::create(start);
        c.edit(*player, items);
        EndLog ends;
        player->play();
        auto ended = ends.waitFor(c.heard.size());
        ASSERT_EQ(ended.size(), c.heard.size());
        for (size_t i = 0; i < c.heard.size(); ++i) EXPECT_EQ(ended[i], items[c.heard[i]].get()) << i;
        player.reset();
        expectBackToBack(c.heard);
    }
}

// A next item for the other kind of tempo filter is opened afresh, with its
// own algorithm, when the first one ends.
TEST_F(QueueOnGstTest, TheNextItemPlaysWithItsOwnPitchAlgorithm) {
    auto a = AVPlayerItem::create(foundation::URL::fileURL(makeSine(dir / "a440.wav", 1.0, 440)));
    auto b = AVPlayerItem::create(foundation::URL::fileURL(makeSine(dir / "b440.wav", 1.0, 440)));
    b->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithm::Varispeed);
    auto player = AVQueuePlayer::create({a, b});
    EndLog ends;
    player->setRate(2);
    ASSERT_EQ(ends.waitFor(2).size(), 2u);
    player.reset();
    // Its own pipeline wrote the file anew: it holds b alone, an octave up.
    auto output = readWav(out());
    ASSERT_TRUE(output);
    EXPECT_NEAR(output->seconds(), 0.5, 0.05);
    EXPECT_NEAR(output->frequency(), 880, 880 * 0.03);
}

}  // namespace
}  // namespace gsttest
