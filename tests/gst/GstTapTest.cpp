// Processing taps on the GStreamer backend: a tap sees every decoded
// sample of its own item, as floats, on the streaming thread, and can come
// and go while the audio flows.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "GstTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "platform/AVQueuePlayer.h"
#include "platform/gst/GstBackend.h"

namespace gsttest {
namespace {

using namespace platform;

// A pass-through tap that keeps what it saw. Shared with the callbacks
// through the tap's storage; outlives the tap.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> samples;  // interleaved, as fetched
    std::vector<AudioStreamBasicDescription> formats;
    std::thread::id thread;
    int cycles = 0;
    bool finalized = false;

    template <typename P>
    bool waitUntil(P predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return predicate(*this); });
    }
};

MTAudioProcessingTapRef makeTap(Seen& seen) {
    MTAudioProcessingTapCallbacks callbacks;
    callbacks.clientInfo = &seen;
    callbacks.init = [](MTAudioProcessingTap*, void* info, void** storage) { *storage = info; };
    callbacks.finalize = [](MTAudioProcessingTap* tap) {
        auto* s = static_cast<Seen*>(MTAudioProcessingTapGetStorage(tap));
        std::lock_guard lock(s->mutex);
        s->finalized = true;
        s->changed.notify_all();
    };
    callbacks.prepare = [](MTAudioProcessingTap* tap, CMItemCount, const AudioStreamBasicDescription* format) {
        auto* s = static_cast<Seen*>(MTAudioProcessingTapGetStorage(tap));
        std::lock_guard lock(s->mutex);
        s->formats.push_back(*format);
    };
    callbacks.process = [](MTAudioProcessingTap* tap, CMItemCount frames, MTAudioProcessingTapFlags,
                           AudioBufferList* list, CMItemCount* framesOut, MTAudioProcessingTapFlags* flagsOut) {
        auto* s = static_cast<Seen*>(MTAudioProcessingTapGetStorage(tap));
        list->mBuffers[0].mData = nullptr;  // point it at the source: passes the audio through as it is
        if (MTAudioProcessingTapGetSourceAudio(tap, frames, list, flagsOut, nullptr, framesOut) != noErr) return;
        auto* data = static_cast<const float*>(list->mBuffers[0].mData);
        std::lock_guard lock(s->mutex);
        s->samples.insert(s->samples.end(), data, data + list->mBuffers[0].mDataByteSize / sizeof(float));
        s->thread = std::this_thread::get_id();
        ++s->cycles;
        s->changed.notify_all();
    };
    MTAudioProcessingTapRef tap;
    EXPECT_EQ(MTAudioProcessingTapCreate(nullptr, &callbacks, kMTAudioProcessingTapCreationFlag_PostEffects, &tap),
              noErr);
    return tap;
}

std::shared_ptr<AVAudioMix> mixWith(MTAudioProcessingTapRef tap, std::shared_ptr<AVAssetTrack> track = nullptr) {
    auto parameters = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(track);
    parameters->setAudioTapProcessor(std::move(tap));
    auto mix = AVMutableAudioMix::audioMix();
    mix->setInputParameters({parameters});
    return mix;
}

class TapOnGstTest : public ::testing::Test {
protected:
    void TearDown() override { MediaBackend::setCurrent(nullptr); }
    void use(gst::AudioOutput output) { MediaBackend::setCurrent(gst::makeBackend({.output = std::move(output)})); }

    ScratchDir dir;
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

// The tap is on the second item of a gapless pair: it sees that item's
// samples, every one, and nothing of the first.
TEST_F(TapOnGstTest, SeesEveryDecodedSampleOfItsItemAndPassesThemThrough) {
    use(gst::AudioOutput::wavFile((dir / "out.wav").string()));
    auto first = makeNoise(dir / "a.wav", 12007);
    auto second = makeNoise(dir / "b.wav", 30011);
    auto decoded = readWav(second);
    ASSERT_TRUE(decoded);
    Seen seen;
    auto a = AVPlayerItem::create(foundation::URL::fileURL(first));
    auto b = AVPlayerItem::create(foundation::URL::fileURL(second));
    b->setAudioMix(mixWith(makeTap(seen)));
    auto player = AVQueuePlayer::create({a, b});
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto token = center.addObserverForName(AVPlayerItemDidPlayToEndTimeNotification, b.get(),
                                           [&](const foundation::Notification&) {
                                               std::lock_guard lock(mutex);
                                               ended = true;
                                               changed.notify_all();
                                           });
    player->play();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return ended; }));
    }
    center.removeObserver(token);
    player.reset();
    b.reset();
    EXPECT_TRUE(seen.waitUntil([](Seen& s) { return s.finalized; }));

    std::lock_guard lock(seen.mutex);
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    ASSERT_FALSE(seen.formats.empty());
    EXPECT_EQ(seen.formats[0].mChannelsPerFrame, 2u);
    EXPECT_EQ(seen.formats[0].mSampleRate, 44100);
    EXPECT_TRUE(seen.formats[0].mFormatFlags & kAudioFormatFlagIsFloat);
    ASSERT_EQ(seen.samples.size(), decoded->samples.size());
    for (size_t i = 0; i < seen.samples.size(); ++i) {
        ASSERT_EQ(seen.samples[i], decoded->samples[i] / 32768.0f) << "sample " << i;
    }
    // Passed through: the output is the two files unchanged, but for the
    // output's dither when it turns floats back into 16 bits.
    auto out = readWav(dir / "out.wav");
    ASSERT_TRUE(out);
    auto original = readWav(first);
    original->samples.insert(original->samples.end(), decoded->samples.begin(), decoded->samples.end());
    ASSERT_EQ(out->samples.size(), original->samples.size());
    for (size_t i = 0; i < out->samples.size(); ++i) {
        ASSERT_LE(std::abs(out->samples[i] - original->samples[i]), 2) << "sample " << i;
    }
}

