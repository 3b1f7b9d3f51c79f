// MTAudioProcessingTap: the callback life cycle and what
// MTAudioProcessingTapGetSourceAudio hands out for each kind of buffer list.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "platform/AVAudioMix.h"
#include "platform/MTAudioProcessingTap.h"

namespace platform {
namespace {

// What the callbacks saw; the process callback runs `body`.
struct Client {
    // Names of the callbacks in the order they ran, checked as a whole sequence.
    std::vector<std::string> calls;
    // One entry for each prepare, in order, so format changes can be counted.
    std::vector<AudioStreamBasicDescription> formats;
    std::function<void(MTAudioProcessingTap*, CMItemCount, AudioBufferList*)> body;
};

// Init stores the client pointer as the tap's storage, and every later callback gets the Client
// back through MTAudioProcessingTapGetStorage; that only works because init runs first.
MTAudioProcessingTapRef makeTap(Client& client) {
    MTAudioProcessingTapCallbacks callbacks;
    callbacks.clientInfo = &client;
    callbacks.init = [](MTAudioProcessingTap*, void* info, void** storage) {
        *storage = info;
        static_cast<Client*>(info)->calls.push_back("init");
    };
    callbacks.finalize = [](MTAudioProcessingTap* tap) {
        static_cast<Client*>(MTAudioProcessingTapGetStorage(tap))->calls.push_back("finalize");
    };
    callbacks.prepare = [](MTAudioProcessingTap* tap, CMItemCount, const AudioStreamBasicDescription* format) {
        auto* c = static_cast<Client*>(MTAudioProcessingTapGetStorage(tap));
        c->calls.push_back("prepare");
        c->formats.push_back(*format);
    };
    callbacks.unprepare = [](MTAudioProcessingTap* tap) {
        static_cast<Client*>(MTAudioProcessingTapGetStorage(tap))->calls.push_back("unprepare");
    };
    callbacks.process = [](MTAudioProcessingTap* tap, CMItemCount frames, MTAudioProcessingTapFlags,
                           AudioBufferList* list, CMItemCount* framesOut, MTAudioProcessingTapFlags*) {
        auto* c = static_cast<Client*>(MTAudioProcessingTapGetStorage(tap));
        c->calls.push_back("process");
        *framesOut = frames;
        if (c->body) c->body(tap, frames, list);
    };
    // The returned handle owns the tap; when it goes out of scope the tap is unprepared and
    // finalized, as the call sequence in the next test shows.
    MTAudioProcessingTapRef tap;
    EXPECT_EQ(MTAudioProcessingTapCreate(nullptr, &callbacks, kMTAudioProcessingTapCreationFlag_PostEffects, &tap),
              noErr);
    return tap;
}

// Interleaved stereo: frame f holds (f, -f).
std::vector<float> stereo(int frames) {
    std::vector<float> samples;
    for (int f = 0; f < frames; ++f) {
        samples.push_back(float(f));
        samples.push_back(float(-f));
    }
    return samples;
}

// The first cycle prepares at 44100 Hz stereo, the second reuses that format, the third changes to
// mono at 48000 Hz and so unprepares and prepares again; 3 bytes hold less than one 4-byte mono
// float frame, so no cycle runs.
TEST(AudioTapTest, CallbacksRunInTheirOrderAndFormatChangesPrepareAgain) {
    Client client;
    {
        auto tap = makeTap(client);
        auto samples = stereo(8);
        tap->processInterleaved(samples.data(), samples.size() * sizeof(float), 44100, 2, 0);
        tap->processInterleaved(samples.data(), samples.size() * sizeof(float), 44100, 2, 0);
        tap->processInterleaved(samples.data(), samples.size() * sizeof(float), 48000, 1, 0);
        // Less than one frame: no cycle.
        tap->processInterleaved(samples.data(), 3, 48000, 1, 0);
    }
    EXPECT_EQ(client.calls, (std::vector<std::string>{"init", "prepare", "process", "process", "unprepare", "prepare",
                                                      "process", "unprepare", "finalize"}));
    ASSERT_EQ(client.formats.size(), 2u);
    const auto& f = client.formats[0];
    EXPECT_EQ(f.mFormatID, kAudioFormatLinearPCM);
    EXPECT_TRUE(f.mFormatFlags & kAudioFormatFlagIsFloat);
    EXPECT_FALSE(f.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
    EXPECT_EQ(f.mChannelsPerFrame, 2u);
    // Two float channels at 4 bytes each give 8 bytes per frame.
    EXPECT_EQ(f.mBytesPerFrame, 8u);
    EXPECT_EQ(f.mSampleRate, 44100);
    EXPECT_EQ(client.formats[1].mChannelsPerFrame, 1u);
}

TEST(AudioTapTest, CreationNeedsAProcessCallbackAndAnOutput) {
    MTAudioProcessingTapCallbacks none;
    MTAudioProcessingTapRef tap;
    // Callbacks with no process callback, or no callbacks at all, fail creation, and the failed
    // call leaves the output handle null.
    EXPECT_NE(MTAudioProcessingTapCreate(nullptr, &none, 0, &tap), noErr);
    EXPECT_NE(MTAudioProcessingTapCreate(nullptr, nullptr, 0, &tap), noErr);
    EXPECT_EQ(tap, nullptr);
    // Outside a cycle there is no source audio.
    Client client;
    auto made = makeTap(client);
    AudioBufferList list;
    list.mNumberBuffers = 1;
    // A tap outside any process cycle has no source audio to hand out, so the call fails.
    EXPECT_NE(MTAudioProcessingTapGetSourceAudio(made.get(), 4, &list, nullptr, nullptr, nullptr), noErr);
}

// Each kind of list a process callback may hand in, over an 8-frame stereo
// cycle; every channel gets every frame its buffer has room for.
TEST(AudioTapTest, SourceAudioFillsEachBufferAsFarAsItHolds) {
    struct Case {
        const char* name;
        CMItemCount asked;
        // A size of 0 leaves the buffer with no data pointer, asking the tap to point it at the
        // cycle's own source audio.
        std::vector<uint32_t> bufferFloats;  // room per buffer; 0 = no data (point at the source)
        uint32_t channelsPerBuffer;
        OSStatus status;
        CMItemCount delivered;
    };
    const Case cases[] = {
        {"interleaved, all", 8, {16}, 2, noErr, 8},
        {"interleaved, fewer asked", 5, {16}, 2, noErr, 5},
        {"interleaved, more asked than the cycle has", 100, {16}, 2, noErr, 8},
        {"interleaved, small buffer", 8, {6}, 2, noErr, 3},
        {"pointed at the source", 8, {0}, 2, noErr, 8},
        {"planar", 8, {8, 8}, 1, noErr, 8},
        {"planar, one channel short", 8, {8, 5}, 1, noErr, 5},
        {"planar, wrong buffer count", 8, {8, 8, 8}, 1, kMTAudioProcessingTapInvalidArgumentError, 0},
        {"interleaved, wrong channel count", 8, {16}, 1, kMTAudioProcessingTapInvalidArgumentError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        std::vector<std::vector<float>> storage;
        // Both start at -1 so a process callback that never ran shows up as a mismatch.
        OSStatus status = -1;
        CMItemCount delivered = -1;
        AudioBufferList got;
        client.body = [&](MTAudioProcessingTap* tap, CMItemCount, AudioBufferList*) {
            AudioBufferList list;
            list.mNumberBuffers = uint32_t(c.bufferFloats.size());
            storage.clear();
            for (size_t i = 0; i < c.bufferFloats.size(); ++i) {
                // Each buffer is filled with 99 so that any write past the delivered byte size can
                // be seen.
                storage.emplace_back(c.bufferFloats[i], 99.0f);
                list.mBuffers[i] = {c.channelsPerBuffer, uint32_t(c.bufferFloats[i] * sizeof(float)),
                                    c.bufferFloats[i] ? storage.back().data() : nullptr};
            }
            status = MTAudioProcessingTapGetSourceAudio(tap, c.asked, &list, nullptr, nullptr, &delivered);
            got = list;
            // Copied out while the cycle's source is alive.
            if (status == noErr && !c.bufferFloats[0]) {
                // Sixteen floats are the full 8 frames × 2 channels of the source.
                storage[0].assign(static_cast<float*>(list.mBuffers[0].mData),
                                  static_cast<float*>(list.mBuffers[0].mData) + 16);
            }
        };
        auto tap = makeTap(client);
        auto samples = stereo(8);
        tap->processInterleaved(samples.data(), samples.size() * sizeof(float), 44100, 2, 0);
        EXPECT_EQ(status, c.status);
        if (c.status != noErr) continue;
        EXPECT_EQ(delivered, c.delivered);
        bool planar = c.bufferFloats.size() > 1;
        for (uint32_t b = 0; b < got.mNumberBuffers; ++b) {
            size_t floats = got.mBuffers[b].mDataByteSize / sizeof(float);
            for (size_t i = 0; i < floats; ++i) {
                // Planar buffer 0 holds f and buffer 1 holds -f; interleaved index i holds frame i
                // / 2, negated at odd indices, so index 5 expects -2.
                float expected =
                    planar ? float(b == 0 ? int(i) : -int(i)) : float(i % 2 == 0 ? int(i / 2) : -int(i / 2));
                ASSERT_EQ(storage[b][i], expected) << "buffer " << b << " index " << i;
            }
            // Nothing written beyond what the byte size says.
            if (c.bufferFloats[b] > floats) {
                EXPECT_EQ(storage[b][floats], 99.0f);
            }
        }
    }
}

// The mix looks up taps by track ID, not by position: track 2's parameters come first, yet ID 1
// finds its own tap, and an unknown ID 3 finds none.
TEST(AudioTapTest, AudioMixFindsTheTapOfTheTrack) {
    Client client;
    auto tap = makeTap(client);
    auto track = std::make_shared<AVAssetTrack>(1, AVMediaTypeAudio);
    auto other = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(
        std::make_shared<AVAssetTrack>(2, AVMediaTypeAudio));
    other->setAudioTapProcessor(makeTap(client));
    auto parameters = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(track);
    parameters->setAudioTapProcessor(tap);
    auto mix = AVMutableAudioMix::audioMix();
    mix->setInputParameters({other, parameters});
    EXPECT_EQ(mix->audioTapForTrack(1), tap);
    EXPECT_EQ(mix->audioTapForTrack(3), nullptr);
}

}  // namespace
}  // namespace platform
