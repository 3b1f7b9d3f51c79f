/*
 * Builds PCM buffers whose samples sit in one zero-filled byte vector. The vector is split into
 * one region per channel buffer, and a table of pointers to those regions is what the typed
 * accessors hand out.
 */
#include "platform/AVAudioPCMBuffer.h"

namespace platform {

std::shared_ptr<AVAudioPCMBuffer> AVAudioPCMBuffer::initWithPCMFormat(std::shared_ptr<const AVAudioFormat> format,
                                                                      AVAudioFrameCount frameCapacity) {
    if (!format || frameCapacity == 0 || format->bytesPerSample() == 0) return nullptr;
    uint64_t bytes = uint64_t(frameCapacity) * format->channelCount() * format->bytesPerSample();
    if (bytes > (uint64_t(256) << 20)) return nullptr;
    return std::make_shared<AVAudioPCMBuffer>(std::move(format), frameCapacity);
}

AVAudioPCMBuffer::AVAudioPCMBuffer(std::shared_ptr<const AVAudioFormat> format, AVAudioFrameCount capacity)
    : format_(std::move(format)), capacity_(capacity) {
    // With a capacity of 1024, interleaved stereo Float32 takes 8 bytes a frame in a single
    // 8192-byte region. Non-interleaved stereo takes 4 bytes a frame in each of two 4096-byte
    // regions.
    uint32_t perFrame = format_->bytesPerSample() * (format_->isInterleaved() ? format_->channelCount() : 1);
    bytesPerChannelBuffer_ = size_t(capacity_) * perFrame;
    data_.assign(bytesPerChannelBuffer_ * channelBufferCount(), 0);
    for (uint32_t i = 0; i < channelBufferCount(); ++i) pointers_.push_back(channelBytes(i));
}

}  // namespace platform