// The item prerolls in its decoder's own format (16 bits here) with no tap;
// a tap set before it plays sees every later sample, as the float it is,
// in one run to the end, and the output stays the file.
TEST_F(TapOnGstTest, TapSetOnAPrerolledItemSeesTheRestOfItExactly) {
    auto out = dir / "out.wav";
    auto renderer = gst::makeBackend({.output = gst::AudioOutput::wavFile(out.string())})->createRenderer(listener);
    auto source = makeNoise(dir / "noise.wav", 40009);
    auto decoded = readWav(source);
    ASSERT_TRUE(decoded);
    RenderItemConfig config;
    config.request = fileRequest(source);
    renderer->open(1, config);
    ASSERT_TRUE(listener->waitFor(Report::Ready));
    Seen seen;
    renderer->setAudioTap(makeTap(seen));
    renderer->setRate(1);
    ASSERT_TRUE(listener->waitFor(Report::End));
    renderer.reset();

    std::lock_guard lock(seen.mutex);
    ASSERT_FALSE(seen.samples.empty());
    ASSERT_LE(seen.samples.size(), decoded->samples.size());
    size_t skipped = decoded->samples.size() - seen.samples.size();
    for (size_t i = 0; i < seen.samples.size(); ++i) {
        ASSERT_EQ(seen.samples[i], decoded->samples[skipped + i] / 32768.0f) << "sample " << i;
    }
    auto played = readWav(out);
    ASSERT_TRUE(played);
    ASSERT_EQ(played->samples.size(), decoded->samples.size());
    for (size_t i = 0; i < played->samples.size(); ++i) {
        ASSERT_LE(std::abs(played->samples[i] - decoded->samples[i]), 2) << "sample " << i;
    }
}

// At the real-time pace: a tap set on a playing item starts seeing audio,
// a tap removed is let go (finalized) while the item plays on, and one on
// an item destroyed while playing is let go too.
TEST_F(TapOnGstTest, ComesAndGoesWhileTheAudioFlows) {
    use(gst::AudioOutput::null());
    auto item = AVPlayerItem::create(foundation::URL::fileURL(makeSine(dir / "long.wav", 5.0, 440)));
    auto player = AVQueuePlayer::create({item});
    player->play();

    Seen removed;
    item->setAudioMix(mixWith(makeTap(removed)));
    EXPECT_TRUE(removed.waitUntil([](Seen& s) { return s.cycles > 2; }));
    item->setAudioMix(nullptr);
    EXPECT_TRUE(removed.waitUntil([](Seen& s) { return s.finalized; }));

    // This time for the item's own audio track, as a ready item lists it.
    // Audio reaches a tap while the item prerolls, before it is reported
    // ready, so the first tap's cycles do not mean the tracks are listed.
    std::mutex readyMutex;
    std::condition_variable readyChanged;
    bool ready = false;
    auto token = item->addObserver("status", foundation::KVOInitial | foundation::KVONew,
                                   [&](const std::string&, const foundation::Dictionary&, void*) {
                                       std::lock_guard lock(readyMutex);
                                       ready = item->status() == AVPlayerItemStatus::ReadyToPlay;
                                       readyChanged.notify_all();
                                   });
    {
        std::unique_lock lock(readyMutex);
        EXPECT_TRUE(readyChanged.wait_for(lock, 20s, [&] { return ready; }));
    }
    item->removeObserver(token);
    auto tracks = item->tracks();
    ASSERT_EQ(tracks.size(), 1u);
    Seen destroyed;
    item->setAudioMix(mixWith(makeTap(destroyed), tracks[0]->assetTrack()));
    EXPECT_TRUE(destroyed.waitUntil([](Seen& s) { return s.cycles > 2; }));
    player.reset();
    item.reset();
    EXPECT_TRUE(destroyed.waitUntil([](Seen& s) { return s.finalized; }));
}

// Taps that come and go while the audio flows, each put in as soon as the
// one before is let go: the decoder's format may be on its way back from
// floats just as the next tap asks for floats again, and that must not stop
// the stream.
TEST_F(TapOnGstTest, TapsReplacedOneAfterAnotherNeverStopTheAudio) {
    use(gst::AudioOutput::null());
    auto item = AVPlayerItem::create(foundation::URL::fileURL(makeSine(dir / "long.wav", 10.0, 440)));
    auto player = AVQueuePlayer::create({item});
    player->play();
    for (int i = 0; i < 60; ++i) {
        Seen seen;
        item->setAudioMix(mixWith(makeTap(seen)));
        ASSERT_TRUE(seen.waitUntil([](Seen& s) { return s.cycles > 0; })) << "tap " << i;
        item->setAudioMix(nullptr);
        ASSERT_TRUE(seen.waitUntil([](Seen& s) { return s.finalized; })) << "tap " << i;
    }
    EXPECT_NE(item->status(), AVPlayerItemStatus::Failed);
}

}  // namespace
}  // namespace gsttest
