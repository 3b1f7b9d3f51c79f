// AVAudioPCMBuffer: frames of PCM audio in one AVAudioFormat, with a fixed
// capacity and a valid length; and AVAudioTime, the moment a buffer was
// captured.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/AVAudioFormat.h"

namespace platform {

class AVAudioPCMBuffer {
public:
    // Null without a format, with a capacity of 0, or when the samples would
    // take more than 256 MiB.
    static std::shared_ptr<AVAudioPCMBuffer> initWithPCMFormat(std::shared_ptr<const AVAudioFormat> format,
                                                               AVAudioFrameCount frameCapacity);

    const std::shared_ptr<const AVAudioFormat>& format() const { return format_; }
    AVAudioFrameCount frameCapacity() const { return capacity_; }
    AVAudioFrameCount frameLength() const { return length_; }
    // Clamped to the capacity.
    void setFrameLength(AVAudioFrameCount length) { length_ = length < capacity_ ? length : capacity_; }

    // One pointer per channel buffer (one in all for interleaved data);
    // null unless the format holds that sample type.
    float* const* floatChannelData() { return typed(AVAudioCommonFormat::PCMFormatFloat32); }
    int16_t* const* int16ChannelData() {
        return reinterpret_cast<int16_t* const*>(typed(AVAudioCommonFormat::PCMFormatInt16));
    }
    int32_t* const* int32ChannelData() {
        return reinterpret_cast<int32_t* const*>(typed(AVAudioCommonFormat::PCMFormatInt32));
    }
    // Samples between one frame and the next in a channel buffer.
    uint32_t stride() const { return format_->isInterleaved() ? format_->channelCount() : 1; }
    // Raw bytes of channel buffer i (of the only buffer when interleaved).
    uint8_t* channelBytes(uint32_t i) { return data_.data() + size_t(i) * bytesPerChannelBuffer_; }
    const uint8_t* channelBytes(uint32_t i) const { return data_.data() + size_t(i) * bytesPerChannelBuffer_; }
    uint32_t channelBufferCount() const { return format_->isInterleaved() ? 1 : format_->channelCount(); }

    AVAudioPCMBuffer(std::shared_ptr<const AVAudioFormat> format, AVAudioFrameCount capacity);

private:
    float* const* typed(AVAudioCommonFormat f) {
        return format_->commonFormat() == f ? reinterpret_cast<float* const*>(pointers_.data()) : nullptr;
    }

    std::shared_ptr<const AVAudioFormat> format_;
    AVAudioFrameCount capacity_;
    AVAudioFrameCount length_ = 0;
    size_t bytesPerChannelBuffer_;
    std::vector<uint8_t> data_;
    std::vector<void*> pointers_;
};

// A capture time: hostTime in nanoseconds of the monotonic host clock, and
// the position in frames of the capturing node.
struct AVAudioTime {
    uint64_t hostTime = 0;
    bool hostTimeValid = false;
    int64_t sampleTime = 0;
    double sampleRate = 0;

    static double secondsForHostTime(uint64_t hostTime) { return double(hostTime) / 1e9; }
    static uint64_t hostTimeForSeconds(double seconds) { return uint64_t(seconds * 1e9); }
};

}  // namespace platform
