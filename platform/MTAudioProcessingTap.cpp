/*
 * Runs a client's audio processing callbacks over interleaved float audio, with processInterleaved
 * as the entry point. It prepares, or prepares again when the format changes or the frame count
 * grows. It then exposes the samples as the tap's source for one process call and copies back any
 * output the callback left in a buffer of its own. MTAudioProcessingTapGetSourceAudio, called from
 * inside process, hands out those frames interleaved or as one buffer per channel. A busy flag
 * drops a call that overlaps one still running.
 */
#include "platform/MTAudioProcessingTap.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform {
namespace {

// This is the floor for the frame count given to prepare, so small buffers that grow a little need
// no new preparation. For example, 512-frame then 1024-frame buffers both fit within 4096.
constexpr CMItemCount kMinPreparedFrames = 4096;
constexpr uint32_t kSampleBytes = sizeof(float);

// Describes packed interleaved 32-bit float. For 2 channels that is 8 bytes per frame and per
// packet.
AudioStreamBasicDescription floatFormat(double sampleRate, uint32_t channels) {
    AudioStreamBasicDescription format;
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = format.mBytesPerFrame = kSampleBytes * channels;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 8 * kSampleBytes;
    return format;
}

}  // namespace

MTAudioProcessingTap::~MTAudioProcessingTap() {
    // The last reference: no cycle runs, and the refcount ordered its writes.
    if (prepared_ && callbacks_.unprepare) callbacks_.unprepare(this);
    if (callbacks_.finalize) callbacks_.finalize(this);
}

OSStatus MTAudioProcessingTapCreate(const void*, const MTAudioProcessingTapCallbacks* callbacks,
                                    MTAudioProcessingTapCreationFlags, MTAudioProcessingTapRef* tapOut) {
    // Accepts only version 0 callbacks with a process function and an out pointer. init, prepare,
    // unprepare and finalize may each be null.
    if (!callbacks || !callbacks->process || !tapOut || callbacks->version != kMTAudioProcessingTapCallbacksVersion_0) {
        return kMTAudioProcessingTapInvalidArgumentError;
    }
    auto tap = MTAudioProcessingTapRef(new MTAudioProcessingTap(*callbacks));
    // init gets the tap's storage slot to fill. Whatever it stores is what
    // MTAudioProcessingTapGetStorage returns later.
    if (callbacks->init) callbacks->init(tap.get(), callbacks->clientInfo, &tap->storage_);
    *tapOut = std::move(tap);
    return noErr;
}

// A null tap gives null storage.
void* MTAudioProcessingTapGetStorage(MTAudioProcessingTap* tap) { return tap ? tap->storage_ : nullptr; }

OSStatus MTAudioProcessingTapGetSourceAudio(MTAudioProcessingTap* tap, CMItemCount numberFrames, AudioBufferList* list,
                                            MTAudioProcessingTapFlags* flagsOut, CMTimeRange* timeRangeOut,
                                            CMItemCount* numberFramesOut) {
    // source_ is set only while process runs, so a call at any other time fails.
    if (!tap || !list || !tap->source_ || numberFrames < 0) return kMTAudioProcessingTapInvalidArgumentError;
    const uint32_t channels = tap->format_.mChannelsPerFrame;
    // Clamped to the list's fixed capacity, so an oversized count reads no slot past the array.
    const uint32_t buffers = std::min(list->mNumberBuffers, AudioBufferList::kMaxBuffers);
    // One buffer means interleaved. More than one means one mono buffer per channel, and the
    // buffer count must then equal the channel count.
    const bool planar = buffers > 1;
    if (channels == 0 || buffers == 0 || (planar && buffers != channels)) {
        return kMTAudioProcessingTapInvalidArgumentError;
    }
    // Never more than the source holds. Asking for 1024 frames from a 512-frame source gives 512.
    const CMItemCount frames = std::min(numberFrames, tap->sourceFrames_);
    CMItemCount delivered = frames;
    for (uint32_t i = 0; i < buffers; ++i) {
        AudioBuffer& buffer = list->mBuffers[i];
        if (!planar) {
            if (!buffer.mData) {
                // A null data pointer receives the source itself with no copy, so the callback
                // then processes the caller's samples in place.
                buffer.mData = const_cast<float*>(tap->source_);
                buffer.mDataByteSize = uint32_t(frames * channels * kSampleBytes);
                buffer.mNumberChannels = channels;
                continue;
            }
            if (buffer.mNumberChannels != channels) return kMTAudioProcessingTapInvalidArgumentError;
            // Limits frames to what the caller's byte size holds: 4096 bytes at 2 channels holds
            // 512 frames.
            CMItemCount n = std::min<CMItemCount>(frames, buffer.mDataByteSize / (kSampleBytes * channels));
            if (buffer.mData != tap->source_) std::memmove(buffer.mData, tap->source_, n * channels * kSampleBytes);
            buffer.mDataByteSize = uint32_t(n * channels * kSampleBytes);
            // delivered ends as the smallest frame count any buffer took, and that count is
            // reported through numberFramesOut.
            delivered = std::min(delivered, n);
            continue;
        }
        if (!buffer.mData || buffer.mNumberChannels != 1) return kMTAudioProcessingTapInvalidArgumentError;
        CMItemCount n = std::min<CMItemCount>(frames, buffer.mDataByteSize / kSampleBytes);
        auto* out = static_cast<float*>(buffer.mData);
        // De-interleaves: channel i of frame f sits at f*channels+i. For stereo, the right channel
        // of frame 3 is index 7.
        for (CMItemCount f = 0; f < n; ++f) out[f] = tap->source_[f * channels + i];
        buffer.mDataByteSize = uint32_t(n * kSampleBytes);
        delivered = std::min(delivered, n);
    }
    // Writes back the clamped count, so the list names only the buffers that were filled.
    list->mNumberBuffers = buffers;
    if (flagsOut) *flagsOut = tap->sourceFlags_;
    // No timing is known, so both the start and the duration are invalid.
    if (timeRangeOut) *timeRangeOut = CMTimeRange{CMTime::invalid(), CMTime::invalid()};
    if (numberFramesOut) *numberFramesOut = delivered;
    return noErr;
}

