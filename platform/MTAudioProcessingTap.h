// MTAudioProcessingTap: a hook that sees, and may change, the decoded audio
// of one player item before it is output. The caller's callbacks run as
// follows:
//  - init, once, inside MTAudioProcessingTapCreate, on the calling thread;
//  - prepare, on the audio thread before the first process call and again
//    whenever the processing format (or a larger frame count) comes along,
//    after an unprepare of the old format;
//  - process, on the audio thread, once per decoded buffer; it fetches the
//    audio with MTAudioProcessingTapGetSourceAudio and leaves the output in
//    the buffer list it was given;
//  - unprepare and finalize, when the last reference goes (on whichever
//    thread drops it: a process call in flight holds one).
// The processing format is 32-bit float, interleaved, at the decoded rate
// and channel count.
//
// The audio thread takes no lock: a cycle that finds the tap busy on another
// thread (one tap given to two items) passes the audio through unprocessed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/AVAudioSettings.h"
#include "platform/CMTime.h"

namespace platform {

using OSStatus = int32_t;
using CMItemCount = int64_t;
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kMTAudioProcessingTapInvalidArgumentError = -50;

inline constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    uint32_t mFormatID = 0;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;

    bool operator==(const AudioStreamBasicDescription&) const = default;
};

// One block of samples: interleaved (all channels in one buffer) or one
// channel of a planar list.
struct AudioBuffer {
    uint32_t mNumberChannels = 0;
    uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

// Up to kMaxBuffers buffers (one per channel for planar audio); only the
// first mNumberBuffers count.
struct AudioBufferList {
    static constexpr uint32_t kMaxBuffers = 64;
    uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[kMaxBuffers];
};

using MTAudioProcessingTapCreationFlags = uint32_t;
inline constexpr MTAudioProcessingTapCreationFlags kMTAudioProcessingTapCreationFlag_PreEffects = 1u << 0;
inline constexpr MTAudioProcessingTapCreationFlags kMTAudioProcessingTapCreationFlag_PostEffects = 1u << 1;

using MTAudioProcessingTapFlags = uint32_t;
inline constexpr MTAudioProcessingTapFlags kMTAudioProcessingTapFlag_StartOfStream = 1u << 8;
inline constexpr MTAudioProcessingTapFlags kMTAudioProcessingTapFlag_EndOfStream = 1u << 9;

class MTAudioProcessingTap;
using MTAudioProcessingTapRef = std::shared_ptr<MTAudioProcessingTap>;

inline constexpr int kMTAudioProcessingTapCallbacksVersion_0 = 0;

struct MTAudioProcessingTapCallbacks {
    int version = kMTAudioProcessingTapCallbacksVersion_0;
    void* clientInfo = nullptr;
    void (*init)(MTAudioProcessingTap* tap, void* clientInfo, void** tapStorageOut) = nullptr;
    void (*finalize)(MTAudioProcessingTap* tap) = nullptr;
    void (*prepare)(MTAudioProcessingTap* tap, CMItemCount maxFrames,
                    const AudioStreamBasicDescription* processingFormat) = nullptr;
    void (*unprepare)(MTAudioProcessingTap* tap) = nullptr;
    void (*process)(MTAudioProcessingTap* tap, CMItemCount numberFrames, MTAudioProcessingTapFlags flags,
                    AudioBufferList* bufferListInOut, CMItemCount* numberFramesOut,
                    MTAudioProcessingTapFlags* flagsOut) = nullptr;
};

class MTAudioProcessingTap {
public:
    ~MTAudioProcessingTap();
    MTAudioProcessingTap(const MTAudioProcessingTap&) = delete;
    MTAudioProcessingTap& operator=(const MTAudioProcessingTap&) = delete;

    // Runs one processing cycle over interleaved float samples, in place
    // (the process callback's output replaces them). Called by the player's
    // audio thread; bytes beyond whole frames are left alone.
    void processInterleaved(float* samples, size_t bytes, double sampleRate, uint32_t channels,
                            MTAudioProcessingTapFlags flags);

private:
    friend OSStatus MTAudioProcessingTapCreate(const void*, const MTAudioProcessingTapCallbacks*,
                                               MTAudioProcessingTapCreationFlags, MTAudioProcessingTapRef*);
    friend void* MTAudioProcessingTapGetStorage(MTAudioProcessingTap*);
    friend OSStatus MTAudioProcessingTapGetSourceAudio(MTAudioProcessingTap*, CMItemCount, AudioBufferList*,
                                                       MTAudioProcessingTapFlags*, CMTimeRange*, CMItemCount*);

    explicit MTAudioProcessingTap(const MTAudioProcessingTapCallbacks& callbacks) : callbacks_(callbacks) {}

    const MTAudioProcessingTapCallbacks callbacks_;
    void* storage_ = nullptr;
    std::atomic<bool> busy_{false};  // a cycle runs
    // Audio-thread state (only touched while busy_ is held).
    bool prepared_ = false;
    AudioStreamBasicDescription format_;
    CMItemCount maxFrames_ = 0;
    // The cycle's source, for MTAudioProcessingTapGetSourceAudio.
    const float* source_ = nullptr;
    CMItemCount sourceFrames_ = 0;
    MTAudioProcessingTapFlags sourceFlags_ = 0;
};

// Creates a tap and runs its init callback. The allocator is ignored.
// Invalid without callbacks, a process callback or an output pointer.
OSStatus MTAudioProcessingTapCreate(const void* allocator, const MTAudioProcessingTapCallbacks* callbacks,
                                    MTAudioProcessingTapCreationFlags flags, MTAudioProcessingTapRef* tapOut);
void* MTAudioProcessingTapGetStorage(MTAudioProcessingTap* tap);
// Inside a process callback only: copies up to numberFrames frames of the
// cycle's source into the list (a buffer with no data is pointed at the
// source instead). Each buffer gets what its byte size holds: an
// interleaved buffer of its channel count, or one planar channel each, in
// order. The frames delivered are the fewest any buffer took.
OSStatus MTAudioProcessingTapGetSourceAudio(MTAudioProcessingTap* tap, CMItemCount numberFrames,
                                            AudioBufferList* bufferListInOut, MTAudioProcessingTapFlags* flagsOut,
                                            CMTimeRange* timeRangeOut, CMItemCount* numberFramesOut);

}  // namespace platform