void MTAudioProcessingTap::processInterleaved(float* samples, size_t bytes, double sampleRate, uint32_t channels,
                                              MTAudioProcessingTapFlags flags) {
    // The last bound keeps channels*4 within uint32_t, the width used for byte sizes in the buffer
    // list.
    if (!samples || channels == 0 || channels > std::numeric_limits<uint32_t>::max() / kSampleBytes) return;
    const size_t frameBytes = size_t(channels) * kSampleBytes;
    const auto frames =
        CMItemCount(std::min<size_t>(bytes / frameBytes, std::numeric_limits<uint32_t>::max() / frameBytes));
    if (frames == 0) return;
    // A call that arrives while another is inside returns at once, leaving its samples
    // unprocessed. The acquire pairs with the release at the end.
    if (busy_.exchange(true, std::memory_order_acquire)) return;
    AudioStreamBasicDescription format = floatFormat(sampleRate, channels);
    // A changed format, or a buffer larger than the prepared size, undoes the preparation. A
    // smaller buffer keeps it.
    if (prepared_ && (!(format == format_) || frames > maxFrames_)) {
        if (callbacks_.unprepare) callbacks_.unprepare(this);
        prepared_ = false;
    }
    if (!prepared_) {
        format_ = format;
        // A first call of 1000 frames prepares 4096. A later 5000-frame call prepares again with
        // 5000.
        maxFrames_ = std::max(frames, kMinPreparedFrames);
        if (callbacks_.prepare) callbacks_.prepare(this, maxFrames_, &format_);
        prepared_ = true;
    }
    // The source stays readable only until process returns, and GetSourceAudio reads it through
    // these three fields.
    source_ = samples;
    sourceFrames_ = frames;
    sourceFlags_ = flags;

    AudioBufferList list;
    list.mNumberBuffers = 1;
    // The list given to process starts out pointing at the caller's samples, so in-place
    // processing needs no copy.
    list.mBuffers[0] = {channels, uint32_t(frames * frameBytes), samples};
    CMItemCount framesOut = 0;
    MTAudioProcessingTapFlags flagsOut = 0;
    callbacks_.process(this, frames, flags, &list, &framesOut, &flagsOut);
    // Output left in a buffer of the callback's own replaces the samples.
    const AudioBuffer& out = list.mBuffers[0];
    if (list.mNumberBuffers == 1 && out.mData && out.mData != samples && out.mNumberChannels == channels) {
        // Copying at most frames*frameBytes keeps the caller's buffer from overrunning when the
        // callback reports more bytes.
        std::memmove(samples, out.mData, std::min<size_t>(out.mDataByteSize, frames * frameBytes));
    }
    // Cleared before busy_ is released, so the next call never sees a pointer to samples the
    // caller may already have freed.
    source_ = nullptr;
    sourceFrames_ = 0;
    busy_.store(false, std::memory_order_release);
}

}  // namespace platform
